// Windows of another X client that come and go all the time: a thread with a
// connection of its own creates, maps and destroys windows of one class as
// fast as it can, so that queries of them race with their destruction. And a
// stand-in for a library whose X error handler ends the program on an error
// that nobody trapped.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

class WindowChurn {
 public:
  WindowChurn(const std::string& display, const std::string& className, const std::string& title)
      : m_Thread([this, display, className, title] { Run(display, className, title); }) {}
  ~WindowChurn() {
    m_Stop = true;
    m_Thread.join();
  }
  WindowChurn(const WindowChurn&) = delete;
  WindowChurn& operator=(const WindowChurn&) = delete;

  int rounds() const { return m_Rounds.load(); }

 private:
  void Run(const std::string& display, const std::string& className, const std::string& title) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    std::string cls = className;
    while (!m_Stop) {
      std::vector<Window> made;
      for (int i = 0; i < 8; ++i) {
        Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10 * i, 0, 20, 20, 0, 0, 0);
        XClassHint hint;
        hint.res_name = cls.data();
        hint.res_class = cls.data();
        XSetClassHint(d, w, &hint);
        XStoreName(d, w, title.c_str());
        XMapWindow(d, w);
        made.push_back(w);
      }
      XSync(d, False);
      for (Window w : made) XDestroyWindow(d, w);
      XSync(d, False);
      ++m_Rounds;
    }
    XCloseDisplay(d);
  }

  std::atomic<bool> m_Stop{false};
  std::atomic<int> m_Rounds{0};
  std::thread m_Thread;
};

// Counts the X errors that reach it; installed in place of the process's
// handler, it stands for a library that would end the program on them.
class UntrappedErrorCounter {
 public:
  UntrappedErrorCounter() {
    Count() = 0;
    m_Previous = XSetErrorHandler(Handler);
  }
  ~UntrappedErrorCounter() { XSetErrorHandler(m_Previous); }
  UntrappedErrorCounter(const UntrappedErrorCounter&) = delete;
  UntrappedErrorCounter& operator=(const UntrappedErrorCounter&) = delete;

  int errors() const { return Count().load(); }

 private:
  static std::atomic<int>& Count() {
    static std::atomic<int> count{0};
    return count;
  }
  static int Handler(Display*, XErrorEvent*) {
    ++Count();
    return 0;
  }
  XErrorHandler m_Previous;
};
