// A stand-in for the viewer's window: a window of the viewer's class on a
// connection of its own, which collects the live settings posted to it.
#pragma once

#include "support/WaitUntil.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <utility>
#include <vector>

class FakeViewerWindow {
 public:
  explicit FakeViewerWindow(const char* className = "Direct3D Window", long pid = 0) {
    m_Display = XOpenDisplay(nullptr);
    if (!m_Display) return;
    m_Window = XCreateSimpleWindow(m_Display, DefaultRootWindow(m_Display), 0, 0, 16, 16, 0, 0, 0);
    SetClass(className);
    if (pid) {
      XChangeProperty(m_Display, m_Window, XInternAtom(m_Display, "_NET_WM_PID", False),
                      XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    }
    m_Message = XInternAtom(m_Display, "_HALVENOR_MESSAGE", False);
    XSync(m_Display, False);
  }
  ~FakeViewerWindow() {
    if (m_Display) XCloseDisplay(m_Display);
  }
  FakeViewerWindow(const FakeViewerWindow&) = delete;
  FakeViewerWindow& operator=(const FakeViewerWindow&) = delete;

  void SetClass(const char* className) {
    std::string cls = className;
    XClassHint hint{cls.data(), cls.data()};
    XSetClassHint(m_Display, m_Window, &hint);
    XSync(m_Display, False);
  }

  unsigned long Id() const { return m_Window; }

  // The (wParam, lParam) pairs of the given message received so far.
  std::vector<std::pair<long, long>> Received(unsigned message) {
    XSync(m_Display, False);
    while (XPending(m_Display)) {
      XEvent ev;
      XNextEvent(m_Display, &ev);
      if (ev.type == ClientMessage && ev.xclient.message_type == m_Message &&
          static_cast<unsigned>(ev.xclient.data.l[0]) == message) {
        m_Got.emplace_back(ev.xclient.data.l[1], static_cast<int>(ev.xclient.data.l[2]));
      }
    }
    return m_Got;
  }

  // Waits until at least n messages arrived; answers them.
  std::vector<std::pair<long, long>> WaitFor(unsigned message, size_t n) {
    WaitUntil([&] { return Received(message).size() >= n; });
    return Received(message);
  }

  void Clear(unsigned message) {
    Received(message);
    m_Got.clear();
  }

 private:
  Display* m_Display = nullptr;
  Window m_Window = 0;
  Atom m_Message = 0;
  std::vector<std::pair<long, long>> m_Got;
};
