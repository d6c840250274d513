/*
 * Keeps one process-wide clock, filled with the system's timeGetTime and Sleep on first use;
 * SetShellClock overwrites each function, falling back to the system's own for any left empty.
 */
#include "app/ShellClock.h"
#include "platform/Time.h"

namespace {
ShellClock SystemClock() {
  ShellClock clock;
  clock.timeGetTime = [] { return ::timeGetTime(); };
  clock.Sleep = [](DWORD ms) { ::Sleep(ms); };
  return clock;
}
}  // namespace

ShellClock& GetShellClock() {
  static ShellClock clock = SystemClock();
  return clock;
}

void SetShellClock(const ShellClock& clock) {
  ShellClock system = SystemClock();
  GetShellClock().timeGetTime = clock.timeGetTime ? clock.timeGetTime : system.timeGetTime;
  GetShellClock().Sleep = clock.Sleep ? clock.Sleep : system.Sleep;
}
