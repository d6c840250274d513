// The wallpaper's autostart at log-on: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/HalvenorAnimatedWallpaper.desktop, whose Exec
// line is the command. An empty command writes the entry as hidden, which
// starts nothing.
#pragma once

#include <string>

// The command of the entry; false when there is no entry, it is hidden, or
// its command is empty.
bool ReadAutostartEntry(std::wstring& command);
bool WriteAutostartEntry(const std::wstring& command);
std::string AutostartEntryPath();
