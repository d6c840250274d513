/*
 * Turns world data into globe geometry: it parses ESRI shapefile bytes into polygons, scan-fills
 * them onto a per-degree raster, and reduces the raster samples to grid cells as land fractions or
 * majority labels. It then spreads labels to empty cells, assigns each land cell a relief piece
 * and a texture box, and builds meshes whose vertices are shared within one mesh. The Grid, Raster
 * and kTextureBases conventions link these steps, so the raster density must divide the grid's
 * cells evenly.
 */
#include "content/globe/GlobeGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace globe {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Shapefile headers store integers big-endian, so the most significant byte comes first; the
// caller must make sure that `at + 4` does not pass the end.
uint32_t BigU32(const std::string& b, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
// memcpy copies the four bytes in host order and needs no alignment, which suits offsets in the
// middle of a record.
int32_t LittleI32(const std::string& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
double LittleF64(const std::string& b, size_t at) {
  double v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

}  // namespace

void Polygon::UpdateBounds() {
  // Each extreme starts inverted so that the first point replaces it.
  minLon = minLat = std::numeric_limits<double>::max();
  maxLon = maxLat = -std::numeric_limits<double>::max();
  for (const auto& ring : rings)
    for (const LonLat& p : ring) {
      minLon = std::min(minLon, p.lon);
      maxLon = std::max(maxLon, p.lon);
      minLat = std::min(minLat, p.lat);
      maxLat = std::max(maxLat, p.lat);
    }
  // When there are no points at all, min stays above max; zeroing the bounds keeps them ordered
  // for the box test in PointInPolygon.
  if (minLon > maxLon) minLon = maxLon = minLat = maxLat = 0;
}

std::vector<Polygon> ParseShapefile(const std::string& bytes) {
  // A shapefile starts with file code 9994 and has a fixed 100-byte header before its first
  // record.
  if (bytes.size() < 100 || BigU32(bytes, 0) != 9994) throw std::runtime_error("not a shapefile");
  std::vector<Polygon> polygons;
  size_t at = 100;
  while (at + 8 <= bytes.size()) {
    // The record header holds a record number and then the content length in 16-bit words, so a
    // length field of 28 means 56 bytes.
    const size_t length = static_cast<size_t>(BigU32(bytes, at + 4)) * 2;
    const size_t start = at + 8, end = start + length;
    // Four bytes are the least a record needs to hold its shape type.
    if (end > bytes.size() || length < 4) throw std::runtime_error("shapefile record cut short");
    Polygon polygon;
    const int32_t type = LittleI32(bytes, start);
    // Types 5, 15 and 25 share one prefix: the type, a 32-byte box, part and point counts at 36
    // and 40, part starts at 44, then 16-byte x/y points. Any Z or M data after the points is
    // skipped.
    if (type == 5 || type == 15 || type == 25) {
      if (length < 44) throw std::runtime_error("shapefile polygon cut short");
      const int32_t parts = LittleI32(bytes, start + 36), points = LittleI32(bytes, start + 40);
      // The sizes are summed in size_t, so large counts cannot wrap the int arithmetic before the
      // check against the record length.
      if (parts < 0 || points < 0 || 44 + static_cast<size_t>(parts) * 4 + static_cast<size_t>(points) * 16 > length)
        throw std::runtime_error("shapefile polygon cut short");
      const size_t partsAt = start + 44, pointsAt = partsAt + static_cast<size_t>(parts) * 4;
      for (int32_t k = 0; k < parts; ++k) {
        const int32_t first = LittleI32(bytes, partsAt + 4 * k);
        // Each part runs from its own start index to the next part's start, and the last part runs
        // to the point count.
        const int32_t last = k + 1 < parts ? LittleI32(bytes, partsAt + 4 * (k + 1)) : points;
        if (first < 0 || last > points || first > last) throw std::runtime_error("shapefile part out of range");
        std::vector<LonLat> ring;
        ring.reserve(static_cast<size_t>(last - first));
        for (int32_t p = first; p < last; ++p)
          ring.push_back({LittleF64(bytes, pointsAt + 16 * p), LittleF64(bytes, pointsAt + 16 * p + 8)});
        polygon.rings.push_back(std::move(ring));
      }
    } else if (type != 0) {
      throw std::runtime_error("shapefile holds no polygons (shape type " + std::to_string(type) + ")");
    }
    polygon.UpdateBounds();
    polygons.push_back(std::move(polygon));
    at = end;
  }
  return polygons;
}

std::vector<Polygon> ReadShapefile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  // The whole file is read into memory before parsing.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    return ParseShapefile(bytes);
  } catch (const std::runtime_error& e) {
    // The error is thrown again with the path in front, for example "<path>: shapefile record cut
    // short".
    throw std::runtime_error(path + ": " + e.what());
  }
}

bool PointInPolygon(const Polygon& polygon, double lon, double lat) {
  // The cheap bounding-box test rejects most points before any edges are walked.
  if (lon < polygon.minLon || lon > polygon.maxLon || lat < polygon.minLat || lat > polygon.maxLat) return false;
  bool inside = false;
  for (const auto& ring : polygon.rings) {
    const size_t n = ring.size();
    // Casts a ray east from the point and toggles at each edge it crosses. Using a strict > on
    // both ends counts a vertex that lies on the ray's latitude only once. An empty ring runs no
    // steps.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
      const LonLat& a = ring[i];
      const LonLat& b = ring[j];
      if ((a.lat > lat) != (b.lat > lat) && lon < (b.lon - a.lon) * (lat - a.lat) / (b.lat - a.lat) + a.lon)
        inside = !inside;
    }
  }
  return inside;
}

// At 4 samples a degree the raster is 1440 x 720 samples, all set to 0.
Raster::Raster(int samplesPerDegree)
    : perDegree(samplesPerDegree), width(360 * samplesPerDegree), height(180 * samplesPerDegree),
      values(static_cast<size_t>(width) * height, 0) {}

void FillPolygon(const Polygon& polygon, uint8_t value, Raster& raster) {
  if (polygon.rings.empty()) return;
  const double pd = raster.perDegree;
  // Sample centres land on whole numbers: with pd = 1, latitude 89.5 maps to row 0.0 and longitude
  // -179.5 maps to column 0.0.
  auto rowOf = [&](double lat) { return (90.0 - lat) * pd - 0.5; };
  auto colOf = [&](double lon) { return (lon + 180.0) * pd - 0.5; };
  // Only the rows between the polygon's bounds can hold centres, and they are clamped to the
  // raster.
  const int i0 = std::max(0, static_cast<int>(std::floor(rowOf(polygon.maxLat))));
  const int i1 = std::min(raster.height - 1, static_cast<int>(std::ceil(rowOf(polygon.minLat))));
  if (i0 > i1) return;
  std::vector<std::vector<double>> crossings(static_cast<size_t>(i1 - i0 + 1));
  for (const auto& ring : polygon.rings) {
    const size_t n = ring.size();
    for (size_t k = 0; k < n; ++k) {
      const LonLat& p = ring[k];
      const LonLat& q = ring[(k + 1) % n];
      const double yp = rowOf(p.lat), yq = rowOf(q.lat);
      // A horizontal edge crosses no row centre under the half-open rule below, and skipping it
      // also avoids dividing by zero.
      if (yp == yq) continue;
      const double xp = colOf(p.lon), xq = colOf(q.lon);
      const double ylo = std::min(yp, yq), yhi = std::max(yp, yq);
      // Rows whose centre line y = i satisfies ylo <= i < yhi.
      for (int i = std::max(i0, static_cast<int>(std::ceil(ylo))); i <= i1 && i < yhi; ++i)
        crossings[static_cast<size_t>(i - i0)].push_back(xp + (i - yp) * (xq - xp) / (yq - yp));
    }
  }
  for (int i = i0; i <= i1; ++i) {
    auto& xs = crossings[static_cast<size_t>(i - i0)];
    // Sorted crossings pair up as enter/exit spans under the even-odd rule; an odd leftover
    // crossing is ignored.
    std::sort(xs.begin(), xs.end());
    for (size_t k = 0; k + 1 < xs.size(); k += 2) {
      // The span fills the centres j with x0 <= j < x1. Crossings at 2.3 and 5.0 fill columns 3
      // and 4. Columns are clamped to the raster rather than wrapped.
      const int j0 = std::max(0, static_cast<int>(std::ceil(xs[k])));
      const int j1 = std::min(raster.width, static_cast<int>(std::ceil(xs[k + 1])));
      for (int j = j0; j < j1; ++j) raster.at(i, j) = value;
    }
  }
}

Grid::Grid(double cellDegrees)
    : cellDeg(cellDegrees), rows(static_cast<int>(std::lround(180.0 / cellDegrees))),
      cols(static_cast<int>(std::lround(360.0 / cellDegrees))) {
  // Cells of 0.7° give 257 rows, which span 179.9°, and this throws. Because 360 = 2 x 180, a size
  // that divides 180 also divides 360 for the columns.
  if (std::fabs(rows * cellDeg - 180.0) > 1e-6) throw std::invalid_argument("cell size must divide 180 degrees");
}

namespace {
int SamplesPerCell(const Grid& grid, const Raster& raster) {
  // For example, 0.5° cells on a raster of 4 samples a degree give blocks of 2 x 2 samples.
  const double s = grid.cellDeg * raster.perDegree;
  const int n = static_cast<int>(std::lround(s));
  if (n < 1 || std::fabs(s - n) > 1e-6) throw std::invalid_argument("raster samples must divide the cells");
  return n;
}
}  // namespace

std::vector<float> CellFractions(const Grid& grid, const Raster& raster) {
  const int n = SamplesPerCell(grid, raster);
  std::vector<float> fractions(static_cast<size_t>(grid.rows) * grid.cols, 0.0f);
  for (int r = 0; r < grid.rows; ++r)
    for (int c = 0; c < grid.cols; ++c) {
      int count = 0;
      for (int i = r * n; i < (r + 1) * n; ++i)
        for (int j = c * n; j < (c + 1) * n; ++j) count += raster.at(i, j) != 0;
      // With n = 2 and 3 set samples, the fraction is 0.75.
      fractions[grid.Index(r, c)] = static_cast<float>(count) / static_cast<float>(n * n);
    }
  return fractions;
}

std::vector<uint8_t> CellMajority(const Grid& grid, const Raster& labels, const Raster& mask) {
  const int n = SamplesPerCell(grid, labels);
  if (SamplesPerCell(grid, mask) != n) throw std::invalid_argument("label and mask rasters differ");
  std::vector<uint8_t> out(static_cast<size_t>(grid.rows) * grid.cols, 0);
  // The counts are kept across cells; `seen` records which labels were touched so that only those
  // are reset afterwards.
  std::array<int, 256> counts{};
  std::vector<uint8_t> seen;
  for (int r = 0; r < grid.rows; ++r)
    for (int c = 0; c < grid.cols; ++c) {
      seen.clear();
      for (int i = r * n; i < (r + 1) * n; ++i)
        for (int j = c * n; j < (c + 1) * n; ++j) {
          const uint8_t v = labels.at(i, j);
          // Label 0 and samples outside the mask do not vote.
          if (v == 0 || mask.at(i, j) == 0) continue;
          if (counts[v]++ == 0) seen.push_back(v);
        }
      uint8_t best = 0;
      int bestCount = 0;
      for (uint8_t v : seen) {
        // Equal counts go to the smaller label. The first label seen always wins against the
        // starting count of 0.
        if (counts[v] > bestCount || (counts[v] == bestCount && v < best)) {
          best = v;
          bestCount = counts[v];
        }
        counts[v] = 0;
      }
      out[grid.Index(r, c)] = best;
    }
  return out;
}

void FillNearest(const Grid& grid, std::vector<uint8_t>& labels) {
  // A breadth-first search from every labelled cell at once, seeded in row-major order. Each empty
  // cell takes the label of whichever cell reaches it first, so at equal steps the earlier seed
  // wins.
  std::deque<std::pair<int, int>> queue;
  for (int r = 0; r < grid.rows; ++r)
    for (int c = 0; c < grid.cols; ++c)
      if (labels[grid.Index(r, c)] != 0) queue.emplace_back(r, c);
  while (!queue.empty()) {
    const auto [r, c] = queue.front();
    queue.pop_front();
    const uint8_t label = labels[grid.Index(r, c)];
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc) {
        const int nr = r + dr;
        // Rows stop at the poles, while columns wrap through Index; the queue stores the wrapped
        // column.
        if ((dr == 0 && dc == 0) || nr < 0 || nr >= grid.rows) continue;
        uint8_t& other = labels[grid.Index(nr, c + dc)];
        if (other == 0) {
          other = label;
          queue.emplace_back(nr, grid.Wrap(c + dc));
        }
      }
  }
}

Continent ContinentFromName(const std::string& name) {
  static const std::pair<const char*, Continent> kNames[] = {
      {"Africa", Continent::Africa},
      {"Europe", Continent::Europe},
      {"Asia", Continent::Asia},
      {"North America", Continent::NorthAmerica},
      {"South America", Continent::SouthAmerica},
      {"Oceania", Continent::Oceania},
      {"Antarctica", Continent::Antarctica},
  };
  // The match is exact and case-sensitive, and any other name gives None.
  for (const auto& n : kNames)
    if (name == n.first) return n.second;
  return Continent::None;
}

const char* PieceEntity(Piece piece) {
  // The table is indexed by Piece value, so its order must follow the enum; an out-of-range piece
  // gets entry 0, "".
  static const char* const kNames[kPieceCount] = {
      "",
      "Continent_Africa",
      "Continent_Europa",
      "Continent_Asia",
      "Continent_North America",
      "Continent_South America",
      "Continent_Australia01",
      "Continent_Oceania",
      "Continent_Antarctica",
      "Continent_Arctic",
      "Continent_Crimea",
  };
  return kNames[piece < kPieceCount ? piece : 0];
}

const TextureBase& PieceBase(Piece piece) {
  // The piece is looked up by name in kTextureBases, and a logic_error is thrown if the table
  // lacks that name.
  auto base = [](const char* name) -> const TextureBase& {
    for (const TextureBase& b : kTextureBases)
      if (std::strcmp(b.name, name) == 0) return b;
    throw std::logic_error(std::string("no texture base ") + name);
  };
  switch (piece) {
    case kAfrica: return base("Africa");
    case kEuropa:
    case kAsia: return base("Eurasia");
    case kNorthAmerica: return base("North_America");
    case kSouthAmerica: return base("S_Am_Euro_Islands");
    case kAustralia:
    case kOceania: return base("Australia");
    case kCrimea: return base("Crimea");
    // kNoPiece, kAntarctica and kArctic fall here and use the whole-world box.
    default: return base("Ocean_Poles");
  }
}

namespace {
bool In(double v, double lo, double hi) { return v >= lo && v <= hi; }
}  // namespace

Piece PieceOf(const CellOrigin& cell, bool arcticPiece) {
  const double lat = cell.lat, lon = cell.lon;
  // The Arctic piece: Greenland and the high-Arctic islands (Svalbard, Franz
  // Josef Land, Severnaya Zemlya, the Queen Elizabeth Islands).
  if (arcticPiece && cell.country == "Greenland") return kArctic;
  if (arcticPiece && ((lat >= 76 && In(lon, 5, 35)) || (lat >= 79 && In(lon, 40, 70)) ||
                      (lat >= 78.2 && In(lon, 88, 112)) || (lat >= 74.5 && In(lon, -125, -60))))
    return kArctic;
  switch (cell.continent) {
    case Continent::Africa: return kAfrica;
    case Continent::Europe:
      // Crimea is tested before the Russia rule, so cells in this box stay kCrimea whatever their
      // country.
      if (In(lat, 44.0, 46.05) && In(lon, 32.4, 36.65)) return kCrimea;
      if (cell.country == "Russia") {
        // East of the Urals (and Chukotka past the antimeridian) is Asia;
        // Novaya Zemlya stays with Europe.
        const bool novayaZemlya = lat >= 70.5 && lon < 69.5 && lon > 45;
        if (lon < 0 || (lon > 60 && !novayaZemlya)) return kAsia;
      }
      // Europe-continent cells west of 30° W are split by latitude: north of 10° goes to North
      // America, the rest to South America.
      if (lon < -30) return lat > 10 ? kNorthAmerica : kSouthAmerica;  // overseas parts
      return kEuropa;
    case Continent::Asia:
      if (cell.country == "Turkey" && lon < 29 && lat > 40.5) return kEuropa;  // Thrace
      return kAsia;
    case Continent::NorthAmerica: return kNorthAmerica;
    case Continent::SouthAmerica: return kSouthAmerica;
    case Continent::Oceania: return cell.country == "Australia" ? kAustralia : kOceania;
    case Continent::Antarctica: return kAntarctica;
    case Continent::None: break;
  }
  return kNoPiece;
}

bool ShiftIntoBox(const TextureBase& base, double lonWest, double width, double latSouth, double latNorth,
                  int& shift) {
  constexpr double eps = 1e-9;
  if (latSouth < base.latSouth - eps || latNorth > base.latNorth + eps) return false;
  // Shifts are tried in the order 0, +1, -1, and the first that fits wins. For the North_America
  // box (-190..-10), a 1° cell at lonWest 175 fails with 0 and +1 but fits with -1 at -185..-184.
  for (int k : {0, 1, -1}) {
    const double w = lonWest + 360.0 * k;
    if (w >= base.lonWest - eps && w + width <= base.lonEast + eps) {
      shift = k;
      return true;
    }
  }
  return false;
}

Piece PieceInBox(Piece piece, const Grid& grid, int r, int c, int& shift) {
  if (piece == kNoPiece) return piece;
  // Vertex row r is the cell's north edge and row r + 1 its south edge.
  const double south = grid.VertexLat(r + 1), north = grid.VertexLat(r), west = grid.VertexLon(c);
  if (ShiftIntoBox(PieceBase(piece), west, grid.cellDeg, south, north, shift)) return piece;
  // The pole piece is chosen by the hemisphere of the cell centre; its whole-world box needs no
  // shift.
  const Piece pole = grid.CellLat(r) >= 0 ? kArctic : kAntarctica;
  shift = 0;
  return pole;
}

Vec3 SpherePoint(double latDeg, double lonDeg, double radius) {
  // The z axis points to the north pole, and (0°, 0°) maps to (0, -R, 0) while (0°, 90° E) maps to
  // (R, 0, 0).
  const double lat = latDeg * kPi / 180.0, lon = lonDeg * kPi / 180.0;
  return {static_cast<float>(radius * std::cos(lat) * std::sin(lon)),
          static_cast<float>(-radius * std::cos(lat) * std::cos(lon)), static_cast<float>(radius * std::sin(lat))};
}

CellMeshBuilder::CellMeshBuilder(const Grid& grid, const VertexSource& source, const TextureBase* base)
    : m_Grid(grid), m_Source(source), m_Base(base) {}

uint32_t CellMeshBuilder::Vertex(int r, int cu) {
  // Unwrapped columns run from -cols to 2·cols; adding 2·cols keeps them below the stride of
  // 4·cols + 1, so each (row, column) pair gets its own key. Columns cu and cu + cols stay
  // separate vertices because their UVs differ.
  const int64_t key = static_cast<int64_t>(r) * (4 * static_cast<int64_t>(m_Grid.cols) + 1) + cu + 2 * m_Grid.cols;
  const auto found = m_Vertices.find(key);
  if (found != m_Vertices.end()) return found->second;
  const uint32_t index = static_cast<uint32_t>(m_Mesh.positions.size());
  m_Mesh.positions.push_back(m_Source.position(r, cu));
  // Normals are added only when the source supplies them, so normals is either parallel to
  // positions or empty.
  if (m_Source.normal) m_Mesh.normals.push_back(m_Source.normal(r, cu));
  if (m_Base) {
    const double lon = m_Grid.VertexLon(cu), lat = m_Grid.VertexLat(r);
    // The UVs are linear in the box. In Africa (-26..64, -40..40), longitude 19 and latitude 0
    // give (0.5, 0.5).
    m_Mesh.uvs.push_back({static_cast<float>((lon - m_Base->lonWest) / (m_Base->lonEast - m_Base->lonWest)),
                          static_cast<float>((m_Base->latNorth - lat) / (m_Base->latNorth - m_Base->latSouth))});
  }
  m_Vertices.emplace(key, index);
  return index;
}

void CellMeshBuilder::AddCell(int r, int c, int shift) {
  const int cu = c + shift * m_Grid.cols;
  const uint32_t a = Vertex(r, cu), b = Vertex(r, cu + 1), d = Vertex(r + 1, cu + 1), cc = Vertex(r + 1, cu);
  // a b  (north)
  // c d  (south); clockwise seen from outside as the sphere's faces are.
  if (r != 0) m_Mesh.indices.insert(m_Mesh.indices.end(), {a, b, cc});
  if (r + 1 != m_Grid.rows) m_Mesh.indices.insert(m_Mesh.indices.end(), {b, d, cc});
}

void AddFacing(std::vector<uint32_t>& indices, const std::vector<Vec3>& positions, uint32_t a, uint32_t b,
               uint32_t c, const Vec3& outward) {
  const Vec3& pa = positions[a];
  const Vec3& pb = positions[b];
  const Vec3& pc = positions[c];
  const double u[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  const double v[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
  // This is the cross product of the two edges leaving a.
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  // Anticlockwise faces are culled: a front face's right-hand normal points inward.
  if (n[0] * outward[0] + n[1] * outward[1] + n[2] * outward[2] < 0)
    indices.insert(indices.end(), {a, b, c});
  else
    indices.insert(indices.end(), {a, c, b});
}

std::string LinkedSceneName(const std::string& entity, const std::function<bool(const std::string&)>& isLinked) {
  if (isLinked(entity)) return entity;
  // For example, "Continent_Australia01" tries itself and then "Continent_Australia". A
  // one-character name is tried twice unchanged.
  const std::string shorter = entity.size() < 2 ? entity : entity.substr(0, entity.size() - 2);
  if (isLinked(shorter)) return shorter;
  return "";
}

}  // namespace globe
