// The viewer program itself, started by the tests on a private X server with
// two monitors: screensaver and wallpaper windows, the single-instance rules
// between viewers, the log; and the wallpaper's desktop integration.
#include "app/ShellFixture.h"

#include "app/Autostart.h"
#include "app/OgreLogListener.h"
#include "app/ScreensaverApp.h"
#include "app/ShellClock.h"
#include "platform/Process.h"
#include "platform/RegistryNotify.h"
#include "platform/Text.h"
#include "platform/WindowChurn.h"
#include "support/WaitUntil.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <cwctype>
#include <functional>
#include <memory>
#include <thread>
#include <filesystem>

extern char** environ;

namespace {

const std::string kViewer = ViewerProcessTest::ViewerPath();

class Viewer : public ViewerProcessTest {
 protected:
  // Waits until the viewer windows with this title are count and mapped.
  std::vector<XWindowInfo> WaitForWindows(size_t count, const std::string& title) {
    std::vector<XWindowInfo> mine;
    WaitUntil([&] {
      mine.clear();
      for (const auto& w : ViewerWindows()) {
        if (w.title == title && w.mapped) mine.push_back(w);
      }
      return mine.size() == count;
    });
    return mine;
  }

  static void Click() {
    Display* d = XOpenDisplay(ShellXServer().display().c_str());
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XCloseDisplay(d);
  }

};

const char kSaverTitle[] = "Quillmere 3D Screensaver - Halvenor";
const char kWallpaperTitle[] = "Quillmere 3D Animated Wallpaper - Halvenor";

// The desktop's own picture as a wallpaper setter puts it up: a pixmap of one
// colour as the root window's background, its id published in the root
// window's properties. The pixmap lives as long as this connection; at the
// end the root window is plain again.
class DesktopPicture {
 public:
  DesktopPicture() : m_Display(XOpenDisplay(ShellXServer().display().c_str())) {}
  ~DesktopPicture() {
    if (!m_Display) return;
    Window root = DefaultRootWindow(m_Display);
    XSetWindowBackground(m_Display, root, BlackPixel(m_Display, DefaultScreen(m_Display)));
    XClearWindow(m_Display, root);
    for (const char* name : kProperties) XDeleteProperty(m_Display, root, AtomOf(name));
    if (m_Pixmap) XFreePixmap(m_Display, m_Pixmap);
    XCloseDisplay(m_Display);
  }
  DesktopPicture(const DesktopPicture&) = delete;
  DesktopPicture& operator=(const DesktopPicture&) = delete;

  // Puts up a picture of the colour 0xRRGGBB.
  void Show(unsigned long rgb) {
    ASSERT_NE(nullptr, m_Display);
    Display* d = m_Display;
    Window root = DefaultRootWindow(d);
    Screen* screen = DefaultScreenOfDisplay(d);
    Pixmap picture = XCreatePixmap(d, root, WidthOfScreen(screen), HeightOfScreen(screen),
                                   DefaultDepthOfScreen(screen));
    GC gc = XCreateGC(d, picture, 0, nullptr);
    XSetForeground(d, gc, rgb);
    XFillRectangle(d, picture, gc, 0, 0, WidthOfScreen(screen), HeightOfScreen(screen));
    XFreeGC(d, gc);
    XSetWindowBackgroundPixmap(d, root, picture);
    XClearWindow(d, root);
    for (const char* name : kProperties) {
      XChangeProperty(d, root, AtomOf(name), XA_PIXMAP, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&picture), 1);
    }
    if (m_Pixmap) XFreePixmap(d, m_Pixmap);
    m_Pixmap = picture;
    XSync(d, False);
  }

 private:
  static constexpr const char* kProperties[] = {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"};
  Atom AtomOf(const char* name) { return XInternAtom(m_Display, name, False); }

  Display* m_Display;
  Pixmap m_Pixmap = None;
};

struct Colour {
  double r, g, b;
};

// The mean colour of a rectangle of the screen as the server shows it.
Colour MeanColour(int x, int y, int width, int height) {
  Colour mean{-1000, -1000, -1000};
  Display* d = XOpenDisplay(ShellXServer().display().c_str());
  if (!d) return mean;
  XImage* image =
      XGetImage(d, DefaultRootWindow(d), x, y, width, height, AllPlanes, ZPixmap);
  if (image) {
    double r = 0, g = 0, b = 0;
    for (int j = 0; j < height; j += 2) {
      for (int i = 0; i < width; i += 2) {
        unsigned long p = XGetPixel(image, i, j);
        r += (p >> 16) & 0xFF;
        g += (p >> 8) & 0xFF;
        b += p & 0xFF;
      }
    }
    const double n = ((height + 1) / 2) * ((width + 1) / 2);
    mean = {r / n, g / n, b / n};
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return mean;
}

// Within a few percent of the colour 0xRRGGBB.
bool Near(const Colour& c, unsigned long rgb, double tolerance = 8) {
  return std::abs(c.r - ((rgb >> 16) & 0xFF)) <= tolerance &&
         std::abs(c.g - ((rgb >> 8) & 0xFF)) <= tolerance &&
         std::abs(c.b - (rgb & 0xFF)) <= tolerance;
}

std::string Describe(const Colour& c) {
  return std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b);
}

TEST_F(Viewer, TheListOfViewerWindowsLeavesOutWindowsThatVanishWhileRead) {
  // The tests' own look at the display races with windows that viewers
  // destroy; no X error of it may reach the process's handler.
  UntrappedErrorCounter handler;
  WindowChurn churn(ShellXServer().display(), "Direct3D Window", "churn");
  int seen = 0;
  EXPECT_TRUE(WaitUntil([&] {
    for (const auto& w : ViewerWindows()) {
      if (w.title != "churn") continue;
      EXPECT_EQ(20, w.width);
      ++seen;
    }
    return seen >= 100 && churn.rounds() >= 100;
  }, test_wait::kDeadlineMs, 0));
  EXPECT_EQ(0, handler.errors());
}

TEST_F(Viewer, AScreensaverCoversBothMonitorsWritesItsLogAndEndsOnAKey) {
  HANDLE viewer = Start("");
  auto windows = WaitForWindows(2, kSaverTitle);
  ASSERT_EQ(2u, windows.size());
  std::sort(windows.begin(), windows.end(),
            [](const XWindowInfo& a, const XWindowInfo& b) { return a.x < b.x; });
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(640 * i, windows[i].x);
    EXPECT_EQ(0, windows[i].y);
    EXPECT_EQ(640, windows[i].width);
    EXPECT_EQ(720, windows[i].height);
    EXPECT_TRUE(windows[i].overrideRedirect);
  }
  // Once it has drawn its first frame, a key ends it.
  WaitForScene();
  EXPECT_EQ(0u, EndWith(viewer, [] { PressKey(XK_a); }));
  EXPECT_TRUE(ViewerWindows().empty());

  std::string log = ReadText(LogPath());
  for (const char* line :
       {"Quillmere 3D Screensaver 1.0 (", "Reading m_Settings", "Multimedia timer resolution: ",
        "Local date/time: ", "CPU: ", "User has administrative rights: ",
        "Monitor 0 found. l: 0 r: 640 t: 0 b: 720 60 Hz",
        "Monitor 1 found. l: 640 r: 1280 t: 0 b: 720 60 Hz", "Sound initialization completed",
        "PM: IdleTimeoutAc: 0", "Deleting resources...", "FinalCleanup"}) {
    EXPECT_NE(std::string::npos, log.find(line)) << line;
  }
  // The screensaver's mark on the display is gone with it.
  BOOL running = TRUE;
  SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
  EXPECT_FALSE(running);
}

TEST_F(Viewer, AScreensaverEndsWhenAnotherWindowTakesTheFocusButNotAtItsStart) {
  for (bool windowManager : {false, true}) {
    SCOPED_TRACE(windowManager ? "with a window manager" : "without one");
    std::filesystem::remove(LogPath());
    if (windowManager) ASSERT_TRUE(ShellXServer().StartWindowManager());
    // Another program's window has the focus when the screensaver starts.
    Display* d = XOpenDisplay(ShellXServer().display().c_str());
    Window root = DefaultRootWindow(d);
    Window other = XCreateSimpleWindow(d, root, 100, 100, 200, 200, 0, 0, 0);
    XStoreName(d, other, "Before");
    XMapWindow(d, other);
    ASSERT_TRUE(WaitUntil([&] {
      plat::XErrorTrap trap(d);  // not viewable yet while the manager frames it
      XSetInputFocus(d, other, RevertToParent, CurrentTime);
      Window focus = None;
      int revert = 0;
      XGetInputFocus(d, &focus, &revert);
      return focus == other;
    }));
    HANDLE viewer = Start("");
    ASSERT_EQ(2u, WaitForWindows(2, kSaverTitle).size());
    WaitForScene();
    // The focus moves of its start-up (its own, the grab's, the manager's)
    // leave it running; the loop has had time to see them.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(viewer, 1000));

    // That window takes the focus back.
    XStoreName(d, other, "Another program");
    Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    XChangeProperty(d, root, active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&other), 1);
    XSetInputFocus(d, other, RevertToParent, CurrentTime);
    XSync(d, False);
    EXPECT_EQ(0u, ExitCode(viewer)) << ReadText(LogPath());
    std::string log = ReadText(LogPath());
    const std::string line = "WM_ACTIVATE received. New foreground window: ";
    EXPECT_NE(std::string::npos, log.find(line + "Another program\n")) << log;
    EXPECT_EQ(log.find(line), log.rfind(line));
    XDeleteProperty(d, root, active);
    XDestroyWindow(d, other);
    XCloseDisplay(d);
  }
}

TEST_F(Viewer, TheSettingsChooseTheMonitorsAndAClickEndsIt) {
  struct Case {
    const wchar_t* blackScreens;
    size_t windows;
  } cases[] = {{L"2: 0", 1}, {L"2: 1", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windows);
    std::string registry = m_Dir / ("registry-" + std::to_string(c.windows));
    setenv("HALVENOR_REGISTRY_ROOT", registry.c_str(), 1);
    WriteSetting(L"EnableMultiMonitorMode", L"2: 0");
    WriteSetting(L"ShowBlackScreens", c.blackScreens);
    WriteSetting(L"CurMonitor", L"2: 1");
    HANDLE viewer = Start("");
    auto windows = WaitForWindows(c.windows, kSaverTitle);
    ASSERT_EQ(c.windows, windows.size());
    // The main window is on the second monitor; a black screen covers the
    // first.
    std::sort(windows.begin(), windows.end(),
              [](const XWindowInfo& a, const XWindowInfo& b) { return a.x > b.x; });
    EXPECT_EQ(640, windows[0].x);
    if (c.windows == 2) {
      EXPECT_EQ(0, windows[1].x);
    }
    WaitForScene();
    EXPECT_EQ(0u, EndWith(viewer, Click));
  }
}

TEST_F(Viewer, ASecondScreensaverReplacesTheFirst) {
  HANDLE first = Start("");
  ASSERT_EQ(2u, WaitForWindows(2, kSaverTitle).size());
  // A viewer answers the request to close once its scene is loaded.
  WaitForScene();
  HANDLE second = Start("");
  // The first closes when asked; one that has not ended a second later (a
  // machine busy with other work) is ended by the second (SIGKILL).
  const DWORD firstCode = ExitCode(first);
  EXPECT_TRUE(firstCode == 0 || firstCode == static_cast<DWORD>(SIGKILL)) << firstCode;
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(second, 500));
  EXPECT_EQ(2u, WaitForWindows(2, kSaverTitle).size());
}

TEST_F(Viewer, AStuckScreensaverIsEndedWithTheWallpaperButNotAnotherSessionsViewers) {
  ASSERT_TRUE(ShellXServer().StartCompositor());
  HANDLE wallpaper = Start("/w");
  ASSERT_EQ(1u, WaitForWindows(1, kWallpaperTitle).size());
  // A wallpaper of another session: its named objects live elsewhere.
  std::string otherRuntime = m_Dir / "other-runtime";
  mkdir(otherRuntime.c_str(), 0700);
  std::string runtime = getenv("XDG_RUNTIME_DIR");
  setenv("XDG_RUNTIME_DIR", otherRuntime.c_str(), 1);
  HANDLE otherSession = Start("/w");
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ASSERT_EQ(2u, WaitForWindows(2, kWallpaperTitle).size());

  HANDLE stuck = Start("");
  ASSERT_EQ(2u, WaitForWindows(2, kSaverTitle).size());
  DWORD stuckPid = 0;
  ASSERT_TRUE(WaitUntil([&] {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
      if (e.th32ParentProcessID == GetCurrentProcessId() &&
          plat::GetProcessArguments(e.th32ProcessID).size() == 1) {
        stuckPid = e.th32ProcessID;
      }
    }
    CloseHandle(snap);
    return stuckPid != 0;
  }));
  kill(static_cast<pid_t>(stuckPid), SIGSTOP);

  HANDLE second = Start("");
  // Asked to close, it cannot: after the wait the viewers of this session
  // are ended, the wallpaper among them.
  EXPECT_EQ(static_cast<DWORD>(SIGKILL), ExitCode(stuck));
  EXPECT_EQ(static_cast<DWORD>(SIGKILL), ExitCode(wallpaper));
  EXPECT_EQ(2u, WaitForWindows(2, kSaverTitle).size());
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(second, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(otherSession, 0));
}

TEST_F(Viewer, AWallpaperOpensOneWindowBelowTheOthers) {
  ASSERT_TRUE(ShellXServer().StartWindowManager());
  ASSERT_TRUE(ShellXServer().StartCompositor());
  HANDLE wallpaper = Start("/w");
  auto windows = WaitForWindows(1, kWallpaperTitle);
  ASSERT_EQ(1u, windows.size());
  EXPECT_FALSE(windows[0].overrideRedirect);
  EXPECT_EQ(0, windows[0].x);
  EXPECT_EQ(640, windows[0].width);

  Display* d = XOpenDisplay(ShellXServer().display().c_str());
  // Its parent is the desktop window.
  XClassHint hint{};
  {
    plat::XErrorTrap trap(d);
    ASSERT_TRUE(XGetClassHint(d, windows[0].parent, &hint));
  }
  EXPECT_STREQ("Progman", hint.res_class);
  XFree(hint.res_name);
  XFree(hint.res_class);
  // An ordinary window opened later stacks above the desktop window.
  Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 200, 0, 0, 0);
  XMapWindow(d, other);
  XSync(d, False);
  Atom stacking = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
  std::vector<Window> order;
  WaitUntil([&] {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, DefaultRootWindow(d), stacking, 0, 64, False, XA_WINDOW, &type,
                       &format, &count, &after, &data);
    order.assign(reinterpret_cast<Window*>(data), reinterpret_cast<Window*>(data) + count);
    if (data) XFree(data);
    return std::find(order.begin(), order.end(), other) != order.end();
  });
  auto desktop = std::find(order.begin(), order.end(), windows[0].parent);
  auto ordinary = std::find(order.begin(), order.end(), other);
  ASSERT_NE(order.end(), desktop);
  ASSERT_NE(order.end(), ordinary);
  EXPECT_LT(desktop - order.begin(), ordinary - order.begin());
  XCloseDisplay(d);

  // A key does not end a wallpaper.
  PressKey(XK_a);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(wallpaper, 500));
}

constexpr unsigned long kBlue = 0x2040C0;
constexpr unsigned long kRed = 0xD02020;
// The tray menu's commands, as the menu posts them to the viewer's window.
constexpr WPARAM kTrayStart = 1002;
constexpr WPARAM kTrayStop = 1003;

// The screen is the desktop's picture: whole.
bool ScreenShows(unsigned long rgb) { return Near(MeanColour(0, 0, 1280, 720), rgb); }

// The wallpaper runs: the desktop window covers the desktop's picture (the
// monitor without the wallpaper is black) and the globe is drawn on the left
// monitor.
bool WallpaperCoversTheScreen(unsigned long desktop) {
  Colour left = MeanColour(0, 0, 640, 720);
  Colour right = MeanColour(640, 0, 640, 720);
  return Near(right, 0x000000) && !Near(left, desktop, 40) && !Near(left, 0x000000, 1);
}

TEST_F(Viewer, AStoppedWallpaperShowsTheDesktopsOwnPictureUntilItStartsAgain) {
  DesktopPicture desktop;
  desktop.Show(kBlue);
  ASSERT_TRUE(ShellXServer().StartWindowManager());
  ASSERT_TRUE(ShellXServer().StartCompositor());
  HANDLE wallpaper = Start("/w");
  auto windows = WaitForWindows(1, kWallpaperTitle);
  ASSERT_EQ(1u, windows.size());
  WaitForScene();
  EXPECT_TRUE(WaitUntil([] { return WallpaperCoversTheScreen(kBlue); }))
      << Describe(MeanColour(0, 0, 640, 720)) << " | " << Describe(MeanColour(640, 0, 640, 720));

  // A wallpaper setter puts up a new picture: the wallpaper stops and the
  // new picture shows.
  desktop.Show(kRed);
  EXPECT_TRUE(WaitUntil([] { return ScreenShows(kRed); }))
      << Describe(MeanColour(0, 0, 1280, 720));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(wallpaper, 0));

  struct Step {
    const char* what;
    WPARAM command;
    bool runs;
  };
  const Step steps[] = {
      {"Start", kTrayStart, true},
      {"Stop", kTrayStop, false},
      {"Start again", kTrayStart, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(plat::PostMessageToXWindow(windows[0].id, WM_COMMAND, step.command, 0));
    if (step.runs) {
      EXPECT_TRUE(WaitUntil([] { return WallpaperCoversTheScreen(kRed); }))
          << Describe(MeanColour(0, 0, 640, 720)) << " | " << Describe(MeanColour(640, 0, 640, 720));
    } else {
      EXPECT_TRUE(WaitUntil([] { return ScreenShows(kRed); }))
          << Describe(MeanColour(0, 0, 1280, 720));
    }
  }
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(wallpaper, 0));
}

TEST_F(Viewer, AWallpaperStopsWhenCompositionIsSwitchedOff) {
  DesktopPicture desktop;
  desktop.Show(kBlue);
  ASSERT_TRUE(ShellXServer().StartWindowManager());
  ASSERT_TRUE(ShellXServer().StartCompositor());
  HANDLE wallpaper = Start("/w");
  ASSERT_EQ(1u, WaitForWindows(1, kWallpaperTitle).size());
  WaitForScene();
  EXPECT_TRUE(WaitUntil([] { return WallpaperCoversTheScreen(kBlue); }));

  // The compositing manager (the helper started last) ends.
  ShellXServer().StopNewestHelper();
  EXPECT_TRUE(WaitUntil([&] {
    return ReadText(LogPath()).find("WM_DWMCOMPOSITIONCHANGED") != std::string::npos;
  }));
  EXPECT_TRUE(WaitUntil([] { return ScreenShows(kBlue); })) << Describe(MeanColour(0, 0, 1280, 720));
  EXPECT_TRUE(WaitForWindows(0, kWallpaperTitle).empty());
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(wallpaper, 0));
}

TEST_F(Viewer, SwitchesCountOnlyAsArguments) {
  // The program's own path holds "/w" and "/SHOWNORES": it still runs as a
  // screensaver.
  std::string dir = m_Dir / "SHOWNORES/wallpapers";
  std::filesystem::create_directories(dir);
  std::string copy = dir + "/Quillmere 3D Screensaver";
  std::filesystem::copy_file(kViewer, copy);
  for (const char* archive : {"/StartupResources.dat", "/Resources.dat"})
    std::filesystem::copy_file(std::string(QM_BIN_DIR) + archive, dir + archive);
  HANDLE viewer = Start("", copy);
  EXPECT_EQ(2u, WaitForWindows(2, kSaverTitle).size());
  WaitForScene();
  EXPECT_EQ(0u, EndWith(viewer, [] { PressKey(XK_a); }));
  EXPECT_EQ("", Boxes());

  // As an argument it shows its message and ends.
  HANDLE told = Start("/SHOWNORES");
  EXPECT_EQ(0u, ExitCode(told));
  EXPECT_EQ("Error!\tCan't find the resource file! Please reinstall screensaver.\n", Boxes());
}

TEST_F(Viewer, TheKeySEndsTheScreensaverAndOpensTheSettingsProgram) {
  // A copy of the viewer with a settings program beside it that notes how
  // it was started.
  std::string dir = m_Dir / "install";
  std::filesystem::create_directories(dir);
  std::string copy = dir + "/Quillmere 3D Screensaver";
  std::filesystem::copy_file(kViewer, copy);
  for (const char* archive : {"/StartupResources.dat", "/Resources.dat"})
    std::filesystem::copy_file(std::string(QM_BIN_DIR) + archive, dir + archive);
  std::string marker = m_Dir / "settings-started";
  for (const char* name : {"Quillmere_3D_Screensaver.scr", "Quillmere 3D Screensaver.scr"}) {
    std::string script = dir + "/" + name;
    std::ofstream(script) << "#!/bin/sh\necho \"$0|$#\" >> '" << marker << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  HANDLE viewer = Start("", copy);
  ASSERT_EQ(2u, WaitForWindows(2, kSaverTitle).size());
  WaitForScene();
  EXPECT_EQ(0u, EndWith(viewer, [] { PressKey(XK_s); }));
  // The underscored name is preferred; it gets no arguments.
  EXPECT_EQ(dir + "/Quillmere_3D_Screensaver.scr|0\n", ReadText(marker));
  std::string log = ReadText(LogPath());
  EXPECT_NE(std::string::npos,
            log.find("Opening settings window: " + dir + "/Quillmere_3D_Screensaver.scr ... "));
  EXPECT_NE(std::string::npos, log.find("succeeded"));
}

TEST_F(Viewer, TheErrorReportStartNeedsThePreviousLog) {
  // Without a log of an earlier run the start fails.
  EXPECT_EQ(0u, ExitCode(Start("/SHOWEXCEPTION")));
  std::filesystem::create_directories(m_Dir / "state/Halvenor");
  std::ofstream(LogPath()) << "12:00:00: the previous run\n";
  EXPECT_EQ(1u, ExitCode(Start("/SHOWEXCEPTION")));
  EXPECT_TRUE(ViewerWindows().empty());
}

TEST_F(Viewer, AWallpaperNeedsACompositingManager) {
  HANDLE viewer = Start("/w");
  EXPECT_EQ(0u, ExitCode(viewer));
  EXPECT_EQ("Error\tA compositing manager is required for the wallpaper!\n", Boxes());
  EXPECT_NE(std::string::npos,
            ReadText(LogPath()).find("Wallpaper refused: no compositing manager runs on this display"))
      << ReadText(LogPath());
}

// A wallpaper in this process, a screensaver started beside it.
class WallpaperApp : public CScreensaverApp {
 public:
  WallpaperApp() : CScreensaverApp("/w") {
    m_ProductName = "Quillmere";
    m_ScreensaverTitle = "Quillmere 3D Screensaver";
    m_WallpaperTitle = "Quillmere 3D Animated Wallpaper";
  }
  void LoadScene() override {}
  void ShutdownScene() override {}
  void UpdateScene() override {}
  void SetActive(int a) { m_bActive = a; }
  int Paused() const { return m_PausedByScreensaver; }
  void SetWallpaperChild() { m_bWallpaperChild = true; }
  bool AutostartWanted() const { return m_bAutostartWanted; }
  void SetAutostart(bool wanted) {
    m_bAutostartWanted = wanted;
    m_bAutostartChanged = true;
  }
};

// The shell's clock in the test's hands: a sleep moves it on.
void HoldShellClock(DWORD& now) {
  ShellClock clock;
  clock.timeGetTime = [&now] { return now; };
  clock.Sleep = [&now](DWORD ms) { now += ms; };
  SetShellClock(clock);
}

// The wallpaper's check a second later, and what it left.
void ExpectAfterASecond(WallpaperApp& wallpaper, DWORD& now, int active, int paused) {
  now += 1001;
  wallpaper.CheckInstanceEvents();
  EXPECT_EQ(active, wallpaper.GetActive());
  EXPECT_EQ(paused, wallpaper.Paused());
}

// A wallpaper that holds its instance and runs, its first check made.
void StartRunning(WallpaperApp& wallpaper) {
  ASSERT_EQ(0, wallpaper.TakeSingleInstance());
  wallpaper.SetActive(1);
  wallpaper.CheckInstanceEvents();
}

TEST_F(Viewer, AScreensaverPausesAWallpaperUntilItEnds) {
  DWORD now = 100000;
  HoldShellClock(now);
  WallpaperApp wallpaper;
  StartRunning(wallpaper);
  if (HasFatalFailure()) return;

  HANDLE saver = Start("");
  ASSERT_EQ(2u, WaitForWindows(2, kSaverTitle).size());
  // Checked at most once a second.
  now += 500;
  wallpaper.CheckInstanceEvents();
  EXPECT_EQ(1, wallpaper.GetActive());
  now += 600;
  wallpaper.CheckInstanceEvents();
  EXPECT_EQ(0, wallpaper.GetActive());
  EXPECT_EQ(1, wallpaper.Paused());
  now += 1001;
  wallpaper.CheckInstanceEvents();
  EXPECT_EQ(0, wallpaper.GetActive());

  WaitForScene();
  EXPECT_EQ(0u, EndWith(saver, [] { PressKey(XK_a); }));
  ExpectAfterASecond(wallpaper, now, 1, 0);
  wallpaper.DeleteDeviceObjects();
  SetShellClock(ShellClock{});
}

TEST_F(Viewer, AScreensaverThatStartsWhileTheWallpaperIsStoppedDoesNotPauseItAfterStart) {
  DWORD now = 100000;
  HoldShellClock(now);
  WallpaperApp wallpaper;
  StartRunning(wallpaper);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wallpaper.OnTrayCommand(kTrayStop));
  ASSERT_EQ(0, wallpaper.GetActive());

  // A screensaver starts, asks the wallpaper to pause, and ends.
  HANDLE pause = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Halvenor Animated Wallpaper pause event");
  ASSERT_NE(nullptr, pause);
  SetEvent(pause);
  CloseHandle(pause);
  ExpectAfterASecond(wallpaper, now, 0, 0);

  // The user starts the wallpaper: it keeps running.
  ASSERT_TRUE(wallpaper.OnTrayCommand(kTrayStart));
  for (int check = 0; check < 2; ++check) {
    ExpectAfterASecond(wallpaper, now, 1, 0);
  }
  wallpaper.DeleteDeviceObjects();
  SetShellClock(ShellClock{});
}

TEST_F(Viewer, ANewerWallpaperAsksTheRunningOneToClose) {
  WallpaperApp first;
  ASSERT_EQ(0, first.TakeSingleInstance());
  first.SetActive(1);
  std::thread second([] {
    WallpaperApp app;
    EXPECT_EQ(0, app.TakeSingleInstance());
    app.DeleteDeviceObjects();
  });
  // The first notices the request on its next check and closes.
  EXPECT_TRUE(WaitUntil([&] {
    first.CheckInstanceEvents();
    return first.GetActive() == 0;
  }));
  first.DeleteDeviceObjects();
  second.join();
}

// Another test of this binary that runs at the same time, in this test's
// namespace of named objects, is never ended by the step that ends the
// viewers that would not close.
TEST_F(Viewer, TheStepThatEndsOtherViewersNeverEndsAnotherTestProcess) {
  // A process of this test binary that runs (no test, again and again) with
  // this test's environment from its start.
  const std::string self = plat::GetProcessImagePath(getpid());
  std::vector<std::string> args = {self, "--gtest_filter=-*", "--gtest_repeat=-1"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t sibling = 0;
  ASSERT_EQ(0, posix_spawn(&sibling, self.c_str(), &files, nullptr, argv.data(), environ));
  posix_spawn_file_actions_destroy(&files);
  // It runs until ended, on every way out of this test.
  std::unique_ptr<pid_t, void (*)(pid_t*)> ender(&sibling, [](pid_t* pid) {
    kill(*pid, SIGKILL);
    waitpid(*pid, nullptr, 0);
  });
  // Until its exec the child is a copy of this process, environment and all.
  ASSERT_TRUE(WaitUntil([&] { return plat::SharesNamedObjects(sibling); }));
  ASSERT_EQ(plat::GetProcessImagePath(sibling), self);

  ShellClock clock;
  clock.Sleep = [](DWORD) {};  // the retries need no time
  SetShellClock(clock);
  WallpaperApp first;
  ASSERT_EQ(0, first.TakeSingleInstance());
  // The first never looks at its event: the second reaches the step that
  // ends the other processes, and then gives up.
  std::thread second([] {
    WallpaperApp app;
    EXPECT_EQ(E_FAIL, app.TakeSingleInstance());
    app.DeleteDeviceObjects();
  });
  second.join();
  // A process sent SIGKILL is gone within moments.
  int status = 0;
  EXPECT_FALSE(WaitUntil([&] { return waitpid(sibling, &status, WNOHANG) != 0; }, 1000))
      << "the other test process was ended";
  first.DeleteDeviceObjects();
  SetShellClock(ShellClock{});
}

TEST_F(Viewer, OnlyAChangeOfTheDesktopWallpaperCounts) {
  // The picture a wallpaper setter has published on the root window.
  SetRootProperty("_XROOTPMAP_ID", 0x400001);
  WallpaperApp app;
  app.WatchDesktopWallpaper();
  EXPECT_FALSE(app.IsDesktopWallpaperChanged());
  // Stays false while events that would have made it true have time to come.
  auto staysFalse = [&] {
    return !WaitUntil([&] { return app.IsDesktopWallpaperChanged(); }, 300);
  };
  struct Step {
    const char* property;
    unsigned long value;
    Atom type;
    bool changed;
  };
  const Step steps[] = {
      // Other properties of the root window.
      {"_NET_ACTIVE_WINDOW", 0x600001, XA_WINDOW, false},
      {"_HALVENOR_TEST_OTHER", 3, XA_CARDINAL, false},
      // A new picture counts once.
      {"_XROOTPMAP_ID", 0x800001, XA_PIXMAP, true},
      // The same picture written again is no change.
      {"_XROOTPMAP_ID", 0x800001, XA_PIXMAP, false},
      {"ESETROOT_PMAP_ID", 0x800001, XA_PIXMAP, true},
      // A picture taken away is a change too.
      {"_XROOTPMAP_ID", 0, XA_PIXMAP, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.property + std::string(step.value ? " set" : " deleted"));
    SetRootProperty(step.property, step.value, step.type);
    if (step.changed) {
      EXPECT_TRUE(WaitUntil([&] { return app.IsDesktopWallpaperChanged(); }));
      EXPECT_FALSE(app.IsDesktopWallpaperChanged());
    }
    EXPECT_TRUE(staysFalse());
  }
  app.DeleteDeviceObjects();
}

TEST_F(Viewer, AutostartIsWrittenOnlyWhenToggledAndReadWithoutRegardToCase) {
  {
    WallpaperApp app;
    app.WriteAutostart();  // not toggled: nothing is written
  }
  EXPECT_FALSE(std::filesystem::exists(AutostartEntryPath()));
  {
    WallpaperApp app;
    app.SetAutostart(true);
    app.WriteAutostart();
  }
  std::wstring command;
  ASSERT_TRUE(ReadAutostartEntry(command));
  EXPECT_EQ(MakeAutostartCommand(), command);
  EXPECT_EQ(L" /w", command.substr(command.size() - 3));

  std::wstring upper = command;
  for (auto& c : upper) c = static_cast<wchar_t>(towupper(c));
  WriteAutostartEntry(upper);
  {
    WallpaperApp app;
    app.ReadAutostart();
    EXPECT_TRUE(app.AutostartWanted());
    app.SetAutostart(false);
    app.WriteAutostart();
  }
  EXPECT_FALSE(ReadAutostartEntry(command));
  WallpaperApp off;
  off.ReadAutostart();
  EXPECT_FALSE(off.AutostartWanted());
}

}  // namespace
