/*
 * Maps the Windows clock, sleep and calendar calls onto POSIX clocks: tick counts and the
 * performance counter read CLOCK_MONOTONIC, so changes to the wall clock never move them, while
 * the calendar calls read CLOCK_REALTIME.
 */
#include "platform/Time.h"

#include <cerrno>
#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace {
uint64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void FillSystemTime(const tm& t, long nsec, SYSTEMTIME* out) {
  out->wYear = static_cast<WORD>(t.tm_year + 1900);
  out->wMonth = static_cast<WORD>(t.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(t.tm_wday);
  out->wDay = static_cast<WORD>(t.tm_mday);
  out->wHour = static_cast<WORD>(t.tm_hour);
  out->wMinute = static_cast<WORD>(t.tm_min);
  out->wSecond = static_cast<WORD>(t.tm_sec);
  // tm_year counts from 1900 and tm_mon from 0, while tm_wday already has 0 for Sunday; 999999999
  // ns gives 999 ms.
  out->wMilliseconds = static_cast<WORD>(nsec / 1000000);
}
}  // namespace

void Sleep(DWORD milliseconds) {
  timespec ts{static_cast<time_t>(milliseconds / 1000),
              static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep writes the time left back into ts, so after a signal the sleep resumes for the rest;
  // 1500 ms starts as 1 s plus 500000000 ns.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

ULONGLONG GetTickCount64() { return MonotonicNs() / 1000000ull; }
// Truncating to 32 bits wraps about every 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
DWORD timeGetTime() { return GetTickCount(); }
// Only a period of 0 is refused.
UINT timeBeginPeriod(UINT period) { return period ? TIMERR_NOERROR : TIMERR_NOCANDO; }
UINT timeEndPeriod(UINT period) { return period ? TIMERR_NOERROR : TIMERR_NOCANDO; }

UINT timeGetDevCaps(TIMECAPS* caps, UINT size) {
  if (!caps || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  caps->wPeriodMin = 1;
  caps->wPeriodMax = 1000000;
  return TIMERR_NOERROR;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FALSE;
  count->QuadPart = static_cast<LONGLONG>(MonotonicNs());
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  // Matches the nanosecond counter, so count divided by frequency gives seconds.
  frequency->QuadPart = 1000000000LL;
  return TRUE;
}

void GetLocalTime(SYSTEMTIME* out) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t;
  localtime_r(&ts.tv_sec, &t);
  FillSystemTime(t, ts.tv_nsec, out);
}

void GetSystemTime(SYSTEMTIME* out) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t;
  gmtime_r(&ts.tv_sec, &t);
  FillSystemTime(t, ts.tv_nsec, out);
}

namespace plat {
uint64_t ReadTimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
  // Cycles on x86, nanoseconds elsewhere, so the unit depends on the build.
  return __rdtsc();
#else
  return MonotonicNs();
#endif
}
}  // namespace plat
