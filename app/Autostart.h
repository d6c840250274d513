// The wallpaper's autostart at log-on: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/HalvenorAnimatedWallpaper.desktop, whose Exec
// line is the command followed by the log-on argument. An empty command
// writes the entry as hidden, which starts nothing.
#pragma once

#include <string>

// The argument that the entry adds after the command: a viewer started with
// it was started by the session at log-on. It holds none of the viewer's
// other switches ("/w", "/a", "/SHOW...").
extern const char kLogonArgument[];

// The command of the entry, without the log-on argument; false when there is no entry, it is hidden, or
// its command is empty.
bool ReadAutostartEntry(std::wstring& command);
bool WriteAutostartEntry(const std::wstring& command);
std::string AutostartEntryPath();
