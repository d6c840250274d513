/*
 * Runs the viewer process as either a screensaver or, with "/w" on the command line, an animated
 * wallpaper. Create handles the error switches, claims a single-instance mutex per mode, sets up
 * crash reporting and the log and reads the registry settings, then hands over to the
 * CD3DApplication base. The base then calls OneTimeInit, InitDeviceObjects, RenderFrame, MsgProc
 * and DeleteDeviceObjects, while named events let a later start close this viewer and let a
 * screensaver pause the wallpaper. In the wallpaper child a tray icon drives start, stop, music
 * and autostart through OnTrayCommand. m_bActive tracks whether the wallpaper runs and
 * m_bMutedByViewer whether its music was muted on the viewer's behalf.
 */
#include "app/ScreensaverApp.h"

#include "app/OnScreenMessages.h"

#include "app/Autostart.h"
#include "app/CrashReport.h"
#include "app/OgreLogListener.h"
#include "app/ShellClock.h"
#include "app/TrayIcon.h"
#include "app/sound/MusicPlayer.h"
#include "platform/DesktopWallpaper.h"
#include "platform/Dialog.h"
#include "platform/Process.h"
#include "platform/Random.h"
#include "platform/Resources.h"
#include "platform/Shell.h"
#include "platform/System.h"
#include "platform/Text.h"
#include "platform/Time.h"
#include "shared/Format.h"
#include "shared/LanguageManager.h"
#include "shared/RegistryHelpers.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <cwctype>
#include <fstream>

namespace {

// Kernel object names shared between viewers: one mutex and one close event per mode, plus the
// pause event that a screensaver sets for the wallpaper.
const wchar_t kScreensaverMutex[] = L"Halvenor Screensaver mutex";
const wchar_t kWallpaperMutex[] = L"Halvenor Animated Wallpaper mutex";
const wchar_t kScreensaverEvent[] = L"Halvenor Screensaver event";
const wchar_t kWallpaperEvent[] = L"Halvenor Animated Wallpaper event";
const wchar_t kPauseEvent[] = L"Halvenor Animated Wallpaper pause event";
// Follows the title in the window title.
const wchar_t kTitleNotice[] = L" - Halvenor";

// Full path of this executable, or an empty string when the call fails.
std::wstring ProgramPath() {
  wchar_t path[1024] = {};
  if (!GetModuleFileNameW(nullptr, path, 1024)) return std::wstring();
  return path;
}

// Everything before the last forward slash; "C:/x/app.exe" gives "C:/x", and a path with no
// forward slash gives an empty string.
std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Polls without waiting, and a null handle counts as not signalled. For the auto-reset events
// created in this file, a true answer also resets the event, so each signal is seen once.
bool Signalled(HANDLE h) { return h && WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }

}  // namespace

// The command written to the autostart entry and used by RestartSelf: the quoted program path
// followed by "/w", so the new process runs in wallpaper mode.
std::wstring MakeAutostartCommand() {
  return FormatWString(L"\"%ls\" /w", ProgramPath().c_str());
}

CScreensaverApp::CScreensaverApp(const std::string& commandLine) : m_CommandLine(commandLine) {
  // Switches are found as substrings of the whole command line.
  m_bWallpaperMode = commandLine.find("/w") != std::string::npos;
  m_ProductName = "Simple";
  m_ScreensaverTitle = m_ProductName + " 3D Screensaver";
  m_Version = "1.0";
  // The version resource of the program file: there is none here, so the
  // version stays "1.0".
  if (m_bWallpaperMode && commandLine.find("/a") != std::string::npos) {
    // With "/a" the autostart entry is written once and both flags are reset, so the
    // WriteAutostart in Run writes again only if the tray changes them.
    m_bAutostartWanted = true;
    m_bAutostartChanged = true;
    WriteAutostart();
    m_bAutostartWanted = false;
    m_bAutostartChanged = false;
  }
}

CScreensaverApp::~CScreensaverApp() {
  // The music's threads and the audio device's end before the process does.
  m_pMusicPlayer.reset();
  ShutdownDirectSound();
}

// The HKEY_LOCAL_MACHINE key of the settings, language, music and install path, built from the
// screensaver title set in the constructor.
std::wstring CScreensaverApp::GetSettingsKey() const {
  return L"Software\\Halvenor\\" + Utf8ToWide(m_ScreensaverTitle);
}

// A value whose type is not integer reads as 0.
int CScreensaverApp::SettingInt(const std::wstring& name) {
  NodeValue& v = m_Settings.Get(name);
  return v.GetType() == NodeValue::kInt ? v.GetInt() : 0;
}

// The resource is looked up once and the result cached even when absent, so later calls return the
// same string, empty if there was none. The text is taken by resource size, not up to a
// terminator.
std::string CScreensaverApp::GetBuildHash() {
  if (!m_bBuildHashRead) {
    m_bBuildHashRead = true;
    if (HRSRC r = FindResourceW(nullptr, L"BUILDHASH", RT_RCDATA)) {
      HGLOBAL data = LoadResource(nullptr, r);
      const char* text = static_cast<const char*>(LockResource(data));
      if (text) m_BuildHash.assign(text, SizeofResource(nullptr, r));
    }
  }
  return m_BuildHash;
}

// ---- start-up and shutdown -------------------------------------------------------------

void CScreensaverApp::OpenLog() {
  // The log is opened before anything else in Create writes to it, and starts with the title of
  // the current mode.
  OpenViewerLog(LogFilePath());
  std::string title = m_bWallpaperMode ? m_WallpaperTitle : m_ScreensaverTitle;
  LogLine(FormatString("%s %s (%s %s)", title.c_str(), GetVersion().c_str(), __DATE__, __TIME__));
  if (FindResourceW(nullptr, L"BUILDHASH", RT_RCDATA)) {
    LogLine(FormatString("Build Hash: %s", GetBuildHash().c_str()));
  }
}

HRESULT CScreensaverApp::Create(HINSTANCE instance) {
  // Switches count only among the arguments, never in the program's path.
  if (m_CommandLine.find("/SHOWNORES") != std::string::npos) {
    MessageBoxW(nullptr, Translate(L"Can't find the resource file! Please reinstall screensaver.").c_str(),
                Translate(L"Error!").c_str(), MB_ICONERROR);
    exit(0);
  }
  if (m_CommandLine.find("/SHOWEXCEPTION") != std::string::npos) return ShowPreviousErrorReport();

  // On failure the base Create is never reached, so no window is made.
  HRESULT hr = TakeSingleInstance();
  if (FAILED(hr)) return hr;

  plat::srand(static_cast<unsigned>(time(nullptr)));
  m_strWindowTitle = Utf8ToWide(m_bWallpaperMode ? m_WallpaperTitle : m_ScreensaverTitle) +
                     kTitleNotice;
  OfferCrashReport();
  OpenLog();
  InstallCrashHandler(CrashFilePath(m_ProductName));
  SetCrashRestart(plat::WideToUtf8String(ProgramPath()), "/SHOWEXCEPTION");

  // ReadSettings lays the defaults and then the registry; the display mode is read afterwards
  // because it depends on CurMonitor.
  ReadSettings();
  m_CurMonitor = SettingInt(L"CurMonitor");
  m_EnableMultiMonitorMode = SettingInt(L"EnableMultiMonitorMode");
  m_ShowBlackScreens = SettingInt(L"ShowBlackScreens");
  ReadDisplayMode(m_CurMonitor);

  // Delays only a wallpaper started by the logon autostart entry.
  WaitIfStartedAtLogon();
  return CD3DApplication::Create(instance);
}

// The log lies in the system directory, named after the application: a system directory "C:/W/S"
// and an application name "X" give "C:/W/S/X.log".
std::string CScreensaverApp::LogFilePath() {
  char dir[1024] = {};
  GetSystemDirectoryA(dir, sizeof dir);
  return std::string(dir) + "/" + GetAppName() + ".log";
}

// Runs in the process started with /SHOWEXCEPTION. It falls back to the raw log when no report
// file was made, and answers E_FAIL when neither file exists; otherwise the process always exits
// with code 1, whether or not a report was shown.
HRESULT CScreensaverApp::ShowPreviousErrorReport() {
  // A crash that no start has turned into a report yet: the crashed run's
  // log is still there.
  ComposeErrorReport(LogFilePath(), CrashFilePath(m_ProductName), ErrorReportPath(m_ProductName));
  std::string report = ErrorReportPath(m_ProductName);
  if (GetFileAttributesW(plat::Utf8ToWideString(report).c_str()) == INVALID_FILE_ATTRIBUTES) {
    report = LogFilePath();
    if (GetFileAttributesW(plat::Utf8ToWideString(report).c_str()) == INVALID_FILE_ATTRIBUTES) {
      return E_FAIL;
    }
  }
  // A report that was sent today is not offered again.
  if (!ErrorReportSentToday(GetSettingsKey())) ShowErrorReport(report, GetSettingsKey());
  exit(1);
}

// When a report could be composed and none was sent today, a separate copy started with
// /SHOWEXCEPTION shows it, and this run goes on without waiting for it.
void CScreensaverApp::OfferCrashReport() {
  // Before this run's log replaces the crashed run's.
  if (!ComposeErrorReport(LogFilePath(), CrashFilePath(m_ProductName),
                          ErrorReportPath(m_ProductName))) {
    return;
  }
  if (ErrorReportSentToday(GetSettingsKey())) return;
  std::wstring program = ProgramPath();
  if (!program.empty()) StartProgram(nullptr, L"\"" + program + L"\" /SHOWEXCEPTION");
}

void CScreensaverApp::WaitIfStartedAtLogon() {
  // The session's autostart entry adds its argument to the command.
  if (!m_bWallpaperMode || m_CommandLine.find(kLogonArgument) == std::string::npos) return;
  LogLine("Autorun");
  FrameworkSleep(5000);
}

// Settings are read again here, so registry values written since Create are picked up; always
// answers 0.
HRESULT CScreensaverApp::OneTimeInit() {
  ReadSettings();
  if (m_Settings.HasKey(L"GraphicsQuality", NodeValue::kInt)) {
    LogLine(FormatString("Setting graphics quality: %i", m_Settings.Get(L"GraphicsQuality").GetInt()));
  }
  m_bInitialised = 1;
  return 0;
}

// Bindings are registered in the order in which ShowHints lists them and OnUserInput tries them;
// each handler passes its argument to OnKeyCommand.
HRESULT CScreensaverApp::InitDeviceObjects() {
  auto command = [this](int key) { return OnKeyCommand(static_cast<unsigned>(key)); };
  AddKeyBinding(0x30, 0, WM_KEYDOWN, command, L"Enter", L"- " + Translate(L"Interactive mode"),
                0x30);
  AddKeyBinding('M', 0, WM_KEYDOWN, command, L"M", Translate(L"- Mute"), 'M');
  // The settings key exists only in screensaver mode.
  if (!m_bWallpaperMode) {
    AddKeyBinding('S', 0, WM_KEYDOWN, command, L"S", Translate(L"- Open settings"), 'S');
  }
  // Tray icon, autostart state and wallpaper watch exist only in the wallpaper child, and are set
  // up before the scene loads.
  if (m_bWallpaperChild) {
    ReadAutostart();
    AddTrayIcon();
    WatchDesktopWallpaper();
  }
  LoadScene();
  // The flag is cleared before sound starts, so a later InitDeviceObjects does not start it again.
  if (m_bSoundStartPending) {
    m_bSoundStartPending = false;
    LogLine("Sound initialization...");
    InitSound();
    LogLine("Sound initialization completed");
    // A wallpaper plays music only once the user has enabled it.
    if (m_bWallpaperMode && m_bMusicEnabled && m_pMusicPlayer && !IsMusicInWallpaper()) {
      m_pMusicPlayer->ToggleMute();
    }
  }
  return 0;
}

// Releases and closes the single-instance mutex and closes both instance events, so that a later
// viewer can claim them.
HRESULT CScreensaverApp::DeleteDeviceObjects() {
  if (m_pMusicPlayer) m_pMusicPlayer->Stop();
  LogLine("Deleting resources...");
  ShutdownScene();
  LogLine("Deleting resources completed");
  m_strWindowTitle.clear();
  if (m_hSingleInstanceMutex) {
    ReleaseMutex(m_hSingleInstanceMutex);
    CloseHandle(m_hSingleInstanceMutex);
    m_hSingleInstanceMutex = nullptr;
  }
  for (HANDLE* h : {&m_hInstanceEvent, &m_hPauseEvent}) {
    if (*h) CloseHandle(*h);
    *h = nullptr;
  }
  // This handle is only cleared, not closed here: it came from m_pWallpaperWatch, which is
  // destroyed right after.
  m_hWallpaperWatchEvent = nullptr;
  m_pWallpaperWatch.reset();
  return 0;
}

// After the base loop ends, the wallpaper child writes the autostart entry if the tray changed it
// and removes its icon; if S was pressed, the settings module is then started.
int CScreensaverApp::Run() {
  int code = CD3DApplication::Run();
  if (m_bWallpaperChild) WriteAutostart();
  if (m_pTrayIcon) m_pTrayIcon->Remove();
  if (m_bOpenSettingsOnExit) {
    // The screensaver module lies beside the viewer.
    std::wstring folder = FolderOf(ProgramPath());
    // The module file is the title plus ".scr", tried first with spaces as underscores: "Simple 3D
    // Screensaver.scr" becomes "Simple_3D_Screensaver.scr", and the spaced name is used when that
    // file does not exist.
    std::wstring name = Utf8ToWide(m_ScreensaverTitle) + L".scr";
    std::wstring underscored = name;
    std::replace(underscored.begin(), underscored.end(), L' ', L'_');
    std::wstring path = folder + L"/" + underscored;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) path = folder + L"/" + name;
    LogLine(FormatString("Opening settings window: %s ... ", WideToUtf8(path).c_str()));
    PROCESS_INFORMATION pi{};
    // The path is given as both application and command line, so the module gets no arguments.
    if (StartProgram(path.c_str(), path, &pi)) {
      LogLine("succeeded");
      // Waits on the thread handle for at most 60 seconds before closing both handles; after a
      // timeout the module may still be running.
      WaitForSingleObject(pi.hThread, 60000);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    } else {
      LogLine(FormatString("failed (%u)", GetLastError()));
      // When the module cannot be started, an HTML page with the title's name beside the program
      // is opened instead.
      std::wstring page = folder + L"/" + Utf8ToWide(m_ScreensaverTitle) + L".html";
      ShellExecuteW(GetDesktopWindow(), L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
  }
  return code;
}

// Starts a process in a normal window. commandLine is taken by value because CreateProcessW may
// write into its buffer. With info the caller owns both handles and must close them; without it
// they are closed here.
bool StartProgram(const wchar_t* application, std::wstring commandLine, PROCESS_INFORMATION* info) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(application, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &si, &pi))
    return false;
  if (info) {
    *info = pi;
  } else {
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  return true;
}

// The copy started with /SHOWNORES shows the missing-resources error from Create; this process
// exits with code 1 only when that start succeeds.
void RestartToTellMissingResources() {
  wchar_t program[1024] = {};
  if (!GetModuleFileNameW(nullptr, program, 1024)) return;
  if (StartProgram(nullptr, L"\"" + std::wstring(program) + L"\" /SHOWNORES")) exit(1);
}

// Searches for StartupResources.dat in a fixed order: beside the program, the current directory,
// the AppPath value or else the two uninstall entries' install locations, then the title's folder
// under Program Files. The folder of the first file that exists is returned in the ANSI code page.
std::string CScreensaverApp::LocateResources() {
  std::vector<std::wstring> candidates;
  std::wstring program = ProgramPath();
  if (!program.empty()) candidates.push_back(FolderOf(program) + L"/StartupResources.dat");
  wchar_t cwd[2048] = {};
  if (GetCurrentDirectoryW(2048, cwd)) {
    candidates.push_back(std::wstring(cwd) + L"/StartupResources.dat");
  }
  std::wstring title = Utf8ToWide(m_ScreensaverTitle);
  std::wstring appPath;
  if (RegReadString(HKEY_LOCAL_MACHINE, GetSettingsKey().c_str(), L"AppPath", appPath, true) == 0 &&
      !appPath.empty()) {
    candidates.push_back(appPath + L"/StartupResources.dat");
  } else {
    const std::wstring uninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    for (const std::wstring& key : {uninstall + title + L"_is1",
                                    uninstall + title + L" and Animated Wallpaper_is1"}) {
      std::wstring location;
      if (RegReadString(HKEY_LOCAL_MACHINE, key.c_str(), L"InstallLocation", location, false) ==
              0 &&
          !location.empty()) {
        candidates.push_back(location + L"/StartupResources.dat");
      }
    }
  }
  wchar_t programs[1024] = {};
  if (SHGetSpecialFolderPathW(nullptr, programs, CSIDL_PROGRAM_FILES, FALSE)) {
    candidates.push_back(std::wstring(programs) + L"/" + title + L"/StartupResources.dat");
  }
  for (const std::wstring& c : candidates) {
    if (GetFileAttributesW(c.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    std::wstring folder = FolderOf(c);
    // The first call sizes the buffer including the terminator and the string is cut at the first
    // null; a failed sizing call gives n 0, a one-character buffer and an empty result.
    int n = WideCharToMultiByte(CP_ACP, 0, folder.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_ACP, 0, folder.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(out.find('\0') == std::string::npos ? out.size() : out.find('\0'));
    return out;
  }
  // With no file found, a copy is started to tell the user and this process exits; if the program
  // path is unknown or that start fails, an empty string is returned.
  LogLine("Can't find SSS file");
  if (!program.empty()) RestartToTellMissingResources();
  return std::string();
}

// ---- settings -----------------------------------------------------------------------

HRESULT CScreensaverApp::SetDefaultSettings() {
  // High-quality textures default to on only when the video memory shifted right by 20 bits
  // exceeds 400 and the full-screen height exceeds 1000; 512 and 1080 give 1, 512 and 900 give 0.
  bool bigTextures = (GetVideoMemory() >> 20) > 400 && GetSystemMetrics(SM_CYFULLSCREEN) > 1000;
  const std::pair<const wchar_t*, int> defaults[] = {
      {L"HighQualityTextures", bigTextures ? 1 : 0},
      {L"EnableMultiMonitorMode", 1},
      {L"ShowBlackScreens", 1},
      {L"ShowFPS", 0},
      {L"DisableOnMouseActivate", 1},
      {L"MusicVolumePercentage", 100},
      {L"DisableMusic", 0},
      {L"MonitorAspectRatio", 4},
      {L"UseDesktopRes", 1},
      {L"UsePlaylist", 0},
      {L"HighQualityGraphics", 0},
      {L"AnimatedWater", 1},
      {L"DayNightEnabled", 1},
      {L"CameraLockEnabled", 1},
      {L"GeoNames", 1},
      {L"Currents", 0},
      {L"Clouds", 1},
      {L"EarthGrid", 0},
      {L"FontScaling", 50},
      {L"Antialiasing", 0},
      {L"ShufflePlayList", 1},
      {L"RotationSpeed", 50},
      {L"LensFlares", 1},
      {L"LensFlaresBrightness", 50},
  };
  // Each default overwrites whatever value the settings held.
  for (const auto& [name, value] : defaults) m_Settings.Get(std::wstring(name)) = NodeValue(value);
  return 0;
}

// Defaults first and the registry on top, so keys missing from the registry keep their defaults; a
// failed load keeps the defaults and only logs a warning.
HRESULT CScreensaverApp::ReadSettings() {
  LogLine("Reading m_Settings");
  SetDefaultSettings();
  // GraphicsQuality is not among the defaults, so this logs only a value that something stored as
  // an integer earlier.
  if (m_Settings.HasKey(L"GraphicsQuality", NodeValue::kInt)) {
    LogLine(FormatString("Autodetected graphics quality: %i",
                         m_Settings.Get(L"GraphicsQuality").GetInt()));
  }
  if (!m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, GetSettingsKey())) {
    LogLine("Warning: Can't load m_Settings!");
  }
  return 0;
}

void CScreensaverApp::ReadDisplayMode(int monitor) {
  // Each value is looked up under the key with the monitor number, such as "ModeWidth1" for
  // monitor 1, with the plain key given to GetOr as the alternative; a value of any type other
  // than integer reads as 0.
  auto read = [&](const wchar_t* base) {
    NodeValue& v = m_Settings.GetOr(FormatWString(L"%ls%i", base, monitor), base);
    return v.GetType() == NodeValue::kInt ? v.GetInt() : 0;
  };
  m_ModeWidth = read(L"ModeWidth");
  m_ModeHeight = read(L"ModeHeight");
  m_ModeFormat = read(L"ModeFormat");
  m_bUseDesktopResolution = read(L"UseDesktopRes") != 0;
}

std::wstring CScreensaverApp::GetLanguage() {
  std::wstring text;
  // The flag tells LanguageOfSetting whether a Language value was read from the registry.
  const bool stored =
      RegReadString(HKEY_LOCAL_MACHINE, GetSettingsKey().c_str(), L"Language", text, true) == 0;
  return LanguageOfSetting(stored, text);
}

// The language manager is made on the first call only and the new object is not kept here:
// translation goes through g_pLanguageManager, and without it keys come back unchanged. The flag
// is set first, so no second creation is tried.
std::wstring CScreensaverApp::Translate(const std::wstring& key) {
  static bool made = false;
  if (!made) {
    made = true;
    new CLanguageManager("Languages.xml", 104);
    g_pLanguageManager->SetLanguage(GetLanguage());
    g_pLanguageManager->SetTextBlock(L"Screensaver");
  }
  return g_pLanguageManager ? g_pLanguageManager->Translate(key) : key;
}

// ---- the frame and messages -----------------------------------------------------------

HRESULT CScreensaverApp::RenderFrame() {
  // From the first frame on, the input handlers act on keys and mouse moves; before it they
  // swallow them.
  m_bFirstFrameDrawn = true;
  if (m_pSystemText) COnScreenMessages::Instance()->Draw(m_pSystemText.get());
  UpdateScene();
  // Polled each frame in wallpaper mode; in the wallpaper child MsgProc also reacts to the change
  // message.
  if (m_bWallpaperMode && IsDesktopWallpaperChanged() && m_bActive) {
    StopWallpaper();
    ShowBalloon(3.0f, "Wallpaper has been stopped.");
  }
  return 0;
}

LRESULT CScreensaverApp::MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_bWallpaperChild) {
    // A changed desktop wallpaper stops this one; the message is consumed whether or not anything
    // changed.
    if (message == WM_WININICHANGE && wParam == SPI_SETDESKWALLPAPER) {
      if (m_bActive && IsDesktopWallpaperChanged()) {
        StopWallpaper();
        ShowBalloon(3.0f, "Wallpaper has been stopped.");
      }
      return 0;
    }
    if (message == WM_COMMAND) {
      // Only identifiers that fit in 16 bits reach the tray handler, and every WM_COMMAND is
      // consumed here.
      if (wParam <= 0xFFFF) OnTrayCommand(static_cast<int>(wParam));
      return 0;
    }
    // A composition change always stops the wallpaper and hides its window; the message still goes
    // on to the base.
    if (message == WM_DWMCOMPOSITIONCHANGED) {
      LogLine("WM_DWMCOMPOSITIONCHANGED");
      ShowBalloon(3.0f, "Wallpaper has been stopped.");
      m_bActive = 0;
      ShowWindow(m_hWnd, SW_HIDE);
      StopWallpaper();
    }
  }
  // Only while composition is off can losing activation, keys, clicks and mouse moves close the
  // window; with it on only WM_DESTROY is handled here.
  if (!m_bCompositionOn) {
    switch (message) {
      case WM_DESTROY:
        m_bActive = 0;
        PostMessageW(window, WM_CLOSE, 0, 0);
        break;
      case WM_ACTIVATEAPP:
        if (wParam == 0) {
          HWND foreground = GetForegroundWindow();
          char title[4096] = {};
          if (foreground && GetWindowTextA(foreground, title, 4096) > 0) {
            LogLine(FormatString("WM_ACTIVATE received. New foreground window: %s", title));
          }
          m_bActive = 0;
          PostMessageW(window, WM_CLOSE, 0, 0);
        }
        break;
      case WM_KEYDOWN:
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
        OnUserInput(window, message, wParam, lParam);
        break;
      case WM_MOUSEMOVE:
        OnMouseMove(window, message, wParam, lParam);
        break;
      case WM_SYSCOMMAND:
        // System close and screensaver commands are answered here and never reach the base.
        if (wParam == SC_CLOSE || wParam == SC_SCREENSAVE) return 0;
        break;
      case WM_USER:
        // The monitor's power state arrives in wParam.
        OnMonitorPowerChanged(window, message, wParam, lParam);
        break;
      default:
        break;
    }
  } else if (message == WM_DESTROY) {
    m_bActive = 0;
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  return CD3DApplication::MsgProc(window, message, wParam, lParam);
}

// A non-zero wParam sets volume 0, otherwise the stored music volume, on both the player and its
// current track; always answers false, so the message goes on to the base.
bool CScreensaverApp::OnMonitorPowerChanged(HWND, UINT, WPARAM monitorOff, LPARAM) {
  // The music is silent while the monitor is off.
  if (m_pMusicPlayer) {
    const int volume = monitorOff ? 0 : SettingInt(L"MusicVolumePercentage");
    m_pMusicPlayer->SetVolume(volume);
    if (CMusicTrack* track = m_pMusicPlayer->GetCurrentTrack()) track->SetVolume(volume);
  }
  return false;
}

// ---- sound ---------------------------------------------------------------------------

void CScreensaverApp::InitSound() {
  // The player exists even with music disabled, so mute and volume calls have a target.
  // m_bMusicEnabled becomes true only when DirectSound starts, and a failed start disables music
  // in the settings in memory only.
  m_pMusicPlayer = std::make_unique<CMusicPlayer>();
  if (SettingInt(L"DisableMusic") != 0) return;
  if (InitDirectSound(m_hWnd) < 0) {
    LogLine("Warning: DirectSound init failed!");
    m_Settings.Get(L"DisableMusic") = NodeValue(1);
    return;
  }
  m_bMusicEnabled = true;
}

// Any value above 0 counts as on, and a value of any type other than integer counts as off.
bool CScreensaverApp::IsMusicInWallpaper() { return SettingInt(L"MusicInWallpaper") > 0; }

// Flips the setting. While the wallpaper runs the music is toggled at once; otherwise
// m_bMutedByViewer records whether Start or resuming must unmute it: set when turning on, cleared
// when turning off.
void CScreensaverApp::ToggleMusicInWallpaper() {
  if (!m_pMusicPlayer) return;
  const bool wasOn = IsMusicInWallpaper();
  const int value = wasOn ? 0 : 1;
  m_Settings.Get(L"MusicInWallpaper") = NodeValue(value);
  if (m_bActive) {
    m_pMusicPlayer->ToggleMute();
  } else {
    m_bMutedByViewer = !wasOn;
  }
  // Stored in the registry as the text "2: " followed by 0 or 1.
  RegWriteString64(HKEY_LOCAL_MACHINE, GetSettingsKey().c_str(), L"MusicInWallpaper",
                   FormatWString(L"2: %u", static_cast<unsigned>(value)));
}

// ---- keys and input ------------------------------------------------------------------

void CScreensaverApp::AddKeyBinding(int key, int, int message, std::function<bool(int)> handler,
                                    const std::wstring& label, const std::wstring& hint,
                                    int argument) {
  // Kept in registration order, the order in which OnUserInput tries them and ShowHints lists
  // them.
  m_KeyBindings.push_back({key, message, std::move(handler), label, hint, argument});
}

// M toggles mute and consumes the key. S marks settings to open on exit and answers false, so the
// key goes on to close the screensaver like any other.
bool CScreensaverApp::OnKeyCommand(unsigned key) {
  switch (key) {
    case 'M':
      if (m_pMusicPlayer) m_pMusicPlayer->ToggleMute();
      return true;
    case 'S':
      m_bOpenSettingsOnExit = true;
      return false;
    default:
      return false;
  }
}

bool CScreensaverApp::OnUserInput(HWND window, UINT message, WPARAM wParam, LPARAM) {
  // While either Control key is held, no binding fires.
  bool control = GetKeyState(VK_LCONTROL) < 0 || GetKeyState(VK_RCONTROL) < 0;
  if (!control) {
    for (const KeyBinding& b : m_KeyBindings) {
      if (static_cast<WPARAM>(b.key) == wParam && static_cast<UINT>(b.message) == message &&
          b.handler && b.handler(b.argument)) {
        return true;
      }
    }
  }
  // F1 shows the hints even before the first frame and never closes.
  if (wParam == VK_F1) {
    ShowHints();
    return true;
  }
  // Before the first frame all other input is swallowed, and Print Screen never closes.
  if (!m_bFirstFrameDrawn) return true;
  if (wParam == VK_SNAPSHOT) return false;
  // Any other key or click closes every viewer but the wallpaper child.
  if (!m_bWallpaperChild) {
    m_bActive = 0;
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  return false;
}

bool CScreensaverApp::OnMouseMove(HWND window, UINT, WPARAM, LPARAM lParam) {
  // Motion closes only when DisableOnMouseActivate is 0 and outside the wallpaper child.
  if (!m_bFirstFrameDrawn) return true;
  if (SettingInt(L"DisableOnMouseActivate") != 0 || m_bWallpaperChild) return false;
  int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  // Both coordinates at -1 mean no position has been recorded yet, so the first move only records
  // it and any later change of position closes.
  if (m_LastMouseX == -1 && m_LastMouseY == -1) {
    m_LastMouseX = x;
    m_LastMouseY = y;
    return false;
  }
  if (x != m_LastMouseX || y != m_LastMouseY) {
    m_bActive = 0;
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  return false;
}

void CScreensaverApp::ShowHints() {
  DWORD now = GetShellClock().timeGetTime();
  COnScreenMessages* messages = COnScreenMessages::Instance();
  // A new layout is made on the first call, or once more than 7 seconds have passed since the last
  // one.
  if (!m_bHintsFirstLayout && (now - m_HintsLaidOutAt) * 0.001f <= 7.0f) {
    // Again while the lines are fully shown: they stay for another full
    // display period, as if they had just faded in together. The layout's
    // clock goes on from that new start, so the next layout comes only
    // when these lines are gone.
    const float since = (now - m_HintsLaidOutAt) * 0.001f;
    const float fadeIn = COnScreenMessages::kFadeIn, fadeOut = COnScreenMessages::kFadeOut;
    // The restart happens only after the last line's fade-in and before the fade-out at the stored
    // duration: with three bindings shown, delay ends at 0.15 and duration at 6.625, and a press
    // inside either fade does nothing.
    if (since > m_HintsDelay + fadeIn && since < m_HintsDuration - fadeOut) {
      messages->Restart(messages->Now() - fadeIn);
      m_HintsLaidOutAt = now - static_cast<DWORD>(fadeIn * 1000.0f);
      m_HintsDelay = 0.0f;
    }
    return;
  }
  const Monitor& m = m_Monitors[m_CurMonitor];
  // The font size scales with the monitor's height against 1200 pixels: 1080 pixels with
  // m_HintScale 1 give 0.9.
  float size = static_cast<float>(m.rect.bottom - m.rect.top) * m_HintScale / 1200.0f;
  float labelX = 37.0f * m_ScreenScaleX;
  float hintX = 87.0f * m_ScreenScaleX;
  float y = 100.0f * m_ScreenScaleY;
  float step = 20.0f * m_ScreenScaleY + 2.0f;
  float delay = 0.0f, duration = 7.0f;
  // Each shown line starts 0.05 s after the one above and lasts 0.125 s less; bindings without a
  // label or a hint take no line.
  for (const KeyBinding& b : m_KeyBindings) {
    if (b.label.empty() || b.hint.empty()) continue;
    messages->Add(b.label, labelX, y, m_HintColour, size, delay, duration);
    messages->Add(b.hint, hintX, y, m_HintColour, size, delay, duration);
    y += step;
    delay += 0.05f;
    duration -= 0.125f;
  }
  m_HintsDelay = delay;
  m_HintsDuration = duration;
  m_bHintsFirstLayout = false;
  m_HintsLaidOutAt = now;
}

// ---- single instance ------------------------------------------------------------------

HRESULT CScreensaverApp::TakeSingleInstance() {
  const wchar_t* mutexName = m_bWallpaperMode ? kWallpaperMutex : kScreensaverMutex;
  const wchar_t* eventName = m_bWallpaperMode ? kWallpaperEvent : kScreensaverEvent;
  // The mutex is created already owned; ERROR_ALREADY_EXISTS means another viewer of this mode
  // holds the name, and the handle then refers to that mutex.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, mutexName);
  bool taken = mutex && GetLastError() != ERROR_ALREADY_EXISTS;
  if (!taken) {
    // Ask the running viewer of this mode to close, and wait for it.
    if (HANDLE other = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName)) {
      SetEvent(other);
      CloseHandle(other);
    }
    if (mutex) {
      // Gives the other viewer up to one second to release the mutex after its event was set, then
      // tries to create it again.
      WaitForSingleObject(mutex, 1000);
      CloseHandle(mutex);
    }
    mutex = CreateMutexW(nullptr, TRUE, mutexName);
    taken = mutex && GetLastError() != ERROR_ALREADY_EXISTS;
  }
  if (!taken) {
    if (mutex) CloseHandle(mutex);
    mutex = nullptr;
    // It did not close: end the other viewers of this program, whatever
    // their mode (a wallpaper as well).
    std::string self = plat::GetProcessImagePath(GetCurrentProcessId());
    // Every process in the snapshot running this same program file is ended, and nothing is ended
    // when this program's own path is unknown.
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0);
    if (snap != INVALID_HANDLE_VALUE) {
      PROCESSENTRY32W e{};
      e.dwSize = sizeof e;
      for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
        DWORD pid = e.th32ProcessID;
        if (pid == GetCurrentProcessId() || self.empty()) continue;
        if (plat::GetProcessImagePath(pid) != self) continue;
        // A viewer of another user or another session cannot hold our mutex.
        if (!plat::SharesNamedObjects(pid)) continue;
        if (HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
          TerminateProcess(p, 9);
          CloseHandle(p);
        }
      }
      CloseHandle(snap);
    }
    // Up to ten further tries half a second apart, at most about five seconds, before giving up
    // with E_FAIL.
    for (int attempt = 0; attempt < 10 && !taken; ++attempt) {
      mutex = CreateMutexW(nullptr, TRUE, mutexName);
      taken = mutex && GetLastError() != ERROR_ALREADY_EXISTS;
      if (!taken) {
        if (mutex) CloseHandle(mutex);
        mutex = nullptr;
        FrameworkSleep(500);
      }
    }
    if (!taken) return E_FAIL;
  }
  m_hSingleInstanceMutex = mutex;
  // Auto-reset event that a later start of this mode sets to close this viewer.
  m_hInstanceEvent = CreateEventW(nullptr, FALSE, FALSE, eventName);
  // A wallpaper makes the pause event; a screensaver sets it when it exists, so a running
  // wallpaper pauses while the screensaver runs.
  if (m_bWallpaperMode) {
    m_hPauseEvent = CreateEventW(nullptr, FALSE, FALSE, kPauseEvent);
  } else if (HANDLE pause = OpenEventW(EVENT_MODIFY_STATE, FALSE, kPauseEvent)) {
    SetEvent(pause);
    CloseHandle(pause);
  }
  return 0;
}

void CScreensaverApp::CheckInstanceEvents() {
  // The tray's GTK work runs on this thread, between frames.
  if (m_pTrayIcon) m_pTrayIcon->Pump();
  // A later start of this mode has asked this viewer to close.
  if (Signalled(m_hInstanceEvent)) {
    m_bActive = 0;
    PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
  }
  if (!m_bWallpaperMode) return;
  DWORD now = GetShellClock().timeGetTime();
  if (!m_bInstanceCheckStarted) {
    m_bInstanceCheckStarted = true;
    m_LastInstanceCheck = now;
  }
  // The remaining checks run in wallpaper mode only, at most about once a second.
  if (now - m_LastInstanceCheck <= 1000) return;
  // Paused by a screensaver: resumes once the screensaver's mutex can no longer be opened, and
  // unmutes music that the pause muted.
  if (m_PausedByScreensaver == 1 && m_bActive == 0) {
    if (HANDLE saver = OpenMutexW(SYNCHRONIZE, FALSE, kScreensaverMutex)) {
      CloseHandle(saver);
    } else {
      m_bActive = 1;
      if (m_pMusicPlayer && IsMusicInWallpaper() && m_bMutedByViewer) {
        m_pMusicPlayer->ToggleMute();
        m_bMutedByViewer = false;
      }
      m_PausedByScreensaver = 0;
    }
  }
  // The pause event is taken whether or not the wallpaper runs: a screensaver
  // that started while it was stopped must not pause it after a later Start.
  if (Signalled(m_hPauseEvent) && m_bActive == 1) {
    m_bActive = 0;
    if (m_pMusicPlayer && IsMusicInWallpaper()) {
      m_pMusicPlayer->ToggleMute();
      m_bMutedByViewer = true;
    }
    m_PausedByScreensaver = 1;
  }
  m_LastInstanceCheck = now;
}

// ---- desktop integration ------------------------------------------------------------------

void CScreensaverApp::StopWallpaper() {
  m_bActive = 0;
  // With composition on, the window is hidden and a message is sent to the Program Manager window
  // when one is found.
  if (m_bCompositionOn) {
    ShowWindow(m_hWnd, SW_HIDE);
    if (HWND progman = FindWindowW(L"Progman", L"Program Manager")) {
      SendMessageW(progman, 0x052C, 13, 1);
    }
  }
  // Stopped twice (composition switched off while stopped or paused), the
  // music stays muted: a second toggle would switch it on again.
  if (m_pMusicPlayer && IsMusicInWallpaper() && !m_bMutedByViewer) {
    m_pMusicPlayer->ToggleMute();
    m_bMutedByViewer = true;
  }
}

void CScreensaverApp::WatchDesktopWallpaper() {
  m_pWallpaperWatch = std::make_unique<plat::DesktopWallpaperWatch>();
  // The current wallpaper is kept for IsDesktopWallpaperChanged to compare against.
  m_DesktopWallpaper = m_pWallpaperWatch->Read();
  m_hWallpaperWatchEvent = m_pWallpaperWatch->Event();
}

// Reads only when the watch event is signalled, and stores each value it reads, so one change is
// reported once.
bool CScreensaverApp::IsDesktopWallpaperChanged() {
  if (!Signalled(m_hWallpaperWatchEvent)) return false;
  std::wstring value = m_pWallpaperWatch->Read();
  bool changed = value != m_DesktopWallpaper;
  m_DesktopWallpaper = value;
  return changed;
}

// Starts a new wallpaper process with the autostart command, falls back to opening the program
// with /w through the shell, and closes this one whichever start worked.
void CScreensaverApp::RestartSelf() {
  std::wstring command = MakeAutostartCommand();
  LogLine(FormatString("Restarting %s ... ", WideToUtf8(command).c_str()));
  if (StartProgram(nullptr, command)) {
    LogLine("succeeded");
  } else {
    LogLine(FormatString("failed (%u)", GetLastError()));
    ShellExecuteW(GetDesktopWindow(), L"open", ProgramPath().c_str(), L"/w", nullptr,
                  SW_SHOWNORMAL);
  }
  m_bActive = 0;
  PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

// Starts the screensaver module beside the program with /c, preferring the underscored file name;
// failure is only logged.
void CScreensaverApp::StartSettingsProgram() {
  // The screensaver module is installed beside the viewer.
  std::wstring folder = FolderOf(ProgramPath());
  std::wstring name = L"Quillmere 3D Screensaver.scr";
  std::wstring underscored = name;
  std::replace(underscored.begin(), underscored.end(), L' ', L'_');
  std::wstring path = folder + L"/" + underscored;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) path = folder + L"/" + name;
  std::wstring command = L"\"" + path + L"\" /c";
  LogLine(FormatString("Opening settings window: %s ... ", WideToUtf8(command).c_str()));
  if (StartProgram(nullptr, command)) {
    LogLine("succeeded");
  } else {
    LogLine(FormatString("failed (%u)", GetLastError()));
  }
}

void CScreensaverApp::ReadAutostart() {
  std::wstring value;
  // A missing or empty entry leaves autostart as it was.
  if (!ReadAutostartEntry(value) || value.empty()) return;
  std::wstring expected = MakeAutostartCommand();
  auto lower = [](std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(towlower(static_cast<wint_t>(c)));
    return s;
  };
  // Autostart counts as wanted only when the entry matches this program's own command, ignoring
  // case; an entry for another path leaves it off.
  if (lower(value) == lower(expected)) m_bAutostartWanted = true;
}

// Writes only once the flag has changed; when autostart is not wanted an empty command is written.
void CScreensaverApp::WriteAutostart() {
  if (!m_bAutostartChanged) return;
  WriteAutostartEntry(m_bAutostartWanted ? MakeAutostartCommand() : std::wstring());
}

// ---- the tray -----------------------------------------------------------------------

void CScreensaverApp::AddTrayIcon() {
  m_pTrayIcon = std::make_unique<CTrayIcon>();
  // The tray reads the menu state and the translations through these callbacks, so the menu
  // follows the current state of this viewer.
  m_pTrayIcon->Add(
      m_hWnd, Utf8ToWide(m_WallpaperTitle),
      [this] {
        return TrayMenuState{m_bActive == 1, m_bOffersMusic, IsMusicInWallpaper(),
                             m_bAutostartWanted};
      },
      [this](const std::wstring& key) { return Translate(key); });
}

// Does nothing without a tray icon, that is outside the wallpaper child. The text is translated
// and the seconds become milliseconds: 3.0 gives 3000.
void CScreensaverApp::ShowBalloon(float seconds, const std::string& text) {
  if (!m_pTrayIcon) return;
  m_pTrayIcon->ShowBalloon(Utf8ToWide(m_WallpaperTitle), Translate(Utf8ToWide(text)),
                           static_cast<unsigned>(seconds * 1000.0f));
}

// Every known command answers true and is handled here; any other answers false.
bool CScreensaverApp::OnTrayCommand(int command) {
  switch (command) {
    case kTrayExit:
      m_bActive = 0;
      PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
      return true;
    // Start resumes the wallpaper, shows the window without activating it when composition is on,
    // and unmutes music muted on the viewer's behalf.
    case kTrayStart: {
      const bool composition = IsCompositionEnabled();
      LogLine(FormatString("Start wallpaper: composition %s", composition ? "Enabled" : "Disabled"));
      m_bActive = 1;
      if (m_bCompositionOn) {
        ShowWindow(m_hWnd, SW_SHOWNA);
        if (HWND progman = FindWindowW(L"Progman", L"Program Manager")) {
          SendMessageW(progman, 0x052C, 13, 1);
        }
      }
      if (m_pMusicPlayer && IsMusicInWallpaper() && m_bMutedByViewer) {
        m_pMusicPlayer->ToggleMute();
        m_bMutedByViewer = false;
      }
      return true;
    }
    case kTrayStop:
      StopWallpaper();
      return true;
    case kTraySettings:
      StartSettingsProgram();
      return true;
    // Only the flags change here; Run writes the entry on exit.
    case kTrayAutostart:
      m_bAutostartChanged = true;
      m_bAutostartWanted = !m_bAutostartWanted;
      return true;
    case kTrayRestart:
      RestartSelf();
      return true;
    case kTrayMusic:
      ToggleMusicInWallpaper();
      return true;
    default:
      return false;
  }
}
