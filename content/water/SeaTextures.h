// Procedural textures of the ocean water and the particle clouds.
//
// The water's bump maps are tangent-space normal maps of a height field made
// of summed octaves of lattice noise. The lattice of every octave is periodic
// over the tile, so the field, and the normals taken from it with wrapped
// differences, continue across the tile's edges: the maps tile without a
// seam.
//
// The particle atlas holds 3 x 3 cells of soft cloud puffs, white with an
// alpha that fades to 0 before each cell's edge.
#pragma once

#include <cstdint>

#include "content/globetex/GlobeImage.h"

namespace sea {

// Value noise on a periodic lattice of `period` x `period` points over the
// unit square, with smooth (quintic) interpolation; values in [-1, 1]. The
// same x + 1 or y + 1 gives the same value.
float PeriodicNoise(float x, float y, int period, uint32_t seed);

// Sum of `octaves` octaves of PeriodicNoise, the first with the lattice
// period `period`, each further one with twice the period and `gain` times
// the amplitude. Periodic over the unit square like its octaves.
float PeriodicFractal(float x, float y, int period, int octaves, float gain, uint32_t seed);

// A size x size RGB normal map (n x 0.5 + 0.5 in 0..255, z up) of the
// height field PeriodicFractal x `height`, sampled at the texel centres;
// slopes from differences that wrap around the tile.
globetex::Image SeaBumpMap(int size, int period, int octaves, float height, uint32_t seed);

// A size x size RGBA atlas of 3 x 3 cloud puffs (size a multiple of 3).
globetex::Image CloudParticleAtlas(int size, uint32_t seed);

}  // namespace sea
