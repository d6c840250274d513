// The module's windows as a program shows them: the settings dialog of
// "/c" (owned by the given window, in the stored language) and the preview
// of "/p", the globe picture stretched over a window of another program
// until that window is destroyed.
#include <gtest/gtest.h>

#include "tests/screensaver/SaverXServer.h"

#include "screensaver/ProductKeys.h"
#include "shared/RegistryHelpers.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <X11/Xatom.h>


#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

StopSaverXServerAtExit g_stopServer;

const char kModule[] = QM_BIN_DIR "/Quillmere 3D Screensaver.scr";

// Always passes exactly two arguments; an empty second one is still passed, as an empty string.
pid_t StartModule(const std::string& a, const std::string& b) {
  std::string program = kModule, first = a, second = b;
  char* argv[] = {program.data(), first.data(), second.data(), nullptr};
  pid_t pid = 0;
  // The module inherits this environment, so both it and SetUp's XOpenDisplay(nullptr) take the
  // display from the same DISPLAY variable.
  return posix_spawn(&pid, kModule, nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

int Finish(pid_t pid) {
  int status = 0;
  if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -100;
  }
  // Death by any signal gives -1, and -100 marks a module that had to be killed.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Pixel {
  int r, g, b;
};

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7 of the pixel value.
Pixel At(XImage* image, int x, int y) {
  unsigned long v = XGetPixel(image, x, y);
  return {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
          static_cast<int>(v & 0xFF)};
}

class ModuleWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts the X server before connecting; an ASSERT that fails in SetUp skips the test body.
    SaverXServer();
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }
  Display* display = nullptr;
};

TEST_F(ModuleWindows, PictureFillsTheWindowUntilItIsDestroyed) {
  // The picture is therefore 152 x 112.
  const int w = 304, h = 224;  // twice the picture's size: it is stretched
  // The magenta background lets any pixel the module leaves undrawn be counted below.
  Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, w, h, 0, 0,
                                      0xFF00FF);
  // override_redirect keeps a window manager from reparenting or moving the window, so XGetImage
  // at 0,0 reads exactly the area the module covers.
  XSetWindowAttributes override{};
  override.override_redirect = True;
  XChangeWindowAttributes(display, parent, CWOverrideRedirect, &override);
  XMapWindow(display, parent);
  XSync(display, False);
  // The window id is passed as a decimal number after "/p".
  pid_t module = StartModule("/p", std::to_string(parent));
  ASSERT_GT(module, 0);

  // The window shows the module's picture stretched over all of it: it
  // matches the picture scaled to the window's size, and nothing of the
  // parent's own magenta is left.
  GdkPixbuf* picture =
      gdk_pixbuf_new_from_file(QM_BINARY_DIR "/content/preview/Preview.jpg", nullptr);
  ASSERT_NE(picture, nullptr);
  // The module's own scaling may differ slightly from this bilinear reference, so the comparison
  // uses a tolerance rather than equality.
  GdkPixbuf* reference = gdk_pixbuf_scale_simple(picture, w, h, GDK_INTERP_BILINEAR);
  const int stride = gdk_pixbuf_get_rowstride(reference), n = gdk_pixbuf_get_n_channels(reference);
  const guchar* px = gdk_pixbuf_read_pixels(reference);
  double difference = 0;
  int magenta = 0;
  bool drawn = WaitUntil([&] {
    // The capture can be null before the window is ready; the poll then simply tries again.
    XImage* image = XGetImage(display, parent, 0, 0, w, h, AllPlanes, ZPixmap);
    if (!image) return false;
    double sum = 0;
    magenta = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        Pixel p = At(image, x, y);
        // Rows may be padded, so they are addressed by rowstride. n is 3 or 4, and only the first
        // three channels are compared.
        const guchar* r = px + y * stride + x * n;
        sum += std::abs(p.r - r[0]) + std::abs(p.g - r[1]) + std::abs(p.b - r[2]);
        // Counts near-magenta pixels: high red and blue, low green.
        if (p.r > 200 && p.b > 200 && p.g < 60) ++magenta;
      }
    }
    XDestroyImage(image);
    // This is the mean absolute difference per channel on a 0 to 255 scale: the sum over 304 x 224
    // x 3 = 204288 values, divided by that count. Below 6 passes.
    difference = sum / (3.0 * w * h);
    return magenta == 0 && difference < 6;
  });
  EXPECT_TRUE(drawn) << "mean difference " << difference << ", magenta pixels " << magenta;
  g_object_unref(reference);
  g_object_unref(picture);

  // Destroying the parent must end the module with 0.
  XDestroyWindow(display, parent);
  XSync(display, False);
  EXPECT_EQ(Finish(module), 0);
}

TEST_F(ModuleWindows, WindowThatDoesNotExistEndsTheModule) {
  // Creating and destroying a window yields an id that existed but is now gone.
  Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(display, gone);
  XSync(display, False);
  EXPECT_EQ(Finish(StartModule("/p", std::to_string(gone))), 0);
  // A number beyond 32 bits names no window either; both must end the module with 0.
  EXPECT_EQ(Finish(StartModule("/p", "99999999999999")), 0);
}

}  // namespace

namespace {

// The top-level window with that title (WM_NAME), or 0.
Window FindTitled(Display* d, const std::string& title) {
  // XQueryTree allocates children, which is freed at the end; if the query fails, 0 is returned at
  // once.
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
  // Only direct children of the root are searched, and the loop stops at the first match.
  for (unsigned i = 0; i < n && !found; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads _NET_WM_NAME as UTF8_STRING, up to 1024 32-bit units. With format 8, count is the byte
    // length, so the string is built from count rather than up to a terminator.
    if (XGetWindowProperty(d, children[i], XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success && data) {
      if (std::string(reinterpret_cast<char*>(data), count) == title) found = children[i];
      XFree(data);
    }
  }
  if (children) XFree(children);
  return found;
}

TEST_F(ModuleWindows, SettingsSwitchShowsTheDialogOwnedByTheWindowInTheStoredLanguage) {
  TempDir home;
  // Each run keeps its registry in a fresh temporary home.
  setenv("HALVENOR_REGISTRY_ROOT", (home / "registry").c_str(), 1);
  struct {
    const wchar_t* language;
    const char* title;
    bool ownerGone = false;
  } cases[] = {{nullptr, "Quillmere 3D Screensaver 1.0 Configuration"},
               // An owner that no longer exists: the dialog shows unowned.
               {nullptr, "Quillmere 3D Screensaver 1.0 Configuration", true},
               {L"3: de", "Quillmere 3D Screensaver 1.0 \u2013 Konfiguration"},
               {L"3: ru", "\u041d\u0430\u0441\u0442\u0440\u043e\u0439\u043a\u0438 "
                          "Quillmere 3D Screensaver 1.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Cleared for each case so an earlier case's language does not carry over; the null cases run
    // with nothing stored.
    std::filesystem::remove_all(home / "registry");
    if (c.language) {
      ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, L"Language", c.language, true), 0);
    }
    Window owner = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
    if (c.ownerGone) XDestroyWindow(display, owner);
    XSync(display, False);
    // The owner id is joined to the switch as "/c:<id>", and the second argument is empty.
    pid_t module = StartModule("/c:" + std::to_string(owner), "");
    ASSERT_GT(module, 0);
    Window dialog = 0;
    EXPECT_TRUE(WaitUntil([&] { return (dialog = FindTitled(display, c.title)) != 0; }));
    if (dialog) {
      Window transientFor = 0;
      XGetTransientForHint(display, dialog, &transientFor);
      // The transient-for hint must name the owner, or be 0 when the owner is gone.
      EXPECT_EQ(transientFor, c.ownerGone ? 0 : owner);
      // The close box: like Cancel, nothing is stored.
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = dialog;
      ev.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
      ev.xclient.data.l[1] = CurrentTime;
      // With NoEventMask the event goes to the client that created the dialog, which is the
      // module.
      XSendEvent(display, dialog, False, NoEventMask, &ev);
      XSync(display, False);
    }
    EXPECT_EQ(Finish(module), 0);
    std::wstring value;
    // A non-zero result means no value was found: closing the dialog must store nothing, Clouds
    // included.
    EXPECT_NE(RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, L"Clouds", value, true), 0);
    // In the gone case the window was already destroyed above.
    if (!c.ownerGone) XDestroyWindow(display, owner);
  }
}

}  // namespace
