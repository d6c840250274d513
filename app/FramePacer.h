// Frame pacing for drivers that ignore the swap interval.
//
// The render windows ask for vertical synchronisation every second refresh,
// and the loop counts on it as its throttle: with it, a frame that draws
// quickly still waits for the display. Software renderers and virtual X
// servers return from the buffer swap at once, and the loop would then draw
// flat out and keep several processor cores busy. The pacer watches how long
// each frame took: a frame that already lasted most of the period (the
// driver waited for the display, or the scene is that slow) is left alone;
// a quicker one is followed by a sleep up to the end of its period. So where
// the driver honours the interval nothing changes.
#pragma once

// The render windows swap their buffers every second refresh of the display.
constexpr int kSwapInterval = 2;

class CFramePacer {
 public:
  // The refresh rate of the display (0 or less: unknown, taken as 60 Hz)
  // and the swap interval in refreshes (0 or less: no pacing).
  CFramePacer(int refreshRate, int swapInterval);

  // Milliseconds per frame at the paced rate (0 without pacing).
  double Period() const { return m_Period; }

  // A frame has ended at `now` (milliseconds of the loop's clock): answers
  // how many milliseconds to sleep before the next one.
  unsigned FrameEnded(unsigned now);

  // Frames stopped (the loop went idle): the next frame starts a new count.
  void Reset() { m_Started = false; }

 private:
  double m_Period = 0.0;
  bool m_Started = false;
  // The current frame was due to begin m_Carry milliseconds before the
  // clock read m_LastNow: the fraction that whole-millisecond sleeps leave
  // over is carried, so that the paced rate does not drift.
  unsigned m_LastNow = 0;
  double m_Carry = 0.0;
};
