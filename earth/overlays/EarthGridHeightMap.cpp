/*
 * Builds, stores and reads a raster of surface radii measured from the globe's centre. Compute
 * gathers the world-space triangles of the named ocean and continent entities. ComputeFromMeshes
 * then casts a ray per cell through each mesh and keeps, per cell, the largest distance found over
 * all meshes. Load and LoadFromBytes accept a cache only when its header, its size and every cell
 * agree, and then swap it in whole. Save writes only a usable raster, and GetHeight blends the
 * four cells around a point, wrapping in longitude.
 */
#include "earth/overlays/EarthGridHeightMap.h"

#include <OgreEntity.h>
#include <OgreMath.h>
#include <OgreRay.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "Engine/Astro/AstroClock.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/SplinePath.h"

namespace {

// Six 4-byte fields make up the header.
constexpr size_t kHeaderSize = 24;
// The largest raster a cache may describe (a step of 0.05 degrees).
constexpr double kMaxColumns = 7200.0;
// 7200 columns by 3600 rows is 25,920,000 cells, which is 103,680,000 bytes of floats.
constexpr uint64_t kMaxCells = 7200ull * 3600ull;

// memcpy reads the value in host byte order without needing aligned storage.
template <typename T>
T Read(const std::vector<char>& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

template <typename T>
void Put(std::vector<char>& bytes, T value) {
  const char* p = reinterpret_cast<const char*>(&value);
  bytes.insert(bytes.end(), p, p + sizeof(T));
}

// A step of a raster that fits: finer steps would make column counts past
// what an integer holds.
bool ValidStep(float step) {
  // Example: a step of 0.05 gives 360 / 0.05 = 7200 columns and passes, while a step of 0.04 gives
  // 9000 columns and fails. Zero, negative and non-finite steps also fail.
  return std::isfinite(step) && step > 0.0f && step <= 180.0f && 360.0 / step <= kMaxColumns;
}

}  // namespace

const char* const CEarthGridHeightMap::kMeshNames[10] = {
    "Ocean01",          "Continent_Arctic",        "Continent_Australia01",   "Continent_Oceania",
    "Continent_South America", "Continent_North America", "Continent_Asia", "Continent_Europa",
    "Continent_Antarctica",    "Continent_Africa"};

bool CEarthGridHeightMap::Load(const std::string& fileName) {
  std::vector<char> bytes;
  try {
    // Any exception from reading counts as a missing cache.
    bytes = LoadStringsFromFile(fileName, LoadAsBytes);
  } catch (const std::exception&) {
    return false;
  }
  return LoadFromBytes(bytes);
}

bool CEarthGridHeightMap::LoadFromBytes(const std::vector<char>& bytes) {
  if (bytes.size() < kHeaderSize) return false;
  // The words at offsets 4, 12 and 20 are the zero words ToBytes writes; they are not checked.
  const uint32_t width = Read<uint32_t>(bytes, 0);
  const uint32_t height = Read<uint32_t>(bytes, 8);
  const float step = Read<float>(bytes, 16);
  if (!ValidStep(step) || width == 0 || height == 0) return false;
  // The dimensions are those the step gives.
  if (width != static_cast<uint32_t>(360.0f / step) || height != static_cast<uint32_t>(180.0f / step))
    return false;
  // Example: a step of 1 gives 360 x 180 = 64,800 cells, so the file must be exactly 24 + 259,200
  // bytes long.
  const uint64_t cells = static_cast<uint64_t>(width) * height;
  if (cells > kMaxCells || bytes.size() != kHeaderSize + cells * sizeof(float)) return false;
  // The cells are parsed into a local vector, so a rejected cache leaves the current raster
  // untouched.
  std::vector<float> values(static_cast<size_t>(cells));
  std::memcpy(values.data(), bytes.data() + kHeaderSize, values.size() * sizeof(float));
  // A cell at or below zero is a direction that missed every mesh. Such a cache is rejected, which
  // makes Init compute the raster again.
  for (float v : values)
    if (!std::isfinite(v) || v <= 0.0f) return false;
  m_Width = width;
  m_Height = height;
  m_Step = step;
  m_Cells.swap(values);
  return true;
}

void CEarthGridHeightMap::CollectMeshes(Ogre::SceneManager* sceneManager) {
  for (const char* name : kMeshNames) {
    // Each name gets an entry, emptied first. An entity that is missing leaves its entry empty, so
    // it adds no hits.
    MeshData& data = m_Meshes[name];
    data.vertices.clear();
    data.indices.clear();
    if (!sceneManager || !sceneManager->hasEntity(name)) continue;
    Ogre::Entity* entity = sceneManager->getEntity(name);
    Ogre::SceneNode* node = entity->getParentSceneNode();
    // Vertices are moved into world space with the node's derived transform; an entity without a
    // node keeps its mesh coordinates.
    const Ogre::Vector3 position = node ? node->_getDerivedPosition() : Ogre::Vector3::ZERO;
    const Ogre::Quaternion orientation = node ? node->_getDerivedOrientation() : Ogre::Quaternion::IDENTITY;
    const Ogre::Vector3 scale = node ? node->_getDerivedScale() : Ogre::Vector3::UNIT_SCALE;
    GetMeshVerticesAndIndices(position, orientation, scale, entity->getMesh(), data.vertices, data.indices);
  }
}

void CEarthGridHeightMap::Compute(float step, Ogre::SceneManager* sceneManager) {
  CollectMeshes(sceneManager);
  ComputeFromMeshes(step);
}

void CEarthGridHeightMap::ComputeFromMeshes(float step) {
  // The raster is emptied first. An invalid step therefore leaves the width, height and cells at
  // zero, while m_Step keeps the rejected value.
  m_Cells.clear();
  m_Width = m_Height = 0;
  m_Step = step;
  if (!ValidStep(step)) return;
  m_Width = static_cast<uint32_t>(360.0f / step);
  m_Height = static_cast<uint32_t>(180.0f / step);
  // Every cell starts at 0, the value IsUsable rejects, until some mesh hits it.
  m_Cells.assign(static_cast<size_t>(m_Width) * m_Height, 0.0f);

  // The rays start at the centre and point at the raster's points. For
  // every mesh the first triangle in index order that a ray hits gives the
  // mesh's distance along that ray. A triangle can only be hit by the rays
  // inside the cone of its corners' directions, so each triangle is tested
  // against the rays of that cone only, in index order; the outcome is the
  // same as testing every triangle against every ray.
  const size_t cellCount = m_Cells.size();
  std::vector<char> hit(cellCount);
  std::vector<Ogre::Vector3> directions(cellCount);
  for (uint32_t i = 0; i < m_Height; ++i)
    for (uint32_t j = 0; j < m_Width; ++j) {
      Ogre::Vector3 d;
      // Row i is latitude i*step - 90 and column j is longitude j*step. With a step of 1 the last
      // row is latitude 89 and the last column longitude 359.
      LatLongToSpherePoint(d, static_cast<float>(i) * step - 90.0f, 1.0f, static_cast<float>(j) * step);
      directions[static_cast<size_t>(i) * m_Width + j] = d;
    }

  // A ray through a corner or along an edge shared by several triangles
  // can slip between them by rounding; a ray that met none of a mesh's
  // triangles is cast once more, turned by a hundredth of a degree.
  std::vector<Ogre::Vector3> nudged(cellCount);
  // One fixed rotation is applied to every ray, so each nudged ray lies 0.01 degrees from its
  // cell's direction.
  const Ogre::Quaternion nudge(Ogre::Degree(0.01f), Ogre::Vector3(1.0f, 2.0f, 3.0f).normalisedCopy());
  for (size_t k = 0; k < cellCount; ++k) nudged[k] = nudge * directions[k];

  for (const auto& entry : m_Meshes) {
    // hit is reset for each mesh, so every mesh reports its own first hit per ray. The cell keeps
    // the largest distance over all meshes, which is the outer surface.
    std::fill(hit.begin(), hit.end(), 0);
    CastRays(entry.second, directions, hit);
    // The nudged pass reaches only the cells that the exact rays missed, because testCell skips
    // cells already hit.
    CastRays(entry.second, nudged, hit);
  }
}

void CEarthGridHeightMap::CastRays(const MeshData& mesh, const std::vector<Ogre::Vector3>& directions,
                                   std::vector<char>& hit) {
  const float step = m_Step;
  {
    const size_t triangles = mesh.indices.size() / 3;
    for (size_t t = 0; t < triangles; ++t) {
      const uint32_t ia = mesh.indices[3 * t], ib = mesh.indices[3 * t + 1], ic = mesh.indices[3 * t + 2];
      if (ia >= mesh.vertices.size() || ib >= mesh.vertices.size() || ic >= mesh.vertices.size()) continue;
      const Ogre::Vector3& a = mesh.vertices[ia];
      const Ogre::Vector3& b = mesh.vertices[ib];
      const Ogre::Vector3& c = mesh.vertices[ic];
      // These are the corners' unit directions; a corner lying at the centre has a zero direction.
      const Ogre::Vector3 da = a.normalisedCopy(), db = b.normalisedCopy(), dc = c.normalisedCopy();
      Ogre::Vector3 centre = da + db + dc;
      // The cone of the corners' directions; a triangle that surrounds the
      // centre's view widely is tested against every ray.
      bool everywhere = centre.squaredLength() < 1e-6f || da.isZeroLength() || db.isZeroLength() ||
                        dc.isZeroLength();
      // The cone's half-angle in radians is the widest corner angle from the centre direction plus
      // a margin of 1e-3, so that a ray on the cone's edge is still tested.
      float radius = 0.0f;
      if (!everywhere) {
        centre.normalise();
        const float minCos = std::min({centre.dotProduct(da), centre.dotProduct(db), centre.dotProduct(dc)});
        radius = std::acos(std::max(-1.0f, std::min(1.0f, minCos))) + 1e-3f;
        // A cone of 90 degrees or more cannot be mapped to a band of latitudes, so such a triangle
        // is tested against every ray.
        everywhere = radius >= Ogre::Math::HALF_PI;
      }
      // By default every row is tested and, through a lonSpan of 180, every column.
      uint32_t rowFirst = 0, rowLast = m_Height - 1;
      float centreLat = 0, centreLon = 0, lonSpan = 180.0f;
      if (!everywhere) {
        // Latitude comes from the centre's z component and longitude from atan2(x, -y), both in
        // degrees.
        centreLat = Ogre::Math::RadiansToDegrees(std::asin(std::max(-1.0f, std::min(1.0f, centre.z))));
        centreLon = Ogre::Math::RadiansToDegrees(std::atan2(centre.x, -centre.y));
        const float radiusDeg = Ogre::Math::RadiansToDegrees(radius);
        const float south = centreLat - radiusDeg, north = centreLat + radiusDeg;
        // Example: with a step of 1, a centre latitude of 10 and a cone radius of 2 degrees, the
        // rows run from floor(98) = 98 to ceil(102) = 102, clamped to the raster.
        rowFirst = static_cast<uint32_t>(std::max(0.0f, std::floor((south + 90.0f) / step)));
        rowLast = static_cast<uint32_t>(std::min(static_cast<float>(m_Height - 1), std::ceil((north + 90.0f) / step)));
        // Longitudes within the cone, when it holds no pole.
        if (south > -89.0f && north < 89.0f) {
          // The half-width in longitude grows as 1/cos of the latitude nearest a pole. When the
          // cone reaches beyond 89 degrees, the whole row is tested.
          const float maxAbsLat = std::max(std::fabs(south), std::fabs(north));
          const float s = std::sin(radius) / std::cos(Ogre::Math::DegreesToRadians(maxAbsLat));
          // asin(s) gives the half-width in longitude, and one step is added to cover cell
          // rounding. An s of 1 or more means the cone wraps around, so the whole row is tested.
          lonSpan = s >= 1.0f ? 180.0f : Ogre::Math::RadiansToDegrees(std::asin(s)) + step;
        }
      }
      const Ogre::Vector3 origin = Ogre::Vector3::ZERO;
      auto testCell = [&](size_t cell) {
        if (hit[cell]) return;
        // Both faces of the triangle count, so the triangle's winding does not matter.
        const std::pair<bool, Ogre::Real> r =
            Ogre::Math::intersects(Ogre::Ray(origin, directions[cell]), a, b, c, true, true);
        if (r.first) {
          hit[cell] = 1;
          // The cell keeps the larger of this mesh's distance and the distances of earlier meshes.
          m_Cells[cell] = std::max(m_Cells[cell], static_cast<float>(r.second));
        }
      };
      for (uint32_t i = rowFirst; i <= rowLast; ++i) {
        const size_t row = static_cast<size_t>(i) * m_Width;
        if (lonSpan >= 180.0f) {
          for (uint32_t j = 0; j < m_Width; ++j) testCell(row + j);
          continue;
        }
        // Example: a centre longitude of -2, a span of 3 and a step of 1 give j from -5 to 1, and
        // j = -5 wraps to column 355 of a 360-column row.
        const int jFirst = static_cast<int>(std::floor((centreLon - lonSpan) / step));
        const int jLast = static_cast<int>(std::ceil((centreLon + lonSpan) / step));
        for (int j = jFirst; j <= jLast; ++j) {
          int w = j % static_cast<int>(m_Width);
          if (w < 0) w += static_cast<int>(m_Width);
          testCell(row + static_cast<size_t>(w));
        }
      }
    }
  }
}

bool CEarthGridHeightMap::IsUsable() const {
  // The size must match the dimensions so that GetHeight's indexing stays inside the cells.
  if (m_Cells.empty() || m_Cells.size() != static_cast<size_t>(m_Width) * m_Height) return false;
  for (float v : m_Cells)
    if (!std::isfinite(v) || v <= 0.0f) return false;
  return true;
}

std::vector<char> CEarthGridHeightMap::ToBytes() const {
  std::vector<char> bytes;
  bytes.reserve(kHeaderSize + m_Cells.size() * sizeof(float));
  Put<uint32_t>(bytes, m_Width);
  // Zero words after the width, the height and the step fill the 24-byte header that LoadFromBytes
  // reads.
  Put<uint32_t>(bytes, 0);
  Put<uint32_t>(bytes, m_Height);
  Put<uint32_t>(bytes, 0);
  Put<float>(bytes, m_Step);
  Put<uint32_t>(bytes, 0);
  const char* cells = reinterpret_cast<const char*>(m_Cells.data());
  // The cells are written in memory order: row by row from latitude -90, each row from longitude
  // 0.
  bytes.insert(bytes.end(), cells, cells + m_Cells.size() * sizeof(float));
  return bytes;
}

bool CEarthGridHeightMap::Save(const std::string& fileName) const {
  // The path is relative, so it is resolved against the working directory.
  return SaveToPath(std::string("Resources") + "/" + fileName);
}

bool CEarthGridHeightMap::SaveToPath(const std::string& path) const {
  if (!IsUsable()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const std::vector<char> bytes = ToBytes();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The result is true only when the whole buffer was written without a stream error.
  return static_cast<bool>(out);
}

float CEarthGridHeightMap::GetHeight(float latitude, float longitude) const {
  // An empty or invalid raster gives 0, and SurfaceRadius in the grid parts turns that 0 into the
  // globe radius.
  if (m_Cells.empty() || m_Width == 0 || m_Height == 0 || !ValidStep(m_Step)) return 0.0f;
  if (!std::isfinite(latitude)) latitude = 0.0f;
  if (!std::isfinite(longitude)) longitude = 0.0f;
  // a is the latitude shifted to 0..180; a non-finite latitude or longitude counts as 0.
  const float a = std::max(0.0f, std::min(180.0f, latitude + 90.0f));
  float lon = std::fmod(longitude, 360.0f);
  if (lon < 0.0f) lon += 360.0f;
  if (lon >= 360.0f) lon = 0.0f;  // a tiny negative value rounds up to 360

  // Example: with a step of 1, latitude 10.5 gives a = 100.5, row 100 and fa 0.5. Longitude -0.25
  // becomes 359.75, giving column 359 and fl 0.75, and the next column wraps to 0.
  const uint32_t row = std::min(static_cast<uint32_t>(a / m_Step), m_Height - 1);
  const float fa = std::fmod(a, m_Step) / m_Step;
  const uint32_t col = std::min(static_cast<uint32_t>(lon / m_Step), m_Width - 1);
  const float fl = std::fmod(lon, m_Step) / m_Step;
  // The column after the last wraps to column 0 across longitude 0.
  const uint32_t next = col + 1 >= m_Width ? 0 : col + 1;
  auto cell = [&](uint32_t r, uint32_t c) { return m_Cells[static_cast<size_t>(r) * m_Width + c]; };
  const float h0 = fl * cell(row, next) + (1.0f - fl) * cell(row, col);
  // The top row has no row above it. Example: latitude 90 gives a = 180, row 179 at a step of 1
  // and fa 0, so h0 alone is returned.
  if (row + 1 < m_Height) {
    const float h1 = fl * cell(row + 1, next) + (1.0f - fl) * cell(row + 1, col);
    return h0 * (1.0f - fa) + h1 * fa;
  }
  return h0;
}
