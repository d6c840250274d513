/*
 * These tests check CScaledTimer against a FakeFrameClock stepped by hand: when it starts
 * counting, Restart, Pause and Resume, speed changes and frames the clock rejects. Elapsed time is
 * read in seconds and moves only when the clock has advanced. The speed in force at a reading
 * scales the whole interval since the previous reading.
 */
#include <gtest/gtest.h>

#include "Engine/Power/ScaledTimer.h"
#include "Engine/Power/FakeFrameClock.h"

namespace {

TEST(ScaledTimer, MadeBeforeTheClockCountsFromItsFirstReading) {
  CScaledTimer timer;  // no frame clock yet
  EXPECT_FALSE(timer.m_Started);
  EXPECT_EQ(timer.GetElapsed(), 0.0f);  // still no clock: no time passes

  FakeFrameClock frames;
  frames.Frame(500);
  frames.Frame(500);
  // The 1000 ms before this first reading are not counted. Counting starts from here.
  EXPECT_EQ(timer.GetElapsed(), 0.0f);  // first reading with a clock
  EXPECT_TRUE(timer.m_Started);
  frames.Frame(250);
  EXPECT_FLOAT_EQ(timer.GetElapsed(), 0.25f);
}

TEST(ScaledTimer, MadeWithTheClockCountsFromItsConstruction) {
  FakeFrameClock frames;
  frames.Frame(400);
  CScaledTimer timer;
  EXPECT_TRUE(timer.m_Started);
  frames.Frame(100);
  // The 400 ms before construction do not count, only the 100 ms after.
  EXPECT_FLOAT_EQ(timer.GetElapsed(), 0.1f);
}

TEST(ScaledTimer, RestartReadsExactlyItsStartInTheSameFrame) {
  FakeFrameClock frames;
  CScaledTimer timer;
  frames.Frame(300);
  for (float start : {0.0f, -2.5f, 17.25f}) {
    timer.Restart(start);
    // Restart sets the reading exactly, negative values included.
    EXPECT_EQ(timer.GetElapsed(), start);
  }
  frames.Frame(500);  // a countdown reaches 0 after its length
  timer.Restart(-0.5f);
  frames.Frame(500);
  // −0.5 + 0.5 s = 0: a negative start serves as a countdown.
  EXPECT_NEAR(timer.GetElapsed(), 0.0f, 1e-6);
}

TEST(ScaledTimer, PauseHoldsTheTimeAndResumeGoesOnWithoutAJump) {
  FakeFrameClock frames;
  CScaledTimer timer;
  timer.SetSpeed(2.0f);
  frames.Frame(100);
  EXPECT_FLOAT_EQ(timer.GetElapsed(), 0.2f);
  timer.Pause();
  EXPECT_EQ(timer.m_Speed, 0.0f);
  for (int i = 0; i < 5; ++i) {
    frames.Frame(100);
    EXPECT_FLOAT_EQ(timer.GetElapsed(), 0.2f);
  }
  // After resuming, these 300 ms are dropped and the reading goes on from 0.2.
  frames.Frame(300);  // paused time that nobody read
  timer.Resume();
  EXPECT_EQ(timer.m_Speed, 2.0f);
  EXPECT_FLOAT_EQ(timer.GetElapsed(), 0.2f);
  frames.Frame(100);
  // 0.2 + 100 ms × 2 = 0.4.
  EXPECT_FLOAT_EQ(timer.GetElapsed(), 0.4f);
}

TEST(ScaledTimer, ResumeWithoutPauseChangesNothing) {
  FakeFrameClock frames;
  CScaledTimer timer;
  frames.Frame(200);
  timer.Resume();  // must not move the last reading: the 200 ms still count
  EXPECT_FLOAT_EQ(timer.GetElapsed(), 0.2f);
  EXPECT_EQ(timer.m_Speed, 1.0f);
}

TEST(ScaledTimer, TheSpeedAtReadingScalesTheWholeIntervalSinceTheLastReading) {
  FakeFrameClock frames;
  CScaledTimer timer;
  frames.Frame(100);
  EXPECT_FLOAT_EQ(timer.GetElapsed(), 0.1f);
  frames.Frame(100);
  frames.Frame(100);
  timer.SetSpeed(2.0f);
  EXPECT_FLOAT_EQ(timer.GetElapsed(), 0.5f);  // 0.1 + 0.2 × 2
  timer.SetSpeed(0.5f);
  frames.Frame(200);
  // 0.5 + 200 ms × 0.5 = 0.6.
  EXPECT_FLOAT_EQ(timer.GetElapsed(), 0.6f);
}

TEST(ScaledTimer, RejectedFramesAddNothing) {
  FakeFrameClock frames;
  CScaledTimer timer;
  frames.Frame(100);
  frames.Frame(5000);  // a long frame: rejected by the clock
  frames.Frame(100);
  // Only the two 100 ms frames count, giving 0.2.
  EXPECT_NEAR(timer.GetElapsed(), 0.2f, 1e-6);
}

}  // namespace
