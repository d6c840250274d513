// The viewer program's music on SDL's disk driver: it plays the built-in
// track, opens no device when music is disabled, and runs on silently when
// the device cannot be opened.
#include "app/ShellFixture.h"

#include "SoundTestSupport.h"

#include <X11/keysym.h>

namespace {

using sound_test::ReadSamples;
using sound_test::WithoutSilence;

class ViewerMusic : public ViewerProcessTest {};

TEST_F(ViewerMusic, PlaysWhenAllowedOpensNoDeviceWhenDisabledAndSurvivesAMissingOne) {
  struct Case {
    const char* name;
    const wchar_t* disableMusic;
    const char* driver;
    bool device;
    bool warned;
  };
  for (const Case& c : std::vector<Case>{{"music", L"2: 0", "disk", true, false},
                                         {"music disabled", L"2: 1", "disk", false, false},
                                         {"no device", L"2: 0", "no-such-driver", false, true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(LogPath());
    const std::string output = m_Dir / (std::string(c.name) + ".raw");
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    WriteSetting(L"DisableMusic", c.disableMusic);
    HANDLE viewer = Start("");
    WaitForScene();
    if (c.device) {
      // The music fades in and plays.
      EXPECT_TRUE(WaitUntil([&] {
        return WithoutSilence(ReadSamples(output)).size() > 2 * 44100;
      }, test_wait::kDeadlineMs, 100));
    }
    EXPECT_EQ(0u, EndWith(viewer, [] { PressKey(XK_a); }));
    const std::string log = ReadText(LogPath());
    EXPECT_EQ(c.device, log.find(" Sound device parameters:") != std::string::npos);
    EXPECT_EQ(c.warned, log.find("Warning: DirectSound init failed!") != std::string::npos);
    EXPECT_EQ(c.device, std::filesystem::exists(output));
  }
}

}  // namespace
