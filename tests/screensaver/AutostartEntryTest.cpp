// The wallpaper's autostart entry keeps any install folder's command intact.
#include "app/Autostart.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

TEST(AutostartEntry, CommandsRoundTripThroughTheExecLine) {
  TempDir dir;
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
