/*
 * Resamples the night image to the whole-world box, then applies a black point and a linear
 * stretch to every channel byte.
 */
#include "content/globetex/NightLights.h"

#include <algorithm>
#include <stdexcept>

namespace globetex {

Image NightLightsMap(const Image& night, int width, int height, int blackLevel) {
  if (night.channels != 3) throw std::invalid_argument("the night image must be RGB");
  if (blackLevel < 0 || blackLevel >= 255) throw std::invalid_argument("the black level must lie in 0..254");
  constexpr globe::TextureBase world{"World", -180.0, 180.0, -90.0, 90.0};
  Image out = CropToBase(night, world, width, height);
  const int span = 255 - blackLevel;
  for (uint8_t& c : out.data) {
    const int lifted = std::max(0, static_cast<int>(c) - blackLevel);
    // Adding span / 2 rounds to nearest; with blackLevel 20, 137 becomes 127 and 255 stays 255.
    c = static_cast<uint8_t>(std::min(255, (lifted * 255 + span / 2) / span));
  }
  return out;
}

}  // namespace globetex
