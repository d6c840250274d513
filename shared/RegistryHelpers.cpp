/*
 * Wraps the registry calls of platform/Registry.h into single-value reads and writes, and adds
 * small system helpers: a counter-based clock estimate, file size and existence, a locale check,
 * an administrator check and a bounded random number. Each registry function opens (or creates)
 * its key, queries or sets one value and closes the key before returning, so no handle outlives a
 * call; all of them return 0 or E_FAIL and take their access view from ViewFlag. The clock
 * estimate runs MeasureCycles over BusyWait and over BusyWaitOverhead and subtracts the second
 * count from the first.
 */
#include "shared/RegistryHelpers.h"

#include "platform/Random.h"
#include "platform/System.h"
#include "platform/Time.h"

#include <cstdio>
#include <vector>

#include <grp.h>
#include <unistd.h>

namespace {
// Adds KEY_WOW64_64KEY only when the 64-bit view is asked for and the process runs under WOW64;
// since IsRunningOnWow64 returns false, this always yields 0 here.
REGSAM ViewFlag(bool use64BitView) {
  return (use64BitView && IsRunningOnWow64()) ? KEY_WOW64_64KEY : 0;
}
}  // namespace

bool IsRunningOnWow64() { return false; }

int RegReadString(HKEY root, const wchar_t* subKey, const wchar_t* valueName, std::wstring& out,
                  bool use64BitView) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subKey, 0, KEY_READ | ViewFlag(use64BitView), &key) != ERROR_SUCCESS)
    return E_FAIL;
  // The first query passes no buffer, so it only reports the type and the byte size; non-REG_SZ
  // values and empty ones are rejected before anything is allocated.
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_SZ || size == 0) {
    RegCloseKey(key);
    return E_FAIL;
  }
  // One spare zeroed character keeps the text terminated even when the stored value has no
  // terminator; for example, a 10-byte value gives a 6-character buffer with 5 usable characters.
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
  DWORD got = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
  if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                       &got) != ERROR_SUCCESS) {
    RegCloseKey(key);
    return E_FAIL;
  }
  // The scan stops at the first NUL, so a stored terminator or embedded NUL ends the string
  // instead of being copied into out.
  size_t chars = got / sizeof(wchar_t);
  size_t len = 0;
  while (len < chars && buffer[len] != L'\0') ++len;
  out.assign(buffer.data(), len);
  return RegCloseKey(key) == ERROR_SUCCESS ? 0 : E_FAIL;
}

static int WriteString(HKEY root, const wchar_t* subKey, const wchar_t* valueName,
                       const std::wstring& text, REGSAM view) {
  HKEY key = nullptr;
  // Creates the key if it is missing and opens it if it exists.
  if (RegCreateKeyExW(root, subKey, 0, const_cast<wchar_t*>(L""), REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE | view, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return E_FAIL;
  // The size is the character count times the wide character size with no terminator, matching
  // what RegReadString accepts.
  if (RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                     static_cast<DWORD>(text.size() * sizeof(wchar_t))) != ERROR_SUCCESS) {
    RegCloseKey(key);
    return E_FAIL;
  }
  // Flushes so the value is committed before the key is closed.
  RegFlushKey(key);
  RegCloseKey(key);
  return 0;
}

int RegWriteString(HKEY root, const wchar_t* subKey, const wchar_t* valueName,
                   const std::wstring& text, bool use64BitView) {
  return WriteString(root, subKey, valueName, text, ViewFlag(use64BitView));
}

int RegWriteString64(HKEY root, const wchar_t* subKey, const wchar_t* valueName,
                     const std::wstring& text) {
  // Always asks for the 64-bit view, whatever the caller's node uses.
  return WriteString(root, subKey, valueName, text, ViewFlag(true));
}

int RegReadDword(HKEY root, const wchar_t* subKey, const wchar_t* valueName, DWORD* out,
                 bool use64BitView) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subKey, 0, KEY_READ | ViewFlag(use64BitView), &key) != ERROR_SUCCESS)
    return E_FAIL;
  DWORD type = 0, value = 0, size = sizeof(value);
  LONG rc = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  // The key is closed before the result is checked, so every return path below has already
  // released it.
  RegCloseKey(key);
  // Only a REG_DWORD of exactly four bytes counts; a null out fails even when the value was read.
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value) || !out) return E_FAIL;
  *out = value;
  return 0;
}

uint64_t MeasureCycles(void (*callback)(int), int arg) {
  uint64_t start = plat::ReadTimeStampCounter();
  try {
    callback(arg);
  } catch (...) {
    // All bits set marks a callback that threw, so callers can tell it apart from a real tick
    // count.
    return ~0ull;
  }
  return plat::ReadTimeStampCounter() - start;
}

void BusyWait(int milliseconds) {
  LARGE_INTEGER freq, start, now;
  if (!QueryPerformanceFrequency(&freq)) return;
  // Converts milliseconds to counter ticks; with a frequency of 10,000,000 this is 10,000 ticks
  // per millisecond, or 500,000 for 50 ms.
  LONGLONG target = (freq.QuadPart / 1000) * milliseconds;
  QueryPerformanceCounter(&start);
  do {
    QueryPerformanceCounter(&now);
  } while (now.QuadPart - start.QuadPart < target);
}

void BusyWaitOverhead(int milliseconds) {
  LARGE_INTEGER freq, start, now;
  if (!QueryPerformanceFrequency(&freq)) return;
  // Performs the same setup and counter calls as BusyWait without the loop; volatile keeps the
  // target computation from being dropped, so the difference between the two measurements is the
  // spin alone.
  volatile LONGLONG target = (freq.QuadPart / 1000) * milliseconds;
  (void)target;
  QueryPerformanceCounter(&start);
  QueryPerformanceCounter(&now);
}

int EstimateCpuClockMhz() {
  uint64_t c1 = MeasureCycles(BusyWait, 50);
  uint64_t c2 = MeasureCycles(BusyWaitOverhead, 50);
  // The tick difference covers 50 ms, that is 50,000 microseconds, so dividing gives ticks per
  // microsecond, which is MHz; 150,000,000 ticks give 3000.
  return static_cast<int>(static_cast<int64_t>(c1 - c2) / 50000);
}

long GetFileLength(const char* path, bool* opened) {
  FILE* f = path ? fopen(path, "rb") : nullptr;
  if (!f) {
    if (opened) *opened = false;
    return 0;
  }
  // A freshly opened file sits at 0; the position is saved and restored around the seek to the
  // end.
  long pos = ftell(f);
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, pos, SEEK_SET);
  fclose(f);
  if (opened) *opened = true;
  return size;
}

bool IsCelsiusDefault() {
  DWORD geo = 0;
  // With LOCALE_RETURN_NUMBER the call writes the number into the DWORD rather than text; if it
  // fails the answer defaults to Celsius.
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_RETURN_NUMBER | LOCALE_IGEOID,
                     reinterpret_cast<LPSTR>(&geo), sizeof(geo)) == 0)
    return true;
  return geo != 24 && geo != 244;
}

bool FileExists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

bool IsUserAdmin() {
  if (geteuid() == 0) return true;
  // Members of the administrators' groups may act as the superuser.
  int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  count = getgroups(count, groups.data());
  for (int i = 0; i < count; ++i) {
    if (const group* g = getgrgid(groups[static_cast<size_t>(i)])) {
      std::string name = g->gr_name;
      if (name == "sudo" || name == "wheel" || name == "admin") return true;
    }
  }
  return false;
}

// Both bounds are inclusive: low 3 and high 5 give 3 plus a remainder of 0 to 2.
int RandomInRange(int low, int high) { return low + plat::rand() % (high - low + 1); }
