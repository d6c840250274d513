/*
 * Keeps the user's XDG autostart entry that starts the program at logon. WriteAutostartEntry
 * stores the command with " /logon" appended and escaped for the Exec key, or writes Hidden=true
 * for an empty command. ReadAutostartEntry undoes the escaping, strips that suffix, and reports no
 * entry when it is hidden or has no command. Writes go to a temporary file renamed over the entry.
 */
#include "app/Autostart.h"
#include "platform/Text.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

const char kLogonArgument[] = "/logon";

namespace {

// The Exec value: '\\', '`' and '$' are escaped with a backslash, and so is
// a '"' inside the quoted program path (only its two enclosing quotes stay
// bare); '%' is doubled everywhere, as field codes begin with it.
std::string EscapeExec(const std::string& command) {
  // The program's closing quote: the last quote that ends a word.
  size_t close = std::string::npos;
  if (!command.empty() && command[0] == '"') {
    // Scans back from the end to index 1 for a quote that ends a word; for the command "/a b/app"
    // /logon that is the quote right after app.
    for (size_t i = command.size(); i-- > 1;) {
      if (command[i] == '"' && (i + 1 == command.size() || command[i + 1] == ' ')) {
        close = i;
        break;
      }
    }
  }
  std::string out;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    // Only characters strictly between the two enclosing quotes count as quoted, so those two
    // quotes stay bare.
    const bool quoted = close != std::string::npos && i > 0 && i < close;
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (c == '\\' || c == '`' || c == '$' || (quoted && c == '"')) out += '\\';
    out += c;
  }
  return out;
}

std::string UnescapeExec(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash is dropped and the character after it kept as is, and "%%" becomes one "%"; a
    // lone trailing backslash stays.
    if (value[i] == '\\' && i + 1 < value.size()) {
      ++i;
    } else if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') {
      ++i;
    }
    out += value[i];
  }
  return out;
}

}  // namespace

std::string AutostartEntryPath() {
  std::string base;
  // With neither XDG_CONFIG_HOME nor HOME set the path is empty, which the writer refuses and the
  // reader cannot open.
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
  // Strips the " /logon" the writer appends, so a written command reads back unchanged.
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
  // Creates the config directory, then autostart; the results are ignored, since both fail when
  // the directories already exist.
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
  // The rename puts the finished file in place in one step.
  return rename(temp.c_str(), path.c_str()) == 0;
}
