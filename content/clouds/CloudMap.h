// The cloud map made from the cloud tiles of the data package.
#pragma once

#include "content/globetex/GlobeImage.h"

namespace clouds {

// How many columns on each side of 0 degrees of longitude are blended.
inline constexpr int kSeamHalfWidth = 3;

// White texels carrying the cover of `tiles` (an RGBA world mosaic whose
// alpha is the cloud cover) as alpha. The columns within kSeamHalfWidth of
// the middle (0 degrees) are replaced by a linear blend between the columns
// just outside them, row by row.
globetex::Image CloudMap(const globetex::Image& tiles);

}  // namespace clouds
