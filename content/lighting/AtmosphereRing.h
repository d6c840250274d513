// The atmosphere's glow ring as the scene file carries it, and the glow's
// profile across the ring.
#pragma once

#include <string>

#include "content/scenetool/SceneWriter.h"

namespace atmosphere {

constexpr const char* kEntity = "bb2_Atmosphere01";
constexpr const char* kMaterial = "Atmosphere_Glow";
constexpr const char* kGlowTexture = "AtmosphereGlow.png";

// A flat ring in the XZ plane between the two radii: `sectors` quads, one
// vertex pair (inner, outer) per sector edge, normals along -Y, texture
// coordinates mapped flat across the disc of the outer radius (u along X,
// v along Z, 0.5 at the centre). Front faces look toward -Y.
scenetool::MeshPart MakeRing(float innerRadius, float outerRadius, unsigned sectors, const std::string& material);

// Opacity of the glow at distance t from the centre (1 = the outer edge),
// for a ring that starts at `inner` (0 < inner < 1): 0 inside the ring and
// beyond its edge, a steep rise just past the inner edge, then a fall that
// reaches 0 at the edge.
float GlowAlpha(double t, double inner);

}  // namespace atmosphere
