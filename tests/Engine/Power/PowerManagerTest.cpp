/*
 * These tests check CPowerManager's starting values, its list of registered objects, the idle
 * timer that SetCameraMoving restarts, and how LinkParameters binds the wait time and deceleration
 * speed to a tuning tree. Time comes from FakeFrameClock, which installs itself as the global
 * frame clock for its lifetime. Timer readings therefore move only with the frames each test steps
 * by hand.
 */
#include <gtest/gtest.h>

#include "Engine/Power/FakeFrameClock.h"
#include "Engine/Power/PowerManager.h"
#include "Engine/TuningControl/TuningControl.h"
#include "Engine/TuningControl/TuningTestSupport.h"

namespace {

// This object is never animating or busy. The tests use its instances only as distinct pointers.
class Animated : public CPowerManagerObject {
 public:
  bool IsAnimating() override { return false; }
  bool IsBusy() override { return false; }
};

TEST(PowerManager, StartsWithItsDefaults) {
  CPowerManager manager;
  EXPECT_TRUE(manager.m_Objects.empty());
  EXPECT_FALSE(manager.m_CameraMoving);
  EXPECT_TRUE(manager.m_AnimationsEnabled);
  EXPECT_EQ(manager.m_SpeedFactor, 1.0f);
  EXPECT_EQ(manager.m_WaitTime, 300.0f);
  EXPECT_EQ(manager.m_DecelerationSpeed, 0.2f);
}

TEST(PowerManager, RemoveTakesEveryEntryOfTheObjectAndKeepsTheOrder) {
  CPowerManager manager;
  Animated a, b, c;
  manager.AddObject(&a);
  manager.AddObject(&b);
  // AddObject keeps duplicates, so a is listed twice.
  manager.AddObject(&a);
  manager.AddObject(&c);
  EXPECT_EQ(manager.m_Objects.size(), 4u);
  // Every entry of a goes, and b and c keep their order. Removing an object that was never added
  // changes nothing.
  manager.RemoveObject(&a);
  EXPECT_EQ(manager.m_Objects, (std::vector<CPowerManagerObject*>{&b, &c}));
  Animated never;
  manager.RemoveObject(&never);
  EXPECT_EQ(manager.m_Objects, (std::vector<CPowerManagerObject*>{&b, &c}));
}

TEST(PowerManager, TheIdleTimerCountsFromTheLastMovingFrame) {
  FakeFrameClock frames;
  CPowerManager manager;
  for (int i = 0; i < 3; ++i) {
    frames.Frame(16);
    manager.SetCameraMoving(true);
    EXPECT_TRUE(manager.m_CameraMoving);
    // Each moving frame restarts the timer, so it reads 0 right after the call.
    EXPECT_EQ(manager.m_Timer.GetElapsed(), 0.0f);
  }
  frames.Frame(500);
  manager.SetCameraMoving(false);
  EXPECT_FALSE(manager.m_CameraMoving);
  frames.Frame(500);
  // 1.0 s = 500 + 500 ms. The frame before SetCameraMoving(false) also counts, so stopping does
  // not restart the timer.
  EXPECT_FLOAT_EQ(manager.m_Timer.GetElapsed(), 1.0f);
  manager.m_Timer.SetSpeed(2.0f);  // scaled seconds
  frames.Frame(500);
  // At speed 2 the last 500 ms add 1.0 s.
  EXPECT_FLOAT_EQ(manager.m_Timer.GetElapsed(), 2.0f);
}

TEST(PowerManager, LinkParametersTakesTheTreeValuesAndFollowsThem) {
  HeadlessResources resources(Files{{"values.txt", "PowerManager.WaitTime 120\n"}});
  TuningControl tree;
  ASSERT_TRUE(tree.LoadFromFile("values.txt"));
  CPowerManager manager;
  // WaitTime is taken from the loaded tree. DecelerationSpeed is missing there, so it is added
  // with the default 0.2, and later tree edits reach the manager's fields.
  manager.LinkParameters(&tree);
  EXPECT_EQ(manager.m_WaitTime, 120.0f);
  EXPECT_FLOAT_EQ(manager.m_DecelerationSpeed, 0.2f);
  EXPECT_TRUE(tree.HasParameter("PowerManager.DecelerationSpeed"));

  tree.SetParameterValue("PowerManager.DecelerationSpeed", 0.5f);
  EXPECT_EQ(manager.m_DecelerationSpeed, 0.5f);
  tree.SetParameterValue("PowerManager.WaitTime", 60.0f);
  EXPECT_EQ(manager.m_WaitTime, 60.0f);
}

TEST(PowerManager, LinkParametersOnAnEmptyTreeCreatesTheDefaults) {
  TuningControl tree;
  CPowerManager manager;
  manager.LinkParameters(&tree);
  ASSERT_TRUE(tree.HasParameter("PowerManager.WaitTime"));
  EXPECT_EQ(manager.m_WaitTime, 300.0f);
  EXPECT_FLOAT_EQ(manager.m_DecelerationSpeed, 0.2f);
  EXPECT_EQ(tree.GetLinks1().count("PowerManager.WaitTime"), 1u);
  // Linking again registers a second pair for the same key instead of replacing the first.
  manager.LinkParameters(&tree);  // a second scene build adds a second pair
  EXPECT_EQ(tree.GetLinks1().count("PowerManager.WaitTime"), 2u);
}

}  // namespace
