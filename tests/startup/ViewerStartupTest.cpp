// The viewer started on a private X server with two monitors: the splash
// while it loads, then frames rendered by the engine into its windows; the
// clean end, also when the wallpaper's host window disappears; and the
// restart that tells of a missing scene archive.
#include "startup/StartupFixture.h"

#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Text.h"

#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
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

  // A left-button drag from (x0, y0) to (x1, y1) in small steps.
  static void DragMouse(int x0, int y0, int x1, int y1) {
    Display* d = XOpenDisplay(ShellXServer().display().c_str());
    XTestFakeMotionEvent(d, -1, x0, y0, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XSync(d, False);
    for (int i = 1; i <= 20; ++i) {
      XTestFakeMotionEvent(d, -1, x0 + (x1 - x0) * i / 20, y0 + (y1 - y0) * i / 20, 0);
      XSync(d, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    XTestFakeButtonEvent(d, 1, False, 0);
    XSync(d, False);
    XCloseDisplay(d);
  }

  // The share of 16 x 16 blocks of the window at x0 whose mean colour
  // differs between two screenshots: what moves, not the twinkle of single
  // stars.
  static double ChangedShare(const Screenshot& a, const Screenshot& b, int x0) {
    int changed = 0, all = 0;
    for (int by = 0; by + 16 <= 720; by += 16)
      for (int bx = 0; bx + 16 <= 640; bx += 16) {
        int diff[3] = {0, 0, 0};
        for (int y = by; y < by + 16; ++y)
          for (int x = bx; x < bx + 16; ++x) {
            const Rgb p = a.at(x0 + x, y), q = b.at(x0 + x, y);
            diff[0] += p.r - q.r;
            diff[1] += p.g - q.g;
            diff[2] += p.b - q.b;
          }
        ++all;
        if ((std::abs(diff[0]) + std::abs(diff[1]) + std::abs(diff[2])) / 256 > 6) ++changed;
      }
    return static_cast<double>(changed) / all;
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

  // Waits until the first window shows a picture that differs from the one
  // on screen now in more than the given share of blocks. A slow machine
  // draws fewer frames: the test waits for the motion, not a fixed time.
  static bool WaitForMotion(double share) {
    Screenshot from;
    return from.valid() && WaitForScreen([&](const Screenshot& s) { return ChangedShare(from, s, 0) > share; });
  }

  // The splash in the window whose left edge is at x0 (640 x 720): the
  // picture's ocean around 2H/5 and the green dots around 3H/5.
  static bool ShowsSplash(const Screenshot& s, int x0) {
    const int blue = s.count(x0 + 220, 200, x0 + 420, 300, IsSplashBlue);
    const int green = s.count(x0 + 290, 400, x0 + 350, 464, IsSpinnerGreen);
    return blue > 1000 && green >= 4;
  }

  // The sky behind the globe: the background colour, the dim bluish grey
  // of the space background, which never drops to black (its emptiest parts
  // have the background colour) and never rises to a bright colour, or the
  // low-quality star field's dim grey without a hue (its emptiest parts a
  // little above black; its stars, a few pixels, count as not sky).
  static bool IsSky(const Rgb& p, const Rgb& background) {
    if (Near(p, background)) return true;
    const int top = std::max({p.r, p.g, p.b}), bottom = std::min({p.r, p.g, p.b});
    if (top <= 140 && top >= 6 && top - bottom <= 6) return true;
    return top <= 140 && top >= background.b - 2 && p.b >= p.r + 8 && p.b >= p.g + 4;
  }

  // The engine's frame in the window whose left edge is at x0 (640 x 720):
  // sky with the globe somewhere (the tour flies around it, so where and
  // how near is not known: at zoom 0 the disc alone covers three fifths of
  // a window this narrow), and not the splash.
  static bool ShowsBackground(const Screenshot& s, int x0, const Rgb& colour) {
    int sky = 0, other = 0;
    for (int y = 10; y < 720; y += 20)
      for (int x = 10; x < 640; x += 20) (IsSky(s.at(x0 + x, y), colour) ? sky : other)++;
    const int all = sky + other;
    return sky * 10 >= all && other * 100 >= all * 3 && !ShowsSplash(s, x0);
  }

  // The globe's disc in the window at x0: its radius along the middle
  // column (the first pixel from the top that is not sky), 0 without one.
  static int DiscRadius(const Screenshot& s, int x0, const Rgb&) {
    // From outside toward the centre along rays from the window's centre:
    // the first of three pixels in a row of the atmosphere's bright blue rim
    // (neither the dim space background nor a white star). Something on the
    // limb (a marker at a pole, bright land) can hide the rim on a ray.
    auto rim = [](const Rgb& p) { return p.b >= 120 && p.b >= p.r + 50 && p.b >= p.g; };
    // Eight rays: the four half-axes and the diagonals (their steps are
    // counted along the diagonal's length).
    const float dirs[8][2] = {{0, 1},           {0, -1},           {1, 0},           {-1, 0},
                              {0.7071f, 0.7071f}, {0.7071f, -0.7071f}, {-0.7071f, 0.7071f},
                              {-0.7071f, -0.7071f}};
    std::vector<int> radii;
    for (const auto& d : dirs) {
      int found = 0;
      for (int r = 359; r - 3 > 0 && !found; --r) {
        bool inRim = true;
        for (int k = 0; k < 3 && inRim; ++k) {
          const int x = 320 + static_cast<int>(std::lround(d[0] * (r - k)));
          const int y = 360 + static_cast<int>(std::lround(d[1] * (r - k)));
          inRim = x >= 0 && x < 640 && rim(s.at(x0 + x, y));
        }
        if (inRim) found = r;
      }
      radii.push_back(found);
    }
    // The radius at least half of the rays agree on (within 6 pixels); 0
    // when they do not agree (no centred disc).
    std::sort(radii.begin(), radii.end());
    for (size_t i = 0; i + 3 < radii.size(); ++i) {
      if (radii[i] > 0 && radii[i + 3] - radii[i] <= 6) return (radii[i] + radii[i + 3]) / 2;
    }
    return 0;
  }

  // Mean colour and the share of bluish (ocean) pixels inside a circle of
  // the given radius around the window's centre.
  struct DiscColours {
    double r = 0, g = 0, b = 0;
    double oceanShare = 0;
    // The mean colour of the land pixels alone.
    double landR = 0, landG = 0, landB = 0;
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
        if (p.b > p.r + 20 && p.b >= p.g) {
          ++ocean;
        } else {
          c.landR += p.r;
          c.landG += p.g;
          c.landB += p.b;
        }
        ++n;
      }
    if (n > ocean) {
      c.landR /= n - ocean;
      c.landG /= n - ocean;
      c.landB /= n - ocean;
    }
    if (n) {
      c.r /= n;
      c.g /= n;
      c.b /= n;
      c.oceanShare = static_cast<double>(ocean) / n;
    }
    return c;
  }

  // The globe's disc in the middle of the first window, as the user's
  // camera shows it at rest: as far from the centre at the top as at the
  // bottom, and the picture still (the fade is over).
  static bool WaitForInteractiveView(const Rgb& background) {
    auto centred = [&](const Screenshot& s) { return DiscRadius(s, 0, background) > 100; };
    if (!WaitForScreen(centred)) return false;
    // The rim shows once the fade has mostly cleared; then it ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return true;
  }

  // Starts the viewer as a screensaver on the first monitor alone, waits
  // for the globe and measures it; ends the viewer.
  DiscColours GlobeOnScreen(int& radius) {
    const Rgb background = BackgroundFromValues();
    HANDLE viewer = Start("");
    EXPECT_TRUE(WaitForScreen([&](const Screenshot& s) { return ShowsBackground(s, 0, background); }));
    // Enter hands the view from the tour to the user's camera at zoom 0,
    // behind a fade to black and back.
    PressKey(XK_Return);
    EXPECT_TRUE(WaitForInteractiveView(background));
    Screenshot shot;
    radius = DiscRadius(shot, 0, background);
    DiscColours colours = ColoursInDisc(shot, 0, radius * 9 / 10);
    // Keys steer the globe in interactive mode; Escape leaves it, and then
    // a key ends the screensaver.
    PressKey(XK_Escape);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // Back on the tour (the view moves again), a key ends it. A slow
    // machine may still be in the fade back, where keys steer the globe:
    // the key is pressed again until the viewer ends.
    EXPECT_TRUE(WaitForMotion(0.005));
    EXPECT_EQ(0u, EndWith(viewer, [] { PressKey(XK_a); }));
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
  // Evenly lit, so that the colours do not depend on the time of day, and
  // without clouds over land and sea.
  WriteSetting(L"DayNightEnabled", L"2: 0");
  WriteSetting(L"Clouds", L"2: 0");
  int radius = 0;
  const DiscColours geographical = GlobeOnScreen(radius);
  // The disc the zoom model gives at zoom 0: the globe's angular radius
  // asin(R / OrbitRadius) against half the field of view, on 720 rows.
  const double angular = std::asin(18531.689 / 56000.0);
  const double expected = std::tan(angular) / std::tan(0.4) * 360.0;
  EXPECT_NEAR(expected, radius, expected * 0.05);
  // Land and ocean both show, in clearly different colours (the tour starts
  // anywhere, and any half of the globe has both).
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
  // The two runs start their tours at different places: the land's own
  // colour tells the maps apart.
  const double change = std::abs(political.landR - geographical.landR) +
                        std::abs(political.landG - geographical.landG) +
                        std::abs(political.landB - geographical.landB);
  // A start over open ocean shows too little land to tell.
  if (geographical.oceanShare < 0.9 && political.oceanShare < 0.9) {
    EXPECT_GT(change, 15.0) << "the political map looks like the geographical one";
  }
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

TEST_F(ViewerStartup, TheTourMovesEnterHandsOverADragTurnsTheGlobeAndEscapeGoesBack) {
  WriteSetting(L"EnableMultiMonitorMode", L"2: 0");
  WriteSetting(L"ShowBlackScreens", L"2: 0");
  WriteSetting(L"CurMonitor", L"2: 0");
  WriteSetting(L"DayNightEnabled", L"2: 0");
  // The drifting clouds and the moving water would move the picture of a
  // camera at rest.
  WriteSetting(L"Clouds", L"2: 0");
  WriteSetting(L"AnimatedWater", L"2: 0");
  const Rgb background = BackgroundFromValues();
  HANDLE viewer = Start("");
  ASSERT_TRUE(WaitForScreen([&](const Screenshot& s) { return ShowsBackground(s, 0, background); }));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // The tour moves the view by itself.
  EXPECT_TRUE(WaitForMotion(0.005));
  // In interactive mode the view holds still until the user moves it, and
  // a key no longer ends the screensaver.
  PressKey(XK_Return);
  ASSERT_TRUE(WaitForInteractiveView(background));
  // A key that steers nothing (letters A, W, S and D would turn the globe).
  PressKey(XK_q);
  // The fade into interactive mode runs on the frame clock, which drops
  // frames longer than a second: on a loaded machine its last steps can
  // still come after the fixed waits. The view settles, then holds still
  // for a second.
  auto still = std::make_unique<Screenshot>();
  double idle = 1.0;
  EXPECT_TRUE(test_wait::WaitUntil(
      [&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        auto again = std::make_unique<Screenshot>();
        idle = ChangedShare(*still, *again, 0);
        still = std::move(again);
        return idle < 0.05;
      },
      test_wait::kDeadlineMs))
      << "the view still changes in " << idle * 100 << "% of its blocks a second apart";
  // A drag across the globe turns it.
  DragMouse(250, 360, 400, 300);
  EXPECT_TRUE(WaitForScreen([&](const Screenshot& dragged) { return ChangedShare(*still, dragged, 0) > idle + 0.05; }));
  // Escape leaves interactive mode: the tour moves again and a key ends
  // the screensaver.
  PressKey(XK_Escape);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_TRUE(WaitForMotion(0.005));
  EXPECT_EQ(0u, EndWith(viewer, [] { PressKey(XK_a); }));
}

// Whether the cursor that the X server draws now shows any pixel.
bool CursorShows() {
  Display* d = XOpenDisplay(ShellXServer().display().c_str());
  XFixesCursorImage* image = XFixesGetCursorImage(d);
  bool shows = false;
  if (image) {
    for (int i = 0; i < image->width * image->height && !shows; ++i)
      shows = (image->pixels[i] >> 24) != 0;
    XFree(image);
  }
  XCloseDisplay(d);
  return shows;
}

// Posts the settings message of the screensaver module from this client, as
// another program does: an X client message to every viewer window.
void PostLiveSetting(unsigned id, int value) {
  Display* d = XOpenDisplay(ShellXServer().display().c_str());
  const Atom message = XInternAtom(d, "_HALVENOR_MESSAGE", False);
  const Atom name = XInternAtom(d, "_HALVENOR_MSG_ChangeWallpaperSettingsQuillmere", False);
  for (const XWindowInfo& w : ViewerWindows()) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w.id;
    ev.xclient.message_type = message;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(0xC000u + name % 0x4000u);
    ev.xclient.data.l[1] = static_cast<long>(id);
    ev.xclient.data.l[2] = static_cast<long>(value);
    XSendEvent(d, w.id, False, NoEventMask, &ev);
  }
  XSync(d, False);
  XCloseDisplay(d);
}

// Bright, nearly neutral pixels (the hint texts) in a part of the screen.
int BrightPixels(const Screenshot& s, int x0, int y0, int x1, int y1) {
  return s.count(x0, y0, x1, y1, [](const Rgb& p) {
    return p.r > 200 && p.g > 200 && p.b > 200;
  });
}

TEST_F(ViewerStartup, TheUserInterfaceHidesTheCursorTakesLiveSettingsShowsHintsAndButtons) {
  WriteSetting(L"EnableMultiMonitorMode", L"2: 0");
  WriteSetting(L"ShowBlackScreens", L"2: 0");
  WriteSetting(L"CurMonitor", L"2: 0");
  WriteSetting(L"DayNightEnabled", L"2: 0");
  WriteSetting(L"CameraLockEnabled", L"2: 0");
  const Rgb background = BackgroundFromValues();
  HANDLE viewer = Start("");
  ASSERT_TRUE(WaitForScreen([&](const Screenshot& s) { return ShowsBackground(s, 0, background); }));
  // The screensaver hides the cursor over its window.
  {
    Display* d = XOpenDisplay(ShellXServer().display().c_str());
    XTestFakeMotionEvent(d, -1, 320, 200, 0);
    XCloseDisplay(d);
  }
  EXPECT_TRUE(WaitUntil([] { return !CursorShows(); }));

  // Every setting of the module, and values no dialog sends, from another
  // client: the viewer goes on, refusing what cannot be.
  for (unsigned id = 0; id <= 22; ++id) {
    for (int value : {0, 1, -1, 50, 1000, -2147483647 - 1}) PostLiveSetting(id, value);
  }
  PostLiveSetting(0xFFFFFFFFu, 1);
  // Plain lighting and no grid, names, clouds or currents again, for the
  // measures of the globe below.
  PostLiveSetting(19, 0);
  PostLiveSetting(3, 0);
  PostLiveSetting(1, 0);
  PostLiveSetting(2, 0);
  PostLiveSetting(4, 0);
  EXPECT_TRUE(WaitUntil([&] {
    return ReadText(LogPath()).find("Live setting 20 refused: value 1000") != std::string::npos;
  }));
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(viewer, 0));

  // F1 shows the key hints at the top left, and they fade away.
  PressKey(XK_F1);
  // The globe may pass behind them with bright land of its own: the texts
  // are gone when less than half of what showed at their fullest is left.
  // They fade in over several frames, so the fullest is the peak seen; at
  // full they light well over a thousand pixels there, far more than the
  // stars of the sky behind them.
  // A key the busy viewer did not take is pressed again after a while.
  int peak = 0;
  auto pressed = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitForScreen([&](const Screenshot& s) {
    peak = std::max(peak, BrightPixels(s, 20, 90, 260, 170));
    if (peak <= 400 && std::chrono::steady_clock::now() - pressed > std::chrono::seconds(5)) {
      PressKey(XK_F1);
      pressed = std::chrono::steady_clock::now();
    }
    return peak > 400;
  }));
  EXPECT_TRUE(WaitForScreen([&](const Screenshot& s) {
    const int now = BrightPixels(s, 20, 90, 260, 170);
    peak = std::max(peak, now);
    return now * 2 < peak;
  }));

  // Interactive mode shows the cursor and the buttons; a click on the lock
  // button locks the camera and stores it.
  PressKey(XK_Return);
  ASSERT_TRUE(WaitForInteractiveView(background));
  EXPECT_TRUE(WaitUntil([] { return CursorShows(); }));
  // The lock button: anchor (0.5, 0.965), offset 0.088 screen heights.
  const int lockX = 320 + static_cast<int>(720 * 0.088), lockY = static_cast<int>(720 * 0.965);
  // Its light ring on the dark sky below the globe.
  EXPECT_TRUE(WaitForScreen([&](const Screenshot& s) {
    return s.count(lockX - 16, lockY - 14, lockX + 16, lockY + 16, [](const Rgb& p) {
      return p.r > 100 && p.g > 150 && p.b > 150;
    }) > 20;
  }));
  {
    Display* d = XOpenDisplay(ShellXServer().display().c_str());
    XTestFakeMotionEvent(d, -1, lockX, lockY, 0);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XCloseDisplay(d);
  }
  EXPECT_TRUE(WaitUntil([] { return StoredSetting(L"CameraLockEnabled") == L"2: 1"; }));

  // Escape leaves interactive mode and hides the cursor again; a key then
  // ends the screensaver cleanly.
  PressKey(XK_Escape);
  EXPECT_TRUE(WaitUntil([] { return !CursorShows(); }));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(0u, EndWith(viewer, [] { PressKey(XK_a); }));
}

}  // namespace
