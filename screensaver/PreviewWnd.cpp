/*
 * Shows a still picture inside a foreign X window. LoadPicture decodes an embedded resource into a
 * GdkPixbuf. RunPreview opens its own display connection, creates a child window the size of the
 * given parent and runs an event loop. On each exposure, Paint scales the picture to the current
 * size and writes it pixel by pixel into an XImage. Resizes of the parent are followed by resizing
 * the child, the loop ends when either window is destroyed, and X calls that can fail because the
 * parent has vanished run under an error trap.
 */
#include "screensaver/PreviewWnd.h"

#include "platform/Resources.h"
#include "platform/XErrorTrap.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <vector>

GdkPixbuf* LoadPicture(unsigned id) {
  // Resource type 10 is RCDATA, and both the id and the type are passed as integer resource names.
  HRSRC res = FindResourceW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(id)),
                            reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(10)));
  if (!res) return nullptr;
  HGLOBAL data = LoadResource(nullptr, res);
  const void* bytes = data ? LockResource(data) : nullptr;
  DWORD size = SizeofResource(nullptr, res);
  if (!bytes || size == 0) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* picture = nullptr;
  if (gdk_pixbuf_loader_write(loader, static_cast<const guchar*>(bytes), size, nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns its pixbuf, so an extra reference is taken before the loader is released;
    // that reference is the caller's.
    picture = gdk_pixbuf_loader_get_pixbuf(loader);
    if (picture) g_object_ref(picture);
  } else {
    // The loader is closed even after a failed write so it is finished before it is released.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return picture;
}

namespace {

// Counts the zero bits below the mask's lowest set bit; for example 0xff0000 gives 16, and a zero
// mask gives 0.
int ShiftOf(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++s;
  return s;
}

// Draws the picture stretched over the whole window.
void Paint(Display* d, Window w, GC gc, Visual* visual, int depth, GdkPixbuf* picture, int width,
           int height) {
  if (!picture || width <= 0 || height <= 0) return;
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(picture, width, height, GDK_INTERP_BILINEAR);
  if (!scaled) return;
  XImage* image = XCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  if (!image) {
    g_object_unref(scaled);
    return;
  }
  // Allocated with calloc because XDestroyImage frees the data together with the image.
  image->data = static_cast<char*>(std::calloc(static_cast<size_t>(image->bytes_per_line), height));
  const int rs = ShiftOf(visual->red_mask), gs = ShiftOf(visual->green_mask),
            bs = ShiftOf(visual->blue_mask);
  const int stride = gdk_pixbuf_get_rowstride(scaled), n = gdk_pixbuf_get_n_channels(scaled);
  const guchar* px = gdk_pixbuf_read_pixels(scaled);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* p = px + y * stride + x * n;
      // Each 8-bit channel is shifted to its mask's lowest bit and clipped to the mask. With
      // red_mask 0xff0000, a red byte 0x80 becomes 0x800000. A fourth (alpha) channel is ignored.
      unsigned long value = ((static_cast<unsigned long>(p[0]) << rs) & visual->red_mask) |
                            ((static_cast<unsigned long>(p[1]) << gs) & visual->green_mask) |
                            ((static_cast<unsigned long>(p[2]) << bs) & visual->blue_mask);
      XPutPixel(image, x, y, value);
    }
  }
  // The window may be gone by now. The trap keeps the resulting X error from ending the program,
  // and XSync makes that error arrive while the trap is active.
  plat::XErrorTrap trap(d);
  XPutImage(d, w, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
            static_cast<unsigned>(height));
  XSync(d, False);
  XDestroyImage(image);
  g_object_unref(scaled);
}

}  // namespace

int RunPreview(unsigned long parent) {
  // A zero parent means no window was given.
  if (!parent) return 0;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  plat::InstallXErrorHandler();
  Window child = 0;
  XWindowAttributes attributes{};
  {
    // The parent belongs to another program and may be gone already.
    plat::XErrorTrap trap(d);
    if (!XGetWindowAttributes(d, parent, &attributes) || trap.Failed()) {
      XCloseDisplay(d);
      return 0;
    }
    // X rejects zero sizes, hence the minimum of 1. The child takes the parent's visual and depth,
    // which Paint relies on.
    child = XCreateSimpleWindow(d, parent, 0, 0, std::max(1, attributes.width),
                                std::max(1, attributes.height), 0, 0, 0);
    XSelectInput(d, child, ExposureMask | StructureNotifyMask);
    XMapWindow(d, child);
    // XSync forces any error from the calls above to be reported while this trap is active.
    XSync(d, False);
    if (trap.Failed()) {
      XCloseDisplay(d);
      return 0;
    }
  }
  // The parent's size changes are followed.
  {
    plat::XErrorTrap trap(d);
    // A failure here is not fatal; the preview then runs without following the parent's size.
    XSelectInput(d, parent, StructureNotifyMask);
    XSync(d, False);
  }
  GdkPixbuf* picture = LoadPicture(kPreviewPictureId);
  GC gc = XCreateGC(d, child, 0, nullptr);
  int width = attributes.width, height = attributes.height;
  for (;;) {
    XEvent ev;
    XNextEvent(d, &ev);
    // The parent's DestroyNotify arrives only because StructureNotify was selected on it above.
    if (ev.type == DestroyNotify && (ev.xdestroywindow.window == child ||
                                     ev.xdestroywindow.window == parent)) {
      break;
    }
    if (ev.type == ConfigureNotify && ev.xconfigure.window == parent) {
      // The picture is drawn at the parent's size, and the child is stretched to match.
      width = ev.xconfigure.width;
      height = ev.xconfigure.height;
      plat::XErrorTrap trap(d);
      XResizeWindow(d, child, static_cast<unsigned>(std::max(1, width)),
                    static_cast<unsigned>(std::max(1, height)));
      XSync(d, False);
    }
    // A count of 0 marks the last Expose of a burst, so the window is painted once per burst.
    if (ev.type == Expose && ev.xexpose.window == child && ev.xexpose.count == 0) {
      Paint(d, child, gc, attributes.visual, attributes.depth, picture, width, height);
    }
  }
  if (picture) g_object_unref(picture);
  XFreeGC(d, gc);
  XCloseDisplay(d);
  return 0;
}
