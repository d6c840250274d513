// Power: idle time, monitor power, the power policy and sleep.
//
// Idle time comes from the X server's screensaver extension. Monitor power,
// the power policy, the power source and sleeping go through a back end that
// tests replace (plat::SetPowerBackend); the real one asks DPMS for the
// monitor (on when the server has no DPMS) and logind over D-Bus for the
// idle action and for suspending. A process started with
// HALVENOR_FAKE_POWER set uses a fake back end instead (see FakePowerSpec):
// test programs start viewers that way, so that no test ever suspends the
// machine.
#pragma once

#include "platform/Sync.h"
#include "platform/WinTypes.h"
#include "platform/Window.h"

#include <memory>
#include <string>

struct LASTINPUTINFO {
  UINT cbSize;
  DWORD dwTime;  // GetTickCount at the last input
};
BOOL GetLastInputInfo(LASTINPUTINFO* info);

// Power actions (POWER_ACTION).
constexpr DWORD PowerActionNone = 0;
constexpr DWORD PowerActionSleep = 2;
constexpr DWORD PowerActionHibernate = 3;
constexpr DWORD PowerActionShutdownOff = 6;

struct POWER_ACTION_POLICY {
  DWORD Action;
  DWORD Flags;
  DWORD EventCode;
};

// The fields of the user power policy that the program reads.
struct USER_POWER_POLICY {
  POWER_ACTION_POLICY IdleAc;
  POWER_ACTION_POLICY IdleDc;
  ULONG IdleTimeoutAc;  // seconds; 0: never
  ULONG IdleTimeoutDc;
  ULONG VideoTimeoutAc;
  ULONG VideoTimeoutDc;
};
struct GLOBAL_POWER_POLICY {
  DWORD Revision;
};
struct POWER_POLICY {
  USER_POWER_POLICY user;
};

struct SYSTEM_POWER_STATUS {
  BYTE ACLineStatus;  // 0 offline (battery), 1 online, 255 unknown
  BYTE BatteryFlag;
  BYTE BatteryLifePercent;
  BYTE SystemStatusFlag;
  DWORD BatteryLifeTime;
  DWORD BatteryFullLifeTime;
};

BOOL GetCurrentPowerPolicies(GLOBAL_POWER_POLICY* global, POWER_POLICY* policy);
BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* status);
// Sleep (hibernate false) or hibernate; the call returns after resume.
typedef BYTE BOOLEAN;
BOOLEAN SetSuspendState(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeupEventsDisabled);
BOOL SetSystemPowerState(BOOL suspend, BOOL force);

// Monitor power notifications are not delivered here: the registration
// fails (ERROR_CALL_NOT_IMPLEMENTED) and the program polls the display
// device, "\\.\LCD", which CreateFileW opens for that purpose only.
typedef void* HPOWERNOTIFY;
struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
extern const GUID GUID_MONITOR_POWER_ON;
constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0;
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD OPEN_EXISTING = 3;
constexpr LONG ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr LONG ERROR_NOT_SUPPORTED = 50;

struct POWERBROADCAST_SETTING {
  GUID PowerSetting;
  DWORD DataLength;
  BYTE Data[1];
};

HPOWERNOTIFY RegisterPowerSettingNotification(HANDLE recipient, const GUID* setting, DWORD flags);
BOOL UnregisterPowerSettingNotification(HPOWERNOTIFY notification);
HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
// *on: TRUE while the monitor is on.
BOOL GetDevicePowerState(HANDLE device, BOOL* on);

namespace plat {

// What the power functions ask of the system.
class PowerBackend {
 public:
  virtual ~PowerBackend() = default;
  // 1 on, 0 off, -1 unknown (the call fails).
  virtual int MonitorPower() = 0;
  // False when no policy can be read.
  virtual bool GetPolicy(USER_POWER_POLICY* policy) = 0;
  // 1 mains, 0 battery, 255 unknown; false when it cannot be read.
  virtual bool GetACLineStatus(BYTE* status) = 0;
  // Suspends (or hibernates); false with an error code on failure.
  virtual bool Sleep(bool hibernate, DWORD* error) = 0;
};

// Installs a back end (the process keeps it); null restores the real one.
void SetPowerBackend(std::shared_ptr<PowerBackend> backend);
std::shared_ptr<PowerBackend> GetPowerBackend();

// A fake back end described by text, as HALVENOR_FAKE_POWER holds it:
// blank-separated "key=value" items, any of "monitor=on|off|fail",
// "policy=none" (no policy), "idleac=S", "idledc=S" (idle timeouts in
// seconds), "line=ac|battery|fail", "sleep=ok|fail", "hibernate=ok|fail"
// (default: monitor on, a policy with both timeouts 0, mains, both sleeps
// failing with ERROR_NOT_SUPPORTED), and "record=PATH": every sleep request
// appends "sleep" or "hibernate" and a newline to that file.
std::shared_ptr<PowerBackend> MakeFakePowerBackend(const std::string& spec);

}  // namespace plat
