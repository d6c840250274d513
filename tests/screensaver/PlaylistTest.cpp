/*
 * Tests the playlist helpers: reading stored newline-separated text and .m3u files into a
 * Playlist, joining a Playlist back into stored text, and the path, extension and byte-decoding
 * checks. Reading keeps only paths that exist on disk, so each fixture test first creates the
 * files its entries name, inside its own TempDir. The reads add entries in list order. The
 * returned bool is true for the lists read here and false for empty text or a missing file.
 */
#include "screensaver/Playlist.h"

#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Playlist entries are wide strings, so each expected UTF-8 path is converted before it is
// compared.
std::wstring W(const std::string& s) { return plat::Utf8ToWideString(s); }

class PlaylistFiles : public ::testing::Test {
 protected:
  // Creates a one-byte file so that the path exists, and returns its full path for building list
  // text.
  std::string Touch(const std::string& name) {
    std::string path = dir / name;
    std::ofstream(path) << "x";
    return path;
  }
  // Binary mode writes the bytes exactly as given, including CR line ends and bytes that are not
  // UTF-8.
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  TempDir dir;
};

TEST_F(PlaylistFiles, StoredListKeepsExistingFilesInOrder) {
  std::string a = Touch("a.ogg"), b = Touch("b.mp3");
  Playlist list;
  // b comes before a, so the result shows list order rather than name order. The comment line, the
  // empty line and the path of a file that was never created all add nothing: of four lines, two
  // entries remain.
  std::wstring text = W(b + "\n# comment\n\n" + dir.path() + "/gone.ogg\n" + a + "\n");
  EXPECT_TRUE(ReadPlaylist(text, L"", list));
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.At(0), W(b));
  EXPECT_EQ(list.At(1), W(a));
  // The assignment inside the call hands ReadPlaylist an empty Playlist, so the false result
  // belongs to the empty text alone.
  EXPECT_FALSE(ReadPlaylist(L"", L"", list = Playlist()));
}

TEST_F(PlaylistFiles, LongLineIsSkippedAndTheRestStillRead) {
  std::string a = Touch("a.ogg"), b = Touch("b.ogg");
  // The middle line is kMaxPlaylistLine + 5 characters long. Only that line is dropped, and b
  // after it is still read as the second entry.
  std::string text = a + "\n" + std::string(kMaxPlaylistLine + 5, 'x') + "\n" + b + "\n";
  Playlist list;
  ReadPlaylist(W(text), L"", list);
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.At(1), W(b));
}

TEST_F(PlaylistFiles, M3uEntriesResolveAgainstItsFolderAndDecodeUtf8) {
  Touch("Ünïcode песня.ogg");
  Touch("plain.mp3");
  std::string absolute = Touch("abs.flac");
  // The #-lines are skipped. The two bare names resolve against the folder of list.m3u, and the
  // absolute path is kept as written. The missing file is dropped, so 3 of the 4 file lines
  // remain.
  std::string m3u = Write("list.m3u", "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:1,x\r\nÜnïcode песня.ogg\r\n"
                                      "plain.mp3\r\n" + absolute + "\r\n/nowhere/missing.ogg\r\n");
  Playlist list;
  EXPECT_TRUE(ReadPlaylistFile(W(m3u), list));
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.At(0), W(dir / "Ünïcode песня.ogg"));
  EXPECT_EQ(list.At(1), W(dir / "plain.mp3"));
  EXPECT_EQ(list.At(2), W(absolute));
}

TEST_F(PlaylistFiles, M3uThatIsNotUtf8IsReadAsLatin1) {
  Touch("caf\xC3\xA9.ogg");  // "café" on disk
  // This name is written as single bytes rather than the UTF-8 bytes used on disk. It matches only
  // if the reader decodes it per byte.
  std::string m3u = Write("old.m3u", "caf\xE9.ogg\n");
  Playlist list;
  ReadPlaylistFile(W(m3u), list);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.At(0), W(dir / "caf\xC3\xA9.ogg"));
}

TEST_F(PlaylistFiles, MissingM3uAddsNothing) {
  Playlist list;
  // A missing file gives false and leaves the passed Playlist as it was.
  EXPECT_FALSE(ReadPlaylistFile(W(dir / "none.m3u"), list));
  EXPECT_EQ(list.Count(), 0u);
}

TEST(PlaylistText, JoinEndsEveryEntryAndRefusesLineBreaks) {
  Playlist list;
  EXPECT_EQ(JoinPlaylist(list), L"");
  list.Add(L"/m/a.ogg");
  // This entry contains a line break. JoinPlaylist leaves it out, so the stored text cannot split
  // it into two entries.
  list.Add(L"/m/evil\n/etc/passwd");
  list.Add(L"/m/b.ogg");
  // Each kept entry ends with "\n", the last one included. An empty list joins to empty text.
  EXPECT_EQ(JoinPlaylist(list), L"/m/a.ogg\n/m/b.ogg\n");
  EXPECT_FALSE(IsStorablePath(L"/m/x\r.ogg"));
  EXPECT_FALSE(IsStorablePath(L""));
  EXPECT_TRUE(IsStorablePath(L"/m/ünï.ogg"));
}

TEST(PlaylistText, ExtensionsMatchInAnyCase) {
  EXPECT_TRUE(HasExtension(L"/m/A.MP3", L"mp3"));
  EXPECT_TRUE(HasExtension(L"/m/a.Flac", L"flac"));
  // A match needs a dot right before the extension and the extension at the very end of the path.
  // "amp3" has no dot and ".mp3x" runs on past it.
  EXPECT_FALSE(HasExtension(L"/m/amp3", L"mp3"));
  EXPECT_FALSE(HasExtension(L"/m/a.mp3x", L"mp3"));
  // A bare "mp3" has no name and no dot before the extension, so it does not match.
  EXPECT_FALSE(HasExtension(L"mp3", L"mp3"));
}

TEST(PlaylistText, DecodingPrefersUtf8) {
  EXPECT_EQ(DecodePlaylistBytes("\xD0\xBF\xD0\xB5"), L"пе");
  // These bytes are not valid UTF-8, so each byte becomes the character with the same value.
  EXPECT_EQ(DecodePlaylistBytes("\xE9t\xE9"), L"\u00E9t\u00E9");
  // An overlong form and a lone continuation byte are no UTF-8.
  EXPECT_EQ(DecodePlaylistBytes("\xC0\xAF"), L"\u00C0\u00AF");
  EXPECT_EQ(DecodePlaylistBytes("a\x80"), L"a\u0080");
}

}  // namespace
