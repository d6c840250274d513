// The screensaver and animated-wallpaper shell: command line, single
// instance, settings, key bindings, the log and the wallpaper's desktop
// integration.
#pragma once

#include "Engine/Power/ScaledTimer.h"
#include "app/D3DApplication.h"
#include "platform/Registry.h"
#include "shared/Node.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The autostart command: the program's path in double quotes, a blank, "/w".
std::wstring MakeAutostartCommand();

// Starts a program shown normally; false when it could not be started. With
// info the caller gets the process and thread handles and closes them.
bool StartProgram(const wchar_t* application, std::wstring commandLine,
                  PROCESS_INFORMATION* info = nullptr);

// Starts this program again with "/SHOWNORES" (it tells that the resource
// archive is missing) and ends this process with exit code 1. Returns only
// when the new process could not be started.
void RestartToTellMissingResources();

class CMusicPlayer;
class CTrayIcon;
namespace plat {
class DesktopWallpaperWatch;
}
class TextureText;

class CScreensaverApp : public CD3DApplication {
 public:
  struct KeyBinding {
    int key;
    int message;
    std::function<bool(int)> handler;
    std::wstring label;
    std::wstring hint;
    int argument;
  };

  // commandLine: the program's arguments (without the program's path).
  explicit CScreensaverApp(const std::string& commandLine);
  ~CScreensaverApp() override;

  HRESULT OneTimeInit() override;
  HRESULT InitDeviceObjects() override;
  HRESULT RenderFrame() override;
  HRESULT DeleteDeviceObjects() override;
  void CheckInstanceEvents() override;
  void ReadDisplayMode(int monitor) override;
  HRESULT Create(HINSTANCE instance) override;
  int Run() override;
  LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  std::wstring Translate(const std::wstring& key) override;
  std::string GetAppName() override { return m_ProductName; }
  std::string GetVersion() override { return m_Version; }
  std::string GetBuildHash() override;

  virtual void ShowHints();
  virtual std::string LocateResources();
  virtual bool OnUserInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool OnMouseMove(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool OnMonitorPowerChanged(HWND window, UINT message, WPARAM monitorOff, LPARAM lParam);
  virtual void LoadScene() = 0;
  virtual HRESULT ReadSettings();
  virtual HRESULT SetDefaultSettings();
  virtual void ShutdownScene() = 0;
  virtual void UpdateScene() = 0;
  virtual bool OnKeyCommand(unsigned key);
  virtual void AddKeyBinding(int key, int flags, int message, std::function<bool(int)> handler,
                             const std::wstring& label, const std::wstring& hint, int argument);
  virtual std::wstring GetLanguage();
  // Sound start-up: the music player, and the audio device unless
  // "DisableMusic" is set.
  virtual void InitSound();

  // Music in wallpaper mode: the setting "MusicInWallpaper" and the tray
  // command that flips it.
  bool IsMusicInWallpaper();
  void ToggleMusicInWallpaper();
  CMusicPlayer* GetMusicPlayer() const { return m_pMusicPlayer.get(); }
  bool IsMusicEnabled() const { return m_bMusicEnabled; }

  // Single instance and desktop integration.
  HRESULT TakeSingleInstance();
  void StopWallpaper();
  bool IsDesktopWallpaperChanged();
  void RestartSelf();
  void StartSettingsProgram();
  void ReadAutostart();
  void WriteAutostart();
  void WatchDesktopWallpaper();
  // The tray icon of the wallpaper, and its balloon.
  void AddTrayIcon();
  void ShowBalloon(float seconds, const std::string& text);
  bool OnTrayCommand(int command);
  CTrayIcon* GetTrayIcon() const { return m_pTrayIcon.get(); }
  // A wallpaper that the session started at log-on gives the desktop 5 s
  // before it starts.
  void WaitIfStartedAtLogon();

  Node& GetSettings() { return m_Settings; }
  std::wstring GetSettingsKey() const;
  const std::vector<KeyBinding>& GetKeyBindings() const { return m_KeyBindings; }

 protected:
  void OpenLog();
  std::string LogFilePath();
  // The "/SHOWEXCEPTION" start: offers the error report of the last crash
  // (or the previous run's log) and ends the process; E_FAIL without either.
  HRESULT ShowPreviousErrorReport();
  // At a normal start after a crash: makes the error report and starts this
  // program with "/SHOWEXCEPTION" to offer it, unless one was sent today.
  void OfferCrashReport();
  // The int value of a setting, else 0.
  int SettingInt(const std::wstring& name);

  std::string m_CommandLine;
  std::string m_ProductName = "Simple";
  std::string m_ScreensaverTitle;
  std::string m_WallpaperTitle;
  std::string m_Version = "1.0";
  std::string m_BuildHash;
  bool m_bBuildHashRead = false;
  HANDLE m_hSingleInstanceMutex = nullptr;
  HANDLE m_hInstanceEvent = nullptr;
  HANDLE m_hPauseEvent = nullptr;
  Node m_Settings;
  bool m_bFirstFrameDrawn = false;
  bool m_bOpenSettingsOnExit = false;
  std::vector<KeyBinding> m_KeyBindings;
  float m_HintColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float m_HintScale = 1.0f;
  // The desktop wallpaper watch: the last seen text of the watched values,
  // and the watch with its event (owned by the watch).
  std::wstring m_DesktopWallpaper;
  std::unique_ptr<plat::DesktopWallpaperWatch> m_pWallpaperWatch;
  HANDLE m_hWallpaperWatchEvent = nullptr;
  bool m_bAutostartWanted = false;
  bool m_bAutostartChanged = false;
  int m_LastMouseX = -1;
  int m_LastMouseY = -1;
  bool m_bSoundStartPending = true;
  bool m_bMusicEnabled = false;
  std::unique_ptr<CMusicPlayer> m_pMusicPlayer;
  std::unique_ptr<CTrayIcon> m_pTrayIcon;
  // Runs from the end of the scene loading (the music's fade-in).
  CScaledTimer m_StartTimer;
  int m_PausedByScreensaver = 0;
  bool m_bMutedByViewer = false;
  bool m_bOffersMusic = true;

  // The screen text of the shell's own messages (the key hints); made by
  // the product once its engine runs.
  std::shared_ptr<TextureText> m_pSystemText;

  // The hint layout's state.
  bool m_bHintsFirstLayout = true;
  DWORD m_HintsLaidOutAt = 0;
  float m_HintsDelay = 0.0f;
  float m_HintsDuration = 7.0f;

  // The time of the last wallpaper check of CheckInstanceEvents.
  bool m_bInstanceCheckStarted = false;
  DWORD m_LastInstanceCheck = 0;
};
