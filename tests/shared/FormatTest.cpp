/*
 * Checks the narrow and wide printf-style formatters, the UTF-8 and wide conversions and the digit
 * tests of shared/Format.h. The formatters keep a narrow and a wide buffer across calls, whose
 * sizes format_detail reports. So the tests check that those buffers grow to fit, that one
 * caller's text never shows up in another's, and that a C library error yields an empty text. The
 * error test leaves the process in the C locale for the tests that run after it.
 */
#include "shared/Format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(FormatString, LongTextsComeBackWholeAndTheBufferOnlyGrows) {
  // The lengths cross 2048 and end with 100 after 5000, so the size checks below show that a
  // shorter text never shrinks the buffer.
  for (size_t len : {size_t(0), size_t(1), size_t(2047), size_t(2048), size_t(5000), size_t(100)}) {
    std::string text(len, 'x');
    EXPECT_EQ(text, FormatString("%s", text.c_str())) << len;
    std::wstring wtext(len, L'y');
    EXPECT_EQ(wtext, FormatWString(L"%ls", wtext.c_str())) << len;
  }
  // Grown to the largest text plus ten, and kept at that size.
  EXPECT_EQ(5010u, format_detail::NarrowBufferSize());
  EXPECT_EQ(5010u, format_detail::WideBufferSize());
}

TEST(FormatString, FormatsLikePrintf) {
  EXPECT_EQ("", FormatString("%s", ""));
  EXPECT_EQ("Restarting /opt/q ... failed (2)",
            FormatString("Restarting %s ... failed (%u)", "/opt/q", 2u));
  EXPECT_EQ(L"\"/opt/Quillmere 3D Screensaver\" /w",
            FormatWString(L"\"%ls\" /w", L"/opt/Quillmere 3D Screensaver"));
  EXPECT_EQ(L"2: -3", FormatWString(L"%u: %i", 2u, -3));
  EXPECT_EQ("Airplane.Jet.", FormatString("Airplane.%s.", "Jet"));
}

TEST(FormatString, AFormattingErrorGivesAnEmptyText) {
  // In the C locale a character beyond ASCII has no narrow form, and a byte
  // beyond ASCII no wide one: the C library reports an error (-1), which
  // must never become a length.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ("", FormatString("%ls", L"\u00E9t\u00E9"));
  EXPECT_EQ(L"", FormatWString(L"%s", "\xE9t\xE9"));
  // The formatters still work afterwards.
  EXPECT_EQ("ok 1", FormatString("ok %d", 1));
  EXPECT_EQ(L"ok 1", FormatWString(L"ok %d", 1));
}

TEST(FormatString, ConcurrentCallsNeverMixTheirTexts) {
  std::vector<std::thread> threads;
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 2000; ++i) {
        // Each thread has its own letter and length, from 100 up to 100 + 7 * 600 = 4300, so a
        // text mixed with another thread's shows a wrong letter or a wrong length.
        std::string expect = std::string(100 + t * 600, static_cast<char>('a' + t)) + std::to_string(i);
        if (FormatString("%s%d", std::string(100 + t * 600, static_cast<char>('a' + t)).c_str(), i) != expect)
          ++bad[t];
        // Wide lengths run from 50 to 50 + 7 * 700 = 4950, so the wide buffer is also grown by
        // several threads at once.
        std::wstring wexpect = std::wstring(50 + t * 700, static_cast<wchar_t>(L'a' + t)) + std::to_wstring(i);
        if (FormatWString(L"%ls%d", std::wstring(50 + t * 700, static_cast<wchar_t>(L'a' + t)).c_str(), i) != wexpect)
          ++bad[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  // Each thread counts failures in its own slot, so no slot is written by two threads and a
  // failure is reported with its thread's index.
  for (int t = 0; t < 8; ++t) EXPECT_EQ(0, bad[t]) << "thread " << t;
}

TEST(Utf8Conversions, RoundTripAndStopAtTheFirstNull) {
  // The literal is split so that the hex escape stops before the 'a'. The two-byte UTF-8 character
  // gives 9 bytes, but 8 wide characters.
  std::string francais = "Fran\xC3\xA7" "ais";
  std::wstring wide = Utf8ToWide(francais);
  EXPECT_EQ(8u, wide.size());
  EXPECT_EQ(L"Fran\u00E7ais", wide);
  EXPECT_EQ(9u, WideToUtf8(wide).size());
  EXPECT_EQ(francais, WideToUtf8(wide));

  EXPECT_EQ(L"", Utf8ToWide(""));
  EXPECT_EQ("", WideToUtf8(L""));
  // The explicit length 12 keeps the embedded null inside the string, so the test shows that
  // conversion stops at it.
  EXPECT_EQ(L"before", Utf8ToWide(std::string("before\0after", 12)));
  EXPECT_EQ("before", WideToUtf8(std::wstring(L"before\0after", 12)));
  EXPECT_EQ(L"\u0420\u0443\u0441\u0441\u043A\u0438\u0439",
            Utf8ToWide("\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"));
  // An invalid UTF-8 byte becomes U+FFFD instead of ending or failing the conversion.
  EXPECT_EQ(L"a\uFFFDb", Utf8ToWide("a\xFF" "b"));
  // A long text after a short one: the shared buffer grows.
  std::string longText(10000, 'z');
  EXPECT_EQ(std::wstring(10000, L'z'), Utf8ToWide(longText));
  // A short text converted after a long one must come back exactly, with nothing left over from
  // the larger buffer.
  EXPECT_EQ(L"ab", Utf8ToWide("ab"));
}

struct DigitsCase {
  std::string text;
  bool expected;
};

TEST(IsAllDigits, AcceptsOnlyNonEmptyRunsOfDecimalDigits) {
  // "2147483648" is too large for a 32-bit int but still counts, because only the characters are
  // checked, not the numeric range.
  const DigitsCase cases[] = {
      {"", false},      {"0", true},      {"007", true},  {"12a", false},
      {"-5", false},    {" 5", false},    {"5 ", false},  {"\xD9\xA3", false},
      {"\xB2", false},  {"1\xB9", false}, {"2147483648", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, IsAllDigits(c.text)) << '"' << c.text << '"';
    // Each case goes through both the narrow and the wide test, so the two must agree.
    EXPECT_EQ(c.expected, IsAllDigitsW(Utf8ToWide(c.text))) << '"' << c.text << '"';
  }
  // Arabic-Indic and Latin-1 superscript digits are not digits.
  EXPECT_FALSE(IsAllDigitsW(L"\u0663\u0664"));
  EXPECT_FALSE(IsAllDigitsW(L"\u00B2"));
}

}  // namespace
