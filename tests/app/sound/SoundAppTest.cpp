// The viewer's music: sound start-up with and without a device, the fade-in
// and the volume setting, the 'M' key and music in wallpaper mode.
#include <gtest/gtest.h>

#include "app/EarthWallpaperApplication.h"
#include "app/FrameClock.h"
#include "app/sound/MusicPlayer.h"
#include "platform/Registry.h"
#include "shared/RegistryHelpers.h"
#include "SoundTestSupport.h"

#include <dlfcn.h>

namespace {

using namespace sound_test;

class TestApp : public CEarthWallpaperApplication {
 public:
  explicit TestApp(const std::string& commandLine = "") : CEarthWallpaperApplication(commandLine) {
    static Ogre::ZipArchiveFactory factory;
    m_StartupArchive = std::shared_ptr<Ogre::Archive>(
        factory.createInstance(std::string(QM_BIN_DIR) + "/StartupResources.dat", true),
        [](Ogre::Archive* a) { factory.destroyInstance(a); });
    m_StartupArchive->load();
    for (const wchar_t* name : {L"DisableMusic", L"UsePlaylist", L"MusicInWallpaper"}) {
      m_Settings.Get(name) = NodeValue(0);
    }
    m_Settings.Get(L"MusicVolumePercentage") = NodeValue(100);
  }
  void UsePlayer(std::unique_ptr<CMusicPlayer> player) {
    m_pMusicPlayer = std::move(player);
    m_bMusicEnabled = true;
  }
  CScaledTimer& StartTimer() { return m_StartTimer; }
  bool MutedByViewer() const { return m_bMutedByViewer; }
  void SetActive(int active) { m_bActive = active; }
  int Setting(const wchar_t* name) { return SettingInt(name); }
  using CScreensaverApp::StopWallpaper;
};

TEST(SoundStartUp, OpensTheDeviceOnlyWhenMusicIsAllowedAndSurvivesAFailingOne) {
  struct Case {
    const char* name;
    int disableMusic;
    const char* driver;
    bool enabled;
    int disableAfter;
    bool warned;
  };
  for (const Case& c : std::vector<Case>{{"music", 0, "disk", true, 0, false},
                                         {"music disabled", 1, "disk", false, 1, false},
                                         {"no device", 0, "no-such-driver", false, 1, true}}) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    TempDir dir;
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    {
      TestApp app;
      app.GetSettings().Get(L"DisableMusic") = NodeValue(c.disableMusic);
      app.InitSound();
      ASSERT_NE(nullptr, app.GetMusicPlayer());
      EXPECT_EQ(c.enabled, app.IsMusicEnabled());
      EXPECT_EQ(c.enabled, IsDirectSoundReady());
      EXPECT_EQ(c.disableAfter, app.Setting(L"DisableMusic"));
      EXPECT_EQ(c.warned, log.Has("Warning: DirectSound init failed!"));
      // The built-in track is the music unless there is none.
      EXPECT_EQ(c.enabled ? 1u : 0u, app.GetMusicPlayer()->GetTrackCount());
      // Frames go on, and 'M' is harmless, with or without music.
      for (int frame = 0; frame < 3; ++frame) app.UpdateMusic();
      EXPECT_TRUE(app.OnKeyCommand('M'));
    }
    // The device is closed with the application; a disabled one was never
    // opened.
    EXPECT_FALSE(IsDirectSoundReady());
    EXPECT_EQ(c.enabled, std::filesystem::exists(dir / "out.raw"));
  }
}

// The user's playlist from the registry: files that exist, in the order
// given; Ogg files need the optional library, other formats go to the
// media framework.
TEST(SoundStartUp, ThePlaylistComesFromTheRegistryWithoutTheBuiltInTrack) {
  TempDir dir;
  plat::SetRegistryRoot(dir / "registry");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);
  struct Case {
    std::string playlist;
    size_t tracks;
  };
  const std::string a = Fixture("tone_a.oga"), b = Fixture("tone_b.oga");
  for (const Case& c : std::vector<Case>{
           {a + "\n" + dir.path() + "/missing.oga\n" + Fixture("mono22k.ogg") + "\n" + b, 2},
           {"", 0}}) {
    SCOPED_TRACE(c.playlist);
    TestApp app;
    ASSERT_EQ(0, RegWriteString64(HKEY_LOCAL_MACHINE, app.GetSettingsKey().c_str(), L"PlayList",
                                  std::wstring(c.playlist.begin(), c.playlist.end())));
    app.GetSettings().Get(L"UsePlaylist") = NodeValue(1);
    app.GetSettings().Get(L"ShufflePlayList") = NodeValue(0);
    app.InitSound();
    ASSERT_TRUE(app.IsMusicEnabled());
    CMusicPlayer* player = app.GetMusicPlayer();
    ASSERT_EQ(c.tracks, player->GetTrackCount());
    for (size_t i = 0; i < c.tracks; ++i) EXPECT_NE(nullptr, player->GetTrack(i)->m_pMedia);
    // A playlist plays each track once, then the next.
    app.UpdateMusic();
    EXPECT_EQ(c.tracks ? CMusicPlayer::kWaitForEnd : CMusicPlayer::kStop, player->GetState());
  }
  plat::SetRegistryRoot("");
}

class MusicFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetRegistryRoot(registry / "registry");
    g_pFrameClock = &clock;
    fake = dlopen((std::string(QM_TEST_LIB_DIR) + "/libfake_bass.so").c_str(), RTLD_NOW);
    ASSERT_NE(nullptr, fake);
    log = reinterpret_cast<const char* (*)()>(dlsym(fake, "FakeBass_Log"));
    clear = reinterpret_cast<void (*)()>(dlsym(fake, "FakeBass_ClearLog"));
    auto player = std::make_unique<CMusicPlayer>(std::string(QM_TEST_LIB_DIR) + "/libfake_bass.so");
    ASSERT_TRUE(player->IsBassUsable());
    ASSERT_TRUE(player->AddTrack(BuiltInTrack()));
    app.UsePlayer(std::move(player));
    app.GetSettings().Get(L"MusicVolumePercentage") = NodeValue(60);
    clock.Time = 10.0f;
    app.StartTimer().Restart(0.0f);  // the scene has loaded
  }
  void TearDown() override {
    plat::SetRegistryRoot("");
    g_pFrameClock = nullptr;
    if (fake) dlclose(fake);
  }
  // One frame at e seconds after loading; the volume of the track.
  int FrameAt(float e) {
    clock.Time = 10.0f + e;
    app.UpdateMusic();
    CMusicTrack* track = app.GetMusicPlayer()->GetCurrentTrack();
    return track ? track->GetVolume() : -1;
  }
  bool Saw(const std::string& text) { return std::string(log()).find(text) != std::string::npos; }

  TempDir registry;
  CFrameClock clock{[] { return uint64_t(0); }};
  TestApp app;
  void* fake = nullptr;
  const char* (*log)() = nullptr;
  void (*clear)() = nullptr;
};

TEST_F(MusicFrames, TheMusicFadesInOverOneAndAHalfSecondsThenFollowsTheSetting) {
  const std::string track = std::to_string(app.GetMusicPlayer()->GetTrack(0)->m_BassStream);
  EXPECT_EQ(0, FrameAt(0.0f));
  // The built-in track loops.
  EXPECT_TRUE(Saw("ChannelFlags " + track + " 4 4\nChannelPlay " + track + " 1"));
  // 60 sin(e / 1.5 * pi / 2), truncated.
  EXPECT_EQ(18, FrameAt(0.3f));
  EXPECT_EQ(42, FrameAt(0.75f));
  EXPECT_EQ(51, FrameAt(1.0f));
  EXPECT_EQ(60, FrameAt(1.5f));
  EXPECT_EQ(60, FrameAt(2.0f));
  // A change of the setting (the settings dialog, the monitor) is heard.
  app.GetSettings().Get(L"MusicVolumePercentage") = NodeValue(25);
  EXPECT_EQ(25, FrameAt(2.1f));
  clear();
  FrameAt(3.0f);
  EXPECT_FALSE(Saw("ChannelPlay"));  // started once only
}

TEST_F(MusicFrames, AFirstFrameAfterTheFadeStillStartsTheMusicAtFullVolume) {
  EXPECT_EQ(60, FrameAt(4.0f));
  EXPECT_TRUE(Saw("ChannelPlay "));
  EXPECT_TRUE(app.GetMusicPlayer()->GetCurrentTrack()->IsPlaying());
}

TEST_F(MusicFrames, TheMKeyMutesAndUnmutes) {
  FrameAt(2.0f);
  clear();
  EXPECT_TRUE(app.OnKeyCommand('M'));
  EXPECT_EQ(std::string("SetConfig 5 0\n"), log());
  FrameAt(2.5f);  // the volume is kept while muted, not applied
  EXPECT_EQ(std::string("SetConfig 5 0\n"), log());
  clear();
  EXPECT_TRUE(app.OnKeyCommand('M'));
  EXPECT_EQ(std::string("SetConfig 5 6000\n"), log());
}

// Composition switched off stops a wallpaper that may already be stopped
// or paused: its music stays muted until the wallpaper runs again.
TEST_F(MusicFrames, AWallpaperStoppedTwiceKeepsItsMusicMuted) {
  app.GetSettings().Get(L"MusicInWallpaper") = NodeValue(1);
  FrameAt(2.0f);
  app.SetActive(1);
  clear();
  app.StopWallpaper();
  EXPECT_EQ(std::string("SetConfig 5 0\n"), log());
  EXPECT_TRUE(app.MutedByViewer());
  clear();
  app.StopWallpaper();
  EXPECT_EQ(std::string(""), log());
  EXPECT_TRUE(app.MutedByViewer());
}

TEST_F(MusicFrames, MusicInWallpaperFlipsTheSettingAndTheMute) {
  FrameAt(2.0f);
  // A wallpaper starts muted while music is not enabled for it.
  app.GetMusicPlayer()->ToggleMute();
  clear();
  // Active: the music is switched on and off at once.
  app.SetActive(1);
  app.ToggleMusicInWallpaper();
  EXPECT_TRUE(app.IsMusicInWallpaper());
  EXPECT_EQ(std::string("SetConfig 5 6000\n"), log());
  clear();
  app.ToggleMusicInWallpaper();
  EXPECT_FALSE(app.IsMusicInWallpaper());
  EXPECT_EQ(std::string("SetConfig 5 0\n"), log());
  // Paused: only remembered for the resume; twice is back where it was.
  app.SetActive(0);
  app.ToggleMusicInWallpaper();
  EXPECT_TRUE(app.MutedByViewer());
  app.ToggleMusicInWallpaper();
  EXPECT_FALSE(app.MutedByViewer());
  std::wstring stored;
  ASSERT_EQ(0, RegReadString(HKEY_LOCAL_MACHINE, app.GetSettingsKey().c_str(), L"MusicInWallpaper",
                             stored, true));
  EXPECT_EQ(L"2: 0", stored);
}

}  // namespace
