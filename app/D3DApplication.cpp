/*
 * Runs the viewer's windowing shell. Create measures the input idle time and the timer resolution,
 * logs the system, lists the monitors and picks one. It then makes the main window and calls the
 * subclass hooks OneTimeInit and InitDeviceObjects before setting up power handling and analytics.
 * Run is a peek-message loop: it renders a frame whenever no message waits, paces frames and
 * counts down toward suspend. MsgProc is reached through g_pApplication; it turns input into user
 * activity, tracks monitor power broadcasts and tears everything down on WM_CLOSE.
 */
#include "app/D3DApplication.h"

#include "app/DisplayMode.h"
#include "app/OgreLogListener.h"
#include "app/ShellClock.h"
#include "platform/Dialog.h"
#include "platform/GraphicsAdapter.h"
#include "platform/Resources.h"
#include "platform/Time.h"
#include "shared/Format.h"
#include "shared/RegistryHelpers.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// The constructor sets this and the destructor clears it only if it still points at that object.
// StaticWndProc forwards every message through it.
CD3DApplication* g_pApplication = nullptr;

namespace {

// CreateMainWindow registers this class name, and the main window and every extra monitor window
// use it.
const wchar_t kWindowClass[] = L"Direct3D Window";
// The maker's support address in the wallpaper-host message.
const wchar_t kSupportAddress[] = L"support@halvenor.example";

// Treats both a null handle and INVALID_HANDLE_VALUE as no handle, because CreateFileW reports
// failure with the latter.
bool ValidHandle(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }

}  // namespace

// The object registers itself as the global application first, so messages sent while windows are
// being created reach MsgProc.
CD3DApplication::CD3DApplication() {
  g_pApplication = this;
  // Zeroes every monitor slot, so unused slots have a null hMonitor and hWnd.
  memset(m_Monitors, 0, sizeof m_Monitors);
  m_strWindowTitle = L"D3D9 Application";
  m_bUseDesktopResolution = true;
  m_bMonitorOn = true;
  // The screensaver manager's events, when it runs.
  m_hMonitorPowerTimerStopEvent =
      OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Halvenor screensaver manager event stop timer");
  // OpenEventW returns null when the event does not exist yet, and every later use of these
  // handles checks for null. Three handles are opened only for setting; the power-off one is
  // opened only for waiting.
  m_hMonitorPowerTimerStartEvent =
      OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Halvenor screensaver manager event start timer");
  m_hMonitorPowerTimerRestartEvent =
      OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Halvenor screensaver manager event restart timer");
  m_hMonitorPowerOffEvent =
      OpenEventW(SYNCHRONIZE, FALSE, L"Halvenor screensaver manager event monitor power off");
  // The start time on the shell clock, in milliseconds like every other reading of it here.
  m_StartTime = GetShellClock().timeGetTime();
}

CD3DApplication::~CD3DApplication() {
  // Closes only the event handles that were opened. The power notification and the display device
  // are released the same way, each by its own call.
  for (HANDLE h : {m_hMonitorPowerTimerStopEvent, m_hMonitorPowerTimerStartEvent,
                   m_hMonitorPowerTimerRestartEvent, m_hMonitorPowerOffEvent}) {
    if (h) CloseHandle(h);
  }
  if (m_hPowerNotify) UnregisterPowerSettingNotification(m_hPowerNotify);
  if (m_hDisplayDevice && m_hDisplayDevice != INVALID_HANDLE_VALUE) CloseHandle(m_hDisplayDevice);
  // Clears the global only while it still names this object, so a newer application object is left
  // registered.
  if (g_pApplication == this) g_pApplication = nullptr;
}

LRESULT CD3DApplication::StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages that arrive before construction or after destruction get default handling.
  if (!g_pApplication) return DefWindowProcW(window, message, wParam, lParam);
  return g_pApplication->MsgProc(window, message, wParam, lParam);
}

void CD3DApplication::FrameworkSleep(DWORD milliseconds) {
  // Raises the system timer resolution to the device minimum just for this sleep, so short pauses
  // are not rounded up to the default tick. The begin and end calls are paired.
  timeBeginPeriod(m_TimerResolution);
  GetShellClock().Sleep(milliseconds);
  timeEndPeriod(m_TimerResolution);
}

// ---- start-up -------------------------------------------------------------------

HRESULT CD3DApplication::Create(HINSTANCE instance) {
  // Idle seconds so far. For example, a tick count of 90000 with last input at 60000 gives 30 s,
  // which SetUpPower subtracts from the idle countdown. The unsigned subtraction stays correct
  // across a tick-count wrap.
  LASTINPUTINFO input{};
  input.cbSize = sizeof input;
  if (GetLastInputInfo(&input)) {
    m_SecondsSinceInput = static_cast<float>(GetTickCount() - input.dwTime) * 0.001f;
  } else {
    LogLine(FormatString("PM: GetLastInputInfo call failed! Error code: %u\n", GetLastError()));
    m_SecondsSinceInput = 0.0f;
  }

  TIMECAPS caps{};
  if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR) {
    // wPeriodMin is the finest timer period available, and FrameworkSleep requests it.
    m_TimerResolution = caps.wPeriodMin;
    LogLine(FormatString("Multimedia timer resolution: %u", m_TimerResolution));
  } else {
    m_TimerResolution = 0;
  }

  LogSystemInfo();

  // Monitors must be listed before ChooseMonitor runs, because it indexes m_Monitors and reads the
  // chosen monitor's refresh rate.
  EnumMonitors();
  ChooseMonitor();

  // In wallpaper mode, window creation fails without compositing or without a host window; nothing
  // else is set up in that case.
  HRESULT hr = CreateMainWindow(instance);
  if (FAILED(hr)) return hr;

  hr = OneTimeInit();
  if (FAILED(hr)) return hr;

  hr = InitWindows();
  if (FAILED(hr)) {
    CloseWindow(m_hWnd);
    return hr;
  }

  // Power handling starts only once the window exists, because power notifications are registered
  // to it.
  SetUpPower();
  StartAnalytics();
  // Run renders only while this flag is set, and WM_CLOSE clears it.
  m_bCreated = 1;
  return 0;
}

// Fills m_Monitors from the display devices, skipping mirroring drivers and stopping at
// kMaxMonitors. A device not attached to the desktop has its names written into the next slot, but
// the count is not advanced, so the next device overwrites them.
void CD3DApplication::EnumMonitors() {
  m_NumMonitors = 0;
  DISPLAY_DEVICEW device{};
  device.cb = sizeof device;
  // index counts every display device, including skipped ones, so DeviceNumber is the system's
  // device index rather than the slot number.
  for (DWORD index = 0; EnumDisplayDevicesW(nullptr, index, &device, 0); ++index) {
    if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) continue;
    if (m_NumMonitors >= kMaxMonitors) break;
    Monitor& m = m_Monitors[m_NumMonitors];
    memset(&m, 0, sizeof m);
    // Copying at most 127 characters leaves the last element of the 128-wide array as the zero
    // written by memset, so names stay terminated even when truncated.
    wcsncpy(m.AdapterName, device.DeviceString, 127);
    DISPLAY_DEVICEW monitor{};
    monitor.cb = sizeof monitor;
    // Enumerating with the adapter's name returns its first monitor. The monitor name stays empty
    // when there is none.
    if (EnumDisplayDevicesW(device.DeviceName, 0, &monitor, 0)) {
      wcsncpy(m.MonitorName, monitor.DeviceString, 127);
    }
    m.DeviceNumber = static_cast<int>(index);
    if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) continue;
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    EnumDisplaySettingsW(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode);
    if (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) {
      // The primary device is pinned at the origin; others take their desktop position. For
      // example, a 1920x1080 monitor at (-1920, 0) gets the rect (-1920, 0, 0, 1080).
      m.rect = {0, 0, static_cast<LONG>(mode.dmPelsWidth), static_cast<LONG>(mode.dmPelsHeight)};
    } else {
      m.rect = {mode.dmPosition.x, mode.dmPosition.y,
                mode.dmPosition.x + static_cast<LONG>(mode.dmPelsWidth),
                mode.dmPosition.y + static_cast<LONG>(mode.dmPelsHeight)};
    }
    // MONITOR_DEFAULTTONULL leaves hMonitor null when no monitor covers the rect, and window
    // creation skips any slot with a null hMonitor.
    m.hMonitor = MonitorFromRect(&m.rect, MONITOR_DEFAULTTONULL);
    m.RefreshRate = static_cast<int>(mode.dmDisplayFrequency);
    m.ResolutionScale = 1.0f;
    LogLine(FormatString("Monitor %u found. l: %i r: %i t: %i b: %i %u Hz",
                         static_cast<unsigned>(m_NumMonitors), static_cast<int>(m.rect.left),
                         static_cast<int>(m.rect.right), static_cast<int>(m.rect.top),
                         static_cast<int>(m.rect.bottom), static_cast<unsigned>(m.RefreshRate)));
    ++m_NumMonitors;
  }
}

void CD3DApplication::ChooseMonitor() {
  // Wallpaper mode turns off both multi-monitor mode and black screens, and both flags are
  // normalised to 0 or 1.
  m_EnableMultiMonitorMode = (!m_bWallpaperMode && m_EnableMultiMonitorMode != 0) ? 1 : 0;
  m_ShowBlackScreens = m_bWallpaperMode ? 0 : (m_ShowBlackScreens != 0 ? 1 : 0);
  // Multi-monitor mode always draws its main window on the first listed monitor.
  if (m_EnableMultiMonitorMode) m_CurMonitor = 0;
  // Wallpaper and multi-monitor mode always use the desktop resolution, so CheckDisplayMode runs
  // only for a single chosen monitor.
  if (m_bWallpaperMode || m_EnableMultiMonitorMode) m_bUseDesktopResolution = true;
  // An out-of-range choice falls back to 0, and so does any choice when no monitor was found.
  if (m_CurMonitor < 0 || m_CurMonitor >= m_NumMonitors) m_CurMonitor = 0;
  // The pacer gets the chosen monitor's refresh rate, or 0 when no monitors were found.
  m_FramePacer = CFramePacer(m_NumMonitors > 0 ? m_Monitors[m_CurMonitor].RefreshRate : 0,
                             kSwapInterval);
  if (!m_bUseDesktopResolution) CheckDisplayMode();
}

void CD3DApplication::CheckDisplayMode() {
  // The modes that the current monitor offers.
  std::vector<std::pair<int, int>> modes;
  if (m_CurMonitor < m_NumMonitors) {
    // The device name is DeviceNumber plus one; for example, device index 1 gives \\.\DISPLAY2.
    // With no monitor found, the mode list stays empty.
    std::wstring device =
        L"\\\\.\\DISPLAY" + std::to_wstring(m_Monitors[m_CurMonitor].DeviceNumber + 1);
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    for (DWORD i = 0; EnumDisplaySettingsW(device.c_str(), i, &mode); ++i) {
      modes.push_back({static_cast<int>(mode.dmPelsWidth), static_cast<int>(mode.dmPelsHeight)});
    }
  }
  int maxWidth = 0, maxHeight = 0;
  // The render system's largest surface size also bounds the mode. DisplayModeProblem returns an
  // empty string when the mode is usable.
  QueryGLSurfaceLimits(maxWidth, maxHeight);
  std::string problem = DisplayModeProblem(m_ModeWidth, m_ModeHeight, modes, maxWidth, maxHeight);
  if (problem.empty()) return;
  LogLine(FormatString("Display mode %ix%i cannot be used (%s): using the desktop resolution",
                       m_ModeWidth, m_ModeHeight, problem.c_str()));
  // The fallback only flips the flag; m_ModeWidth and m_ModeHeight keep the refused values.
  m_bUseDesktopResolution = true;
}

bool CD3DApplication::IsCompositionEnabled() {
  BOOL enabled = FALSE;
  // A failed query counts as no compositing.
  if (FAILED(DwmIsCompositionEnabled(&enabled))) return false;
  return enabled > 0;
}

void CD3DApplication::FindWallpaperHost() {
  // The desktop window of this platform holds its children right behind the
  // icons itself, as the layered host of newer systems does.
  m_bLayeredHost = true;
  // Stays null when the program manager window is missing, and CreateMainWindow treats that as
  // failure.
  m_hWallpaperHost = nullptr;
  HWND progman = FindWindowW(L"Progman", L"Program Manager");
  if (!progman) return;
  uintptr_t result = 0;
  // The same message is sent twice, with parameter 0 and then 1, each waiting at most 1000 ms.
  // Their results are not checked, and the host is set either way.
  SendMessageTimeoutW(progman, 0x052C, 13, 0, SMTO_NORMAL, 1000, &result);
  SendMessageTimeoutW(progman, 0x052C, 13, 1, SMTO_NORMAL, 1000, &result);
  m_hWallpaperHost = progman;
}

HRESULT CD3DApplication::CreateMainWindow(HINSTANCE instance) {
  // All creation happens only when no main window exists yet. A later call only refreshes the
  // cached style and rectangles below.
  if (!m_hWnd) {
    WNDCLASSW wc{};
    wc.style = 0;
    wc.lpfnWndProc = StaticWndProc;
    wc.hInstance = instance;
    // Icon resource 100 is also sent to the main window as its big icon.
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(100));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kWindowClass;
    RegisterClassW(&wc);

    // Compositing is checked only in wallpaper mode. Elsewhere m_bCompositionOn stays false, which
    // keeps MsgProc's input filtering off.
    m_bCompositionOn = m_bWallpaperMode && IsCompositionEnabled();
    if (m_bWallpaperMode && !m_bCompositionOn) {
      // The refusal's reason also goes to the log: the box alone leaves
      // nothing behind when no one sees it (a wallpaper started at login).
      LogLine("Wallpaper refused: no compositing manager runs on this display "
              "(nothing owns the _NET_WM_CM_S<screen> selection)");
      MessageBoxW(nullptr, Translate(L"Windows Areo is required for the wallpaper!").c_str(),
                  Translate(L"Error").c_str(), MB_ICONERROR);
      return E_FAIL;
    }

    m_dwWindowStyle = WS_POPUP | WS_VISIBLE;
    LONG originX = 0, originY = 0;
    // The origin is the most negative left and top over all monitors, and never above 0. For
    // example, monitors at (0, 0) and (-1920, -200) give (-1920, -200). Child rects are shifted by
    // it so the leftmost and topmost edges land at 0.
    if (m_bWallpaperMode) {
      for (int i = 0; i < m_NumMonitors; ++i) {
        if (!m_Monitors[i].hMonitor) continue;
        originX = std::min(originX, m_Monitors[i].rect.left);
        originY = std::min(originY, m_Monitors[i].rect.top);
      }
    }
    for (int i = 0; i < m_NumMonitors; ++i) {
      Monitor& m = m_Monitors[i];
      if (!m.hMonitor) continue;
      // With a chosen mode, every monitor's rect is resized to that mode from its top-left corner.
      // ResolutionScale becomes mode height over desktop height, capped at 1; for example, 720 on
      // a 1080-high desktop gives about 0.667.
      if (!m_bUseDesktopResolution) {
        float height = static_cast<float>(m.rect.bottom - m.rect.top);
        m.ResolutionScale = std::min(static_cast<float>(m_ModeHeight) / height, 1.0f);
        m.rect.right = m.rect.left + m_ModeWidth;
        m.rect.bottom = m.rect.top + m_ModeHeight;
      }
      // The main window goes on the monitor at position CurMonitor of the list.
      if (i != m_CurMonitor) continue;
      DWORD exStyle = 0;
      DWORD style = m_dwWindowStyle;
      HWND parent = nullptr;
      RECT r = m.rect;
      if (!m_bWallpaperMode) {
        // Outside wallpaper mode, the window is a topmost popup covering the monitor.
        exStyle = WS_EX_TOPMOST;
      } else {
        FindWallpaperHost();
        if (!m_hWallpaperHost) {
          std::wstring text = Translate(L"Could not initialize wallpaper mode. Please write us at ") +
                              kSupportAddress + L"\n\n" +
                              Translate(L"This screensaver will now exit.");
          MessageBoxW(nullptr, text.c_str(), m_strWindowTitle.c_str(), MB_ICONERROR);
          if (m_hWnd) PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
          return E_FAIL;
        }
        style = WS_CHILD | WS_VISIBLE;
        // FindWallpaperHost always sets m_bLayeredHost, so the child window is layered.
        exStyle = m_bLayeredHost ? WS_EX_LAYERED : 0;
        r.left -= originX;
        r.right -= originX;
        r.top -= originY;
        r.bottom -= originY;
        parent = m_hWallpaperHost;
      }
      m.hWnd = CreateWindowExW(exStyle, kWindowClass, m_strWindowTitle.c_str(), style, r.left,
                               r.top, r.right - r.left, r.bottom - r.top, parent, nullptr,
                               instance, nullptr);
      // The main window is the chosen monitor's window. If creation fails, m_hWnd stays null and
      // the check after the loop returns E_FAIL.
      m_hWnd = m.hWnd;
      if (m_hWnd && m_bWallpaperMode && m_bLayeredHost) {
        // Full opacity makes the layered child visible. It is then placed in the z-order just
        // after the icon view, and the whole desktop is redrawn. If no icon view is found, the
        // null handle means HWND_TOP.
        SetLayeredWindowAttributes(m_hWnd, 0, 255, LWA_ALPHA);
        HWND icons = FindWindowExW(m_hWallpaperHost, nullptr, L"SHELLDLL_DefView", nullptr);
        SetWindowPos(m_hWnd, icons, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
        RedrawWindow(nullptr, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_ALLCHILDREN |
                         RDW_UPDATENOW | RDW_FRAME);
      }
      if (m_hWnd) {
        SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(wc.hIcon));
      }
    }
  }
  if (!m_hWnd) {
    LogLine("Failed to create window.");
    return E_FAIL;
  }
  // Reads back the actual style and both rectangles; the extra monitor windows in InitWindows
  // reuse this style.
  m_dwWindowStyle = static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE));
  GetWindowRect(m_hWnd, &m_rcWindowBounds);
  GetClientRect(m_hWnd, &m_rcWindowClient);
  return 0;
}

HRESULT CD3DApplication::InitWindows() {
  RECT client{};
  GetClientRect(m_hWnd, &client);
  // The back buffer matches the main window's client area.
  m_BackBufferWidth = client.right - client.left;
  m_BackBufferHeight = client.bottom - client.top;

  // Every other monitor with an hMonitor gets its own topmost window with the black class brush.
  // All of them are created before any is shown maximized.
  if (m_EnableMultiMonitorMode || m_ShowBlackScreens) {
    std::vector<HWND> created;
    for (int i = 0; i < m_NumMonitors; ++i) {
      Monitor& m = m_Monitors[i];
      if (!m.hMonitor || i == m_CurMonitor) continue;
      m.hWnd = CreateWindowExW(WS_EX_TOPMOST, kWindowClass, m_strWindowTitle.c_str(),
                               m_dwWindowStyle, m.rect.left, m.rect.top, m.rect.right - m.rect.left,
                               m.rect.bottom - m.rect.top, nullptr, nullptr,
                               reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)), nullptr);
      if (m.hWnd) created.push_back(m.hWnd);
    }
    for (HWND w : created) ShowWindow(w, SW_SHOWMAXIMIZED);
  }

  // Scales are relative to a 1024x768 layout; for example, a 1920x1080 monitor gives 1.875 and
  // 1.40625. With no monitors found, slot 0 is all zero and both scales become 0.
  const Monitor& current = m_Monitors[m_CurMonitor];
  m_ScreenScaleX = static_cast<float>(current.rect.right - current.rect.left) / 1024.0f;
  m_ScreenScaleY = static_cast<float>(current.rect.bottom - current.rect.top) / 768.0f;

  // In wallpaper mode, composition is always on by this point, because CreateMainWindow refused to
  // continue otherwise.
  if (m_bWallpaperMode && m_bCompositionOn) m_bWallpaperChild = true;

  HRESULT hr = InitDeviceObjects();
  if (FAILED(hr)) {
    LogLine("Error: InitDeviceObjects FAILED!");
    return hr;
  }
  // Only a successful InitDeviceObjects lets Run start rendering.
  m_bActive = 1;
  return 0;
}

// ---- power ------------------------------------------------------------------------

void CD3DApplication::SetUpPower() {
  // Prefers window notifications for monitor power, which MsgProc handles. Only when these cannot
  // be registered is the display device opened for PollMonitorPower to query.
  m_hPowerNotify =
      RegisterPowerSettingNotification(m_hWnd, &GUID_MONITOR_POWER_ON, DEVICE_NOTIFY_WINDOW_HANDLE);
  if (m_hPowerNotify) {
    LogLine("Register power setting notifications SUCCESSFUL");
  } else {
    m_hDisplayDevice = CreateFileW(L"\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (ValidHandle(m_hDisplayDevice)) LogLine("Get monitor device handle SUCCESSFUL");
  }
  // Wallpaper mode stops here: it does not announce itself as a running screensaver, and it never
  // counts down to suspend because m_IdleTimeout stays 0.
  if (m_bWallpaperMode) return;

  // The WM_CLOSE handler undoes this announcement.
  SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, 1, nullptr, 0);
  LogLine(FormatString("PM: current idle timeout: %f\n", static_cast<double>(m_SecondsSinceInput)));
  if (m_hMonitorPowerTimerStopEvent) LogLine("PM: Found m_hMonitorPowerTimerStopEvent");
  if (m_hMonitorPowerTimerStartEvent) LogLine("PM: Found m_hMonitorPowerTimerStartEvent");
  if (m_hMonitorPowerTimerRestartEvent) LogLine("PM: Found m_hMonitorPowerTimerRestartEvent");
  if (m_hMonitorPowerOffEvent) LogLine("PM: Found m_hMonitorPowerOffEvent");

  GLOBAL_POWER_POLICY global{};
  POWER_POLICY policy{};
  if (!GetCurrentPowerPolicies(&global, &policy)) {
    LogLine(FormatString("PM: GetCurrentPowerPolicies call failed! Error code: %u", GetLastError()));
    return;
  }
  const USER_POWER_POLICY& u = policy.user;
  LogLine(FormatString("PM: IdleAc.Action: %u", u.IdleAc.Action));
  LogLine(FormatString("PM: IdleDc.Action: %u", u.IdleDc.Action));
  LogLine(FormatString("PM: IdleAc.Flags: %u", u.IdleAc.Flags));
  LogLine(FormatString("PM: IdleDc.Flags: %u", u.IdleDc.Flags));
  LogLine(FormatString("PM: IdleAc.EventCode: %u", u.IdleAc.EventCode));
  LogLine(FormatString("PM: IdleDc.EventCode: %u", u.IdleDc.EventCode));
  LogLine(FormatString("PM: IdleTimeoutAc: %u", u.IdleTimeoutAc));
  LogLine(FormatString("PM: IdleTimeoutDc: %u", u.IdleTimeoutDc));
  LogLine(FormatString("PM: VideoTimeoutAc: %u", u.VideoTimeoutAc));
  LogLine(FormatString("PM: VideoTimeoutDc: %u", u.VideoTimeoutDc));
  // The timeout follows the AC value, or the battery value when ACLineStatus is 0. If the status
  // query fails, the AC value stays.
  m_IdleTimeout = static_cast<int>(u.IdleTimeoutAc);
  SYSTEM_POWER_STATUS status{};
  if (GetSystemPowerStatus(&status)) {
    LogLine(FormatString("PM: ACLineStatus: %u\n", static_cast<unsigned>(status.ACLineStatus)));
    if (status.ACLineStatus == 0) m_IdleTimeout = static_cast<int>(u.IdleTimeoutDc);
  } else {
    LogLine(FormatString("PM: GetSystemPowerStatus call failed! Error code: %u\n", GetLastError()));
  }
  // The countdown starts at the timeout less the idle time already passed; for example, 600 s with
  // 30 s since input gives 570. A timeout of 0 disables it.
  m_IdleCountdown = static_cast<float>(m_IdleTimeout);
  if (m_IdleTimeout != 0) m_IdleCountdown -= m_SecondsSinceInput;
}

bool CD3DApplication::IsMonitorOn() { return m_bMonitorOn; }

bool CD3DApplication::CanRender() {
  // Only wallpaper mode is limited: it pauses while the monitor is off or while a screensaver
  // runs. A failed query allows rendering.
  if (!m_bWallpaperMode) return true;
  if (!m_bMonitorOn) return false;
  BOOL running = FALSE;
  if (!SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &running, 0)) return true;
  return !running;
}

void CD3DApplication::PollMonitorPower() {
  // Polls only on the fallback path, where notifications could not be registered but the display
  // device was opened.
  if (m_hPowerNotify || !ValidHandle(m_hDisplayDevice)) return;
  BOOL on = TRUE;
  // A failed query changes nothing.
  if (!GetDevicePowerState(m_hDisplayDevice, &on)) return;
  // Only a change of state touches m_bActive, so repeated polls with the same answer do nothing.
  if (on && !m_bMonitorOn) {
    m_bMonitorOn = true;
    m_bActive = 1;
  } else if (!on && m_bMonitorOn) {
    m_bMonitorOn = false;
    m_bActive = 0;
  }
}

void CD3DApplication::StepIdleCountdown() {
  // A zero timeout turns the countdown off. That happens in wallpaper mode, or after both suspend
  // calls have failed.
  if (m_IdleTimeout == 0) return;
  // While the monitor is off, each step also sleeps for half a second.
  if (!m_bMonitorOn) FrameworkSleep(500);
  DWORD now = GetShellClock().timeGetTime();
  // The first step only records the time, so it subtracts nothing.
  if (!m_bCountdownStarted) {
    m_bCountdownStarted = true;
    m_LastCountdownTime = now;
  }
  // Converts elapsed milliseconds to seconds; for example, 250 ms takes 0.25 from the countdown.
  // The unsigned difference survives a clock wrap.
  m_IdleCountdown -= static_cast<float>(now - m_LastCountdownTime) * 0.001f;
  m_LastCountdownTime = now;
  if (m_IdleCountdown >= 0.0f) return;
  // On expiry the application stops rendering and posts its own close before suspending. If both
  // the suspend call and the system power call fail, the timeout is zeroed so the attempt is not
  // repeated on every iteration.
  m_bActive = 0;
  PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
  LogLine("PM: executing SetSuspendState");
  if (!SetSuspendState(FALSE, FALSE, FALSE)) {
    LogLine(FormatString("PM: SetSuspendState call failed! Error code: %u", GetLastError()));
    if (!SetSystemPowerState(FALSE, FALSE)) {
      LogLine(FormatString("PM: SetSystemPowerState call failed! Error code: %u", GetLastError()));
      m_IdleTimeout = 0;
    }
  }
}

void CD3DApplication::UserActivity(HWND window) {
  // Any activity restarts the countdown at the full timeout.
  m_IdleCountdown = static_cast<float>(m_IdleTimeout);
  if (m_bMonitorOn) {
    // With the monitor on, only the manager's timer is restarted.
    if (m_hMonitorPowerTimerRestartEvent) SetEvent(m_hMonitorPowerTimerRestartEvent);
    return;
  }
  // Input while the monitor is off turns rendering back on. It also sends WM_USER with wParam 0 to
  // the window, as the power broadcast handler does for power-on, and starts the manager's timer.
  m_bMonitorOn = true;
  LogLine("PM: monitor power on");
  m_bActive = 1;
  SendMessageW(window, WM_USER, 0, 0);
  if (m_hMonitorPowerTimerStartEvent) SetEvent(m_hMonitorPowerTimerStartEvent);
}

// ---- the loop -----------------------------------------------------------------------

int CD3DApplication::Run() {
  MSG msg{};
  // Peeking without removing creates the thread's message queue before the loop. msg.message is
  // then reset because the peek may have filled it.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  msg.message = WM_NULL;
  while (msg.message != WM_QUIT) {
    // Each iteration handles at most one waiting message, and no frame is drawn while messages
    // remain.
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } else {
      CheckInstanceEvents();
      PollMonitorPower();
      SendAnalyticsKeepAlive();
      bool rendered = false;
      if (m_bActive && m_bCreated) {
        // Permission is evaluated after each frame and used on the next one, so a change takes
        // effect one iteration late.
        if (m_bRenderAllowed) {
          // A failed frame stops rendering and closes the application.
          if (FAILED(RenderFrame())) {
            m_bActive = 0;
            PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
          } else {
            rendered = true;
          }
        }
        // Outside wallpaper mode, rendering also needs the monitor on; in wallpaper mode,
        // CanRender already covers that.
        m_bRenderAllowed = CanRender() && (m_bWallpaperMode || IsMonitorOn());
      } else {
        // While inactive or not yet created, the loop idles in 100 ms steps.
        FrameworkSleep(100);
      }
      StepIdleCountdown();
      // The frame rate of the display's synchronisation, also where the
      // driver does not wait for it.
      if (rendered) {
        // The pacer's pause applies only after a drawn frame. Any iteration without a frame resets
        // the pacer, so no pause carries over.
        const unsigned pause = m_FramePacer.FrameEnded(GetShellClock().timeGetTime());
        if (pause > 0) FrameworkSleep(pause);
      } else {
        m_FramePacer.Reset();
      }
    }
    // With the monitor off, every iteration sleeps another half second, including iterations that
    // only handled a message.
    if (!m_bMonitorOn) FrameworkSleep(500);
  }
  // The WM_QUIT wParam is PostQuitMessage's code, which WM_CLOSE passes as 0.
  return static_cast<int>(msg.wParam);
}

LRESULT CD3DApplication::MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // With compositing on, which happens only in wallpaper mode, the window never activates, paints
  // nothing itself, passes hit tests through and keeps its z-order. Only power broadcasts and
  // close reach the shared handling below. Everything else, input included, gets default handling
  // and never counts as activity.
  if (m_bCompositionOn) {
    switch (message) {
      case WM_ACTIVATE:
      case WM_SETFOCUS:
      case WM_NCPAINT:
        return 0;
      case WM_PAINT:
        ValidateRect(window, nullptr);
        return 0;
      case WM_ERASEBKGND:
        return 1;
      case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
      case WM_WINDOWPOSCHANGING:
        // Adding SWP_NOZORDER keeps the window in its place behind the icons whenever it is moved.
        if (lParam) reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOZORDER | SWP_NOACTIVATE;
        return 0;
      case WM_NCHITTEST:
        return HTTRANSPARENT;
      case WM_POWERBROADCAST:
      case WM_CLOSE:
        break;
      default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
  }

  switch (message) {
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // Keys and mouse buttons count as activity only outside wallpaper mode.
      if (!m_bCompositionOn) UserActivity(window);
      break;
    case WM_MOUSEMOVE:
      if (!m_bCompositionOn) {
        int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        // The first mouse message only records the position, so it does not count as activity.
        // Later moves count only when the position has changed.
        if (!m_bMouseSeen) {
          m_bMouseSeen = true;
          m_SeenMouseX = x;
          m_SeenMouseY = y;
        } else if (x != m_SeenMouseX || y != m_SeenMouseY) {
          m_SeenMouseX = x;
          m_SeenMouseY = y;
          UserActivity(window);
        }
      }
      break;
    case WM_SYSCOMMAND:
      // Until m_bInitialised is set, size, move and keyboard-menu commands are swallowed, and hit
      // tests below report the client area.
      if (!m_bInitialised && (wParam == SC_SIZE || wParam == SC_MOVE || wParam == SC_KEYMENU)) {
        return 1;
      }
      break;
    case WM_NCHITTEST:
      if (!m_bCompositionOn && !m_bInitialised) return HTCLIENT;
      break;
    case WM_POWERBROADCAST:
      // Suspend queries are always approved by returning 1, and a resume calls the OnResume hook.
      if (wParam == PBT_APMQUERYSUSPEND) return 1;
      if (wParam == PBT_APMRESUMESUSPEND) {
        OnResume();
        return 1;
      }
      if (wParam == PBT_POWERSETTINGCHANGE && lParam) {
        auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
        // Only the monitor-power setting is handled. Its data is copied, up to four bytes, into a
        // zeroed DWORD, so a shorter payload leaves the rest zero.
        if (memcmp(&setting->PowerSetting, &GUID_MONITOR_POWER_ON, sizeof(GUID)) == 0) {
          DWORD data = 0;
          memcpy(&data, setting->Data, std::min<DWORD>(setting->DataLength, sizeof data));
          // 0 means off and 1 means on, and only a change touches the flags. WM_USER is sent on
          // every such broadcast, with wParam 1 while the monitor is off.
          if (data == 0 && m_bMonitorOn) {
            LogLine("PBT_POWERSETTINGCHANGE received: Monitor Off");
            m_bMonitorOn = false;
            m_bActive = 0;
          } else if (data == 1 && !m_bMonitorOn) {
            LogLine("PBT_POWERSETTINGCHANGE received: Monitor On");
            m_bMonitorOn = true;
            m_bActive = 1;
          }
          SendMessageW(window, WM_USER, m_bMonitorOn ? 0 : 1, 0);
        }
      }
      break;
    case WM_CLOSE:
      // Clearing both flags first keeps Run from rendering while device objects are released.
      // FinalCleanup runs before the screensaver flag is cleared and the window is destroyed.
      m_bActive = 0;
      m_bCreated = 0;
      DeleteDeviceObjects();
      ShowWindow(m_hWnd, SW_HIDE);
      UpdateWindow(m_hWnd);
      LogLine("FinalCleanup");
      FinalCleanup();
      SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0);
      DestroyWindow(window);
      PostQuitMessage(0);
      // Returns without default handling, because the window has already been destroyed.
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// ---- the system report -------------------------------------------------------------

namespace {

// On non-x86 builds all four registers read as zero, so the report shows an empty vendor and no
// features.
void Cpuid(unsigned leaf, unsigned regs[4]) {
#if defined(__x86_64__) || defined(__i386__)
  __cpuid(leaf, regs[0], regs[1], regs[2], regs[3]);
#else
  (void)leaf;
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
#endif
}

long ReadNumber(const std::string& path) {
  std::ifstream in(path);
  long value = -1;
  in >> value;
  // Returns -1 when the file is missing or does not start with a number.
  return in ? value : -1;
}

}  // namespace

void CD3DApplication::LogSystemInfo() {
  // The estimate is printed only when per-core frequencies cannot be read.
  int mhz = EstimateCpuClockMhz();

  SYSTEMTIME t{};
  GetLocalTime(&t);
  // Printed as day, month and year, then the weekday number and the time.
  LogLine(FormatString("Local date/time: %02u.%02u.%02u %02u %02u:%02u:%02u", t.wDay, t.wMonth,
                       t.wYear, t.wDayOfWeek, t.wHour, t.wMinute, t.wSecond));

  unsigned r[4];
  Cpuid(0, r);
  unsigned maxBasic = r[0];
  char vendor[13] = {};
  // The vendor string is held in EBX, EDX and ECX in that order, so the copies follow that order,
  // and the 13th byte stays zero.
  memcpy(vendor, &r[1], 4);
  memcpy(vendor + 4, &r[3], 4);
  memcpy(vendor + 8, &r[2], 4);
  Cpuid(0x80000000u, r);
  unsigned maxExtended = r[0];
  // The brand string needs extended leaves up to 0x80000004. Each of the three leaves gives 16 of
  // its 48 bytes, and brand[48] stays zero.
  if (maxExtended >= 0x80000004u) {
    char brand[49] = {};
    for (unsigned i = 0; i < 3; ++i) {
      Cpuid(0x80000002u + i, r);
      memcpy(brand + 16 * i, r, 16);
    }
    std::string b = brand;
    while (!b.empty() && b.back() == ' ') b.pop_back();
    LogLine(FormatString("CPU: %s (%s)", b.c_str(), vendor));
  } else {
    LogLine(FormatString("CPU: %s", vendor));
  }

  if (maxBasic != 0) {
    Cpuid(1, r);
    unsigned ecx = r[2], edx = r[3];
    std::string features;
    if (edx & (1u << 0)) features += "FPU ";
    if (edx & (1u << 23)) features += "MMX ";
    if (edx & (1u << 25)) features += "SSE ";
    if (edx & (1u << 26)) features += "SSE2 ";
    if (ecx & (1u << 0)) features += "SSE3 ";
    // SSSE3 and EST are reported only for Intel; the 3DNow! flags are reported only for AMD
    // processors that have extended leaves.
    if (strcmp(vendor, "GenuineIntel") == 0) {
      if (ecx & (1u << 9)) features += "SSSE3 ";
      if (ecx & (1u << 7)) features += "EST ";
    }
    if (edx & (1u << 28)) features += "HTT ";
    if (strcmp(vendor, "AuthenticAMD") == 0 && maxExtended > 0x80000000u) {
      Cpuid(0x80000001u, r);
      if (r[3] & (1u << 31)) features += "3DNow! ";
      if (r[3] & (1u << 30)) features += "Ex3DNow! ";
      if (r[3] & (1u << 22)) features += "MmxExt ";
    }
    if (!features.empty()) LogLine(FormatString(" features: %s", features.c_str()));
  }

  // The processors' clocks, as the kernel's frequency driver reports them.
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  std::vector<std::pair<long, long>> clocks;
  for (long i = 0; i < processors; ++i) {
    std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(i) + "/cpufreq/";
    long current = ReadNumber(base + "scaling_cur_freq");
    long maximum = ReadNumber(base + "cpuinfo_max_freq");
    if (current < 0 || maximum < 0) {
      clocks.clear();
      break;
    }
    // Converts kHz to MHz; for example, 3600000 gives 3600.
    clocks.push_back({current / 1000, maximum / 1000});
  }
  if (!clocks.empty()) {
    for (size_t i = 0; i < clocks.size(); ++i) {
      LogLine(FormatString(" core %i frequency: current %u Mhz, maximum %u Mhz",
                           static_cast<int>(i), static_cast<unsigned>(clocks[i].first),
                           static_cast<unsigned>(clocks[i].second)));
    }
  } else {
    LogLine(FormatString("CallNtPowerInformation call failed (error: %x).", 0xC0000002u));
    LogLine(FormatString("CPU ~ %i Mhz.", mhz));
  }

  // The name of the system, or the line that says it has none.
  wchar_t name[256] = {};
  // Writes at most 255 characters plus the terminator into the 256-wide buffer.
  GetWindowsVersionName(name);
  LogLine(WideToUtf8(name));
  LogLine(FormatString("User has administrative rights: %s", IsUserAdmin() ? "yes" : "no"));
}

namespace {

// One value of an os-release file: quotes removed, and inside double quotes
// the escaped characters \" \\ \$ \` taken literally.
std::string OsReleaseValue(const std::string& raw) {
  // Values without quotes are returned unchanged.
  if (raw.empty()) return raw;
  const char quote = raw[0];
  if (quote != '"' && quote != '\'') return raw;
  std::string out;
  for (size_t i = 1; i < raw.size(); ++i) {
    char c = raw[i];
    // The first matching quote ends the value and anything after it is dropped. An unterminated
    // quote keeps the rest of the line.
    if (c == quote) break;
    // Inside double quotes, a backslash takes whatever character follows it, and a trailing
    // backslash is kept. Single quotes have no escapes.
    if (quote == '"' && c == '\\' && i + 1 < raw.size()) c = raw[++i];
    out += c;
  }
  return out;
}

}  // namespace

bool DescribeOperatingSystem(const std::string& osRelease, wchar_t name[256]) {
  std::string pretty, plain, version;
  std::ifstream in(osRelease);
  std::string line;
  // A missing file reads as no lines, which leads to the unknown name.
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    // Skips comments, empty lines and lines without '='. A later duplicate key overwrites an
    // earlier one.
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    std::string value = OsReleaseValue(line.substr(eq + 1));
    if (key == "PRETTY_NAME") pretty = value;
    if (key == "NAME") plain = value;
    if (key == "VERSION_ID") version = value;
  }
  std::string system = pretty;
  // Without PRETTY_NAME, NAME is joined with VERSION_ID; for example, NAME=Example with
  // VERSION_ID=3 gives "Example 3".
  if (system.empty() && !plain.empty()) system = version.empty() ? plain : plain + " " + version;
  const bool known = !system.empty();
  if (!known) system = "Unknown Linux distribution";

  utsname u{};
  if (uname(&u) == 0) {
    system += std::string(" (kernel ") + u.release + ")";
    const std::string machine = u.machine;
    if (machine == "x86_64") {
      system += ", 64-bit";
    } else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") {
      system += ", 32-bit";
    }
  }
  std::wstring wide = Utf8ToWide(system);
  // Cuts the name to 255 wide characters so the terminator fits at index 255.
  if (wide.size() > 255) wide.resize(255);
  std::copy(wide.begin(), wide.end(), name);
  name[wide.size()] = L'\0';
  // True means the name came from the file, whatever uname returned.
  return known;
}

bool CD3DApplication::GetWindowsVersionName(wchar_t name[256]) {
  return DescribeOperatingSystem("/etc/os-release", name);
}

unsigned CD3DApplication::GetVideoMemory() {
  // The GL driver's figure (or the kernel's), as the screensaver module
  // asks it: 0 when neither tells it.
  return plat::GetAdapterVideoMemory();
}
