// Text conversions of the platform layer.
//
// wchar_t holds one Unicode code point here (UTF-32), so a wide string is a
// sequence of code points; surrogate halves and values above U+10FFFF are not
// characters and convert to U+FFFD, as do malformed UTF-8 sequences.
#pragma once

#include "platform/WinTypes.h"

#include <string>

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// The documented contract: with a destination size of 0 the number of units
// needed is returned; a length of -1 converts up to and including the null;
// 0 means failure (see GetLastError). Code pages other than UTF-8 go through
// iconv ("CP1251", "CP1252", ...); CP_ACP is the charset of the user's locale.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out,
                        int outSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out,
                        int outSize, LPCSTR defaultChar, BOOL* usedDefaultChar);

namespace plat {

// Stateless conversions, safe on any thread. They convert the whole string,
// embedded nulls included.
std::wstring Utf8ToWideString(const std::string& text);
std::string WideToUtf8String(const std::wstring& text);

// Case folding for names compared without regard to case (registry keys and
// values): lower case for the Latin, Greek and Cyrillic letters.
std::wstring FoldCase(const std::wstring& text);
wchar_t FoldChar(wchar_t c);

}  // namespace plat
