// The viewer in this process on the private X server, brought up as its
// start-up does, for the tests of its user interface.
#pragma once

#include "startup/StartupFixture.h"

#include <OgreCamera.h>
#include <OgreOverlay.h>
#include <OgreOverlayContainer.h>
#include <OgreRenderWindow.h>
#include <OgreViewport.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Astro/AstroClock.h"
#include "app/EarthWallpaperApplication.h"
#include "app/OgreLogListener.h"
#include "earth/overlays/EarthObjectsGroup.h"
#include "platform/Registry.h"

class UiApp : public CEarthWallpaperApplication {
 public:
  UiApp() : CEarthWallpaperApplication("") {}

  // The start-up of Create without the single instance.
  void BringUp() {
    ReadSettings();
    m_CurMonitor = SettingInt(L"CurMonitor");
    m_EnableMultiMonitorMode = SettingInt(L"EnableMultiMonitorMode");
    m_ShowBlackScreens = SettingInt(L"ShowBlackScreens");
    ReadDisplayMode(m_CurMonitor);
    EnumMonitors();
    ChooseMonitor();
    ASSERT_EQ(0, CreateMainWindow(nullptr));
    OneTimeInit();
    InitWindows();
  }
  int Setting(const wchar_t* name) { return SettingInt(name); }
  // The rectangles of the monitors that have a program window, in order.
  std::vector<RECT> WindowRects() const {
    std::vector<RECT> rects;
    for (int i = 0; i < m_NumMonitors; ++i) {
      if (m_Monitors[i].hWnd) rects.push_back(m_Monitors[i].rect);
    }
    return rects;
  }
  TextureText* SystemText() const { return m_pSystemText.get(); }
  // The message the screensaver module posts, as the window receives it.
  void PostLive(unsigned id, int value) {
    MsgProc(GetMainWindow(), RegisterWindowMessageW(L"ChangeWallpaperSettingsQuillmere"), id,
            value);
  }
  // Enters or leaves interactive mode at once, without the fade.
  void SetInteractive(bool on) {
    if (GetEarth().m_InteractiveMode != on) GetEarth().ToggleInteractiveMode();
    UpdateInteractiveMode();
  }
};

class ViewerUi : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    OpenViewerLog(m_Dir / "viewer.log");
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    m_OldDir = cwd;
    const std::string install = m_Dir / "install";
    std::filesystem::create_directories(install);
    for (const char* archive : {"StartupResources.dat", "Resources.dat"}) {
      std::filesystem::create_symlink(std::string(QM_BIN_DIR) + "/" + archive,
                                      install + "/" + archive);
    }
    ASSERT_EQ(0, chdir(install.c_str()));
    WriteSetting(L"EnableMultiMonitorMode", L"2: 0");
    WriteSetting(L"CurMonitor", L"2: 0");
  }
  void TearDown() override {
    m_App.reset();
    CAstroClock::Instance().SetTimeSource(nullptr);
    CEarthObjectsGroup::s_DisplayScale = 1.0f;
    g_pOgreLogListener.reset();
    chdir(m_OldDir.c_str());
    ShellTest::TearDown();
  }
  std::unique_ptr<UiApp> m_App = std::make_unique<UiApp>();
  std::string m_OldDir;
};
