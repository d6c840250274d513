// Clocks, sleeping and calendar time.
#pragma once

#include "platform/WinTypes.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};

constexpr UINT TIMERR_NOERROR = 0;
constexpr UINT TIMERR_NOCANDO = 97;

void Sleep(DWORD milliseconds);
// Milliseconds since an arbitrary start (the monotonic clock); wraps at 2^32.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
DWORD timeGetTime();
// The timer resolution calls are accepted; the system timer is already fine.
UINT timeBeginPeriod(UINT period);
UINT timeEndPeriod(UINT period);
UINT timeGetDevCaps(TIMECAPS* caps, UINT size);
// The counter runs at 1 GHz (nanoseconds of the monotonic clock).
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);

namespace plat {
// The processor's time-stamp counter (or a nanosecond clock where the
// processor has none).
uint64_t ReadTimeStampCounter();
}  // namespace plat
