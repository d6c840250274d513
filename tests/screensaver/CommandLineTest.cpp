/*
 * Checks how ParseCommandLine picks a run mode and a window number from a screensaver command
 * line, and how GetDirectoryPart keeps a path's folder. PrintTo names each parameterised case by
 * its expected mode and window.
 */
#include "screensaver/CommandLine.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct ParseCase {
  const wchar_t* line;
  RunMode mode;
  uint32_t window;
};

// Names the case in test listings by what it expects.
void PrintTo(const ParseCase& c, std::ostream* os) {
  // Indexed by the numeric RunMode value, so this order has to follow the enum's.
  static const char* const kModes[] = {"Settings", "Preview", "Launch", "Exit", "ChangePassword"};
  *os << kModes[static_cast<int>(c.mode)] << "_" << c.window;
}

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, GivesModeAndWindow) {
  const ParseCase& c = GetParam();
  CommandLineRequest r = ParseCommandLine(c.line);
  EXPECT_EQ(r.mode, c.mode) << "line: " << testing::PrintToString(std::wstring(c.line));
  EXPECT_EQ(r.window, c.window) << "line: " << testing::PrintToString(std::wstring(c.line));
}

// No switch means Settings; /c and -C read a number after a colon, a space or nothing; /t ignores
// its number; an unknown switch or a lone slash means Launch; a quoted program path is skipped
// even when it holds a dash; a number past 32 bits gives 0; leading zeros are read as decimal and
// later words are ignored.
INSTANTIATE_TEST_SUITE_P(
    Switches, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{L"saver.scr", RunMode::Settings, 0},
        ParseCase{L"saver.scr ", RunMode::Settings, 0},
        ParseCase{L"saver.scr some words", RunMode::Settings, 0},
        ParseCase{L"saver.scr /c:4242", RunMode::Settings, 4242},
        ParseCase{L"saver.scr -C 4242", RunMode::Settings, 4242},
        ParseCase{L"saver.scr /c1234", RunMode::Settings, 1234},
        ParseCase{L"saver.scr /p 4242", RunMode::Preview, 4242},
        ParseCase{L"saver.scr /P", RunMode::Preview, 0},
        ParseCase{L"saver.scr /a 4242", RunMode::ChangePassword, 4242},
        ParseCase{L"saver.scr /t", RunMode::Exit, 0},
        ParseCase{L"saver.scr /T 55", RunMode::Exit, 0},
        ParseCase{L"saver.scr /s", RunMode::Launch, 0},
        ParseCase{L"saver.scr /x 12", RunMode::Launch, 0},
        ParseCase{L"saver.scr /", RunMode::Launch, 0},
        ParseCase{L"\"/opt/my saver/saver.scr\" /p 77", RunMode::Preview, 77},
        ParseCase{L"\"/opt/-odd/saver.scr\" /c 9", RunMode::Settings, 9},
        // The largest window number, and numbers too long for 32 bits,
        // which are no window rather than some other window.
        ParseCase{L"saver.scr /p 4294967295", RunMode::Preview, 4294967295u},
        ParseCase{L"saver.scr /p 4294967296", RunMode::Preview, 0},
        ParseCase{L"saver.scr /p 42949672960000000000000123", RunMode::Preview, 0},
        ParseCase{L"saver.scr /c 0042 17", RunMode::Settings, 42}));

// The trailing slash is kept, and a name without any slash gives an empty folder.
TEST(GetDirectoryPartTest, KeepsTheFolderWithItsSlash) {
  EXPECT_EQ(GetDirectoryPart(L"/opt/q/viewer"), L"/opt/q/");
  EXPECT_EQ(GetDirectoryPart(L"/viewer"), L"/");
  EXPECT_EQ(GetDirectoryPart(L"viewer"), L"");
  EXPECT_EQ(GetDirectoryPart(L""), L"");
}

}  // namespace
