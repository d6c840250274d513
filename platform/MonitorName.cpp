#include "platform/MonitorName.h"

#include <cstdlib>
#include <mutex>

namespace plat {

std::string EdidMonitorName(const unsigned char* edid, size_t size) {
  static const unsigned char kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  if (!edid || size < 128) return std::string();
  for (int i = 0; i < 8; ++i)
    if (edid[i] != kHeader[i]) return std::string();
  unsigned sum = 0;
  for (int i = 0; i < 128; ++i) sum += edid[i];
  if (sum % 256 != 0) return std::string();
  // Four 18-byte descriptors; a display descriptor starts with two zero
  // bytes and has its tag in its fourth byte, its text in the last 13.
  for (int at = 54; at < 126; at += 18) {
    const unsigned char* d = edid + at;
    if (d[0] != 0 || d[1] != 0 || d[3] != 0xFC) continue;
    std::string name;
    for (int i = 5; i < 18 && d[i] != 0x0A; ++i) {
      // Printable ASCII only: the block is the monitor's, not ours.
      if (d[i] < 0x20 || d[i] > 0x7E) return std::string();
      name += static_cast<char>(d[i]);
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    size_t first = name.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : name.substr(first);
  }
  return std::string();
}

std::wstring GenericMonitorName(int number, const std::string& language) {
  const wchar_t* word = L"Monitor";
  if (language == "fr") word = L"Moniteur";
  if (language == "ru") word = L"Монитор";
  return std::wstring(word) + L" " + std::to_wstring(number);
}

namespace {
std::mutex g_languageLock;
std::string g_language;
}  // namespace

void SetSystemTextLanguage(const std::string& tag) {
  std::lock_guard<std::mutex> lock(g_languageLock);
  g_language = tag.substr(0, 2);
}

std::string SystemTextLanguage() {
  {
    std::lock_guard<std::mutex> lock(g_languageLock);
    if (!g_language.empty()) return g_language;
  }
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    // The first two letters, or the one a name such as "C" has.
    const std::string tag(value, value[1] ? 2 : 1);
    if (tag == "C" || tag == "C." || tag == "PO") return "en";
    return tag;
  }
  return "en";
}

}  // namespace plat
