/*
 * Checks UTF-8 to wide conversion and back, the MultiByteToWideChar and WideCharToMultiByte calls
 * with UTF-8 and Windows code pages, and case folding. Malformed UTF-8 must become U+FFFD rather
 * than being dropped or passed through, and wide values that are not Unicode scalar values must
 * encode as U+FFFD.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace {

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::wstring wide;
};

class Utf8Conversion : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Conversion, DecodesToCodePoints) {
  EXPECT_EQ(GetParam().wide, plat::Utf8ToWideString(GetParam().utf8));
}

// The overlong case gives two replacements, one for C0, which never starts a valid sequence, and
// one for the stray AF; the cut-off three-byte sequence, the encoded surrogate and the value above
// U+10FFFF each give one. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Conversion,
    ::testing::Values(
        Utf8Case{"ascii", "abc", L"abc"},
        Utf8Case{"latin", "Fran\xC3\xA7" "ais", L"Fran\u00E7ais"},
        Utf8Case{"cyrillic", "\xD0\xA0\xD1\x83", L"\u0420\u0443"},
        Utf8Case{"astral", "\xF0\x9F\x98\x80", L"\U0001F600"},
        Utf8Case{"lone_continuation", "a\x80" "b", L"a\uFFFDb"},
        Utf8Case{"overlong", "\xC0\xAF", L"\uFFFD\uFFFD"},
        Utf8Case{"truncated", "a\xE2\x82", L"a\uFFFD"},
        Utf8Case{"surrogate_encoded", "\xED\xA0\x80", L"\uFFFD"},
        Utf8Case{"above_range", "\xF4\x90\x80\x80", L"\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WideToUtf8, EncodesAndReplacesNonCharacters) {
  EXPECT_EQ("Fran\xC3\xA7" "ais", plat::WideToUtf8String(L"Fran\u00E7ais"));
  EXPECT_EQ("\xF0\x9F\x98\x80", plat::WideToUtf8String(L"\U0001F600"));
  // 0xD800 is a lone surrogate and 0x110000 lies past the last code point; each becomes EF BF BD,
  // the UTF-8 form of U+FFFD.
  std::wstring surrogate(1, static_cast<wchar_t>(0xD800));
  EXPECT_EQ("\xEF\xBF\xBD", plat::WideToUtf8String(surrogate));
  std::wstring beyond(1, static_cast<wchar_t>(0x110000));
  EXPECT_EQ("\xEF\xBF\xBD", plat::WideToUtf8String(beyond));
}

TEST(MultiByteToWideChar, CountsConvertsAndRefusesSmallBuffers) {
  // -1: up to and including the terminator.
  EXPECT_EQ(9, MultiByteToWideChar(CP_UTF8, 0, "Fran\xC3\xA7" "ais", -1, nullptr, 0));
  // Nine wide characters: eight letters, with C3 A7 decoding to one, plus the terminator.
  wchar_t out[9];
  EXPECT_EQ(9, MultiByteToWideChar(CP_UTF8, 0, "Fran\xC3\xA7" "ais", -1, out, 9));
  EXPECT_STREQ(L"Fran\u00E7ais", out);
  wchar_t small[3];
  // "abcd" and its terminator need five characters, so a buffer of three fails.
  EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, 0, "abcd", -1, small, 3));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  // A source length of zero converts nothing and returns 0.
  EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, 0, "abcd", 0, small, 3));
}

TEST(CodePages, WindowsCodePagesConvertBothWays) {
  // "Привет" in windows-1251 and "Größe" in windows-1252.
  const char cp1251[] = "\xCF\xF0\xE8\xE2\xE5\xF2";
  wchar_t wide[16] = {};
  ASSERT_EQ(6, MultiByteToWideChar(1251, 0, cp1251, 6, wide, 16));
  EXPECT_EQ(std::wstring(L"\u041F\u0440\u0438\u0432\u0435\u0442"), std::wstring(wide, 6));

  char narrow[16] = {};
  const wchar_t* grosse = L"Gr\u00F6\u00DFe";
  ASSERT_EQ(5, WideCharToMultiByte(1252, 0, grosse, 5, narrow, 16, nullptr, nullptr));
  EXPECT_EQ(std::string("Gr\xF6\xDF" "e"), std::string(narrow, 5));

  // A character the code page lacks becomes the default character.
  ASSERT_EQ(1, WideCharToMultiByte(1252, 0, L"\u0416", 1, narrow, 16, nullptr, nullptr));
  EXPECT_EQ('?', narrow[0]);
}

TEST(FoldCase, FoldsTheScriptsOfTheProgramsLanguages) {
  EXPECT_EQ(plat::FoldCase(L"quillmere 3d"), plat::FoldCase(L"QUILLMERE 3D"));
  EXPECT_EQ(plat::FoldCase(L"\u00E4\u00F6\u00FC\u00E9"), plat::FoldCase(L"\u00C4\u00D6\u00DC\u00C9"));
  EXPECT_EQ(plat::FoldCase(L"\u043F\u0440\u0438\u0432\u0435\u0442\u0451"),
            plat::FoldCase(L"\u041F\u0420\u0418\u0412\u0415\u0422\u0401"));
  EXPECT_EQ(plat::FoldCase(L"\u0142\u017C"), plat::FoldCase(L"\u0141\u017B"));
  // Folding must not merge different letters.
  EXPECT_NE(plat::FoldCase(L"a"), plat::FoldCase(L"b"));
  EXPECT_EQ(L"\u00D7", plat::FoldCase(L"\u00D7"));  // the multiplication sign has no case
}

}  // namespace
