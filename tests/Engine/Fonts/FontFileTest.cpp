/*
 * Tests the binary font format. FontFile::Write turns a Contents (header, glyph table, kerning
 * table and an embedded TGA) into bytes, and Read parses them back. Check validates the header and
 * the sizes it implies against the buffer, and reports a Status. SampleFile gives a known file to
 * inspect byte by byte. The acceptance tests damage copies of it, or of a bare header, through
 * SetU32 and resizing, and expect the Status that Check names for each damage.
 */
#include "Engine/Fonts/FontFile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Fonts/FontTestData.h"

using FontFile::Status;

namespace {

// Overwrites four bytes little-endian at offset, the byte order the format uses; offset + 4 must
// lie within data.
void SetU32(std::vector<uint8_t>& data, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) data[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Two glyphs, the second with a character above 16 bits, one kerning pair, size 48, a 1024 x 512
// texture and the 34-byte TinyTga as the embedded image.
std::vector<uint8_t> SampleFile() {
  FontFile::Contents c = FontContents(
      {GlyphRec(0x41, 10, 20, 30, 40, 33, -2, 5), GlyphRec(0x00010056, 1, 2, 3, 4, 5, 6, 7)},
      {{0x41, 0x56, -3}}, 48, 1024, 512);
  c.texture = TinyTga();
  return FontFile::Write(c);
}

}  // namespace

TEST(FontFileFormat, WritesTheDocumentedLayout) {
  const std::vector<uint8_t> data = SampleFile();
  // A 32-byte header, 32 bytes per glyph, 8 per kerning pair, then the image: 32 + 64 + 8 + 34 =
  // 138 bytes.
  ASSERT_EQ(data.size(), 32u + 2 * 32 + 8 + TinyTga().size());
  EXPECT_EQ(0, std::memcmp(data.data(), "fnt0", 4));
  EXPECT_EQ(data[4], 0x31);
  EXPECT_EQ(data[8], 48);                      // font size
  // 1024 is 0x0400, so the field at 12 holds 00 04 and byte 13 is 4.
  EXPECT_EQ(data[13], 4);                      // texture width 1024, little-endian
  EXPECT_EQ(data[24], 2);                      // glyph count
  EXPECT_EQ(data[28], 1);                      // kerning count
  EXPECT_EQ(data[20], TinyTga().size());       // embedded size
  EXPECT_EQ(data[32], 0x41);                   // first glyph's character
  EXPECT_EQ(data[32 + 4], 0xFE);               // its x offset -2
  EXPECT_EQ(data[32 + 32 + 2], 0x01);          // the upper half of 0x00010056 is kept
  EXPECT_EQ(data[96], 0x41);                   // kerning: first
  EXPECT_EQ(data[98], 0x56);                   // second
  EXPECT_EQ(data[100], 0xFD);                  // amount -3
  // 104 = 32 + 2 x 32 + 8; bytes 104 and 106 are TinyTga's id length 0 and image type 2.
  EXPECT_EQ(data[104], 0);                     // the TGA image follows
  EXPECT_EQ(data[106], 2);
}

TEST(FontFileFormat, RoundTripKeepsEveryField) {
  const std::vector<uint8_t> data = SampleFile();
  FontFile::Contents back;
  ASSERT_EQ(FontFile::Read(data.data(), data.size(), back), Status::Ok);
  EXPECT_EQ(back.header.fontSize, 48);
  EXPECT_EQ(back.header.textureWidth, 1024);
  EXPECT_EQ(back.header.textureHeight, 512);
  ASSERT_EQ(back.glyphs.size(), 2u);
  const FontFile::GlyphRecord& g = back.glyphs[0];
  EXPECT_EQ(g.character, 0x41u);
  EXPECT_EQ(g.xOffset, -2);
  EXPECT_EQ(g.yOffset, 5);
  EXPECT_EQ(g.x, 10);
  EXPECT_EQ(g.y, 20);
  EXPECT_EQ(g.width, 30);
  EXPECT_EQ(g.height, 40);
  EXPECT_EQ(g.advance, 33);
  EXPECT_EQ(back.glyphs[1].character, 0x00010056u);
  ASSERT_EQ(back.kerning.size(), 1u);
  EXPECT_EQ(back.kerning[0].first, 0x41);
  EXPECT_EQ(back.kerning[0].second, 0x56);
  EXPECT_EQ(back.kerning[0].amount, -3);
  EXPECT_EQ(back.texture, TinyTga());
  // Writing the parsed contents again gives identical bytes, so Read drops nothing that Write
  // stores.
  EXPECT_EQ(FontFile::Write(back), data);
}

TEST(FontFileFormat, HeaderAcceptanceFollowsMagicAndVersionByte) {
  struct Case {
    const char* what;
    size_t size;
    uint32_t magic;
    uint32_t version;
    Status expected;
  };
  // The magic is compared in full, while only the low byte of the version word counts, as the
  // 0xABCDEF31 case shows.
  const Case cases[] = {
      {"31 bytes", 31, FontFile::kMagic, 0x31, Status::ShortHeader},
      {"last magic byte '1'", 32, 0x31746E66, 0x31, Status::BadMagic},
      {"version byte 0x32", 32, FontFile::kMagic, 0x32, Status::BadVersion},
      {"upper version bytes ignored", 32, FontFile::kMagic, 0xABCDEF31, Status::Ok},
      {"exactly a header", 32, FontFile::kMagic, 0x31, Status::Ok},
  };
  for (const Case& c : cases) {
    // A header with no tables and no image. Its 512 x 256 texture from FontContents passes the
    // size check, so only the overwritten magic, the version and the cut length decide the result.
    std::vector<uint8_t> data = FontFile::Write(FontContents({}));
    SetU32(data, 0, c.magic);
    SetU32(data, 4, c.version);
    data.resize(c.size);
    FontFile::Header h;
    EXPECT_EQ(FontFile::Check(data.data(), data.size(), h), c.expected) << c.what;
  }
  FontFile::Header h;
  // A null buffer is reported as NoData whatever size is passed.
  EXPECT_EQ(FontFile::Check(nullptr, 100, h), Status::NoData);
}

TEST(FontFileFormat, CountsAndOffsetsMustFitTheData) {
  struct Case {
    const char* what;
    size_t field;  // header offset to overwrite
    uint32_t value;
    size_t cut;    // bytes removed from the end
    Status expected;
  };
  // The sample: 2 glyphs, 1 kerning pair, a 34-byte image.
  const Case cases[] = {
      {"complete", 0, 0, 0, Status::Ok},
      {"image one byte short", 0, 0, 1, Status::TextureTruncated},
      {"image size beyond the end", 20, 1000, 0, Status::TextureTruncated},
      {"one glyph too many", 24, 4, 0, Status::TablesTruncated},
      {"kerning count too large", 28, 6, 0, Status::TablesTruncated},
      // 32 x 0x08000000 wraps a 32-bit sum to 0.
      {"glyph count that wraps 32 bits", 24, 0x08000000, 0, Status::TooManyGlyphs},
      // 8 x 0x20000000 wraps a 32-bit sum to 0.
      {"kerning count that wraps 32 bits", 28, 0x20000000, 0, Status::TablesTruncated},
      {"largest counts", 28, 0xFFFFFFFF, 0, Status::TablesTruncated},
      {"more glyphs than 16-bit indices", 24, 0x10000, 0, Status::TooManyGlyphs},
      {"image size that wraps 32 bits", 20, 0xFFFFFFF0, 0, Status::TextureTruncated},
      {"zero texture width", 12, 0, 0, Status::BadTextureSize},
      {"negative texture height", 16, 0xFFFFFFFF, 0, Status::BadTextureSize},
  };
  // Each case damages a fresh 138-byte sample. Four glyphs need 32 + 128 + 8 = 168 table bytes and
  // six pairs need 32 + 64 + 48 = 144, both beyond the data. Any glyph count above 0xFFFF gives
  // TooManyGlyphs, even where 32 x count wraps to 0. An image size of 0xFFFFFFF0 added to 104 in
  // 32 bits gives only 0x58 = 88, yet the result is still TextureTruncated.
  for (const Case& c : cases) {
    std::vector<uint8_t> data = SampleFile();
    // Field 0 means that nothing is overwritten, so the magic at offset 0 is never changed here.
    if (c.field) SetU32(data, c.field, c.value);
    data.resize(data.size() - c.cut);
    FontFile::Header h;
    EXPECT_EQ(FontFile::Check(data.data(), data.size(), h), c.expected) << c.what;
  }
}

TEST(FontFileFormat, GlyphLimitIsInclusive) {
  // With kMaxGlyphs default records, Check accepts the count 0xFFFF, so the limit includes it;
  // 0x10000 gives TooManyGlyphs.
  std::vector<FontFile::GlyphRecord> glyphs(FontFile::kMaxGlyphs);
  const std::vector<uint8_t> data = FontFile::Write(FontContents(glyphs));
  FontFile::Header h;
  EXPECT_EQ(FontFile::Check(data.data(), data.size(), h), Status::Ok);
  EXPECT_EQ(h.glyphCount, 0xFFFFu);
}
