// The viewer started on a private X server with two monitors: the splash
// while it loads, then frames rendered by the engine into its windows; the
// clean end, also when the wallpaper's host window disappears; and the
// restart that tells of a missing scene archive.
#include "startup/StartupFixture.h"

#include "platform/Process.h"
#include "platform/Text.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using startup_test::BackgroundFromValues;
using startup_test::IsSplashBlue;
using startup_test::IsSpinnerGreen;
using startup_test::Near;
using startup_test::Rgb;
using startup_test::Screenshot;

const char kSaverTitle[] = "Quillmere 3D Screensaver - Halvenor";
const char kWallpaperTitle[] = "Quillmere 3D Animated Wallpaper - Halvenor";

class ViewerStartup : public ViewerProcessTest {
 protected:
  static void PressKey(KeySym sym) {
    Display* d = XOpenDisplay(ShellXServer().display().c_str());
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), True, 0);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), False, 0);
    XCloseDisplay(d);
  }

  // Polls the screen until the test holds for a screenshot.
  static bool WaitForScreen(const std::function<bool(const Screenshot&)>& test) {
    return WaitUntil(
        [&] {
          Screenshot shot;
          return shot.valid() && test(shot);
        },
        test_wait::kDeadlineMs, 20);
  }

  // The splash in the window whose left edge is at x0 (640 x 720): the
  // picture's ocean around 2H/5 and the green dots around 3H/5.
  static bool ShowsSplash(const Screenshot& s, int x0) {
    const int blue = s.count(x0 + 220, 200, x0 + 420, 300, IsSplashBlue);
    const int green = s.count(x0 + 290, 400, x0 + 350, 464, IsSpinnerGreen);
    return blue > 1000 && green >= 4;
  }

  // The sky behind the globe: the background colour, or the dim bluish grey
  // of the space background, which never drops to black (its emptiest parts
  // have the background colour), never turns neutral grey and never rises to
  // a bright colour.
  static bool IsSky(const Rgb& p, const Rgb& background) {
    if (Near(p, background)) return true;
    const int top = std::max({p.r, p.g, p.b});
    return top <= 140 && top >= background.b - 2 && p.b >= p.r + 8 && p.b >= p.g + 4;
  }

  // The engine's frame in the window whose left edge is at x0 (640 x 720):
  // the sky in the corners, the globe in the middle.
  static bool ShowsBackground(const Screenshot& s, int x0, const Rgb& colour) {
    const int corners[][2] = {{10, 10}, {630, 10}, {10, 710}, {630, 710}};
    for (const auto& p : corners)
      if (!IsSky(s.at(x0 + p[0], p[1]), colour)) return false;
    return !Near(s.at(x0 + 320, 360), colour);
  }

  // The globe's disc in the window at x0: its radius along the middle
  // column (the first pixel from the top that is not sky), 0 without one.
  static int DiscRadius(const Screenshot& s, int x0, const Rgb& background) {
    for (int y = 0; y < 360; ++y)
      if (!IsSky(s.at(x0 + 320, y), background)) return 360 - y;
    return 0;
  }

  // Mean colour and the share of bluish (ocean) pixels inside a circle of
  // the given radius around the window's centre.
  struct DiscColours {
    double r = 0, g = 0, b = 0;
    double oceanShare = 0;
  };
  static DiscColours ColoursInDisc(const Screenshot& s, int x0, int radius) {
    DiscColours c;
    int n = 0, ocean = 0;
    for (int y = 360 - radius; y < 360 + radius; y += 2)
      for (int x = std::max(0, 320 - radius); x < std::min(640, 320 + radius); x += 2) {
        if ((x - 320) * (x - 320) + (y - 360) * (y - 360) > radius * radius) continue;
        const Rgb p = s.at(x0 + x, y);
        c.r += p.r;
        c.g += p.g;
        c.b += p.b;
        if (p.b > p.r + 20 && p.b >= p.g) ++ocean;
        ++n;
      }
    if (n) {
      c.r /= n;
      c.g /= n;
      c.b /= n;
      c.oceanShare = static_cast<double>(ocean) / n;
    }
    return c;
  }

  // Starts the viewer as a screensaver on the first monitor alone, waits
  // for the globe and measures it; ends the viewer.
  DiscColours GlobeOnScreen(int& radius) {
    const Rgb background = BackgroundFromValues();
    HANDLE viewer = Start("");
    EXPECT_TRUE(WaitForScreen([&](const Screenshot& s) { return ShowsBackground(s, 0, background); }));
    // The start-up fade is over once two shots a moment apart agree.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Screenshot shot;
    radius = DiscRadius(shot, 0, background);
    DiscColours colours = ColoursInDisc(shot, 0, radius * 9 / 10);
    PressKey(XK_a);
    EXPECT_EQ(0u, ExitCode(viewer));
    return colours;
  }
};

TEST_F(ViewerStartup, TheSplashShowsWhileLoadingThenTheEngineRendersIntoBothMonitors) {
  const Rgb background = BackgroundFromValues();
  ASSERT_FALSE(Near(background, Rgb{0, 0, 0})) << "the scene's background must not be black";
  HANDLE viewer = Start("");
  // Both windows show the splash picture and its spinner while loading.
  EXPECT_TRUE(
      WaitForScreen([](const Screenshot& s) { return ShowsSplash(s, 0) && ShowsSplash(s, 640); }));
  // Then the engine's frames: the background colour of values.txt once the
  // start-up fade has cleared.
  EXPECT_TRUE(WaitForScreen(
      [&](const Screenshot& s) {
        return ShowsBackground(s, 0, background) && ShowsBackground(s, 640, background);
      }));
  PressKey(XK_a);
  EXPECT_EQ(0u, ExitCode(viewer));
  std::string log = ReadText(LogPath());
  for (const char* line : {"Resources path: ", "RenderSystem::_createRenderWindow \"Kestrum Window 01\"",
                           "RenderSystem::_createRenderWindow \"Kestrum Window 02\"",
                           "Deleting resources completed", "FinalCleanup"}) {
    EXPECT_NE(std::string::npos, log.find(line)) << line;
  }
}

TEST_F(ViewerStartup, AWallpaperRendersIntoItsWindowAndEndsCleanlyWhenItsHostGoes) {
  const Rgb background = BackgroundFromValues();
  ASSERT_TRUE(ShellXServer().StartWindowManager());
  ASSERT_TRUE(ShellXServer().StartCompositor());
  HANDLE wallpaper = Start("/w");
  EXPECT_TRUE(WaitForScreen(
      [&](const Screenshot& s) { return ShowsBackground(s, 0, background); }));
  // The second monitor has no wallpaper window of this viewer.
  {
    Screenshot s;
    EXPECT_FALSE(ShowsBackground(s, 640, background));
  }

  // The desktop window that hosts the wallpaper goes away.
  Display* d = XOpenDisplay(ShellXServer().display().c_str());
  std::vector<XWindowInfo> windows;
  CollectViewerWindows(d, DefaultRootWindow(d), windows);
  ASSERT_EQ(1u, windows.size());
  EXPECT_EQ(kWallpaperTitle, windows[0].title);
  XDestroyWindow(d, windows[0].parent);
  XSync(d, False);
  XCloseDisplay(d);
  EXPECT_EQ(0u, ExitCode(wallpaper));
  EXPECT_NE(std::string::npos, ReadText(LogPath()).find("FinalCleanup"));
}

TEST_F(ViewerStartup, WithoutTheSceneArchiveTheViewerRestartsToSayItIsMissing) {
  const std::string program =
      startup_test::MakeInstallation(m_Dir / "install", true, false);
  HANDLE viewer = Start("", program);
  EXPECT_EQ(1u, ExitCode(viewer));
  // The restarted viewer tells the user and ends.
  std::string boxes;
  WaitUntil([&] {
    boxes = Boxes();
    return !boxes.empty();
  });
  EXPECT_EQ("Error!\tCan't find the resource file! Please reinstall screensaver.\n", boxes);
  EXPECT_NE(std::string::npos, ReadText(LogPath()).find("Can't find SSS file"));
}

TEST_F(ViewerStartup, TheGlobeIsOnScreenInTheMapOfTheSettings) {
  WriteSetting(L"EnableMultiMonitorMode", L"2: 0");
  WriteSetting(L"ShowBlackScreens", L"2: 0");
  WriteSetting(L"CurMonitor", L"2: 0");
  // Evenly lit, so that the colours do not depend on the time of day.
  WriteSetting(L"DayNightEnabled", L"2: 0");
  int radius = 0;
  const DiscColours geographical = GlobeOnScreen(radius);
  // The disc the zoom model gives at zoom 0: the globe's angular radius
  // asin(R / OrbitRadius) against half the field of view, on 720 rows.
  const double angular = std::asin(18531.689 / 56000.0);
  const double expected = std::tan(angular) / std::tan(0.4) * 360.0;
  EXPECT_NEAR(expected, radius, expected * 0.05);
  // Land and ocean both show, in clearly different colours (the view at
  // rest faces the Pacific, so land is the smaller part).
  EXPECT_GT(geographical.oceanShare, 0.2);
  EXPECT_LT(geographical.oceanShare, 0.985);
  // The log names the mode once and reports nothing missing.
  const std::string log = ReadText(LogPath());
  size_t modeLines = 0;
  for (size_t at = log.find(": Quillmere\n"); at != std::string::npos;
       at = log.find(": Quillmere\n", at + 1))
    ++modeLines;
  EXPECT_EQ(1u, modeLines);
  EXPECT_EQ(std::string::npos, log.find("not found"));
  EXPECT_EQ(std::string::npos, log.find("xception"));

  // The political map of the settings colours the land otherwise.
  WriteSetting(L"MapType", L"2: 2");
  int politicalRadius = 0;
  const DiscColours political = GlobeOnScreen(politicalRadius);
  EXPECT_NEAR(radius, politicalRadius, 3);
  const double change = std::abs(political.r - geographical.r) + std::abs(political.g - geographical.g) +
                        std::abs(political.b - geographical.b);
  EXPECT_GT(change, 15.0) << "the political map looks like the geographical one";
}

TEST_F(ViewerStartup, AnInstallationWithBothArchivesStartsFromItsOwnFolder) {
  const std::string program = startup_test::MakeInstallation(m_Dir / "install", true, true);
  const Rgb background = BackgroundFromValues();
  HANDLE viewer = Start("", program);
  EXPECT_TRUE(WaitForScreen(
      [&](const Screenshot& s) { return ShowsBackground(s, 0, background); }));
  PressKey(XK_a);
  EXPECT_EQ(0u, ExitCode(viewer));
  EXPECT_NE(std::string::npos,
            ReadText(LogPath()).find("Resources path: " + std::string(m_Dir / "install")));
  EXPECT_EQ("", Boxes());
}

}  // namespace
