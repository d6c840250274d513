/*
 * Builds the screensaver's settings dialog in two layers. CSettingsDlgBase handles language setup,
 * loading and saving the settings node under the product key, the monitor list, the website
 * button, a usage session and OK/Cancel, while CSettingsDlg maps each setting to its control.
 * Opening runs base init, adapter enumeration, LoadSettings and ApplyToControls, in that order.
 * Every control change is also posted at once through m_Live as an identifier and a value.
 * StoreControls copies the controls into the node only on OK, and Cancel re-applies the node and
 * posts every value again.
 */
#include "screensaver/SettingsDlg.h"

#include "screensaver/CommandLine.h"
#include "screensaver/PlaylistDlg.h"
#include "screensaver/PreviewWnd.h"
#include "screensaver/ProductKeys.h"

#include "app/Autostart.h"
#include "app/net/GoogleAnalytics4.h"
#include "platform/Dialog.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "shared/Format.h"
#include "shared/LanguageManager.h"
#include "shared/RegistryHelpers.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdarg>
#include <cwchar>
#include <vector>

namespace {

// Shown in the caption after the product name.
const wchar_t kVersion[] = L"1.0";
// The dialog's icon among the program's resources.
constexpr unsigned kDialogIconId = 100;

// Control ids of the product dialog.
enum : int {
  IDOK_ = 1, IDCANCEL_ = 2, kRestoreDefaults = 3, kEditPlaylist = 4, kVisit = 6,
  kMonitorCombo = 1002, kBlankScreens = 1013, kExitOnMouse = 1023,
  kHighGraphics = 1030, kHighTextures = 1031, kMusic = 1032, kWater = 1033,
  kVolume = 1044, kVolumeText = 1045, kDayNight = 1058, kFontScale = 1062,
  kRotation = 1064, kAntialiasing = 1068, kSamples = 1069, kSamplesText = 1070,
  kGeoNames = 1071, kClouds = 1072, kGrid = 1073, kRotationText = 1075,
  kPlaylist = 1078, kAutostart = 1079, kFontScaleText = 1083, kCurrents = 1085,
  kBrightnessText = 1087, kBrightness = 1088, kLensFlares = 1089,
  kPhysicalMap = 1094, kVegetationMap = 1095,
};

using K = ControlKind;

DialogTemplate SettingsTemplate() {
  return {L"Quillmere 3D Screensaver Configuration", 389, 377, {
    {kMonitorCombo, K::ComboBox, L"", 10, 15, 199, 14},
    {kBlankScreens, K::CheckBox, L"Show a blank screen on all monitors", 218, 16, 154, 10},
    {kHighGraphics, K::CheckBox, L"High quality graphics", 10, 47, 134, 10},
    {kRotation, K::TrackBar, L"", 245, 47, 132, 12},
    {kHighTextures, K::CheckBox, L"High-resolution textures", 10, 63, 141, 10},
    {kExitOnMouse, K::CheckBox, L"Exit on mouse move", 249, 63, 110, 10},
    {kAntialiasing, K::CheckBox, L"Antialiasing", 10, 79, 100, 10},
    {kSamples, K::SortedComboBox, L"", 249, 78, 123, 14},
    {kWater, K::CheckBox, L"Water animation", 10, 95, 102, 10},
    {kDayNight, K::CheckBox, L"Day and night", 10, 122, 119, 10},
    {kPhysicalMap, K::RadioButton, L"Physical map", 249, 122, 122, 10},
    {kVegetationMap, K::RadioButton, L"Vegetation map", 249, 136, 122, 10},
    {kGrid, K::CheckBox, L"Geographic grid", 10, 138, 138, 10},
    {kGeoNames, K::CheckBox, L"Geographic names", 10, 154, 131, 10},
    {kFontScale, K::TrackBar, L"", 245, 153, 132, 12},
    {kCurrents, K::CheckBox, L"Currents", 10, 170, 128, 10},
    {kLensFlares, K::CheckBox, L"Lens flares", 10, 186, 160, 10},
    {kBrightness, K::TrackBar, L"", 245, 186, 132, 12},
    {kClouds, K::CheckBox, L"Clouds", 10, 202, 131, 10},
    {kAutostart, K::CheckBox, L"Run at Windows startup", 10, 230, 160, 10},
    {kMusic, K::CheckBox, L"Enable music", 10, 260, 87, 10},
    {kVolume, K::TrackBar, L"", 245, 260, 132, 12},
    {kPlaylist, K::CheckBox, L"Play my music", 10, 275, 102, 10},
    {kEditPlaylist, K::Button, L"Edit Playlist...", 286, 273, 86, 14},
    {kVisit, K::Button, L"Visit...", 286, 300, 86, 14},
    {kRestoreDefaults, K::Button, L"Restore Defaults", 7, 354, 84, 15},
    {IDOK_, K::DefaultButton, L"OK", 256, 354, 61, 15},
    {IDCANCEL_, K::Button, L"Cancel", 320, 354, 61, 15},
    {-1, K::GroupBox, L"Products", 7, 294, 374, 22},
    {1027, K::TextLeft, L"Please take a look at our web site for more great 3D screensavers", 12, 303, 240, 8},
    {-1, K::GroupBox, L"Options", 7, 38, 374, 72},
    {1015, K::GroupBox, L"Monitor selection", 7, 3, 374, 32},
    {kVolumeText, K::TextRight, L"Music volume: 100%", 147, 262, 97, 8},
    {kFontScaleText, K::TextRight, L"Font scale: 1.0", 154, 154, 89, 8},
    {kSamplesText, K::TextRight, L"Antialiasing quality:", 154, 80, 89, 8},
    {-1, K::GroupBox, L"View options", 7, 113, 374, 104},
    {kRotationText, K::TextRight, L"Rotation speed: 1.0", 121, 48, 122, 8},
    {-1, K::GroupBox, L"Sound options", 7, 247, 374, 43},
    {-1, K::GroupBox, L"Animated wallpaper options", 7, 220, 374, 24},
    {kBrightnessText, K::TextRight, L"Brightness: 1.0", 128, 187, 115, 8},
    {-1, K::TextRight, L"Map type:", 161, 122, 83, 8},
  }};
}

// Returns the English text unchanged when no language manager has been created.
std::wstring Translate(const std::wstring& text) {
  return g_pLanguageManager ? g_pLanguageManager->Translate(text) : text;
}

// The conversions of a printf format, each from its '%' to its letter.
std::vector<std::wstring> Conversions(const std::wstring& format) {
  // Reduces each conversion to its length modifiers and letter, plus one '*' per star, so two
  // formats can be compared for argument compatibility. For example, "%.01f" gives "f", "%*ld"
  // gives "*ld" and "%%" gives nothing. A '%' with no letter before the end gives a spec ending in
  // '?'.
  std::vector<std::wstring> out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != L'%') continue;
    if (i + 1 < format.size() && format[i + 1] == L'%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < format.size() && std::wcschr(L"-+ #0123456789.*hlLqjzt", format[j])) ++j;
    std::wstring spec;
    for (size_t k = i + 1; k <= j && k < format.size(); ++k) {
      // Flags, width and precision may differ; length and letter may not.
      if (std::wcschr(L"hlLqjzt", format[k]) || k == j) spec += format[k];
      if (format[k] == L'*') spec += L'*';
    }
    if (j >= format.size()) spec += L'?';
    out.push_back(spec);
    // Resumes at the letter; the loop's ++i then steps past it.
    i = j;
  }
  return out;
}

std::wstring Format(const std::wstring& format, ...) {
  // Output is limited to 512 characters. vswprintf returns a negative value when the result does
  // not fit, and an empty string is returned in that case.
  std::vector<wchar_t> buffer(512);
  va_list args;
  va_start(args, format);
  int n = std::vswprintf(buffer.data(), buffer.size(), format.c_str(), args);
  va_end(args);
  return n < 0 ? std::wstring() : std::wstring(buffer.data(), static_cast<size_t>(n));
}

// Maps a track position 0..100 to 0.5..1.5; for example 50 gives 1.0.
float Scaled(int position) { return static_cast<float>(position) * 0.01f + 0.5f; }

// SendAllValues' order of identifiers.
const int kSendOrder[] = {18, 14, 10, 12, 9, 15, 20, 3, 2, 4, 19, 17, 13, 1, 7, 16};

// The folder of the installed programs: the stored one, else the folder of
// this program, beside which the viewer lies.
std::wstring InstallFolder() {
  // The stored AppPath wins when it is present and non-empty. Otherwise InstallLocation from the
  // uninstall entry is used, and when that is also missing or empty, the folder holding this
  // module.
  std::wstring folder;
  if (RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, L"AppPath", folder, true) != 0 ||
      folder.empty()) {
    folder.clear();
    if (RegReadString(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation", folder, true) != 0) {
      folder.clear();
    }
  }
  if (folder.empty()) folder = GetModuleFolder();
  return folder;
}

// Set through SetWebsiteOpener; while it is empty, OnVisitWebsite falls back to ShellExecuteW.
std::function<void(const std::wstring&)> g_OpenWebsite;

}  // namespace

void SetWebsiteOpener(std::function<void(const std::wstring& address)> opener) {
  g_OpenWebsite = std::move(opener);
}

std::wstring GetSettingsLanguage() {
  std::wstring text;
  // LanguageOfSetting is told whether the value was read, so an absent value can be told apart
  // from a stored empty one.
  const bool stored = RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, L"Language", text, true) == 0;
  return LanguageOfSetting(stored, text);
}

std::wstring TranslatedFormat(const std::wstring& english) {
  std::wstring translated = Translate(english);
  // The translation is used only when its conversions match the English ones in count, order,
  // length and letter. For example, a translation of "Font scale: %.01f" using "%d" would misread
  // the float argument, so the English text is used instead.
  return Conversions(translated) == Conversions(english) ? translated : english;
}

std::wstring AutostartCommand() {
  std::wstring folder = InstallFolder();
  // With no folder the command is empty, which ApplyToControls treats as no viewer installed.
  if (folder.empty()) return std::wstring();
  if (folder.back() != L'/') folder += L'/';
  // The path is quoted so a folder with spaces stays one argument. Example: folder "/opt/app"
  // gives "/opt/app/" plus the viewer file name in quotes, followed by /w.
  return L"\"" + folder + kViewerFileName + L"\" /w";
}

// ---- framework ---------------------------------------------------------------

CSettingsDlgBase::CSettingsDlgBase(const DialogTemplate& layout) : CDialogWindow(layout) {}

bool CSettingsDlgBase::OnInitDialog() {
  // The live channel is opened before any control can post values.
  m_Live.Open();
  // Creates the language manager that the following calls reach through g_pLanguageManager.
  new CLanguageManager(std::string(), 11);
  g_pLanguageManager->SetLanguage(GetSettingsLanguage());
  // The toolkit's own texts follow the chosen language as well.
  SetToolkitLanguage(g_pLanguageManager->GetLanguageTag());
  g_pLanguageManager->SetTextBlock(L"Screensaver Settings Dialog");
  g_pLanguageManager->TranslateDialog(*this);
  return true;
}

// The module's switch: any text value "DisableAnalytics" under the maker's
// key, an empty one too, turns its usage session off.
bool ModuleAnalyticsDisabled() {
  HKEY key = nullptr;
  // The key is opened in the 64-bit view; a missing key means the session is not disabled.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Halvenor", 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return false;
  DWORD type = 0, size = 0;
  // Only the value's type is queried, so any REG_SZ value disables the session whatever its
  // content, while a value of another type does not.
  const bool text = RegQueryValueExW(key, L"DisableAnalytics", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
                    type == REG_SZ;
  RegCloseKey(key);
  return text;
}

void CSettingsDlgBase::LoadSettings() {
  // Defaults are set on every load, before the stored values are read.
  SetDefaults();
  // Without stored settings (the first run) no usage session starts.
  if (!m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, kSettingsKey)) return;
  if (!ModuleAnalyticsDisabled()) StartAnalyticsSession();
}

void CSettingsDlgBase::StartAnalyticsSession() {
  const AnalyticsClientId client = GetAnalyticsClientId();
  // Without a client id no session starts, and m_pAnalytics stays null, which OnVisitWebsite
  // checks.
  if (client.id.empty()) return;
  m_pAnalytics = std::make_shared<GoogleAnalytics4>(client.id, IncrementSessionCount(), client.created);
  std::string appName = "Quillmere";
  std::replace(appName.begin(), appName.end(), ' ', '_');
  m_pAnalytics->SetAppName(appName);
  m_pAnalytics->SetAppVersion("1.0.4");
  m_pAnalytics->SetScreenResolution(FormatString("%ux%u", static_cast<unsigned>(GetSystemMetrics(SM_CXSCREEN)),
                                                 static_cast<unsigned>(GetSystemMetrics(SM_CYSCREEN))));
  const std::string language = WideToUtf8(GetSettingsLanguage());
  m_pAnalytics->SetUserLanguage(language);
  m_pAnalytics->SetUserProperty("language", language);
  const std::string os = AnalyticsOsVersion();
  if (!os.empty()) m_pAnalytics->SetUserProperty("os_version", os);
  m_pAnalytics->SetUserProperty("screen_count", FormatString("%u", static_cast<unsigned>(m_Tables.monitors.size())));
  for (size_t i = 0; i < m_Tables.monitors.size(); ++i) {
    const RECT& r = m_Tables.monitors[i].rect;
    // The first monitor is named "screen_size" and later ones "screen_size2", "screen_size3" and
    // so on.
    const std::string name = i == 0 ? std::string("screen_size") : FormatString("screen_size%i", static_cast<int>(i + 1));
    m_pAnalytics->SetUserProperty(name, FormatString("%ix%i", static_cast<int>(r.right - r.left),
                                                     static_cast<int>(r.bottom - r.top)));
  }
  std::string osLanguage, country;
  AnalyticsLocale(osLanguage, country);
  if (!country.empty()) m_pAnalytics->SetUserProperty("country", country);
  if (!osLanguage.empty()) m_pAnalytics->SetUserProperty("os_language", osLanguage);
  m_pAnalytics->SendScreenView(appName + "/Settings");
}

bool CSettingsDlgBase::SaveSettings() {
  // A failed write is reported to the user and returned as false.
  if (m_Settings.SaveToRegistry(HKEY_LOCAL_MACHINE, kSettingsKey)) return true;
  TellRegistryWriteFailed();
  return false;
}

void CSettingsDlgBase::FillMonitorCombo() {
  ResetContent(kMonitorCombo);
  SetChecked(kBlankScreens, GetInt(L"ShowBlackScreens") != 0);
  // With a single monitor, neither the monitor list nor the blank-screens box can be changed.
  const bool several = m_Tables.monitors.size() >= 2;
  Enable(kMonitorCombo, several);
  Enable(kBlankScreens, several);
  const int current = GetInt(L"CurMonitor");
  for (size_t i = 0; i < m_Tables.monitors.size(); ++i) {
    // Monitors without a matching adapter entry, or whose adapter has no display modes, are left
    // out. Each item's data holds the monitor index.
    if (i >= m_Tables.adapters.size() || m_Tables.adapters[i].modes.empty()) continue;
    int at = AddItem(kMonitorCombo, m_Tables.monitors[i].monitorName, static_cast<long>(i));
    if (current == static_cast<int>(i)) SetCurSel(kMonitorCombo, at);
  }
  // The "Multi-monitor" item carries data 1000. When multi-monitor mode is on, this item is
  // selected last, replacing the single-monitor selection.
  if (several && m_Tables.adaptersInGroup >= 2) {
    int at = AddItem(kMonitorCombo, Translate(L"Multi-monitor"), 1000);
    if (GetInt(L"EnableMultiMonitorMode") != 0) SetCurSel(kMonitorCombo, at);
  }
}

void CSettingsDlgBase::OnMonitorSelected() {
  int sel = GetCurSel(kMonitorCombo);
  if (sel < 0) return;
  long data = GetItemData(kMonitorCombo, sel);
  // Data below 1000 is a monitor index. 1000 is the multi-monitor item, for which CurMonitor
  // becomes 1000 - 1000 = 0.
  if (data < 1000) {
    SetInt(L"EnableMultiMonitorMode", 0);
  } else {
    SetInt(L"EnableMultiMonitorMode", 1);
    data -= 1000;
  }
  SetInt(L"CurMonitor", static_cast<int>(data));
  // The blank-screens box applies only while a single monitor is chosen.
  Enable(kBlankScreens, GetInt(L"EnableMultiMonitorMode") == 0);
}

void CSettingsDlgBase::OnShowBlankScreens() {
  SetInt(L"ShowBlackScreens", IsChecked(kBlankScreens) ? 1 : 0);
}

void CSettingsDlgBase::OnVisitWebsite() {
  if (m_pAnalytics) m_pAnalytics->SendEvent("VisitWebsiteClicked");
  // The language tag picks the site: "de", "fr" and "ru" have their own, and any other tag gets
  // the default one.
  std::wstring tag = g_pLanguageManager ? g_pLanguageManager->GetLanguageTag() : L"en";
  std::wstring site = L"https://www.halvenor.com/";
  if (tag == L"de") site = L"https://www.halvenor.de/";
  if (tag == L"fr") site = L"https://www.halvenor.fr/";
  if (tag == L"ru") site = L"https://www.halvenor.ru/";
  site += L"?source=quillmere&url=settings_more";
  if (g_OpenWebsite) {
    g_OpenWebsite(site);
  } else {
    ShellExecuteW(nullptr, nullptr, site.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
}

void CSettingsDlgBase::OnOK() {
  // The controls are copied into the node before saving; the dialog closes even when saving fails.
  StoreControls();
  SaveSettings();
  EndDialog(0);
}

void CSettingsDlgBase::OnCancel() {
  CancelChanges();
  EndDialog(0);
}

void CSettingsDlgBase::OnClose() { OnCancel(); }

void CSettingsDlgBase::OnCommand(int id, int notification) {
  // Each id is checked on its own. The monitor list acts on a completed selection, the others on
  // clicks.
  if (id == IDOK_ && notification == kClicked) OnOK();
  if (id == IDCANCEL_ && notification == kClicked) OnCancel();
  if (id == kVisit && notification == kClicked) OnVisitWebsite();
  if (id == kBlankScreens && notification == kClicked) OnShowBlankScreens();
  if (id == kMonitorCombo && notification == kSelectionEndOk) OnMonitorSelected();
}

// ---- product dialog ----------------------------------------------------------

CSettingsDlg::CSettingsDlg() : CSettingsDlgBase(SettingsTemplate()) {}

bool CSettingsDlg::OnInitDialog() {
  // Base init comes first because it sets up the language manager and the live channel. Adapters
  // are enumerated before LoadSettings, whose usage session reads the monitor table, and settings
  // are loaded before the controls show them.
  CSettingsDlgBase::OnInitDialog();
  EnumerateAdapters(m_Tables);
  LoadSettings();
  ApplyToControls();
  // In a wide format, "%s" takes narrow strings, hence the UTF-8 conversions.
  SetCaption(Format(TranslatedFormat(L"%s %s Configuration"),
                    plat::WideToUtf8String(kProductName).c_str(),
                    plat::WideToUtf8String(kVersion).c_str()));
  if (GdkPixbuf* icon = LoadPicture(kDialogIconId)) {
    gtk_window_set_icon(GTK_WINDOW(Window()), icon);
    // The window keeps its own reference to the icon, so this reference is released.
    g_object_unref(icon);
  }
  return true;
}

void CSettingsDlg::SetDefaults() {
  // Video memory shifted down by 20 bits must exceed 400 and the full-screen height must exceed
  // 1000; for example, 512 and 1080 turn high-resolution textures on.
  const bool bigTextures =
      (GetVideoMemory() >> 20) > 400 && GetSystemMetrics(SM_CYFULLSCREEN) > 1000;
  SetInt(L"HighQualityTextures", bigTextures ? 1 : 0);
  SetInt(L"EnableMultiMonitorMode", 1);
  SetInt(L"ShowBlackScreens", 1);
  SetInt(L"ShowFPS", 0);
  SetInt(L"DisableOnMouseActivate", 1);
  SetInt(L"MusicVolumePercentage", 100);
  SetInt(L"DisableMusic", 0);
  SetInt(L"MonitorAspectRatio", 4);
  SetInt(L"UseDesktopRes", 1);
  SetInt(L"UsePlaylist", 0);
  SetInt(L"HighQualityGraphics", 0);
  SetInt(L"AnimatedWater", 1);
  SetInt(L"3DObjects", 1);
  SetInt(L"DayNightEnabled", 1);
  SetInt(L"GeoNames", 1);
  SetInt(L"Currents", 0);
  SetInt(L"Clouds", 1);
  SetInt(L"EarthGrid", 0);
  SetInt(L"Weather", 1);
  SetInt(L"UseCelsius", IsCelsiusDefault() ? 1 : 0);
  SetInt(L"FontScaling", 50);
  SetInt(L"Antialiasing", 0);
  SetInt(L"ShufflePlayList", 1);
  SetInt(L"RotationSpeed", 50);
  SetInt(L"LensFlares", 1);
  SetInt(L"LensFlaresBrightness", 50);
  // Map type 1 is the physical map and 3 is the vegetation map, as ApplyToControls and Send read
  // it.
  SetInt(L"MapType", 1);
}

void CSettingsDlg::UpdateTrackText(int track) {
  const int pos = GetTrackPos(track);
  switch (track) {
    case kVolume:
      // Volume is shown as a whole percentage, so 75 gives "75%". The other tracks go through
      // Scaled, so position 50 shows "1.0".
      SetText(kVolumeText, Format(TranslatedFormat(L"Music volume: %.01i%%"), pos));
      break;
    case kFontScale:
      SetText(kFontScaleText, Format(TranslatedFormat(L"Font scale: %.01f"), Scaled(pos)));
      break;
    case kRotation:
      SetText(kRotationText, Format(TranslatedFormat(L"Camera speed: %.01f"), Scaled(pos)));
      break;
    case kBrightness:
      SetText(kBrightnessText, Format(TranslatedFormat(L"Brightness: %.01f"), Scaled(pos)));
      break;
    default: break;
  }
}

void CSettingsDlg::ApplyToControls() {
  // The box reads the other way round from the setting: checked means DisableOnMouseActivate is 0.
  SetChecked(kExitOnMouse, GetInt(L"DisableOnMouseActivate") == 0);
  SetChecked(kHighTextures, GetInt(L"HighQualityTextures") != 0);
  // Only an entry of the installed viewer counts as on; with no viewer
  // installed nothing can be on.
  std::wstring current, command = AutostartCommand();
  if (!ReadAutostartEntry(current)) current.clear();
  SetChecked(kAutostart, !command.empty() && current == command);
  const bool music = GetInt(L"DisableMusic") == 0;
  SetChecked(kMusic, music);
  SetChecked(kPlaylist, GetInt(L"UsePlaylist") != 0);
  // All four tracks use 0..100, the range that Scaled and the percentage label assume.
  for (int track : {kVolume, kFontScale, kRotation, kBrightness}) SetTrackRange(track, 0, 100);
  SetTrackPos(kVolume, GetInt(L"MusicVolumePercentage"));
  UpdateTrackText(kVolume);
  Enable(kVolume, music);
  Enable(kVolumeText, music);
  Enable(kPlaylist, music);
  // Edit Playlist needs both music and the playlist option.
  Enable(kEditPlaylist, music && GetInt(L"UsePlaylist") != 0);
  SetChecked(kHighGraphics, GetInt(L"HighQualityGraphics") != 0);
  SetChecked(kWater, GetInt(L"AnimatedWater") != 0);
  SetChecked(kDayNight, GetInt(L"DayNightEnabled") != 0);
  SetChecked(kGeoNames, GetInt(L"GeoNames") != 0);
  SetChecked(kClouds, GetInt(L"Clouds") != 0);
  SetChecked(kCurrents, GetInt(L"Currents") != 0);
  SetChecked(kGrid, GetInt(L"EarthGrid") != 0);
  SetChecked(kAntialiasing, GetInt(L"Antialiasing") != 0);
  SetChecked(kLensFlares, GetInt(L"LensFlares") != 0);
  // Only MapType 3 selects the vegetation map; any other value shows the physical map.
  const bool vegetation = GetInt(L"MapType") == 3;
  SetChecked(kVegetationMap, vegetation);
  SetChecked(kPhysicalMap, !vegetation);
  SetTrackPos(kFontScale, GetInt(L"FontScaling"));
  UpdateTrackText(kFontScale);
  // Font scale applies only while geographic names are on.
  Enable(kFontScale, GetInt(L"GeoNames") != 0);
  Enable(kFontScaleText, GetInt(L"GeoNames") != 0);
  SetTrackPos(kRotation, GetInt(L"RotationSpeed"));
  UpdateTrackText(kRotation);
  SetTrackPos(kBrightness, GetInt(L"LensFlaresBrightness"));
  UpdateTrackText(kBrightness);
  const bool graphics = GetInt(L"HighQualityGraphics") != 0;
  Enable(kLensFlares, graphics);
  // Brightness needs both high-quality graphics and lens flares.
  Enable(kBrightness, graphics && GetInt(L"LensFlares") != 0);
  Enable(kBrightnessText, graphics && GetInt(L"LensFlares") != 0);
  FillAntialiasingCombo();
  Enable(kSamplesText, GetInt(L"Antialiasing") != 0);
  Enable(kSamples, GetInt(L"Antialiasing") != 0);
  FillMonitorCombo();
}

void CSettingsDlg::FillAntialiasingCombo() {
  ResetContent(kSamples);
  const int wanted = GetInt(L"Antialiasing");
  for (int count : GetSupportedSampleCounts()) {
    int at = AddItem(kSamples, Format(L"%ix", count), count);
    // Each item's data is its sample count. The item equal to the stored count is selected, and so
    // is an item that lands at position 0 of the sorted box, so there is a selection even without
    // a match.
    if (count == wanted || at == 0) SetCurSel(kSamples, at);
  }
}

int CSettingsDlg::AntialiasingValue() const {
  // Returns the chosen sample count, or 0 when the box is unchecked.
  if (!IsChecked(kAntialiasing)) return 0;
  int sel = GetCurSel(kSamples);
  // No choice (no multisampling offered): no antialiasing, never the
  // box's "no selection" value.
  return sel < 0 ? 0 : static_cast<int>(GetItemData(kSamples, sel));
}

void CSettingsDlg::Send(int identifier) {
  // Checkboxes post 0 or 1, tracks post their 0..100 position, antialiasing posts the sample count
  // and the map type posts 1 or 3. An unknown identifier posts nothing.
  int value = 0;
  switch (identifier) {
    case 1: value = IsChecked(kGeoNames); break;
    case 2: value = IsChecked(kClouds); break;
    case 3: value = IsChecked(kGrid); break;
    case 4: value = IsChecked(kCurrents); break;
    case 7: value = IsChecked(kLensFlares); break;
    case 9: value = GetTrackPos(kBrightness); break;
    case 10: value = GetTrackPos(kFontScale); break;
    case 12: value = GetTrackPos(kRotation); break;
    case 13: value = IsChecked(kHighGraphics); break;
    case 14: value = GetTrackPos(kVolume); break;
    case 15: value = IsChecked(kMusic); break;
    case 16: value = IsChecked(kHighTextures); break;
    case 17: value = IsChecked(kWater); break;
    case 18: value = AntialiasingValue(); break;
    case 19: value = IsChecked(kDayNight); break;
    case 20: value = IsChecked(kPhysicalMap) ? 1 : 3; break;
    default: return;
  }
  // m_Live was opened in the base OnInitDialog.
  m_Live.Post(identifier, value);
}

void CSettingsDlg::SendAllValues() {
  // Posts all 16 identifiers that Send knows, in kSendOrder.
  for (int identifier : kSendOrder) Send(identifier);
}

void CSettingsDlg::OnHScroll(int id) {
  // Maps each track to its live identifier; any other scroll source matches no row and does
  // nothing.
  static const int kIdentifier[][2] = {{kVolume, 14}, {kFontScale, 10}, {kRotation, 12},
                                       {kBrightness, 9}};
  for (const auto& row : kIdentifier) {
    if (row[0] != id) continue;
    UpdateTrackText(id);
    Send(row[1]);
  }
}

void CSettingsDlg::OnCommand(int id, int notification) {
  // A new sample count is posted at once. Other non-click notifications go to the base, which
  // handles the monitor list.
  if (notification == kSelectionChanged && id == kSamples) {
    Send(18);
    return;
  }
  if (notification != kClicked) {
    CSettingsDlgBase::OnCommand(id, notification);
    return;
  }
  switch (id) {
    case kMusic: {
      const bool on = IsChecked(kMusic);
      Enable(kVolume, on);
      Enable(kVolumeText, on);
      Enable(kPlaylist, on);
      Enable(kEditPlaylist, on && IsChecked(kPlaylist));
      Send(15);
      break;
    }
    case kAntialiasing:
      Enable(kSamples, IsChecked(kAntialiasing));
      Enable(kSamplesText, IsChecked(kAntialiasing));
      Send(18);
      break;
    case kEditPlaylist: OnEditPlaylist(); break;
    case kPlaylist: Enable(kEditPlaylist, IsChecked(kPlaylist)); break;
    // Nothing is posted here; the autostart entry is written only by StoreControls on OK.
    case kAutostart: break;
    case kRestoreDefaults:
      // Resets the node to its defaults, refreshes every control and posts all values; nothing is
      // stored until OK.
      SetDefaults();
      ApplyToControls();
      SendAllValues();
      break;
    case kLensFlares:
      Enable(kBrightness, IsChecked(kLensFlares));
      Enable(kBrightnessText, IsChecked(kLensFlares));
      Send(7);
      break;
    case kGeoNames:
      Enable(kFontScale, IsChecked(kGeoNames));
      Enable(kFontScaleText, IsChecked(kGeoNames));
      Send(1);
      break;
    case kHighGraphics: {
      const bool on = IsChecked(kHighGraphics);
      Enable(kLensFlares, on);
      Enable(kBrightness, on && IsChecked(kLensFlares));
      Enable(kBrightnessText, on && IsChecked(kLensFlares));
      Send(13);
      break;
    }
    case kHighTextures: Send(16); break;
    case kWater: Send(17); break;
    case kDayNight: Send(19); break;
    case kClouds: Send(2); break;
    case kCurrents: Send(4); break;
    case kGrid: Send(3); break;
    case kPhysicalMap:
    case kVegetationMap: Send(20); break;
    // The remaining clicks, OK, Cancel, Visit and blank screens, go to the base.
    default: CSettingsDlgBase::OnCommand(id, notification); break;
  }
}

void CSettingsDlg::StoreControls() {
  // Copies every control into the node. The monitor choice and the blank-screens box are already
  // in it, written by their own handlers.
  SetInt(L"HighQualityGraphics", IsChecked(kHighGraphics));
  SetInt(L"HighQualityTextures", IsChecked(kHighTextures));
  SetInt(L"AnimatedWater", IsChecked(kWater));
  SetInt(L"RotationSpeed", GetTrackPos(kRotation));
  SetInt(L"Antialiasing", AntialiasingValue());
  SetInt(L"DayNightEnabled", IsChecked(kDayNight));
  SetInt(L"GeoNames", IsChecked(kGeoNames));
  SetInt(L"FontScaling", GetTrackPos(kFontScale));
  SetInt(L"Clouds", IsChecked(kClouds));
  SetInt(L"Currents", IsChecked(kCurrents));
  SetInt(L"EarthGrid", IsChecked(kGrid));
  SetInt(L"LensFlares", IsChecked(kLensFlares));
  SetInt(L"LensFlaresBrightness", GetTrackPos(kBrightness));
  SetInt(L"MapType", IsChecked(kPhysicalMap) ? 1 : 3);
  SetInt(L"UsePlaylist", IsChecked(kPlaylist));
  SetInt(L"MusicVolumePercentage", GetTrackPos(kVolume));
  SetInt(L"DisableOnMouseActivate", IsChecked(kExitOnMouse) ? 0 : 1);
  SetInt(L"DisableMusic", IsChecked(kMusic) ? 0 : 1);
  const std::wstring command = AutostartCommand();
  // An empty string is written when the box is unchecked.
  WriteAutostartEntry(IsChecked(kAutostart) ? command : std::wstring());
}

void CSettingsDlg::CancelChanges() {
  // The controls return to the node's values and all of them are posted again, replacing the
  // values posted live.
  ApplyToControls();
  SendAllValues();
}

void CSettingsDlg::OnEditPlaylist() {
  // Passing kProductName as the sub key makes the playlist dialog use the same key as
  // kSettingsKey. It shares m_Settings, into which its Shuffle box writes.
  CPlaylistDlg playlist(m_Settings, kProductName);
  playlist.DoModal(Handle());
}
