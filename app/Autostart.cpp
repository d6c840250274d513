#include "app/Autostart.h"
#include "platform/Text.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

const char kLogonArgument[] = "/logon";

namespace {

// The Exec value escapes '\', '"', '`' and '$' inside quotes.
std::string EscapeExec(const std::string& command) {
  std::string out;
  for (char c : command) {
    if (c == '\\' || c == '`' || c == '$') out += '\\';
    out += c;
  }
  return out;
}

std::string UnescapeExec(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

}  // namespace

std::string AutostartEntryPath() {
  std::string base;
  if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    return std::string();
  }
  return base + "/autostart/HalvenorAnimatedWallpaper.desktop";
}

bool ReadAutostartEntry(std::wstring& command) {
  std::ifstream in(AutostartEntryPath());
  if (!in) return false;
  std::string line, exec;
  bool hidden = false;
  while (std::getline(in, line)) {
    if (line.rfind("Exec=", 0) == 0) exec = UnescapeExec(line.substr(5));
    if (line == "Hidden=true") hidden = true;
  }
  const std::string suffix = std::string(" ") + kLogonArgument;
  if (exec.size() >= suffix.size() &&
      exec.compare(exec.size() - suffix.size(), suffix.size(), suffix) == 0) {
    exec.resize(exec.size() - suffix.size());
  }
  if (hidden || exec.empty()) return false;
  command = plat::Utf8ToWideString(exec);
  return true;
}

bool WriteAutostartEntry(const std::wstring& command) {
  std::string path = AutostartEntryPath();
  if (path.empty()) return false;
  std::string dir = path.substr(0, path.rfind('/'));
  mkdir(dir.substr(0, dir.rfind('/')).c_str(), 0700);
  mkdir(dir.c_str(), 0700);
  std::ostringstream text;
  text << "[Desktop Entry]\nType=Application\nName=Quillmere 3D Animated Wallpaper\n";
  if (command.empty()) {
    text << "Hidden=true\n";
  } else {
    text << "Exec=" << EscapeExec(plat::WideToUtf8String(command) + " " + kLogonArgument)
         << "\n";
  }
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    if (!(out << text.str())) return false;
  }
  return rename(temp.c_str(), path.c_str()) == 0;
}
