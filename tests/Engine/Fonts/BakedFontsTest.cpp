// The fonts that the build bakes for the program's data.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Engine/Fonts/HeadlessOgre.h"
#include "Engine/Fonts/TextureFont.h"
#include "shared/Format.h"

namespace {

// Fonts are read from the build tree given by QM_BINARY_DIR, not from the sources.
const std::string kFontsDir = std::string(QM_BINARY_DIR) + "/content/fonts/";

// Reads a whole file as bytes; a file that cannot be opened gives an empty vector, which then
// fails the parse or size checks below.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct TgaSize {
  int type, width, height, bits;
};
// Takes the image type (byte 2), the little-endian width (bytes 12 and 13), height (14 and 15) and
// bits per pixel (16) from an 18-byte TGA header, so the caller must pass at least 18 bytes; bytes
// 12 and 13 holding 0x00 and 0x04 give a width of 1024.
TgaSize TgaHeader(const uint8_t* p) {
  return {p[2], p[12] | (p[13] << 8), p[14] | (p[15] << 8), p[16]};
}

}  // namespace

// For each font the program loads, the file must parse, its embedded atlas and its outline must
// both match the header's texture size, glyph 0 must be U+FFFD and the kerning table must not be
// empty.
TEST(BakedFonts, EveryNameTheProgramLoadsIsThereWithItsOutline) {
  struct Pair {
    const char* font;
    const char* outline;
  };
  // Several fonts share Outline.tga, so that one image has to fit the texture size of each of
  // them.
  const Pair pairs[] = {{"UTF16Font.fnt", "Outline.tga"},
                        {"UTF16Font_ru.fnt", "Outline_ru.tga"},
                        {"UTF16Font_italic.fnt", "Outline_italic.tga"},
                        {"UTF16Font_italic_ru.fnt", "Outline_italic_ru.tga"},
                        {"app_system_font.fnt", "Outline.tga"},
                        {"captions.fnt", "Outline.tga"}};
  for (const Pair& p : pairs) {
    const std::vector<uint8_t> font = ReadBytes(kFontsDir + p.font);
    const std::vector<uint8_t> outline = ReadBytes(kFontsDir + p.outline);
    FontFile::Contents contents;
    ASSERT_EQ(FontFile::Read(font.data(), font.size(), contents), FontFile::Status::Ok) << p.font;
    // An outline under 18 bytes would leave TgaHeader reading past the data, so the loop stops
    // here first.
    ASSERT_GE(outline.size(), 18u) << p.outline;
    // The embedded atlas and the outline are one-channel (8-bit greyscale,
    // run-length encoded) images of the texture size the glyph rectangles
    // refer to.
    for (const uint8_t* image : {static_cast<const uint8_t*>(contents.texture.data()), outline.data()}) {
      const TgaSize t = TgaHeader(image);
      EXPECT_EQ(t.width, contents.header.textureWidth) << p.font;
      EXPECT_EQ(t.height, contents.header.textureHeight) << p.font;
      EXPECT_EQ(t.type, 11) << p.font;
      EXPECT_EQ(t.bits, 8) << p.font;
    }
    EXPECT_EQ(contents.glyphs.at(0).character, 0xFFFDu) << "glyph 0 stands in for missing characters";
    EXPECT_GT(contents.kerning.size(), 0u) << p.font;
  }
}

TEST(BakedFonts, CoverLatinWesternEuropeanCyrillicAndTheDegreeSign) {
  HeadlessOgre ogre;
  const std::vector<uint8_t> data = ReadBytes(kFontsDir + "UTF16Font.fnt");
  TextureFont font;
  ASSERT_TRUE(font.Load(data.data(), static_cast<int>(data.size())));
  EXPECT_EQ(font.m_FontSize, 48);
  const std::wstring required =
      L"ABCXYZabcxyz0123456789.,:;!?()-'\"%/°"
      L"ÄÖÜäöüßÉÈÊËéèêëÀÂàâÇçÎÏîïÔôÙÛùûÿŒœÑñÁÍÓÚáíóú"
      L"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя";
  // GetGlyph returns this first glyph for any character without one of its own, so the checks
  // compare addresses rather than contents.
  const TextureFont::Glyph& fallback = font.m_Glyphs.front();
  for (wchar_t c : required) {
    const TextureFont::Glyph& g = font.GetGlyph(c);
    EXPECT_TRUE(g.valid);
    EXPECT_NE(&g, &fallback) << "no glyph of its own for U+" << std::hex << int(c);
    EXPECT_GT(g.advance, 0);
  }
}

TEST(BakedFonts, EveryCharacterOfTheLanguageTableHasAGlyph) {
  HeadlessOgre ogre;
  const std::vector<uint8_t> data = ReadBytes(kFontsDir + "UTF16Font.fnt");
  TextureFont font;
  ASSERT_TRUE(font.Load(data.data(), static_cast<int>(data.size())));
  // The language table comes from the source tree and is decoded from UTF-8, so that each wide
  // character can be looked up on its own.
  const std::vector<uint8_t> xml = ReadBytes(std::string(QM_SOURCE_DIR) + "/content/lang/Languages.xml");
  const std::wstring text = Utf8ToWide(std::string(xml.begin(), xml.end()));
  ASSERT_FALSE(text.empty());
  // A sorted set: each gap counts once and the message names the lowest missing code point.
  std::set<wchar_t> gaps;
  for (wchar_t c : text) {
    // Control characters such as tabs and line breaks, and a byte-order mark, are never drawn, so
    // they do not count as gaps.
    if (c < 0x20 || c == 0xFEFF) continue;
    if (&font.GetGlyph(c) == &font.m_Glyphs.front()) gaps.insert(c);
  }
  EXPECT_TRUE(gaps.empty()) << gaps.size() << " characters without a glyph, the first U+"
                            << std::hex << int(gaps.empty() ? 0 : *gaps.begin());
}
