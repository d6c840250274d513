/*
 * Implements the ground helpers of the content tools. LoadImage decodes a file read into memory
 * through the engine's image codecs. Relief stitches a row-by-column grid of JPEG tiles into one
 * grey raster and turns grey levels into metres. Land rasterises shapefile polygons into a land
 * mask and precomputes each sample's chamfer distance to the sea, which IsLandAround tests.
 * GroundRadius, LocalAxes and PickBox place things on the globe.
 */
#include "content/trees/Ground.h"

#include <OgreColourValue.h>
#include <OgreDataStream.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "content/globe/GlobeGeometry.h"
#include "content/scenetool/SceneWriter.h"

namespace trees {

Ogre::Image LoadImage(const std::string& path, const std::string& type) {
  std::string bytes;
  if (!scenetool::ReadFile(path, bytes)) throw std::runtime_error("cannot read " + path);
  // The stream wraps the string's buffer without taking ownership. Decoding must therefore finish
  // within this function, while bytes is alive.
  Ogre::DataStreamPtr stream = std::make_shared<Ogre::MemoryDataStream>(&bytes[0], bytes.size(), false, true);
  Ogre::Image image;
  image.load(stream, type);
  return image;
}

Relief::Relief(const std::string& dir) {
  int rows = 0, cols = 0;
  while (std::ifstream(Tile(dir, rows, 0)).good()) ++rows;
  while (rows && std::ifstream(Tile(dir, 0, cols)).good()) ++cols;
  if (!rows || !cols) throw std::runtime_error("no relief tiles in " + dir);
  for (int tr = 0; tr < rows; ++tr)
    for (int tc = 0; tc < cols; ++tc) {
      Ogre::Image tile = LoadImage(Tile(dir, tr, tc), "jpg");
      if (m_Width == 0) {
        m_Tile = static_cast<int>(tile.getWidth());
        m_Width = m_Tile * cols;
        m_Height = m_Tile * rows;
        m_Grey.assign(static_cast<size_t>(m_Width) * m_Height, 0.0f);
      }
      // getColourAt gives the red channel in 0..1, and it is scaled back to 0..255 grey levels.
      for (int y = 0; y < m_Tile; ++y)
        for (int x = 0; x < m_Tile; ++x)
          m_Grey[static_cast<size_t>(tr * m_Tile + y) * m_Width + tc * m_Tile + x] =
              tile.getColourAt(x, y, 0).r * 255.0f;
    }
}

double Relief::Metres(double lat, double lon) const {
  // The raster is equirectangular, with longitude -180..180 mapping to x and latitude 90..-90 to
  // y. Clamping maps longitude 180 and latitude -90 onto the last column and row.
  const int x = std::clamp(static_cast<int>((lon + 180.0) / 360.0 * m_Width), 0, m_Width - 1);
  const int y = std::clamp(static_cast<int>((90.0 - lat) / 180.0 * m_Height), 0, m_Height - 1);
  const double g = m_Grey[static_cast<size_t>(y) * m_Width + x];
  // Grey 95 or less is sea level. For example, grey 128 gives 100 * (e - 1) ≈ 171.8 m.
  return g <= 95.0 ? 0.0 : 100.0 * (std::exp((g - 95.0) / 33.0) - 1.0);
}

std::string Relief::Tile(const std::string& dir, int row, int col) {
  char name[64];
  // Row 2 and column 5 give "/000002/000002_000005.jpg".
  std::snprintf(name, sizeof name, "/%06d/%06d_%06d.jpg", row, row, col);
  return dir + name;
}

Land::Land(const std::string& shapefile) : m_Land(kSamplesPerDegree) {
  for (const globe::Polygon& p : globe::ReadShapefile(shapefile)) globe::FillPolygon(p, 1, m_Land);
  const int w = m_Land.width, h = m_Land.height;
  // The ground length in scene units of one sample step along a meridian.
  const double unitsPerSample = globe::kEarthRadius * M_PI / 180.0 / kSamplesPerDegree;
  std::vector<float> d(m_Land.values.size());
  // Seeds the distance transform: sea samples start at 0 and land samples at a value larger than
  // any real distance.
  for (size_t k = 0; k < d.size(); ++k) d[k] = m_Land.values[k] ? 1e9f : 0.0f;
  std::vector<float> east(h), diagonal(h);
  for (int i = 0; i < h; ++i) {
    // The east step shrinks with the cosine of the latitude of the row's centre, 90 - (i + 0.5) /
    // 20 degrees.
    east[i] = static_cast<float>(unitsPerSample * std::cos((90.0 - (i + 0.5) / kSamplesPerDegree) * M_PI / 180.0));
    diagonal[i] = std::hypot(east[i], static_cast<float>(unitsPerSample));
  }
  const float north = static_cast<float>(unitsPerSample);
  // Columns wrap modulo w, so j = -1 and j = w address the other side of the antimeridian.
  auto at = [&](int i, int j) -> float& { return d[static_cast<size_t>(i) * w + ((j % w) + w) % w]; };
  // Forward, then backward; each row also once more around the antimeridian.
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w + 1; ++j) {
      float& v = at(i, j);
      v = std::min(v, at(i, j - 1) + east[i]);
      if (i > 0) v = std::min({v, at(i - 1, j) + north, at(i - 1, j - 1) + diagonal[i], at(i - 1, j + 1) + diagonal[i]});
    }
  for (int i = h - 1; i >= 0; --i)
    for (int j = w; j >= -1; --j) {
      float& v = at(i, j);
      v = std::min(v, at(i, j + 1) + east[i]);
      if (i + 1 < h)
        v = std::min({v, at(i + 1, j) + north, at(i + 1, j - 1) + diagonal[i], at(i + 1, j + 1) + diagonal[i]});
    }
  m_SeaDistance.resize(d.size());
  // Clamped to fit uint16; any distance of 65535 units or more, including an unreached land
  // sample, is stored as 65535.
  for (size_t k = 0; k < d.size(); ++k) m_SeaDistance[k] = static_cast<uint16_t>(std::min(d[k], 65535.0f));
}

size_t Land::Sample(double lat, double lon, bool& inside) const {
  // Rows count from the north pole and columns from longitude -180. Latitude -90 gives row h and
  // so counts as outside, and columns wrap, so longitude 190 reads as -170.
  const int i = static_cast<int>(std::floor((90.0 - lat) * m_Land.perDegree));
  const int j = static_cast<int>(std::floor((lon + 180.0) * m_Land.perDegree));
  inside = i >= 0 && i < m_Land.height;
  if (!inside) return 0;
  return static_cast<size_t>(i) * m_Land.width + ((j % m_Land.width) + m_Land.width) % m_Land.width;
}

bool Land::IsLand(double lat, double lon) const {
  bool inside;
  const size_t k = Sample(lat, lon, inside);
  return inside && m_Land.values[k] != 0;
}

bool Land::IsLandAround(double lat, double lon, double radius) const {
  bool inside;
  const size_t k = Sample(lat, lon, inside);
  if (!inside || m_Land.values[k] == 0) return false;
  // The place lies anywhere in its sample and the sea's edge anywhere in
  // the sea sample: a sample's diagonal on top, and the chamfer's 8 %.
  const double diagonal = globe::kEarthRadius * M_PI / 180.0 / kSamplesPerDegree * std::sqrt(2.0);
  return m_SeaDistance[k] >= 1.08 * (radius + diagonal);
}

double GroundRadius(const Relief& relief, double lat, double lon) {
  const double unitsPerMetre = globe::kEarthRadius / (globe::kEarthRadiusKm * 1000.0);
  // The 18595 cap applies to the whole radius, not only to the lift above the sea.
  return std::min(globe::kEarthRadius + 3.0 + 2.0 * relief.Metres(lat, lon) * unitsPerMetre, 18595.0);
}

Ogre::Matrix3 LocalAxes(double lat, double lon) {
  const globe::Vec3 p = globe::SpherePoint(lat, lon, 1.0);
  // North is found numerically from a point 0.01 degrees further north, projected onto the tangent
  // plane. east = north × up then makes the frame east, north, up.
  const globe::Vec3 q = globe::SpherePoint(lat + 0.01, lon, 1.0);
  const Ogre::Vector3 up = Ogre::Vector3(p[0], p[1], p[2]).normalisedCopy();
  Ogre::Vector3 north = Ogre::Vector3(q[0] - p[0], q[1] - p[1], q[2] - p[2]);
  north = (north - up * north.dotProduct(up)).normalisedCopy();
  const Ogre::Vector3 east = north.crossProduct(up);
  Ogre::Matrix3 axes;
  axes.FromAxes(east, north, up);
  return axes;
}

scenetool::MeshPart PickBox(const Ogre::Vector3& base, const Ogre::Matrix3& axes, float half, float height) {
  scenetool::MeshPart part;
  part.material = "BaseWhite";
  const Ogre::Vector3 east = axes.GetColumn(0), north = axes.GetColumn(1), up = axes.GetColumn(2);
  // Bit 0 of i picks east, bit 1 north and bit 2 up, with base at the bottom centre. For example,
  // i = 5 gives +half east, -half north and height up. Normals point from the box's centre to each
  // corner.
  for (int i = 0; i < 8; ++i) {
    const Ogre::Vector3 p = base + east * ((i & 1) ? half : -half) + north * ((i & 2) ? half : -half) +
                            up * ((i & 4) ? height : 0.0f);
    part.positions.push_back({p.x, p.y, p.z});
    const Ogre::Vector3 n = (p - base - up * (height * 0.5f)).normalisedCopy();
    part.normals.push_back({n.x, n.y, n.z});
  }
  // Six faces, each seen from outside.
  const uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  // Each quad becomes the triangles (f0, f1, f2) and (f0, f2, f3), keeping its winding.
  for (const auto& f : faces) part.indices.insert(part.indices.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
  return part;
}

}  // namespace trees
