/*
 * Reads playlists as text with one path per line and writes them back in the same form. File bytes
 * become wide text as UTF-8 when they form valid UTF-8, else one character per byte. Each line
 * that names an existing file is added, trying the playlist's own folder before the line as
 * written. Only paths that fit on one line are written back, so the written text reads again line
 * for line.
 */
#include "screensaver/Playlist.h"

#include "platform/Text.h"
#include "shared/RegistryHelpers.h"

#include <cwctype>
#include <fstream>
#include <iterator>

namespace {

bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte must exist: "\xC3" alone fails, because 0 + 1 >= 1.
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms: "\xC0\x80" decodes to 0, which is below 0x80. Also rejects
    // surrogates and values above 0x10FFFF.
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::wstring DecodePlaylistBytes(const std::string& bytes) {
  std::string text = bytes;
  // A byte-order mark says nothing more than "UTF-8".
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  if (ValidUtf8(text)) return plat::Utf8ToWideString(text);
  std::wstring out;
  out.reserve(text.size());
  // Each byte becomes the code point of the same value.
  for (unsigned char c : text) out += static_cast<wchar_t>(c);
  return out;
}

bool ReadPlaylist(const std::wstring& text, const std::wstring& folder, Playlist& list) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    // Text ending in '\n' ends the loop without producing an empty last line.
    start = end + 1;
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    // Comment lines, blank lines and lines longer than kMaxPlaylistLine are skipped.
    if (line.empty() || line[0] == L'#' || line.size() > kMaxPlaylistLine) continue;
    std::wstring joined = folder + line;
    if (!folder.empty() && FileExists(joined.c_str())) {
      list.Add(joined);
    } else if (FileExists(line.c_str())) {
      list.Add(line);
    }
  }
  // True when the list holds any entry, including entries it held before this call.
  return list.Count() > 0;
}

bool ReadPlaylistFile(const std::wstring& path, Playlist& list) {
  std::ifstream in(plat::WideToUtf8String(path), std::ios::binary);
  if (!in) return list.Count() > 0;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t slash = path.rfind(L'/');
  // The folder keeps its trailing '/', so folder + line forms a path.
  std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
  return ReadPlaylist(DecodePlaylistBytes(bytes), folder, list);
}

std::wstring JoinPlaylist(const Playlist& list) {
  std::wstring text;
  for (const std::wstring& entry : list.Entries()) {
    if (!IsStorablePath(entry)) continue;
    text += entry;
    text += L'\n';
  }
  return text;
}

bool IsStorablePath(const std::wstring& path) {
  return !path.empty() && path.find_first_of(L"\r\n") == std::wstring::npos;
}

bool HasExtension(const std::wstring& path, const std::wstring& extension) {
  // Leaves room for the dot. Example: "a.mp4" with "mp4" gives at = 2, path[1] is '.', and then
  // each letter is compared. Only the path is lowercased, so the extension must be given in
  // lowercase.
  if (path.size() < extension.size() + 1) return false;
  size_t at = path.size() - extension.size();
  if (path[at - 1] != L'.') return false;
  for (size_t i = 0; i < extension.size(); ++i) {
    if (std::towlower(path[at + i]) != extension[i]) return false;
  }
  return true;
}
