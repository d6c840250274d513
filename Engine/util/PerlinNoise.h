// Three-dimensional gradient noise (improved Perlin noise with the reference
// permutation), in about -1 .. 1; 0 at every integer lattice point and
// periodic with period 256 on each axis.
#pragma once

float PerlinNoise3(float x, float y, float z);
