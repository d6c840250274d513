/*
 * Scatters grass blades over a region's surface mesh and turns them into per-cell geometry, and
 * reads and writes the grass cache. MakeTriangle wraps each surface triangle with its
 * longitude/latitude rectangle and grows the region rectangle. ScatterBlades draws directions
 * inside that rectangle, finds the surface along each with FindSurfacePoint, keeps the blades
 * whose density passes the minimum and tags each with its grid cell. BuildPatch then turns the
 * blades of one cell into vertices, taking light-map coordinates from GetSurfaceUV. ParseCache
 * reads what WriteCacheHeader and AppendArea write, in the same field order.
 */
#include "earth/environment/GrassCore.h"

#include <OgreAxisAlignedBox.h>
#include <OgreQuaternion.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace grass {
namespace {

constexpr float kTwoPi = 6.28318530718f;

// Where the ray from the centre along d meets the triangle (both faces), as
// the distance t and the barycentric weights.
bool RayHit(const SurfaceTriangle& tri, const Ogre::Vector3& d, float& t, float w[3]) {
  // The ray starts at the globe's centre, the origin, so the vector from the first corner to the
  // ray's start is just -p[0] in this ray/triangle test.
  const Ogre::Vector3 e1 = tri.p[1] - tri.p[0], e2 = tri.p[2] - tri.p[0];
  const Ogre::Vector3 h = d.crossProduct(e2);
  const float a = e1.dotProduct(h);
  // A near-zero determinant means the ray runs along the triangle's plane. The sign of a is never
  // tested, so hits from either face count.
  if (std::fabs(a) < 1e-12f) return false;
  const float f = 1.0f / a;
  const Ogre::Vector3 s = -tri.p[0];
  const float u = f * s.dotProduct(h);
  if (u < 0.0f || u > 1.0f) return false;
  const Ogre::Vector3 q = s.crossProduct(e1);
  const float v = f * d.dotProduct(q);
  if (v < 0.0f || u + v > 1.0f) return false;
  t = f * e2.dotProduct(q);
  // A hit at t <= 0 lies behind the centre, on the opposite side of the globe, and is rejected.
  if (t <= 0.0f) return false;
  w[0] = 1.0f - u - v, w[1] = u, w[2] = v;
  return true;
}

// A cheap rectangle pre-test, inclusive at the edges, run before the ray test in both lookups.
bool Contains(const SurfaceTriangle& t, float lon, float lat) {
  return lon >= t.minLon && lon <= t.maxLon && lat >= t.minLat && lat <= t.maxLat;
}

}  // namespace

// Examples: (0, 0) gives (0, -1, 0); latitude pi/2 gives (0, 0, 1); (pi/2, 0) gives (1, 0, 0). The
// result has unit length.
Ogre::Vector3 Direction(float lon, float lat) {
  return Ogre::Vector3(std::cos(lat) * std::sin(lon), -std::cos(lat) * std::cos(lon), std::sin(lat));
}

// The inverse of Direction. Latitude comes from z's share of the length, clamped against rounding
// past ±1. Longitude comes from atan2(x, -y). Example: (0, -5, 0) gives lon 0 and lat 0.
void LonLat(const Ogre::Vector3& p, float& lon, float& lat) {
  const float len = p.length();
  lat = len > 0.0f ? std::asin(std::clamp(p.z / len, -1.0f, 1.0f)) : 0.0f;
  lon = std::atan2(p.x, -p.y);
}

SurfaceTriangle MakeTriangle(const Ogre::Vector3 p[3], const Ogre::Vector2 uv[3], Rect& area) {
  SurfaceTriangle t;
  // The bounds start at the float extremes, so the first corner sets them.
  t.minLon = t.minLat = 3.4e38f;
  t.maxLon = t.maxLat = -3.4e38f;
  for (int i = 0; i < 3; ++i) {
    t.p[i] = p[i];
    t.uv[i] = uv[i];
    float lon, lat;
    LonLat(p[i], lon, lat);
    t.minLon = std::min(t.minLon, lon), t.maxLon = std::max(t.maxLon, lon);
    t.minLat = std::min(t.minLat, lat), t.maxLat = std::max(t.maxLat, lat);
  }
  area.minLon = std::min(area.minLon, t.minLon), area.maxLon = std::max(area.maxLon, t.maxLon);
  area.minLat = std::min(area.minLat, t.minLat), area.maxLat = std::max(area.maxLat, t.maxLat);
  return t;
}

// Because d has unit length, d * t is the hit point itself. The uv is the corner uvs blended by
// the barycentric weights.
bool FindSurfacePoint(const std::vector<SurfaceTriangle>& triangles, float lon, float lat, Ogre::Vector3& point,
                      Ogre::Vector2& uv) {
  const Ogre::Vector3 d = Direction(lon, lat);
  for (const SurfaceTriangle& tri : triangles) {
    if (!Contains(tri, lon, lat)) continue;
    float t, w[3];
    if (!RayHit(tri, d, t, w)) continue;
    point = d * t;
    uv = tri.uv[0] * w[0] + tri.uv[1] * w[1] + tri.uv[2] * w[2];
    return true;
  }
  return false;
}

// BuildPatch reads a (0, 0) result as "no surface" and falls back to the blade's own uv.
Ogre::Vector2 GetSurfaceUV(const std::vector<SurfaceTriangle>& triangles, const Ogre::Vector3& point) {
  float lon, lat;
  LonLat(point, lon, lat);
  const Ogre::Vector3 d = point.normalisedCopy();
  for (const SurfaceTriangle& tri : triangles) {
    if (!Contains(tri, lon, lat)) continue;
    float t, w[3];
    if (RayHit(tri, d, t, w)) return tri.uv[0] * w[0] + tri.uv[1] * w[1] + tri.uv[2] * w[2];
  }
  return Ogre::Vector2::ZERO;
}

std::vector<Blade> ScatterBlades(const std::vector<SurfaceTriangle>& triangles, const Rect& area,
                                 const Params& params, const Density& density, const Random& random,
                                 bool* exhausted) {
  std::vector<Blade> blades;
  if (exhausted) *exhausted = false;
  // The budget is computed in 64 bits: 10,000 wanted blades allow at most 1,000,000 draws.
  const int wanted = std::clamp(params.grassCount, 0, kMaxGrassCount);
  // The negated comparisons also reject NaN bounds and a Rect that no triangle ever grew, whose
  // min fields stay above its max fields.
  if (wanted == 0 || triangles.empty() || !(area.maxLon >= area.minLon) || !(area.maxLat >= area.minLat))
    return blades;
  // Rows split latitude and columns split longitude; each is at least 1.
  const int rows = std::max(params.verticalSubdivs, 1), cols = std::max(params.horizontalSubdivs, 1);
  const float lonSpan = area.maxLon - area.minLon, latSpan = area.maxLat - area.minLat;
  const float cellLon = lonSpan / cols, cellLat = latSpan / rows;
  const float s0 = std::sin(area.minLat), s1 = std::sin(area.maxLat);
  const long long budget = static_cast<long long>(wanted) * kAttemptsPerBlade;
  blades.reserve(static_cast<size_t>(wanted));
  for (long long attempt = 0; attempt < budget && static_cast<int>(blades.size()) < wanted; ++attempt) {
    // Drawing sin(lat) uniformly and taking asin gives equal-area sampling. Example: for a band
    // from 0 to pi/2, s0 = 0 and s1 = 1, and a draw of 0.5 gives lat 30°, so half the draws fall
    // below 30°, where half the band's area lies.
    const float lat = std::asin(std::clamp(random() * (s1 - s0) + s0, -1.0f, 1.0f));
    const float lon = random() * lonSpan + area.minLon;
    Blade b;
    if (!FindSurfacePoint(triangles, lon, lat, b.position, b.uv)) continue;
    // Each surviving draw consumes random() in a fixed order: lat, lon, rotation, jitter. Changing
    // that order changes which blades a given sequence yields.
    b.rotation = random() * kTwoPi;
    const float jitter = random();
    // Example: density 0.6, jitter 0.5 and scaleDelta 0.15 give 0.6 × 1.075 = 0.645. That is at
    // least minScale 0.5, so the blade is kept, and with totalScale 100 its scale is 64.5.
    const float size = density(b.uv.x, b.uv.y) * (1.0f + jitter * params.scaleDelta);
    if (params.minScale > size) continue;
    b.scale = size * params.totalScale;
    // A rectangle of no width puts everything into its first row or column.
    const int row = cellLat > 0.0f ? std::clamp(static_cast<int>((lat - area.minLat) / cellLat), 0, rows - 1) : 0;
    const int col = cellLon > 0.0f ? std::clamp(static_cast<int>((lon - area.minLon) / cellLon), 0, cols - 1) : 0;
    // Cells are numbered row-major, from 0 to rows × cols - 1.
    b.cell = row * cols + col;
    blades.push_back(b);
  }
  if (exhausted) *exhausted = static_cast<int>(blades.size()) < wanted;
  return blades;
}

// Reads the first three floats of each seven-float vertex and ignores a trailing partial vertex.
// An empty patch gives Ogre's default null box.
Ogre::AxisAlignedBox Patch::Bounds() const {
  Ogre::AxisAlignedBox box;
  for (size_t v = 0; v + kVertexFloats <= vertices.size(); v += kVertexFloats)
    box.merge(Ogre::Vector3(vertices[v], vertices[v + 1], vertices[v + 2]));
  return box;
}

Patch BuildPatch(const std::vector<Blade>& blades, int cell, const Sample& sample,
                 const std::vector<SurfaceTriangle>& triangles) {
  Patch patch;
  for (const Blade& b : blades) {
    if (b.cell != cell) continue;
    // Sample indices are local to one blade, so each blade's indices are offset by the vertex
    // count before its vertices are appended.
    const uint32_t base = static_cast<uint32_t>(patch.VertexCount());
    for (uint16_t i : sample.indices) patch.indices.push_back(base + i);
    // The first rotation turns the sample's +Z up axis to the outward normal at the blade.
    // Multiplying the spin on the right applies it about the blade's own up axis, before it is
    // stood up.
    Ogre::Quaternion q = Ogre::Vector3::UNIT_Z.getRotationTo(b.position.normalisedCopy());
    q.normalise();
    q = q * Ogre::Quaternion(Ogre::Radian(b.rotation), Ogre::Vector3::UNIT_Z);
    for (size_t v = 0; v < sample.positions.size(); ++v) {
      const Ogre::Vector3 p = q * sample.positions[v] * b.scale + b.position;
      Ogre::Vector2 light = GetSurfaceUV(triangles, p);
      // Vertices whose surface lookup finds nothing take the blade's uv.
      if (light == Ogre::Vector2::ZERO) light = b.uv;
      const Ogre::Vector2 uv = v < sample.uvs.size() ? sample.uvs[v] : Ogre::Vector2::ZERO;
      // Seven floats per vertex (position, blade uv, light-map uv) match kVertexFloats and the
      // cache's 28-byte vertex.
      patch.vertices.insert(patch.vertices.end(), {p.x, p.y, p.z, uv.x, uv.y, light.x, light.y});
    }
  }
  return patch;
}

// ---- the cache file ----------------------------------------------------------------------

namespace {

// A bounds-checked read cursor. A null data pointer is treated as an empty buffer, and the offset
// never passes m_Size.
class Reader {
 public:
  Reader(const void* data, size_t size) : m_Data(static_cast<const uint8_t*>(data)), m_Size(data ? size : 0) {}
  uint64_t left() const { return m_Size - m_Offset; }
  bool seek(uint64_t offset) {
    if (offset > m_Size) return false;
    m_Offset = static_cast<size_t>(offset);
    return true;
  }
  // The length check is done in 64 bits before copying, and a failed read leaves the offset
  // unchanged.
  bool bytes(void* out, uint64_t n) {
    if (n > left()) return false;
    if (n) std::memcpy(out, m_Data + m_Offset, static_cast<size_t>(n));
    m_Offset += static_cast<size_t>(n);
    return true;
  }
  bool u32(uint32_t& v) { return bytes(&v, 4); }
  bool string(std::string& out) {
    uint32_t length = 0;
    if (!u32(length)) return false;
    // Strings are padded to a multiple of four. Example: a length of 5 takes 8 bytes. The sum is
    // done in 64 bits, so a length of 0xFFFFFFFF cannot wrap.
    const uint64_t padded = (static_cast<uint64_t>(length) + 3) & ~static_cast<uint64_t>(3);
    if (padded > left()) return false;
    // Only the stated length becomes text; the padding is skipped by the offset step.
    out.assign(reinterpret_cast<const char*>(m_Data + m_Offset), length);
    m_Offset += static_cast<size_t>(padded);
    return true;
  }

 private:
  const uint8_t* m_Data;
  size_t m_Size;
  size_t m_Offset = 0;
};

bool Fail(std::string& why, const char* text) {
  why = text;
  return false;
}

// Writes the least significant byte first, so the output is little-endian on any host.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutString(std::vector<uint8_t>& out, const std::string& s) {
  PutU32(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
  // Pads with zeros to a multiple of four. Example: 5 characters get 3 zero bytes.
  for (size_t n = s.size(); n % 4; ++n) out.push_back(0);
}

}  // namespace

bool ParseCache(const void* data, size_t size, std::vector<AreaRecord>& areas, std::string& why) {
  // The output is emptied first and filled only at the end, so any failure leaves it empty.
  areas.clear();
  Reader in(data, size);
  uint32_t version = 0, offset = 0, count = 0, reserved = 0;
  if (!in.u32(version)) return Fail(why, "no header");
  if (version != kCacheVersion) return Fail(why, "another version");
  if (!in.u32(offset) || !in.u32(count) || !in.u32(reserved)) return Fail(why, "header cut off");
  // The first area must start at or after the 16-byte header and within the file. Reading
  // continues from there, skipping any bytes in between.
  if (offset < kCacheHeaderBytes || !in.seek(offset)) return Fail(why, "first area outside the file");
  // An area takes at least 16 bytes.
  if (count > in.left() / 16) return Fail(why, "area count larger than the file");
  // The count check above bounds this allocation by the file size, so a corrupt count cannot
  // request a huge vector.
  std::vector<AreaRecord> out(count);
  for (AreaRecord& area : out) {
    uint32_t cells = 0;
    if (!in.string(area.name) || !in.string(area.bladeTexture) || !in.string(area.lightMap) || !in.u32(cells))
      return Fail(why, "area cut off");
    // Every cell takes at least its four-byte vertex count, which bounds the resize below.
    if (cells > in.left() / 4) return Fail(why, "cell count larger than the file");
    area.cells.resize(cells);
    for (Patch& patch : area.cells) {
      uint32_t v = 0, i = 0, indexSize = 0;
      if (!in.u32(v)) return Fail(why, "cell cut off");
      // A zero vertex count marks an empty cell: nothing follows, and the patch stays empty.
      if (v == 0) continue;
      if (!in.u32(i) || !in.u32(indexSize)) return Fail(why, "cell cut off");
      if (indexSize != 4) return Fail(why, "index size other than 4");
      if (i % 3) return Fail(why, "indices are not whole triangles");
      // Example: 4 vertices and 6 indices need 4 × 28 + 6 × 4 = 136 bytes. The 64-bit arithmetic
      // keeps counts near 2^32 from overflowing.
      const uint64_t need = static_cast<uint64_t>(v) * 28 + static_cast<uint64_t>(i) * 4;
      if (need > in.left()) return Fail(why, "cell larger than the file");
      patch.vertices.resize(static_cast<size_t>(v) * kVertexFloats);
      patch.indices.resize(i);
      // Both reads already fit, by the need check, so their results are not tested.
      in.bytes(patch.vertices.data(), static_cast<uint64_t>(v) * 28);
      in.bytes(patch.indices.data(), static_cast<uint64_t>(i) * 4);
      for (uint32_t index : patch.indices)
        if (index >= v) return Fail(why, "index past the vertices");
      for (float f : patch.vertices)
        if (!std::isfinite(f)) return Fail(why, "vertex value not finite");
    }
  }
  areas = std::move(out);
  return true;
}

void WriteCacheHeader(std::vector<uint8_t>& out, uint32_t areaCount) {
  PutU32(out, kCacheVersion);
  // The first area always follows the header directly, so the offset written is the header size.
  PutU32(out, kCacheHeaderBytes);
  PutU32(out, areaCount);
  PutU32(out, 0);
}

// Writes fields in exactly the order ParseCache reads them; a change on one side needs the same
// change on the other.
void AppendArea(std::vector<uint8_t>& out, const AreaRecord& area) {
  PutString(out, area.name);
  PutString(out, area.bladeTexture);
  PutString(out, area.lightMap);
  PutU32(out, static_cast<uint32_t>(area.cells.size()));
  for (const Patch& patch : area.cells) {
    const uint32_t v = static_cast<uint32_t>(patch.VertexCount());
    PutU32(out, v);
    if (v == 0) continue;
    PutU32(out, static_cast<uint32_t>(patch.indices.size()));
    // The index size is always 4, since Patch indices are uint32_t, and ParseCache rejects any
    // other size.
    PutU32(out, 4);
    const auto* vb = reinterpret_cast<const uint8_t*>(patch.vertices.data());
    out.insert(out.end(), vb, vb + static_cast<size_t>(v) * 28);
    const auto* ib = reinterpret_cast<const uint8_t*>(patch.indices.data());
    out.insert(out.end(), ib, ib + patch.indices.size() * 4);
  }
}

}  // namespace grass
