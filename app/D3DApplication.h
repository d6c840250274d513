// The window-and-loop framework of the viewer: monitors, windows, the
// message loop and power management.
#pragma once

#include "app/FramePacer.h"
#include "app/net/GoogleAnalytics4.h"
#include "platform/Power.h"
#include "platform/Sync.h"
#include "platform/Window.h"

#include <memory>
#include <string>

class CD3DApplication;

// The one application object; the window procedure reaches it through this.
extern CD3DApplication* g_pApplication;

// The operating system for the system report: the distribution named by the
// os-release file at osRelease (PRETTY_NAME, else NAME and VERSION_ID),
// followed by " (kernel <release>)" and ", 64-bit" or ", 32-bit" on x86
// processors; at most 255 characters. When the file is missing or names no
// system, name holds "Unknown Linux distribution" with the kernel part, and
// the result is false.
bool DescribeOperatingSystem(const std::string& osRelease, wchar_t name[256]);

class CD3DApplication {
 public:
  static constexpr int kMaxMonitors = 9;

  // One monitor of the desktop.
  struct Monitor {
    wchar_t AdapterName[128];
    wchar_t MonitorName[128];
    HMONITOR hMonitor;
    RECT rect;
    int DeviceNumber;
    HWND hWnd;
    int RefreshRate;
    float ResolutionScale;
  };

  CD3DApplication();
  virtual ~CD3DApplication();

  // Virtual operations, in slot order.
  virtual HRESULT OneTimeInit() { return 0; }
  virtual HRESULT InitDeviceObjects() { return 0; }
  virtual HRESULT RenderFrame() { return 0; }
  virtual HRESULT DeleteDeviceObjects() { return 0; }
  virtual HRESULT FinalCleanup() { return 0; }
  virtual bool IsMonitorOn();
  virtual bool CanRender();
  virtual void PollMonitorPower();
  virtual void CheckInstanceEvents() {}
  virtual void ReadDisplayMode(int) {}
  virtual HRESULT Create(HINSTANCE instance);
  virtual int Run();
  virtual LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual std::wstring Translate(const std::wstring& key) { return key; }
  virtual void OnResume() {}
  virtual std::string GetAppName() { return "Undefined"; }
  virtual std::string GetVersion() { return "1.0"; }
  virtual std::string GetDefaultLanguage() { return "en"; }
  virtual std::string GetBuildHash() { return std::string(); }

  static LRESULT StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  void EnumMonitors();
  bool IsCompositionEnabled();
  void FindWallpaperHost();
  HRESULT InitWindows();
  void LogSystemInfo();
  bool GetWindowsVersionName(wchar_t name[256]);
  unsigned GetVideoMemory();

  HWND GetMainWindow() const { return m_hWnd; }
  bool IsWallpaperMode() const { return m_bWallpaperMode; }
  bool IsCompositionOn() const { return m_bCompositionOn; }
  int GetActive() const { return m_bActive; }
  int GetMonitorCount() const { return m_NumMonitors; }
  const Monitor& GetMonitor(int i) const { return m_Monitors[i]; }
  int GetCurMonitor() const { return m_CurMonitor; }

 protected:
  // Framework steps shared by Create and the tests.
  void ChooseMonitor();
  // A chosen mode that the monitor does not offer, or that the render system
  // cannot draw, gives way to the desktop resolution.
  void CheckDisplayMode();
  HRESULT CreateMainWindow(HINSTANCE instance);
  void SetUpPower();
  void UserActivity(HWND window);
  void StepIdleCountdown();
  void FrameworkSleep(DWORD milliseconds);
  // Starts the analytics session (nothing when "DisableAnalytics" is set),
  // and sends its keep-alive when one is due.
  void StartAnalytics();
  void SendAnalyticsKeepAlive();

  bool m_bWallpaperMode = false;
  bool m_bWallpaperChild = false;
  bool m_bCompositionOn = false;
  bool m_bLayeredHost = false;
  HWND m_hWallpaperHost = nullptr;
  Monitor m_Monitors[kMaxMonitors];
  int m_NumMonitors = 0;
  int m_CurMonitor = 0;
  int m_ShowBlackScreens = 0;
  int m_EnableMultiMonitorMode = 0;
  int m_bActive = 0;
  int m_bCreated = 0;
  int m_bInitialised = 0;
  HANDLE m_hMonitorPowerTimerStopEvent = nullptr;
  HANDLE m_hMonitorPowerTimerStartEvent = nullptr;
  HANDLE m_hMonitorPowerTimerRestartEvent = nullptr;
  HANDLE m_hMonitorPowerOffEvent = nullptr;
  HPOWERNOTIFY m_hPowerNotify = nullptr;
  HANDLE m_hDisplayDevice = nullptr;
  bool m_bMonitorOn = true;
  int m_IdleTimeout = 0;
  float m_IdleCountdown = 0.0f;
  unsigned m_TimerResolution = 0;
  HWND m_hWnd = nullptr;
  DWORD m_dwWindowStyle = 0;
  RECT m_rcWindowBounds{};
  RECT m_rcWindowClient{};
  int m_BackBufferWidth = 0;
  int m_BackBufferHeight = 0;
  float m_ScreenScaleX = 1.0f;
  float m_ScreenScaleY = 1.0f;
  std::wstring m_strWindowTitle;
  int m_ModeWidth = 0;
  int m_ModeHeight = 0;
  int m_ModeFormat = 0;
  bool m_bUseDesktopResolution = true;
  // The analytics session (empty when analytics is off) and its keep-alive
  // on the 64-bit monotonic clock.
  std::shared_ptr<GoogleAnalytics4> m_pAnalytics;
  CAnalyticsKeepAlive m_KeepAlive;
  std::string m_ScreenName;
  DWORD m_StartTime = 0;
  // Seconds since the last user input, measured at start-up.
  float m_SecondsSinceInput = 0.0f;

  // The loop's statics: the last mouse position seen, the previous step of
  // the idle countdown, and whether a frame may be rendered.
  bool m_bMouseSeen = false;
  int m_SeenMouseX = 0;
  int m_SeenMouseY = 0;
  bool m_bCountdownStarted = false;
  DWORD m_LastCountdownTime = 0;
  bool m_bRenderAllowed = true;
  // Holds the frame rate where the driver ignores the swap interval.
  CFramePacer m_FramePacer{0, kSwapInterval};
};
