// The stored display mode on a private X server whose output offers an extra
// mode: an offered mode sizes the screensaver's window, any other mode gives
// way to the desktop resolution and the log says why.
#include "app/ShellFixture.h"

#include "app/DisplayMode.h"
#include "app/OgreLogListener.h"
#include "app/ScreensaverApp.h"

#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

namespace {

// The scene hooks do nothing, so `BringUp` exercises only settings, monitor choice and window
// size.
class ModeApp : public CScreensaverApp {
 public:
  ModeApp() : CScreensaverApp("") {
    m_ProductName = "Quillmere";
    m_ScreensaverTitle = "Quillmere 3D Screensaver";
  }
  void LoadScene() override {}
  void ShutdownScene() override {}
  void UpdateScene() override {}

  // The start-up up to the main window.
  void BringUp() {
    // Settings are read before the display mode, and the mode is read before the monitors are
    // enumerated and one is chosen. The window is sized last.
    ReadSettings();
    m_CurMonitor = SettingInt(L"CurMonitor");
    m_EnableMultiMonitorMode = SettingInt(L"EnableMultiMonitorMode");
    m_ShowBlackScreens = SettingInt(L"ShowBlackScreens");
    ReadDisplayMode(m_CurMonitor);
    EnumMonitors();
    ChooseMonitor();
    // `ASSERT_EQ` in a void method ends `BringUp` early on failure.
    ASSERT_EQ(0, CreateMainWindow(nullptr));
  }
  bool UsesDesktopResolution() const { return m_bUseDesktopResolution; }
};

class DisplayModeOnX : public ViewerProcessTest {
 protected:
  void SetUp() override {
    ViewerProcessTest::SetUp();
    // Runs after the base SetUp, which the extra mode on the X server depends on.
    OfferTestMode();
  }

  // A fresh registry holding a single-monitor screensaver with this stored
  // display mode.
  void StoreMode(const std::string& registryName, const wchar_t* width, const wchar_t* height) {
    // Each call gets its own registry folder, so settings from an earlier case do not carry over.
    const std::string registry = m_Dir / registryName;
    setenv("HALVENOR_REGISTRY_ROOT", registry.c_str(), 1);
    WriteSetting(L"EnableMultiMonitorMode", L"2: 0");
    WriteSetting(L"ShowBlackScreens", L"2: 0");
    WriteSetting(L"UseDesktopRes", L"2: 0");
    WriteSetting(L"ModeWidth", width);
    WriteSetting(L"ModeHeight", height);
  }
};

TEST_F(DisplayModeOnX, TheMonitorsOfferTheModesOfTheirOutput) {
  for (const wchar_t* device : {L"\\\\.\\DISPLAY1", L"\\\\.\\DISPLAY2"}) {
    std::vector<std::pair<DWORD, DWORD>> modes;
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    for (DWORD i = 0; EnumDisplaySettingsW(device, i, &mode); ++i) {
      modes.push_back({mode.dmPelsWidth, mode.dmPelsHeight});
    }
    // Both monitors list the same two modes, in this order.
    EXPECT_EQ((std::vector<std::pair<DWORD, DWORD>>{{1280, 720}, {1024, 600}}), modes);
    // The current settings stay those of the monitor itself.
    ASSERT_TRUE(EnumDisplaySettingsW(device, ENUM_CURRENT_SETTINGS, &mode));
    // The current mode, 640x720, is reported apart from the list of offered modes.
    EXPECT_EQ(640u, mode.dmPelsWidth);
    EXPECT_EQ(720u, mode.dmPelsHeight);
  }
  DEVMODEW none{};
  none.dmSize = sizeof none;
  // Index 2 is past the two offered modes, and DISPLAY3 does not exist.
  EXPECT_FALSE(EnumDisplaySettingsW(L"\\\\.\\DISPLAY1", 2, &none));
  EXPECT_FALSE(EnumDisplaySettingsW(L"\\\\.\\DISPLAY3", 0, &none));
}

TEST_F(DisplayModeOnX, OpenGLReportsItsLargestSurface) {
  int width = 0, height = 0;
  ASSERT_TRUE(QueryGLSurfaceLimits(width, height));
  EXPECT_GE(width, 2048);
  EXPECT_GE(height, 2048);
}

TEST_F(DisplayModeOnX, OnlyAnOfferedModeSizesTheScreensaverWindow) {
  struct Case {
    const wchar_t* width;
    const wchar_t* height;
    int windowWidth, windowHeight;
    const char* logged;  // null: nothing about the mode is logged
  } cases[] = {
      {L"2: 1024", L"2: 600", 1024, 600, nullptr},
      {L"2: 2147483647", L"2: 2147483647", 640, 720,
       "Display mode 2147483647x2147483647 cannot be used (the monitor does not offer it): "
       "using the desktop resolution"},
      {L"2: 800", L"2: 600", 640, 720, "Display mode 800x600 cannot be used"},
      {L"2: -5", L"2: 600", 640, 720, "Display mode -5x600 cannot be used"},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.windowWidth << "x" << c.windowHeight);
    // `run` gives each case a fresh registry.
    StoreMode("registry-" + std::to_string(run++), c.width, c.height);
    // A new log is opened for each case, so the check below sees only this case's lines.
    OpenViewerLog(m_Dir / "mode.log");
    {
      ModeApp app;
      app.BringUp();
      // A log line about the mode and the desktop fallback go together.
      EXPECT_EQ(c.logged == nullptr, !app.UsesDesktopResolution());
      RECT client{};
      GetClientRect(app.GetMainWindow(), &client);
      EXPECT_EQ(c.windowWidth, client.right - client.left);
      EXPECT_EQ(c.windowHeight, client.bottom - client.top);
      const std::string log = g_pOgreLogListener->GetLogText();
      if (c.logged) {
        EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
      } else {
        EXPECT_EQ(std::string::npos, log.find("Display mode")) << log;
        // The offered mode's height over the desktop height, 600 / 720 ≈ 0.833, is the monitor's
        // scale.
        EXPECT_NEAR(600.0f / 720.0f, app.GetMonitor(0).ResolutionScale, 1e-5f);
      }
      DestroyWindow(app.GetMainWindow());
    }
    g_pOgreLogListener.reset();
  }
}

TEST_F(DisplayModeOnX, TheViewerRunsInAnOfferedModeAndFallsBackFromAnyOther) {
  struct Case {
    const wchar_t* width;
    const wchar_t* height;
    int windowWidth, windowHeight;
  } cases[] = {{L"2: 2147483647", L"2: 2147483647", 640, 720}, {L"2: 1024", L"2: 600", 1024, 600}};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.windowWidth << "x" << c.windowHeight);
    StoreMode("viewer-registry-" + std::to_string(run++), c.width, c.height);
    // Removes the previous case's log before the viewer starts again.
    unlink(LogPath().c_str());
    HANDLE viewer = Start("");
    // The scene loads and renders into the window of the mode's size.
    WaitForScene();
    auto windows = ViewerWindows();
    ASSERT_EQ(1u, windows.size());
    EXPECT_EQ(0, windows[0].x);
    EXPECT_EQ(c.windowWidth, windows[0].width);
    EXPECT_EQ(c.windowHeight, windows[0].height);
    // The run ends with a press of the a key, and `EndWith` must return 0.
    EXPECT_EQ(0u, EndWith(viewer, [] { PressKey(XK_a); }));
  }
}

}  // namespace
