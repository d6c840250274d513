/*
 * Builds the political map in stages that run in order. ReadCountries pulls rows from a GeoPackage
 * through SQLite and decodes each geometry blob with WkbReader. RasteriseCountries scanline-fills
 * the rings into a raster of country numbers. CountryNeighbours and ColourCountries derive
 * adjacency and a colouring from a whole-world raster, and PaintPolitical draws a raster with
 * those colours. Country numbers are positions in the countries vector plus one, with 0 for the
 * sea.
 */
#include "content/globetex/Political.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>

namespace globetex {

// Seven pale colours indexed by the values ColourCountries returns; PaintPolitical throws for any
// index past the last.
const uint8_t kLandColours[kPoliticalColours][3] = {
    {244, 227, 161},  // pale yellow
    {240, 190, 180},  // rose
    {205, 228, 170},  // pale green
    {247, 206, 150},  // peach
    {230, 200, 222},  // mauve
    {218, 214, 168},  // khaki
    {250, 236, 214},  // cream
};
const uint8_t kSeaColour[3] = {118, 164, 214};

namespace {

// Bounds-checked reading of WKB.
class WkbReader {
 public:
  // Every read checks the bytes left and returns false without advancing when too few remain.
  WkbReader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

  bool Byte(uint8_t& v) {
    if (m_Pos + 1 > m_Size) return false;
    v = m_Data[m_Pos++];
    return true;
  }
  bool U32(uint32_t& v) {
    if (m_Pos + 4 > m_Size) return false;
    const uint8_t* p = m_Data + m_Pos;
    v = m_Little ? (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24)
                 : (uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24);
    m_Pos += 4;
    return true;
  }
  bool Double(double& v) {
    if (m_Pos + 8 > m_Size) return false;
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = m_Data[m_Pos + (m_Little ? i : 7 - i)];
    std::memcpy(&v, b, 8);  // the host is little-endian
    m_Pos += 8;
    return true;
  }
  size_t Left() const { return m_Size - m_Pos; }
  void SetLittle(bool little) { m_Little = little; }

  // Byte order and type of a geometry; dims = coordinates a point.
  bool Header(uint32_t& base, int& dims) {
    uint8_t order;
    uint32_t type;
    if (!Byte(order) || order > 1) return false;
    SetLittle(order == 1);
    // ISO WKB types add 1000 for Z, 2000 for M and 3000 for ZM, so e.g. 3003 is a ZM polygon with
    // base 3 and dims 4.
    if (!U32(type) || type >= 4000) return false;
    base = type % 1000;
    static const int extra[4] = {0, 1, 1, 2};  // 2D, Z, M, ZM
    dims = 2 + extra[type / 1000];
    return true;
  }

  bool Polygon(int dims, std::vector<std::vector<LonLat>>& rings) {
    uint32_t count;
    // Each ring needs at least its 4-byte point count, so a count that cannot fit in the remaining
    // bytes is rejected before anything is allocated.
    if (!U32(count) || count > Left() / 4) return false;
    for (uint32_t r = 0; r < count; ++r) {
      uint32_t points;
      // Each point takes 8 bytes per coordinate, e.g. 24 for a Z point, which bounds the ring's
      // allocation by the bytes left.
      if (!U32(points) || points > Left() / (8u * dims)) return false;
      std::vector<LonLat> ring(points);
      for (LonLat& p : ring) {
        double skip;
        if (!Double(p.lon) || !Double(p.lat)) return false;
        for (int d = 2; d < dims; ++d)
          if (!Double(skip)) return false;
        if (!std::isfinite(p.lon) || !std::isfinite(p.lat)) return false;
      }
      // Rings of fewer than three points are skipped without failing the read.
      if (ring.size() >= 3) rings.push_back(std::move(ring));
    }
    return true;
  }

 private:
  const uint8_t* m_Data;
  size_t m_Size;
  size_t m_Pos = 0;
  // Each Header sets this, so a MultiPolygon part may use a different byte order than its
  // container.
  bool m_Little = true;
};

}  // namespace

bool ReadGeoPackagePolygons(const uint8_t* blob, size_t size, std::vector<std::vector<LonLat>>& rings) {
  // Eight fixed bytes precede the envelope: the "GP" magic, then bytes 2 to 7, of which only the
  // flags at byte 3 are read here.
  if (size < 8 || blob[0] != 'G' || blob[1] != 'P') return false;
  const uint8_t flags = blob[3];
  static const size_t envelopeBytes[8] = {0, 32, 48, 48, 64, 0, 0, 0};
  const int envelope = (flags >> 1) & 7;
  if (envelope > 4 || (flags & 0x10)) return false;  // unknown envelope, or empty
  const size_t start = 8 + envelopeBytes[envelope];
  if (start > size) return false;
  WkbReader reader(blob + start, size - start);
  // Rings go to a local vector first, so a blob that fails partway appends nothing to the caller's
  // vector.
  std::vector<std::vector<LonLat>> read;
  uint32_t base;
  int dims;
  if (!reader.Header(base, dims)) return false;
  // WKB type 3 is a Polygon; type 6 is a MultiPolygon whose parts each carry their own header.
  if (base == 3) {
    if (!reader.Polygon(dims, read)) return false;
  } else if (base == 6) {
    uint32_t count;
    // Each part takes at least 9 bytes (order, type and ring count), which bounds the part count.
    if (!reader.U32(count) || count > reader.Left() / 9) return false;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t partBase;
      int partDims;
      if (!reader.Header(partBase, partDims) || partBase != 3 || !reader.Polygon(partDims, read)) return false;
    }
  } else {
    return false;
  }
  rings.insert(rings.end(), read.begin(), read.end());
  return true;
}

void UpdateBounds(Country& c) {
  // With no rings the bounds stay at these sentinels, min above max, so the box tests in
  // RasteriseCountries skip the country.
  c.minLon = c.minLat = 1e9;
  c.maxLon = c.maxLat = -1e9;
  for (const auto& ring : c.rings) {
    for (const LonLat& p : ring) {
      c.minLon = std::min(c.minLon, p.lon);
      c.maxLon = std::max(c.maxLon, p.lon);
      c.minLat = std::min(c.minLat, p.lat);
      c.maxLat = std::max(c.maxLat, p.lat);
    }
  }
}

std::vector<Country> ReadCountries(const std::string& path, const std::string& table) {
  sqlite3* db = nullptr;
  // SQLite can return a handle even when opening fails, so it is closed in either case; closing a
  // null handle does nothing.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path + ": " + message);
  }
  // The table's name is an identifier: quoted, with its quotes doubled.
  std::string quoted = "\"";
  // A name such as a"b becomes "a""b", so no character of the name can end the identifier early.
  for (char ch : table) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  quoted += "\"";
  const std::string sql = "SELECT NAME, geom FROM " + quoted + " ORDER BY fid";
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(db);
    sqlite3_close(db);
    throw std::runtime_error("cannot read the countries of " + path + ": " + message);
  }
  std::vector<Country> countries;
  int step;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    Country c;
    const unsigned char* name = sqlite3_column_text(statement, 0);
    c.name = name ? reinterpret_cast<const char*>(name) : "";
    const void* blob = sqlite3_column_blob(statement, 1);
    const int bytes = sqlite3_column_bytes(statement, 1);
    // Rows with a NULL or unreadable geometry, or with only degenerate rings, are skipped, so
    // country numbers follow the kept rows only.
    if (!blob || !ReadGeoPackagePolygons(static_cast<const uint8_t*>(blob), static_cast<size_t>(bytes), c.rings) ||
        c.rings.empty())
      continue;
    UpdateBounds(c);
    countries.push_back(std::move(c));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  // step holds the last result of sqlite3_step, so an error that ended the loop early is reported
  // here, after the handles are released.
  if (step != SQLITE_DONE) throw std::runtime_error("cannot read the countries of " + path);
  // The raster stores i + 1 in 16 bits with 0 as the sea, so the count is kept below 65535.
  if (countries.size() >= 65535) throw std::runtime_error("too many countries in " + path);
  return countries;
}

std::vector<uint16_t> RasteriseCountries(const std::vector<Country>& countries, const globe::TextureBase& base,
                                         int width, int height) {
  std::vector<uint16_t> raster(size_t(width) * height, 0);
  const double lonStep = (base.lonEast - base.lonWest) / width;
  const double latStep = (base.latNorth - base.latSouth) / height;
  // Row y's centre latitude is latNorth - (y + 0.5) * latStep; column x's
  // centre longitude lonWest + (x + 0.5) * lonStep.
  std::vector<std::vector<double>> crossings(height);
  for (size_t i = 0; i < countries.size(); ++i) {
    const Country& c = countries[i];
    // A country is filled once for each whole-turn shift whose shifted bounds overlap the box.
    for (double shift : {-360.0, 0.0, 360.0}) {
      if (c.maxLon + shift < base.lonWest || c.minLon + shift > base.lonEast || c.maxLat < base.latSouth ||
          c.minLat > base.latNorth)
        continue;
      for (auto& row : crossings) row.clear();
      for (const auto& ring : c.rings) {
        for (size_t k = 0; k < ring.size(); ++k) {
          const LonLat& a = ring[k];
          const LonLat& b = ring[(k + 1) % ring.size()];
          if (a.lat == b.lat) continue;
          // Rows whose centre lies in [low, high) of the edge's latitudes.
          const double low = std::min(a.lat, b.lat), high = std::max(a.lat, b.lat);
          // This is a generous row range around the edge; the exact half-open test on each row
          // centre follows.
          const int first = std::max(0, static_cast<int>(std::floor((base.latNorth - high) / latStep - 0.5)));
          const int last = std::min(height - 1, static_cast<int>(std::ceil((base.latNorth - low) / latStep - 0.5)));
          for (int y = first; y <= last; ++y) {
            const double lat = base.latNorth - (y + 0.5) * latStep;
            // The half-open test counts a vertex shared by two edges only once, which keeps the
            // crossings paired.
            if (lat < low || lat >= high) continue;
            const double t = (lat - a.lat) / (b.lat - a.lat);
            crossings[y].push_back(a.lon + t * (b.lon - a.lon) + shift);
          }
        }
      }
      // Where two countries' fills overlap, the later country overwrites the earlier one.
      const uint16_t id = static_cast<uint16_t>(i + 1);
      for (int y = 0; y < height; ++y) {
        std::vector<double>& xs = crossings[y];
        std::sort(xs.begin(), xs.end());
        for (size_t k = 0; k + 1 < xs.size(); k += 2) {
          // Columns whose centre lies in [xs[k], xs[k + 1]).
          const int from = std::max(0, static_cast<int>(std::ceil((xs[k] - base.lonWest) / lonStep - 0.5)));
          // E.g. with lonWest 0 and lonStep 1, crossings 2.3 and 5.5 fill columns 2 to 4, whose
          // centres 2.5 to 4.5 lie in the span.
          const int to = std::min(width - 1, static_cast<int>(std::ceil((xs[k + 1] - base.lonWest) / lonStep - 0.5)) - 1);
          for (int x = from; x <= to; ++x) raster[size_t(y) * width + x] = id;
        }
      }
    }
  }
  return raster;
}

std::vector<std::pair<int, int>> CountryNeighbours(const std::vector<uint16_t>& raster, int width, int height) {
  std::set<std::pair<int, int>> pairs;
  auto add = [&](int a, int b) {
    // Zero is the sea, so coasts make no pairs; the set drops repeats and keeps the pairs sorted.
    if (a && b && a != b) pairs.insert({std::min(a, b), std::max(a, b)});
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int here = raster[size_t(y) * width + x];
      // The right-hand neighbour wraps from the last column to the first, joining countries across
      // the antimeridian; rows do not wrap.
      add(here, raster[size_t(y) * width + (x + 1) % width]);
      if (y + 1 < height) add(here, raster[size_t(y + 1) * width + x]);
    }
  }
  return {pairs.begin(), pairs.end()};
}

std::vector<int> ColourCountries(int count, const std::vector<std::pair<int, int>>& neighbours) {
  std::vector<std::vector<int>> adjacent(count + 1);
  for (const auto& p : neighbours) {
    if (p.first < 1 || p.second < 1 || p.first > count || p.second > count || p.first == p.second)
      throw std::invalid_argument("neighbour outside the countries");
    adjacent[p.first].push_back(p.second);
    adjacent[p.second].push_back(p.first);
  }
  // Smallest-last order: repeatedly take away a country of the fewest
  // remaining neighbours (the lowest number among equals); colour them in
  // the reverse order.
  std::vector<int> degree(count + 1), order;
  std::vector<bool> removed(count + 1, false);
  std::set<std::pair<int, int>> queue;
  for (int c = 1; c <= count; ++c) {
    degree[c] = static_cast<int>(adjacent[c].size());
    queue.insert({degree[c], c});
  }
  while (!queue.empty()) {
    const int c = queue.begin()->second;
    queue.erase(queue.begin());
    removed[c] = true;
    order.push_back(c);
    for (int n : adjacent[c]) {
      if (removed[n]) continue;
      // A set entry cannot change in place, so it is removed and reinserted with the lower degree.
      queue.erase({degree[n], n});
      queue.insert({--degree[n], n});
    }
  }
  std::vector<int> colour(count + 1, -1);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    // A country with d neighbours sees at most d colours, so some index in 0..d is free and the
    // scan below stops within `used`.
    std::vector<bool> used(adjacent[*it].size() + 1, false);
    for (int n : adjacent[*it])
      if (colour[n] >= 0 && colour[n] < static_cast<int>(used.size())) used[colour[n]] = true;
    int k = 0;
    while (used[k]) ++k;
    colour[*it] = k;
  }
  colour[0] = 0;
  return colour;
}

Image PaintPolitical(const std::vector<uint16_t>& raster, int width, int height, const std::vector<int>& colours) {
  Image out(width, height, 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int id = raster[size_t(y) * width + x];
      uint8_t* o = out.at(x, y);
      if (id == 0) {
        std::memcpy(o, kSeaColour, 3);
        continue;
      }
      // at() throws when the colour vector has no entry for this country number.
      const int colour = colours.at(id);
      if (colour >= kPoliticalColours) throw std::runtime_error("the countries need more colours than there are");
      bool border = false;
      // Any of the eight surrounding texels with another number, the sea included, makes a border;
      // positions outside the image do not.
      for (int dy = -1; dy <= 1 && !border; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          if (raster[size_t(ny) * width + nx] != id) {
            border = true;
            break;
          }
        }
      }
      // Borders keep 55% of the colour, e.g. a red of 244 becomes 134.
      for (int c = 0; c < 3; ++c)
        o[c] = static_cast<uint8_t>(border ? kLandColours[colour][c] * 0.55 : kLandColours[colour][c]);
    }
  }
  return out;
}

}  // namespace globetex
