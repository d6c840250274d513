/*
 * Runs the playlist editor. On open it reads the stored "PlayList" text into m_Entries and shows
 * each entry as a list row. Every later add or removal changes both in step, so row i always shows
 * entry i. Add opens a multi-select file chooser whose filters match extensions without regard to
 * case, and chosen ".m3u" files are expanded into their entries. OK writes the joined entries back
 * and records in m_Saved whether that worked, while the Shuffle box writes straight into the
 * shared settings node on each click.
 */
#include "screensaver/PlaylistDlg.h"

#include "platform/Dialog.h"
#include "platform/Text.h"
#include "shared/RegistryHelpers.h"

#include <gtk/gtk.h>

namespace {

// These ids tie the template rows to the OnCommand cases and the list calls; the group box uses -1
// because it sends no commands.
enum : int { kOk = 1, kCancel = 2, kShuffle = 1074, kAdd = 1080, kRemove = 1081, kList = 1082 };

using K = ControlKind;

DialogTemplate PlaylistTemplate() {
  return {L"Playlist", 246, 216, {
    {kOk, K::DefaultButton, L"OK", 68, 195, 50, 14},
    {kCancel, K::Button, L"Cancel", 127, 195, 50, 14},
    {kList, K::ListView, L"", 14, 16, 218, 148},
    {kAdd, K::Button, L"Add...", 14, 170, 54, 12},
    {kRemove, K::Button, L"Remove", 72, 170, 54, 12},
    {-1, K::GroupBox, L"", 7, 7, 232, 182},
    {kShuffle, K::CheckBox, L"Shuffle", 150, 171, 80, 10},
  }};
}

// Returns the English text unchanged while no language manager exists.
std::wstring Translate(const std::wstring& text) {
  return g_pLanguageManager ? g_pLanguageManager->Translate(text) : text;
}

struct Filter {
  std::wstring name;
  std::vector<std::wstring> extensions;
};

// GTK custom-filter callback whose data is the Filter bound in OnAdd. An item without a local file
// name never matches; any other matches when one of the filter's extensions ends the name, with
// case ignored by HasExtension.
gboolean MatchesFilter(const GtkFileFilterInfo* info, gpointer data) {
  const auto* filter = static_cast<const Filter*>(data);
  if (!info->filename) return FALSE;
  const std::wstring name = plat::Utf8ToWideString(info->filename);
  for (const std::wstring& e : filter->extensions) {
    if (HasExtension(name, e)) return TRUE;
  }
  return FALSE;
}

}  // namespace

CPlaylistDlg::CPlaylistDlg(Node& settings, const std::wstring& subKey)
    : CDialogWindow(PlaylistTemplate()), m_Settings(settings), m_SubKey(subKey) {}

std::wstring CPlaylistDlg::Key() const { return L"Software\\Halvenor\\" + m_SubKey; }

bool CPlaylistDlg::OnInitDialog() {
  // The blanks make the column wide.
  ListInsertColumn(kList, L"FileName" + std::wstring(98, L' '));
  std::wstring text;
  // A missing or unreadable value leaves the text empty, which gives an empty list.
  if (RegReadString(HKEY_LOCAL_MACHINE, Key().c_str(), L"PlayList", text, true) != 0) text.clear();
  m_Entries = Playlist();
  // With an empty folder each line is taken exactly as stored, so only lines that name existing
  // files become entries.
  ReadPlaylist(text, std::wstring(), m_Entries);
  for (size_t i = 0; i < m_Entries.Count(); ++i) {
    ListInsert(kList, static_cast<int>(i), m_Entries.At(i));
  }
  if (g_pLanguageManager) {
    g_pLanguageManager->SetTextBlock(L"Screensaver Settings Dialog");
    g_pLanguageManager->TranslateDialog(*this);
  }
  // The box shows the node's current value, which may differ from the stored one because OnCommand
  // writes it on every click.
  SetChecked(kShuffle, m_Settings.Get(std::wstring(L"ShufflePlayList")).GetInt() != 0);
  return true;
}

void CPlaylistDlg::OnCommand(int id, int notification) {
  // Only button clicks act; every other notification is ignored.
  if (notification != kClicked) return;
  switch (id) {
    case kOk: OnOK(); break;
    case kCancel: EndDialog(0); break;
    case kShuffle:
      // This goes into the shared node at once, not on OK.
      m_Settings.Get(std::wstring(L"ShufflePlayList")) = NodeValue(IsChecked(kShuffle) ? 1 : 0);
      break;
    case kAdd: OnAdd(); break;
    case kRemove: OnRemove(); break;
    default: break;
  }
}

void CPlaylistDlg::Append(const std::wstring& path) {
  // The row is inserted at index Count() before Add, which keeps row i and entry i paired.
  if (!IsStorablePath(path)) return;
  ListInsert(kList, static_cast<int>(m_Entries.Count()), path);
  m_Entries.Add(path);
}

void CPlaylistDlg::AddFile(const std::wstring& path) {
  // Names ending in "m3u" are read as lists. Each entry still passes through Append, so entries
  // with line breaks are dropped, and a list that cannot be read adds nothing.
  if (path.size() >= 3 && path.compare(path.size() - 3, 3, L"m3u") == 0) {
    Playlist list;
    ReadPlaylistFile(path, list);
    for (const std::wstring& entry : list.Entries()) Append(entry);
  } else {
    Append(path);
  }
}

void CPlaylistDlg::OnRemove() {
  // The index advances only past unselected rows, because deleting row i shifts the next row into
  // i. Example: with rows 0-3 and rows 1 and 2 selected, row 1 is deleted, then the new row 1 is
  // deleted, then old row 3 sits at 1 unselected, and the loop ends at count 2.
  for (int i = 0; i < ListCount(kList);) {
    if (ListSelected(kList, i)) {
      ListDelete(kList, i);
      // The entry is removed at the same index as the row so the two sequences stay parallel.
      m_Entries.RemoveAt(static_cast<size_t>(i));
    } else {
      ++i;
    }
  }
}

void CPlaylistDlg::OnOK() {
  // Every entry is written followed by a line feed. A failed write is reported, and the dialog
  // still closes, leaving Saved() false.
  m_Saved = RegWriteString(HKEY_LOCAL_MACHINE, Key().c_str(), L"PlayList",
                           JoinPlaylist(m_Entries), true) == 0;
  if (!m_Saved) {
    TellRegistryWriteFailed();
  }
  EndDialog(0);
}

void CPlaylistDlg::OnAdd() {
  // Static so the Filter objects handed to GTK as callback data outlive this call and every
  // chooser; the translated names are fixed on the first call.
  static const Filter kFilters[] = {
      {Translate(L"All supported files") +
           L" (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.flac;*.wav;*.mid)",
       {L"m3u", L"pls", L"mp3", L"wma", L"aac", L"ogg", L"flac", L"wav", L"mid"}},
      {Translate(L"Playlist Files") + L" (*.m3u,*.pls)", {L"m3u", L"pls"}},
      {L"MP3 (*.mp3)", {L"mp3"}},
      {L"Windows Media Audio (*.wma)", {L"wma"}},
      {L"Advanced Audio Coding (*.aac)", {L"aac"}},
      {L"Ogg Vorbis (*.ogg)", {L"ogg"}},
      {L"FLAC (*.flac)", {L"flac"}},
      {L"Windows Audio File (*.wav)", {L"wav"}},
      {L"MIDI File (*.mid)", {L"mid"}},
  };
  // The chooser's own texts and its buttons speak the dialogs' language.
  if (g_pLanguageManager) SetToolkitLanguage(g_pLanguageManager->GetLanguageTag());
  // The button labels come from GTK's own "gtk30" translation domain, so they follow the toolkit
  // language set just above.
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      nullptr, GTK_WINDOW(Window()), GTK_FILE_CHOOSER_ACTION_OPEN, g_dgettext("gtk30", "_Cancel"),
      GTK_RESPONSE_CANCEL, g_dgettext("gtk30", "_Open"), GTK_RESPONSE_ACCEPT, nullptr);
  // Several files may be picked at once; AddFile handles each in the order the chooser returns
  // them.
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), TRUE);
  for (const Filter& f : kFilters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, plat::WideToUtf8String(f.name).c_str());
    // Extensions match in any case.
    gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_FILENAME, MatchesFilter,
                               const_cast<Filter*>(&f), nullptr);
    // The chooser takes ownership of the new filter, so it is not freed here.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  }
  // gtk_dialog_run blocks in a nested loop until the chooser answers; only Open adds files.
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
    for (GSList* f = files; f; f = f->next) {
      AddFile(plat::Utf8ToWideString(static_cast<const char*>(f->data)));
      // Each name is a caller-owned GLib string, so it is freed after conversion, and the list
      // itself is freed after the loop.
      g_free(f->data);
    }
    g_slist_free(files);
  }
  gtk_widget_destroy(chooser);
}
