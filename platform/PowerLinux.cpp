// Power on Linux: idle time from the X screensaver extension, monitor power
// from DPMS, the idle policy and sleeping from logind (see Power.h).
#include "platform/Power.h"
#include "platform/Time.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <dirent.h>
#include <gio/gio.h>

// The identifier passed to RegisterPowerSettingNotification, which fails here whatever it is
// given.
const GUID GUID_MONITOR_POWER_ON = {
    0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};

namespace {

Display* XDisplay() { return static_cast<Display*>(plat::GetXDisplay()); }

}  // namespace

// DpmsQuery.cpp (apart: the DPMS header's types clash with ours).
int QmDpmsMonitorPower(void* display);
// Writes the DPMS off timeout in seconds only when it returns true.
bool QmDpmsOffTimeout(void* display, unsigned* seconds);

namespace {

// The first line of a file without its newline; empty when the file cannot be opened.
std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// logind's manager over the system bus; null when there is none.
GVariant* CallLogind(const char* interface, const char* method, GVariant* args,
                     const GVariantType* reply, GError** error) {
  // A bus reference is taken for each call and released after it.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, error);
  if (!bus) return nullptr;
  // Waits at most 5000 ms; when reply is given, the answer must have that type or the call fails
  // with error set.
  GVariant* result = g_dbus_connection_call_sync(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", interface, method, args, reply,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error);
  g_object_unref(bus);
  return result;
}

// Unwraps the "(v)" reply of Properties.Get into the property's own value; the caller owns the
// returned value and must unref it, and gets null when the bus or the property is missing.
GVariant* LogindProperty(const char* name) {
  GError* error = nullptr;
  GVariant* r = CallLogind("org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.freedesktop.login1.Manager", name),
                           G_VARIANT_TYPE("(v)"), &error);
  if (error) g_error_free(error);
  if (!r) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(r, "(v)", &value);
  g_variant_unref(r);
  return value;
}

class SystemPower : public plat::PowerBackend {
 public:
  int MonitorPower() override {
    Display* d = XDisplay();
    if (!d) return -1;
    return QmDpmsMonitorPower(d);
  }

  bool GetPolicy(USER_POWER_POLICY* policy) override {
    GVariant* action = LogindProperty("IdleAction");
    GVariant* usec = LogindProperty("IdleActionUSec");
    bool ok = action && usec;
    if (ok) {
      std::string what = g_variant_get_string(action, nullptr);
      guint64 micro = g_variant_get_uint64(usec);
      memset(policy, 0, sizeof *policy);
      // logind's "hybrid-sleep" and "suspend-then-hibernate" count as hibernation; any other
      // action, such as "ignore" or "lock", counts as none.
      DWORD act = what == "suspend" ? PowerActionSleep
                  : (what == "hibernate" || what == "hybrid-sleep" ||
                     what == "suspend-then-hibernate")
                      ? PowerActionHibernate
                      : PowerActionNone;
      policy->IdleAc.Action = policy->IdleDc.Action = act;
      // A timeout is reported only with an action; 1800000000 microseconds of IdleActionUSec give
      // 1800 seconds.
      ULONG seconds = act == PowerActionNone ? 0 : static_cast<ULONG>(micro / 1000000u);
      policy->IdleTimeoutAc = policy->IdleTimeoutDc = seconds;
      // The monitor's time-out: DPMS "off".
      unsigned off = 0;
      // The video timeouts stay 0 when there is no display or DPMS cannot be read.
      if (Display* d = XDisplay(); d && QmDpmsOffTimeout(d, &off)) {
        policy->VideoTimeoutAc = policy->VideoTimeoutDc = off;
      }
    }
    if (action) g_variant_unref(action);
    if (usec) g_variant_unref(usec);
    return ok;
  }

  // Always succeeds. A "Mains" supply decides alone: online gives 1, else 0. Without one, a
  // discharging battery gives 0 and anything else gives 1, so a laptop whose adapter reports
  // online=0 reads as battery.
  bool GetACLineStatus(BYTE* status) override {
    DIR* d = opendir("/sys/class/power_supply");
    if (!d) {
      *status = 1;  // no power supplies: mains
      return true;
    }
    bool mains = false, mainsOnline = false, battery = false, discharging = false;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string base = std::string("/sys/class/power_supply/") + e->d_name;
      std::string type = ReadLine(base + "/type");
      if (type == "Mains") {
        mains = true;
        if (ReadLine(base + "/online") == "1") mainsOnline = true;
      } else if (type == "Battery") {
        battery = true;
        if (ReadLine(base + "/status") == "Discharging") discharging = true;
      }
    }
    closedir(d);
    if (mains) *status = mainsOnline ? 1 : 0;
    else *status = (battery && discharging) ? 0 : 1;
    return true;
  }

  bool Sleep(bool hibernate, DWORD* error) override {
    GError* err = nullptr;
    // The FALSE argument asks logind not to prompt for authorisation; no reply type is checked.
    GVariant* r = CallLogind("org.freedesktop.login1.Manager", hibernate ? "Hibernate" : "Suspend",
                             g_variant_new("(b)", FALSE), nullptr, &err);
    if (r) {
      g_variant_unref(r);
      return true;
    }
    *error = err && err->domain == G_DBUS_ERROR && err->code == G_DBUS_ERROR_ACCESS_DENIED
                 ? ERROR_ACCESS_DENIED
                 : ERROR_NOT_SUPPORTED;
    if (err) g_error_free(err);
    return false;
  }
};

class FakePower : public plat::PowerBackend {
 public:
  // Blank-separated items; items without '=' and unknown keys are skipped, and a later item
  // overrides an earlier one with the same key.
  explicit FakePower(const std::string& spec) {
    std::istringstream in(spec);
    std::string item;
    while (in >> item) {
      size_t eq = item.find('=');
      if (eq == std::string::npos) continue;
      std::string key = item.substr(0, eq), value = item.substr(eq + 1);
      // Any value other than "off" or "fail" means on; "line" works the same way.
      if (key == "monitor") m_Monitor = value == "off" ? 0 : value == "fail" ? -1 : 1;
      else if (key == "policy") m_Policy = value != "none";
      else if (key == "idleac") m_IdleAc = static_cast<ULONG>(atol(value.c_str()));
      else if (key == "idledc") m_IdleDc = static_cast<ULONG>(atol(value.c_str()));
      else if (key == "line") m_Line = value == "battery" ? 0 : value == "fail" ? -1 : 1;
      else if (key == "sleep") m_SleepOk = value == "ok";
      else if (key == "hibernate") m_HibernateOk = value == "ok";
      else if (key == "record") m_Record = value;
    }
  }
  int MonitorPower() override { return m_Monitor; }
  bool GetPolicy(USER_POWER_POLICY* policy) override {
    if (!m_Policy) return false;
    memset(policy, 0, sizeof *policy);
    policy->IdleAc.Action = policy->IdleDc.Action = PowerActionSleep;
    policy->IdleTimeoutAc = m_IdleAc;
    policy->IdleTimeoutDc = m_IdleDc;
    return true;
  }
  bool GetACLineStatus(BYTE* status) override {
    if (m_Line < 0) return false;
    *status = static_cast<BYTE>(m_Line);
    return true;
  }
  bool Sleep(bool hibernate, DWORD* error) override {
    if (!m_Record.empty()) {
      // The request is recorded before its outcome is chosen, so failing requests are recorded
      // too.
      std::ofstream out(m_Record, std::ios::app);
      out << (hibernate ? "hibernate" : "sleep") << "\n";
    }
    bool ok = hibernate ? m_HibernateOk : m_SleepOk;
    if (!ok) *error = ERROR_NOT_SUPPORTED;
    return ok;
  }

 private:
  int m_Monitor = 1;
  bool m_Policy = true;
  ULONG m_IdleAc = 0;
  ULONG m_IdleDc = 0;
  int m_Line = 1;
  bool m_SleepOk = false;
  bool m_HibernateOk = false;
  std::string m_Record;
};

// The installed back end, guarded by g_backendLock; GetPowerBackend creates one on first use.
std::mutex g_backendLock;
std::shared_ptr<plat::PowerBackend> g_backend;

// The object behind the "\\.\LCD" handle; it is only queried through GetDevicePowerState, and
// waiting on it fails.
class DisplayDevice : public plat::KernelObject {
 public:
  DWORD Wait(DWORD) override { return WAIT_FAILED; }
};

}  // namespace

namespace plat {

void SetPowerBackend(std::shared_ptr<PowerBackend> backend) {
  std::lock_guard<std::mutex> lk(g_backendLock);
  g_backend = std::move(backend);
}

std::shared_ptr<PowerBackend> GetPowerBackend() {
  std::lock_guard<std::mutex> lk(g_backendLock);
  // HALVENOR_FAKE_POWER is read only when no back end is set, so after SetPowerBackend(nullptr)
  // the next call picks the fake or the real one again from the environment.
  if (!g_backend) {
    const char* fake = getenv("HALVENOR_FAKE_POWER");
    if (fake) g_backend = MakeFakePowerBackend(fake);
    else g_backend = std::make_shared<SystemPower>();
  }
  return g_backend;
}

std::shared_ptr<PowerBackend> MakeFakePowerBackend(const std::string& spec) {
  return std::make_shared<FakePower>(spec);
}

}  // namespace plat

BOOL GetLastInputInfo(LASTINPUTINFO* info) {
  // cbSize must equal the structure's size, as callers are required to set it.
  if (!info || info->cbSize != sizeof(LASTINPUTINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Display* d = XDisplay();
  int event, error;
  if (!d || !XScreenSaverQueryExtension(d, &event, &error)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  XScreenSaverInfo* saver = XScreenSaverAllocInfo();
  bool ok = saver && XScreenSaverQueryInfo(d, DefaultRootWindow(d), saver);
  // The server's idle time in milliseconds is subtracted from the current tick count in DWORD
  // arithmetic: at tick 10000 with 4000 ms idle, dwTime is 6000.
  if (ok) info->dwTime = GetTickCount() - static_cast<DWORD>(saver->idle);
  if (saver) XFree(saver);
  if (!ok) SetLastError(ERROR_NOT_SUPPORTED);
  return ok ? TRUE : FALSE;
}

BOOL GetCurrentPowerPolicies(GLOBAL_POWER_POLICY* global, POWER_POLICY* policy) {
  if (!policy) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The revision is fixed; only the user policy carries data.
  if (global) global->Revision = 1;
  if (!plat::GetPowerBackend()->GetPolicy(&policy->user)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return TRUE;
}

BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* status) {
  if (!status) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The fields are zeroed first so a failed read leaves nothing stale.
  memset(status, 0, sizeof *status);
  BYTE line = 255;
  if (!plat::GetPowerBackend()->GetACLineStatus(&line)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  status->ACLineStatus = line;
  // The battery fields are fixed at their unknown values; only the line status comes from the back
  // end.
  status->BatteryFlag = 128;  // no system battery known
  status->BatteryLifePercent = 255;
  status->BatteryLifeTime = status->BatteryFullLifeTime = 0xFFFFFFFFu;
  return TRUE;
}

// The force and wake-up arguments are ignored.
BOOLEAN SetSuspendState(BOOLEAN hibernate, BOOLEAN, BOOLEAN) {
  DWORD error = 0;
  if (plat::GetPowerBackend()->Sleep(hibernate != 0, &error)) return TRUE;
  SetLastError(error);
  return FALSE;
}

BOOL SetSystemPowerState(BOOL suspend, BOOL) {
  DWORD error = 0;
  // suspend TRUE sleeps and FALSE hibernates.
  if (plat::GetPowerBackend()->Sleep(!suspend, &error)) return TRUE;
  SetLastError(error);
  return FALSE;
}

HPOWERNOTIFY RegisterPowerSettingNotification(HANDLE, const GUID*, DWORD) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}

BOOL UnregisterPowerSettingNotification(HPOWERNOTIFY notification) {
  SetLastError(ERROR_INVALID_HANDLE);
  // A non-null handle is reported as unregistered, yet the last error is set either way.
  return notification ? TRUE : FALSE;
}

HANDLE CreateFileW(LPCWSTR fileName, DWORD, DWORD, SECURITY_ATTRIBUTES*, DWORD, DWORD, HANDLE) {
  // Only the exact display device name opens; any other path fails with ERROR_FILE_NOT_FOUND.
  if (fileName && std::wstring(fileName) == L"\\\\.\\LCD") {
    return plat::AddHandle(new DisplayDevice());
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

BOOL GetDevicePowerState(HANDLE device, BOOL* on) {
  // The handle must come from CreateFileW("\\.\LCD") and on must be non-null.
  if (!on || !dynamic_cast<DisplayDevice*>(plat::ObjectOf(device))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  int state = plat::GetPowerBackend()->MonitorPower();
  if (state < 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  *on = state ? TRUE : FALSE;
  return TRUE;
}
