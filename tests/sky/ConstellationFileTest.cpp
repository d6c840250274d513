// The constellation file's format: what the converter writes reads back
// unchanged, and a damaged file is refused whole instead of being read past
// its end or against stars that the star table does not have.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sky/ConstellationFile.h"

namespace {

using confile::Constellation;

const size_t kStars = 10;

std::vector<Constellation> Sample() {
  Constellation orion;
  orion.name = "Orion";
  orion.figures[0] = {{1, 2, 3}, {4}};
  orion.figures[1] = {{3, 2}};
  orion.boundary = {{80.0f, 10.0f}, {95.0f, 10.0f}, {95.0f, -10.0f}};
  Constellation serpens;
  serpens.name = "Serpens Caput";  // a blank inside the name
  serpens.figures[0] = {{9, 0}};
  return {orion, serpens};
}

bool Read(const std::string& bytes, std::vector<Constellation>& out, std::string& error, size_t stars = kStars) {
  return confile::Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), stars, out, error);
}

void PutU32(std::string& bytes, size_t offset, uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }

TEST(ConstellationFile, WhatIsWrittenReadsBackUnchanged) {
  const std::vector<Constellation> written = Sample();
  std::string bytes = confile::Write(written);
  // Bytes after the last record are not read.
  bytes += "trailing";
  std::vector<Constellation> read;
  std::string error;
  ASSERT_TRUE(Read(bytes, read, error)) << error;
  ASSERT_EQ(written.size(), read.size());
  for (size_t c = 0; c < read.size(); ++c) {
    EXPECT_EQ(written[c].name, read[c].name);
    EXPECT_EQ(written[c].figures[0], read[c].figures[0]);
    EXPECT_EQ(written[c].figures[1], read[c].figures[1]);
    EXPECT_EQ(written[c].boundary, read[c].boundary);
  }
  // No constellation at all is a valid file.
  ASSERT_TRUE(Read(confile::Write({}), read, error));
  EXPECT_TRUE(read.empty());
}

TEST(ConstellationFile, EveryCutShortFileIsRefusedWhole) {
  const std::string bytes = confile::Write(Sample());
  for (size_t size = 0; size < bytes.size(); ++size) {
    std::vector<Constellation> read = Sample();
    std::string error;
    EXPECT_FALSE(Read(bytes.substr(0, size), read, error)) << size << " bytes";
    EXPECT_TRUE(read.empty()) << size << " bytes";
    EXPECT_FALSE(error.empty()) << size << " bytes";
  }
}

TEST(ConstellationFile, DamagedFilesAreRefusedWhole) {
  // Offsets in the sample: C at 0; Orion's name length at 4, name at 8,
  // P1 at 13, its first K at 17, first index at 21.
  const std::string good = confile::Write(Sample());
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
  } cases[] = {
      {"constellation count past the end", 0, 3},
      {"huge constellation count", 0, 0xFFFFFFFFu},
      {"name length past the end", 4, 1000},
      {"huge name length", 4, 0xFFFFFFFFu},
      {"polyline count past the end", 13, 50},
      {"huge polyline count", 13, 0xFFFFFFFFu},
      {"index count past the end", 17, 1000},
      {"huge index count", 17, 0x40000000u},
      {"index just past the star table", 21, kStars},
      {"huge index", 21, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    PutU32(bytes, c.offset, c.value);
    std::vector<Constellation> read;
    std::string error;
    EXPECT_FALSE(Read(bytes, read, error)) << c.what;
    EXPECT_TRUE(read.empty()) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // A boundary corner count past the end: the last field of the last record.
  std::string bytes = good;
  PutU32(bytes, bytes.size() - 4, 2);
  std::vector<Constellation> read;
  std::string error;
  EXPECT_FALSE(Read(bytes, read, error));
  // The last star of the table is a star like any other.
  bytes = good;
  PutU32(bytes, 21, kStars - 1);
  EXPECT_TRUE(Read(bytes, read, error)) << error;
  // Against a smaller star table the same file is refused.
  EXPECT_FALSE(Read(good, read, error, 9));
}

TEST(ConstellationFile, EmptyPolylinesAreDroppedAndSingleStarsKept) {
  std::vector<Constellation> written = Sample();
  written[0].figures[0] = {{}, {1, 2}, {}, {4}};
  written[1].figures[1] = {{}};
  std::vector<Constellation> read;
  std::string error;
  ASSERT_TRUE(Read(confile::Write(written), read, error)) << error;
  ASSERT_EQ(2u, read.size());
  EXPECT_EQ((std::vector<confile::Polyline>{{1, 2}, {4}}), read[0].figures[0]);
  EXPECT_TRUE(read[1].figures[1].empty());
  EXPECT_EQ(written[0].boundary, read[0].boundary);
}

}  // namespace
