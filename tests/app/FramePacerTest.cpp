// Frame pacing: frames that the driver did not hold are stretched to the
// period of the swap interval, without drift, and held frames are left alone.
#include "app/FramePacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs frames that each cost `cost` milliseconds on a clock that starts at
// `start` and sleeps exactly as asked; answers the sleeps.
std::vector<unsigned> RunFrames(CFramePacer& pacer, unsigned start, unsigned cost, int frames) {
  std::vector<unsigned> sleeps;
  unsigned now = start;
  for (int i = 0; i < frames; ++i) {
    now += cost;
    unsigned pause = pacer.FrameEnded(now);
    sleeps.push_back(pause);
    now += pause;
  }
  return sleeps;
}

}  // namespace

TEST(FramePacer, ThePeriodFollowsTheRefreshRateAndTheInterval) {
  struct Case {
    int rate, interval;
    double period;
  } cases[] = {
      {60, 2, 1000.0 / 30}, {75, 2, 1000.0 * 2 / 75}, {144, 1, 1000.0 / 144},
      {0, 2, 1000.0 / 30},  {-5, 2, 1000.0 / 30},     {60, 0, 0.0},
  };
  for (const Case& c : cases) {
    CFramePacer pacer(c.rate, c.interval);
    EXPECT_DOUBLE_EQ(c.period, pacer.Period()) << c.rate << " Hz, interval " << c.interval;
  }
}

TEST(FramePacer, QuickFramesAreStretchedToThePeriodWithoutDrift) {
  struct Case {
    unsigned start, cost;
  } cases[] = {{1000, 0}, {1000, 4}, {1000, 20}, {0xFFFFFF00u, 4} /* across the clock's wrap */};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cost);
    CFramePacer pacer(60, 2);
    std::vector<unsigned> sleeps = RunFrames(pacer, c.start, c.cost, 301);
    EXPECT_EQ(0u, sleeps[0]);  // the first frame has nothing to measure
    // 300 periods of 33 1/3 ms take 10 s to the millisecond: whole-millisecond
    // sleeps do not add up to a slower rate.
    unsigned total = 0;
    for (size_t i = 1; i < sleeps.size(); ++i) {
      total += sleeps[i] + c.cost;
      EXPECT_NEAR(33.33 - c.cost, sleeps[i], 1.0) << "frame " << i;
    }
    EXPECT_EQ(10000u, total);
  }
}

TEST(FramePacer, FramesHeldByTheDriverOrSlowFramesGetNoSleep) {
  for (unsigned cost : {25u, 33u, 34u, 50u, 400u}) {
    CFramePacer pacer(60, 2);
    for (unsigned pause : RunFrames(pacer, 5000, cost, 20)) EXPECT_EQ(0u, pause) << cost << " ms";
  }
  CFramePacer off(60, 0);
  for (unsigned pause : RunFrames(off, 5000, 1, 20)) EXPECT_EQ(0u, pause);
}

TEST(FramePacer, ALateFrameDoesNotMakeTheNextOnesCatchUp) {
  CFramePacer pacer(60, 2);
  unsigned now = 1000;
  pacer.FrameEnded(now);
  now += 5;
  now += pacer.FrameEnded(now);
  // One frame takes 200 ms; the ones after it are paced from its end.
  now += 200;
  EXPECT_EQ(0u, pacer.FrameEnded(now));
  now += 5;
  EXPECT_NEAR(28.3, pacer.FrameEnded(now), 1.0);
}

TEST(FramePacer, AfterAResetTheNextFrameStartsANewCount) {
  CFramePacer pacer(60, 2);
  unsigned now = 1000;
  pacer.FrameEnded(now);
  pacer.Reset();
  now += 3;
  EXPECT_EQ(0u, pacer.FrameEnded(now));
  now += 3;
  EXPECT_NEAR(30.3, pacer.FrameEnded(now), 1.0);
}
