// Shared set-up of the shell's tests: a private X server with two monitors
// side by side for the whole test program, private settings, state and
// runtime folders for each test (inherited by the viewers a test starts), a
// fake power back end and message boxes written to a file.
#pragma once

#include <gtest/gtest.h>

#include "platform/Power.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Registry.h"
#include "platform/Sync.h"
#include "platform/Window.h"
#include "platform/XErrorTrap.h"
#include "support/RootProperty.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include "platform/PrivateXServer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

// The private server of a test program: two monitors of 640 x 720 side by
// side, or one of 1920 x 1080 in a program built with QM_SHELL_SCREEN_1080.
inline PrivateXServer& ShellXServer() {
  static PrivateXServer* server = [] {
    auto* s = new PrivateXServer();
#ifdef QM_SHELL_SCREEN_1080
    s->Start(1920, 1080, {"1920/508x1080/286+0+0"});
#else
    s->Start(1280, 720, {"640/169x720/190+0+0", "640/169x720/190+640+0"});
#endif
    atexit([] { ShellXServer().Stop(); });
    return s;
  }();
  return *server;
}

// Adds a 1024 x 600 mode to the server's output, once.
inline void OfferTestMode() {
  static bool added = false;
  if (added) return;
  added = true;
  Display* d = XOpenDisplay(ShellXServer().display().c_str());
  ASSERT_NE(nullptr, d);
  Window root = DefaultRootWindow(d);
  XRRScreenResources* res = XRRGetScreenResources(d, root);
  ASSERT_NE(nullptr, res);
  ASSERT_GT(res->noutput, 0);
  char name[] = "1024x600_test";
  XRRModeInfo info{};
  info.width = 1024;
  info.height = 600;
  info.dotClock = 40000000;
  info.hSyncStart = 1072;
  info.hSyncEnd = 1176;
  info.hTotal = 1328;
  info.vSyncStart = 603;
  info.vSyncEnd = 613;
  info.vTotal = 629;
  info.name = name;
  info.nameLength = sizeof name - 1;
  RRMode mode = XRRCreateMode(d, root, &info);
  XRRAddOutputMode(d, res->outputs[0], mode);
  XSync(d, False);
  XRRFreeScreenResources(res);
  XCloseDisplay(d);
}

// Writes (or with value 0 deletes) a property of the shell's root window,
// as a wallpaper setter publishes its picture ("_XROOTPMAP_ID").
inline void SetRootProperty(const char* name, unsigned long value, Atom type = XA_PIXMAP) {
  test_support::SetRootProperty(ShellXServer().display(), name, value, type);
}

// A value of the product's settings key as stored, empty when missing.
inline std::wstring StoredSetting(const wchar_t* name) {
  std::wstring text;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Halvenor\\Quillmere 3D Screensaver", 0,
                    KEY_READ, &key) != ERROR_SUCCESS)
    return text;
  wchar_t buffer[64] = {};
  DWORD size = sizeof buffer - sizeof(wchar_t), type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
      ERROR_SUCCESS)
    text.assign(buffer, size / sizeof(wchar_t));
  RegCloseKey(key);
  return text;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ShellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_FALSE(ShellXServer().display().empty()); }

  void SetUp() override {
    for (const char* sub : {"config", "state", "runtime", "registry"}) {
      std::string dir = m_Dir / sub;
      mkdir(dir.c_str(), 0700);
    }
    setenv("XDG_CONFIG_HOME", (m_Dir / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (m_Dir / "state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (m_Dir / "runtime").c_str(), 1);
    setenv("HALVENOR_REGISTRY_ROOT", (m_Dir / "registry").c_str(), 1);
    setenv("HALVENOR_MESSAGEBOX_LOG", (m_Dir / "boxes").c_str(), 1);
    SetFakePower("idleac=0 idledc=0");
    plat::SetRegistryRoot("");
    // The start-up step that ends other viewers looks for processes of the
    // running program: in a test's own process, that is this test binary,
    // whose other processes are tests that run at the same time. Here it
    // ends only processes of other programs (the viewers the tests start).
    plat::SetProcessTerminator([self = plat::GetProcessImagePath(getpid())](DWORD pid, UINT) {
      if (plat::GetProcessImagePath(pid) == self) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
      }
      if (kill(static_cast<pid_t>(pid), SIGKILL) == 0) return true;
      SetLastError(errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
      return false;
    });
  }

  void TearDown() override {
    plat::SetPowerBackend(nullptr);
    plat::SetProcessTerminator(nullptr);
  }

  // Power for this process and for the viewers it starts.
  void SetFakePower(const std::string& spec) {
    setenv("HALVENOR_FAKE_POWER", spec.c_str(), 1);
    plat::SetPowerBackend(plat::MakeFakePowerBackend(spec));
  }

  // Writes one value of the viewer's settings ("2: 0" and the like).
  void WriteSetting(const std::wstring& name, const std::wstring& text) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Halvenor\\Quillmere 3D Screensaver",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                   static_cast<DWORD>(text.size() * sizeof(wchar_t)));
    RegCloseKey(key);
  }

  std::string LogPath() const { return m_Dir / "state/Halvenor/Quillmere.log"; }
  std::string Boxes() const { return ReadText(m_Dir / "boxes"); }

  TempDir m_Dir;
};

// The viewer's windows on the display: class "Direct3D Window".
struct XWindowInfo {
  Window id;
  std::string title;
  int x, y, width, height;
  bool mapped;
  bool overrideRedirect;
  Window parent;
};

// Windows of other processes can vanish at any moment: every query runs with
// X errors trapped, and a window that is gone is left out.
inline void CollectViewerWindows(Display* d, Window w, std::vector<XWindowInfo>& out) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  {
    plat::XErrorTrap trap(d);
    if (!XQueryTree(d, w, &root, &parent, &children, &n) || trap.Failed()) {
      if (children) XFree(children);
      return;
    }
  }
  for (unsigned i = 0; i < n; ++i) {
    Window c = children[i];
    plat::XErrorTrap trap(d);
    XClassHint hint{};
    bool ours = false;
    if (XGetClassHint(d, c, &hint)) {
      ours = hint.res_class && std::string(hint.res_class) == "Direct3D Window";
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    if (ours) {
      XWindowAttributes a{};
      bool known = XGetWindowAttributes(d, c, &a) != 0;
      char* name = nullptr;
      XFetchName(d, c, &name);
      int rx = 0, ry = 0;
      Window child;
      known = XTranslateCoordinates(d, c, DefaultRootWindow(d), 0, 0, &rx, &ry, &child) && known;
      if (known && !trap.Failed()) {
        out.push_back({c, name ? name : "", rx, ry, a.width, a.height, a.map_state == IsViewable,
                       a.override_redirect != 0, w});
      }
      if (name) XFree(name);
    }
    if (!trap.Failed()) CollectViewerWindows(d, c, out);
  }
  if (children) XFree(children);
}

inline std::vector<XWindowInfo> ViewerWindows() {
  std::vector<XWindowInfo> out;
  Display* d = XOpenDisplay(ShellXServer().display().c_str());
  if (!d) return out;
  CollectViewerWindows(d, DefaultRootWindow(d), out);
  XCloseDisplay(d);
  return out;
}

// Tests that start viewer programs: each one started is ended with the test.
class ViewerProcessTest : public ShellTest {
 protected:
  void TearDown() override {
    for (HANDLE p : m_Started) {
      TerminateProcess(p, 9);
      WaitForSingleObject(p, test_wait::kDeadlineMs);
      CloseHandle(p);
    }
    ShellXServer().StopHelpers();
    ShellTest::TearDown();
  }

  HANDLE Start(const std::string& arguments, const std::string& program = ViewerPath()) {
    std::wstring cmd = L"\"" + plat::Utf8ToWideString(program) + L"\"";
    if (!arguments.empty()) cmd += L" " + plat::Utf8ToWideString(arguments);
    STARTUPINFOW si{};
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi));
    CloseHandle(pi.hThread);
    m_Started.push_back(pi.hProcess);
    return pi.hProcess;
  }

  // Waits until the viewer has loaded its scene and runs its loop.
  void WaitForScene() {
    EXPECT_TRUE(WaitUntil([&] {
      return ReadText(LogPath()).find("Sound initialization completed") != std::string::npos;
    }));
  }

  // Repeats the input until the viewer ends (input closes a screensaver only
  // once its first frame is drawn); the exit code, 0xDEAD when it runs on.
  static DWORD EndWith(HANDLE viewer, const std::function<void()>& input) {
    DWORD code = 0xDEAD;
    WaitUntil([&] {
      input();
      if (WaitForSingleObject(viewer, 200) != WAIT_OBJECT_0) return false;
      GetExitCodeProcess(viewer, &code);
      return true;
    });
    return code;
  }

  static void PressKey(KeySym sym) {
    Display* d = XOpenDisplay(ShellXServer().display().c_str());
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), True, 0);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), False, 0);
    XCloseDisplay(d);
  }

  // The exit code, or 0xDEAD when the process did not end in time.
  static DWORD ExitCode(HANDLE p, DWORD ms = test_wait::kDeadlineMs) {
    if (WaitForSingleObject(p, ms) != WAIT_OBJECT_0) return 0xDEAD;
    DWORD code = 0;
    GetExitCodeProcess(p, &code);
    return code;
  }

 public:
  static std::string ViewerPath() { return std::string(QM_BIN_DIR) + "/Quillmere 3D Screensaver"; }

 protected:
  std::vector<HANDLE> m_Started;
};
