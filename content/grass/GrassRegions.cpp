/*
 * Supplies the fixed data that the grass generator and its tests share: the region table, a blade
 * mesh and a blade texture. The mesh is built from fixed sizes and the texture from a fixed random
 * seed, so every run and every caller gets identical output.
 */
#include "content/grass/GrassRegions.h"

#include <OgreColourValue.h>

#include <cmath>
#include <random>

namespace grassregions {

const std::vector<Region>& Regions() {
  // A function-local static, built on first call and shared by every caller. Each entry is name,
  // minLon, minLat, maxLon, maxLat and blade count.
  static const std::vector<Region> regions = {
      {"SAM", -82, -56, -34, 13, 2500},      {"NAM", -130, 15, -60, 60, 2500},
      {"AFR", -18, -35, 35, 15, 2500},       {"AFR_Horn", 35, -5, 52, 15, 2500},
      {"ASIA", 60, 10, 145, 55, 2500},       {"EUR", -10, 36, 60, 70, 2500},
      {"OCE", 95, -11, 180, 8, 2500},        {"AUS", 113, -44, 154, -10, 2500},
  };
  return regions;
}

grass::Sample BladeSample() {
  grass::Sample s;
  const float h = 2.4f, w = 1.0f;
  // Quad q = 0 spans x from -w to w. Quad q = 1 is turned a quarter turn (a ≈ π/2) and spans y,
  // which gives the cross.
  for (int q = 0; q < 2; ++q) {
    const float a = q * 1.5707963f;
    const Ogre::Vector3 side(std::cos(a) * w, std::sin(a) * w, 0);
    // Each quad's indices are offset by the vertices already present: 0 for the first quad and 4
    // for the second.
    const uint16_t base = static_cast<uint16_t>(s.positions.size());
    s.positions.insert(s.positions.end(), {-side, side, side + Ogre::Vector3(0, 0, h), -side + Ogre::Vector3(0, 0, h)});
    // v is 1 at the two root corners and 0 at the top, matching BladeImage, whose row 0 holds the
    // blade tips.
    s.uvs.insert(s.uvs.end(), {Ogre::Vector2(0, 1), Ogre::Vector2(1, 1), Ogre::Vector2(1, 0), Ogre::Vector2(0, 0)});
    s.indices.insert(s.indices.end(), {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2), base,
                                       static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)});
  }
  return s;
}

Ogre::Image BladeImage() {
  const int n = 64;
  Ogre::Image image(Ogre::PF_BYTE_RGBA, n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) image.setColourAt(Ogre::ColourValue(0.3f, 0.5f, 0.15f, 0.0f), x, y, 0);
  std::mt19937 random(11u);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int b = 0; b < 9; ++b) {
    // root is the blade's base column in 0.15..0.85 of the width. lean moves the tip up to ±0.2
    // sideways. top is where the tip ends, 0.05..0.35 down from the top edge. shade scales the
    // brightness by 0.75..1.1.
    const float root = 0.15f + 0.7f * unit(random), lean = (unit(random) - 0.5f) * 0.4f;
    const float top = 0.05f + 0.3f * unit(random), shade = 0.75f + 0.35f * unit(random);
    for (int y = 0; y < n; ++y) {
      const float v = (y + 0.5f) / n;  // 0 at the top
      if (v < top) continue;
      const float t = (1.0f - v) / (1.0f - top);  // 0 at the root, 1 at the tip
      // The bend grows with t², so the blade curves most near its tip. The half-width narrows from
      // 0.039 at the root (about 2.5 px at n = 64) to 0.004 at the tip. Later blades overwrite
      // earlier ones where they cross.
      const float centre = root + lean * t * t, half = 0.035f * (1.0f - t) + 0.004f;
      for (int x = 0; x < n; ++x) {
        const float u = (x + 0.5f) / n;
        if (std::fabs(u - centre) <= half)
          image.setColourAt(Ogre::ColourValue(0.32f * shade, (0.55f + 0.1f * t) * shade, 0.16f * shade, 1.0f), x, y, 0);
      }
    }
  }
  return image;
}

}  // namespace grassregions
