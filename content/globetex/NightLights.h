// The night-lights map of the whole globe: city lights as brightness on a
// black ground, in plate carrée (180 W at the left edge, 90 N at the top).
#pragma once

#include "content/globetex/GlobeImage.h"

namespace globetex {

// The lights of a night image of the Earth resampled to width x height. The
// dark ground of such an image is rarely quite black (compression noise,
// faint land): everything at or below `blackLevel` (0..254, per channel)
// turns black and the rest is stretched back to the full range, so that
// only lit places add light to the globe at night.
Image NightLightsMap(const Image& night, int width, int height, int blackLevel);

}  // namespace globetex
