// The viewer started from an installation whose archives are damaged: it
// logs which archive and why, then restarts itself to tell the user as for a
// missing archive. And the log's opening lines name the build.
#include "startup/StartupFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The two ways an archive is damaged: kCutShort keeps only the first third of its bytes, and
// kNotAZip replaces the whole file with a short HTML text.
enum class Damage { kCutShort, kNotAZip };

void DamageFile(const std::string& path, Damage damage) {
  if (damage == Damage::kCutShort) {
    // Integer division: a 900-byte archive is cut to 300 bytes.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 3);
  } else {
    // std::ios::trunc empties the file before the text is written, so nothing of the archive
    // remains.
    std::ofstream(path, std::ios::trunc) << "<html>a download that went wrong</html>\n";
  }
}

class ViewerArchives : public ViewerProcessTest {
 protected:
  // The message boxes that the restarted viewer showed, once it has.
  std::string WaitForBoxes() {
    std::string boxes;
    // Boxes() is read again on each poll; an empty string means the restarted viewer has shown no
    // box yet.
    WaitUntil([&] {
      boxes = Boxes();
      return !boxes.empty();
    });
    return boxes;
  }
};

TEST_F(ViewerArchives, ADamagedArchiveRestartsTheViewerToSaySo) {
  struct Case {
    const char* archive;
    Damage damage;
  } cases[] = {{"Resources.dat", Damage::kCutShort},
               {"Resources.dat", Damage::kNotAZip},
               {"StartupResources.dat", Damage::kCutShort},
               {"StartupResources.dat", Damage::kNotAZip}};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.archive << " " << static_cast<int>(c.damage));
    // Each case gets its own folder, install-0 to install-3, so one case's damaged archive cannot
    // affect the next.
    const std::string dir = m_Dir / ("install-" + std::to_string(run++));
    const std::string program = startup_test::MakeInstallation(dir, true, true);
    const std::string archive = dir + "/" + c.archive;
    DamageFile(archive, c.damage);
    // Removes the previous case's boxes, so WaitForBoxes waits for this run's restarted viewer.
    std::filesystem::remove(m_Dir / "boxes");

    HANDLE viewer = Start("", program);
    EXPECT_EQ(1u, ExitCode(viewer));
    EXPECT_EQ("Error!\tCan't find the resource file! Please reinstall screensaver.\n",
              WaitForBoxes());
    const std::string log = ReadText(LogPath());
    const size_t line = log.find("Damaged resource archive " + archive + ": ");
    ASSERT_NE(std::string::npos, line) << log;
    // The reason follows on the same line.
    const size_t end = log.find('\n', line);
    // The reason must run more than three characters past the prefix, so an empty reason fails.
    EXPECT_GT(end - line, ("Damaged resource archive " + archive + ": ").size() + 3);
    // The damage is reported as damage, not as a missing archive.
    EXPECT_EQ(std::string::npos, log.find("Can't find SSS file"));
  }
}

TEST_F(ViewerArchives, TheLogOpensWithTheTitleAndTheBuildsRevision) {
  const std::string dir = m_Dir / "install";
  const std::string program = startup_test::MakeInstallation(dir, true, false);
  EXPECT_EQ(1u, ExitCode(Start("", program)));
  std::istringstream log(ReadText(LogPath()));
  std::string first, second;
  std::getline(log, first);
  std::getline(log, second);
  EXPECT_NE(std::string::npos, first.find(": Quillmere 3D Screensaver 1.0 (")) << first;
  const std::string hash = ReadText(std::string(QM_BINARY_DIR) + "/app/buildhash.txt");
  ASSERT_FALSE(hash.empty());
  EXPECT_EQ(std::string::npos, hash.find('\n'));
  const std::string expected = ": Build Hash: " + hash;
  // Guards the substr below: a shorter line would make size() - expected.size() wrap around.
  ASSERT_GE(second.size(), expected.size());
  EXPECT_EQ(expected, second.substr(second.size() - expected.size())) << second;
}

}  // namespace
