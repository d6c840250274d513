// The desktop wallpaper watch on X11 and GIO (see DesktopWallpaper.h).
//
// The watch has an X connection of its own, on which it selects the root
// window's property changes, and a main context of its own, to which the
// settings object delivers its change signals. Neither has a thread: a wait on
// the watch's event takes in what has arrived.
#include "platform/DesktopWallpaper.h"

#include "platform/Sync.h"
#include "platform/Text.h"
#include "platform/XErrorTrap.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace plat {

namespace {

constexpr const char* kRootProperties[] = {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"};
constexpr const char* kBackgroundKeys[] = {"picture-uri", "picture-uri-dark"};

}  // namespace

struct DesktopWallpaperWatch::State {
  Display* display = nullptr;
  Window root = None;
  std::vector<Atom> atoms;
  GMainContext* context = nullptr;
  GSettings* settings = nullptr;
  std::vector<std::string> keys;  // the background keys the schema has
  bool changed = false;

  ~State() {
    if (settings) {
      g_signal_handlers_disconnect_by_data(settings, this);
      g_object_unref(settings);
    }
    if (context) {
      // Signals still queued for this context go with it.
      while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);
      g_main_context_unref(context);
    }
    if (display) XCloseDisplay(display);
  }

  static void OnSettingChanged(GSettings*, const char* key, gpointer data) {
    auto* self = static_cast<State*>(data);
    for (const std::string& k : self->keys) {
      if (key && k == key) self->changed = true;
    }
  }

  void StartSettings(const char* schemaId) {
    if (!schemaId) return;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, schemaId, TRUE) : nullptr;
    if (!schema) return;
    for (const char* key : kBackgroundKeys) {
      if (g_settings_schema_has_key(schema, key)) keys.push_back(key);
    }
    if (!keys.empty()) {
      context = g_main_context_new();
      // The settings object delivers its signals to the context that is the
      // thread's default when it is made.
      g_main_context_push_thread_default(context);
      settings = g_settings_new_full(schema, nullptr, nullptr);
      g_signal_connect(settings, "changed", G_CALLBACK(OnSettingChanged), this);
      g_main_context_pop_thread_default(context);
      // A key signals its changes only once it has been read.
      for (const std::string& key : keys) g_free(g_settings_get_string(settings, key.c_str()));
    }
    g_settings_schema_unref(schema);
  }

  void StartRoot() {
    display = XOpenDisplay(nullptr);
    if (!display) return;
    root = DefaultRootWindow(display);
    for (const char* name : kRootProperties) atoms.push_back(XInternAtom(display, name, False));
    XErrorTrap trap(display);
    XSelectInput(display, root, PropertyChangeMask);
    XSync(display, False);
  }

  // Takes in the events that have arrived; true when a watched value changed
  // since the last call that answered true.
  bool TakeChanges() {
    if (display) {
      while (XPending(display)) {
        XEvent ev;
        XNextEvent(display, &ev);
        if (ev.type != PropertyNotify || ev.xproperty.window != root) continue;
        for (Atom a : atoms) {
          if (ev.xproperty.atom == a) changed = true;
        }
      }
    }
    if (context) {
      while (g_main_context_iteration(context, FALSE)) {
      }
    }
    bool was = changed;
    changed = false;
    return was;
  }

  std::string RootValue(Atom atom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    XErrorTrap trap(display);
    if (XGetWindowProperty(display, root, atom, 0, 1, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
      if (type != None && format == 32 && count == 1) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%lx", reinterpret_cast<unsigned long*>(data)[0]);
        out = text;
      }
      XFree(data);
    }
    if (trap.Failed()) out.clear();
    return out;
  }
};

namespace {

class WatchHandle : public KernelObject {
 public:
  explicit WatchHandle(std::shared_ptr<DesktopWallpaperWatch::State> state)
      : m_State(std::move(state)) {}

  DWORD Wait(DWORD milliseconds) override {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      if (m_State->TakeChanges()) return WAIT_OBJECT_0;
      long long waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
      if (milliseconds != INFINITE && waited >= milliseconds) return WAIT_TIMEOUT;
      // Wakes for X events at once, for settings within a short slice.
      long long slice = 20;
      if (milliseconds != INFINITE) slice = std::min<long long>(slice, milliseconds - waited);
      if (m_State->display) {
        pollfd p{ConnectionNumber(m_State->display), POLLIN, 0};
        poll(&p, 1, static_cast<int>(slice));
      } else {
        poll(nullptr, 0, static_cast<int>(slice));
      }
    }
  }

 private:
  std::shared_ptr<DesktopWallpaperWatch::State> m_State;
};

}  // namespace

DesktopWallpaperWatch::DesktopWallpaperWatch(const char* schema)
    : m_State(std::make_shared<State>()) {
  m_State->StartRoot();
  m_State->StartSettings(schema);
  if (m_State->display || m_State->settings) m_Event = AddHandle(new WatchHandle(m_State));
}

DesktopWallpaperWatch::~DesktopWallpaperWatch() {
  if (m_Event) CloseHandle(m_Event);
}

bool DesktopWallpaperWatch::WatchesBackgroundSetting() const { return m_State->settings != nullptr; }

std::wstring DesktopWallpaperWatch::Read() {
  std::string text;
  for (size_t i = 0; i < m_State->atoms.size(); ++i) {
    text += std::string(kRootProperties[i]) + "=" + m_State->RootValue(m_State->atoms[i]) + "\n";
  }
  for (const std::string& key : m_State->keys) {
    gchar* value = g_settings_get_string(m_State->settings, key.c_str());
    text += key + "=" + (value ? value : "") + "\n";
    g_free(value);
  }
  return Utf8ToWideString(text);
}

}  // namespace plat
