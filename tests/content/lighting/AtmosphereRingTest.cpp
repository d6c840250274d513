// The glow ring of the atmosphere scene and the profile of its texture.
#include <gtest/gtest.h>

#include <cmath>

#include "content/lighting/AtmosphereRing.h"

namespace {

TEST(AtmosphereRing, LiesFlatBetweenItsRadiiAndFacesDownward) {
  const scenetool::MeshPart ring = atmosphere::MakeRing(100.0f, 110.0f, 16, "Glow");
  ASSERT_EQ(ring.positions.size(), 32u);
  ASSERT_EQ(ring.indices.size(), 16u * 6);
  ASSERT_EQ(ring.texCoords.size(), 1u);
  for (size_t i = 0; i < ring.positions.size(); ++i) {
    const auto& p = ring.positions[i];
    EXPECT_EQ(p[1], 0.0f);
    EXPECT_NEAR(std::hypot(p[0], p[2]), i % 2 ? 110.0f : 100.0f, 1e-3f);
    // The texture's disc has the outer radius: the outer edge touches the
    // texture's edge.
    const auto& uv = ring.texCoords[0][i];
    EXPECT_NEAR(std::hypot(uv[0] - 0.5f, uv[1] - 0.5f), i % 2 ? 0.5f : 0.5f * 100 / 110, 1e-4f);
  }
  // Every triangle is clockwise seen from -Y: with x to the right and z up
  // (the view from below), the signed area in the x-z plane is negative.
  for (size_t t = 0; t < ring.indices.size(); t += 3) {
    const auto& a = ring.positions[ring.indices[t]];
    const auto& b = ring.positions[ring.indices[t + 1]];
    const auto& c = ring.positions[ring.indices[t + 2]];
    const float cross = (b[0] - a[0]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[0] - a[0]);
    EXPECT_LT(cross, 0.0f) << "triangle " << t / 3;
  }
}

TEST(AtmosphereRing, GlowRisesPastTheInnerEdgeAndFadesToTheOuter) {
  const double inner = 0.9;
  const struct {
    double t;
    float low, high;
  } cases[] = {
      {0.0, 0.0f, 0.0f},    {0.89, 0.0f, 0.0f},  // inside the ring: clear
      {0.9, 0.0f, 0.0f},    {0.912, 0.6f, 1.0f},  // the steep rise
      {0.95, 0.2f, 0.6f},   {0.999, 0.0f, 1e-3f},  // the fade
      {1.0, 0.0f, 0.0f},    {1.5, 0.0f, 0.0f},    // beyond the edge
  };
  for (const auto& c : cases) {
    const float a = atmosphere::GlowAlpha(c.t, inner);
    EXPECT_GE(a, c.low) << c.t;
    EXPECT_LE(a, c.high) << c.t;
  }
  // A single peak: rising, then falling.
  float previous = 0;
  bool falling = false;
  for (int i = 0; i <= 100; ++i) {
    const float a = atmosphere::GlowAlpha(inner + (1 - inner) * i / 100.0, inner);
    if (a < previous) falling = true;
    if (falling) EXPECT_LE(a, previous + 1e-6f) << i;
    previous = a;
  }
  EXPECT_TRUE(falling);
}

}  // namespace
