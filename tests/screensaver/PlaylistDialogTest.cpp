// The playlist dialog: the stored list, adding files and ".m3u" lists,
// removing, "Shuffle", and what OK stores.
#include <gtest/gtest.h>

#include "screensaver/PlaylistDlg.h"
#include "screensaver/ProductKeys.h"
#include "tests/screensaver/DialogChecks.h"
#include "tests/screensaver/SaverXServer.h"

#include "platform/Text.h"
#include "shared/LanguageManager.h"
#include "shared/RegistryHelpers.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"


#include <atomic>
#include <cstring>
#include <fstream>
#include <utility>

#include <dlfcn.h>
#include <gtk/gtk.h>

// Every write of the environment's "LANGUAGE" in this program is counted on
// its way to the C library: writing the environment is not safe while other
// threads read it.
namespace {
// Atomic because setenv and unsetenv may be called from any thread of the process.
std::atomic<int> g_languageWrites{0};
// A null name never counts.
bool IsLanguage(const char* name) { return name && std::strcmp(name, "LANGUAGE") == 0; }
}  // namespace

// Defined with C linkage in the test program, this takes the place of the C library's setenv for
// every caller in the process, the toolkit included. RTLD_NEXT finds the library's own function to
// forward to.
extern "C" int setenv(const char* name, const char* value, int replace) {
  // Looked up once, on the first call; initialising a static local is thread-safe in C++11.
  static auto real = reinterpret_cast<int (*)(const char*, const char*, int)>(dlsym(RTLD_NEXT, "setenv"));
  if (IsLanguage(name)) ++g_languageWrites;
  // The real call's result goes back unchanged.
  return real(name, value, replace);
}

extern "C" int unsetenv(const char* name) {
  static auto real = reinterpret_cast<int (*)(const char*)>(dlsym(RTLD_NEXT, "unsetenv"));
  if (IsLanguage(name)) ++g_languageWrites;
  return real(name);
}

namespace {

StopSaverXServerAtExit g_stopServer;

// Control ids of the playlist dialog; kList is the file list.
enum : int { kOk = 1, kCancel = 2, kShuffle = 1074, kAdd = 1080, kRemove = 1081, kList = 1082 };

// Paths in this test are UTF-8, while the dialog works with wide strings.
std::wstring W(const std::string& s) { return plat::Utf8ToWideString(s); }

class PlaylistDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    SaverXServer();
    setenv("HALVENOR_REGISTRY_ROOT", (home / "registry").c_str(), 1);
    setenv("HALVENOR_MESSAGEBOX_LOG", (home / "boxes.log").c_str(), 1);
    // Every test starts with shuffle on in the tree, so a test can see the dialog turn it off.
    settings.Get(std::wstring(L"ShufflePlayList")) = NodeValue(1);
  }

  // Creates a one-byte file in the music folder and returns its full path, so entries refer to
  // files that exist.
  std::string Touch(const std::string& name) {
    std::string path = music / name;
    std::ofstream(path) << "x";
    return path;
  }

  CPlaylistDlg& Open() {
    // Replaces any earlier dialog, which the unique_ptr then destroys. EXPECT is used rather than
    // ASSERT because the function returns a reference.
    dialog = std::make_unique<CPlaylistDlg>(settings, kProductName);
    EXPECT_TRUE(dialog->Create(0));
    return *dialog;
  }

  // The rows in the order the dialog shows them.
  std::vector<std::wstring> Listed() {
    std::vector<std::wstring> rows;
    for (int i = 0; i < dialog->ListCount(kList); ++i) rows.push_back(dialog->ListText(kList, i));
    return rows;
  }

  std::wstring StoredList() {
    std::wstring text;
    if (RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, L"PlayList", text, true) != 0) {
      return L"<none>";
    }
    return text;
  }

  TempDir home;
  TempDir music;
  Node settings;
  std::unique_ptr<CPlaylistDlg> dialog;
};

TEST_F(PlaylistDialog, InEveryLanguageEachTextFitsAndNoControlReachesIntoAnother) {
  for (const wchar_t* language : {L"en", L"de", L"fr", L"ru"}) {
    // A new language manager for each round; the code below reaches it only through
    // g_pLanguageManager, which is reset after the loop.
    new CLanguageManager(std::string(), 11);
    g_pLanguageManager->SetLanguage(language);
    CPlaylistDlg& d = Open();
    // Collects every layout fault of the shown dialog; each is printed on its own line after the
    // language.
    const std::vector<std::string> faults = dialog_checks::LayoutFaults(d.Window());
    std::string all;
    for (const std::string& f : faults) all += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << plat::WideToUtf8String(language) << all;
    dialog->Destroy();
  }
  g_pLanguageManager.reset();
}

TEST_F(PlaylistDialog, ListsStoredFilesThatExistAndOkStoresExactlyTheList) {
  std::string a = Touch("a.ogg"), b = Touch("b.mp3");
  // The middle entry names a file that was never created, and it must be dropped both from the
  // list and from what OK stores. Every entry ends with a newline, the last one included.
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, L"PlayList",
                           W(a + "\n" + music.path() + "/deleted.ogg\n" + b + "\n"), true),
            0);
  CPlaylistDlg& d = Open();
  EXPECT_EQ(Listed(), (std::vector<std::wstring>{W(a), W(b)}));
  // Checked because SetUp stored 1 for ShufflePlayList.
  EXPECT_TRUE(d.IsChecked(kShuffle));
  d.Click(kOk);
  EXPECT_TRUE(d.Ended());
  EXPECT_EQ(StoredList(), W(a + "\n" + b + "\n"));
}

// The list has one column, wider than the list itself whatever it holds:
// the list scrolls sideways, and a name too long for the column ends in an
// ellipsis instead of widening it.
TEST_F(PlaylistDialog, ItsOneColumnHasOneWidthWiderThanTheList) {
  const std::string shortName = Touch("a.ogg");
  // A name of 204 characters, far wider than the list.
  const std::string longName = Touch(std::string(200, 'x') + ".ogg");
  int widths[2] = {0, 0};
  int i = 0;
  for (const std::string& entry : {shortName, longName}) {
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, L"PlayList", W(entry + "\n"), true), 0);
    CPlaylistDlg& d = Open();
    GtkTreeView* list = GTK_TREE_VIEW(d.Control(kList));
    ASSERT_EQ(gtk_tree_view_get_n_columns(list), 1);
    EXPECT_FALSE(gtk_tree_view_get_headers_visible(list));
    GtkTreeViewColumn* column = gtk_tree_view_get_column(list, 0);
    // Laid out on the screen.
    EXPECT_TRUE(WaitUntil([&] {
      while (gtk_events_pending()) gtk_main_iteration();
      return gtk_tree_view_column_get_width(column) > 0;
    }));
    // The title is "FileName" followed by 98 spaces, while the headers stay hidden.
    EXPECT_EQ(gtk_tree_view_column_get_title(column), "FileName" + std::string(98, ' '));
    widths[i++] = gtk_tree_view_column_get_width(column);
    GtkAdjustment* sideways = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(list));
    // An upper bound above the page size means there is room to scroll sideways, even for the
    // short name.
    EXPECT_GT(gtk_adjustment_get_upper(sideways), gtk_adjustment_get_page_size(sideways)) << entry;
    dialog->Destroy();
  }
  // Both entries give the same width: the column does not grow with its contents.
  EXPECT_EQ(widths[0], widths[1]);
}

TEST_F(PlaylistDialog, AddsFilesAndExpandsM3uListsWithRelativeAndUtf8Names) {
  Touch("Ünïcode песня.ogg");
  std::string abs = Touch("abs.flac");
  std::string list = music / "list.m3u";
  // After a header comment line, the list names one file relative to the list's folder, one by
  // absolute path and one that does not exist. Only the two that exist appear, with the relative
  // one resolved against the music folder.
  std::ofstream(list) << "#EXTM3U\nÜnïcode песня.ogg\n" << abs << "\nmissing.ogg\n";
  std::string upper = Touch("OTHER.M3U");
  std::string pls = Touch("radio.pls");
  CPlaylistDlg& d = Open();
  d.AddFile(W(list));
  // OTHER.M3U and radio.pls each appear as an entry themselves, not expanded.
  d.AddFile(W(upper));
  d.AddFile(W(pls));
  d.AddFile(W(abs));  // no check for duplicates
  // A name holding a newline does not appear in the list.
  d.AddFile(W(music / "bad\nname.ogg"));
  const std::vector<std::wstring> expected = {W(music / "Ünïcode песня.ogg"), W(abs), W(upper),
                                              W(pls), W(abs)};
  EXPECT_EQ(Listed(), expected);
  // The dialog's entry model must match what it shows.
  EXPECT_EQ(d.Entries().Entries(), expected);
  d.Click(kOk);
  std::wstring joined;
  for (const std::wstring& e : expected) joined += e + L"\n";
  EXPECT_EQ(StoredList(), joined);
}

TEST_F(PlaylistDialog, RemovesEverySelectedItem) {
  CPlaylistDlg& d = Open();
  std::vector<std::string> files;
  for (const char* name : {"0.ogg", "1.ogg", "2.ogg", "3.ogg", "4.ogg"}) {
    files.push_back(Touch(name));
    d.AddFile(W(files.back()));
  }
  d.Click(kRemove);  // nothing selected: nothing happens
  EXPECT_EQ(d.ListCount(kList), 5);
  // Selects rows 1, 2 and 4 together; removing them leaves rows 0 and 3.
  for (int i : {1, 2, 4}) d.ListSelect(kList, i, true);
  d.Click(kRemove);
  const std::vector<std::wstring> expected = {W(files[0]), W(files[3])};
  EXPECT_EQ(Listed(), expected);
  EXPECT_EQ(d.Entries().Entries(), expected);
  d.Click(kOk);
  EXPECT_EQ(StoredList(), W(files[0] + "\n" + files[3] + "\n"));
}

TEST_F(PlaylistDialog, ShuffleGoesIntoTheTreeAndCancelStoresNoList) {
  CPlaylistDlg& d = Open();
  d.AddFile(W(Touch("a.ogg")));
  // The click turns shuffle from SetUp's 1 to 0 in the settings tree at once, before OK or Cancel.
  d.Click(kShuffle);
  EXPECT_EQ(settings.Get(std::wstring(L"ShufflePlayList")).GetInt(), 0);
  d.Click(kCancel);
  EXPECT_TRUE(d.Ended());
  // Cancel stores no list, but the tree keeps the 0, so the next dialog shows shuffle unchecked.
  EXPECT_EQ(StoredList(), L"<none>");
  EXPECT_EQ(settings.Get(std::wstring(L"ShufflePlayList")).GetInt(), 0);

  CPlaylistDlg& empty = Open();
  EXPECT_FALSE(empty.IsChecked(kShuffle));
  empty.Click(kOk);
  EXPECT_EQ(StoredList(), L"<none>");  // the empty text is stored as no value
  // Saved is true although nothing was written, because storing an empty list counts as success.
  EXPECT_TRUE(empty.Saved());
}

TEST_F(PlaylistDialog, FailedWriteIsTold) {
  // A plain file sits where the registry folder should be, so no key can be created under it.
  std::ofstream(home / "registry") << "x";  // no key can be made
  CPlaylistDlg& d = Open();
  d.Click(kOk);
  EXPECT_TRUE(d.Ended());
  EXPECT_FALSE(d.Saved());
  std::ifstream boxes(home / "boxes.log");
  std::string line;
  std::getline(boxes, line);
  // rfind at position 0 checks that the line starts with the message; more text may follow it.
  EXPECT_EQ(line.rfind("Error!\tError writing the settings.", 0), 0u) << line;
}

// The dialogs' language is given to the toolkit once: opening the chooser
// again, in the language it already speaks, writes nothing into the
// environment, which other threads read meanwhile. A new language is
// written once.
TEST_F(PlaylistDialog, TheChooserInTheSameLanguageLeavesTheEnvironmentAlone) {
  // Closes the chooser as soon as it shows; whether one showed.
  auto openAndCancel = [](CPlaylistDlg& d) {
    bool found = false;
    // The timer fires 300 ms later inside the loop that Click(kAdd) runs, so found on this frame
    // is still alive when it is set. The captureless lambda converts to a GSourceFunc.
    g_timeout_add(
        300,
        [](gpointer data) -> gboolean {
          GList* all = gtk_window_list_toplevels();
          for (GList* l = all; l; l = l->next) {
            // Only a visible file chooser counts; other top-level windows, the playlist dialog
            // included, are skipped.
            if (!GTK_IS_FILE_CHOOSER_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
            *static_cast<bool*>(data) = true;
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
          }
          g_list_free(all);
          // One-shot: the source is removed after its first run.
          return G_SOURCE_REMOVE;
        },
        &found);
    d.Click(kAdd);  // runs until the chooser is answered
    return found;
  };
  for (const wchar_t* language : {L"de", L"ru"}) {
    SCOPED_TRACE(plat::WideToUtf8String(language));
    new CLanguageManager(std::string(), 11);
    g_pLanguageManager->SetLanguage(language);
    CPlaylistDlg& d = Open();
    // Counting starts after Open, so only writes made while the chooser opens are seen.
    const int before = g_languageWrites;
    EXPECT_TRUE(openAndCancel(d));
    EXPECT_LE(g_languageWrites - before, 1);  // at most the change of language
    const int afterFirst = g_languageWrites;
    EXPECT_TRUE(openAndCancel(d));
    EXPECT_TRUE(openAndCancel(d));
    // Opening the chooser a second and third time in the same language writes nothing.
    EXPECT_EQ(g_languageWrites - afterFirst, 0);
    dialog->Destroy();
  }
  g_pLanguageManager.reset();
}


// The file chooser of "Add..." speaks the dialogs' language, its own texts
// and its buttons alike, whatever the process's locale.
TEST_F(PlaylistDialog, TheFileChooserSpeaksTheDialogsLanguage) {
  struct Case {
    const wchar_t* language;
    const char* cancel;
    const char* open;
  } cases[] = {{L"de", "_Abbrechen", "Ö_ffnen"}, {L"ru", "_Отмена", "_Открыть"}, {L"en", "_Cancel", "_Open"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::WideToUtf8String(c.language));
    new CLanguageManager(std::string(), 11);
    g_pLanguageManager->SetLanguage(c.language);
    CPlaylistDlg& d = Open();
    struct Seen {
      GtkWidget* owner;
      std::string cancel, open;
      bool found = false;
    } seen{d.Window()};
    g_timeout_add(
        300,
        [](gpointer data) -> gboolean {
          auto* s = static_cast<Seen*>(data);
          GList* all = gtk_window_list_toplevels();
          for (GList* l = all; l; l = l->next) {
            if (!GTK_IS_FILE_CHOOSER_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
            GtkDialog* chooser = GTK_DIALOG(l->data);
            // Reads the labels of the buttons that answer cancel and accept; a missing button
            // leaves its text empty, and the check below fails.
            for (auto [response, text] : {std::pair{GTK_RESPONSE_CANCEL, &s->cancel},
                                          std::pair{GTK_RESPONSE_ACCEPT, &s->open}}) {
              GtkWidget* button = gtk_dialog_get_widget_for_response(chooser, response);
              if (button && GTK_IS_BUTTON(button)) *text = gtk_button_get_label(GTK_BUTTON(button));
            }
            s->found = true;
            // Answering cancel lets Click return.
            gtk_dialog_response(chooser, GTK_RESPONSE_CANCEL);
          }
          g_list_free(all);
          return G_SOURCE_REMOVE;
        },
        &seen);
    d.Click(kAdd);  // runs until the chooser is answered
    EXPECT_TRUE(seen.found);
    EXPECT_EQ(seen.cancel, c.cancel);
    EXPECT_EQ(seen.open, c.open);
    dialog->Destroy();
  }
  g_pLanguageManager.reset();
}

}  // namespace
