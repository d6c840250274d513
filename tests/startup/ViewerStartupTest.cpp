// The viewer started on a private X server with two monitors: the splash
// while it loads, then frames rendered by the engine into its windows; the
// clean end, also when the wallpaper's host window disappears; and the
// restart that tells of a missing scene archive.
#include "startup/StartupFixture.h"

#include "platform/Process.h"
#include "platform/Text.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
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

  // The engine's frame: the background colour all over the window, apart
  // from nothing.
  static bool ShowsBackground(const Screenshot& s, int x0, const Rgb& colour) {
    const int samples[][2] = {{10, 10}, {320, 288}, {320, 432}, {630, 710}, {100, 600}};
    for (const auto& p : samples)
      if (!Near(s.at(x0 + p[0], p[1]), colour)) return false;
    return true;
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
