/*
 * Checks that a video memory figure in megabytes becomes a 32-bit byte count that stops at
 * 0xFFFFFFFF instead of wrapping, and that autostart entries keep commands whose paths hold
 * quotes, shell characters, percent signs and backslashes.
 */
#include "platform/GraphicsAdapter.h"

#include "app/Autostart.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

TEST(VideoMemoryFigures, MegabytesBecomeBytesAndSaturate) {
  struct {
    uint64_t megabytes;
    uint32_t bytes;
  } cases[] = {{0, 0},
               {400, 400u << 20},
               {4095, 4095u << 20},
               {4096, 0xFFFFFFFFu},  // 4 GiB does not fit: no wrap to 0
               {8192 + 512, 0xFFFFFFFFu},
               {uint64_t{1} << 50, 0xFFFFFFFFu}};
  // 4095 << 20 = 4293918720 is the largest figure that still fits; 4096 << 20 is 2^32, which would
  // wrap to 0 in 32 bits.
  for (const auto& c : cases) EXPECT_EQ(plat::SaturatedBytes(c.megabytes), c.bytes) << c.megabytes;
}

TEST(AutostartEntry, CommandsRoundTripThroughTheExecLine) {
  TempDir dir;
  // Points the config folder at the temporary folder, so the entry is written and read there.
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  const std::wstring commands[] = {
      L"\"/opt/Quillmere/Quillmere 3D Screensaver\" /w",
      L"\"/opt/say \"hi\"/Quillmere 3D Screensaver\" /w",
      L"\"/opt/$HOME `x` 100%/back\\slash/Quillmere 3D Screensaver\" /w",
  };
  for (const std::wstring& command : commands) {
    ASSERT_TRUE(WriteAutostartEntry(command));
    std::wstring read;
    ASSERT_TRUE(ReadAutostartEntry(read));
    EXPECT_EQ(read, command);
  }
  // The quote inside the path is escaped in the entry itself, so that the
  // session starts the same program.
  std::ifstream in(AutostartEntryPath());
  std::stringstream text;
  text << in.rdbuf();
  // In the Exec line $, ` and backslash are escaped with a backslash and % is doubled, so the
  // session runs the path unchanged.
  EXPECT_NE(text.str().find("Exec=\"/opt/\\$HOME \\`x\\` 100%%/back\\\\slash/"), std::string::npos)
      << text.str();
  ASSERT_TRUE(WriteAutostartEntry(commands[1]));
  std::ifstream again(AutostartEntryPath());
  std::stringstream second;
  second << again.rdbuf();
  EXPECT_NE(second.str().find("Exec=\"/opt/say \\\"hi\\\"/Quillmere 3D Screensaver\" /w"),
            std::string::npos)
      << second.str();
}

}  // namespace
