// The star catalogue format: records written by the converter's writer come
// back field for field through the readers the sky uses, whatever the
// buffer's alignment; partial records are ignored.
#include <gtest/gtest.h>

#include <cstring>

#include "sky/StarCatalogue.h"

namespace {

// The records reach the edges of the format: a negative magnitude, a declination of exactly -90,
// and an all-ones number and colour.
const starcat::StarRecord kStars[] = {
    {48915, 101.28715f, -16.71611f, -1.44f, 0x00FFF4E8u},
    {8890, 37.95456f, 89.26411f, 1.97f, 0x0099CCFFu},
    {0xFFFFFFFFu, 359.99f, -90.0f, 6.5f, 0xFFFFFFFFu},
};

TEST(StarCatalogue, RecordsRoundTripFieldForField) {
  const std::vector<starcat::StarRecord> stars(std::begin(kStars), std::end(kStars));
  const std::string bytes = starcat::MakeCatalogue(stars);
  // Records are packed back to back with nothing before them, so three stars take exactly three
  // record sizes.
  ASSERT_EQ(3 * starcat::kRecordSize, bytes.size());
  const auto back = starcat::ParseCatalogue(bytes);
  ASSERT_EQ(stars.size(), back.size());
  for (size_t i = 0; i < stars.size(); ++i) {
    EXPECT_EQ(stars[i].hd, back[i].hd) << i;
    // Floats are compared exactly, not nearly, so any conversion on the way through the format
    // would fail here.
    EXPECT_EQ(stars[i].rightAscension, back[i].rightAscension) << i;
    EXPECT_EQ(stars[i].declination, back[i].declination) << i;
    EXPECT_EQ(stars[i].magnitude, back[i].magnitude) << i;
    EXPECT_EQ(stars[i].colour, back[i].colour) << i;
  }
}

TEST(StarCatalogue, TheLayoutIsTheFilesAndTheRestIsZero) {
  uint8_t record[starcat::kRecordSize];
  // Filling with 0xAB first shows that WriteRecord zeroes the unused bytes itself instead of
  // leaving what the buffer held.
  std::memset(record, 0xAB, sizeof(record));
  starcat::WriteRecord(record, kStars[0]);
  uint32_t hd;
  float ra, dec, mag;
  uint32_t colour;
  // The number sits at offset 0, right ascension at 4, declination at 8, magnitude at 12 and
  // colour at 28; bytes 16 to 27 and from 32 to the end must be zero.
  std::memcpy(&hd, record + 0, 4);
  std::memcpy(&ra, record + 4, 4);
  std::memcpy(&dec, record + 8, 4);
  std::memcpy(&mag, record + 12, 4);
  std::memcpy(&colour, record + 28, 4);
  EXPECT_EQ(48915u, hd);
  EXPECT_FLOAT_EQ(101.28715f, ra);
  EXPECT_FLOAT_EQ(-16.71611f, dec);
  EXPECT_FLOAT_EQ(-1.44f, mag);
  EXPECT_EQ(0x00FFF4E8u, colour);
  for (size_t i = 16; i < 28; ++i) EXPECT_EQ(0, record[i]) << i;
  for (size_t i = 32; i < starcat::kRecordSize; ++i) EXPECT_EQ(0, record[i]) << i;
}

TEST(StarCatalogue, ReadersTakeRecordsAtAnyAlignment) {
  const std::string bytes = starcat::MakeCatalogue({kStars[1]});
  // Shifts 0 to 3 put the record at every offset within a four-byte word, so each reader must load
  // its fields without relying on alignment.
  for (size_t shift = 0; shift < 4; ++shift) {
    std::vector<uint8_t> buffer(bytes.size() + shift);
    std::memcpy(buffer.data() + shift, bytes.data(), bytes.size());
    const uint8_t* record = buffer.data() + shift;
    EXPECT_EQ(8890u, starcat::ReadHD(record)) << shift;
    EXPECT_FLOAT_EQ(89.26411f, starcat::ReadDeclination(record)) << shift;
    EXPECT_FLOAT_EQ(1.97f, starcat::ReadMagnitude(record)) << shift;
    EXPECT_EQ(0x0099CCFFu, starcat::ReadColour(record)) << shift;
  }
}

TEST(StarCatalogue, OnlyWholeRecordsCount) {
  struct Case {
    size_t bytes, records;
  } cases[] = {{0, 0}, {91, 0}, {92, 1}, {92 * 3 + 50, 3}, {92 * 4, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.records, starcat::RecordCount(c.bytes)) << c.bytes;
    // An all-zero buffer still parses, so the count depends only on the length.
    EXPECT_EQ(c.records, starcat::ParseCatalogue(std::string(c.bytes, '\0')).size()) << c.bytes;
  }
}

TEST(StarCatalogue, SceneObjectNamesCarryTheSignedNumber) {
  // The number is printed as a signed 32-bit value, so 0xFFFFFFFF becomes -1.
  EXPECT_EQ("STAR_HD_48915", starcat::SceneObjectName(48915));
  EXPECT_EQ("STAR_HD_0", starcat::SceneObjectName(0));
  EXPECT_EQ("STAR_HD_-1", starcat::SceneObjectName(0xFFFFFFFFu));
}

}  // namespace
