/*
 * Turns the RGBA tile mosaic into white texels that carry its alpha, then overwrites the columns
 * around the middle with a per-row linear blend of the two columns just outside them.
 */
#include "content/clouds/CloudMap.h"

#include <stdexcept>

namespace clouds {

globetex::Image CloudMap(const globetex::Image& tiles) {
  if (tiles.channels != 4 || tiles.width < 4 * kSeamHalfWidth + 2 || tiles.height < 1)
    throw std::invalid_argument("the cloud tiles must be RGBA and wide enough for the seam");
  globetex::Image out(tiles.width, tiles.height, 4);
  for (int y = 0; y < tiles.height; ++y)
    for (int x = 0; x < tiles.width; ++x) {
      uint8_t* t = out.at(x, y);
      t[0] = t[1] = t[2] = 255;
      t[3] = tiles.at(x, y)[3];
    }
  const int middle = tiles.width / 2;
  // At width 14, the smallest allowed, middle is 7, left 3 and right 10, so columns 4 to 9 are
  // blended with t running from 1/7 to 6/7.
  const int left = middle - kSeamHalfWidth - 1, right = middle + kSeamHalfWidth;
  for (int y = 0; y < tiles.height; ++y) {
    const float a = out.at(left, y)[3], b = out.at(right, y)[3];
    for (int x = left + 1; x < right; ++x) {
      const float t = static_cast<float>(x - left) / static_cast<float>(right - left);
      out.at(x, y)[3] = static_cast<uint8_t>(a + (b - a) * t + 0.5f);
    }
  }
  return out;
}

}  // namespace clouds
