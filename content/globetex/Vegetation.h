// The vegetation map: the day map re-graded into the flat colours of a
// vegetation-zone map. The density of plant cover is read from each day
// texel's colour (green over red, and how dark the ground is), and painted
// from sand through steppe and grassland to forest; boreal latitudes take
// cooler greens than the tropics; ice and snow stay white; water is blue,
// darker where the sea is deep.
#pragma once

#include <cstdint>

#include "content/globetex/GlobeImage.h"

namespace globetex {

// Plant cover 0 (bare ground) .. 1 (dense forest) of a day-map colour.
double PlantCover(const uint8_t day[3]);

// The vegetation map's colour of a texel: its day colour, its relief grey
// (as in NormalMap.h: kReliefSeaLevel and below is sea) and its latitude.
void VegetationColour(const uint8_t day[3], int relief, double lat, uint8_t out[3]);

// The vegetation map of a base from its day and relief images (same size).
Image Vegetation(const Image& day, const Image& relief, const globe::TextureBase& base);

}  // namespace globetex
