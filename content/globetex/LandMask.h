// The land of a base's box as its textures see it: the share of each texel
// that the land shapes cover, and the land mask that the relief maps carry
// in their alpha, so that the continents' surfaces (whose cells also take
// the sea along the coasts) show land only where the land is and let the
// ocean beneath them show through elsewhere.
#pragma once

#include <vector>

#include "content/globe/GlobeGeometry.h"
#include "content/globetex/GlobeImage.h"

namespace globetex {

// The share (0..1) of each texel of a base's image of width x height texels
// (rows from the top, laid out as GlobeImage.h says) that lies inside the
// land polygons, counted at samples x samples points a texel. Polygons are
// taken around the globe to the box's turn, so boxes past the antimeridian
// find their land too.
std::vector<float> LandCoverage(const std::vector<globe::Polygon>& land, const globe::TextureBase& base, int width,
                                int height, int samples = 4);

// A texel counts as land when at least half of it is.
constexpr float kLandShare = 0.5f;

// The image with a fourth channel: 255 on land texels (coverage at least
// kLandShare), 0 elsewhere. The coverage holds one value a texel.
Image WithLandAlpha(const Image& rgb, const std::vector<float>& coverage);

}  // namespace globetex
