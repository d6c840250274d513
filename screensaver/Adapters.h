// The display's monitors and graphics adapter, for the monitor selection,
// the defaults and the antialiasing choices of the settings dialog.
#pragma once

#include "platform/Window.h"

#include <cstdint>
#include <string>
#include <vector>

struct ModeRecord {
  uint32_t width = 0;
  uint32_t height = 0;
};

// One monitor of the display counts as one adapter here: every monitor of
// the X screen is driven by the same GL renderer.
struct AdapterRecord {
  std::wstring description;
  std::vector<ModeRecord> modes;  // full-screen modes of at least 640 x 480
};

struct MonitorRecord {
  std::wstring adapterDescription;
  std::wstring monitorName;
  HMONITOR monitor = nullptr;
  RECT rect{};
  int adapter = -1;
};

struct AdapterTables {
  std::vector<AdapterRecord> adapters;
  std::vector<MonitorRecord> monitors;  // the n-th belongs to the n-th adapter
  // How many monitors can show one picture together (the monitors of the
  // X screen).
  int adaptersInGroup = 0;
};

// Fills the tables from the display's monitors; false when none is usable.
// A monitor offers its outputs' modes, or its own size when it has no
// output; one whose modes are all smaller than 640 x 480 is left out.
bool EnumerateAdapters(AdapterTables& tables);

// The video memory in bytes of the adapter of the stored "CurMonitor", 0
// when the driver does not tell it.
uint32_t GetVideoMemory();

// The multisample counts from 2 to 31 that the adapter offers.
std::vector<int> GetSupportedSampleCounts();
