// The module's preview: the globe picture stretched over a window of
// another program, ending when that window is destroyed.
#include <gtest/gtest.h>

#include "tests/screensaver/SaverXServer.h"

#include "support/WaitUntil.h"


#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>

// Handed to posix_spawn, so the module starts with this test's environment, including whatever
// points it at the private server.
extern char** environ;

namespace {

// Its destructor runs at program exit and stops the shared server that SaverXServer() started.
StopSaverXServerAtExit g_stopServer;

const char kModule[] = QM_BIN_DIR "/Quillmere 3D Screensaver.scr";

// posix_spawn takes non-const char* arguments, so the constant path and both arguments are first
// copied into modifiable strings. Returns the child's pid, or -1 when spawning fails.
pid_t StartModule(const std::string& a, const std::string& b) {
  std::string program = kModule, first = a, second = b;
  char* argv[] = {program.data(), first.data(), second.data(), nullptr};
  pid_t pid = 0;
  return posix_spawn(&pid, kModule, nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

// Polls with a non-blocking waitpid until WaitUntil gives up. A module that is still running then
// is killed and reaped, and -100 marks that timeout. Otherwise the result is the exit status, or
// -1 when the module ended by a signal.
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

// Takes 8 bits per channel, with red in bits 16–23 and blue in the low byte. This matches the
// 24-bit colour layout of the server's images.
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
  // With override_redirect set, no window manager can move, reparent or decorate the window, so it
  // stays at 0,0 at exactly w×h.
  XSetWindowAttributes override{};
  override.override_redirect = True;
  XChangeWindowAttributes(display, parent, CWOverrideRedirect, &override);
  XMapWindow(display, parent);
  XSync(display, False);
  // The module is started in preview mode with the window's id in decimal as its second argument.
  pid_t module = StartModule("/p", std::to_string(parent));
  ASSERT_GT(module, 0);

  // The window shows the module's picture stretched over all of it: it
  // matches the picture scaled to the window's size, and nothing of the
  // parent's own magenta is left.
  GdkPixbuf* picture =
      gdk_pixbuf_new_from_file(QM_BINARY_DIR "/content/preview/Preview.jpg", nullptr);
  ASSERT_NE(picture, nullptr);
  // The reference is the picture scaled with bilinear filtering. The module's own scaling may
  // differ slightly, which the averaged threshold below allows.
  GdkPixbuf* reference = gdk_pixbuf_scale_simple(picture, w, h, GDK_INTERP_BILINEAR);
  const int stride = gdk_pixbuf_get_rowstride(reference), n = gdk_pixbuf_get_n_channels(reference);
  const guchar* px = gdk_pixbuf_read_pixels(reference);
  double difference = 0;
  int magenta = 0;
  bool drawn = WaitUntil([&] {
    XImage* image = XGetImage(display, parent, 0, 0, w, h, AllPlanes, ZPixmap);
    if (!image) return false;
    double sum = 0;
    magenta = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        Pixel p = At(image, x, y);
        const guchar* r = px + y * stride + x * n;
        sum += std::abs(p.r - r[0]) + std::abs(p.g - r[1]) + std::abs(p.b - r[2]);
        // A pixel counts as the parent's magenta background when red and blue are both high and
        // green is low.
        if (p.r > 200 && p.b > 200 && p.g < 60) ++magenta;
      }
    }
    XDestroyImage(image);
    // Mean absolute difference per channel on a 0–255 scale. With 304×224 pixels, a sum of
    // 1,021,440 gives 5.0, just under the limit of 6.
    difference = sum / (3.0 * w * h);
    return magenta == 0 && difference < 6;
  });
  EXPECT_TRUE(drawn) << "mean difference " << difference << ", magenta pixels " << magenta;
  g_object_unref(reference);
  g_object_unref(picture);

  XDestroyWindow(display, parent);
  XSync(display, False);
  // Destroying the window must make the module exit on its own with status 0 before Finish's wait
  // runs out.
  EXPECT_EQ(Finish(module), 0);
}

TEST_F(Preview, WindowThatDoesNotExistEndsTheModule) {
  Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(display, gone);
  XSync(display, False);
  // Both an id that was destroyed before the start and one far beyond any window id must end the
  // module with status 0.
  EXPECT_EQ(Finish(StartModule("/p", std::to_string(gone))), 0);
  EXPECT_EQ(Finish(StartModule("/p", "99999999999999")), 0);
}

}  // namespace
