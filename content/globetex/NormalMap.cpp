/*
 * Takes central differences of the squared relief heights and turns them into a unit normal per
 * texel, encoded by the header's convention.
 */
#include "content/globetex/NormalMap.h"

#include <algorithm>
#include <cmath>

namespace globetex {

Image NormalMapFromRelief(const Image& relief, const globe::TextureBase& base, double strength, int seaLevel) {
  const int w = relief.width, h = relief.height;
  Image out(w, h, 3);
  const double lonStep = (base.lonEast - base.lonWest) / w;
  const double latStep = (base.latNorth - base.latSouth) / h;
  // A box spanning the whole turn wraps columns around at its left and right edges; other boxes
  // repeat their edge texels.
  const bool wholeTurn = base.lonEast - base.lonWest >= 360.0 - 1e-9;
  auto height = [&](int x, int y) {
    if (wholeTurn)
      x = (x % w + w) % w;
    else
      x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    const double above = std::max<int>(relief.at(x, y)[0], seaLevel) - seaLevel;
    // E.g. grey 100 with sea level 90 gives 10 * 10 / 150, about 0.67 units; sea texels give 0.
    return above * above / kReliefGreyScale;
  };
  for (int y = 0; y < h; ++y) {
    const double lat = base.latNorth - (y + 0.5) * latStep;
    // Degrees of arc between neighbouring texels; the east step shrinks
    // toward the poles (kept from vanishing there).
    const double eastStep = lonStep * std::max(0.1, std::cos(lat * M_PI / 180.0));
    for (int x = 0; x < w; ++x) {
      const double east = (height(x + 1, y) - height(x - 1, y)) / (2 * eastStep);
      // Row y + 1 lies to the south, so this difference measures the rise toward the south.
      const double south = (height(x, y + 1) - height(x, y - 1)) / (2 * latStep);
      const double nx = -strength * east, ny = -strength * south;
      const double len = std::sqrt(nx * nx + ny * ny + 1.0);
      uint8_t* o = out.at(x, y);
      o[0] = static_cast<uint8_t>(std::lround((nx / len + 1) * 127.5));
      o[1] = static_cast<uint8_t>(std::lround((ny / len + 1) * 127.5));
      // A flat texel gives len 1 and so (128, 128, 255).
      o[2] = static_cast<uint8_t>(std::lround((1 / len + 1) * 127.5));
    }
  }
  return out;
}

}  // namespace globetex
