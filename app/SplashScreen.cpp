/*
 * Paints a splash into the windows in m_Windows from a background task. Show loads the PNG
 * pictures on the calling thread and hands them to Run, which destroys them. Run opens its own X
 * connection and wraps each window in a cairo surface. It paints a near-black background and the
 * pictures once, then every 20 ms draws the spinner into a 60×60 image and copies it, scaled, onto
 * each window. The atomic m_Running is the only stop signal shared with the task; the destructor
 * clears it and waits.
 */
#include "app/SplashScreen.h"

#include <OgreArchive.h>
#include <OgreDataStream.h>
#include <OgreException.h>

#include <cairo-xlib.h>
#include <cairo.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "platform/Time.h"
#include "platform/XErrorTrap.h"

namespace {

constexpr float kPi = 3.14159f;

// Reads a PNG picture from bytes in memory.
struct PngReader {
  // Not owned; the vector must outlive the PNG decode that reads through it.
  const std::vector<unsigned char>* bytes;
  size_t offset = 0;
  static cairo_status_t Read(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    // Asking for more bytes than remain fails the decode instead of reading past the buffer.
    if (r->offset + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    memcpy(data, r->bytes->data() + r->offset, length);
    r->offset += length;
    return CAIRO_STATUS_SUCCESS;
  }
};

// Alpha is the top byte: 0xFE000000 gives black with alpha 254/255.
void SetColour(cairo_t* cr, uint32_t argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                        (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0);
}

// Draws a picture stretched into the rectangle.
void DrawPicture(cairo_t* cr, cairo_surface_t* picture, int x, int y, int w, int h) {
  const int pw = cairo_image_surface_get_width(picture);
  const int ph = cairo_image_surface_get_height(picture);
  // Zero or negative sizes would make the scale below divide by zero or flip the picture.
  if (pw <= 0 || ph <= 0 || w <= 0 || h <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, x, y);
  // For example, a 400×200 picture drawn into 200×100 is scaled by 0.5 on both axes.
  cairo_scale(cr, static_cast<double>(w) / pw, static_cast<double>(h) / ph);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

// What the task keeps of one window while it paints.
struct WindowRecord {
  cairo_surface_t* surface = nullptr;
  cairo_t* graphics = nullptr;
  int centreX = 0;
  int centreY = 0;
  float scale = 1.0f;
  ~WindowRecord() {
    if (graphics) cairo_destroy(graphics);
    if (surface) cairo_surface_destroy(surface);
  }
};

}  // namespace

SplashScreen::SplashScreen(const std::string& pictureName, const std::string& helpPictureName,
                           Ogre::Archive* archive)
    : m_PictureName(pictureName), m_HelpPictureName(helpPictureName), m_pArchive(archive) {}

SplashScreen::~SplashScreen() {
  // A splash that was never stopped (a failed start-up) must not paint on.
  Stop();
  // The task uses this object's members, so it must end before they are destroyed.
  if (m_Task.valid()) m_Task.wait();
}

bool SplashScreen::WaitForEnd(int milliseconds) {
  // Without a Show there is no task, which counts as ended.
  if (!m_Task.valid()) return true;
  return m_Task.wait_for(std::chrono::milliseconds(milliseconds)) == std::future_status::ready;
}

void SplashScreen::Show() {
  m_Running.exchange(true);
  cairo_surface_t* picture = LoadPicture(m_PictureName);
  cairo_surface_t* help = LoadPicture(m_HelpPictureName);
  // The task reads m_Windows, m_Colour and m_Running through this, so m_Windows must be filled
  // before Show.
  m_Task = std::async(std::launch::async, [this, picture, help] { Run(picture, help); });
}

cairo_surface_t* SplashScreen::LoadPicture(const std::string& name) {
  if (name.empty()) return nullptr;
  std::vector<unsigned char> bytes;
  if (m_pArchive) {
    Ogre::DataStreamPtr stream;
    try {
      if (m_pArchive->exists(name)) stream = m_pArchive->open(name, true);
    } catch (const Ogre::Exception&) {
      stream.reset();
    }
    if (!stream) return nullptr;
    bytes.resize(stream->size());
    // Shrinks the buffer to the number of bytes actually read.
    if (!bytes.empty()) bytes.resize(stream->read(bytes.data(), bytes.size()));
  } else {
    std::ifstream in(name, std::ios::binary);
    if (!in) return nullptr;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (bytes.empty()) return nullptr;
  PngReader reader{&bytes};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(PngReader::Read, &reader);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    // Not a picture: nothing to draw.
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return surface;
}

void SplashScreen::DotCentre(float p, float size, float r, float* x, float* y) {
  const float q = std::fmod(p, 1.5f);
  const float a = std::min(q, 1.0f) * kPi;
  const float theta = (0.5f - 0.5f * std::cos(a)) * kPi * 2.0f;
  const float eased = theta + 0.5f * std::cos(theta + 1.570795f);
  const float c = size / 2.0f;
  // Subtracting the dot radius keeps the whole dot inside the image.
  const float radius = c - r;
  *x = c + radius * std::sin(eased);
  *y = c - radius * std::cos(eased);
}

void SplashScreen::DrawDot(cairo_t* graphics, uint32_t colour, float phase, float size,
                           float radius) {
  float x = 0, y = 0;
  DotCentre(phase, size, radius, &x, &y);
  SetColour(graphics, colour);
  cairo_new_path(graphics);
  cairo_arc(graphics, x, y, radius, 0.0, 2.0 * M_PI);
  cairo_fill(graphics);
}

void SplashScreen::Run(cairo_surface_t* picture, cairo_surface_t* help) {
  // The task draws through a connection of its own to the X server.
  Display* display = XOpenDisplay(nullptr);
  std::vector<std::unique_ptr<WindowRecord>> records;
  for (HWND window : m_Windows) {
    // Without a display no window is set up, but the loop below still runs until Stop.
    if (!display) break;
    RECT r{};
    if (!GetWindowRect(window, &r)) continue;
    const int W = r.right - r.left;
    const int H = r.bottom - r.top;
    const Window xid = plat::GetXWindow(window);
    XWindowAttributes attributes;
    // The window can be destroyed by the main thread (or with a parent of
    // another program) at any time.
    plat::XErrorTrap trap(display);
    // The trap catches the X error of a window that vanished, and that window is skipped.
    if (!xid || !XGetWindowAttributes(display, xid, &attributes) || trap.Failed()) continue;
    // Shrinks content on windows under 1200 px high: H 600 gives 0.5, and any H of 1200 or more
    // gives 1.
    const float f = std::min(static_cast<float>(H) / 1200.0f, 1.0f);
    auto record = std::make_unique<WindowRecord>();
    record->surface = cairo_xlib_surface_create(display, xid, attributes.visual, W, H);
    record->graphics = cairo_create(record->surface);
    record->centreX = W / 2;
    // The spinner sits at 3/5 of the height, the picture is centred at 2/5 and the help picture at
    // 4/5.
    record->centreY = H * 3 / 5;
    record->scale = f;
    cairo_t* cr = record->graphics;
    // SOURCE replaces the window's pixels instead of blending over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    SetColour(cr, 0xFE000000u);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (picture) {
      // For example, an 800×300 picture on a window with H 600 becomes 400×150, with y1 = 240 − 75
      // = 165.
      const int w1 = static_cast<int>(cairo_image_surface_get_width(picture) * f);
      const int h1 = static_cast<int>(cairo_image_surface_get_height(picture) * f);
      const int x1 = (W - w1) / 2;
      const int y1 = 2 * H / 5 - h1 / 2;
      DrawPicture(cr, picture, x1, y1, w1, h1);
      if (help) {
        const int h2 = static_cast<int>(cairo_image_surface_get_height(help) * f);
        // The help picture takes the main picture's width and left edge, and its own scaled
        // height.
        DrawPicture(cr, help, x1, 4 * H / 5 - h2 / 2, w1, h2);
      }
    }
    cairo_surface_flush(record->surface);
    records.push_back(std::move(record));
  }
  if (display) XFlush(display);
  // The pictures were painted once above and are not needed by the loop.
  if (picture) cairo_surface_destroy(picture);
  if (help) cairo_surface_destroy(help);

  // Each frame the dots are drawn once into this image, which is then copied to every window.
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 60);
  cairo_t* graphics = cairo_create(image);
  cairo_set_antialias(graphics, CAIRO_ANTIALIAS_GOOD);

  const DWORD start = timeGetTime();
  while (m_Running.load()) {
    // At 0.0007 per ms, one 1.5-long cycle of a dot takes about 2143 ms.
    const float t = static_cast<float>(timeGetTime() - start) * 0.0007f;
    cairo_set_operator(graphics, CAIRO_OPERATOR_SOURCE);
    SetColour(graphics, 0xFE000000u);
    cairo_paint(graphics);
    cairo_set_operator(graphics, CAIRO_OPERATOR_OVER);
    // Each further dot runs 0.1 phase ahead of the one before.
    for (float k = 0.0f; k < 0.5f; k += 0.1f) DrawDot(graphics, m_Colour, t + k, 60.0f, 3.7f);
    cairo_surface_flush(image);
    for (const auto& record : records) {
      // For example, with scale 0.5 the 60 px image becomes 30 px, centred on centreX and centreY.
      const int s = static_cast<int>(60.0f * record->scale);
      cairo_t* cr = record->graphics;
      cairo_save(cr);
      cairo_translate(cr, record->centreX - s / 2, record->centreY - s / 2);
      cairo_scale(cr, s / 60.0, s / 60.0);
      cairo_set_source_surface(cr, image, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_surface_flush(record->surface);
    }
    if (display) XFlush(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  cairo_destroy(graphics);
  cairo_surface_destroy(image);
  // The window surfaces are destroyed before the X connection they use is closed.
  records.clear();
  if (display) XCloseDisplay(display);
}
