// The globe mesher on small fixtures: shapefile polygons, point in polygon,
// cell classification, continents and their texture boxes across the
// antimeridian, the meshes' faces, oceans and seas, and the name rule of the
// outline scenes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "content/globe/GlobeGeometry.h"
#include "content/globe/Waters.h"

namespace {

using namespace globe;

Polygon Box(double lonW, double latS, double lonE, double latN) {
  Polygon p;
  p.rings.push_back({{lonW, latS}, {lonW, latN}, {lonE, latN}, {lonE, latS}, {lonW, latS}});
  p.UpdateBounds();
  return p;
}

// ------------------------------------------------------------- shapefiles

void PutBig(std::string& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>((v >> s) & 0xFF));
}
template <typename T>
void PutLittle(std::string& b, T v) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  b.append(bytes, sizeof(T));
}

// A shapefile of a polygon with an outer ring and a hole, then a null shape.
std::string TwoRecordShapefile() {
  std::string content;
  PutLittle<int32_t>(content, 5);
  for (double v : {0.0, 0.0, 10.0, 10.0}) PutLittle(content, v);
  PutLittle<int32_t>(content, 2);  // parts
  PutLittle<int32_t>(content, 8);  // points
  PutLittle<int32_t>(content, 0);
  PutLittle<int32_t>(content, 4);
  const double points[8][2] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {4, 4}, {6, 4}, {6, 6}, {4, 6}};
  for (const auto& p : points) {
    PutLittle(content, p[0]);
    PutLittle(content, p[1]);
  }
  std::string file;
  PutBig(file, 9994);
  file.append(20, '\0');
  PutBig(file, 0);  // length, not read
  PutLittle<int32_t>(file, 1000);
  PutLittle<int32_t>(file, 5);
  file.append(64, '\0');
  PutBig(file, 1);
  PutBig(file, static_cast<uint32_t>(content.size() / 2));
  file += content;
  PutBig(file, 2);
  PutBig(file, 2);
  PutLittle<int32_t>(file, 0);  // null shape
  return file;
}

TEST(GlobeShapefileTest, ReadsPartsAndKeepsNullShapesInPlace) {
  const std::vector<Polygon> polygons = ParseShapefile(TwoRecordShapefile());
  ASSERT_EQ(polygons.size(), 2u);
  ASSERT_EQ(polygons[0].rings.size(), 2u);
  EXPECT_EQ(polygons[0].rings[0].size(), 4u);
  EXPECT_EQ(polygons[0].rings[1][2].lon, 6);
  EXPECT_EQ(polygons[0].maxLat, 10);
  EXPECT_TRUE(polygons[1].rings.empty());
  // The hole is a hole.
  EXPECT_TRUE(PointInPolygon(polygons[0], 2, 2));
  EXPECT_FALSE(PointInPolygon(polygons[0], 5, 5));
}

TEST(GlobeShapefileTest, RefusesDamagedFiles) {
  const std::string good = TwoRecordShapefile();
  std::string wrongMagic = good;
  wrongMagic[3] = 1;
  std::string partPastPoints = good;
  // The second part's first point (at byte 100 + 8 + 48) beyond the point count.
  const int32_t far = 99;
  std::memcpy(&partPastPoints[100 + 8 + 48], &far, 4);
  std::string pointCountTooLarge = good;
  const int32_t many = 1 << 20;
  std::memcpy(&pointCountTooLarge[100 + 8 + 40], &many, 4);
  for (const std::string& bytes : {wrongMagic, good.substr(0, 150), partPastPoints, pointCountTooLarge, std::string()})
    EXPECT_THROW(ParseShapefile(bytes), std::runtime_error);
}

// -------------------------------------------------------- point in polygon

TEST(GlobePolygonTest, PointInPolygonFollowsTheEvenOddRule) {
  // An L-shaped (concave) outline with a square island-in-a-lake hole.
  Polygon shape;
  shape.rings.push_back({{0, 0}, {0, 10}, {4, 10}, {4, 4}, {10, 4}, {10, 0}});
  shape.rings.push_back({{1, 1}, {3, 1}, {3, 3}, {1, 3}});
  shape.UpdateBounds();
  struct Case {
    double lon, lat;
    bool inside;
  } cases[] = {
      {0.5, 9, true},   {2, 6, true},    {8, 2, true},  // arms of the L
      {7, 7, false},                                    // the notch
      {2, 2, false},                                    // the hole
      {3.5, 2, true},                                   // between hole and edge
      {-1, 5, false},   {11, 2, false},  {5, 11, false},
  };
  for (const Case& c : cases) EXPECT_EQ(PointInPolygon(shape, c.lon, c.lat), c.inside) << c.lon << " " << c.lat;
}

// ------------------------------------------------------------ cell fractions

TEST(GlobeCellTest, FractionsCountTheSamplesInsideEachCell) {
  Raster raster(4);
  FillPolygon(Box(10, 40, 11, 41), 1, raster);     // exactly one 1-degree cell
  FillPolygon(Box(20, 40, 20.5, 41), 1, raster);   // half a cell
  FillPolygon(Box(-180, -90, -179, -89), 1, raster);  // the corner of the world
  const Grid grid(1.0);
  const std::vector<float> f = CellFractions(grid, raster);
  auto at = [&](double lat, double lon) {
    return f[grid.Index(static_cast<int>(90 - lat - 0.5), static_cast<int>(lon + 180 - 0.5))];
  };
  EXPECT_FLOAT_EQ(at(40.5, 10.5), 1.0f);
  EXPECT_FLOAT_EQ(at(40.5, 20.5), 0.5f);
  EXPECT_FLOAT_EQ(at(-89.5, -179.5), 1.0f);
  for (auto [lat, lon] : {std::pair{40.5, 9.5}, {40.5, 11.5}, {41.5, 10.5}, {39.5, 10.5}, {40.5, 21.5}})
    EXPECT_FLOAT_EQ(at(lat, lon), 0.0f) << lat << " " << lon;
  float total = 0;
  for (float v : f) total += v;
  EXPECT_FLOAT_EQ(total, 2.5f);
  EXPECT_THROW(CellFractions(Grid(0.3), raster), std::invalid_argument);  // 1.2 samples a cell
}

TEST(GlobeCellTest, MajorityCountsOnlyMaskedSamplesAndNearestFillsTheRest) {
  Raster labels(2), mask(2);
  FillPolygon(Box(0, 0, 2, 2), 7, labels);
  FillPolygon(Box(0, 0, 0.5, 2), 9, labels);  // 9 covers a quarter ...
  FillPolygon(Box(0, 0, 0.5, 2), 1, mask);    // ... but only it is land
  FillPolygon(Box(1, 0, 2, 2), 1, mask);
  const Grid grid(2.0);
  std::vector<uint8_t> cells = CellMajority(grid, labels, mask);
  const size_t cell = grid.Index(44, 90);  // lat 0..2, lon 0..2
  // 9 on 4 masked samples, 7 on 8: the larger count wins.
  EXPECT_EQ(cells[cell], 7);
  EXPECT_EQ(std::count(cells.begin(), cells.end(), 0), static_cast<long>(cells.size() - 1));

  // Nearest fill, wrapping in longitude: a label on the last column reaches
  // the first.
  const Grid small(30.0);  // 6 x 12
  std::vector<uint8_t> l(static_cast<size_t>(small.rows) * small.cols, 0);
  l[small.Index(2, 11)] = 3;
  l[small.Index(2, 5)] = 4;
  FillNearest(small, l);
  EXPECT_EQ(l[small.Index(2, 0)], 3);
  EXPECT_EQ(l[small.Index(2, 4)], 4);
  EXPECT_EQ(l[small.Index(0, 11)], 3);
  EXPECT_EQ(std::count(l.begin(), l.end(), 0), 0);
}

// ---------------------------------------------- continents and their boxes

TEST(GlobeContinentTest, CellsGoToTheirPieces) {
  struct Case {
    Continent continent;
    const char* country;
    double lat, lon;
    Piece piece;
  } cases[] = {
      {Continent::Africa, "Nigeria", 9, 8, kAfrica},
      {Continent::NorthAmerica, "Greenland", 72, -40, kArctic},
      {Continent::Europe, "Norway", 78.5, 16, kArctic},          // Svalbard
      {Continent::Europe, "Russia", 80.5, 55, kArctic},          // Franz Josef Land
      {Continent::NorthAmerica, "Canada", 79, -85, kArctic},     // Ellesmere
      {Continent::NorthAmerica, "Canada", 55, -100, kNorthAmerica},
      {Continent::Europe, "Russia", 55, 37, kEuropa},
      {Continent::Europe, "Russia", 60, 100, kAsia},             // Siberia
      {Continent::Europe, "Russia", 66, -175, kAsia},            // Chukotka, past 180
      {Continent::Europe, "Russia", 74, 56, kEuropa},            // Novaya Zemlya
      {Continent::Europe, "Ukraine", 45.3, 34.3, kCrimea},
      {Continent::Europe, "Ukraine", 49, 32, kEuropa},
      {Continent::Europe, "France", 4, -53, kSouthAmerica},      // French Guiana
      {Continent::Asia, "Turkey", 41.3, 28, kEuropa},            // Thrace
      {Continent::Asia, "Turkey", 39, 33, kAsia},
      {Continent::Oceania, "Australia", -25, 134, kAustralia},
      {Continent::Oceania, "New Zealand", -42, 172, kOceania},
      {Continent::Antarctica, "Antarctica", -80, 0, kAntarctica},
      {Continent::SouthAmerica, "Chile", -33, -70, kSouthAmerica},
      {Continent::None, "", 0, 0, kNoPiece},
  };
  for (const Case& c : cases) {
    CellOrigin origin;
    origin.continent = c.continent;
    origin.country = c.country;
    origin.lat = c.lat;
    origin.lon = c.lon;
    EXPECT_EQ(PieceOf(origin), c.piece) << c.country << " " << c.lat << " " << c.lon;
  }
  // The outlines keep the high-Arctic lands with their continents.
  CellOrigin greenland;
  greenland.continent = Continent::NorthAmerica;
  greenland.country = "Greenland";
  greenland.lat = 72;
  greenland.lon = -40;
  EXPECT_EQ(PieceOf(greenland, false), kNorthAmerica);
  EXPECT_EQ(ContinentFromName("Seven seas (open ocean)"), Continent::None);
  EXPECT_EQ(ContinentFromName("South America"), Continent::SouthAmerica);
}

TEST(GlobeContinentTest, CellsShiftAcrossTheAntimeridianIntoTheirBox) {
  const Grid grid(0.6);
  auto column = [&](double lonWest) { return static_cast<int>(std::lround((lonWest + 180) / grid.cellDeg)); };
  auto row = [&](double latNorth) { return static_cast<int>(std::lround((90 - latNorth) / grid.cellDeg)); };
  struct Case {
    const char* what;
    Piece piece;
    double latNorth, lonWest;
    Piece expected;
    int shift;
  } cases[] = {
      {"Chukotka", kAsia, 66.0, -175.2, kAsia, 1},              // 184.8 in the Eurasia box
      {"Kamchatka", kAsia, 55.2, 160.2, kAsia, 0},
      {"Attu in the Aleutians", kNorthAmerica, 53.4, 172.8, kNorthAmerica, -1},  // -187.2
      {"Alaska", kNorthAmerica, 64.2, -150.0, kNorthAmerica, 0},
      {"Fiji east of 180", kOceania, -16.2, -179.4, kOceania, 1},
      {"Tahiti", kOceania, -17.4, -149.4, kOceania, 1},         // 210.6
      {"Easter Island", kSouthAmerica, -27.0, -109.2, kAntarctica, 0},  // west of its box
      {"Kerguelen", kAfrica, -49.2, 69.0, kAntarctica, 0},      // south and east of its box
      {"Jan Mayen", kEuropa, 71.4, -8.4, kEuropa, 0},
  };
  for (const Case& c : cases) {
    int shift = 99;
    EXPECT_EQ(PieceInBox(c.piece, grid, row(c.latNorth), column(c.lonWest), shift), c.expected) << c.what;
    EXPECT_EQ(shift, c.shift) << c.what;
  }
  // A cell that would stick out of its box by a part of itself stays out.
  int shift = 0;
  EXPECT_FALSE(ShiftIntoBox(kTextureBases[0], 63.9, 0.6, 0, 0.6, shift));  // Africa ends at 64 E
  EXPECT_TRUE(ShiftIntoBox(kTextureBases[0], 63.4, 0.6, 0, 0.6, shift));
}

// ------------------------------------------------------------------ meshes

VertexSource Flat(const Grid& g, double radius) {
  VertexSource s;
  s.position = [&g, radius](int r, int c) { return SpherePoint(g.VertexLat(r), g.VertexLon(c), radius); };
  s.normal = [&g](int r, int c) { return SpherePoint(g.VertexLat(r), g.VertexLon(c), 1.0); };
  return s;
}

// Number of faces whose right-hand normal points away from the centre (the
// loader culls those: they would be invisible from outside).
size_t OutwardFaces(const CellMesh& m) {
  size_t n = 0;
  for (size_t i = 0; i < m.indices.size(); i += 3) {
    const Vec3 &a = m.positions[m.indices[i]], &b = m.positions[m.indices[i + 1]], &c = m.positions[m.indices[i + 2]];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
    n += x * (a[0] + b[0] + c[0]) + y * (a[1] + b[1] + c[1]) + z * (a[2] + b[2] + c[2]) > 0;
  }
  return n;
}

TEST(GlobeMeshTest, CellsShareCornersFaceOutwardAndCloseAtThePoles) {
  const Grid grid(10.0);
  const VertexSource flat = Flat(grid, 100.0);
  CellMeshBuilder b(grid, flat, nullptr);
  b.AddCell(4, 10, 0);
  b.AddCell(4, 11, 0);  // shares an edge
  EXPECT_EQ(b.mesh().positions.size(), 6u);
  EXPECT_EQ(b.triangles(), 4u);
  b.AddCell(0, 3, 0);   // touches the north pole: one triangle
  b.AddCell(17, 3, 0);  // touches the south pole: one triangle
  EXPECT_EQ(b.triangles(), 6u);
  EXPECT_EQ(OutwardFaces(b.mesh()), 0u);
  for (size_t i = 0; i < b.mesh().indices.size(); i += 3) {
    const Vec3 &p = b.mesh().positions[b.mesh().indices[i]], &q = b.mesh().positions[b.mesh().indices[i + 1]],
               &r = b.mesh().positions[b.mesh().indices[i + 2]];
    EXPECT_FALSE(p == q || q == r || p == r) << "a collapsed triangle";
  }
  // AddFacing orders any triangle the same way.
  std::vector<uint32_t> indices;
  const std::vector<Vec3> square = {{-1, -1, 5}, {1, -1, 5}, {1, 1, 5}};
  AddFacing(indices, square, 0, 1, 2, {0, 0, 1});
  AddFacing(indices, square, 0, 2, 1, {0, 0, 1});
  CellMesh m;
  m.positions = square;
  m.indices = indices;
  EXPECT_EQ(OutwardFaces(m), 0u);
}

TEST(GlobeMeshTest, ShiftedCellsKeepTheirLongitudesContinuousInTheTexture) {
  const Grid grid(1.0);
  const VertexSource flat = Flat(grid, 100.0);
  const TextureBase eurasia = {"Eurasia", -32.0, 192.0, -12.0, 84.0};
  CellMeshBuilder b(grid, flat, &eurasia);
  b.AddCell(25, 359, 0);  // 179..180 E
  b.AddCell(25, 0, 1);    // 180..181, past the antimeridian
  // The corner at 180 is one vertex, and u runs on past it.
  EXPECT_EQ(b.mesh().positions.size(), 6u);
  float umax = 0;
  for (const auto& uv : b.mesh().uvs) umax = std::max(umax, uv[0]);
  EXPECT_NEAR(umax, (181.0 + 32.0) / 224.0, 1e-5);
  // The shifted cell's corners are the same points on the globe.
  const CellMesh& m = b.mesh();
  for (size_t v = 0; v < m.positions.size(); ++v) {
    const double lon = -32.0 + m.uvs[v][0] * 224.0;
    const Vec3 expected = SpherePoint(84.0 - m.uvs[v][1] * 96.0, lon, 100.0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.positions[v][k], expected[k], 1e-3);
  }
  EXPECT_EQ(OutwardFaces(m), 0u);
}

// ------------------------------------------------------------------ waters

TEST(GlobeWatersTest, OpenWaterGoesToItsOceanAndSeasTakeTheirOwn) {
  struct Case {
    double lat, lon;
    const char* name;
  } cases[] = {
      {0, -150, "Pacific Ocean"},   {0, -30, "Atlantic Ocean"},    {-30, 80, "Indian Ocean"},
      {85, 0, "Arctic Ocean"},      {-65, 90, "Southern Ocean"},   {-40, -100, "Pacific Ocean"},
      {-45, 0, "Atlantic Ocean"},   {-45, 100, "Indian Ocean"},    {-45, 160, "Tasman Sea"},
      {35, 18, "Mediterranean Sea"}, {43, 15, "Adriatic Sea"},     {15, -75, "Caribbean Sea"},
      {12, -87.5, "Pacific Ocean"}, // off Nicaragua: the Caribbean's box, not its water
      {25, -90, "Gulf of Mexico"},  {58, -178, "Bering Sea"},      {58, 178, "Bering Sea"},
      {-75, -175, "Ross Sea"},      {43, 34, "Black Sea"},         {10, 115, "South China Sea"},
      {4, 98, "Indian Ocean"},      // the Strait of Malacca stays with the Indian Ocean
      {38, 145, "Pacific Ocean"},   // east of Honshu
  };
  for (const Case& c : cases) {
    std::string name = SeaAt(c.lat, c.lon);
    if (name.empty()) name = OceanName(OceanAt(c.lat, c.lon));
    EXPECT_EQ(name, c.name) << c.lat << " " << c.lon;
  }
  // Every box lies the right way round.
  for (const SeaBox& box : SeaBoxes()) {
    EXPECT_LT(box.latSouth, box.latNorth) << box.name;
    EXPECT_LT(box.lonWest, box.lonEast) << box.name;
  }
}

// ------------------------------------------------------------------- names

TEST(GlobeNameTest, OutlineNamesAreFoundWholeOrWithoutTheirLastTwoCharacters) {
  const std::set<std::string> linked = {"Africa", "Pacific Ocean", "Pole_North", "Bali01", "Bali", "A"};
  auto isLinked = [&](const std::string& n) { return linked.count(n) > 0; };
  struct Case {
    const char* entity;
    const char* found;
  } cases[] = {
      {"Africa01", "Africa"},
      {"Africa02", "Africa"},
      {"Pacific Ocean01", "Pacific Ocean"},
      {"Pole_North", "Pole_North"},
      {"Bali01", "Bali01"},  // a linked whole name is never shortened
      {"Europe01", ""},
      {"Africa", "Africa"},
      {"Afric", ""},
      {"A", "A"},  // shorter than two characters: tried as it is
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LinkedSceneName(c.entity, isLinked), c.found) << c.entity;
}

}  // namespace
