/*
 * Answers Windows-style queries from the host system: a per-thread last error, file attributes
 * taken from stat mode bits, and the user's language and geographical location parsed from the
 * locale environment variables.
 */
#include "platform/System.h"
#include "platform/Text.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

namespace {
// Being thread_local, a SetLastError on one thread never changes what another thread's
// GetLastError reads.
thread_local DWORD g_lastError = 0;

DWORD AttributesOf(const char* path) {
  struct stat st;
  // A null or empty path and any stat failure all answer INVALID_FILE_ATTRIBUTES with
  // ERROR_FILE_NOT_FOUND.
  if (!path || !*path || stat(path, &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attrs = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
  // Read-only means no write bit for user, group or other: a 0644 file gives
  // FILE_ATTRIBUTE_NORMAL, a 0444 file FILE_ATTRIBUTE_READONLY, a 0555 folder 0x11.
  if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) attrs |= FILE_ATTRIBUTE_READONLY;
  return attrs ? attrs : FILE_ATTRIBUTE_NORMAL;
}

struct GeoEntry {
  const char* territory;
  DWORD geoId;
};

// Geographical location ids of the territories the program cares about:
// those that use Fahrenheit and those of its languages.
const GeoEntry kGeoIds[] = {
    {"US", 244}, {"BZ", 24}, {"DE", 94}, {"FR", 84}, {"RU", 203}, {"GB", 242}, {"CA", 39},
};

std::string LocaleForMeasurement() {
  // The first non-empty variable wins.
  for (const char* var : {"LC_ALL", "LC_MEASUREMENT", "LANG"}) {
    const char* v = getenv(var);
    if (v && *v) return v;
  }
  return std::string();
}
}  // namespace

std::string plat::UserLanguage() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = getenv(var);
    if (!v || !*v) continue;
    std::string language;
    // The run stops at the first character that is not a lower-case ASCII letter, so "de_DE.UTF-8"
    // gives "de" and an upper-case first letter gives nothing; the first set variable decides even
    // then.
    for (const char* c = v; *c >= 'a' && *c <= 'z'; ++c) language += *c;
    // "C", "POSIX" and "C.UTF-8" name no language.
    return language.size() >= 2 && language.size() <= 3 ? language : std::string();
  }
  return std::string();
}

DWORD GetLastError() { return g_lastError; }
void SetLastError(DWORD code) { g_lastError = code; }

DWORD GetFileAttributesA(LPCSTR path) { return AttributesOf(path); }

DWORD GetFileAttributesW(LPCWSTR path) {
  if (!path) return AttributesOf(nullptr);
  return AttributesOf(plat::WideToUtf8String(path).c_str());
}

int GetLocaleInfoA(LCID, LCTYPE type, LPSTR data, int size) {
  if (type != (LOCALE_RETURN_NUMBER | LOCALE_IGEOID)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // "ll_TT.charset@modifier": the territory is the part after "_".
  std::string loc = LocaleForMeasurement();
  // With no "_" (for example "C" or no variable set) there is no territory.
  size_t us = loc.find('_');
  if (us == std::string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // "en_GB.UTF-8" gives "GB"; a territory missing from the table also ends in
  // ERROR_INVALID_PARAMETER.
  std::string territory = loc.substr(us + 1, 2);
  for (const GeoEntry& e : kGeoIds) {
    if (territory == e.territory) {
      // The buffer is checked only after a match; the id is copied as raw DWORD bytes in host
      // order.
      if (!data || size < static_cast<int>(sizeof(DWORD))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      memcpy(data, &e.geoId, sizeof(DWORD));
      return static_cast<int>(sizeof(DWORD));
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}
