// A resource archive that cannot be read is told apart from one that opens,
// with the reason.
#include <gtest/gtest.h>

#include "app/EarthWallpaperApplication.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(ResourceArchive, OnlyAWholeZipArchiveOpens) {
  TempDir dir;
  const std::string good = std::string(QM_BIN_DIR) + "/StartupResources.dat";
  const auto size = std::filesystem::file_size(good);
  ASSERT_GT(size, 1000u);
  // The cut copy keeps only the first half of the archive; the tail copy loses its last 10 bytes,
  // which cuts into the zip end record that closes every archive.
  std::filesystem::copy_file(good, dir / "cut.dat");
  std::filesystem::resize_file(dir / "cut.dat", size / 2);
  std::filesystem::copy_file(good, dir / "tail.dat");
  std::filesystem::resize_file(dir / "tail.dat", size - 10);
  std::ofstream(dir / "text.dat") << "this is not a zip archive at all\n";
  std::ofstream(dir / "empty.dat");

  // An empty text means the archive opened; any reason for failure is non-empty.
  EXPECT_EQ("", ZipArchiveProblem(good));
  // "missing.dat" is never created, so a missing file counts as unreadable too.
  for (const char* name : {"cut.dat", "tail.dat", "text.dat", "empty.dat", "missing.dat"}) {
    SCOPED_TRACE(name);
    EXPECT_NE("", ZipArchiveProblem(dir / name));
  }
}

}  // namespace
