// Tangent-space normal maps of the globe's relief.
//
// Convention, matching the scene loader's tangent generation and the bump
// programs: the tangent is the direction of increasing u (east), the
// binormal the direction of increasing v (south, down the image), the
// normal points out of the globe. A texel stores (x, y, z) of the bent
// normal in that frame as (r, g, b) = 255 * (n + 1) / 2. A slope that
// falls toward the east (an east-facing slope) has x > 0 and so is lit by a
// light in the east; one that falls toward the south has y > 0.
#pragma once

#include "content/globetex/GlobeImage.h"

namespace globetex {

// Grey values of the relief map at or below this are sea (bathymetry) and
// count as sea level; land rises above it.
constexpr int kReliefSeaLevel = 90;

// The grey levels grow more slowly than the height does (lowlands lie a few
// levels above the sea, the high mountains far above), so the relief is
// taken as the square of the grey above sea level over this scale: about
// 150 units at the highest peaks.
constexpr double kReliefGreyScale = 150.0;

// Bend of the normal per relief unit per degree of slope.
constexpr double kReliefStrength = 0.03;

// The normal map of a base from its relief heights (grey, one channel, the
// base's box and size, e.g. from CropToBase of the world relief map). Sea
// texels are flat.
Image NormalMapFromRelief(const Image& relief, const globe::TextureBase& base,
                          double strength = kReliefStrength, int seaLevel = kReliefSeaLevel);

}  // namespace globetex
