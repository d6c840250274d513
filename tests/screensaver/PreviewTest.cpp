// The module's preview: the globe picture stretched over a window of
// another program, ending when that window is destroyed.
#include "tests/screensaver/SaverXServer.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

StopSaverXServerAtExit g_stopServer;

const char kModule[] = QM_BIN_DIR "/Quillmere 3D Screensaver.scr";

pid_t StartModule(const std::string& a, const std::string& b) {
  std::string program = kModule, first = a, second = b;
  char* argv[] = {program.data(), first.data(), second.data(), nullptr};
  pid_t pid = 0;
  return posix_spawn(&pid, kModule, nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

int Finish(pid_t pid) {
  int status = 0;
  if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -100;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Pixel {
  int r, g, b;
};

Pixel At(XImage* image, int x, int y) {
  unsigned long v = XGetPixel(image, x, y);
  return {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
          static_cast<int>(v & 0xFF)};
}

class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    SaverXServer();
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }
  Display* display = nullptr;
};

TEST_F(Preview, PictureFillsTheWindowUntilItIsDestroyed) {
  const int w = 304, h = 224;  // twice the picture's size: it is stretched
  Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, w, h, 0, 0,
                                      0xFF00FF);
  XSetWindowAttributes override{};
  override.override_redirect = True;
  XChangeWindowAttributes(display, parent, CWOverrideRedirect, &override);
  XMapWindow(display, parent);
  XSync(display, False);
  pid_t module = StartModule("/p", std::to_string(parent));
  ASSERT_GT(module, 0);

  // The picture: dark space in the corners, the lit globe in the middle,
  // nothing of the parent's own magenta anywhere.
  Pixel corner{}, centre{};
  bool drawn = WaitUntil([&] {
    XImage* image = XGetImage(display, parent, 0, 0, w, h, AllPlanes, ZPixmap);
    if (!image) return false;
    corner = At(image, 3, 3);
    centre = At(image, w / 2 - 10, h / 2 - 10);
    Pixel edge = At(image, w - 2, h - 2);
    XDestroyImage(image);
    return corner.r < 60 && corner.g < 60 && edge.r < 60 && centre.r + centre.g + centre.b > 120;
  });
  EXPECT_TRUE(drawn) << "corner " << corner.r << "," << corner.g << "," << corner.b << " centre "
                     << centre.r << "," << centre.g << "," << centre.b;

  XDestroyWindow(display, parent);
  XSync(display, False);
  EXPECT_EQ(Finish(module), 0);
}

TEST_F(Preview, WindowThatDoesNotExistEndsTheModule) {
  Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(display, gone);
  XSync(display, False);
  EXPECT_EQ(Finish(StartModule("/p", std::to_string(gone))), 0);
  EXPECT_EQ(Finish(StartModule("/p", "99999999999999")), 0);
}

}  // namespace
