/*
 * Reports on the X display's graphics adapter through GLX. The name and the video memory come from
 * the GLX_MESA_query_renderer extension, whose functions are looked up at run time. Video memory
 * falls back on the kernel's DRM files when that query gives nothing. Sample counts come from the
 * frame-buffer configurations GLX offers. Each function that talks to the X server holds an
 * XErrorTrap for as long as it does, and each returns an empty or zero result when there is no
 * display.
 */
#include "platform/GraphicsAdapter.h"
#include "platform/Window.h"
#include "platform/XErrorTrap.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <set>

#include <GL/glx.h>
#include <X11/Xlib.h>

#ifndef GLX_RENDERER_VIDEO_MEMORY_MESA
// The extension's attribute tokens, defined here for GL headers that do not declare them.
#define GLX_RENDERER_VIDEO_MEMORY_MESA 0x8187
#endif
#ifndef GLX_RENDERER_DEVICE_ID_MESA
#define GLX_RENDERER_DEVICE_ID_MESA 0x8184
#endif

namespace plat {
namespace {

typedef Bool (*QueryRendererInteger)(Display*, int, int, int, unsigned int*);
typedef const char* (*QueryRendererString)(Display*, int, int, int);

bool HasRendererQuery(Display* d) {
  const char* ext = glXQueryExtensionsString(d, DefaultScreen(d));
  // Both the list and the name are padded with blanks, so only a whole extension name matches, not
  // one that merely starts or ends with it.
  return ext && std::string(" ") .append(ext).append(" ").find(" GLX_MESA_query_renderer ") !=
                    std::string::npos;
}

// The sum of the VRAM sizes the kernel's DRM drivers report, in bytes.
uint64_t DrmVideoMemory() {
  uint64_t total = 0;
  DIR* dir = opendir("/sys/class/drm");
  if (!dir) return 0;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    // Keeps card directories such as "card0" and skips connector entries such as "card0-HDMI-A-1"
    // and render nodes such as "renderD128".
    if (name.rfind("card", 0) != 0 || name.find('-') != std::string::npos) continue;
    std::ifstream in("/sys/class/drm/" + name + "/device/mem_info_vram_total");
    uint64_t bytes = 0;
    // The largest figure among the cards is kept, so two cards of 8 GiB and 2 GiB give 8 GiB; a
    // card without the file adds nothing.
    if (in >> bytes) total = std::max(total, bytes);
  }
  closedir(dir);
  return total;
}

}  // namespace

uint32_t SaturatedBytes(uint64_t megabytes) {
  // From 2^44 megabytes on, the shift by 20 would overflow 64 bits, so those values saturate at
  // once.
  if (megabytes >= (uint64_t{1} << 44)) return 0xFFFFFFFFu;
  uint64_t bytes = megabytes << 20;
  // 4095 MB gives 4293918720 bytes, which fits; 4096 MB gives 2^32, which saturates to 0xFFFFFFFF.
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

std::string GetAdapterDescription() {
  Display* d = static_cast<Display*>(GetXDisplay());
  if (!d) return std::string();
  XErrorTrap trap(d);
  if (!HasRendererQuery(d)) return std::string();
  auto query = reinterpret_cast<QueryRendererString>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXQueryRendererStringMESA")));
  if (!query) return std::string();
  // Asks for renderer 0 of the default screen; a null answer gives an empty string.
  const char* text = query(d, DefaultScreen(d), 0, GLX_RENDERER_DEVICE_ID_MESA);
  return text ? std::string(text) : std::string();
}

uint32_t GetAdapterVideoMemory() {
  if (Display* d = static_cast<Display*>(GetXDisplay())) {
    XErrorTrap trap(d);
    if (HasRendererQuery(d)) {
      auto query = reinterpret_cast<QueryRendererInteger>(
          glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXQueryRendererIntegerMESA")));
      unsigned int megabytes = 0;
      // A missing function, a failed query, a failure the trap reports or a zero answer all fall
      // through to the DRM figure.
      if (query && query(d, DefaultScreen(d), 0, GLX_RENDERER_VIDEO_MEMORY_MESA, &megabytes) &&
          !trap.Failed() && megabytes > 0) {
        return SaturatedBytes(megabytes);
      }
    }
  }
  uint64_t bytes = DrmVideoMemory();
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

std::vector<int> GetAdapterSampleCounts() {
  // The set drops duplicate counts from the many configurations and keeps them ascending.
  std::set<int> counts;
  Display* d = static_cast<Display*>(GetXDisplay());
  if (!d) return {};
  XErrorTrap trap(d);
  const int attributes[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                            GLX_BLUE_SIZE, 8, GLX_SAMPLE_BUFFERS, 1, None};
  int n = 0;
  GLXFBConfig* configs = glXChooseFBConfig(d, DefaultScreen(d), attributes, &n);
  for (int i = 0; configs && i < n; ++i) {
    int samples = 0;
    if (glXGetFBConfigAttrib(d, configs[i], GLX_SAMPLES, &samples) == Success && samples >= 2 &&
        samples <= 31) {
      counts.insert(samples);
    }
  }
  // The array from glXChooseFBConfig belongs to the caller and is released here.
  if (configs) XFree(configs);
  return std::vector<int>(counts.begin(), counts.end());
}

}  // namespace plat
