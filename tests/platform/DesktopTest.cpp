// Windows, messages, monitors, power and message boxes on a private X server
// with two monitors side by side.
#include <gtest/gtest.h>

#include "platform/DesktopWallpaper.h"
#include "platform/Dialog.h"
#include "platform/Power.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "support/RootProperty.h"
#include "support/TempDir.h"

#include "platform/PrivateXServer.h"
#include "platform/WindowChurn.h"
#include "support/WaitUntil.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gio/gio.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

namespace {

// One server for the whole test program (the platform keeps its display).
PrivateXServer& Server() {
  // The lambda runs once, on the first call from any test. It starts a 1280x720 screen split into
  // two monitors, one at x 0 and one at x 640, each 640x720, which is the layout
  // MonitorsAreTheDisplaysMonitors expects. The server is never deleted, so it outlives every test
  // and every static object.
  static PrivateXServer* server = [] {
    auto* s = new PrivateXServer();
    s->Start(1280, 720, {"640/169x720/190+0+0", "640/169x720/190+640+0"});
    return s;
  }();
  return *server;
}
// The destructor of g_stopServer runs when the program exits normally, and it stops the single
// server through Server().
struct StopServerAtExit {
  ~StopServerAtExit() { Server().Stop(); }
} g_stopServer;

// Holds every message that RecordingProc sees, in arrival order. Desktop::SetUp empties it before
// each test, and some tests empty it partway through so they count only what follows.
std::vector<MSG> g_seen;
// Creation, paint, size and final-destroy messages are left out so counts reflect only the
// messages a test provokes. Time and point are zeroed, and DefWindowProcW still does the default
// handling afterwards.
LRESULT RecordingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m != WM_CREATE && m != WM_PAINT && m != WM_SIZE && m != WM_NCDESTROY) {
    g_seen.push_back(MSG{w, m, wp, lp, 0, {0, 0}, 0});
  }
  return DefWindowProcW(w, m, wp, lp);
}

// Every window of such a class reports to RecordingProc. The suite set-up registers "Qm Test"
// once, and the child role registers its own class name in the other process.
void RegisterTestClass(const wchar_t* name) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = name;
  RegisterClassW(&wc);
}

// Pumps the queue, dispatching everything, until the condition holds.
template <class Condition>
bool PumpUntil(Condition&& condition, int deadlineMs = test_wait::kDeadlineMs) {
  // Each poll drains the whole queue before it tests the condition. TranslateMessage turns key
  // presses into WM_CHAR as well, and dispatching lets RecordingProc record them. The result is
  // whether the condition held before the deadline.
  return WaitUntil([&] {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    return condition();
  }, deadlineMs, 5);
}

// A window of another program (the connection) that takes the focus.
void TakeTheFocus(Display* other) {
  // Running on a separate connection, the window belongs to another client as far as the server is
  // concerned.
  Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 50, 50, 0, 0, 0);
  XMapWindow(other, w);
  // This sync gets the map request processed before the focus request, because X accepts the focus
  // only for a viewable window. The second sync applies the focus change before the function
  // returns.
  XSync(other, False);
  XSetInputFocus(other, w, RevertToParent, CurrentTime);
  XSync(other, False);
}

int CountSeen(HWND w, UINT message) {
  int n = 0;
  for (const MSG& m : g_seen) {
    if (m.hwnd == w && m.message == message) ++n;
  }
  return n;
}

// Gives the path of the running executable, so that the test for a remote window can start a
// second copy of this program in the child role.
std::string SelfPath() {
  wchar_t buf[4096];
  GetModuleFileNameW(nullptr, buf, 4096);
  return plat::WideToUtf8String(buf);
}

// The child role: with QM_CHILD_WINDOW_CLASS set, this program opens a window
// of that class before any test runs (from the test environment's set-up,
// once every static object exists) and waits for the registered message
// "QmTestMessage"; its exit code is the message's wParam.
void RunWindowChild(const char* cls8) {
  // Runs in the child process, before any test of that process.
  std::wstring cls = plat::Utf8ToWideString(cls8);
  RegisterTestClass(cls.c_str());
  // The title "child" has five characters, which the parent checks through GetWindowTextW.
  HWND w = CreateWindowExW(0, cls.c_str(), L"child", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           nullptr, nullptr);
  // The sync puts the window on the server before this process waits, so the parent's FindWindowW
  // can find it.
  plat::SyncDisplay();
  UINT wanted = RegisterWindowMessageW(L"QmTestMessage");
  // Messages are only peeked and never dispatched, and any message other than the wanted one for
  // this window is thrown away.
  WaitUntil([&] {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      // _exit ends the process without running static destructors such as g_stopServer's, and
      // without going on into the tests.
      if (m.message == wanted && m.hwnd == w) _exit(static_cast<int>(m.wParam));
    }
    return false;
  });
  // Exit code 200 is reached only if WaitUntil returns without the message, which tells a timeout
  // apart from the parent's 42.
  _exit(200);
}

class WindowChild : public ::testing::Environment {
 public:
  void SetUp() override {
    // In an ordinary run the variable is unset and nothing happens. In the child role
    // RunWindowChild never returns, so no test runs in that process.
    if (const char* cls = getenv("QM_CHILD_WINDOW_CLASS")) RunWindowChild(cls);
  }
};
::testing::Environment* const g_windowChild =
    ::testing::AddGlobalTestEnvironment(new WindowChild);

class Desktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Server() starts the server on its first use here. An empty display name means it did not
    // start, and the assertion stops the suite set-up.
    ASSERT_FALSE(Server().display().empty()) << "Xvfb did not start";
    RegisterTestClass(L"Qm Test");
  }
  // Each test starts with an empty record, so CountSeen sees only its own windows' messages.
  void SetUp() override { g_seen.clear(); }
};

TEST_F(Desktop, MonitorsAreTheDisplaysMonitors) {
  struct Expected {
    LONG x, y;
    DWORD w, h;
  } expected[] = {{0, 0, 640, 720}, {640, 0, 640, 720}};
  DISPLAY_DEVICEW dev{};
  dev.cb = sizeof dev;
  int count = 0;
  // Enumeration ends when EnumDisplayDevicesW fails. The ASSERT_LT stops the loop at a third
  // adapter, and count must finish at exactly two.
  for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &dev, 0); ++i, ++count) {
    ASSERT_LT(i, 2u);
    EXPECT_TRUE(dev.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
    DISPLAY_DEVICEW mon{};
    mon.cb = sizeof mon;
    // Passing the adapter's DeviceName lists the monitor attached to it, whose DeviceString is
    // expected to read QM0 or QM1.
    EXPECT_TRUE(EnumDisplayDevicesW(dev.DeviceName, 0, &mon, 0));
    EXPECT_EQ("QM" + std::to_string(i), plat::WideToUtf8String(mon.DeviceString));
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    ASSERT_TRUE(EnumDisplaySettingsW(dev.DeviceName, ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(expected[i].x, mode.dmPosition.x);
    EXPECT_EQ(expected[i].y, mode.dmPosition.y);
    EXPECT_EQ(expected[i].w, mode.dmPelsWidth);
    EXPECT_EQ(expected[i].h, mode.dmPelsHeight);
    EXPECT_EQ(60u, mode.dmDisplayFrequency);
  }
  EXPECT_EQ(2, count);

  // From 700 to 1200 the rectangle lies wholly on the monitor that starts at 640, so handle 2 is
  // expected.
  RECT right{700, 10, 1200, 700};
  RECT straddling{560, 0, 660, 100};  // more on the left monitor
  RECT outside{2000, 2000, 2100, 2100};
  // The straddling rectangle overlaps 80 pixels of the first monitor (560 to 640) and 20 of the
  // second (640 to 660). The larger overlap picks handle 1.
  EXPECT_EQ(reinterpret_cast<HMONITOR>(2), MonitorFromRect(&right, MONITOR_DEFAULTTONULL));
  EXPECT_EQ(reinterpret_cast<HMONITOR>(1), MonitorFromRect(&straddling, MONITOR_DEFAULTTONULL));
  // No monitor contains the outside rectangle: MONITOR_DEFAULTTONULL gives null, while
  // MONITOR_DEFAULTTOPRIMARY still returns a handle.
  EXPECT_EQ(nullptr, MonitorFromRect(&outside, MONITOR_DEFAULTTONULL));
  EXPECT_NE(nullptr, MonitorFromRect(&outside, MONITOR_DEFAULTTOPRIMARY));
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(2), &info));
  EXPECT_EQ(640, info.rcMonitor.left);
  EXPECT_EQ(1280, info.rcMonitor.right);
}

TEST_F(Desktop, PostedMessagesReachTheWindowProcedureInOrderBeforeQuit) {
  HWND w = CreateWindowExW(0, L"Qm Test", L"title", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(nullptr, w);
  // The quit request is posted between the two user messages. The loop expects both user messages
  // to come first, so WM_QUIT is delivered only once the posted messages are gone.
  PostMessageW(w, WM_USER, 1, 0);
  PostQuitMessage(5);
  PostMessageW(w, WM_USER + 1, 2, 0);
  std::vector<UINT> order;
  MSG m;
  int quitCode = -1;
  // An empty queue just uses up one of the 100 attempts. WM_QUIT ends the loop without being
  // dispatched.
  for (int i = 0; i < 100; ++i) {
    if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) continue;
    if (m.message == WM_QUIT) {
      quitCode = static_cast<int>(m.wParam);
      break;
    }
    if (m.message >= WM_USER) order.push_back(m.message);
    DispatchMessageW(&m);
  }
  EXPECT_EQ((std::vector<UINT>{WM_USER, WM_USER + 1}), order);
  EXPECT_EQ(5, quitCode);
  // Only the two user messages reached the procedure, and the second carries wParam 2.
  ASSERT_EQ(2u, g_seen.size());
  EXPECT_EQ(2u, g_seen[1].wParam);

  // Sent messages of this thread's windows are called at once.
  g_seen.clear();
  // The procedure is called directly, with no pump, so the record already holds the message when
  // SendMessageW returns.
  SendMessageW(w, WM_USER + 2, 3, 4);
  ASSERT_EQ(1u, g_seen.size());
  EXPECT_EQ(static_cast<LPARAM>(4), g_seen[0].lParam);

  // Destroying calls WM_DESTROY; messages still queued for it are dropped.
  PostMessageW(w, WM_USER + 3, 0, 0);
  g_seen.clear();
  // The record holds exactly one message because RecordingProc leaves WM_NCDESTROY out.
  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_FALSE(IsWindow(w));
  ASSERT_EQ(1u, g_seen.size());
  EXPECT_EQ(WM_DESTROY, g_seen[0].message);
  // The peek is filtered to WM_USER + 3, so it shows that the message posted before destruction
  // was removed rather than left in the queue.
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
}

TEST_F(Desktop, TimersAndRegisteredMessages) {
  HWND w = CreateWindowExW(0, L"Qm Test", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
  // Timer 7 fires every 30 ms. Two ticks prove that it repeats, and every WM_TIMER must carry the
  // id in wParam.
  SetTimer(w, 7, 30, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return CountSeen(w, WM_TIMER) >= 2; }));
  KillTimer(w, 7);
  for (const MSG& m : g_seen) {
    if (m.message == WM_TIMER) EXPECT_EQ(7u, m.wParam);
  }

  // Registered messages lie at or above 0xC000. One name always maps to the same value, and
  // different names map to different values.
  UINT a = RegisterWindowMessageW(L"ChangeWallpaperSettingsQuillmere");
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(a, RegisterWindowMessageW(L"ChangeWallpaperSettingsQuillmere"));
  EXPECT_NE(a, RegisterWindowMessageW(L"TaskbarCreated"));
  DestroyWindow(w);
}

TEST_F(Desktop, AnotherProgramsWindowIsFoundByClassAndGetsPostedMessages) {
  // Adding the process id to the class name keeps FindWindowW from matching a window left by
  // another run on the same server.
  std::wstring cls = L"Qm Remote " + std::to_wstring(getpid());
  std::wstring cmd = L"\"" + plat::Utf8ToWideString(SelfPath()) + L"\"";
  STARTUPINFOW si{};
  PROCESS_INFORMATION pi{};
  // The child inherits the environment at CreateProcessW. Unsetting the variable straight
  // afterwards keeps it out of this process's environment.
  setenv("QM_CHILD_WINDOW_CLASS", plat::WideToUtf8String(cls).c_str(), 1);
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &si, &pi));
  unsetenv("QM_CHILD_WINDOW_CLASS");
  HWND remote = nullptr;
  // Polls until the child has created its window, storing the handle it finds in remote.
  WaitUntil([&] { return (remote = FindWindowW(cls.c_str(), nullptr)) != nullptr; });
  ASSERT_NE(nullptr, remote);
  wchar_t title[32];
  EXPECT_EQ(5, GetWindowTextW(remote, title, 32));
  EXPECT_TRUE(PostMessageW(remote, RegisterWindowMessageW(L"QmTestMessage"), 42, 0));
  // Exit code 42 shows that a message posted from this process reached the child's queue with the
  // wParam intact.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, test_wait::kDeadlineMs));
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(42u, code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
}

TEST_F(Desktop, ATopmostPopupCoversItsMonitorAndGetsTheKeyboard) {
  // The window covers exactly the second monitor, from 640 to 1280 across and 0 to 720 down.
  HWND w = CreateWindowExW(WS_EX_TOPMOST, L"Qm Test", L"saver", WS_POPUP | WS_VISIBLE, 640, 0,
                           640, 720, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, w);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(static_cast<LONG>(WS_POPUP | WS_VISIBLE), GetWindowLongW(w, GWL_STYLE));
  RECT r{};
  ASSERT_TRUE(GetWindowRect(w, &r));
  EXPECT_EQ(640, r.left);
  EXPECT_EQ(1280, r.right);
  EXPECT_EQ(720, r.bottom);
  Display* d = static_cast<Display*>(plat::GetXDisplay());
  XWindowAttributes a;
  XGetWindowAttributes(d, plat::GetXWindow(w), &a);
  // A topmost popup is expected to become an override-redirect X window, which the window manager
  // does not place or decorate.
  EXPECT_TRUE(a.override_redirect);

  // Real key presses (through the test extension) reach it as WM_KEYDOWN
  // with the virtual key, and set the key state.
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_m), True, 0);
  // Both keys are held down before pumping. Both WM_KEYDOWN messages must arrive, and Control must
  // read as down.
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Control_L), True, 0);
  XFlush(d);
  EXPECT_TRUE(PumpUntil([&] { return CountSeen(w, WM_KEYDOWN) == 2; }));
  // GetKeyState is negative while the high bit is set, which marks the key as down.
  EXPECT_LT(GetKeyState(VK_LCONTROL), 0);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Control_L), False, 0);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_m), False, 0);
  // The keys are released in reverse order, then button 1 is clicked. The pump waits for the
  // button release, which comes last.
  XTestFakeButtonEvent(d, 1, True, 0);
  XTestFakeButtonEvent(d, 1, False, 0);
  XFlush(d);
  EXPECT_TRUE(PumpUntil([&] { return CountSeen(w, WM_LBUTTONUP) == 1; }));
  // After the release, Control reads 0, meaning up and not toggled.
  EXPECT_EQ(0, GetKeyState(VK_LCONTROL));
  std::vector<std::pair<UINT, WPARAM>> got;
  for (const MSG& m : g_seen) {
    if (m.hwnd == w && (m.message == WM_CHAR || (m.message >= WM_KEYDOWN && m.message <= WM_KEYUP) ||
                        (m.message >= WM_LBUTTONDOWN && m.message <= WM_MBUTTONUP))) {
      got.push_back({m.message, m.wParam});
    }
  }
  // The expected order has TranslateMessage's WM_CHAR 'm' right after the M key-down. The left
  // Control key comes through as VK_CONTROL.
  std::vector<std::pair<UINT, WPARAM>> want = {
      {WM_KEYDOWN, 'M'}, {WM_CHAR, 'm'},           {WM_KEYDOWN, VK_CONTROL},
      {WM_KEYUP, VK_CONTROL}, {WM_KEYUP, 'M'},     {WM_LBUTTONDOWN, 0},
      {WM_LBUTTONUP, 0}};
  EXPECT_EQ(want, got);
  DestroyWindow(w);
}

TEST_F(Desktop, TheProgramIsActiveWhileOneOfItsWindowsHasTheFocus) {
  // Collects WM_ACTIVATEAPP notices from the record, with wParam 1 for gaining activation and 0
  // for losing it.
  auto activations = [] {
    std::vector<std::pair<HWND, WPARAM>> out;
    for (const MSG& m : g_seen) {
      if (m.message == WM_ACTIVATEAPP) out.push_back({m.hwnd, m.wParam});
    }
    return out;
  };
  // A screensaver window takes the focus (and the input) when shown.
  HWND first = CreateWindowExW(WS_EX_TOPMOST, L"Qm Test", L"first", WS_POPUP | WS_VISIBLE, 0, 0,
                               640, 720, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !activations().empty(); }));
  // The focus moving to another window of the program is no loss.
  HWND second = CreateWindowExW(WS_EX_TOPMOST, L"Qm Test", L"second", WS_POPUP | WS_VISIBLE, 640,
                                0, 640, 720, nullptr, nullptr, nullptr, nullptr);
  // Showing the second window deactivates the first, which then has two WM_ACTIVATE messages, and
  // activates the second. No WM_ACTIVATEAPP is sent, because the focus stays within the program.
  EXPECT_TRUE(PumpUntil([&] { return CountSeen(first, WM_ACTIVATE) == 2; }));
  EXPECT_TRUE(PumpUntil([&] { return CountSeen(second, WM_ACTIVATE) == 1; }));
  // A window of another program takes it.
  Display* other = XOpenDisplay(Server().display().c_str());
  TakeTheFocus(other);
  // Only the window that held the focus, the second one, is told that the program lost it. That
  // makes two notices in all.
  EXPECT_TRUE(PumpUntil([&] { return activations().size() == 2; }));
  std::vector<std::pair<HWND, WPARAM>> want = {{first, 1}, {second, 0}};
  EXPECT_EQ(want, activations());
  std::vector<std::pair<HWND, WPARAM>> states;
  for (const MSG& m : g_seen) {
    if (m.message == WM_ACTIVATE) states.push_back({m.hwnd, m.wParam});
  }
  std::vector<std::pair<HWND, WPARAM>> wantStates = {
      {first, WA_ACTIVE}, {first, WA_INACTIVE}, {second, WA_ACTIVE}, {second, WA_INACTIVE}};
  EXPECT_EQ(wantStates, states);
  XCloseDisplay(other);
  DestroyWindow(second);
  DestroyWindow(first);
}

// The program may be busy (loading its scene) between showing its window and
// reading its events; another program that takes the focus in between still
// ends up with it, and the program learns of the loss when it looks.
TEST_F(Desktop, AFocusTakenBeforeTheProgramReadsItsEventsIsStillALoss) {
  // Nothing is pumped between showing the window and another client taking the focus. Both the
  // gain and the loss must still come out when the queue is read.
  HWND saver = CreateWindowExW(WS_EX_TOPMOST, L"Qm Test", L"saver", WS_POPUP | WS_VISIBLE, 0, 0,
                               640, 720, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, saver);
  Display* other = XOpenDisplay(Server().display().c_str());
  TakeTheFocus(other);
  std::vector<std::pair<HWND, WPARAM>> activations;
  EXPECT_TRUE(PumpUntil([&] {
    activations.clear();
    for (const MSG& m : g_seen) {
      if (m.message == WM_ACTIVATEAPP) activations.push_back({m.hwnd, m.wParam});
    }
    return activations.size() == 2;
  }));
  std::vector<std::pair<HWND, WPARAM>> want = {{saver, 1}, {saver, 0}};
  EXPECT_EQ(want, activations);
  XCloseDisplay(other);
  DestroyWindow(saver);
}

TEST_F(Desktop, TheDesktopWindowHostsChildren) {
  // A second lookup returns the same handle, so the desktop window is one lasting window rather
  // than one created per call.
  HWND host = FindWindowW(L"Progman", L"Program Manager");
  ASSERT_NE(nullptr, host);
  EXPECT_EQ(host, FindWindowW(L"Progman", L"Program Manager"));
  Display* d = static_cast<Display*>(plat::GetXDisplay());
  Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // Reads only the first atom of _NET_WM_WINDOW_TYPE from the desktop window's X window, and frees
  // it with XFree.
  XGetWindowProperty(d, plat::GetXWindow(host), type, 0, 1, False, XA_ATOM, &actual, &format,
                     &count, &after, &data);
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False), *reinterpret_cast<Atom*>(data));
  XFree(data);

  // A child of the desktop window, as a wallpaper would be.
  HWND child = CreateWindowExW(0, L"Qm Test", L"wallpaper", WS_CHILD | WS_VISIBLE, 0, 0, 640, 720,
                               host, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, child);
  EXPECT_EQ(host, GetParent(child));
  // The posting program finds the child by its class, as the settings
  // program finds the viewer.
  EXPECT_EQ(child, FindWindowW(L"Qm Test", L"wallpaper"));
  // FindWindowExW searches only the children of host and finds the child by its class alone.
  EXPECT_EQ(child, FindWindowExW(host, nullptr, L"Qm Test", nullptr));
  DestroyWindow(child);
}

// Whether the server shows the window (mapped, with its parents).
bool Viewable(HWND window) {
  // XGetWindowAttributes returns zero on failure. IsViewable needs every ancestor mapped too, so a
  // visible child of an unmapped desktop window counts as not viewable.
  Display* d = static_cast<Display*>(plat::GetXDisplay());
  XWindowAttributes a{};
  return XGetWindowAttributes(d, plat::GetXWindow(window), &a) && a.map_state == IsViewable;
}

TEST_F(Desktop, TheDesktopWindowGivesTheRootWindowBackWhileEveryWindowItHostsIsHidden) {
  // The message that asks the desktop to draw its own wallpaper again.
  constexpr UINT kRedraw = 0x052C;
  HWND host = FindWindowW(L"Progman", L"Program Manager");
  ASSERT_NE(nullptr, host);
  ShowWindow(host, SW_SHOWNA);
  // Hosting nothing, it stays as it is (a wallpaper asks before it opens its
  // window).
  SendMessageW(host, kRedraw, 13, 0);
  // With no child hosted, neither lParam 0 nor lParam 1 unmaps the desktop window.
  SendMessageW(host, kRedraw, 13, 1);
  plat::SyncDisplay();
  EXPECT_TRUE(Viewable(host));

  HWND first = CreateWindowExW(0, L"Qm Test", L"wallpaper", WS_CHILD | WS_VISIBLE, 0, 0, 640, 720,
                               host, nullptr, nullptr, nullptr);
  HWND second = CreateWindowExW(0, L"Qm Test", L"other", WS_CHILD, 640, 0, 640, 720, host, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  struct Step {
    const char* what;
    HWND window;  // shown or hidden before the message
    int show;
    bool hostShown;
  };
  const Step steps[] = {
      {"one of two children visible", first, SW_SHOWNA, true},
      {"every child hidden (stopped)", first, SW_HIDE, false},
      {"asked again while hidden", first, SW_HIDE, false},
      {"the other child shown", second, SW_SHOWNA, true},
      {"that one hidden", second, SW_HIDE, false},
      {"the wallpaper shown again (started)", first, SW_SHOWNA, true},
  };
  // Each step shows or hides one child, then asks with lParam 1. The desktop window should be
  // mapped exactly when at least one child is visible. At the "that one hidden" step the first
  // child is still hidden from the earlier steps, so the host is expected to be hidden.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ShowWindow(step.window, step.show);
    SendMessageW(host, kRedraw, 13, 1);
    plat::SyncDisplay();
    EXPECT_EQ(step.hostShown, IsWindowVisible(host) != FALSE);
    EXPECT_EQ(step.hostShown, Viewable(host));
    // A shown child is viewable only while its parent is mapped, so the child follows the host in
    // every step.
    EXPECT_EQ(step.hostShown, Viewable(step.window));
  }
  // The message alone decides nothing: hiding a child leaves the desktop
  // window in place until it is asked.
  ShowWindow(first, SW_HIDE);
  // No message follows this hide, so the host should still be viewable.
  plat::SyncDisplay();
  EXPECT_TRUE(Viewable(host));
  DestroyWindow(second);
  DestroyWindow(first);
}

TEST_F(Desktop, WindowsOfAnotherClientThatVanishWhileQueriedCountAsGone) {
  ASSERT_NE(nullptr, plat::GetXDisplay());
  // Another library took the process's X error handler after the display was
  // opened; no error of a query may reach it.
  UntrappedErrorCounter otherHandler;
  // The churn keeps creating and destroying 20-pixel windows of class "Qm Churn", titled "churn",
  // on another connection, so any query below can find its window gone partway through.
  WindowChurn churn(Server().display(), "Qm Churn", "churn");
  UINT message = RegisterWindowMessageW(L"QmChurnMessage");
  int found = 0, read = 0;
  // Each query may fail. A title that is read must be "churn", and a rectangle that is read must
  // be 20 wide. A failed post must leave last error 1400. The zero passed to WaitUntil makes it
  // poll with no pause.
  EXPECT_TRUE(WaitUntil([&] {
    // The whole tree is walked for a title that no window has.
    EXPECT_EQ(nullptr, FindWindowW(nullptr, L"no window has this title"));
    HWND w = FindWindowW(L"Qm Churn", nullptr);
    if (!w) return false;
    ++found;
    wchar_t title[16] = {};
    if (GetWindowTextW(w, title, 16) > 0) {
      EXPECT_STREQ(L"churn", title);
      ++read;
    }
    RECT r{};
    if (GetWindowRect(w, &r)) EXPECT_EQ(20, r.right - r.left);
    IsWindowVisible(w);
    if (!PostMessageW(w, message, 0, 0)) EXPECT_EQ(1400u, GetLastError());
    // Stops after 200 lookups that found a window and 200 rounds of the churn, so the queries
    // overlap many creations and destructions.
    return found >= 200 && churn.rounds() >= 200;
  }, test_wait::kDeadlineMs, 0));
  // At least one title must have been read, so the loop did not pass only through failures. No X
  // error may have reached the other handler.
  EXPECT_GT(read, 0);
  EXPECT_EQ(0, otherHandler.errors());
}

TEST_F(Desktop, ScreensaverRunningIsSeenByEveryProgramOfTheDisplay) {
  BOOL running = TRUE;
  // The flag starts off, is set on, read back, and then cleared again, so later tests find it off.
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &running, 0));
  EXPECT_FALSE(running);
  SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, 1, nullptr, 0);
  SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
  EXPECT_TRUE(running);
  SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0);
  SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
  EXPECT_FALSE(running);
}

TEST_F(Desktop, CompositionIsOnWhileACompositingManagerRuns) {
  BOOL on = TRUE;
  // No compositing manager runs at first, so composition reads as off.
  ASSERT_EQ(S_OK, DwmIsCompositionEnabled(&on));
  EXPECT_FALSE(on);
  ASSERT_TRUE(Server().StartCompositor());
  DwmIsCompositionEnabled(&on);
  EXPECT_TRUE(on);
  // After the helpers stop, the reported state may lag, so the test waits for it to turn off.
  Server().StopHelpers();
  EXPECT_TRUE(WaitUntil([&] {
    DwmIsCompositionEnabled(&on);
    return !on;
  }));
}

TEST_F(Desktop, TopLevelWindowsAndTheDesktopsChildrenLearnThatCompositionWasSwitchedOff) {
  HWND top = CreateWindowExW(0, L"Qm Test", L"top", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             nullptr, nullptr);
  HWND inner = CreateWindowExW(0, L"Qm Test", L"inner", WS_CHILD, 0, 0, 5, 5, top, nullptr,
                               nullptr, nullptr);
  HWND wallpaper = CreateWindowExW(0, L"Qm Test", L"wallpaper", WS_CHILD, 0, 0, 10, 10,
                                   FindWindowW(L"Progman", L"Program Manager"), nullptr, nullptr,
                                   nullptr);
  ASSERT_NE(nullptr, inner);
  ASSERT_NE(nullptr, wallpaper);
  auto counts = [&] {
    return std::vector<int>{CountSeen(top, WM_DWMCOMPOSITIONCHANGED),
                            CountSeen(inner, WM_DWMCOMPOSITIONCHANGED),
                            CountSeen(wallpaper, WM_DWMCOMPOSITIONCHANGED)};
  };
  // Nothing comes for as long as events would take to arrive.
  auto staysAt = [&](const std::vector<int>& expected) {
    // Pumps for 300 ms. The result is true only if the counts never changed in that time and still
    // equal what was expected.
    return !PumpUntil([&] { return counts() != expected; }, 300) && counts() == expected;
  };
  // A compositing manager starts: no message.
  ASSERT_TRUE(Server().StartCompositor());
  // Syncing makes sure the start has reached the server before the quiet period is checked.
  plat::SyncDisplay();
  EXPECT_TRUE(staysAt({0, 0, 0}));
  // It ends: the top-level window and the desktop's child are told, once.
  Server().StopHelpers();
  // The top-level window and the desktop's child each get one message. The child of the top-level
  // window gets none.
  EXPECT_TRUE(PumpUntil([&] { return counts() == std::vector<int>{1, 0, 1}; }));
  EXPECT_TRUE(staysAt({1, 0, 1}));
  // One that comes back sends nothing; when it ends again, they are told
  // again.
  ASSERT_TRUE(Server().StartCompositor());
  // A restart sends nothing. A second stop brings each count to 2, and the inner window stays at
  // 0.
  plat::SyncDisplay();
  EXPECT_TRUE(staysAt({1, 0, 1}));
  Server().StopHelpers();
  EXPECT_TRUE(PumpUntil([&] { return counts() == std::vector<int>{2, 0, 2}; }));
  DestroyWindow(wallpaper);
  DestroyWindow(top);
}

TEST_F(Desktop, IdleTimeComesFromTheServer) {
  Display* d = static_cast<Display*>(plat::GetXDisplay());
  LASTINPUTINFO before{};
  before.cbSize = sizeof before;
  ASSERT_TRUE(GetLastInputInfo(&before));
  // The signed difference copes with the tick count wrapping and checks that the last input time
  // is not in the future.
  EXPECT_LE(static_cast<int32_t>(before.dwTime - GetTickCount()), 0);
  // New input moves the time of the last input to now.
  WaitUntil([&] { return static_cast<int32_t>(GetTickCount() - before.dwTime) > 200; });
  // The wait above leaves more than 200 ms since the old input time, so a fresh time can be told
  // apart from it.
  const DWORD sent = GetTickCount();
  // Two moves to different points make sure at least one changes the pointer position.
  XTestFakeMotionEvent(d, 0, 5, 5, 0);
  XTestFakeMotionEvent(d, 0, 6, 6, 0);
  XFlush(d);
  LASTINPUTINFO info{};
  info.cbSize = sizeof info;
  // Up to 100 ms of slack below the send time allows for the server's clock and the tick count not
  // being exactly in step.
  EXPECT_TRUE(WaitUntil([&] {
    return GetLastInputInfo(&info) && static_cast<int32_t>(info.dwTime - sent) >= -100;
  }));
  EXPECT_LE(static_cast<int32_t>(info.dwTime - GetTickCount()), 0);
  // A zero cbSize is expected to make GetLastInputInfo fail.
  info.cbSize = 0;
  EXPECT_FALSE(GetLastInputInfo(&info));
}

TEST(Power, TheFakeBackEndAnswersAsDescribed) {
  TempDir dir;
  std::string record = dir / "sleeps";
  // The settings give idle timeouts of 600 on mains and 300 on battery, a battery power line, a
  // monitor that is off, failing sleep, working hibernation, and a file recording each request.
  plat::SetPowerBackend(plat::MakeFakePowerBackend(
      "idleac=600 idledc=300 line=battery monitor=off sleep=fail hibernate=ok record=" + record));
  POWER_POLICY policy{};
  ASSERT_TRUE(GetCurrentPowerPolicies(nullptr, &policy));
  EXPECT_EQ(600u, policy.user.IdleTimeoutAc);
  EXPECT_EQ(300u, policy.user.IdleTimeoutDc);
  SYSTEM_POWER_STATUS status{};
  ASSERT_TRUE(GetSystemPowerStatus(&status));
  // With the line set to battery, ACLineStatus is 0.
  EXPECT_EQ(0, status.ACLineStatus);
  // When sleep fails, the call returns false and last error is ERROR_NOT_SUPPORTED.
  EXPECT_FALSE(SetSuspendState(FALSE, FALSE, FALSE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), GetLastError());
  EXPECT_TRUE(SetSystemPowerState(FALSE, FALSE));

  // A null recipient gets no registration.
  EXPECT_EQ(nullptr, RegisterPowerSettingNotification(nullptr, &GUID_MONITOR_POWER_ON, 0));
  HANDLE lcd = CreateFileW(L"\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, lcd);
  BOOL on = TRUE;
  ASSERT_TRUE(GetDevicePowerState(lcd, &on));
  // The LCD device opens, and with the monitor set to off it reports its power state as off.
  EXPECT_FALSE(on);
  CloseHandle(lcd);

  std::ifstream in(record);
  std::stringstream ss;
  ss << in.rdbuf();
  // Both the failed sleep and the hibernation are recorded, in the order they were asked for.
  EXPECT_EQ("sleep\nhibernate\n", ss.str());

  // The second back end makes the policy, the line status and the monitor query fail.
  plat::SetPowerBackend(plat::MakeFakePowerBackend("policy=none line=fail monitor=fail"));
  EXPECT_FALSE(GetCurrentPowerPolicies(nullptr, &policy));
  EXPECT_FALSE(GetSystemPowerStatus(&status));
  lcd = CreateFileW(L"\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                    nullptr);
  EXPECT_FALSE(GetDevicePowerState(lcd, &on));
  CloseHandle(lcd);
  // Passing nullptr clears the fake back end before later tests run.
  plat::SetPowerBackend(nullptr);
}

TEST(Dialog, AMessageBoxIsLoggedInsteadOfShownWhenAskedTo) {
  TempDir dir;
  std::string log = dir / "boxes";
  // While the variable is set, MessageBoxW writes one line to the log and returns IDOK instead of
  // showing a box. It is unset straight away so other boxes are shown again.
  setenv("HALVENOR_MESSAGEBOX_LOG", log.c_str(), 1);
  EXPECT_EQ(IDOK, MessageBoxW(nullptr, L"first line\nsecond", L"Error!", MB_ICONERROR));
  unsetenv("HALVENOR_MESSAGEBOX_LOG");
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  // The line is the caption, a tab, then the text with its newline written as a backslash and n.
  EXPECT_EQ("Error!\tfirst line\\nsecond", line);
}

// ---- the desktop wallpaper ---------------------------------------------------------

void SetRootProperty(const char* name, unsigned long value, Atom type = XA_PIXMAP) {
  // Writes a property on the root window of the server. Type XA_PIXMAP is the default, and the
  // cases below treat a value of 0 as deleting the property.
  test_support::SetRootProperty(Server().display(), name, value, type);
}

// A change that should not signal has had time to arrive: the events of the
// server reach the watch within milliseconds.
constexpr DWORD kQuietMs = 300;

TEST_F(Desktop, TheWallpaperWatchSignalsOnceForEachWriteOfTheRootPixmapOnly) {
  // Both pixmap properties are cleared before the watch exists, so its first Read shows both empty
  // and its event starts unsignalled.
  SetRootProperty("_XROOTPMAP_ID", 0);
  SetRootProperty("ESETROOT_PMAP_ID", 0);
  // The schema name given does not exist, so the watch follows only the root pixmap properties and
  // not the desktop's background setting.
  plat::DesktopWallpaperWatch watch("org.halvenor.test.no-such-schema");
  ASSERT_NE(nullptr, watch.Event());
  EXPECT_FALSE(watch.WatchesBackgroundSetting());
  EXPECT_EQ(L"_XROOTPMAP_ID=\nESETROOT_PMAP_ID=\n", watch.Read());
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(watch.Event(), 0));

  struct Case {
    const char* property;
    unsigned long value;
    Atom type;
    bool signals;
    const wchar_t* text;
  };
  // Only writes to the two pixmap properties signal, including rewriting the same value and
  // deleting one. After each case, Read shows both values, in hex or empty.
  const Case cases[] = {
      {"_XROOTPMAP_ID", 0x400001, XA_PIXMAP, true, L"_XROOTPMAP_ID=0x400001\nESETROOT_PMAP_ID=\n"},
      // Other properties of the root window (the window manager's, ours).
      {"_NET_ACTIVE_WINDOW", 0x600001, XA_WINDOW, false, L"_XROOTPMAP_ID=0x400001\nESETROOT_PMAP_ID=\n"},
      {"_QM_TEST_OTHER", 7, XA_CARDINAL, false, L"_XROOTPMAP_ID=0x400001\nESETROOT_PMAP_ID=\n"},
      {"ESETROOT_PMAP_ID", 0x400001, XA_PIXMAP, true,
       L"_XROOTPMAP_ID=0x400001\nESETROOT_PMAP_ID=0x400001\n"},
      // The same pixmap written again is a write all the same.
      {"_XROOTPMAP_ID", 0x400001, XA_PIXMAP, true,
       L"_XROOTPMAP_ID=0x400001\nESETROOT_PMAP_ID=0x400001\n"},
      {"_XROOTPMAP_ID", 0, XA_PIXMAP, true, L"_XROOTPMAP_ID=\nESETROOT_PMAP_ID=0x400001\n"},
  };
  for (const Case& c : cases) {
    // Labels each case by its property and whether it was set or deleted.
    SCOPED_TRACE(c.property + std::string(c.value ? " set" : " deleted"));
    SetRootProperty(c.property, c.value, c.type);
    if (c.signals) {
      EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(watch.Event(), test_wait::kDeadlineMs));
      // Auto-reset: one signal for one write.
      EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(watch.Event(), 0));
    } else {
      // A property that should not signal must leave the event unsignalled for kQuietMs.
      EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(watch.Event(), kQuietMs));
    }
    EXPECT_EQ(c.text, watch.Read());
  }
  // Clears the second property, which the cases left set, for the tests that follow.
  SetRootProperty("ESETROOT_PMAP_ID", 0);
}

TEST_F(Desktop, TheWallpaperWatchFollowsTheDesktopsBackgroundSettingWhereItsSchemaIsInstalled) {
  // Settings of this process only, before any settings object exists.
  setenv("GSETTINGS_BACKEND", "memory", 1);
  // The schema is looked up through the default source, counting its parents, and the test is
  // skipped where it is not installed.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, plat::kDesktopBackgroundSchema, TRUE) : nullptr;
  if (!schema) GTEST_SKIP() << "the desktop's background schema is not installed";
  // Some versions of the schema have a separate dark picture key, so that key is checked and set
  // only where it exists.
  const bool dark = g_settings_schema_has_key(schema, "picture-uri-dark");
  g_settings_schema_unref(schema);

  SetRootProperty("_XROOTPMAP_ID", 0);
  SetRootProperty("ESETROOT_PMAP_ID", 0);
  // Constructed without a schema name, the watch follows the desktop's background schema.
  plat::DesktopWallpaperWatch watch;
  ASSERT_TRUE(watch.WatchesBackgroundSetting());
  GSettings* desktop = g_settings_new(plat::kDesktopBackgroundSchema);
  g_settings_set_string(desktop, "picture-uri", "file:///home/user/a.png");
  if (dark) g_settings_set_string(desktop, "picture-uri-dark", "file:///home/user/a-dark.png");
  // Setting the picture keys signals the event. Read then lists each key as its own line, after
  // the pixmap lines.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(watch.Event(), test_wait::kDeadlineMs));
  std::wstring text = watch.Read();
  EXPECT_NE(std::wstring::npos, text.find(L"\npicture-uri=file:///home/user/a.png\n")) << text;
  if (dark) EXPECT_NE(std::wstring::npos, text.find(L"\npicture-uri-dark=file:///home/user/a-dark.png\n"));
  // Once Read has run, no further signal may be pending for the writes above.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(watch.Event(), 0));

  // Other keys of the schema are no change of the picture.
  g_settings_set_string(desktop, "picture-options", "centered");
  // picture-options must not signal. A later change of picture-uri signals, and the new value
  // shows up in Read.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(watch.Event(), kQuietMs));
  g_settings_set_string(desktop, "picture-uri", "file:///home/user/b.png");
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(watch.Event(), test_wait::kDeadlineMs));
  EXPECT_NE(std::wstring::npos, watch.Read().find(L"\npicture-uri=file:///home/user/b.png\n"));
  // Releases the settings object once the checks are done.
  g_object_unref(desktop);
}

}  // namespace
