// Linear fog parameters: a span is its inverse; a span that float cannot
// divide by, at the scene's own distances too, is a step at the start.
#include "Engine/util/FogSpan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

bool AllFinite(const Ogre::Vector4& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

TEST(LinearFogParameters, ASpanGivesItsInverse) {
  struct Case {
    float start, end;
  };
  for (const Case& c : {Case{47000, 75000}, Case{0, 1}, Case{100, 100.5f}, Case{75000, 47000}}) {
    const Ogre::Vector4 fog = LinearFogParameters(c.start, c.end);
    EXPECT_EQ(fog, Ogre::Vector4(0, c.start, c.end, 1.0f / (c.end - c.start))) << c.start << " " << c.end;
    EXPECT_FALSE(IsFogStep(fog));
  }
}

TEST(LinearFogParameters, ASpanThatFloatCannotDivideByIsAStepAtTheStart) {
  const float denormal = std::numeric_limits<float>::denorm_min();
  struct Case {
    float start, end;
  };
  // The scene's own distances (values.txt: start and end 47000), the same
  // distances a thousandth apart (one value in float), zero, and a span
  // whose inverse overflows.
  for (const Case& c : {Case{47000, 47000}, Case{47000, 47000.001f}, Case{32768, 32768.001f}, Case{0, 0},
                        Case{5000, 5000}, Case{0, denormal}}) {
    const Ogre::Vector4 fog = LinearFogParameters(c.start, c.end);
    EXPECT_TRUE(AllFinite(fog)) << c.start << " " << c.end;
    EXPECT_TRUE(IsFogStep(fog)) << c.start << " " << c.end;
    EXPECT_EQ(fog, Ogre::Vector4(0, c.start, c.start, 0)) << c.start << " " << c.end;
  }
}

}  // namespace
