#include "app/FramePacer.h"

#include <cmath>

namespace {
// A frame that took at least this share of the period was held by the
// driver's synchronisation (or by its own cost): it gets no extra sleep.
constexpr double kHeldShare = 0.75;
}  // namespace

CFramePacer::CFramePacer(int refreshRate, int swapInterval) {
  if (swapInterval <= 0) return;
  const int rate = refreshRate > 0 ? refreshRate : 60;
  m_Period = 1000.0 * swapInterval / rate;
}

unsigned CFramePacer::FrameEnded(unsigned now) {
  if (m_Period <= 0.0) return 0;
  // The clock is a 32-bit millisecond count: differences stay right across
  // its wrap.
  if (!m_Started) {
    m_Started = true;
    m_LastNow = now;
    m_Carry = 0.0;
    return 0;
  }
  const double elapsed = m_Carry + static_cast<double>(static_cast<unsigned>(now - m_LastNow));
  if (elapsed >= kHeldShare * m_Period) {
    // Held already, or late: the next frame starts now, with no catching up.
    m_LastNow = now;
    m_Carry = 0.0;
    return 0;
  }
  const double wait = m_Period - elapsed;
  const unsigned sleep = static_cast<unsigned>(std::lround(wait));
  // The next frame starts at the end of this period; what the whole
  // milliseconds of the sleep leave over is carried to it.
  m_LastNow = now + sleep;
  m_Carry = static_cast<double>(sleep) - wait;
  return sleep;
}
