// The clock and the sleep of the viewer's loop. Tests replace them with a
// clock of their own, so that waits and countdowns run without real time.
#pragma once

#include "platform/WinTypes.h"

#include <functional>

struct ShellClock {
  std::function<DWORD()> timeGetTime;
  std::function<void(DWORD)> Sleep;
};

// The clock in use (the system's unless a test installed another).
ShellClock& GetShellClock();
// Installs a clock; empty functions restore the system's.
void SetShellClock(const ShellClock& clock);
