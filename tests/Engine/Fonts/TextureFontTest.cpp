/*
 * Checks how TextureFont turns serialized font data into glyphs, character lookups and kerning
 * maps, and how it refuses bad data. The data is a header, a glyph table and a kerning table
 * written by FontFile::Write. Tests load the bytes from memory, either through LoadContents or
 * with Load directly, or write a file into the HeadlessOgre directory and load it as a resource.
 * After a load, m_Glyphs holds one glyph per record plus a trailing invalid empty glyph, and the
 * tests read it alongside GetGlyph.
 */
#include "Engine/Fonts/TextureFont.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Engine/Fonts/FontTestData.h"
#include "Engine/Fonts/HeadlessOgre.h"

namespace {

// Serializes the contents and loads them from memory, so each test builds its font data in code
// and needs no file on disk.
bool LoadContents(TextureFont& font, const FontFile::Contents& contents) {
  const std::vector<uint8_t> data = FontFile::Write(contents);
  return font.Load(data.data(), static_cast<int>(data.size()));
}

// Binary mode keeps newline translation from altering the serialized bytes.
void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

class TextureFontTest : public ::testing::Test {
 protected:
  // Each test gets its own headless engine, whose log and temporary directory the tests read.
  HeadlessOgre ogre;
};

}  // namespace

TEST_F(TextureFontTest, LoadFillsGlyphsFromRecords) {
  TextureFont font;
  // The record puts A at pixel 64,32 with size 16x8, advance 20 and offsets -1,7. Each UV is a
  // pixel coordinate divided by the 512x256 texture, so the right edge 64 + 16 = 80 becomes
  // 80/512.
  ASSERT_TRUE(LoadContents(font, FontContents({GlyphRec(0x41, 64, 32, 16, 8, 20, -1, 7)}, {}, 40)));
  EXPECT_EQ(font.m_FontSize, 40);
  EXPECT_FLOAT_EQ(font.m_TextureWidth, 512);
  EXPECT_FLOAT_EQ(font.m_TextureHeight, 256);
  // One record plus the empty glyph appended at the end.
  ASSERT_EQ(font.m_Glyphs.size(), 2u);
  EXPECT_FALSE(font.m_Glyphs[1].valid);
  const TextureFont::Glyph& g = font.GetGlyph(L'A');
  EXPECT_TRUE(g.valid);
  EXPECT_FLOAT_EQ(g.uv[0].x, 64.f / 512);
  EXPECT_FLOAT_EQ(g.uv[0].y, 32.f / 256);
  EXPECT_FLOAT_EQ(g.uv[1].x, 80.f / 512);
  EXPECT_FLOAT_EQ(g.uv[1].y, 32.f / 256);
  EXPECT_FLOAT_EQ(g.uv[2].x, 80.f / 512);
  EXPECT_FLOAT_EQ(g.uv[2].y, 40.f / 256);
  EXPECT_FLOAT_EQ(g.uv[3].x, 64.f / 512);
  EXPECT_FLOAT_EQ(g.uv[3].y, 40.f / 256);
  EXPECT_FLOAT_EQ(g.uvWidth, 16.f / 512);
  EXPECT_FLOAT_EQ(g.uvHeight, 8.f / 256);
  EXPECT_FLOAT_EQ(g.width, 16);
  EXPECT_FLOAT_EQ(g.height, 8);
  EXPECT_FLOAT_EQ(g.offsetX, -1);
  EXPECT_FLOAT_EQ(g.offsetY, 7);
  EXPECT_FLOAT_EQ(g.advance, 20);
}

TEST_F(TextureFontTest, CharacterLookupRules) {
  TextureFont font;
  // Glyph 0 is Z here, and it becomes the fallback for every character without a record of its
  // own.
  ASSERT_TRUE(LoadContents(font, FontContents({GlyphRec(0x5A, 0, 0, 1, 1, 11),      // glyph 0: Z
                                              GlyphRec(0x41, 0, 0, 1, 1, 12),      // A
                                              GlyphRec(0x41, 0, 0, 1, 1, 13),      // A again
                                              GlyphRec(0x00010042, 0, 0, 1, 1, 14)})));
  EXPECT_FLOAT_EQ(font.GetGlyph(L'A').advance, 13);  // the later record wins
  EXPECT_FLOAT_EQ(font.GetGlyph(L'B').advance, 14);  // upper 16 bits ignored
  EXPECT_FLOAT_EQ(font.GetGlyph(L'Q').advance, 11);  // missing: glyph 0
  EXPECT_FLOAT_EQ(font.GetGlyph(static_cast<wchar_t>(0x1F600)).advance, 11);  // beyond 16 bits
  // Falling back to glyph 0 adds nothing to m_MissingChars.
  EXPECT_TRUE(font.m_MissingChars.empty());
  // Four records, the replaced duplicate included, plus the empty glyph: a mapping that is
  // overwritten still keeps its slot in m_Glyphs.
  EXPECT_EQ(font.m_Glyphs.size(), 5u);
}

TEST_F(TextureFontTest, FontWithoutGlyphsHasOnlyTheEmptyGlyph) {
  TextureFont empty;
  EXPECT_FALSE(empty.GetGlyph(L'A').valid);  // never loaded: nothing to fall back to

  TextureFont font;
  ASSERT_TRUE(LoadContents(font, FontContents({})));
  ASSERT_EQ(font.m_Glyphs.size(), 1u);
  EXPECT_FALSE(font.GetGlyph(L'A').valid);
  // With no records, the fallback glyph 0 is the empty glyph itself, returned by reference.
  EXPECT_EQ(&font.GetGlyph(L'x'), &font.m_Glyphs[0]);
}

TEST_F(TextureFontTest, KerningIsFiledUnderTheLeftGlyph) {
  TextureFont font;
  ASSERT_TRUE(LoadContents(
      font, FontContents({GlyphRec(0x41, 0, 0, 1, 1, 10), GlyphRec(0x56, 0, 0, 1, 1, 10)},
                         {{0x41, 0x56, -2}, {0x41, 0x56, -4},  // later pair replaces
                          {0x58, 0x41, 5},                     // no glyph for X: ignored
                          {0x56, 0x3A9, 3}})));                // right side without glyph: kept
  // m_KerningPairs keeps every raw pair, including the replaced and the ignored ones; only the
  // per-glyph maps are filtered.
  ASSERT_EQ(font.m_KerningPairs.size(), 4u);
  EXPECT_FLOAT_EQ(font.GetGlyph(L'A').kerning.at(0x56), -4);
  EXPECT_EQ(font.GetGlyph(L'A').kerning.size(), 1u);
  EXPECT_FLOAT_EQ(font.GetGlyph(L'V').kerning.at(0x3A9), 3);
}

TEST_F(TextureFontTest, PaddingGrowsValidGlyphsIncrementally) {
  TextureFont font;
  ASSERT_TRUE(LoadContents(font, FontContents({GlyphRec(0x41, 64, 32, 16, 8, 20, 3, 4)})));
  // Copied by value so the unpadded numbers survive SetPadding, which changes the glyph in place.
  const TextureFont::Glyph loaded = font.GetGlyph(L'A');

  // Padding 2,1 is added on each side: width 16 + 2·2 = 20 and height 8 + 2·1 = 10, and each UV
  // corner moves outward by 2/512 and 1/256. Offsets and advance stay as loaded.
  font.SetPadding(Ogre::Vector2(2, 1));
  const TextureFont::Glyph& g = font.GetGlyph(L'A');
  EXPECT_FLOAT_EQ(g.width, 20);
  EXPECT_FLOAT_EQ(g.height, 10);
  EXPECT_FLOAT_EQ(g.uvWidth, loaded.uvWidth + 4.f / 512);
  EXPECT_FLOAT_EQ(g.uvHeight, loaded.uvHeight + 2.f / 256);
  EXPECT_FLOAT_EQ(g.uv[0].x, loaded.uv[0].x - 2.f / 512);
  EXPECT_FLOAT_EQ(g.uv[0].y, loaded.uv[0].y - 1.f / 256);
  EXPECT_FLOAT_EQ(g.uv[2].x, loaded.uv[2].x + 2.f / 512);
  EXPECT_FLOAT_EQ(g.uv[2].y, loaded.uv[2].y + 1.f / 256);
  EXPECT_FLOAT_EQ(g.uv[1].x, loaded.uv[1].x + 2.f / 512);
  EXPECT_FLOAT_EQ(g.uv[3].y, loaded.uv[3].y + 1.f / 256);
  EXPECT_FLOAT_EQ(g.offsetX, 3);
  EXPECT_FLOAT_EQ(g.offsetY, 4);
  EXPECT_FLOAT_EQ(g.advance, 20);
  EXPECT_FALSE(font.m_Glyphs.back().valid);
  EXPECT_FLOAT_EQ(font.m_Glyphs.back().width, 0);  // the empty glyph does not grow

  // Padding is applied relative to the value set before, so setting the same padding again adds
  // nothing.
  font.SetPadding(Ogre::Vector2(2, 1));
  EXPECT_FLOAT_EQ(g.width, 20);

  // Returning to zero undoes the growth; UVs are compared with a tolerance because adding and then
  // subtracting the fractions can round.
  font.SetPadding(Ogre::Vector2(0, 0));
  EXPECT_FLOAT_EQ(g.width, loaded.width);
  EXPECT_FLOAT_EQ(g.height, loaded.height);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(g.uv[i].x, loaded.uv[i].x, 1e-7);
    EXPECT_NEAR(g.uv[i].y, loaded.uv[i].y, 1e-7);
  }
}

TEST_F(TextureFontTest, MalformedDataIsRefusedWithALogLineAndChangesNothing) {
  TextureFont font;
  ASSERT_TRUE(LoadContents(font, FontContents({GlyphRec(0x41, 0, 0, 1, 1, 10)}, {}, 40)));
  // A valid two-glyph font with one kerning pair; the broken inputs below are prefixes or edits of
  // it.
  std::vector<uint8_t> good = FontFile::Write(FontContents(
      {GlyphRec(0x42, 0, 0, 1, 1, 10), GlyphRec(0x43, 0, 0, 1, 1, 10)}, {{0x42, 0x43, 1}}, 50));

  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  };
  std::vector<Case> cases;
  // Cutting at 31 bytes removes byte 31, which holds the top byte of the kerning count.
  cases.push_back({"31 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 31)});
  cases.push_back({"glyph table cut", std::vector<uint8_t>(good.begin(), good.begin() + 60)});
  cases.push_back({"kerning table cut", std::vector<uint8_t>(good.begin(), good.end() - 1)});
  std::vector<uint8_t> wrapped = good;
  // At 8 bytes per pair, 0x20000001 pairs need 0x100000008 bytes, which wraps to 8 in 32 bits. The
  // test expects a refusal rather than a read of one pair.
  wrapped[31] = 0x20;  // kerning count 0x20000001: 8 x K wraps 32 bits
  cases.push_back({"wrapping kerning count", wrapped});
  std::vector<uint8_t> badMagic = good;
  badMagic[3] = '1';
  cases.push_back({"magic", badMagic});

  // Every case must fail, log exactly one line, and leave the earlier 40-point one-glyph font
  // intact, so Load checks all of the data before it replaces any state.
  for (const Case& c : cases) {
    const size_t logLines = ogre.Log().lines.size();
    EXPECT_FALSE(font.Load(c.data.data(), static_cast<int>(c.data.size()))) << c.what;
    EXPECT_EQ(ogre.Log().lines.size(), logLines + 1) << c.what;
    EXPECT_EQ(font.m_FontSize, 40) << c.what;
    EXPECT_EQ(font.m_Glyphs.size(), 2u) << c.what;
    EXPECT_TRUE(font.GetGlyph(L'A').valid) << c.what;
  }
  EXPECT_EQ(ogre.Log().CountWith("TextureFont::Load: Font data refused: "), cases.size());
  // A null pointer and a negative size are refused as well; the log is not checked for these two.
  EXPECT_FALSE(font.Load(nullptr, 100));
  EXPECT_FALSE(font.Load(good.data(), -1));
}

TEST_F(TextureFontTest, LoadFromResourceNamesTheTextureAfterTheFile) {
  WriteFile(ogre.Dir() / "UTF16Font.fnt",
            FontFile::Write(FontContents({GlyphRec(0x41, 0, 0, 1, 1, 9)})));
  WriteFile(ogre.Dir() / "ab", FontFile::Write(FontContents({})));
  ogre.AddFolder(ogre.Dir().path());

  TextureFont font;
  // The texture name is the font file name with its last three characters replaced by tga; the
  // outline name is kept as passed.
  ASSERT_TRUE(font.LoadFromResource("UTF16Font.fnt", "Outline.tga"));
  EXPECT_EQ(font.m_TextureName, "UTF16Font.tga");
  EXPECT_EQ(font.m_OutlineTextureName, "Outline.tga");
  EXPECT_FLOAT_EQ(font.GetGlyph(L'A').advance, 9);

  TextureFont shortName;
  // A name shorter than three characters is kept whole and gets tga appended, so "ab" becomes
  // "abtga".
  ASSERT_TRUE(shortName.LoadFromResource("ab", ""));
  EXPECT_EQ(shortName.m_TextureName, "abtga");
}

TEST_F(TextureFontTest, MissingFileFailsQuietly) {
  const size_t logLines = ogre.Log().lines.size();
  TextureFont font;
  // A file the resource system cannot find makes the load return false without a log line, and the
  // font stays empty.
  EXPECT_FALSE(font.LoadFromResource("nothing.fnt", "Outline.tga"));
  EXPECT_EQ(ogre.Log().lines.size(), logLines);
  EXPECT_TRUE(font.m_Glyphs.empty());
}
