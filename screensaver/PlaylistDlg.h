// The playlist dialog: the stored "PlayList" paths, added files and ".m3u"
// lists, removal, and the "Shuffle" option.
#pragma once

#include "screensaver/DialogWindow.h"
#include "screensaver/Playlist.h"
#include "shared/Node.h"

class CPlaylistDlg : public CDialogWindow {
 public:
  // subKey: the settings key's name under "Software\Halvenor\".
  CPlaylistDlg(Node& settings, const std::wstring& subKey);

  // Adds one chosen file; ".m3u" lists are expanded into their entries.
  // Paths that the stored list cannot hold (line breaks) are refused.
  void AddFile(const std::wstring& path);
  const Playlist& Entries() const { return m_Entries; }
  // False when writing "PlayList" failed on OK (told in a message box).
  bool Saved() const { return m_Saved; }

  void OnOK();
  void OnRemove();

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int notification) override;

 private:
  void OnAdd();
  void Append(const std::wstring& path);
  std::wstring Key() const;

  Node& m_Settings;
  std::wstring m_SubKey;
  Playlist m_Entries;
  bool m_Saved = true;
};
