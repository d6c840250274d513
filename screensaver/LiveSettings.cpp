/*
 * Finds the running viewer's window over X and posts settings to it. Open registers the message
 * and searches the window tree once. Each Post first checks that the remembered window still
 * exists with the viewer's class, searches again when it does not, and forgets the window when a
 * post fails, so the next Post searches afresh. The search gathers every window of the viewer's
 * class below the root, then prefers one whose process executable is the resolved viewer path.
 * Window queries run with X errors trapped, since a window can vanish between the moment it is
 * found and the moment it is read.
 */
#include "screensaver/LiveSettings.h"
#include "screensaver/CommandLine.h"
#include "screensaver/ProductKeys.h"

#include "platform/Text.h"
#include "platform/Window.h"
#include "platform/XErrorTrap.h"

#include <cstdlib>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

namespace {

Display* Dpy() { return static_cast<Display*>(plat::GetXDisplay()); }

// The window's class (WM_CLASS), read with X errors trapped; false when the
// window is gone.
bool ClassOf(Display* d, Window w, std::string& cls) {
  plat::XErrorTrap trap(d);
  XClassHint hint{};
  Status ok = XGetClassHint(d, w, &hint);
  bool failed = trap.Failed();
  // Both strings are freed whenever the call succeeded, even when the trap reports an error.
  if (ok) {
    if (hint.res_class) cls = hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  return ok && !failed;
}

long PidOf(Display* d, Window w) {
  plat::XErrorTrap trap(d);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  // Asks for one 32-bit item; Xlib hands format-32 data back as an array of long, hence the read
  // through long.
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                         &actual, &format, &count, &after, &data) == Success &&
      data && format == 32 && count == 1) {
    pid = *reinterpret_cast<long*>(data);
  }
  if (data) XFree(data);
  // A trapped error gives 0, which RunsViewer rejects.
  return trap.Failed() ? 0 : pid;
}

// True when the process runs our viewer program.
bool RunsViewer(long pid, const std::string& viewer) {
  if (pid <= 0 || viewer.empty()) return false;
  std::vector<char> buffer(4096);
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  // readlink writes no terminator, so only the returned length is used; a target of 4095 bytes or
  // more comes back cut short.
  ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size() - 1);
  return n > 0 && std::string(buffer.data(), static_cast<size_t>(n)) == viewer;
}

// Depth-first: each child of the viewer's class is recorded before its own descendants are
// searched.
void Walk(Display* d, Window parent, const std::string& cls, std::vector<Window>& found) {
  Window root = 0, par = 0, *children = nullptr;
  unsigned n = 0;
  {
    plat::XErrorTrap trap(d);
    // The trap's scope ends here, so each recursive call runs under its own trap.
    if (!XQueryTree(d, parent, &root, &par, &children, &n) || trap.Failed()) {
      if (children) XFree(children);
      return;
    }
  }
  for (unsigned i = 0; i < n; ++i) {
    std::string c;
    if (ClassOf(d, children[i], c) && c == cls) found.push_back(children[i]);
    Walk(d, children[i], cls, found);
  }
  if (children) XFree(children);
}

}  // namespace

void CLiveSettingsLink::Open() {
  m_Message = RegisterWindowMessageW(kLiveSettingsMessage);
  m_Window = FindWallpaperWindow();
}

bool CLiveSettingsLink::IsViewerWindow(unsigned long window) {
  Display* d = Dpy();
  if (!d || !window) return false;
  std::string cls;
  return ClassOf(d, window, cls) && cls == plat::WideToUtf8String(kViewerWindowClass);
}

unsigned long CLiveSettingsLink::FindWallpaperWindow() {
  Display* d = Dpy();
  if (!d) return 0;
  std::vector<::Window> found;
  Walk(d, DefaultRootWindow(d), plat::WideToUtf8String(kViewerWindowClass), found);
  if (found.empty()) return 0;
  std::string viewer;
  // The path is resolved so it can be compared with /proc/<pid>/exe; when it cannot be resolved,
  // viewer stays empty, RunsViewer rejects every window, and the last window found is used.
  if (char* real = realpath(plat::WideToUtf8String(FindViewerPath()).c_str(), nullptr)) {
    viewer = real;
    free(real);
  }
  for (::Window w : found) {
    if (RunsViewer(PidOf(d, w), viewer)) return w;
  }
  return found.back();
}

bool CLiveSettingsLink::Post(int identifier, int value) {
  if (!IsViewerWindow(m_Window)) m_Window = FindWallpaperWindow();
  if (!m_Window) return false;
  if (!plat::PostMessageToXWindow(m_Window, m_Message, static_cast<WPARAM>(identifier),
                                  static_cast<LPARAM>(value))) {
    m_Window = 0;
    return false;
  }
  return true;
}
