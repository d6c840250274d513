// The rules of the Sun's rays and lens flares that need no picture: the
// obturation fade of a ray, the share of free rays, the flare line's angle
// and the hide-angle fade.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/FrameClock.h"
#include "sky/LensFlares.h"
#include "sky/Sun.h"
#include "sky/SunRays.h"

namespace {

class SunRayRules : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Clock = std::make_unique<CFrameClock>([this] { return m_Milliseconds; });
    g_pFrameClock = m_Clock.get();
    m_Tuning.showTimeMin = 2;
    m_Tuning.showTimeMax = 5;
    m_Tuning.hiddenTimeMin = 1;
    m_Tuning.hiddenTimeMax = 3;
    m_Tuning.fadeTime = 1;
    m_Tuning.minScale = 0.1f;
    m_Tuning.maxScale = 1;
    m_Tuning.obturatingAlphaTime = 0.2f;
    m_Tuning.zeroObturatingAlphaTimeAngle = 0.1f;
  }
  void TearDown() override { g_pFrameClock = nullptr; }

  // A ray without an entity: its state runs, nothing is drawn.
  SunRaySystem::CRay MakeRay(float obturationAlpha, int32_t flags) {
    SunRaySystem::CRay ray;
    ray.tuning = &m_Tuning;
    ray.obturationAlpha = obturationAlpha;
    ray.visibilityFlags = flags;
    ray.countdown.Restart(3.0f);
    ray.countdown.SetSpeed(-1.0f);
    return ray;
  }

  uint64_t m_Milliseconds = 1000;
  std::unique_ptr<CFrameClock> m_Clock;
  SunRaySystem::Tuning m_Tuning;
};

TEST_F(SunRayRules, ABlockedRayFadesOverTheObturationTimeScaledByTheFall) {
  struct Case {
    float delta, fall, expected;
  } cases[] = {
      {0.05f, 1.0f, 0.75f},  // a quarter of the 0.2 s fade
      {0.05f, 2.0f, 0.5f},   // twice as fast
      {0.25f, 1.0f, 0.0f},   // past the end: exactly 0
      {0.0f, std::numeric_limits<float>::infinity(), 0.0f},  // the limit angle: at once, even in a frame of 0 s
      {0.05f, std::numeric_limits<float>::infinity(), 0.0f},
  };
  for (const Case& c : cases) {
    m_Clock->Delta = c.delta;
    SunRaySystem::CRay ray = MakeRay(1.0f, 0);
    ray.UpdateState(1.0f, c.fall);
    EXPECT_FALSE(std::isnan(ray.obturationAlpha)) << c.delta << " " << c.fall;
    EXPECT_NEAR(c.expected, ray.obturationAlpha, 1e-5f) << c.delta << " " << c.fall;
  }
}

TEST_F(SunRayRules, AFreeRayComesBackAndNoFadeTimeIsAStep) {
  m_Clock->Delta = 0.05f;
  SunRaySystem::CRay ray = MakeRay(0.0f, 1);
  ray.UpdateState(1.0f, 1.0f);
  EXPECT_NEAR(0.25f, ray.obturationAlpha, 1e-5f);
  m_Tuning.obturatingAlphaTime = 0.0f;
  ray.UpdateState(1.0f, 1.0f);
  EXPECT_EQ(1.0f, ray.obturationAlpha);
  ray.visibilityFlags = 0;
  ray.UpdateState(1.0f, 1.0f);
  EXPECT_EQ(0.0f, ray.obturationAlpha);
}

TEST_F(SunRayRules, TheShareOfFreeRaysIsAFraction) {
  SunRaySystem system;
  const int32_t flags[] = {1, 0, 1};
  for (int32_t f : flags) {
    auto* ray = new SunRaySystem::CRay(MakeRay(1.0f, f));
    ray->tuning = &system.m_Tuning;
    system.m_Rays.push_back(ray);
  }
  system.m_Tuning = m_Tuning;
  EXPECT_NEAR(2.0f / 3.0f, system.Update(nullptr, Ogre::Vector3::ZERO, 1.0f, 1.0f, 0.0f, 1.0f), 1e-6f);
  EXPECT_NEAR(0.5f, system.Update(nullptr, Ogre::Vector3::ZERO, 0.5f, 1.0f, 0.0f, 1.0f), 1e-6f);
  SunRaySystem empty;
  EXPECT_EQ(0.75f, empty.Update(nullptr, Ogre::Vector3::ZERO, 0.75f, 1.0f, 0.0f, 1.0f));
}

TEST(SunWithoutBillboard, StaysInertAndMeasuresNothing) {
  CSun sun;
  sun.Update(nullptr, 1.0f);
  sun.UpdateObturation(nullptr, Ogre::Sphere(Ogre::Vector3::ZERO, 10.0f));
  EXPECT_EQ(0.0f, sun.GetObturation());
  EXPECT_EQ(Ogre::Vector3::UNIT_Y, sun.GetDirection());
  EXPECT_EQ(nullptr, sun.m_pLensFlares);
  // Entries of the visibility map add up, capped at 1.
  sun.m_Visibility[-1] = 0.7f;
  sun.m_Visibility[3] = 0.7f;
  EXPECT_EQ(1.0f, sun.GetObturation());
}

TEST(LensFlareRules, TheLineRunsFromTheSunThroughTheCentre) {
  struct Case {
    float dx, dy, angle;
  } cases[] = {
      {0, 0, 0},
      {0, 1, 0},
      {-1, 0, Ogre::Math::HALF_PI},
      {1, 0, -Ogre::Math::HALF_PI},
      {0, -1, -Ogre::Math::PI},
      {-0.6f, -0.8f, Ogre::Math::PI - std::asin(0.6f)},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(c.angle, CLensFlaresSystem::LineAngle(c.dx, c.dy), 1e-5f) << c.dx << " " << c.dy;
}

TEST(LensFlareRules, TheFlaresFadeBetweenTheHideAngles) {
  CLensFlaresSystem flares(nullptr);
  flares.m_HideAngleMin = Ogre::Degree(0.5f).valueRadians();
  flares.m_HideAngleMax = Ogre::Degree(7.0f).valueRadians();
  EXPECT_EQ(0.0f, flares.AngleFactor(0.0f));
  EXPECT_NEAR(0.5f, flares.AngleFactor(Ogre::Degree(3.75f).valueRadians()), 1e-5f);
  EXPECT_EQ(1.0f, flares.AngleFactor(0.5f));
  EXPECT_EQ(0.0f, flares.AngleFactor(std::numeric_limits<float>::quiet_NaN()));
  // Equal angles: a step, never a division by zero.
  flares.m_HideAngleMin = flares.m_HideAngleMax = 0.1f;
  EXPECT_EQ(0.0f, flares.AngleFactor(0.05f));
  EXPECT_EQ(1.0f, flares.AngleFactor(0.1f));
  EXPECT_EQ(1.0f, flares.AngleFactor(0.2f));
}

}  // namespace
