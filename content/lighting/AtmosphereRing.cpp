/*
 * Builds the glow ring's mesh and the opacity profile that its texture follows. MakeRing maps the
 * outer radius to the texture's edge, which is where GlowAlpha's t reaches 1.
 */
#include "content/lighting/AtmosphereRing.h"

#include <algorithm>
#include <cmath>

namespace atmosphere {

scenetool::MeshPart MakeRing(float innerRadius, float outerRadius, unsigned sectors, const std::string& material) {
  scenetool::MeshPart part;
  part.material = material;
  part.texCoords.resize(1);
  const double pi = 3.14159265358979323846;
  for (unsigned s = 0; s < sectors; ++s) {
    const double a = 2 * pi * s / sectors;
    const double c = std::cos(a), si = std::sin(a);
    for (const float r : {innerRadius, outerRadius}) {
      const float x = static_cast<float>(r * c), z = static_cast<float>(r * si);
      part.positions.push_back({x, 0.0f, z});
      part.normals.push_back({0.0f, -1.0f, 0.0f});
      part.texCoords[0].push_back({0.5f + x / (2 * outerRadius), 0.5f + z / (2 * outerRadius)});
    }
  }
  for (unsigned s = 0; s < sectors; ++s) {
    const uint32_t i0 = 2 * s, o0 = i0 + 1;
    // The modulo wraps the last sector onto the first vertex pair, so the ring closes without a
    // duplicated seam vertex.
    const uint32_t i1 = 2 * ((s + 1) % sectors), o1 = i1 + 1;
    // Clockwise seen from -Y (x to the right, z up as seen from below).
    part.indices.insert(part.indices.end(), {i0, o1, o0, i0, i1, o1});
  }
  return part;
}

float GlowAlpha(double t, double inner) {
  const double u = (t - inner) / (1 - inner);
  // The test is negated so that a NaN u also yields 0.
  if (!(u > 0 && u < 1)) return 0.0f;
  const double rise = std::min(u / 0.12, 1.0);
  const double fall = std::pow(1 - u, 2.2);
  // The result is a smoothstep over the first 12% of the ring, times (1 - u)^2.2. With inner 0.8,
  // t 0.81 gives about 0.34 and t 0.9 gives about 0.22.
  return static_cast<float>(rise * rise * (3 - 2 * rise) * fall);
}

}  // namespace atmosphere
