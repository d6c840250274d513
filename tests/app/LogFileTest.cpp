// A log file that cannot be written is reported once on standard error; the
// run keeps its log in memory.
#include <gtest/gtest.h>

#include "app/OgreLogListener.h"
#include "support/TempDir.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(LogFile, AnUnwritableLogIsReportedOnceAndTheLogGoesOnInMemory) {
  TempDir dir;
  // A file where the log's folder should be, and a folder that is missing.
  std::ofstream(dir / "file") << "not a folder";
  struct Case {
    std::string path;
    int error;
  } cases[] = {{dir / "file/Quillmere.log", ENOTDIR}, {dir / "missing/Quillmere.log", ENOENT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing::internal::CaptureStderr();
    OpenViewerLog(c.path);
    for (int i = 0; i < 3; ++i) LogLine("a line " + std::to_string(i));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(1u, Count(said, "\n")) << said;
    EXPECT_EQ(1u, Count(said, "\"" + c.path + "\"")) << said;
    EXPECT_NE(std::string::npos, said.find(strerror(c.error))) << said;
    EXPECT_NE(std::string::npos, g_pOgreLogListener->GetLogText().find("a line 2"));
    g_pOgreLogListener.reset();
  }
}

TEST(LogFile, AWritableLogSaysNothingOnStandardError) {
  TempDir dir;
  testing::internal::CaptureStderr();
  OpenViewerLog(dir / "Quillmere.log");
  LogLine("written");
  g_pOgreLogListener.reset();
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  std::ifstream in(dir / "Quillmere.log");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(std::string::npos, text.str().find("written"));
}

}  // namespace
