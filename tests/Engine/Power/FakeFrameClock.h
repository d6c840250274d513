// A frame clock driven by the test: frames are stepped by hand.
#pragma once

#include <cstdint>

#include "app/FrameClock.h"

class FakeFrameClock {
 public:
  FakeFrameClock() : m_Clock([this] { return m_Milliseconds; }) { g_pFrameClock = &m_Clock; }
  ~FakeFrameClock() { g_pFrameClock = nullptr; }
  FakeFrameClock(const FakeFrameClock&) = delete;
  FakeFrameClock& operator=(const FakeFrameClock&) = delete;

  // Lets milliseconds pass and advances the clock once, as a frame does.
  void Frame(uint64_t milliseconds) {
    m_Milliseconds += milliseconds;
    m_Clock.Advance();
  }
  CFrameClock& clock() { return m_Clock; }

 private:
  uint64_t m_Milliseconds = 0;
  CFrameClock m_Clock;
};
