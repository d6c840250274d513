// Writing a property of an X server's root window, as a wallpaper setter
// publishes its picture ("_XROOTPMAP_ID").
#pragma once

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace test_support {

// Writes (or with value 0 deletes) the property on the display's root window
// from a connection of its own, and returns once the server has done it.
inline void SetRootProperty(const std::string& display, const char* name, unsigned long value,
                            Atom type = XA_PIXMAP) {
  Display* d = XOpenDisplay(display.c_str());
  ASSERT_NE(nullptr, d);
  Atom atom = XInternAtom(d, name, False);
  if (value) {
    XChangeProperty(d, DefaultRootWindow(d), atom, type, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
  } else {
    XDeleteProperty(d, DefaultRootWindow(d), atom);
  }
  XSync(d, False);
  XCloseDisplay(d);
}

}  // namespace test_support
