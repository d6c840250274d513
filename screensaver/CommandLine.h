// The module's command line and the launch of the viewer.
#pragma once

#include <cstdint>
#include <string>

enum class RunMode { Settings, Preview, Launch, Exit, ChangePassword };

struct CommandLineRequest {
  RunMode mode = RunMode::Settings;
  uint32_t window = 0;  // the X window id given after the switch; 0 for none
};

// Reads the switch of a whole command line (program name first). A window
// number that does not fit in 32 bits counts as none (0).
CommandLineRequest ParseCommandLine(const std::wstring& commandLine);

// The path up to and including its last '/', or empty when it has none.
std::wstring GetDirectoryPart(const std::wstring& path);

// The folder of this program (with its trailing '/').
std::wstring GetModuleFolder();

// The viewer's full path: in the folder that the settings name ("AppPath",
// else the install locations of the uninstall keys), else beside this
// program. Never in the current directory. Empty when none exists.
std::wstring FindViewerPath();

// The folder the viewer runs in: "AppPath", else "InstallLocation", else
// the viewer's own folder.
std::wstring GetViewerWorkingDirectory(const std::wstring& viewerPath);

// Runs the viewer as the screensaver and waits until it ends. The viewer
// ends with this process: the termination signals received while it runs
// are passed on, and the kernel ends it should this process die. Returns
// the module's exit code: 0 after the viewer ran, 1 when it is missing or
// cannot be started (both told in a message box).
int LaunchViewer();
