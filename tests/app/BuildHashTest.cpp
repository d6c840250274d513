// The build's revision file: the checkout's revision, "unknown" outside a
// checkout of its own, and rewritten only when the revision changes.
#include <gtest/gtest.h>

#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class BuildHash : public ::testing::Test {
 protected:
  // Runs the build step for the tree at source.
  void Write(const std::string& source) {
    ASSERT_EQ(0, Shell("'" QM_CMAKE_COMMAND "' -DSOURCE_DIR='" + source + "' -DOUTPUT='" +
                       Output() + "' -P '" QM_SOURCE_DIR "/cmake/BuildHash.cmake'"));
  }
  std::string Output() const { return m_Dir / "buildhash.txt"; }

  void Commit(const std::string& repo, const std::string& text) {
    std::ofstream(repo + "/file.txt", std::ios::trunc) << text;
    ASSERT_EQ(0, Shell("cd '" + repo + "' && git add file.txt && git -c user.name=t " +
                       "-c user.email=t@example.org commit -q -m '" + text + "'"));
  }

  TempDir m_Dir;
};

TEST_F(BuildHash, ATreeWithoutItsOwnCheckoutIsUnknown) {
  // A plain folder, and a folder inside someone else's checkout.
  const std::string outer = m_Dir / "outer";
  fs::create_directories(outer + "/tree");
  ASSERT_EQ(0, Shell("git init -q '" + outer + "'"));
  Commit(outer, "outer");
  fs::create_directories(m_Dir / "plain");
  for (const std::string& source : {m_Dir / "plain", outer + "/tree"}) {
    SCOPED_TRACE(source);
    Write(source);
    EXPECT_EQ("unknown", Read(Output()));
  }
}

TEST_F(BuildHash, TheRevisionFollowsHeadAndTheFileChangesOnlyWithIt) {
  const std::string repo = m_Dir / "repo";
  ASSERT_EQ(0, Shell("git init -q '" + repo + "'"));
  Commit(repo, "first");
  Write(repo);
  const std::string first = CommandOutput("git -C '" + repo + "' rev-parse --short=12 HEAD");
  EXPECT_EQ(first, Read(Output()));

  // The same revision again leaves the file as it was, so nothing that
  // depends on it is rebuilt.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(Output(), old);
  Write(repo);
  EXPECT_EQ(old, fs::last_write_time(Output()));

  // A new commit: the next build sees it without any other step.
  Commit(repo, "second");
  Write(repo);
  const std::string second = CommandOutput("git -C '" + repo + "' rev-parse --short=12 HEAD");
  EXPECT_NE(first, second);
  EXPECT_EQ(second, Read(Output()));

  // Changes not yet committed mark the revision.
  std::ofstream(repo + "/file.txt", std::ios::trunc) << "edited";
  Write(repo);
  EXPECT_EQ(second + "-dirty", Read(Output()));
}

}  // namespace
