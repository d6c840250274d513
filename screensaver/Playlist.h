// The user's playlist: the "PlayList" text (one path per line) and ".m3u"
// playlist files.
#pragma once

#include <string>
#include <vector>

class Playlist {
 public:
  void Add(const std::wstring& path) { m_Entries.push_back(path); }
  size_t Count() const { return m_Entries.size(); }
  std::wstring At(size_t index) const { return m_Entries.at(index); }
  void RemoveAt(size_t index) { m_Entries.erase(m_Entries.begin() + static_cast<long>(index)); }
  const std::vector<std::wstring>& Entries() const { return m_Entries; }

 private:
  std::vector<std::wstring> m_Entries;
};

// The longest line a playlist may hold; longer lines are skipped.
constexpr size_t kMaxPlaylistLine = 2022;

// Appends every line of text that names an existing file: folder + line
// when that exists, else the line alone. Empty lines, lines beginning with
// "#" and lines longer than kMaxPlaylistLine are skipped. Returns whether
// the list holds any entry afterwards.
bool ReadPlaylist(const std::wstring& text, const std::wstring& folder, Playlist& list);

// Reads a ".m3u" file: UTF-8, or Latin-1 when the file is not valid UTF-8;
// relative entries are taken from the file's own folder.
bool ReadPlaylistFile(const std::wstring& path, Playlist& list);

// The "PlayList" text: every entry followed by a line feed.
std::wstring JoinPlaylist(const Playlist& list);

// An entry that the "PlayList" text can hold: not empty, and without line
// breaks (which would split it into other entries).
bool IsStorablePath(const std::wstring& path);

// True when the path ends with the extension, compared without case
// (extension given in lower case, without the dot).
bool HasExtension(const std::wstring& path, const std::wstring& extension);

// Decodes bytes as UTF-8, or as Latin-1 when they are not valid UTF-8.
std::wstring DecodePlaylistBytes(const std::string& bytes);
