/*
 * Builds the adapter and monitor tables from the display devices the system enumerates. Each
 * device with readable current settings becomes one adapter record, holding its distinct
 * full-screen sizes in ascending order, and one monitor record, holding its desktop rectangle, the
 * nearest monitor handle and a display name. Both records are pushed together or not at all, so
 * the n-th monitor always belongs to the n-th adapter. Video memory and sample counts are passed
 * through from the platform's graphics adapter.
 */
#include "screensaver/Adapters.h"
#include "screensaver/ProductKeys.h"

#include "platform/GraphicsAdapter.h"
#include "platform/Text.h"
#include "shared/RegistryHelpers.h"

#include <algorithm>
#include <cwchar>

bool EnumerateAdapters(AdapterTables& tables) {
  // Starts from empty tables, so a call that finds no usable device leaves nothing stale behind.
  tables = AdapterTables();
  const std::wstring description = plat::Utf8ToWideString(plat::GetAdapterDescription());
  for (DWORD i = 0;; ++i) {
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    if (!EnumDisplayDevicesW(nullptr, i, &device, 0)) break;
    DEVMODEW current{};
    current.dmSize = sizeof current;
    // A device whose current settings cannot be read gets no records at all.
    if (!EnumDisplaySettingsW(device.DeviceName, ENUM_CURRENT_SETTINGS, &current)) continue;
    AdapterRecord adapter;
    adapter.description = description;
    // Drops sizes under 640 x 480 and repeats: 1920 x 1080 listed at two refresh rates is kept
    // once.
    auto addMode = [&adapter](DWORD w, DWORD h) {
      if (w < 640 || h < 480) return;
      for (const ModeRecord& m : adapter.modes) {
        if (m.width == w && m.height == h) return;
      }
      adapter.modes.push_back({w, h});
    };
    for (DWORD m = 0;; ++m) {
      DEVMODEW mode{};
      mode.dmSize = sizeof mode;
      if (!EnumDisplaySettingsW(device.DeviceName, m, &mode)) break;
      addMode(mode.dmPelsWidth, mode.dmPelsHeight);
    }
    // Only when no enumerated mode passed does the current size count, and it faces the same 640 x
    // 480 floor.
    if (adapter.modes.empty()) addMode(current.dmPelsWidth, current.dmPelsHeight);
    // Skipped before either record is pushed, which keeps the two tables in step.
    if (adapter.modes.empty()) continue;
    // Width first, then height: 1024 x 600 comes before 1024 x 768, which comes before 1280 x 720.
    std::sort(adapter.modes.begin(), adapter.modes.end(),
              [](const ModeRecord& a, const ModeRecord& b) {
                return a.width != b.width ? a.width < b.width : a.height < b.height;
              });
    MonitorRecord monitor;
    monitor.adapterDescription = description.substr(0, 127);
    monitor.rect.left = current.dmPosition.x;
    monitor.rect.top = current.dmPosition.y;
    monitor.rect.right = current.dmPosition.x + static_cast<LONG>(current.dmPelsWidth);
    monitor.rect.bottom = current.dmPosition.y + static_cast<LONG>(current.dmPelsHeight);
    // The nearest monitor, so a rectangle that touches none still yields a handle.
    monitor.monitor = MonitorFromRect(&monitor.rect, MONITOR_DEFAULTTONEAREST);
    monitor.monitorName = device.DeviceName;
    // The first active attached device names the monitor; without one, the device's own name
    // stays.
    for (DWORD k = 0;; ++k) {
      DISPLAY_DEVICEW attached{};
      attached.cb = sizeof attached;
      if (!EnumDisplayDevicesW(device.DeviceName, k, &attached, 0)) break;
      if (attached.StateFlags & 0x1 /* DISPLAY_DEVICE_ACTIVE */) {
        monitor.monitorName = attached.DeviceString;
        break;
      }
    }
    monitor.monitorName = monitor.monitorName.substr(0, 127);
    tables.adapters.push_back(std::move(adapter));
    tables.monitors.push_back(std::move(monitor));
  }
  // Counts only the monitors that were kept.
  tables.adaptersInGroup = static_cast<int>(tables.monitors.size());
  return !tables.adapters.empty();
}

uint32_t GetVideoMemory() {
  // Every monitor of the screen shares the one renderer, so the stored
  // monitor only has to be valid to be used; any other means the first.
  return plat::GetAdapterVideoMemory();
}

std::vector<int> GetSupportedSampleCounts() { return plat::GetAdapterSampleCounts(); }
