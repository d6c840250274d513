/*
 * Converts between UTF-8, wide strings of code points and other code pages, and folds letter case.
 * UTF-8 goes through DecodeOne and EncodeOne; other code pages go through iconv in IconvConvert,
 * with UTF-32LE as the wide side and the charset named by CharsetOf. MultiByteToWideChar and
 * WideCharToMultiByte share the argument checks, the size query with a size of 0 and the
 * too-small-buffer failure.
 */
#include "platform/Text.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <iconv.h>
#include <langinfo.h>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Surrogate halves U+D800..U+DFFF and anything above U+10FFFF are not scalar values.
bool IsScalar(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

// Decodes one UTF-8 sequence at p (n bytes left); returns the bytes used.
size_t DecodeOne(const unsigned char* p, size_t n, char32_t& out) {
  unsigned char b = p[0];
  if (b < 0x80) {
    out = b;
    return 1;
  }
  size_t len;
  char32_t c, min;
  // Lead bytes 0xC0 and 0xC1 could only start overlong forms and 0xF5 up would pass U+10FFFF, so
  // they become one replacement for one byte.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2; c = b & 0x1F; min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3; c = b & 0x0F; min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4; c = b & 0x07; min = 0x10000;
  } else {
    out = kReplacement;
    return 1;
  }
  size_t i = 1;
  for (; i < len; ++i) {
    // The bad byte is not consumed, so the next call decodes it afresh: "\xE2\x82" at the end
    // gives one U+FFFD for 2 bytes.
    if (i >= n || (p[i] & 0xC0) != 0x80) {
      out = kReplacement;  // a truncated sequence: replace what was read
      return i;
    }
    c = (c << 6) | (p[i] & 0x3F);
  }
  // Overlong forms such as E0 80 80 (0 is below the 0x800 minimum) and encoded surrogates such as
  // ED A0 80 become U+FFFD yet consume all len bytes.
  if (c < min || !IsScalar(c)) {
    out = kReplacement;
    return len;
  }
  out = c;
  return len;
}

void EncodeOne(char32_t c, std::string& out) {
  if (!IsScalar(c)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string CharsetOf(UINT codePage) {
  if (codePage == CP_ACP) {
    const char* cs = nl_langinfo(CODESET);
    // nl_langinfo follows the locale chosen with setlocale; an empty answer falls back to the
    // ASCII charset name. Other code pages become "CP" plus the number, 1251 giving "CP1251".
    return cs && *cs ? cs : "ANSI_X3.4-1968";
  }
  return "CP" + std::to_string(codePage);
}

// Converts with iconv; false when the code page is unknown. Characters that
// cannot be converted become '?' (narrow) or U+FFFD (wide).
bool IconvConvert(const std::string& from, const std::string& to, const char* in, size_t inLen,
                  std::string& out, const char* fallback, size_t fallbackLen, size_t unit) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  // Four bytes per input byte fits UTF-32 output from one-byte input; when it is still too small
  // iconv stops with E2BIG and the loop resumes where it stopped, the buffer having been emptied
  // into out.
  std::vector<char> buf(4 * inLen + 16);
  char* src = const_cast<char*>(in);
  size_t left = inLen;
  while (left > 0) {
    char* dst = buf.data();
    size_t room = buf.size();
    size_t r = iconv(cd, &src, &left, &dst, &room);
    // Bytes converted before an error are kept ahead of the fallback.
    out.append(buf.data(), static_cast<size_t>(dst - buf.data()));
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: skip one input unit and put the fallback.
      out.append(fallback, fallbackLen);
      // unit is 1 for byte input and 4 for UTF-32 input, so one byte or one code point is dropped
      // per failure; min keeps a short trailing piece from running past the end.
      size_t skip = std::min(unit, left);
      src += skip;
      left -= skip;
    }
  }
  iconv_close(cd);
  return true;
}

}  // namespace

namespace plat {

std::wstring Utf8ToWideString(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    char32_t c;
    i += DecodeOne(p + i, n - i, c);
    out += static_cast<wchar_t>(c);
  }
  return out;
}

std::string WideToUtf8String(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) EncodeOne(static_cast<char32_t>(c), out);
  return out;
}

wchar_t FoldChar(wchar_t c) {
  if (c >= L'A' && c <= L'Z') return c + 32;
  if (c < 0x80) return c;
  // U+00C9 gives U+00E9; 0xD7 is the multiplication sign, which has no case.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;            // Latin-1
  // The excluded code points do not follow the pairing below; 0x178 is folded to 0xFF afterwards.
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
      c != 0x178) {
    // Latin Extended-A: pairs, upper case on the even (or odd) code point.
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // 0x100 (even) gives 0x101; 0x139 (odd, in an odd-upper run) gives 0x13A; a lower-case letter
    // comes back unchanged.
    if (oddUpper ? (c & 1) : !(c & 1)) return c + 1;
    return c;
  }
  if (c == 0x178) return 0xFF;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;           // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                          // Cyrillic
  // 0x400..0x40F fold to 0x450..0x45F.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

std::wstring FoldCase(const std::wstring& text) {
  std::wstring out(text);
  for (wchar_t& c : out) c = FoldChar(c);
  return out;
}

}  // namespace plat

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out,
                        int outSize) {
  (void)flags;
  if (!text || outSize < 0 || length < -1 || length == 0 || (outSize > 0 && !out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminating null is converted and counted, so "ab" needs 3 wide characters.
  size_t len = length == -1 ? strlen(text) + 1 : static_cast<size_t>(length);
  std::wstring wide;
  if (codePage == CP_UTF8) {
    wide = plat::Utf8ToWideString(std::string(text, len));
  } else {
    std::string bytes;
    const char32_t repl = kReplacement;
    // U+FFFD is passed as its four bytes, so each unconvertible input byte becomes one U+FFFD.
    if (!IconvConvert(CharsetOf(codePage), "UTF-32LE", text, len, bytes,
                      reinterpret_cast<const char*>(&repl), 4, 1)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // Each four-byte group is one code point.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      char32_t c;
      memcpy(&c, bytes.data() + i, 4);
      wide += static_cast<wchar_t>(c);
    }
  }
  // A size of 0 only asks for the count; nothing is written and out may be null.
  if (outSize == 0) return static_cast<int>(wide.size());
  if (wide.size() > static_cast<size_t>(outSize)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The result carries a null only when the input counted one (length -1).
  std::copy(wide.begin(), wide.end(), out);
  return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out,
                        int outSize, LPCSTR defaultChar, BOOL* usedDefaultChar) {
  (void)flags;
  if (!text || outSize < 0 || length < -1 || length == 0 || (outSize > 0 && !out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t len = length == -1 ? wcslen(text) + 1 : static_cast<size_t>(length);
  std::string bytes;
  if (usedDefaultChar) *usedDefaultChar = FALSE;
  if (codePage == CP_UTF8) {
    bytes = plat::WideToUtf8String(std::wstring(text, len));
  } else {
    std::string utf32;
    for (size_t i = 0; i < len; ++i) {
      char32_t c = static_cast<char32_t>(text[i]);
      utf32.append(reinterpret_cast<const char*>(&c), 4);
    }
    // Unconvertible code points become defaultChar, or "?" when none is given; a fallback may be
    // several bytes.
    const char* fb = defaultChar ? defaultChar : "?";
    std::string tmp;
    if (!IconvConvert("UTF-32LE", CharsetOf(codePage), utf32.data(), utf32.size(), tmp, fb,
                      strlen(fb), 4)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    bytes = tmp;
  }
  if (outSize == 0) return static_cast<int>(bytes.size());
  if (bytes.size() > static_cast<size_t>(outSize)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(out, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}
