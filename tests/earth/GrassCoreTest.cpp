// The grass without the engine: scattering over a surface by a density,
// the patches of the cells, and the cache file with its damaged copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "earth/environment/GrassCore.h"

namespace {

// The sphere's radius for the test squares; surface points found on them are checked against it
// within 2 %.
constexpr float kR = 18531.689f;
constexpr float kDeg = 3.14159265f / 180.0f;

// A square of the sphere from (lon0, lat0) to (lon1, lat1) degrees as two
// triangles, UV (0, 0) at the north-west corner.
std::vector<grass::SurfaceTriangle> Square(float lon0, float lat0, float lon1, float lat1, grass::Rect& rect) {
  // Turns degrees into a point on that sphere, since grass::Direction takes longitude and latitude
  // in radians.
  auto at = [](float lon, float lat) { return grass::Direction(lon * kDeg, lat * kDeg) * kR; };
  const Ogre::Vector3 nw = at(lon0, lat1), ne = at(lon1, lat1), sw = at(lon0, lat0), se = at(lon1, lat0);
  // The square is split along its north-east to south-west diagonal. U runs from west to east and
  // V from north to south, so the centre of the square has UV (0.5, 0.5).
  const Ogre::Vector3 a[3] = {nw, sw, ne}, b[3] = {ne, sw, se};
  const Ogre::Vector2 ua[3] = {{0, 0}, {0, 1}, {1, 0}}, ub[3] = {{1, 0}, {0, 1}, {1, 1}};
  return {grass::MakeTriangle(a, ua, rect), grass::MakeTriangle(b, ub, rect)};
}

// A fixed sequence of draws.
grass::Random Sequence(std::vector<float> values) {
  // The index sits in a shared pointer, so every copy of the returned function advances the same
  // position. After the last value the modulo starts the list over.
  auto i = std::make_shared<size_t>(0);
  return [values, i] { return values[(*i)++ % values.size()]; };
}

grass::Random Uniform() {
  // A linear congruential generator with a fixed seed. Each call of Uniform() starts the same
  // sequence, so the scatter tests repeat exactly.
  auto state = std::make_shared<uint32_t>(12345u);
  return [state] {
    *state = *state * 1103515245u + 12345u;
    // Keeps 16 bits of the state, bits 8 to 23, and divides by 65535, so the draws lie in 0..1
    // with both ends reachable.
    return static_cast<float>((*state >> 8) & 0xFFFF) / 65535.0f;
  };
}

TEST(GrassCore, LongitudeAndLatitudeRoundTrip) {
  for (float lon : {-170.0f, -30.0f, 0.0f, 45.0f, 179.0f})
    for (float lat : {-80.0f, -10.0f, 0.0f, 33.0f, 85.0f}) {
      float l, p;
      // Scaling the direction by 5 shows that LonLat reads only the direction, not the length.
      grass::LonLat(grass::Direction(lon * kDeg, lat * kDeg) * 5.0f, l, p);
      EXPECT_NEAR(l, lon * kDeg, 1e-4f);
      EXPECT_NEAR(p, lat * kDeg, 1e-4f);
    }
  // Longitude 0 on the equator is -Y, the north pole +Z.
  EXPECT_LT((grass::Direction(0, 0) - Ogre::Vector3(0, -1, 0)).length(), 1e-6f);
  EXPECT_LT((grass::Direction(0, 90 * kDeg) - Ogre::Vector3(0, 0, 1)).length(), 1e-6f);
}

TEST(GrassCore, SurfacePointsCarryBarycentricCoordinates) {
  grass::Rect rect;
  const auto tris = Square(10, 10, 20, 20, rect);
  Ogre::Vector3 p;
  Ogre::Vector2 uv;
  // Longitude and latitude 15 are the middle of the 10..20 square, so the UV comes out near (0.5,
  // 0.5).
  ASSERT_TRUE(grass::FindSurfacePoint(tris, 15 * kDeg, 15 * kDeg, p, uv));
  EXPECT_NEAR(uv.x, 0.5f, 0.02f);
  EXPECT_NEAR(uv.y, 0.5f, 0.02f);
  EXPECT_NEAR(p.length(), kR, kR * 0.02f);
  // Longitude 25 is east of the square: no triangle holds the point. GetSurfaceUV answers such a
  // point with ZERO.
  EXPECT_FALSE(grass::FindSurfacePoint(tris, 25 * kDeg, 15 * kDeg, p, uv));
  EXPECT_EQ(grass::GetSurfaceUV(tris, grass::Direction(30 * kDeg, 15 * kDeg) * kR), Ogre::Vector2::ZERO);
}

TEST(GrassCore, ABladeBelowTheMinimumScaleIsDrawnAgain) {
  grass::Rect rect;
  const auto tris = Square(10, 10, 20, 20, rect);
  grass::Params params;
  params.grassCount = 1;
  // Draws: latitude, longitude, rotation, jitter; then again.
  const grass::Random draws = Sequence({0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, 0.25f, 0.5f});
  int calls = 0;
  const auto blades = grass::ScatterBlades(
      tris, rect, params, [&](float, float) { return ++calls == 1 ? 0.4f : 0.6f; }, draws);
  ASSERT_EQ(blades.size(), 1u);
  EXPECT_EQ(calls, 2);
  EXPECT_NEAR(blades[0].scale, 64.5f, 1e-3f);
  // The second attempt's rotation draw, 0.25, is scaled by 2π.
  EXPECT_NEAR(blades[0].rotation, 0.25f * 6.2831853f, 1e-4f);
}

TEST(GrassCore, ScatteringEndsWhereItCannotSucceed) {
  grass::Rect rect;
  const auto tris = Square(10, 10, 20, 20, rect);
  const grass::Density full = [](float, float) { return 1.0f; };
  const grass::Density none = [](float, float) { return 0.0f; };
  grass::Params params;
  params.grassCount = 50;
  bool exhausted = false;
  // No surface, no density, no count, a negative count: no blades, and the
  // draws end.
  grass::Rect empty;
  EXPECT_TRUE(grass::ScatterBlades({}, empty, params, full, Uniform(), &exhausted).empty());
  EXPECT_TRUE(grass::ScatterBlades(tris, rect, params, none, Uniform(), &exhausted).empty());
  // With zero density no attempt can succeed, so the scatter reports its draws as exhausted
  // instead of looping without end.
  EXPECT_TRUE(exhausted);
  params.grassCount = -5;
  EXPECT_TRUE(grass::ScatterBlades(tris, rect, params, full, Uniform(), &exhausted).empty());
  // A rectangle of no width: blades fall into the first cell.
  grass::Rect line;
  // All three corners are the same point, so the triangle and its rectangle have no area. Only the
  // cell index is checked, for any blades that come out.
  const Ogre::Vector3 p[3] = {grass::Direction(0.2f, 0.2f) * kR, grass::Direction(0.2f, 0.2f) * kR,
                              grass::Direction(0.2f, 0.2f) * kR};
  const Ogre::Vector2 uv[3] = {};
  const std::vector<grass::SurfaceTriangle> degenerate = {grass::MakeTriangle(p, uv, line)};
  params.grassCount = 3;
  const auto blades = grass::ScatterBlades(degenerate, line, params, full, Uniform(), &exhausted);
  for (const grass::Blade& b : blades) EXPECT_EQ(b.cell, 0);
  // A full square gets all its blades, in every cell of the 3 x 2 grid.
  params.grassCount = 600;
  const auto all = grass::ScatterBlades(tris, rect, params, full, Uniform(), &exhausted);
  EXPECT_EQ(all.size(), 600u);
  EXPECT_FALSE(exhausted);
  std::vector<int> perCell(6, 0);
  // at() also fails the test if any blade's cell lies outside the six cells. About 100 blades are
  // expected per cell, so 50 leaves room for chance.
  for (const grass::Blade& b : all) ++perCell.at(static_cast<size_t>(b.cell));
  for (int n : perCell) EXPECT_GT(n, 50);
}

grass::Sample Blade() {
  grass::Sample s;
  // One triangle per blade: 0.1 wide at the root and 0.5 high along Z.
  s.positions = {{0, 0, 0}, {0.1f, 0, 0}, {0, 0, 0.5f}};
  s.uvs = {{0, 1}, {1, 1}, {0.5f, 0}};
  s.indices = {0, 1, 2};
  return s;
}

TEST(GrassCore, PatchBladesStandOnTheGlobe) {
  grass::Rect rect;
  const auto tris = Square(10, 10, 20, 20, rect);
  grass::Blade b;
  ASSERT_TRUE(grass::FindSurfacePoint(tris, 15 * kDeg, 12 * kDeg, b.position, b.uv));
  b.scale = 100;
  b.cell = 4;
  // Both blades lie in cell 4. The second blade's indices are shifted by its three vertices,
  // giving 3, 4, 5.
  const grass::Patch patch = grass::BuildPatch({b, b}, 4, Blade(), tris);
  ASSERT_EQ(patch.VertexCount(), 6u);
  EXPECT_EQ(patch.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  const Ogre::Vector3 root(patch.vertices[0], patch.vertices[1], patch.vertices[2]);
  // Each vertex takes seven floats, the same count the cache's 84 bytes for three vertices imply.
  // So the tip, vertex 2, starts at float 14.
  const Ogre::Vector3 tip(patch.vertices[14], patch.vertices[15], patch.vertices[16]);
  EXPECT_LT((root - b.position).length(), 1e-2f);
  // The tip is 50 units straight up.
  EXPECT_NEAR((tip - root).normalisedCopy().dotProduct(b.position.normalisedCopy()), 1.0f, 1e-4f);
  // 50 is the sample's height of 0.5 times the blade's scale of 100.
  EXPECT_NEAR((tip - root).length(), 50.0f, 1e-2f);
  // A patch for cell 3 takes no blades from cell 4, so it is empty.
  EXPECT_TRUE(grass::BuildPatch({b}, 3, Blade(), tris).Empty());
}

std::vector<uint8_t> SmallCache() {
  grass::AreaRecord a;
  a.name = "Grass_surface_SAM_Grass_sample01_01";
  a.bladeTexture = "Blade";  // five characters take 12 bytes
  a.lightMap = "LightMap";
  grass::Patch p;
  p.vertices = std::vector<float>(3 * grass::kVertexFloats, 1.0f);
  p.indices = {0, 1, 2};
  // One empty cell and one cell with a single triangle, so both cell layouts are written.
  a.cells = {grass::Patch(), p};
  std::vector<uint8_t> out;
  grass::WriteCacheHeader(out, 1);
  grass::AppendArea(out, a);
  return out;
}

TEST(GrassCore, TheCacheReadsBackWhatWasWritten) {
  const std::vector<uint8_t> bytes = SmallCache();
  // Header 16, name 4 + 36, "Blade" 12, "LightMap" 12, cells 4, empty cell 4,
  // cell 12 + 84 + 12.
  EXPECT_EQ(bytes.size(), 16u + 40 + 12 + 12 + 4 + 4 + 12 + 84 + 12);
  std::vector<grass::AreaRecord> areas;
  std::string why;
  ASSERT_TRUE(grass::ParseCache(bytes.data(), bytes.size(), areas, why)) << why;
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0].bladeTexture, "Blade");
  ASSERT_EQ(areas[0].cells.size(), 2u);
  EXPECT_TRUE(areas[0].cells[0].Empty());
  EXPECT_EQ(areas[0].cells[1].indices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(GrassCore, DamagedCachesAreRefused) {
  const std::vector<uint8_t> good = SmallCache();
  // The damage offsets read the 12-byte cell header as little-endian 32-bit counts of vertices and
  // indices, then the index size.
  const size_t cell = good.size() - 12 - 84 - 12;  // the non-empty cell's vertex count
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"another version", [](std::vector<uint8_t>& b) { b[0] = 3; }},
      {"short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
      {"wrong index size", [&](std::vector<uint8_t>& b) { b[cell + 8] = 2; }},
      {"index past the vertices", [](std::vector<uint8_t>& b) { b[b.size() - 4] = 3; }},
      {"huge vertex count", [&](std::vector<uint8_t>& b) { b[cell + 3] = 0x7F; }},
      {"huge index count", [&](std::vector<uint8_t>& b) { b[cell + 7] = 0xFF; }},
      {"huge area count", [](std::vector<uint8_t>& b) { b[11] = 0xFF; }},
      {"offset past the end", [](std::vector<uint8_t>& b) { b[5] = 0xFF; }},
      {"huge name", [](std::vector<uint8_t>& b) { b[19] = 0x40; }},
      {"not whole triangles", [&](std::vector<uint8_t>& b) { b[cell + 4] = 2; }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    std::vector<grass::AreaRecord> areas;
    std::string why;
    EXPECT_FALSE(grass::ParseCache(bytes.data(), bytes.size(), areas, why)) << c.what;
    EXPECT_TRUE(areas.empty()) << c.what;
  }
  // Every cut, from no bytes at all to one byte short of the whole file, must be refused.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<grass::AreaRecord> areas;
    std::string why;
    EXPECT_FALSE(grass::ParseCache(good.data(), n, areas, why)) << n;
  }
}

}  // namespace
