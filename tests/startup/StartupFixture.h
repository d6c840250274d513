// Helpers of the start-up tests: screenshots of the private X server, the
// background colour that values.txt gives the scene, and an installation
// folder made of the built program and its archives.
#pragma once

#include "app/ShellFixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace startup_test {

struct Rgb {
  int r, g, b;
};

inline bool Near(const Rgb& a, const Rgb& b, int tolerance = 2) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// A picture of the whole screen of the private server.
class Screenshot {
 public:
  Screenshot() {
    m_Display = XOpenDisplay(ShellXServer().display().c_str());
    if (!m_Display) return;
    Window root = DefaultRootWindow(m_Display);
    XWindowAttributes a;
    XGetWindowAttributes(m_Display, root, &a);
    m_Image = XGetImage(m_Display, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  }
  ~Screenshot() {
    if (m_Image) XDestroyImage(m_Image);
    if (m_Display) XCloseDisplay(m_Display);
  }
  Screenshot(const Screenshot&) = delete;
  Screenshot& operator=(const Screenshot&) = delete;

  bool valid() const { return m_Image != nullptr; }
  Rgb at(int x, int y) const {
    unsigned long p = XGetPixel(m_Image, x, y);
    return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
            static_cast<int>(p & 0xFF)};
  }
  // Number of pixels of the rectangle for which the test holds.
  int count(int x0, int y0, int x1, int y1, const std::function<bool(const Rgb&)>& test) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (test(at(x, y))) ++n;
    return n;
  }

 private:
  Display* m_Display = nullptr;
  XImage* m_Image = nullptr;
};

// The scene's background colour as values.txt declares it, in 8 bits.
inline Rgb BackgroundFromValues() {
  std::ifstream in(std::string(QM_SOURCE_DIR) + "/content/values.txt");
  std::string line;
  float c[3] = {0, 0, 0};
  const char* names[3] = {"BackgroundColor.r", "BackgroundColor.g", "BackgroundColor.b"};
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name;
    float value = 0;
    if (!(words >> name >> value)) continue;
    for (int i = 0; i < 3; ++i)
      if (name == names[i]) c[i] = value;
  }
  return {static_cast<int>(std::lround(c[0] * 255)), static_cast<int>(std::lround(c[1] * 255)),
          static_cast<int>(std::lround(c[2] * 255))};
}

// The splash colours: the picture's blue ocean and the spinner's green.
inline bool IsSplashBlue(const Rgb& c) { return c.b > 90 && c.b > c.r + 40; }
inline bool IsSpinnerGreen(const Rgb& c) { return c.g > 80 && c.g > c.r + 40 && c.g > c.b + 30; }

// Copies the built program (and, when asked, its archives) into a folder.
inline std::string MakeInstallation(const std::string& dir, bool startupArchive,
                                    bool sceneArchive) {
  std::filesystem::create_directories(dir);
  const std::string bin = QM_BIN_DIR;
  const std::string program = dir + "/Quillmere 3D Screensaver";
  std::filesystem::copy_file(bin + "/Quillmere 3D Screensaver", program,
                             std::filesystem::copy_options::overwrite_existing);
  if (startupArchive)
    std::filesystem::copy_file(bin + "/StartupResources.dat", dir + "/StartupResources.dat",
                               std::filesystem::copy_options::overwrite_existing);
  if (sceneArchive)
    std::filesystem::copy_file(bin + "/Resources.dat", dir + "/Resources.dat",
                               std::filesystem::copy_options::overwrite_existing);
  return program;
}

// A plain top-level window of this process on the private server, mapped.
inline HWND MakeTestWindow(int x, int y, int width, int height) {
  static bool registered = false;
  if (!registered) {
    registered = true;
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = L"Startup Test Window";
    RegisterClassW(&wc);
  }
  HWND window = CreateWindowExW(0, L"Startup Test Window", L"test", WS_POPUP | WS_VISIBLE, x, y,
                                width, height, nullptr, nullptr, nullptr, nullptr);
  plat::SyncDisplay();
  return window;
}

// Waits until the screen pixel at (x, y) is near the colour; true when it is.
inline bool WaitForPixel(int x, int y, const Rgb& colour) {
  return WaitUntil(
      [&] {
        Screenshot shot;
        return shot.valid() && Near(shot.at(x, y), colour);
      },
      test_wait::kDeadlineMs, 20);
}

}  // namespace startup_test
