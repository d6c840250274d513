/*
 * Checks whether a stored screen size can be used. QueryGLSurfaceLimits opens its own X display
 * and a throwaway GLX context to learn the largest surface OpenGL draws. DisplayModeProblem tests
 * a size against the monitor's mode list and those limits, and returns a reason text or an empty
 * one.
 */
#include "app/DisplayMode.h"

#include "shared/Format.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <algorithm>

bool QueryGLSurfaceLimits(int& maxWidth, int& maxHeight) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  bool found = false;
  int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
  // One RGBA double-buffered visual is enough; without one, the display is closed and false is
  // returned with the outputs untouched.
  XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
  if (visual) {
    // A small unmapped window is enough to make a context current.
    XSetWindowAttributes wa{};
    wa.colormap = XCreateColormap(display, RootWindow(display, visual->screen), visual->visual,
                                  AllocNone);
    Window window = XCreateWindow(display, RootWindow(display, visual->screen), 0, 0, 16, 16, 0,
                                  visual->depth, InputOutput, visual->visual, CWColormap, &wa);
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    if (context && glXMakeCurrent(display, window, context)) {
      GLint viewport[2] = {0, 0};
      GLint texture = 0;
      glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
      glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
      // The outputs change only on success, so callers keep their own defaults otherwise; e.g.
      // viewport 16384x16384 with texture 8192 gives 8192x8192.
      if (viewport[0] > 0 && viewport[1] > 0 && texture > 0) {
        maxWidth = std::min(viewport[0], texture);
        maxHeight = std::min(viewport[1], texture);
        found = true;
      }
      glXMakeCurrent(display, None, nullptr);
    }
    if (context) glXDestroyContext(display, context);
    XDestroyWindow(display, window);
    XFreeColormap(display, wa.colormap);
    XFree(visual);
  }
  XCloseDisplay(display);
  return found;
}

std::string DisplayModeProblem(int width, int height, const std::vector<std::pair<int, int>>& modes,
                               int maxWidth, int maxHeight) {
  if (std::find(modes.begin(), modes.end(), std::make_pair(width, height)) == modes.end()) {
    return "the monitor does not offer it";
  }
  // A zero limit turns off that direction's check. The offer test runs first, so an unoffered mode
  // reports that reason even when it is also too large.
  if ((maxWidth > 0 && width > maxWidth) || (maxHeight > 0 && height > maxHeight)) {
    return FormatString("larger than the render system's largest surface %ix%i", maxWidth,
                        maxHeight);
  }
  return std::string();
}
