// The grass of one region without the engine: scattering blades over a
// surface mesh by a density map, building the patch geometry of each cell
// of the region's longitude x latitude grid, and the cache file
// "grass.bin". The grass areas of the scene and the content tool that ships
// a finished cache both build with these functions.
//
// Longitude and latitude (radians): the direction (0, -1, 0) turned by the
// latitude about (-1, 0, 0) and then by the longitude about (0, 0, 1); the
// globe's Z axis is its polar axis.
//
// Cache file (little-endian): u32 version 2, u32 offset of the first area
// (16), u32 area count, u32 reserved; per area three strings (name, blade
// texture, light map: u32 length, text, zero bytes to a multiple of four),
// u32 cell count; per cell u32 vertex count V (0: empty, nothing follows),
// u32 index count I, u32 index size (4), V x 28 bytes of vertices
// (position, blade UV, light-map UV), I x u32 indices.
#pragma once

#include <OgreVector.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace grass {

constexpr uint32_t kCacheVersion = 2;
constexpr uint32_t kCacheHeaderBytes = 16;
constexpr size_t kVertexFloats = 7;  // 28 bytes

Ogre::Vector3 Direction(float lon, float lat);
void LonLat(const Ogre::Vector3& point, float& lon, float& lat);

struct SurfaceTriangle {
  Ogre::Vector3 p[3];
  Ogre::Vector2 uv[3];
  float minLon, minLat, maxLon, maxLat;
};

struct Rect {
  float minLon = 3.4e38f, minLat = 3.4e38f, maxLon = -3.4e38f, maxLat = -3.4e38f;
};

// A triangle of the surface with its angle rectangle; the area rectangle
// grows by it.
SurfaceTriangle MakeTriangle(const Ogre::Vector3 p[3], const Ogre::Vector2 uv[3], Rect& area);

struct Params {
  int grassCount = 10000;
  int verticalSubdivs = 2;
  int horizontalSubdivs = 3;
  float totalScale = 100.0f, scaleDelta = 0.15f, minScale = 0.5f;
};

// Blade counts above this are cut to it; a tuning value can be anything.
constexpr int kMaxGrassCount = 1000000;
// Draws a scatter may take per blade before it gives up.
constexpr int kAttemptsPerBlade = 100;

struct Blade {
  Ogre::Vector3 position;
  Ogre::Vector2 uv;
  float rotation = 0, scale = 1;
  int cell = 0;
};

// The first triangle (in order) whose rectangle holds (lon, lat) and that
// the ray from the centre along the direction meets, both faces counting:
// the point and its barycentric texture coordinates.
bool FindSurfacePoint(const std::vector<SurfaceTriangle>& triangles, float lon, float lat, Ogre::Vector3& point,
                      Ogre::Vector2& uv);
// The surface texture coordinates under a point; (0, 0) when none.
Ogre::Vector2 GetSurfaceUV(const std::vector<SurfaceTriangle>& triangles, const Ogre::Vector3& point);

using Random = std::function<float()>;                // uniform in [0, 1]
using Density = std::function<float(float u, float v)>;  // red channel in [0, 1]

// Scatters up to params.grassCount blades (clamped to 0..kMaxGrassCount)
// uniformly over the sphere inside the area rectangle, where the surface is
// and the density (with a jitter) reaches the minimum scale. An area
// without triangles gets none, and the draws stop after kAttemptsPerBlade
// per wanted blade (`exhausted` tells whether they did).
std::vector<Blade> ScatterBlades(const std::vector<SurfaceTriangle>& triangles, const Rect& area,
                                 const Params& params, const Density& density, const Random& random,
                                 bool* exhausted = nullptr);

// The blade mesh: positions standing along +Z and texture coordinates.
struct Sample {
  std::vector<Ogre::Vector3> positions;
  std::vector<Ogre::Vector2> uvs;
  std::vector<uint16_t> indices;
};

// Finished geometry of one cell (empty when no blade fell into it).
struct Patch {
  std::vector<float> vertices;  // kVertexFloats a vertex
  std::vector<uint32_t> indices;
  size_t VertexCount() const { return vertices.size() / kVertexFloats; }
  bool Empty() const { return vertices.empty(); }
  Ogre::AxisAlignedBox Bounds() const;
};

// The blades of one cell, each the sample turned to stand on the globe,
// turned about its up axis, scaled and moved to its place; the light-map
// coordinates come from the surface under each vertex.
Patch BuildPatch(const std::vector<Blade>& blades, int cell, const Sample& sample,
                 const std::vector<SurfaceTriangle>& triangles);

struct AreaRecord {
  std::string name, bladeTexture, lightMap;
  std::vector<Patch> cells;
};

// Checks and reads a whole cache: version 2, every count and length within
// the file (sizes computed in 64 bits), index size 4, whole triangles,
// every index below its cell's vertex count. False, with the reason, for
// anything else; nothing is half read.
bool ParseCache(const void* data, size_t size, std::vector<AreaRecord>& areas, std::string& why);
void WriteCacheHeader(std::vector<uint8_t>& out, uint32_t areaCount);
void AppendArea(std::vector<uint8_t>& out, const AreaRecord& area);

}  // namespace grass
