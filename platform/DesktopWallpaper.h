// The user's desktop wallpaper, as the desktop publishes it, and a watch of
// its changes.
//
// Wallpaper setters publish the picture they put on the root window as the
// root window's properties "_XROOTPMAP_ID" and "ESETROOT_PMAP_ID" (the
// pixmap's id). A GNOME-family desktop keeps its background in the settings
// "picture-uri" and "picture-uri-dark" of the schema
// "org.gnome.desktop.background"; they are watched only where that schema is
// installed.
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <string>

namespace plat {

constexpr const char* kDesktopBackgroundSchema = "org.gnome.desktop.background";

class DesktopWallpaperWatch {
 public:
  // Watches on a connection of its own to the default display; schema is the
  // desktop's background schema (without it, only the root window counts).
  explicit DesktopWallpaperWatch(const char* schema = kDesktopBackgroundSchema);
  ~DesktopWallpaperWatch();
  DesktopWallpaperWatch(const DesktopWallpaperWatch&) = delete;
  DesktopWallpaperWatch& operator=(const DesktopWallpaperWatch&) = delete;

  // An auto-reset event, signalled once a watched value has been written
  // since the last wait that found it signalled; a wait with time-out 0
  // polls. Other properties of the root window never signal it. The watch
  // owns the handle. Null when there is no display.
  HANDLE Event() const { return m_Event; }

  // The watched values as one text: a line "name=value" for each, in a fixed
  // order; a value that is missing (or cannot be read) is empty.
  std::wstring Read();

  // True when the background setting is watched (its schema is installed).
  bool WatchesBackgroundSetting() const;

  struct State;

 private:
  std::shared_ptr<State> m_State;
  HANDLE m_Event = nullptr;
};

}  // namespace plat
