// Message formatting and UTF-8 / wide text conversions shared by both programs.
#pragma once

#include <cstddef>
#include <string>

// printf-style formatting into a new string. Wide formats take wide string
// arguments with "%ls". A format the C library cannot apply (for instance a
// wide argument that has no narrow form) gives an empty string.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::wstring FormatWString(const wchar_t* format, ...);

// UTF-8 <-> wide conversion. Both stop at the first null character of the
// input; invalid sequences become U+FFFD. They work through shared buffers
// without a lock: callers on several threads serialise their calls.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// True when the text is not empty and holds only the digits 0 to 9.
bool IsAllDigits(const std::string& text);
bool IsAllDigitsW(const std::wstring& text);

namespace format_detail {
// Sizes of the shared formatter buffers, in units (for tests).
size_t NarrowBufferSize();
size_t WideBufferSize();
}  // namespace format_detail
