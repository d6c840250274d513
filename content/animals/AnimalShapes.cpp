/*
 * Builds simple animal figures and a coral patch as meshes of ellipsoids, with small painted
 * textures to match. FigureOf lists each kind's ellipsoids, with x forward, y to the sides and z
 * up, and KindMesh passes them to AddBlobs. AddBlobs tessellates each ellipsoid into one shared
 * part, at a resolution picked from the level. Each ellipsoid's texture coordinates stay inside
 * one quarter of v, its band, and LookOf and Draw paint a picture whose four bands hold the
 * matching colours and pattern. ReefMesh and ReefTexture do the same for a fixed set of coral
 * mounds.
 */
#include "content/animals/AnimalShapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace animals {

namespace {

constexpr double kPi = 3.14159265358979323846;

// One ellipsoid of a figure: its centre, its three half axes, a tilt about
// the left axis (positive lifts the forward end) and the picture's band it
// is textured from.
struct Blob {
  float cx, cy, cz;
  float rx, ry, rz;
  float pitch;
  int band;
};

// A blob and its mirror image across the figure's middle (left and right
// legs, ears, flippers).
void Pair(std::vector<Blob>& blobs, const Blob& b) {
  blobs.push_back(b);
  Blob mirrored = b;
  mirrored.cy = -b.cy;
  blobs.push_back(mirrored);
}

// Four legs under a body: front and back at +-x, +-y, reaching `height`.
void Legs(std::vector<Blob>& blobs, float x, float y, float height, float radius, int band) {
  // Each leg is centred at half its height with a vertical half axis of 0.55 times it, so it spans
  // -0.05 to 1.05 times the height. For the polar bear's 0.24 that is about -0.012 to 0.252,
  // reaching just below the ground and up into the body.
  for (float sx : {x, -x}) Pair(blobs, {sx, y, height * 0.5f, radius, radius, height * 0.55f, 0.0f, band});
}

// A kind's blobs in figure units; KindMesh multiplies every coordinate and half axis by the
// caller's size times scale.
struct Figure {
  std::vector<Blob> blobs;
  float scale = 1.0f;  // times the common size
};

// The head points toward +x and any tail toward -x. Band numbers must stay within 0 to 3, since
// AddBlobs maps them to quarters of v and Draw paints only four bands.
Figure FigureOf(Kind kind) {
  Figure f;
  std::vector<Blob>& b = f.blobs;
  switch (kind) {
    case Kind::kPolarBear:
      b.push_back({0.0f, 0.0f, 0.33f, 0.36f, 0.17f, 0.17f, 0.0f, 0});
      Legs(b, 0.22f, 0.1f, 0.24f, 0.065f, 1);
      b.push_back({0.42f, 0.0f, 0.36f, 0.13f, 0.085f, 0.085f, -0.2f, 2});
      b.push_back({0.54f, 0.0f, 0.33f, 0.05f, 0.04f, 0.04f, 0.0f, 3});
      Pair(b, {0.41f, 0.06f, 0.44f, 0.03f, 0.02f, 0.03f, 0.0f, 0});
      b.push_back({-0.37f, 0.0f, 0.37f, 0.04f, 0.03f, 0.03f, 0.0f, 0});
      break;
    case Kind::kPanda:
      f.scale = 0.8f;
      b.push_back({0.0f, 0.0f, 0.3f, 0.3f, 0.17f, 0.17f, 0.0f, 0});
      Legs(b, 0.17f, 0.1f, 0.22f, 0.07f, 1);
      b.push_back({0.34f, 0.0f, 0.38f, 0.13f, 0.12f, 0.11f, 0.0f, 2});
      b.push_back({0.46f, 0.0f, 0.35f, 0.04f, 0.045f, 0.035f, 0.0f, 3});
      Pair(b, {0.32f, 0.09f, 0.49f, 0.03f, 0.035f, 0.035f, 0.0f, 1});
      break;
    case Kind::kBison:
      b.push_back({0.0f, 0.0f, 0.38f, 0.34f, 0.15f, 0.17f, 0.0f, 0});
      b.push_back({0.12f, 0.0f, 0.5f, 0.22f, 0.14f, 0.14f, 0.0f, 1});
      Legs(b, 0.22f, 0.09f, 0.28f, 0.045f, 1);
      b.push_back({0.42f, 0.0f, 0.32f, 0.1f, 0.085f, 0.11f, -0.5f, 1});
      Pair(b, {0.43f, 0.09f, 0.41f, 0.02f, 0.045f, 0.02f, 0.4f, 3});
      b.push_back({-0.36f, 0.0f, 0.38f, 0.05f, 0.02f, 0.02f, -0.8f, 1});
      break;
    case Kind::kElephant:
      f.scale = 1.3f;
      b.push_back({0.0f, 0.0f, 0.5f, 0.36f, 0.22f, 0.22f, 0.0f, 0});
      Legs(b, 0.2f, 0.12f, 0.38f, 0.08f, 0);
      b.push_back({0.4f, 0.0f, 0.62f, 0.14f, 0.12f, 0.14f, 0.0f, 0});
      Pair(b, {0.36f, 0.15f, 0.6f, 0.035f, 0.12f, 0.14f, 0.0f, 1});
      b.push_back({0.56f, 0.0f, 0.38f, 0.05f, 0.05f, 0.22f, -0.25f, 0});
      Pair(b, {0.52f, 0.06f, 0.46f, 0.1f, 0.015f, 0.015f, 0.5f, 3});
      b.push_back({-0.37f, 0.0f, 0.45f, 0.02f, 0.02f, 0.12f, 0.3f, 1});
      break;
    case Kind::kGiraffe:
      f.scale = 1.1f;
      b.push_back({0.0f, 0.0f, 0.78f, 0.28f, 0.13f, 0.15f, 0.1f, 0});
      Legs(b, 0.17f, 0.08f, 0.7f, 0.035f, 1);
      b.push_back({0.3f, 0.0f, 1.08f, 0.06f, 0.06f, 0.36f, -0.45f, 0});
      b.push_back({0.47f, 0.0f, 1.42f, 0.12f, 0.055f, 0.055f, -0.3f, 2});
      Pair(b, {0.43f, 0.03f, 1.5f, 0.015f, 0.015f, 0.045f, 0.0f, 3});
      b.push_back({-0.3f, 0.0f, 0.7f, 0.02f, 0.02f, 0.15f, 0.2f, 1});
      break;
    case Kind::kKangaroo:
      f.scale = 0.8f;
      b.push_back({0.0f, 0.0f, 0.42f, 0.15f, 0.12f, 0.26f, 0.45f, 0});
      Pair(b, {-0.04f, 0.09f, 0.12f, 0.22f, 0.05f, 0.07f, 0.0f, 0});
      b.push_back({-0.35f, 0.0f, 0.12f, 0.3f, 0.045f, 0.045f, 0.3f, 0});
      b.push_back({0.14f, 0.0f, 0.76f, 0.11f, 0.06f, 0.07f, -0.2f, 2});
      Pair(b, {0.08f, 0.035f, 0.88f, 0.02f, 0.02f, 0.07f, 0.0f, 1});
      Pair(b, {0.14f, 0.07f, 0.46f, 0.03f, 0.03f, 0.1f, -0.4f, 1});
      break;
    case Kind::kPenguin:
      f.scale = 0.9f;
      b.push_back({0.0f, 0.0f, 0.36f, 0.17f, 0.16f, 0.36f, 0.0f, 0});
      b.push_back({0.02f, 0.0f, 0.78f, 0.11f, 0.1f, 0.1f, 0.0f, 1});
      b.push_back({0.15f, 0.0f, 0.77f, 0.07f, 0.025f, 0.02f, -0.2f, 3});
      Pair(b, {0.0f, 0.17f, 0.42f, 0.05f, 0.02f, 0.19f, 0.0f, 1});
      Pair(b, {0.07f, 0.06f, 0.015f, 0.07f, 0.04f, 0.015f, 0.0f, 3});
      break;
    case Kind::kWhale:
      f.scale = 1.6f;
      b.push_back({0.0f, 0.0f, 0.02f, 0.5f, 0.12f, 0.1f, 0.0f, 0});
      b.push_back({-0.52f, 0.0f, 0.03f, 0.16f, 0.05f, 0.05f, 0.1f, 0});
      b.push_back({-0.7f, 0.0f, 0.05f, 0.06f, 0.18f, 0.015f, 0.0f, 1});
      b.push_back({-0.25f, 0.0f, 0.12f, 0.05f, 0.01f, 0.04f, -0.6f, 1});
      break;
    case Kind::kDolphin:
      f.scale = 0.7f;
      b.push_back({0.0f, 0.0f, 0.06f, 0.4f, 0.08f, 0.08f, 0.15f, 0});
      b.push_back({0.44f, 0.0f, 0.12f, 0.1f, 0.03f, 0.025f, 0.1f, 0});
      b.push_back({-0.03f, 0.0f, 0.16f, 0.07f, 0.012f, 0.07f, -0.5f, 1});
      b.push_back({-0.45f, 0.0f, 0.0f, 0.05f, 0.13f, 0.012f, 0.0f, 1});
      Pair(b, {0.12f, 0.08f, 0.0f, 0.06f, 0.04f, 0.01f, 0.3f, 1});
      break;
  }
  return f;
}

// Rings and segments of an ellipsoid at a level of detail.
void Resolution(int level, int& rings, int& segments) {
  // Level 0 is the finest; out-of-range levels are clamped, so -1 acts as 0 and 7 acts as 2.
  static const int kRings[3] = {8, 5, 3};
  static const int kSegments[3] = {12, 8, 5};
  const int l = std::clamp(level, 0, 2);
  rings = kRings[l];
  segments = kSegments[l];
}

// Appends the blobs to the part, scaled by `size`.
void AddBlobs(scenetool::MeshPart& part, const std::vector<Blob>& blobs, int level, float size) {
  int rings = 0, segments = 0;
  Resolution(level, rings, segments);
  // Only the first texture-coordinate set is filled, and it is created here so that texCoords[0]
  // exists.
  if (part.texCoords.empty()) part.texCoords.emplace_back();
  for (const Blob& b : blobs) {
    const float c = std::cos(b.pitch), s = std::sin(b.pitch);
    // The tilt about y: x' = x c - z s, z' = x s + z c.
    auto tilt = [&](float x, float y, float z) { return std::array<float, 3>{x * c - z * s, y, x * s + z * c}; };
    // This blob's indices are offset by the vertices already in the part, so several blobs and any
    // earlier contents share one buffer.
    const uint32_t first = static_cast<uint32_t>(part.positions.size());
    // Each band is a quarter of v, inset by 0.02 at both ends so sampling stays off the
    // neighbouring band; band 2 spans 0.52 to 0.73.
    const float v0 = b.band * 0.25f + 0.02f, v1 = (b.band + 1) * 0.25f - 0.02f;
    // The grid has (rings+1) by (segments+1) vertices. The column at k = segments repeats k = 0 so
    // that u can reach 1, and the rows at r = 0 and r = rings are each a ring of coincident pole
    // points.
    for (int r = 0; r <= rings; ++r) {
      const double polar = kPi * r / rings;
      for (int k = 0; k <= segments; ++k) {
        const double a = 2.0 * kPi * k / segments;
        const float ux = static_cast<float>(std::sin(polar) * std::cos(a));
        const float uy = static_cast<float>(std::sin(polar) * std::sin(a));
        const float uz = static_cast<float>(std::cos(polar));
        const auto p = tilt(ux * b.rx, uy * b.ry, uz * b.rz);
        // The ellipsoid's normal is the gradient (x/rx², y/ry², z/rz²), which for x = ux·rx is
        // ux/rx. Tilting it by the same rotation as the position keeps it perpendicular to the
        // surface.
        auto n = tilt(ux / b.rx, uy / b.ry, uz / b.rz);
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& value : n) value /= length;
        part.positions.push_back({(b.cx + p[0]) * size, (b.cy + p[1]) * size, (b.cz + p[2]) * size});
        part.normals.push_back({n[0], n[1], n[2]});
        part.texCoords[0].push_back({static_cast<float>(k) / segments, v0 + (v1 - v0) * r / rings});
      }
    }
    // Clockwise seen from outside, the scenes' front faces.
    for (int r = 0; r < rings; ++r)
      for (int k = 0; k < segments; ++k) {
        // below is the same column one row further from the top pole.
        const uint32_t a = first + r * (segments + 1) + k, below = a + segments + 1;
        // At r = 0 the first triangle would have two pole vertices, so it is skipped, and at the
        // last ring the second one is skipped the same way. With 8 rings and 12 segments, a blob
        // has 117 vertices and 12 × 14 = 168 triangles.
        if (r > 0) part.indices.insert(part.indices.end(), {a, a + 1, below});
        if (r < rings - 1) part.indices.insert(part.indices.end(), {a + 1, below + 1, below});
      }
  }
}

// The colours of a picture's four bands and how they are patterned.
enum class Pattern { kPlain, kSpots, kPandaFace, kPenguinFront, kPaleBelly, kReef };

// A picture's four band colours and the pattern Draw lays over them; bands[i] colours the blobs
// whose band is i.
struct Look {
  Colour bands[4];
  Pattern pattern;
};

Look LookOf(Kind kind) {
  switch (kind) {
    case Kind::kPolarBear:
      return {{{236, 232, 220}, {222, 216, 200}, {240, 236, 226}, {30, 28, 28}}, Pattern::kPlain};
    case Kind::kPanda:
      return {{{240, 240, 236}, {24, 24, 24}, {244, 244, 240}, {20, 20, 20}}, Pattern::kPandaFace};
    case Kind::kBison:
      return {{{112, 78, 48}, {66, 44, 28}, {54, 36, 24}, {40, 36, 32}}, Pattern::kPlain};
    case Kind::kElephant:
      return {{{128, 124, 120}, {112, 106, 104}, {128, 124, 120}, {240, 234, 214}}, Pattern::kPlain};
    case Kind::kGiraffe:
      return {{{226, 178, 92}, {220, 172, 90}, {232, 190, 110}, {70, 50, 30}}, Pattern::kSpots};
    case Kind::kKangaroo:
      return {{{186, 96, 52}, {160, 80, 44}, {196, 112, 66}, {60, 40, 30}}, Pattern::kPlain};
    case Kind::kPenguin:
      return {{{22, 24, 30}, {18, 20, 26}, {22, 24, 30}, {240, 150, 30}}, Pattern::kPenguinFront};
    case Kind::kWhale:
      return {{{62, 78, 100}, {54, 66, 86}, {62, 78, 100}, {62, 78, 100}}, Pattern::kPaleBelly};
    case Kind::kDolphin:
      return {{{118, 130, 146}, {96, 106, 120}, {118, 130, 146}, {118, 130, 146}}, Pattern::kPaleBelly};
  }
  throw std::logic_error("unknown kind");
}

// Paints a 64 by 64 RGBA picture in four bands of 16 rows each. u runs across the full width and v
// runs within the band, both sampled at pixel centres.
globetex::Image Draw(const Look& look) {
  globetex::Image image(64, 64, 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const int band = y / 16;
      const float u = (x + 0.5f) / 64.0f, v = ((y % 16) + 0.5f) / 16.0f;  // within the band
      Colour c = look.bands[band];
      switch (look.pattern) {
        case Pattern::kSpots: {
          // Brown patches parted by pale lines.
          const bool line = (x % 9 == 0) || ((y + (x / 9) * 4) % 7 == 0);
          if (band < 2 && !line) c = {150, 92, 40};
          break;
        }
        case Pattern::kPandaFace:
          // The eye patches either side of the face's middle (u 0 at the front).
          if (band == 2 && v > 0.3f && v < 0.55f && (std::fabs(u - 0.1f) < 0.06f || std::fabs(u - 0.9f) < 0.06f))
            c = {20, 20, 20};
          // The black shoulder band.
          if (band == 0 && u > 0.15f && u < 0.35f) c = {24, 24, 24};
          break;
        case Pattern::kPenguinFront:
          // The white front of the body and the yellow at the head's sides.
          if (band == 0 && (u < 0.17f || u > 0.83f) && v > 0.15f) c = {242, 242, 236};
          // The test holds when |u − 0.5| lies between 0.2 and 0.3, that is, u in 0.2 to 0.3 or
          // 0.7 to 0.8, the two sides of the head.
          if (band == 1 && v > 0.4f && v < 0.7f && std::fabs(std::fabs(u - 0.5f) - 0.25f) < 0.05f) c = {250, 200, 60};
          break;
        case Pattern::kPaleBelly:
          // The lower 40 percent of each band is lightened, capped at 255; the whale's 62, 78, 100
          // becomes 152, 168, 180.
          if (v > 0.6f) c = {static_cast<uint8_t>(std::min(255, c.r + 90)), static_cast<uint8_t>(std::min(255, c.g + 90)),
                             static_cast<uint8_t>(std::min(255, c.b + 80))};
          break;
        // 3 of every 11 values of 7x + 3y are lit, giving repeating diagonal streaks.
        case Pattern::kReef:
          // Branching coral: light tips over the band's colour.
          if (((x * 7 + y * 3) % 11) < 3) c = {static_cast<uint8_t>(std::min(255, c.r + 50)),
                                                 static_cast<uint8_t>(std::min(255, c.g + 50)),
                                                 static_cast<uint8_t>(std::min(255, c.b + 50))};
          break;
        case Pattern::kPlain:
          break;
      }
      // A little shading round each part keeps it from looking flat.
      const float shade = 1.0f - 0.12f * std::fabs(std::sin(u * 6.2832f * 2.0f));
      uint8_t* t = image.at(x, y);
      t[0] = static_cast<uint8_t>(c.r * shade);
      t[1] = static_cast<uint8_t>(c.g * shade);
      t[2] = static_cast<uint8_t>(c.b * shade);
      t[3] = 255;
    }
  return image;
}

}  // namespace

// Throws std::logic_error for a value outside the nine listed kinds.
std::string KindName(Kind kind) {
  switch (kind) {
    case Kind::kPolarBear: return "PolarBear";
    case Kind::kPenguin: return "Penguin";
    case Kind::kKangaroo: return "Kangaroo";
    case Kind::kElephant: return "Elephant";
    case Kind::kGiraffe: return "Giraffe";
    case Kind::kBison: return "Bison";
    case Kind::kPanda: return "Panda";
    case Kind::kWhale: return "Whale";
    case Kind::kDolphin: return "Dolphin";
  }
  throw std::logic_error("unknown kind");
}

// The figure's scale multiplies the caller's size, so an elephant asked for at size 2 is built at
// 2.6.
scenetool::MeshPart KindMesh(Kind kind, int level, float size) {
  const Figure figure = FigureOf(kind);
  scenetool::MeshPart part;
  AddBlobs(part, figure.blobs, level, size * figure.scale);
  return part;
}

// The picture's bands line up with the band numbers that FigureOf gives the same kind's blobs.
globetex::Image KindTexture(Kind kind) { return Draw(LookOf(kind)); }

scenetool::MeshPart ReefMesh(int level, float size) {
  // Low mounds of coral round the patch's middle, each of the four colours
  // twice; the coarser levels keep the larger mounds.
  static const Blob kMounds[] = {
      {0.0f, 0.0f, 0.03f, 0.45f, 0.3f, 0.06f, 0.0f, 0},   {0.5f, 0.25f, 0.03f, 0.3f, 0.22f, 0.05f, 0.0f, 1},
      {-0.45f, -0.2f, 0.03f, 0.32f, 0.25f, 0.05f, 0.0f, 2}, {0.1f, -0.4f, 0.03f, 0.25f, 0.2f, 0.05f, 0.0f, 3},
      {-0.2f, 0.42f, 0.03f, 0.22f, 0.18f, 0.05f, 0.0f, 1},  {0.62f, -0.3f, 0.03f, 0.18f, 0.15f, 0.04f, 0.0f, 2},
      {-0.65f, 0.3f, 0.03f, 0.16f, 0.14f, 0.04f, 0.0f, 3},  {0.3f, 0.55f, 0.03f, 0.15f, 0.12f, 0.04f, 0.0f, 0},
  };
  // Levels 0, 1 and 2 keep the first 8, 6 and 4 mounds, and the level is clamped the same way
  // Resolution clamps it.
  const size_t kept[3] = {8, 6, 4};
  const std::vector<Blob> blobs(kMounds, kMounds + kept[std::clamp(level, 0, 2)]);
  scenetool::MeshPart part;
  AddBlobs(part, blobs, level, size);
  return part;
}

// The four band colours for mounds with bands 0 to 3, each lightened in the kReef streaks and
// shaded like the animals.
globetex::Image ReefTexture() {
  return Draw({{{196, 92, 110}, {214, 124, 64}, {140, 78, 160}, {200, 172, 84}}, Pattern::kReef});
}

}  // namespace animals
