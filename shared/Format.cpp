#include "shared/Format.h"

#include "platform/Text.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <vector>

namespace {

constexpr size_t kInitialUnits = 2048;
constexpr size_t kGrowSlack = 10;

struct NarrowBuffer {
  std::mutex mutex;
  std::vector<char> units;
};
struct WideBuffer {
  std::mutex mutex;
  std::vector<wchar_t> units;
};

NarrowBuffer& Narrow() {
  static NarrowBuffer b;
  return b;
}
WideBuffer& Wide() {
  static WideBuffer b;
  return b;
}

// Counts the wide characters a format produces without keeping them: the C
// library has no counting mode for wide formats, so print into a memory
// stream. Negative on a formatting error.
long CountWide(const wchar_t* format, va_list args) {
  wchar_t* mem = nullptr;
  size_t size = 0;
  FILE* f = open_wmemstream(&mem, &size);
  if (!f) return -1;
  int n = vfwprintf(f, format, args);
  fclose(f);
  free(mem);
  return n;
}

}  // namespace

std::string FormatString(const char* format, ...) {
  if (!format) return std::string();
  NarrowBuffer& b = Narrow();
  std::lock_guard<std::mutex> lock(b.mutex);
  if (b.units.empty()) b.units.assign(kInitialUnits, '\0');
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  int needed = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (needed < 0) {  // no usable length: nothing to return
    va_end(again);
    return std::string();
  }
  if (static_cast<size_t>(needed) + 1 > b.units.size())
    b.units.resize(static_cast<size_t>(needed) + kGrowSlack, '\0');
  int written = vsnprintf(b.units.data(), b.units.size(), format, again);
  va_end(again);
  if (written < 0) return std::string();
  return std::string(b.units.data(), static_cast<size_t>(written));
}

std::wstring FormatWString(const wchar_t* format, ...) {
  if (!format) return std::wstring();
  WideBuffer& b = Wide();
  std::lock_guard<std::mutex> lock(b.mutex);
  if (b.units.empty()) b.units.assign(kInitialUnits, L'\0');
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  // Most texts fit the buffer at once; only a failure needs the count.
  int written = vswprintf(b.units.data(), b.units.size(), format, args);
  va_end(args);
  if (written < 0) {
    va_list counting;
    va_copy(counting, again);
    long needed = CountWide(format, counting);
    va_end(counting);
    if (needed < 0) {
      va_end(again);
      return std::wstring();
    }
    if (static_cast<size_t>(needed) + 1 > b.units.size())
      b.units.resize(static_cast<size_t>(needed) + kGrowSlack, L'\0');
    written = vswprintf(b.units.data(), b.units.size(), format, again);
  }
  va_end(again);
  if (written < 0) return std::wstring();
  return std::wstring(b.units.data(), static_cast<size_t>(written));
}

std::wstring Utf8ToWide(const std::string& text) {
  static std::vector<wchar_t> buffer;
  const char* s = text.c_str();  // stops at the first null, as a C string does
  int needed = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  if (needed <= 0) return std::wstring();
  if (buffer.size() < static_cast<size_t>(needed)) buffer.resize(static_cast<size_t>(needed));
  int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, buffer.data(), static_cast<int>(buffer.size()));
  if (n <= 0) return std::wstring();
  return std::wstring(buffer.data());
}

std::string WideToUtf8(const std::wstring& text) {
  static std::vector<char> buffer;
  const wchar_t* s = text.c_str();
  int needed = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  if (buffer.size() < static_cast<size_t>(needed)) buffer.resize(static_cast<size_t>(needed));
  int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, buffer.data(), static_cast<int>(buffer.size()),
                              nullptr, nullptr);
  if (n <= 0) return std::string();
  return std::string(buffer.data());
}

namespace {
template <typename Str>
bool AllDigits(const Str& text) {
  if (text.empty()) return false;
  for (auto c : text) {
    // Only "0" to "9": the test must not depend on the sign of char or on
    // characters beyond the default locale's range.
    if (c < '0' || c > '9') return false;
  }
  return true;
}
}  // namespace

bool IsAllDigits(const std::string& text) { return AllDigits(text); }
bool IsAllDigitsW(const std::wstring& text) { return AllDigits(text); }

namespace format_detail {
size_t NarrowBufferSize() {
  std::lock_guard<std::mutex> lock(Narrow().mutex);
  return Narrow().units.size();
}
size_t WideBufferSize() {
  std::lock_guard<std::mutex> lock(Wide().mutex);
  return Wide().units.size();
}
}  // namespace format_detail
