// The globe view's per-star rules: quad side, alpha byte and vertex colour,
// and the sidereal angle, without a render system.
#include <gtest/gtest.h>

#include <cmath>

#include "sky/StarrySky.h"

namespace {

TEST(StarMeshRules, SideAndAlphaFollowTheMagnitude) {
  // Default tuning: limit 7, scales 0.5 .. 2, alpha 0.2 .. 0.8, brightest
  // star -1.47.
  struct Case {
    float m, side;
    int alpha;
  } cases[] = {
      {-1.47f, 2.0f * 500000.0f, 204},  // t = 1 >= 0.8
      {7.0f, 0.5f * 500000.0f, 230},    // t = 0.7430998: (t - 0.2) / 0.6
      {5.0f, (2.0f / 8.47f * 1.5f + 0.5f) * 500000.0f, 204},  // t = 0.80376
      {31.5f, 0.0f, 51},                // t = 0 <= 0.2: the lower limit itself
  };
  for (const Case& c : cases) {
    if (c.m <= 7.0f) {
      EXPECT_NEAR(c.side, CStarrySky::EarthStarSide(c.m, -1.47f, 7.0f, 0.5f, 2.0f), 1.0f) << c.m;
    }
    EXPECT_EQ(c.alpha, CStarrySky::EarthStarAlpha(c.m, 0.2f, 0.8f)) << c.m;
  }
}

TEST(StarMeshRules, StarsAllAtTheLimitGetAFiniteSize) {
  const float side = CStarrySky::EarthStarSide(6.5f, 6.5f, 6.5f, 0.5f, 2.0f);
  EXPECT_TRUE(std::isfinite(side));
  EXPECT_FLOAT_EQ(2.0f * 500000.0f, side);
}

TEST(StarMeshRules, TheAlphaByteReplacesWhatTheCatalogueLeftOnTop) {
  struct Case {
    uint32_t colour;
    uint8_t alpha;
    uint32_t expected;
  } cases[] = {
      {0x00FFEEDDu, 204, 0xCCFFEEDDu},
      {0x00000000u, 230, 0xE6000000u},
      // A set top byte would carry into garbage if the alpha were added.
      {0xFF123456u, 204, 0xCC123456u},
      {0x80FFFFFFu, 255, 0xFFFFFFFFu},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, CStarrySky::EarthStarColour(c.colour, c.alpha)) << std::hex << c.colour;
}

TEST(StarMeshRules, OnlyAPositiveExtentStretchesTheLowBackground) {
  float scale = 0.0f;
  ASSERT_TRUE(CStarrySky::LowBackgroundScale(1.0f, scale));
  EXPECT_FLOAT_EQ(3.0e8f, scale);
  ASSERT_TRUE(CStarrySky::LowBackgroundScale(1.02f, scale));
  EXPECT_FLOAT_EQ(3.0e8f / 1.02f, scale);
  for (float extent : {0.0f, -1.0f, -1e-30f, std::nanf(""), INFINITY, 1e-45f}) {
    scale = 7.0f;
    EXPECT_FALSE(CStarrySky::LowBackgroundScale(extent, scale)) << extent;
    EXPECT_FLOAT_EQ(7.0f, scale) << extent;
  }
}

TEST(StarMeshRules, TheSiderealAngleTurnsOnceASiderealDay) {
  const double sidereal = 1.0 / 1.0027379038908448;
  struct Case {
    double days;
    float angle;
  } cases[] = {
      {0.0, 0.0f},
      {sidereal, 0.0f},
      {0.25 * sidereal, -0.5f * Ogre::Math::PI},
      {0.5 * sidereal, -Ogre::Math::PI},
      {9000.0 * sidereal + 0.25 * sidereal, -0.5f * Ogre::Math::PI},
  };
  for (const Case& c : cases) {
    const float a = CStarrySky::SiderealAngle(c.days);
    // One whole turn and none are the same orientation.
    const float d = std::remainder(a - c.angle, Ogre::Math::TWO_PI);
    EXPECT_NEAR(0.0f, d, 1e-4f) << c.days;
    EXPECT_LE(a, 0.0f);
    EXPECT_GT(a, -Ogre::Math::TWO_PI);
  }
}

}  // namespace
