/*
 * Builds tileable procedural textures from one hash. LatticeValue turns a hashed, wrapped lattice
 * point into a value, and PeriodicNoise blends the four corners around a point with a quintic
 * fade. PeriodicFractal sums octaves of that noise, and SeaBumpMap turns the sum into a normal map
 * using wrapped central differences. CloudParticleAtlas shapes a puff in each of 3 x 3 cells from
 * Gaussian lobes, shaded with the fractal. All randomness comes from Hash, so the same arguments
 * always give the same image.
 */
#include "content/water/SeaTextures.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace sea {

namespace {

// A well-mixed hash of a lattice point.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  // Multiplies the seed and both coordinates by different odd constants and XORs them together,
  // then runs xorshift-multiply rounds so that neighbouring lattice points get unrelated bits.
  uint32_t h = seed * 0x9E3779B9u ^ x * 0x85EBCA6Bu ^ y * 0xC2B2AE35u;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

float LatticeValue(int i, int j, int period, uint32_t seed) {
  // The double modulo also wraps negative indices into 0..period-1, so the lattice repeats. For
  // example, i = -1 with period 4 gives (-1 + 4) % 4 = 3.
  const uint32_t x = static_cast<uint32_t>(((i % period) + period) % period);
  const uint32_t y = static_cast<uint32_t>(((j % period) + period) % period);
  // The low 24 bits (0..16777215) divided by 8388607.5 span 0..2, and subtracting 1 gives [-1, 1].
  return static_cast<float>(Hash(x, y, seed) & 0xFFFFFF) / 8388607.5f - 1.0f;
}

// Zero slope and curvature at t = 0 and 1 hide the lattice lines; t = 0.5 gives 0.125 x (0.5 x -12
// + 10) = 0.5.
float Quintic(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

}  // namespace

float PeriodicNoise(float x, float y, int period, uint32_t seed) {
  // A period below 1 would divide by zero in LatticeValue's modulo.
  if (period < 1) throw std::invalid_argument("the noise period must be positive");
  // The unit square spans `period` cells, so x = 1 lands on index `period`, which wraps to 0, the
  // same value as x = 0.
  const float px = x * period, py = y * period;
  const float fx = std::floor(px), fy = std::floor(py);
  const int i = static_cast<int>(fx), j = static_cast<int>(fy);
  const float tx = Quintic(px - fx), ty = Quintic(py - fy);
  const float a = LatticeValue(i, j, period, seed), b = LatticeValue(i + 1, j, period, seed);
  const float c = LatticeValue(i, j + 1, period, seed), d = LatticeValue(i + 1, j + 1, period, seed);
  // A bilinear blend of the four corners with faded weights: along x on both rows, then between
  // the rows along y.
  return (a + (b - a) * tx) * (1.0f - ty) + (c + (d - c) * tx) * ty;
}

float PeriodicFractal(float x, float y, int period, int octaves, float gain, uint32_t seed) {
  float sum = 0.0f, amplitude = 1.0f;
  for (int o = 0; o < octaves; ++o) {
    // Shifting doubles the lattice period each octave, and amplitude is gain^o. Offsetting the
    // seed by a prime per octave keeps the octaves from repeating the same pattern.
    sum += amplitude * PeriodicNoise(x, y, period << o, seed + static_cast<uint32_t>(o) * 7919u);
    amplitude *= gain;
  }
  return sum;
}

globetex::Image SeaBumpMap(int size, int period, int octaves, float height, uint32_t seed) {
  if (size < 4) throw std::invalid_argument("a bump map needs at least 4 x 4 texels");
  // Heights are stored row-major and sampled at texel centres, (x + 0.5) / size.
  std::vector<float> h(static_cast<size_t>(size) * size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      h[static_cast<size_t>(y) * size + x] =
          height * PeriodicFractal((x + 0.5f) / size, (y + 0.5f) / size, period, octaves, 0.5f, seed);
  // Adding size before the modulo wraps the ±1 neighbours: x = -1 reads column size - 1, and x =
  // size reads column 0. This is what makes the slopes seamless across the tile edge.
  auto at = [&](int x, int y) { return h[static_cast<size_t>((y + size) % size) * size + (x + size) % size]; };
  globetex::Image out(size, size, 3);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Heights are in texels of the tile: rows run down the image, so the
      // slope along v is negated for a y-up tangent frame.
      const float dx = (at(x + 1, y) - at(x - 1, y)) * 0.5f;
      const float dy = -(at(x, y + 1) - at(x, y - 1)) * 0.5f;
      // The unnormalised normal of a height field is (-slope x, -slope y, 1). A flat spot gives
      // (0, 0, 1), which becomes the texel 128, 128, 255, because lround(127.5) = 128.
      float n[3] = {-dx, -dy, 1.0f};
      const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      uint8_t* texel = out.at(x, y);
      for (int c = 0; c < 3; ++c)
        texel[c] = static_cast<uint8_t>(std::lround(std::clamp((n[c] / length) * 0.5f + 0.5f, 0.0f, 1.0f) * 255.0f));
    }
  }
  return out;
}

globetex::Image CloudParticleAtlas(int size, uint32_t seed) {
  // A multiple of 3 gives equal cells, and at least 24 makes each cell 8 texels or wider.
  if (size < 24 || size % 3 != 0) throw std::invalid_argument("the atlas side must be a multiple of 3");
  const int cell = size / 3;
  globetex::Image out(size, size, 4);
  for (int cy = 0; cy < 3; ++cy) {
    for (int cx = 0; cx < 3; ++cx) {
      // Each cell gets its own seed, 101 apart per cell index, so the nine puffs differ.
      const uint32_t s = seed + static_cast<uint32_t>(cy * 3 + cx) * 101u;
      // A few overlapping lobes make each puff's outline its own.
      struct Lobe {
        float x, y, r;
      };
      std::vector<Lobe> lobes;
      // Hash % 3 gives 3 to 5 lobes per puff.
      const int count = 3 + static_cast<int>(Hash(cx, cy, s) % 3);
      for (int k = 0; k < count; ++k) {
        // Lobe centres lie at a random angle and at most 0.18 of the cell from its middle, with
        // radii 0.16 to 0.28 of the cell.
        const float a = (Hash(k, 1, s) & 0xFFFF) / 65535.0f * 6.2831853f;
        const float d = (Hash(k, 2, s) & 0xFFFF) / 65535.0f * 0.18f;
        const float r = 0.16f + (Hash(k, 3, s) & 0xFFFF) / 65535.0f * 0.12f;
        lobes.push_back({0.5f + d * std::cos(a), 0.5f + d * std::sin(a), r});
      }
      for (int y = 0; y < cell; ++y) {
        for (int x = 0; x < cell; ++x) {
          const float u = (x + 0.5f) / cell, v = (y + 0.5f) / cell;
          float density = 0.0f;
          for (const Lobe& lobe : lobes) {
            const float dx = (u - lobe.x) / lobe.r, dy = (v - lobe.y) / lobe.r;
            // A Gaussian falloff per lobe; the sum grows where lobes overlap.
            density += std::exp(-(dx * dx + dy * dy) * 1.5f);
          }
          // The fractal scales density by 0.75 ± 0.25 per octave sum, breaking up the smooth
          // lobes.
          const float detail = 0.75f + 0.25f * PeriodicFractal(u, v, 4, 4, 0.55f, s);
          // Nothing reaches the cell's edge, so neighbouring cells never
          // bleed into a particle.
          const float ex = std::min(u, 1.0f - u), ey = std::min(v, 1.0f - v);
          // Fades alpha linearly over the outer 8% of the cell on each side.
          const float edge = std::clamp(std::min(ex, ey) / 0.08f, 0.0f, 1.0f);
          // Subtracting 0.25 cuts the thin tails of the Gaussians, so the outline is made by the
          // lobes rather than by a faint halo.
          const float alpha = std::clamp((density * detail - 0.25f) * 0.9f, 0.0f, 1.0f) * edge;
          // The underside is a little darker than the top.
          const float shade = 0.82f + 0.18f * (1.0f - v);
          uint8_t* texel = out.at(cx * cell + x, cy * cell + y);
          const uint8_t grey = static_cast<uint8_t>(std::lround(255.0f * shade * (0.92f + 0.08f * detail)));
          texel[0] = texel[1] = grey;
          // Blue is raised by 6, capped at 255, for a slight cool tint.
          texel[2] = static_cast<uint8_t>(std::min(255, grey + 6));
          texel[3] = static_cast<uint8_t>(std::lround(alpha * 255.0f));
        }
      }
    }
  }
  return out;
}

}  // namespace sea
