// The night-lights map on small synthetic images: the faint ground turns
// black, lit places keep their colour stretched to the full range, and the
// image is resampled to the requested size with its places kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "content/globetex/NightLights.h"

namespace {

using globetex::Image;

TEST(NightLightsMap, GroundBelowTheBlackLevelTurnsBlackAndLightsStretch) {
  const struct {
    uint8_t in;
    uint8_t out;
  } cases[] = {{0, 0}, {10, 0}, {24, 0}, {25, 1}, {140, 128}, {255, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.in));
    Image night(8, 4, 3);
    for (uint8_t& v : night.data) v = c.in;
    const Image out = globetex::NightLightsMap(night, 8, 4, 24);
    ASSERT_EQ(out.channels, 3);
    for (uint8_t v : out.data) EXPECT_EQ(int(v), int(c.out));
  }
}

TEST(NightLightsMap, ChannelsStayApartSoLightsKeepTheirColour) {
  Image night(4, 2, 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      night.at(x, y)[0] = 255;
      night.at(x, y)[1] = 140;
      night.at(x, y)[2] = 20;
    }
  const Image out = globetex::NightLightsMap(night, 4, 2, 24);
  EXPECT_EQ(out.at(1, 1)[0], 255);
  EXPECT_EQ(out.at(1, 1)[1], 128);
  EXPECT_EQ(out.at(1, 1)[2], 0);
}

TEST(NightLightsMap, ResamplingKeepsALitPlaceWhereItIs) {
  // One lit 4 x 4 patch of a 64 x 32 world (0 to 22.5 E, 67.5 to 45 N) is
  // one texel of a 16 x 8 map; texels away from it stay black.
  Image night(64, 32, 3);
  for (int y = 4; y < 8; ++y)
    for (int x = 32; x < 36; ++x)
      for (int c = 0; c < 3; ++c) night.at(x, y)[c] = 255;
  const Image out = globetex::NightLightsMap(night, 16, 8, 24);
  ASSERT_EQ(out.width, 16);
  ASSERT_EQ(out.height, 8);
  EXPECT_GT(out.at(8, 1)[0], 200);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      if (std::abs(x - 8) <= 1 && std::abs(y - 1) <= 1) continue;
      EXPECT_EQ(out.at(x, y)[0], 0) << x << "," << y;
    }
}

TEST(NightLightsMap, RefusesWhatItCannotMap) {
  EXPECT_THROW(globetex::NightLightsMap(Image(8, 4, 1), 8, 4, 24), std::invalid_argument);
  EXPECT_THROW(globetex::NightLightsMap(Image(8, 4, 3), 8, 4, 255), std::invalid_argument);
  EXPECT_THROW(globetex::NightLightsMap(Image(8, 4, 3), 8, 4, -1), std::invalid_argument);
}

}  // namespace
