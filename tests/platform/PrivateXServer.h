// A private X server for one test program: Xvfb with a chosen screen and
// monitors, optionally with a window manager (openbox) and a compositing
// manager (xcompmgr). It sets DISPLAY for the process (and so for the
// programs it starts) and ends exactly the processes it started.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "support/WaitUntil.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>


class PrivateXServer {
 public:
  PrivateXServer() = default;
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;
  ~PrivateXServer() { Stop(); }

  // Starts Xvfb with one screen of width x height; each monitor is an
  // xrandr --setmonitor geometry ("640/169x720/190+0+0"). True when it runs.
  bool Start(int width, int height, const std::vector<std::string>& monitors) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp",
                                     "-screen", "0", screen};
    pid_t pid = SpawnWith(args, fds[1], false, true);
    close(fds[1]);
    if (pid <= 0) {
      close(fds[0]);
      return false;
    }
    m_Pids.push_back(pid);
    std::string number;
    char c;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, test_wait::kDeadlineMs) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') {
      number += c;
    }
    close(fds[0]);
    if (number.empty()) return false;
    m_Display = ":" + number;
    setenv("DISPLAY", m_Display.c_str(), 1);
    int i = 0;
    for (const std::string& geometry : monitors) {
      std::string name = "QM" + std::to_string(i++);
      if (Run({"xrandr", "--setmonitor", name, geometry, "none"}) != 0) return false;
    }
    return true;
  }

  // Starts openbox and waits until it manages windows: it announces itself
  // before it handles requests, and a window mapped in between stays
  // unmanaged (and unmapped), so a probe window is mapped until it is framed.
  bool StartWindowManager() {
    if (!StartAndWait({"openbox", "--sm-disable"}, "_NET_SUPPORTING_WM_CHECK")) return false;
    Display* d = XOpenDisplay(m_Display.c_str());
    if (!d) return false;
    Window root = DefaultRootWindow(d);
    Window probe = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
    bool managed = WaitUntil(
        [&] {
          XMapWindow(d, probe);
          XSync(d, False);
          Window r = None, parent = None, *children = nullptr;
          unsigned n = 0;
          if (!XQueryTree(d, probe, &r, &parent, &children, &n)) return false;
          if (children) XFree(children);
          return parent != root;
        },
        test_wait::kDeadlineMs, 20);
    XDestroyWindow(d, probe);
    XCloseDisplay(d);
    return managed;
  }
  // Starts xcompmgr and waits until it owns the compositing selection.
  bool StartCompositor() { return StartAndWait({"xcompmgr"}, "_NET_WM_CM_S0"); }

  // Starts trayer, an XEmbed tray, and waits until it owns the tray selection.
  bool StartTray() {
    return StartAndWait({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                         "--height", "32", "--SetDockType", "true"},
                        "_NET_SYSTEM_TRAY_S0");
  }

  void Stop() {
    for (auto it = m_Pids.rbegin(); it != m_Pids.rend(); ++it) {
      kill(*it, SIGTERM);
      int status;
      waitpid(*it, &status, 0);
    }
    m_Pids.clear();
  }

  // Ends the window and compositing managers, keeping the server.
  void StopHelpers() {
    while (m_Pids.size() > 1) {
      kill(m_Pids.back(), SIGTERM);
      int status;
      waitpid(m_Pids.back(), &status, 0);
      m_Pids.pop_back();
    }
  }

  // Ends the helper started last (a tray, to see its icons come back).
  void StopNewestHelper() {
    if (m_Pids.size() <= 1) return;
    kill(m_Pids.back(), SIGTERM);
    int status;
    waitpid(m_Pids.back(), &status, 0);
    m_Pids.pop_back();
  }

  const std::string& display() const { return m_Display; }

  // Runs a program to its end; its exit status.
  static int Run(const std::vector<std::string>& args) {
    pid_t pid = SpawnWith(args, -1, true, false);
    if (pid <= 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // Starts a program that ends with this process, even when it dies.
  static pid_t SpawnWith(const std::vector<std::string>& args, int displayFd, bool quietOut,
                         bool quietErr) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    if (displayFd == 3) {
      fcntl(3, F_SETFD, 0);
    } else if (displayFd >= 0) {
      dup2(displayFd, 3);
      close(displayFd);
    }
    int null = open("/dev/null", O_WRONLY);
    if (quietOut) dup2(null, 1);
    if (quietErr) dup2(null, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }

  bool StartAndWait(const std::vector<std::string>& args, const std::string& marker) {
    pid_t pid = SpawnWith(args, -1, true, true);
    if (pid <= 0) return false;
    m_Pids.push_back(pid);
    Display* d = XOpenDisplay(m_Display.c_str());
    if (!d) return false;
    Atom atom = XInternAtom(d, marker.c_str(), False);
    bool up = WaitUntil(
        [&] {
          if (marker.rfind("_NET_WM_CM_S", 0) == 0 || marker.rfind("_NET_SYSTEM_TRAY_S", 0) == 0)
            return XGetSelectionOwner(d, atom) != None;
          Atom type;
          int format;
          unsigned long count = 0, after;
          unsigned char* data = nullptr;
          XGetWindowProperty(d, DefaultRootWindow(d), atom, 0, 1, False, AnyPropertyType, &type,
                             &format, &count, &after, &data);
          bool set = data && count > 0;
          if (data) XFree(data);
          return set;
        },
        test_wait::kDeadlineMs, 20);
    XCloseDisplay(d);
    return up;
  }

  std::string m_Display;
  std::vector<pid_t> m_Pids;
};
