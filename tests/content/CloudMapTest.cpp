// The cloud map: white texels that keep the tiles' cloud cover as alpha,
// with the columns beside 0 degrees of longitude blended across the seam.
#include <gtest/gtest.h>

#include <cstdlib>

#include "content/clouds/CloudMap.h"

namespace {

// A mosaic whose alpha is a ramp along x, with a seam (a jump of 100) in
// the middle and colours that must not reach the map.
globetex::Image Tiles(int width, int height) {
  globetex::Image image(width, height, 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* t = image.at(x, y);
      t[0] = 10;
      t[1] = 20;
      t[2] = 30;
      t[3] = static_cast<uint8_t>(x + y + (x >= width / 2 ? 100 : 0));
    }
  return image;
}

TEST(CloudMap, KeepsTheCoverAndBlendsTheSeam) {
  const int width = 64, height = 4, middle = width / 2, k = clouds::kSeamHalfWidth;
  const globetex::Image tiles = Tiles(width, height);
  const globetex::Image map = clouds::CloudMap(tiles);
  ASSERT_EQ(map.width, width);
  ASSERT_EQ(map.height, height);
  ASSERT_EQ(map.channels, 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* t = map.at(x, y);
      EXPECT_EQ(t[0], 255);
      EXPECT_EQ(t[1], 255);
      EXPECT_EQ(t[2], 255);
      if (x < middle - k || x >= middle + k) EXPECT_EQ(t[3], tiles.at(x, y)[3]) << x << ", " << y;
    }
    // Across the seam the cover rises evenly from the last column before it
    // to the first after it: no step larger than the blend's share.
    const int left = middle - k - 1, right = middle + k;
    const int step = (map.at(right, y)[3] - map.at(left, y)[3]) / (right - left);
    for (int x = left + 1; x <= right; ++x) {
      const int rise = map.at(x, y)[3] - map.at(x - 1, y)[3];
      EXPECT_LE(std::abs(rise - step), 1) << x << ", " << y;
    }
  }
}

TEST(CloudMap, RefusesTilesItCannotUse) {
  EXPECT_THROW(clouds::CloudMap(globetex::Image(64, 4, 3)), std::invalid_argument);  // no alpha
  EXPECT_THROW(clouds::CloudMap(globetex::Image(8, 4, 4)), std::invalid_argument);   // narrower than the seam
}

}  // namespace
