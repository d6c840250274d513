// The settings dialog under X: controls from the stored settings, OK and
// Cancel, enable rules, labels, languages and the live settings posted to
// a running viewer.
#include <gtest/gtest.h>

#include "screensaver/CommandLine.h"
#include "screensaver/ProductKeys.h"
#include "screensaver/SettingsDlg.h"
#include "tests/screensaver/FakeViewer.h"
#include "tests/screensaver/DialogChecks.h"
#include "tests/screensaver/SaverXServer.h"

#include "app/Autostart.h"
#include "app/net/GoogleAnalytics4.h"
#include "support/LoopbackHttpServer.h"
#include "platform/GraphicsAdapter.h"
#include "platform/Text.h"
#include "platform/Window.h"
#include "shared/RegistryHelpers.h"
#include "support/TempDir.h"


#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

namespace {

// Stops the shared server when the test program exits.
StopSaverXServerAtExit g_stopServer;

using Posts = std::vector<std::pair<long, long>>;

// The dialog's control identifiers, as the tests pass them to Click, MoveTrack, IsChecked and the
// other accessors.
enum : int {
  kOk = 1, kCancel = 2, kRestore = 3, kEditPlaylist = 4, kExitOnMouse = 1023,
  kHighGraphics = 1030, kHighTextures = 1031, kMusic = 1032, kWater = 1033, kVolume = 1044,
  kVolumeText = 1045, kDayNight = 1058, kFontScale = 1062, kRotation = 1064,
  kAntialiasing = 1068, kSamples = 1069, kSamplesText = 1070, kGeoNames = 1071, kClouds = 1072,
  kGrid = 1073, kRotationText = 1075, kPlaylist = 1078, kAutostart = 1079,
  kFontScaleText = 1083, kCurrents = 1085, kBrightnessText = 1087, kBrightness = 1088,
  kLensFlares = 1089, kPhysical = 1094, kVegetation = 1095,
};

std::wstring Stored(const wchar_t* name) {
  std::wstring text;
  if (RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, name, text, true) != 0) return L"<none>";
  return text;
}

// The ASSERT here returns only from this helper. The calling test goes on after a failed write but
// is marked as failed.
void Store(const wchar_t* name, const std::wstring& text) {
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, name, text, true), 0);
}

class SettingsDialog : public ::testing::Test {
 protected:
  // The first call starts the shared server, and the probe fails early when no display can be
  // opened. The registry, config and message-box log are redirected into this test's TempDir, so
  // no test sees another's settings or autostart entry.
  void SetUp() override {
    SaverXServer();
    Display* probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr) << "no X server";
    XCloseDisplay(probe);
    setenv("HALVENOR_REGISTRY_ROOT", (home / "registry").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("HALVENOR_MESSAGEBOX_LOG", (home / "boxes.log").c_str(), 1);
    message = RegisterWindowMessageW(kLiveSettingsMessage);
  }

  // Replacing the unique_ptr destroys the previous dialog before the new one is created. The
  // returned reference is valid only until the next Open or dialog.reset().
  CSettingsDlg& Open() {
    dialog = std::make_unique<CSettingsDlg>();
    EXPECT_TRUE(dialog->Create(0));
    return *dialog;
  }

  // The posts that reached the fake viewer since the last call: a marker
  // post ends them, so that none is still on its way.
  Posts Drain(FakeViewerWindow& viewer) {
    // The marker is posted after any earlier posts. WaitFor waits for the first post, then the
    // poll goes on until the marker is the last one received. If it never arrives, WaitUntil gives
    // up and the posts are returned with nothing removed.
    dialog->Live().Post(999, 4242);
    Posts got = viewer.WaitFor(message, 1);
    WaitUntil([&] {
      got = viewer.Received(message);
      return !got.empty() && got.back() == std::make_pair(999L, 4242L);
    });
    // Clearing the viewer here means the next Drain sees only posts made after this one.
    viewer.Clear(message);
    if (!got.empty() && got.back() == std::make_pair(999L, 4242L)) got.pop_back();
    return got;
  }

  TempDir home;
  UINT message = 0;
  std::unique_ptr<CSettingsDlg> dialog;
};

// The first dialog is cancelled after the same changes, and not even the registry folder is
// created. Only the second, confirmed with OK, stores anything.
TEST_F(SettingsDialog, OkStoresTheControlsAndCancelStoresNothing) {
  CSettingsDlg& d = Open();
  EXPECT_TRUE(d.IsChecked(kClouds));
  d.Click(kClouds);
  d.Click(kVegetation);
  d.MoveTrack(kRotation, 80);
  d.Click(kExitOnMouse);
  d.Click(kCancel);
  EXPECT_TRUE(d.Ended());
  EXPECT_EQ(Stored(L"Clouds"), L"<none>");
  EXPECT_FALSE(std::filesystem::exists(home / "registry"));

  CSettingsDlg& again = Open();
  again.Click(kClouds);
  again.Click(kVegetation);
  again.MoveTrack(kRotation, 80);
  again.Click(kExitOnMouse);
  again.Click(kMusic);
  again.Click(kOk);
  EXPECT_TRUE(again.Ended());
  // Each click toggles a stored default. Clouds goes from on to 0, and the exit-on-mouse check is
  // stored inverted as DisableOnMouseActivate. The music check is stored inverted as DisableMusic.
  EXPECT_EQ(Stored(L"Clouds"), L"2: 0");
  EXPECT_EQ(Stored(L"MapType"), L"2: 3");
  EXPECT_EQ(Stored(L"RotationSpeed"), L"2: 80");
  EXPECT_EQ(Stored(L"DisableOnMouseActivate"), L"2: 0");
  EXPECT_EQ(Stored(L"DisableMusic"), L"2: 1");
  // Settings without a control keep their defaults.
  EXPECT_EQ(Stored(L"MonitorAspectRatio"), L"2: 4");
  EXPECT_EQ(Stored(L"Weather"), L"2: 1");

  // The stored values come back into the controls.
  CSettingsDlg& third = Open();
  EXPECT_FALSE(third.IsChecked(kClouds));
  EXPECT_TRUE(third.IsChecked(kVegetation));
  EXPECT_FALSE(third.IsChecked(kPhysical));
  EXPECT_EQ(third.GetTrackPos(kRotation), 80);
  EXPECT_TRUE(third.IsChecked(kExitOnMouse));
  EXPECT_FALSE(third.IsChecked(kMusic));
}

// Each case runs on the same dialog in table order, so every toggle starts from the state the
// previous cases left behind. The second music click turns music back on and posts {15, 1}, while
// the playlist click posts nothing. An empty Posts means the action must send nothing to the
// viewer.
TEST_F(SettingsDialog, EveryLiveControlPostsItsIdentifierAndValue) {
  FakeViewerWindow viewer;
  CSettingsDlg& d = Open();
  ASSERT_EQ(d.Live().Window(), viewer.Id());
  struct Case {
    const char* what;
    std::function<void()> act;
    Posts posts;
  } cases[] = {
      {"geographic names", [&] { d.Click(kGeoNames); }, {{1, 0}}},
      {"clouds", [&] { d.Click(kClouds); }, {{2, 0}}},
      {"grid", [&] { d.Click(kGrid); }, {{3, 1}}},
      {"currents", [&] { d.Click(kCurrents); }, {{4, 1}}},
      {"high graphics", [&] { d.Click(kHighGraphics); }, {{13, 1}}},
      {"lens flares", [&] { d.Click(kLensFlares); }, {{7, 0}}},
      {"brightness", [&] { d.MoveTrack(kBrightness, 80); }, {{9, 80}}},
      {"font scale", [&] { d.MoveTrack(kFontScale, 0); }, {{10, 0}}},
      {"rotation", [&] { d.MoveTrack(kRotation, 100); }, {{12, 100}}},
      {"volume", [&] { d.MoveTrack(kVolume, 35); }, {{14, 35}}},
      {"music off", [&] { d.Click(kMusic); }, {{15, 0}}},
      {"textures", [&] { d.Click(kHighTextures); }, {{16, !d.IsChecked(kHighTextures)}}},
      {"water", [&] { d.Click(kWater); }, {{17, 0}}},
      {"day and night", [&] { d.Click(kDayNight); }, {{19, 0}}},
      {"vegetation map", [&] { d.Click(kVegetation); }, {{20, 3}}},
      {"physical map", [&] { d.Click(kPhysical); }, {{20, 1}}},
      {"play my music", [&] { d.Click(kMusic); d.Click(kPlaylist); }, {{15, 1}}},
      {"exit on mouse move", [&] { d.Click(kExitOnMouse); }, {}},
      {"run at startup", [&] { d.Click(kAutostart); }, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The expected value of a toggle is read before it changes.
    Posts expected = c.posts;
    c.act();
    EXPECT_EQ(Drain(viewer), expected);
  }
  EXPECT_EQ(d.GetText(kBrightnessText), L"Brightness: 1.3");
}

// Cancel must undo the live changes in the viewer by posting every stored value, 16 posts in a
// fixed order. The stored volume, clouds and map type replace their defaults in that list, and the
// other values are defaults.
TEST_F(SettingsDialog, CancelPostsTheSixteenStoredValuesInOrder) {
  Store(L"MusicVolumePercentage", L"2: 70");
  Store(L"Clouds", L"2: 0");
  Store(L"MapType", L"2: 3");
  FakeViewerWindow viewer;
  CSettingsDlg& d = Open();
  d.Click(kGrid);
  d.MoveTrack(kVolume, 10);
  d.Click(kPhysical);
  Drain(viewer);
  d.Click(kCancel);
  // HighQualityTextures has no stored value here. Its expected post is read from the store after
  // Cancel instead of being fixed.
  const bool textures = Stored(L"HighQualityTextures") == L"2: 1";
  Posts expected = {{18, 0}, {14, 70}, {10, 50}, {12, 50}, {9, 50}, {15, 1},
                    {20, 3}, {3, 0},   {2, 0},   {4, 0},   {19, 1}, {17, 1},
                    {13, 0}, {1, 1},   {7, 1},   {16, textures}};
  EXPECT_EQ(Drain(viewer), expected);
  EXPECT_EQ(Stored(L"Clouds"), L"2: 0");
  // The grid click was posted live, but Cancel stored nothing.
  EXPECT_EQ(Stored(L"EarthGrid"), L"<none>");
}

// Restore sets the controls to their defaults and posts all 16 values in the same order Cancel
// uses. Index 3 is the rotation speed and index 13 the geographic names. The store is left
// unchanged.
TEST_F(SettingsDialog, RestoreDefaultsShowsAndSendsThemWithoutStoring) {
  Store(L"RotationSpeed", L"2: 90");
  Store(L"GeoNames", L"2: 0");
  FakeViewerWindow viewer;
  CSettingsDlg& d = Open();
  EXPECT_EQ(d.GetTrackPos(kRotation), 90);
  d.Click(kRestore);
  EXPECT_EQ(d.GetTrackPos(kRotation), 50);
  EXPECT_TRUE(d.IsChecked(kGeoNames));
  Posts posts = Drain(viewer);
  ASSERT_EQ(posts.size(), 16u);
  EXPECT_EQ(posts[3], std::make_pair(12L, 50L));
  EXPECT_EQ(posts[13], std::make_pair(1L, 1L));
  EXPECT_EQ(Stored(L"RotationSpeed"), L"2: 90");
}

// With no viewer, the dialog's window is 0 and a click is not posted. The viewer that appears
// later is found at the next click. The two clicks turn clouds off and then on again, so only the
// second post, {2, 1}, arrives.
TEST_F(SettingsDialog, NoViewerMeansNothingPostedAndALaterViewerIsFound) {
  CSettingsDlg& d = Open();
  EXPECT_EQ(d.Live().Window(), 0u);
  d.Click(kClouds);  // nothing to post to: no error
  FakeViewerWindow viewer;
  d.Click(kClouds);
  EXPECT_EQ(Drain(viewer), (Posts{{2, 1}}));
}

// A known window whose class has changed, or that is gone, is not posted to. The next click
// searches again and finds the new viewer, and the first window never receives anything.
TEST_F(SettingsDialog, PostsFollowTheViewerWindowAndSkipOnesThatChangedClass) {
  FakeViewerWindow first;
  CSettingsDlg& d = Open();
  ASSERT_EQ(d.Live().Window(), first.Id());
  // The known window is no viewer window any more; another one is.
  first.SetClass("Some Other Window");
  auto second = std::make_unique<FakeViewerWindow>();
  d.Click(kClouds);
  EXPECT_EQ(Drain(*second), (Posts{{2, 0}}));
  EXPECT_TRUE(first.Received(message).empty());
  // The known window is gone.
  second.reset();
  FakeViewerWindow third;
  d.Click(kClouds);
  EXPECT_EQ(Drain(third), (Posts{{2, 1}}));
  EXPECT_TRUE(first.Received(message).empty());
}

// The symlink carries the viewer's file name inside the stored install folder, and it points at
// this test program. Of two windows with the same class, the dialog and FindWallpaperWindow both
// choose the one whose pid is this process.
TEST_F(SettingsDialog, WindowOfTheViewerProgramIsPreferred) {
  // The installed "viewer" is this test program, so this process counts as
  // a running viewer.
  TempDir install;
  char self[4096] = {};
  // The buffer is zeroed and one byte is held back, so the path readlink writes is always
  // null-terminated.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::filesystem::create_symlink(self, install / "Quillmere 3D Screensaver");
  Store(L"AppPath", plat::Utf8ToWideString(install.path()));
  FakeViewerWindow ours("Direct3D Window", static_cast<long>(getpid()));
  FakeViewerWindow foreign("Direct3D Window", 1);
  CSettingsDlg& d = Open();
  EXPECT_EQ(d.Live().Window(), ours.Id());
  EXPECT_EQ(CLiveSettingsLink::FindWallpaperWindow(), ours.Id());
}

// The shared server has two monitors, so the list holds both plus a multi-monitor entry with data
// 1000. That entry is stored as CurMonitor 0 with EnableMultiMonitorMode 1.
TEST_F(SettingsDialog, TwoMonitorsOfferBothAndMultiMonitor) {
  CSettingsDlg& d = Open();
  const int kMonitors = 1002, kBlank = 1013;
  ASSERT_EQ(d.GetItemCount(kMonitors), 3);
  EXPECT_EQ(d.GetItemData(kMonitors, 0), 0);
  EXPECT_EQ(d.GetItemData(kMonitors, 1), 1);
  EXPECT_EQ(d.GetItemText(kMonitors, 2), L"Multi-monitor");
  EXPECT_EQ(d.GetItemData(kMonitors, 2), 1000);
  EXPECT_EQ(d.GetCurSel(kMonitors), 2);  // multi-monitor mode is the default
  EXPECT_TRUE(d.IsEnabled(kMonitors));
  d.ChooseItem(kMonitors, 1);
  // Blank screens can be chosen only while a single monitor is selected. It is disabled again when
  // multi-monitor is chosen.
  EXPECT_TRUE(d.IsEnabled(kBlank));
  d.Click(kBlank);
  d.Click(kOk);
  EXPECT_EQ(Stored(L"CurMonitor"), L"2: 1");
  EXPECT_EQ(Stored(L"EnableMultiMonitorMode"), L"2: 0");
  EXPECT_EQ(Stored(L"ShowBlackScreens"), L"2: 0");

  CSettingsDlg& again = Open();
  EXPECT_EQ(again.GetCurSel(kMonitors), 1);
  again.ChooseItem(kMonitors, 2);
  EXPECT_FALSE(again.IsEnabled(kBlank));
  again.Click(kOk);
  EXPECT_EQ(Stored(L"CurMonitor"), L"2: 0");
  EXPECT_EQ(Stored(L"EnableMultiMonitorMode"), L"2: 1");

  // A stored monitor beyond the list selects nothing.
  Store(L"CurMonitor", L"2: 5");
  Store(L"EnableMultiMonitorMode", L"2: 0");
  CSettingsDlg& beyond = Open();
  // A stored monitor beyond the list gives no selection (-1) rather than a clamped one.
  EXPECT_EQ(beyond.GetCurSel(kMonitors), -1);
}

// The stored values turn music, the playlist, high graphics and geographic names off and lens
// flares on. Each dependent control below starts out disabled.
TEST_F(SettingsDialog, EnableRulesFollowTheChecks) {
  Store(L"DisableMusic", L"2: 1");
  Store(L"UsePlaylist", L"2: 0");
  Store(L"HighQualityGraphics", L"2: 0");
  Store(L"LensFlares", L"2: 1");
  Store(L"GeoNames", L"2: 0");
  CSettingsDlg& d = Open();
  struct {
    int id;
    bool enabled;
  } initially[] = {{kVolume, false}, {kVolumeText, false}, {kPlaylist, false},
                   {kEditPlaylist, false}, {kLensFlares, false}, {kBrightness, false},
                   {kBrightnessText, false}, {kFontScale, false}, {kFontScaleText, false},
                   {kSamples, false}, {kSamplesText, false}};
  for (const auto& c : initially) EXPECT_EQ(d.IsEnabled(c.id), c.enabled) << c.id;

  d.Click(kMusic);
  EXPECT_TRUE(d.IsEnabled(kVolume));
  EXPECT_TRUE(d.IsEnabled(kVolumeText));
  EXPECT_TRUE(d.IsEnabled(kPlaylist));
  // Edit Playlist needs both the music and the playlist checks, so turning music on alone is not
  // enough.
  EXPECT_FALSE(d.IsEnabled(kEditPlaylist));
  d.Click(kPlaylist);
  EXPECT_TRUE(d.IsEnabled(kEditPlaylist));

  d.Click(kHighGraphics);
  EXPECT_TRUE(d.IsEnabled(kLensFlares));
  EXPECT_TRUE(d.IsEnabled(kBrightness));
  d.Click(kLensFlares);
  // Lens flares were stored as on, so this click turns them off. After it, brightness and its
  // label are disabled even though high graphics is on.
  EXPECT_FALSE(d.IsEnabled(kBrightness));
  EXPECT_FALSE(d.IsEnabled(kBrightnessText));

  d.Click(kGeoNames);
  EXPECT_TRUE(d.IsEnabled(kFontScale));
  d.Click(kAntialiasing);
  EXPECT_TRUE(d.IsEnabled(kSamples));
  EXPECT_TRUE(d.IsEnabled(kSamplesText));
}

TEST_F(SettingsDialog, TrackBarLabelsShowScaledValues) {
  CSettingsDlg& d = Open();
  struct {
    int track, text, position;
    const wchar_t* shown;
  } cases[] = {{kFontScale, kFontScaleText, 0, L"Font scale: 0.5"},
               {kFontScale, kFontScaleText, 50, L"Font scale: 1.0"},
               {kRotation, kRotationText, 100, L"Camera speed: 1.5"},
               {kBrightness, kBrightnessText, 80, L"Brightness: 1.3"},
               {kVolume, kVolumeText, 0, L"Music volume: 0%"},
               {kVolume, kVolumeText, 100, L"Music volume: 100%"}};
  for (const auto& c : cases) {
    // The track first moves to another position, so the label is updated even when the track
    // already sits at the target. Font scale starts at 50, so that case first moves to 51.
    d.MoveTrack(c.track, c.position == 50 ? 51 : c.position);
    d.MoveTrack(c.track, c.position);
    // Font scale, camera speed and brightness show 0.5 + position / 100, so 80 gives 1.3 and 100
    // gives 1.5. Volume shows the position as a percentage.
    EXPECT_EQ(d.GetText(c.text), c.shown);
  }
}

// The stored text must match exactly. "3: de " with a trailing space and "de" without its type
// prefix both fall back to English. The caption is compared only by its start, since rfind(…, 0)
// == 0 tests a prefix.
TEST_F(SettingsDialog, ShowsTheStoredLanguageAndEnglishForAnyOtherText) {
  struct {
    const wchar_t* stored;
    const wchar_t* graphics;
    const wchar_t* captionStart;
  } cases[] = {{L"3: de", L"Hochwertige Grafik", L"Quillmere 3D Screensaver 1.0 – Konfiguration"},
               {L"3: ru", L"Высококачественная графика", L"Настройки Quillmere 3D Screensaver 1.0"},
               {L"3: de ", L"High quality graphics", L"Quillmere 3D Screensaver 1.0 Configuration"},
               {L"de", L"High quality graphics", L"Quillmere 3D Screensaver 1.0 Configuration"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.stored)));
    Store(L"Language", c.stored);
    CSettingsDlg& d = Open();
    EXPECT_EQ(d.GetText(kHighGraphics), c.graphics);
    EXPECT_EQ(d.GetCaption().rfind(c.captionStart, 0), 0u)
        << testing::PrintToString(d.GetCaption());
    d.Click(kCancel);
  }
  Store(L"Language", L"3: de");
  CSettingsDlg& d = Open();
  d.MoveTrack(kRotation, 100);
  EXPECT_EQ(d.GetText(kRotationText), L"Kamerageschwindigkeit: 1.5");
}

TEST_F(SettingsDialog, InEveryLanguageEachTextFitsAndNoControlReachesIntoAnother) {
  // Each language is checked twice: as opened, and after moving tracks to the ends that change
  // their value texts.
  for (const wchar_t* language : {L"3: en", L"3: de", L"3: fr", L"3: ru"}) {
    Store(L"Language", language);
    CSettingsDlg& d = Open();
    const std::vector<std::string> faults = dialog_checks::LayoutFaults(d.Window());
    std::string all;
    for (const std::string& f : faults) all += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << plat::WideToUtf8String(language) << all;
    // A value text that changes keeps its room, and its neighbours theirs.
    d.MoveTrack(kVolume, 100);
    d.MoveTrack(kRotation, 0);
    EXPECT_TRUE(dialog_checks::LayoutFaults(d.Window()).empty()) << plat::WideToUtf8String(language);
    d.Click(kCancel);
  }
}

// The registry is removed before each case, so the locale alone decides unless a stored language
// is given. Cases without a stored value rely on the empty LC_ALL and LC_MESSAGES being passed
// over.
TEST_F(SettingsDialog, WithoutAStoredLanguageTheUsersLocaleChooses) {
  // LC_ALL before LC_MESSAGES before LANG; a language not among the four,
  // or none, is English; a stored language wins over the locale.
  struct {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const wchar_t* stored;
    const wchar_t* graphics;
  } cases[] = {
      {"", "", "de_DE.UTF-8", nullptr, L"Hochwertige Grafik"},
      {"", "ru_RU.UTF-8", "de_DE.UTF-8", nullptr, L"Высококачественная графика"},
      {"fr_CA", "ru_RU.UTF-8", "de_DE.UTF-8", nullptr, L"Graphismes haute qualité"},
      {"", "", "es_ES.UTF-8", nullptr, L"High quality graphics"},
      {"", "", "C.UTF-8", nullptr, L"High quality graphics"},
      {"", "", "", nullptr, L"High quality graphics"},
      {"", "", "de_DE.UTF-8", L"3: ru", L"Высококачественная графика"},
      {"", "", "de_DE.UTF-8", L"3: en", L"High quality graphics"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll) + "|" + c.lcMessages + "|" + c.lang);
    std::filesystem::remove_all(home / "registry");
    if (c.stored) Store(L"Language", c.stored);
    setenv("LC_ALL", c.lcAll, 1);
    setenv("LC_MESSAGES", c.lcMessages, 1);
    setenv("LANG", c.lang, 1);
    CSettingsDlg& d = Open();
    EXPECT_EQ(d.GetText(kHighGraphics), c.graphics);
    d.Click(kCancel);
  }
  // The locale variables are left as LC_ALL and LC_MESSAGES unset and LANG set to C.UTF-8, not as
  // they were before the test.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "C.UTF-8", 1);
}

// A translation is used only if its conversions match the original's in order. %.2f for %.01f is
// accepted, as is %i for %.01i%%, where %% is no conversion. %s for %f, an extra %n and positional
// reordering fall back to the original.
TEST(TranslatedFormats, TranslationIsUsedOnlyWithTheSameConversions) {
  TempDir dir;
  std::ofstream(dir / "lang.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root><Languages>"
         "<Language Tag=\"en\"/><Language Tag=\"de\"/></Languages>"
         "<TextBlock Tag=\"Screensaver Settings Dialog\">"
         "<Var Tag=\"Camera speed: %.01f\"><String Lang=\"de\" Text=\"Kamera: %s\"/></Var>"
         "<Var Tag=\"Brightness: %.01f\"><String Lang=\"de\" Text=\"Helligkeit: %.2f\"/></Var>"
         "<Var Tag=\"Music volume: %.01i%%\"><String Lang=\"de\" Text=\"Lautst&#228;rke: %i\"/></Var>"
         "<Var Tag=\"Font scale: %.01f\"><String Lang=\"de\" Text=\"Schrift: %.01f %n\"/></Var>"
         "<Var Tag=\"%s %s Configuration\"><String Lang=\"de\" Text=\"%2$s %1$s\"/></Var>"
         "</TextBlock></Root>";
  // The new object is not kept here. The test reaches it through g_pLanguageManager and releases
  // it with reset() at the end.
  new CLanguageManager(dir / "lang.xml", 11);
  ASSERT_TRUE(g_pLanguageManager->SetLanguage(L"de"));
  ASSERT_TRUE(g_pLanguageManager->SetTextBlock(L"Screensaver Settings Dialog"));
  EXPECT_EQ(TranslatedFormat(L"Camera speed: %.01f"), L"Camera speed: %.01f");
  EXPECT_EQ(TranslatedFormat(L"Brightness: %.01f"), L"Helligkeit: %.2f");
  EXPECT_EQ(TranslatedFormat(L"Music volume: %.01i%%"), L"Lautstärke: %i");
  EXPECT_EQ(TranslatedFormat(L"Font scale: %.01f"), L"Font scale: %.01f");
  EXPECT_EQ(TranslatedFormat(L"%s %s Configuration"), L"%s %s Configuration");
  g_pLanguageManager.reset();
}

// With an empty sample list, turning antialiasing on posts 0 and stores "2: 0".
TEST_F(SettingsDialog, AntialiasingWithoutAChoiceIsStoredAndSentAsOff) {
  FakeViewerWindow viewer;
  CSettingsDlg& d = Open();
  d.ResetContent(kSamples);  // as on an adapter that offers no multisampling
  d.Click(kAntialiasing);
  EXPECT_EQ(Drain(viewer), (Posts{{18, 0}}));
  d.Click(kOk);
  EXPECT_EQ(Stored(L"Antialiasing"), L"2: 0");
}

TEST_F(SettingsDialog, AntialiasingChoiceIsTheSampleCount) {
  FakeViewerWindow viewer;
  CSettingsDlg& d = Open();
  d.ResetContent(kSamples);
  d.AddItem(kSamples, L"2x", 2);
  d.AddItem(kSamples, L"8x", 8);
  d.AddItem(kSamples, L"16x", 16);
  // The box sorts its items as text, so "16x" < "2x" < "8x". Index 2 below is therefore "8x",
  // which posts and stores 8.
  EXPECT_EQ(d.GetItemText(kSamples, 0), L"16x");  // the box sorts as text
  d.Click(kAntialiasing);
  Drain(viewer);
  d.ChooseItem(kSamples, 2);
  EXPECT_EQ(Drain(viewer), (Posts{{18, 8}}));
  d.Click(kOk);
  EXPECT_EQ(Stored(L"Antialiasing"), L"2: 8");
}

// The check shows on only when an install folder is stored and the autostart entry is exactly the
// quoted path of the viewer in that folder, followed by " /w". A trailing slash on the folder
// gives the same command, and the quotes inside the folder name are kept as they are.
TEST_F(SettingsDialog, AutostartShowsOnlyTheInstalledViewersEntry) {
  const std::wstring command = L"\"/opt/q \"x\"/Quillmere 3D Screensaver\" /w";
  struct {
    const wchar_t* appPath;
    const wchar_t* entry;  // null: none
    bool shown;
  } cases[] = {{nullptr, nullptr, false},      // nothing installed: never on
               {nullptr, L"\"/a/b\" /w", false},
               {L"/opt/q \"x\"", command.c_str(), true},
               {L"/opt/q \"x\"/", command.c_str(), true},
               {L"/opt/q \"x\"", L"\"/elsewhere/Quillmere 3D Screensaver\" /w", false},
               {L"/opt/q \"x\"", nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.appPath ? c.appPath : L"-")));
    // Registry and config are removed before each case, so no stored folder or entry carries over
    // from the previous one.
    std::filesystem::remove_all(home / "registry");
    std::filesystem::remove_all(home / "config");
    if (c.appPath) Store(L"AppPath", c.appPath);
    if (c.entry) WriteAutostartEntry(c.entry);
    CSettingsDlg& d = Open();
    EXPECT_EQ(d.IsChecked(kAutostart), c.shown);
    d.Click(kCancel);
  }
  // Turning it on writes the installed viewer's command.
  std::filesystem::remove_all(home / "config");
  CSettingsDlg& d = Open();
  d.Click(kAutostart);
  d.Click(kOk);
  std::wstring written;
  ASSERT_TRUE(ReadAutostartEntry(written));
  EXPECT_EQ(written, command);
  CSettingsDlg& off = Open();
  EXPECT_TRUE(off.IsChecked(kAutostart));
  off.Click(kAutostart);
  off.Click(kOk);
  // Unchecking and confirming with OK removes the entry, so it can no longer be read.
  EXPECT_FALSE(ReadAutostartEntry(written));
}

// Where nothing stores the install folder, the programs lie together: the
// entry that the wallpaper's tray writes for the viewer beside this program
// shows as on, survives OK, goes when unchecked and comes back as the
// viewer's path with " /w".
TEST_F(SettingsDialog, AutostartOfTheViewerBesideItWithoutAStoredFolder) {
  std::wstring folder = GetModuleFolder();
  ASSERT_FALSE(folder.empty());
  // A trailing slash is added so that folder plus file name forms a path.
  if (folder.back() != L'/') folder += L'/';
  const std::wstring tray = L"\"" + folder + L"Quillmere 3D Screensaver\" /w";
  ASSERT_TRUE(WriteAutostartEntry(tray));
  std::wstring written;
  CSettingsDlg& d = Open();
  EXPECT_TRUE(d.IsChecked(kAutostart));
  d.Click(kOk);
  ASSERT_TRUE(ReadAutostartEntry(written));
  EXPECT_EQ(written, tray);

  CSettingsDlg& off = Open();
  off.Click(kAutostart);
  off.Click(kOk);
  EXPECT_FALSE(ReadAutostartEntry(written));

  CSettingsDlg& on = Open();
  EXPECT_FALSE(on.IsChecked(kAutostart));
  on.Click(kAutostart);
  on.Click(kOk);
  ASSERT_TRUE(ReadAutostartEntry(written));
  EXPECT_EQ(written, tray);
}

// The visible windows of this program other than `except`.
std::vector<GtkWindow*> OtherWindows(GtkWidget* except) {
  std::vector<GtkWindow*> windows;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (w != except && gtk_widget_get_visible(w)) windows.push_back(GTK_WINDOW(w));
  }
  g_list_free(all);
  return windows;
}

// Runs `probe` once from the toolkit's loop, soon after whatever modal
// window the test opens next has started running.
void WhileModal(std::function<void()> probe) {
  auto* held = new std::function<void()>(std::move(probe));
  g_timeout_add(
      200,
      [](gpointer data) -> gboolean {
        auto* run = static_cast<std::function<void()>*>(data);
        (*run)();
        delete run;
        return G_SOURCE_REMOVE;
      },
      held);
}

TEST_F(SettingsDialog, ThePlaylistIsModalOverTheSettingsWhichTakeNoClicksMeanwhile) {
  Store(L"DisableMusic", L"2: 0");
  Store(L"UsePlaylist", L"2: 1");
  CSettingsDlg& d = Open();
  GtkWidget* settings = d.Window();
  ASSERT_TRUE(d.IsEnabled(kEditPlaylist));

  // Any playlist window beyond the first is a fault; it is closed as soon
  // as it shows, so that the test always ends.
  struct Watch {
    GtkWidget* settings;
    GtkWindow* first = nullptr;
    int seen = 0;
    bool done = false;
  } watch{settings};
  const guint watcher = g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        for (GtkWindow* window : OtherWindows(w->settings)) {
          if (!w->first) {
            w->first = window;
            ++w->seen;
          } else if (window != w->first) {
            ++w->seen;
            gtk_window_close(window);
          }
        }
        return G_SOURCE_CONTINUE;
      },
      &watch);

  bool modal = false, owned = false, settingsDisabled = false, cancelled = false;
  // Runs inside the playlist's modal loop. It records modality, ownership and whether the settings
  // are disabled, then tries a second Edit Playlist, Cancel and closing the settings. Twenty loop
  // iterations give those attempts time to act before Ended is read, and closing the playlist then
  // lets the Click below return.
  WhileModal([&] {
    if (!watch.first) {
      ADD_FAILURE() << "no playlist window";
      // Closing every other window lets the blocking Click return even when no playlist was
      // recognised.
      for (GtkWindow* window : OtherWindows(settings)) gtk_window_close(window);
      return;
    }
    modal = gtk_window_get_modal(watch.first);
    owned = gtk_window_get_transient_for(watch.first) == GTK_WINDOW(settings);
    settingsDisabled = !gtk_widget_is_sensitive(settings);
    // A second "Edit Playlist..." and "Cancel" on the settings behind it.
    d.Click(kEditPlaylist);
    d.Click(kCancel);
    gtk_window_close(GTK_WINDOW(settings));
    for (int i = 0; i < 20; ++i) gtk_main_iteration_do(FALSE);
    cancelled = d.Ended();
    gtk_window_close(watch.first);
  });
  d.Click(kEditPlaylist);  // runs until the playlist window is closed
  // The watcher lives only as long as the watch on this stack, so it is removed before the test
  // returns.
  g_source_remove(watcher);

  EXPECT_TRUE(modal);
  EXPECT_TRUE(owned);
  EXPECT_TRUE(settingsDisabled);
  EXPECT_EQ(watch.seen, 1);
  EXPECT_FALSE(cancelled);
  EXPECT_FALSE(d.Ended());
  // With the playlist closed the settings take clicks again.
  EXPECT_TRUE(gtk_widget_is_sensitive(settings));
  d.Click(kCancel);
  EXPECT_TRUE(d.Ended());
}

// The registry root is a file, so saving fails. Without the log variable the error box is actually
// shown, and the probe answers it with OK.
TEST_F(SettingsDialog, TheRegistryErrorBoxIsModalOverTheSettings) {
  unsetenv("HALVENOR_MESSAGEBOX_LOG");  // the box itself is shown
  std::ofstream(home / "registry") << "x";
  CSettingsDlg& d = Open();
  GtkWidget* settings = d.Window();
  std::vector<GtkWindow*> boxes;
  bool owned = false, modal = false;
  WhileModal([&] {
    boxes = OtherWindows(settings);
    if (boxes.size() == 1) {
      owned = gtk_window_get_transient_for(boxes[0]) == GTK_WINDOW(settings);
      modal = gtk_window_get_modal(boxes[0]);
    }
    for (GtkWindow* box : boxes) {
      if (GTK_IS_DIALOG(box)) gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    }
  });
  // Click returns only after the probe has answered the box, and the dialog still ends after the
  // failed save.
  d.Click(kOk);  // runs until the box is answered
  EXPECT_TRUE(d.Ended());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(owned);
  EXPECT_TRUE(modal);
}

TEST_F(SettingsDialog, FailedSaveIsToldAndTheDialogStillCloses) {
  // The store's root is a file, so no key can be written.
  std::ofstream(home / "registry") << "x";
  CSettingsDlg& d = Open();
  d.Click(kOk);
  EXPECT_TRUE(d.Ended());
  std::ifstream boxes(home / "boxes.log");
  std::string line;
  std::getline(boxes, line);
  // With the log variable set, the box is written as its title, a tab and its text instead of
  // being shown. The first line must start with that.
  EXPECT_EQ(line.rfind("Error!\tError writing the settings.", 0), 0u) << line;
}

}  // namespace

namespace {

TEST_F(SettingsDialog, VisitOpensTheSiteOfTheDialogsLanguage) {
  std::vector<std::wstring> opened;
  // The opener records addresses instead of opening them, and is cleared afterwards so other tests
  // are not affected.
  SetWebsiteOpener([&](const std::wstring& address) { opened.push_back(address); });
  for (const wchar_t* language : {L"3: fr", L"3: de", L"3: xx"}) {
    Store(L"Language", language);
    CSettingsDlg& d = Open();
    // Control 6 is clicked in each language. The unlisted "xx" ends up at the site given as the
    // third, default address.
    d.Click(6);
    d.Click(kCancel);
  }
  SetWebsiteOpener(nullptr);
  EXPECT_EQ(opened, (std::vector<std::wstring>{
                        L"https://www.halvenor.fr/?source=quillmere&url=settings_more",
                        L"https://www.halvenor.de/?source=quillmere&url=settings_more",
                        L"https://www.halvenor.com/?source=quillmere&url=settings_more"}));
}

}  // namespace

namespace {

TEST_F(SettingsDialog, WindowCarriesTheProductsIcon) {
  CSettingsDlg& d = Open();
  GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(d.Window()));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 64);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
}

}  // namespace

namespace {

TEST_F(SettingsDialog, TheAdapterIsDescribedAndItsSampleCountsOffered) {
  // The test server's renderer (llvmpipe) reports the machine's memory,
  // usually above 4 GiB: the figure saturates rather than wrapping.
  EXPECT_FALSE(plat::GetAdapterDescription().empty());
  // Shifting by 20 turns bytes into MiB, so the check is more than 400 MiB.
  EXPECT_GT(GetVideoMemory() >> 20, 400u);
  const std::vector<int> counts = GetSupportedSampleCounts();
  ASSERT_FALSE(counts.empty());
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
  // Storing the largest supported count must leave antialiasing checked, its list enabled and that
  // count selected.
  Store(L"Antialiasing", std::wstring(L"2: ") + std::to_wstring(counts.back()));
  CSettingsDlg& d = Open();
  ASSERT_EQ(d.GetItemCount(kSamples), static_cast<int>(counts.size()));
  for (int i = 0; i < d.GetItemCount(kSamples); ++i) {
    const long n = d.GetItemData(kSamples, i);
    // Each item's text is its sample count followed by "x", and its data is the count itself.
    EXPECT_EQ(d.GetItemText(kSamples, i), std::to_wstring(n) + L"x");
    EXPECT_NE(std::find(counts.begin(), counts.end(), n), counts.end());
  }
  EXPECT_TRUE(d.IsChecked(kAntialiasing));
  EXPECT_TRUE(d.IsEnabled(kSamples));
  EXPECT_EQ(d.GetItemData(kSamples, d.GetCurSel(kSamples)), counts.back());
  EXPECT_EQ(d.Adapters().monitors.at(0).adapterDescription,
            plat::Utf8ToWideString(plat::GetAdapterDescription()));
}

// The dialog's usage session: opened on stored settings it reports the
// settings screen with the system's description to the collector, and its
// end when it goes; "DisableAnalytics" keeps everything quiet.
class SettingsDialogAnalytics : public SettingsDialog {
 protected:
  void SetUp() override {
    SettingsDialog::SetUp();
    // Points the dialog's HTTPS client at the test CA, so it accepts the loopback collector's
    // certificate.
    setenv("HALVENOR_CA_FILE", (TestCertificateFolder() + "/ca.pem").c_str(), 1);
  }
  // The collector belongs to the test and is gone after it, so the host is pointed elsewhere for
  // what runs afterwards. The base TearDown is not called.
  void TearDown() override {
    setenv("HALVENOR_ANALYTICS_HOST", "127.0.0.1:9", 1);
    unsetenv("HALVENOR_CA_FILE");
  }
  // True when any request contains the text anywhere.
  static bool Has(const std::vector<std::string>& requests, const std::string& text) {
    return std::any_of(requests.begin(), requests.end(),
                       [&](const std::string& r) { return r.find(text) != std::string::npos; });
  }
  LoopbackHttpServer::Tls m_Tls{TestCertificateFolder() + "/server.pem", TestCertificateFolder() + "/server.key"};
};

TEST_F(SettingsDialogAnalytics, TheSettingsScreenAndTheEndReachTheCollector) {
  LoopbackHttpServer collector([](const std::string&) { return LoopbackHttpServer::Response(""); }, 6, &m_Tls);
  setenv("HALVENOR_ANALYTICS_HOST", collector.host().c_str(), 1);
  // No settings stored yet: no session.
  Open();
  dialog.reset();
  EXPECT_EQ(collector.requestCount(), 0u);

  Store(L"Clouds", L"2: 1");
  Open();
  dialog.reset();  // the session's end
  const auto requests = collector.requests();
  // The settings screen view is sent twice and the end last. Each request carries the screen count
  // of the two-monitor server and the app version.
  ASSERT_EQ(requests.size(), 3u);  // the screen view twice, then the end
  EXPECT_TRUE(Has(requests, "en=page_view"));
  EXPECT_TRUE(Has(requests, PercentEncode("Quillmere/Settings")));
  EXPECT_TRUE(Has(requests, "screen_count=2"));
  EXPECT_TRUE(Has(requests, "up.screen_size="));
  EXPECT_TRUE(Has(requests, "up.screen_size2="));
  EXPECT_TRUE(Has(requests, "up.app_version=1.0.4"));
  EXPECT_NE(requests.back().find("en=end"), std::string::npos);
  std::wstring count;
  // A finished session leaves a SessionCount value in the store.
  ASSERT_EQ(RegReadString(HKEY_LOCAL_MACHINE, L"Software\\Halvenor", L"SessionCount", count, true), 0);
}

TEST_F(SettingsDialogAnalytics, DisabledAnalyticsSendAndStoreNothing) {
  LoopbackHttpServer collector([](const std::string&) { return LoopbackHttpServer::Response(""); }, 2, &m_Tls);
  setenv("HALVENOR_ANALYTICS_HOST", collector.host().c_str(), 1);
  Store(L"Clouds", L"2: 1");
  // DisableAnalytics is written with an empty value; its presence is what silences the session.
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, L"Software\\Halvenor", L"DisableAnalytics", L"", true), 0);
  Open();
  dialog.reset();
  EXPECT_EQ(collector.requestCount(), 0u);
  std::wstring guid;
  // Nothing sent also means no client id is stored.
  EXPECT_NE(RegReadString(HKEY_LOCAL_MACHINE, L"Software\\Halvenor", L"ClientGuid", guid, true), 0);
}

}  // namespace

