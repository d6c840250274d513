// The political and vegetation maps on small fixtures: GeoPackage geometry
// blobs (also damaged ones), a small GeoPackage file, rasterising countries
// (holes, the antimeridian), neighbours and their colours, borders, and the
// vegetation colours of typical day-map texels.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "content/globetex/NormalMap.h"
#include "content/globetex/Political.h"
#include "content/globetex/Vegetation.h"
#include "support/TempDir.h"

namespace {

using globetex::Country;
using globetex::LonLat;
using Rings = std::vector<std::vector<LonLat>>;

// ---------------------------------------------------------------- WKB blobs

class BlobWriter {
 public:
  // Builds WKB geometry bytes in the chosen byte order; m_Little also picks the order marker that
  // Polygon writes.
  explicit BlobWriter(bool little = true) : m_Little(little) {}
  void Byte(uint8_t v) { m_Bytes.push_back(v); }
  void U32(uint32_t v) {
    // Output byte i takes bits 8*i.. of the value in little-endian order, or bits 8*(3-i).. in
    // big-endian order. For example, 6 is written as 06 00 00 00 or as 00 00 00 06.
    for (int i = 0; i < 4; ++i) m_Bytes.push_back(static_cast<uint8_t>(v >> (8 * (m_Little ? i : 3 - i))));
  }
  void Double(double v) {
    // The host's byte order is taken as little-endian here: the bytes are copied as they lie in
    // memory, then written forward, or reversed for big-endian output.
    uint8_t b[8];
    std::memcpy(b, &v, 8);
    for (int i = 0; i < 8; ++i) m_Bytes.push_back(b[m_Little ? i : 7 - i]);
  }
  // A polygon of these rings, each point with `extra` further values.
  void Polygon(const Rings& rings, uint32_t type = 3, int extra = 0) {
    // Writes 1 for little-endian or 0 for big-endian, then the type: 3 by default, or another code
    // such as 1003 for points with a further value. Next come the ring count and, for each ring,
    // its point count and the points as lon then lat. Each point is followed by `extra` doubles of
    // 123.0 that a reader has to skip.
    Byte(m_Little ? 1 : 0);
    U32(type);
    U32(static_cast<uint32_t>(rings.size()));
    for (const auto& ring : rings) {
      U32(static_cast<uint32_t>(ring.size()));
      for (const LonLat& p : ring) {
        Double(p.lon);
        Double(p.lat);
        for (int e = 0; e < extra; ++e) Double(123.0);
      }
    }
  }
  // Returned by reference, so callers can append the bytes straight into a blob.
  std::vector<uint8_t>& bytes() { return m_Bytes; }

 private:
  bool m_Little;
  std::vector<uint8_t> m_Bytes;
};

// "GP" header with an envelope of the given indicator (0: none, 1: 32 bytes).
std::vector<uint8_t> GeoPackageHeader(int envelope) {
  // Bytes 0 and 1 are the magic, byte 2 the version, and byte 3 the flags. In the flags, bit 0
  // marks a little-endian header and bits 1..3 hold the envelope indicator. Bytes 4..7 are the SRS
  // id in that order. An envelope of 1 adds 32 zero bytes, so the geometry starts at byte 40
  // instead of 8.
  std::vector<uint8_t> h = {'G', 'P', 0, static_cast<uint8_t>(1 | envelope << 1), 0xE6, 0x10, 0, 0};
  h.resize(8 + (envelope == 1 ? 32 : 0), 0);
  return h;
}

// A closed ring of five points that starts and ends at the south-west corner and runs east, north
// and west around a square of `size` degrees.
std::vector<LonLat> Square(double lon, double lat, double size) {
  return {{lon, lat}, {lon + size, lat}, {lon + size, lat + size}, {lon, lat + size}, {lon, lat}};
}

// One polygon behind an envelope, then a two-part multipolygon in both byte orders. The
// multipolygon's second part carries a third value per point, which the reader must step over to
// keep the following lon/lat pairs aligned.
TEST(GlobeTexGeoPackage, ReadsPolygonsAndMultiPolygonsInEitherByteOrder) {
  const Rings outer = {Square(10, 0, 10)};
  const Rings holed = {Square(30, 0, 10), Square(33, 3, 4)};
  struct Case {
    const char* name;
    std::vector<uint8_t> blob;
    size_t rings;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> blob = GeoPackageHeader(1);
    BlobWriter w;
    w.Polygon(holed);
    blob.insert(blob.end(), w.bytes().begin(), w.bytes().end());
    cases.push_back({"polygon with a hole, envelope", blob, 2});
  }
  for (bool little : {true, false}) {
    std::vector<uint8_t> blob = GeoPackageHeader(0);
    BlobWriter w(little);
    w.Byte(little ? 1 : 0);
    // Type 6 with a part count of 2. Each part is a whole polygon with its own order byte and
    // type.
    w.U32(6);
    w.U32(2);
    w.Polygon(outer);
    w.Polygon(holed, 1003, 1);  // with Z values
    blob.insert(blob.end(), w.bytes().begin(), w.bytes().end());
    cases.push_back({little ? "multipolygon, little-endian" : "multipolygon, big-endian", blob, 3});
  }
  for (const Case& c : cases) {
    Rings rings;
    ASSERT_TRUE(globetex::ReadGeoPackagePolygons(c.blob.data(), c.blob.size(), rings)) << c.name;
    ASSERT_EQ(rings.size(), c.rings) << c.name;
    // The last ring is the hole: its third corner is at 37 E, 7 N.
    EXPECT_DOUBLE_EQ(rings.back()[2].lon, 37.0) << c.name;
    EXPECT_DOUBLE_EQ(rings.back()[2].lat, 7.0) << c.name;
    // The first ring's second point is the square's south-east corner: 20 E for the multipolygon's
    // first part, 40 E for the lone holed polygon.
    EXPECT_DOUBLE_EQ(rings.front()[1].lon, c.rings == 3 ? 20.0 : 40.0) << c.name;
  }
}

// The good blob lays out as follows: header and envelope at bytes 0..39, the multipolygon's order
// byte at 40, its type at 41..44 and its part count at 45..48. The first part has its order byte
// at 49, its type at 50..53 and its ring count at 54..57. The edits below target those offsets,
// for example byte 48 as the high byte of the part count.
TEST(GlobeTexGeoPackage, DamagedBlobsAreRefusedWithoutReadingPastThem) {
  std::vector<uint8_t> good = GeoPackageHeader(1);
  {
    BlobWriter w;
    w.Byte(1);
    w.U32(6);
    w.U32(2);
    w.Polygon({Square(0, 0, 1)});
    w.Polygon({Square(5, 5, 1), Square(5.2, 5.2, 0.5)});
    good.insert(good.end(), w.bytes().begin(), w.bytes().end());
  }
  {
    Rings rings;
    ASSERT_TRUE(globetex::ReadGeoPackagePolygons(good.data(), good.size(), rings));
    ASSERT_EQ(rings.size(), 3u);
  }
  // Every shorter cut, exactly as long as the data says (copied, so that a
  // read past the end is a read past the copy).
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    Rings rings;
    EXPECT_FALSE(globetex::ReadGeoPackagePolygons(cut.data(), cut.size(), rings)) << n;
    EXPECT_TRUE(rings.empty()) << n;
  }
  struct Edit {
    const char* name;
    size_t at;
    uint8_t value;
  } edits[] = {
      {"not GP", 0, 'X'},
      {"unknown envelope", 3, 1 | 7 << 1},
      {"empty geometry flag", 3, 1 | 1 << 1 | 0x10},
      {"bad byte order", 40, 7},
      {"line string, not a polygon", 41, 2},
      {"huge polygon count", 48, 0xFF},
      {"huge ring count in a part", 57, 0xFF},
  };
  for (const Edit& e : edits) {
    std::vector<uint8_t> blob = good;
    blob[e.at] = e.value;
    Rings rings;
    EXPECT_FALSE(globetex::ReadGeoPackagePolygons(blob.data(), blob.size(), rings)) << e.name;
  }
}

// A GeoPackage-like file with a table of countries.
void WriteCountriesFile(const std::string& path, const std::string& table,
                        const std::vector<std::pair<std::string, std::vector<uint8_t>>>& rows) {
  // Creates an SQLite file with one table of fid, geom and NAME columns, and inserts each row's
  // name and blob as bound parameters. SQLITE_TRANSIENT makes SQLite copy the bytes during the
  // bind.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  std::string quoted = "\"";
  // Quotes the table name as an SQL identifier by doubling each double quote. For example,
  // odd"name becomes "odd""name".
  for (char ch : table) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  quoted += "\"";
  const std::string create = "CREATE TABLE " + quoted + " (fid INTEGER PRIMARY KEY, geom BLOB, NAME TEXT)";
  ASSERT_EQ(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string insert = "INSERT INTO " + quoted + " (geom, NAME) VALUES (?, ?)";
  for (const auto& row : rows) {
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, insert.c_str(), -1, &s, nullptr), SQLITE_OK);
    sqlite3_bind_blob(s, 1, row.second.data(), static_cast<int>(row.second.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, row.first.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
}

// One polygon behind a header with a 32-byte envelope.
std::vector<uint8_t> PolygonBlob(const Rings& rings) {
  std::vector<uint8_t> blob = GeoPackageHeader(1);
  BlobWriter w;
  w.Polygon(rings);
  blob.insert(blob.end(), w.bytes().begin(), w.bytes().end());
  return blob;
}

TEST(GlobeTexGeoPackage, CountriesComeFromTheTableWithTheirBounds) {
  TempDir dir;
  const std::string path = dir.path() + "/world.gpkg";
  // The middle row's 3-byte blob is shorter than any header.
  WriteCountriesFile(path, "countries",
                     {{"Westland", PolygonBlob({Square(-20, 10, 5)})},
                      {"Broken", {'G', 'P', 0}},
                      {"Eastland", PolygonBlob({Square(100, -30, 20)})}});
  // Called without a table name, the reader is expected to find the rows written to the countries
  // table, in their order. Eastland's square spans 100..120 E and 30..10 S, which gives the bounds
  // checked below.
  const std::vector<Country> countries = globetex::ReadCountries(path);
  ASSERT_EQ(countries.size(), 2u);  // the damaged row is left out
  EXPECT_EQ(countries[0].name, "Westland");
  EXPECT_EQ(countries[1].name, "Eastland");
  EXPECT_DOUBLE_EQ(countries[1].minLon, 100);
  EXPECT_DOUBLE_EQ(countries[1].maxLon, 120);
  EXPECT_DOUBLE_EQ(countries[1].minLat, -30);
  EXPECT_DOUBLE_EQ(countries[1].maxLat, -10);

  // A table name is an identifier, never SQL.
  WriteCountriesFile(dir.path() + "/odd.gpkg", "odd\"name", {{"Oddland", PolygonBlob({Square(0, 0, 1)})}});
  EXPECT_EQ(globetex::ReadCountries(dir.path() + "/odd.gpkg", "odd\"name").size(), 1u);
  EXPECT_THROW(globetex::ReadCountries(path, "countries\" --"), std::runtime_error);
  EXPECT_THROW(globetex::ReadCountries(dir.path() + "/missing.gpkg"), std::runtime_error);
}

// ---------------------------------------------------------------- rasters

Country MakeCountry(const std::string& name, const Rings& rings) {
  // UpdateBounds fills in the same longitude and latitude bounds that ReadCountries is checked for
  // above.
  Country c;
  c.name = name;
  c.rings = rings;
  globetex::UpdateBounds(c);
  return c;
}

// Spans the whole globe, so a raster of 360 x 180 has one texel per degree.
constexpr globe::TextureBase kWorld{"World", -180.0, 180.0, -90.0, 90.0};

// The country number at a place of a raster of one texel a degree.
int At(const std::vector<uint16_t>& raster, const globe::TextureBase& base, double lon, double lat) {
  // Valid only for one texel per degree, stored row by row from the north-west. For example, 10.5
  // E, 0.5 N in kWorld gives x = 190 and y = 89, which is index 89 * 360 + 190 = 32230.
  const int x = static_cast<int>(std::floor(lon - base.lonWest));
  const int y = static_cast<int>(std::floor(base.latNorth - lat));
  return raster[size_t(y) * static_cast<size_t>(base.lonEast - base.lonWest) + x];
}

// Countries are numbered from 1 in list order, and 0 means no country. A texel counts as inside
// when its centre is, so 19.5 E falls in the ring and 20.5 E does not.
TEST(GlobeTexCountries, RastersFillTexelCentresInsideAndLeaveHoles) {
  const std::vector<Country> countries = {
      MakeCountry("Ring", {Square(10, 0, 10), Square(13, 3, 4)}),  // a 4-degree hole
      MakeCountry("Dateline", {Square(175, -10, 5)}),              // ends at 180
  };
  const std::vector<uint16_t> world = globetex::RasteriseCountries(countries, kWorld, 360, 180);
  struct Probe {
    const char* name;
    double lon, lat;
    int id;
  } probes[] = {
      {"inside the ring", 10.5, 0.5, 1}, {"ring's north-east corner", 19.5, 9.5, 1},
      {"in the hole", 15.5, 5.5, 0},     {"just outside", 20.5, 5.5, 0},
      {"west of it", 9.5, 5.5, 0},       {"dateline country", 179.5, -5.5, 2},
  };
  for (const Probe& p : probes) EXPECT_EQ(At(world, kWorld, p.lon, p.lat), p.id) << p.name;
  int filled = 0;
  for (uint16_t id : world) filled += id == 1;
  // The 10 x 10 square has a 4 x 4 hole, which leaves 84 filled texels.
  EXPECT_EQ(filled, 100 - 16);

  // A box past 180 finds the dateline country a turn east as well as the
  // ring.
  constexpr globe::TextureBase pastEast{"PastEast", 0.0, 360.0, -90.0, 90.0};
  const std::vector<Country> west = {MakeCountry("Far west", {Square(-170, 20, 10)})};
  // In a base running 0..360 E, 195.5 lies at 164.5 W inside the far-west square (170..160 W),
  // while 185.5 lies at 174.5 W outside it.
  const std::vector<uint16_t> past = globetex::RasteriseCountries(west, pastEast, 360, 180);
  EXPECT_EQ(At(past, pastEast, 195.5, 25.5), 1);  // 164.5 W
  EXPECT_EQ(At(past, pastEast, 185.5, 25.5), 0);
}

// The expected set holds only side neighbours, each pair with the smaller number first. Diagonal
// pairs such as 1 and 5, and the lone island 12, must not appear. Countries 10 and 11 touch only
// across the raster's west and east edges. Because found is a set, repeated pairs are not checked.
TEST(GlobeTexCountries, NeighboursTouchSideBySideAlsoAcrossTheAntimeridian) {
  // A 3 x 3 block of square countries numbered row by row from the north
  // west, and two countries meeting at 180 degrees.
  std::vector<Country> countries;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      countries.push_back(MakeCountry("Block", {Square(column * 10, 20 - row * 10, 10)}));
  countries.push_back(MakeCountry("East of 180", {Square(-180, -40, 10)}));   // 10
  countries.push_back(MakeCountry("West of 180", {Square(170, -40, 10)}));    // 11
  countries.push_back(MakeCountry("Island", {Square(60, -60, 5)}));           // 12
  const std::vector<uint16_t> world = globetex::RasteriseCountries(countries, kWorld, 360, 180);
  const auto pairs = globetex::CountryNeighbours(world, 360, 180);
  const std::set<std::pair<int, int>> expected = {{1, 2}, {2, 3}, {4, 5}, {5, 6}, {7, 8}, {8, 9}, {1, 4},
                                                  {2, 5}, {3, 6}, {4, 7}, {5, 8}, {6, 9}, {10, 11}};
  const std::set<std::pair<int, int>> found(pairs.begin(), pairs.end());
  EXPECT_EQ(found, expected);
}

// Colours are indexed by country number, so entry 0 is never looked at here.
bool NeighboursDiffer(const std::vector<int>& colours, const std::vector<std::pair<int, int>>& pairs) {
  for (const auto& p : pairs)
    if (colours[p.first] == colours[p.second]) return false;
  return true;
}

TEST(GlobeTexCountries, NeighboursNeverShareAColour) {
  struct Case {
    const char* name;
    int count;
    std::vector<std::pair<int, int>> pairs;
    int most;  // colours a greedy smallest-last colouring needs at most
  };
  std::vector<Case> cases = {
      {"no borders", 3, {}, 1},
      {"a chain", 4, {{1, 2}, {2, 3}, {3, 4}}, 2},
      {"an odd cycle", 5, {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {1, 5}}, 3},
      // A country enclosed by five that form a ring (an odd wheel).
      {"odd wheel", 6, {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {2, 6}}, 4},
      {"four mutual neighbours", 4, {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}, 4},
  };
  // A grid of 8 x 8 countries with their side neighbours (bipartite).
  Case grid{"grid", 64, {}, 2};
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      // Numbers run row by row from 1. Each country is paired with the one to its east and the one
      // below, and the two alternating colours of a chessboard suffice.
      const int id = r * 8 + c + 1;
      if (c < 7) grid.pairs.push_back({id, id + 1});
      if (r < 7) grid.pairs.push_back({id, id + 8});
    }
  }
  cases.push_back(grid);
  for (const Case& c : cases) {
    const std::vector<int> colours = globetex::ColourCountries(c.count, c.pairs);
    // One entry per country plus entry 0, and colours counted from 0, so the number of colours in
    // use is the largest colour plus 1.
    ASSERT_EQ(colours.size(), static_cast<size_t>(c.count + 1)) << c.name;
    EXPECT_TRUE(NeighboursDiffer(colours, c.pairs)) << c.name;
    int most = 0;
    for (int id = 1; id <= c.count; ++id) most = std::max(most, colours[id] + 1);
    EXPECT_LE(most, c.most) << c.name;
    EXPECT_LE(most, globetex::kPoliticalColours) << c.name;
  }
  // A pair that names country 3 when only 2 exist must be rejected.
  EXPECT_THROW(globetex::ColourCountries(2, {{1, 3}}), std::invalid_argument);
}

TEST(GlobeTexCountries, PaintingDrawsBordersAndCoastsDarkerThanTheFill) {
  const std::vector<Country> countries = {MakeCountry("A", {Square(0, 0, 10)}), MakeCountry("B", {Square(10, 0, 10)})};
  const std::vector<uint16_t> world = globetex::RasteriseCountries(countries, kWorld, 360, 180);
  const std::vector<int> colours = globetex::ColourCountries(2, globetex::CountryNeighbours(world, 360, 180));
  // A covers 0..10 E and B covers 10..20 E, both between 0 and 10 N. The texel lambda maps a place
  // to its column and row the same way At does for kWorld.
  const globetex::Image map = globetex::PaintPolitical(world, 360, 180, colours);
  auto texel = [&](double lon, double lat) {
    return map.at(static_cast<int>(std::floor(lon + 180)), static_cast<int>(std::floor(90 - lat)));
  };
  auto sum = [](const uint8_t* p) { return p[0] + p[1] + p[2]; };
  const uint8_t* a = texel(5.5, 5.5);
  const uint8_t* b = texel(15.5, 5.5);
  EXPECT_NE(std::memcmp(a, b, 3), 0) << "neighbours in one colour";
  // A's fill is exactly the land colour at its colour number, so the number indexes kLandColours
  // directly.
  EXPECT_EQ(std::memcmp(a, globetex::kLandColours[colours[1]], 3), 0);
  EXPECT_LT(sum(texel(9.5, 5.5)), sum(a) * 0.8) << "border, west side";
  EXPECT_LT(sum(texel(10.5, 5.5)), sum(b) * 0.8) << "border, east side";
  EXPECT_LT(sum(texel(0.5, 5.5)), sum(a) * 0.8) << "coast";
  // The darkening stays on the land side: the sea texel just west of the coast keeps the plain sea
  // colour.
  EXPECT_EQ(std::memcmp(texel(-0.5, 5.5), globetex::kSeaColour, 3), 0) << "sea beside the coast";
  // Every land colour is far from the sea's.
  for (const auto& land : globetex::kLandColours) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d += std::abs(land[c] - globetex::kSeaColour[c]);
    // The summed difference over the three channels must be more than 120 for each land colour.
    EXPECT_GT(d, 120);
  }
}

// ---------------------------------------------------------------- vegetation

TEST(GlobeTexVegetation, DayColoursBecomeZoneColours) {
  // Relief values 40 above and 40 below the relief map's sea level. The lake case gives a dark day
  // colour over land relief, and it is expected to come out as water all the same.
  const int land = globetex::kReliefSeaLevel + 40, sea = globetex::kReliefSeaLevel - 40;
  struct Case {
    const char* name;
    uint8_t day[3];
    int relief;
    double lat;
    const char* expect;  // sand, green, ice, water
  } cases[] = {
      {"desert", {201, 166, 119}, land, 23, "sand"},
      {"rainforest", {24, 41, 11}, land, -3, "green"},
      {"taiga", {24, 38, 10}, land, 60, "green"},
      {"ice sheet", {250, 252, 253}, land + 60, 75, "ice"},
      {"ocean", {2, 5, 20}, sea, 0, "water"},
      {"lake above sea level", {0, 2, 5}, land, 45, "water"},
  };
  for (const Case& c : cases) {
    uint8_t out[3];
    globetex::VegetationColour(c.day, c.relief, c.lat, out);
    const std::string expect = c.expect;
    // Zones are checked by the shape of the colour, not by exact values. Sand must be bright with
    // red well over blue, green must lead both other channels, ice must have every channel above
    // 220, and water must have blue at least 50 above red.
    if (expect == "sand") {
      EXPECT_GT(out[0], out[2] + 60) << c.name;
      EXPECT_GT(out[0] + out[1] + out[2], 450) << c.name;
    } else if (expect == "green") {
      EXPECT_GT(out[1], out[0] + 30) << c.name;
      EXPECT_GT(out[1], out[2] + 20) << c.name;
    } else if (expect == "ice") {
      EXPECT_GT(std::min({out[0], out[1], out[2]}), 220) << c.name;
    } else {
      EXPECT_GT(out[2], out[0] + 50) << c.name;
    }
  }
  // Boreal forest is painted apart from tropical forest.
  const uint8_t forest[3] = {24, 40, 10};
  uint8_t tropical[3], boreal[3];
  // The same dark green at the equator and at 65 N must differ by more than 20 in red plus blue.
  globetex::VegetationColour(forest, land, 0, tropical);
  globetex::VegetationColour(forest, land, 65, boreal);
  EXPECT_GT(std::abs(tropical[2] - boreal[2]) + std::abs(tropical[0] - boreal[0]), 20);
  // Deeper sea is darker.
  const uint8_t ocean[3] = {2, 5, 20};
  uint8_t shallow[3], deep[3];
  // Relief 2 below sea level against an absolute relief of 10: the deeper texel must be darker by
  // more than 60 in its channel sum.
  globetex::VegetationColour(ocean, globetex::kReliefSeaLevel - 2, 0, shallow);
  globetex::VegetationColour(ocean, 10, 0, deep);
  EXPECT_LT(deep[0] + deep[1] + deep[2], shallow[0] + shallow[1] + shallow[2] - 60);
}

// Cover is ordered sand, then steppe, then forest. Bare sand stays under 0.1, forest exceeds 0.85,
// and forest leads steppe by more than 0.3.
TEST(GlobeTexVegetation, PlantCoverRisesWithGreenAndDarkGround) {
  const uint8_t sand[3] = {210, 180, 130}, steppe[3] = {112, 96, 65}, forest[3] = {24, 41, 11};
  EXPECT_LT(globetex::PlantCover(sand), 0.1);
  EXPECT_GT(globetex::PlantCover(steppe), globetex::PlantCover(sand));
  EXPECT_GT(globetex::PlantCover(forest), globetex::PlantCover(steppe) + 0.3);
  EXPECT_GT(globetex::PlantCover(forest), 0.85);
}

}  // namespace
