// The grid's height map: reading and refusing cache files, interpolation
// and wrapping, the rays cast against meshes in a scene, and that a raster
// with holes (or none at all) is never written.
#include <gtest/gtest.h>

#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreMesh.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "Engine/Astro/AstroClock.h"
#include "earth/overlays/EarthGridHeightMap.h"
#include "support/OgreFixtures.h"
#include "support/TempDir.h"

namespace {

// Appends the in-memory bytes of v, sizeof(T) of them, so the files built here use the host's byte
// order and float layout.
template <typename T>
void Put(std::vector<char>& b, T v) {
  const char* p = reinterpret_cast<const char*>(&v);
  b.insert(b.end(), p, p + sizeof(T));
}

// A cache file of the raster step with every cell at `value`, except the
// cells listed, which get their own values.
std::vector<char> File(float step, uint32_t width, uint32_t height, float value) {
  // The header is six 4-byte words: width, a zero word, height, a zero word, the step as a float
  // and a zero word. That makes 24 bytes before the cells, which follow row by row. For 36 by 18
  // at step 10 that is 24 + 648 × 4 = 2616 bytes.
  std::vector<char> b;
  Put<uint32_t>(b, width);
  Put<uint32_t>(b, 0);
  Put<uint32_t>(b, height);
  Put<uint32_t>(b, 0);
  Put<float>(b, step);
  Put<uint32_t>(b, 0);
  // The cell count is formed in 64 bits so that width × height cannot wrap before the loop
  // compares against it.
  for (uint64_t k = 0; k < static_cast<uint64_t>(width) * height; ++k) Put<float>(b, value);
  return b;
}

void SetCell(std::vector<char>& file, uint32_t width, uint32_t row, uint32_t col, float value) {
  // Offset 24 skips the header, and cell (row, col) lies row × width + col floats further on. For
  // example, row 5, column 7 of a 36-wide raster is at 24 + 187 × 4 = 772.
  std::memcpy(file.data() + 24 + (static_cast<size_t>(row) * width + col) * 4, &value, 4);
}

// Each damaged file is tried on a map that already holds a good 12 by 6 raster at step 30. Every
// case must both fail and leave that raster exactly as it was.
TEST(GridHeightMapFile, DamagedFilesAreRefusedAndChangeNothing) {
  const std::vector<char> good = File(10.0f, 36, 18, 100.0f);
  struct Case {
    const char* what;
    std::vector<char> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  // Only the 24 header bytes are kept, so a valid header claims 648 cells that are absent.
  cases.push_back({"header only", std::vector<char>(good.begin(), good.begin() + 24)});
  cases.push_back({"one cell short", std::vector<char>(good.begin(), good.end() - 4)});
  std::vector<char> longer = good;
  longer.push_back(0);
  cases.push_back({"a byte too long", longer});
  cases.push_back({"step 0", File(0.0f, 36, 18, 100.0f)});
  cases.push_back({"negative step", File(-10.0f, 36, 18, 100.0f)});
  cases.push_back({"step not a number", File(std::numeric_limits<float>::quiet_NaN(), 36, 18, 100.0f)});
  // At step 10 the raster must be 360 / 10 = 36 columns by 180 / 10 = 18 rows, so 35 columns or 17
  // rows do not match the step.
  cases.push_back({"width not the step's", File(10.0f, 35, 18, 100.0f)});
  cases.push_back({"height not the step's", File(10.0f, 36, 17, 100.0f)});
  // A cell at 0, in every cell or in just one, counts as a hole, and the file is refused.
  cases.push_back({"all zero", File(10.0f, 36, 18, 0.0f)});
  std::vector<char> hole = good;
  SetCell(hole, 36, 5, 7, 0.0f);
  cases.push_back({"one cell at 0", hole});
  std::vector<char> nan = good;
  SetCell(nan, 36, 0, 0, std::numeric_limits<float>::quiet_NaN());
  cases.push_back({"a cell not a number", nan});
  // The header claims 0xFFFFFFFF by 0xFFFFFFFF cells but no cell bytes follow, so the size check
  // must not overflow into accepting it.
  std::vector<char> huge;
  Put<uint32_t>(huge, 0xFFFFFFFFu);
  Put<uint32_t>(huge, 0);
  Put<uint32_t>(huge, 0xFFFFFFFFu);
  Put<uint32_t>(huge, 0);
  Put<float>(huge, 1e-30f);
  Put<uint32_t>(huge, 0);
  cases.push_back({"huge dimensions", huge});
  // A step so fine that 360 / step passes 2^33: cut to 32 bits the column
  // and row counts would come out as 1024 and 512, which the header claims,
  // with the cells to match.
  float fine = 360.0f / 8589935616.0f;  // 2^33 + 1024 columns
  while (360.0f / fine < 8589935616.0f) fine = std::nextafter(fine, 0.0f);
  while (360.0f / fine > 8589935616.0f) fine = std::nextafter(fine, 1.0f);
  // The header agrees with the truncated counts and exactly 1024 × 512 cells follow. Only a
  // comparison against the full, untruncated counts can therefore refuse this file.
  cases.push_back({"step finer than any raster", File(fine, 1024, 512, 100.0f)});

  for (const Case& c : cases) {
    CEarthGridHeightMap map;
    // ASSERT stops this case outright if the known good raster cannot even be loaded, since the
    // checks below would then mean nothing.
    ASSERT_TRUE(map.LoadFromBytes(File(30.0f, 12, 6, 7.0f)));
    EXPECT_FALSE(map.LoadFromBytes(c.bytes)) << c.what;
    EXPECT_EQ(12u, map.m_Width) << c.what;
    EXPECT_EQ(30.0f, map.m_Step) << c.what;
    // Every cell is 7, so any interpolated lookup gives 7 while the old raster survives.
    EXPECT_FLOAT_EQ(7.0f, map.GetHeight(10, 10)) << c.what;
  }
}

TEST(GridHeightMapFile, WhatIsSavedIsReadBack) {
  CEarthGridHeightMap map;
  std::vector<char> file = File(1.0f, 360, 180, 18531.0f);
  SetCell(file, 360, 90, 45, 18600.0f);
  ASSERT_TRUE(map.LoadFromBytes(file));
  // The expected size is 24 header bytes plus 360 × 180 × 4 = 259200 cell bytes.
  EXPECT_EQ(259224u, map.ToBytes().size());
  // The bytes must match exactly, including the one cell raised to 18600 at row 90, column 45.
  EXPECT_EQ(file, map.ToBytes());

  TempDir dir;
  const std::string path = dir / "GridHeightMap.bin";
  // The file written to disk is read back through LoadFromBytes, so it must pass the same checks
  // as any cache file.
  ASSERT_TRUE(map.SaveToPath(path));
  std::ifstream in(path, std::ios::binary);
  std::vector<char> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CEarthGridHeightMap back;
  ASSERT_TRUE(back.LoadFromBytes(written));
  EXPECT_EQ(360u, back.m_Width);
  EXPECT_EQ(180u, back.m_Height);
  EXPECT_EQ(1.0f, back.m_Step);
  EXPECT_EQ(map.m_Cells, back.m_Cells);
}

TEST(GridHeightMapFile, ARasterWithAHoleOrNoneIsNotWritten) {
  TempDir dir;
  CEarthGridHeightMap empty;
  // A map that was never loaded or computed has no raster, and saving it fails.
  EXPECT_FALSE(empty.SaveToPath(dir / "empty.bin"));
  CEarthGridHeightMap holes;
  ASSERT_TRUE(holes.LoadFromBytes(File(10.0f, 36, 18, 100.0f)));
  // A cell at 0 and a negative cell are both holes. Neither save may leave a file behind, which
  // the checks below confirm.
  holes.m_Cells[3] = 0.0f;
  EXPECT_FALSE(holes.SaveToPath(dir / "holes.bin"));
  holes.m_Cells[3] = -5.0f;
  EXPECT_FALSE(holes.SaveToPath(dir / "holes.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir / "holes.bin"));
}

// A raster whose cell (row, column) holds 1000 x row + column.
CEarthGridHeightMap Numbered(float step) {
  // For step 1 the raster is 360 by 180. Each value is one more than 1000 × row + column, so cell
  // (0, 0) holds 1 rather than 0, which loading would refuse as a hole.
  const uint32_t w = static_cast<uint32_t>(360 / step), h = static_cast<uint32_t>(180 / step);
  std::vector<char> file = File(step, w, h, 1.0f);
  for (uint32_t r = 0; r < h; ++r)
    for (uint32_t c = 0; c < w; ++c) SetCell(file, w, r, c, 1000.0f * r + c + 1.0f);
  CEarthGridHeightMap map;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void.
  EXPECT_TRUE(map.LoadFromBytes(file));
  return map;
}

TEST(GridHeightMapLookup, InterpolatesAndWrapsAroundTheGlobe) {
  const CEarthGridHeightMap map = Numbered(1.0f);
  // Mirrors the values written by Numbered, so the expected heights can be given by row and
  // column.
  auto cell = [](float row, float col) { return 1000.0f * row + col + 1.0f; };
  struct Case {
    float latitude, longitude, expected;
  };
  // At step 1, latitude −90 is row 0 and each degree is one row, so −89.5 lies halfway between
  // rows 0 and 1. Latitudes past either pole are clamped. Longitude is taken modulo 360: −10 and
  // 350 give column 350, 740 gives 20, and −1800.5 gives 359.5, which blends column 359 with
  // column 0 across the seam.
  const Case cases[] = {
      {-90, 0, cell(0, 0)},                              // the first row
      {90, 0, cell(179, 0)},                             // the last row
      {-120, 0, cell(0, 0)},                             // beyond the pole: clamped
      {-89.5f, 10, (cell(0, 10) + cell(1, 10)) / 2},     // between rows
      {-90, 359.5f, (cell(0, 359) + cell(0, 0)) / 2},    // across the seam
      {-90, -10, cell(0, 350)},
      {-90, 350, cell(0, 350)},
      {-90, 720 + 20, cell(0, 20)},
      {-90, -360 * 5 - 0.5f, (cell(0, 359) + cell(0, 0)) / 2},
  };
  // The 0.05 tolerance allows for float rounding in the interpolation of values up to about
  // 180000.
  for (const Case& c : cases)
    EXPECT_NEAR(c.expected, map.GetHeight(c.latitude, c.longitude), 0.05f) << c.latitude << ", " << c.longitude;
}

TEST(GridHeightMapLookup, ExtremeLongitudesEndOnARealCell) {
  const CEarthGridHeightMap map = Numbered(1.0f);
  for (float lon : {1e30f, -1e30f, 3.4e38f, -1e-30f, std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN(), 359.99999f}) {
    // Whatever the longitude, including infinities and NaN, the lookup must land between the
    // smallest cell, 1, and the largest, 1000 × 179 + 359 + 1 = 179360.
    const float h = map.GetHeight(0, lon);
    EXPECT_TRUE(std::isfinite(h)) << lon;
    EXPECT_GE(h, 1.0f) << lon;
    EXPECT_LE(h, 1000.0f * 179 + 360) << lon;
  }
  CEarthGridHeightMap empty;
  // A map without a raster answers 0 for every position.
  EXPECT_EQ(0.0f, empty.GetHeight(10, 10));
}

class GridHeightMapRays : public qmtest::OgreHeadlessTest {
 protected:
  // A closed octahedron-like sphere of the radius around the origin, as an
  // entity of the name.
  void AddSphere(const std::string& name, float radius, float maxLatitude = 90.0f) {
    Ogre::SceneManager* sm = ogre().sceneManager();
    Ogre::ManualObject* manual = sm->createManualObject(name + "Manual");
    manual->begin("BaseWhite", Ogre::RenderOperation::OT_TRIANGLE_LIST);
    // 36 rings and 72 segments give a vertex every 5 degrees in latitude and in longitude. The
    // seam column is repeated at s = 0 and s = 72.
    const int rings = 36, segments = 72;
    for (int r = 0; r <= rings; ++r)
      for (int s = 0; s <= segments; ++s) {
        Ogre::Vector3 p;
        // Rings above maxLatitude are clamped onto it, so each ring still has its 73 vertices and
        // the index arithmetic below stays valid.
        const float lat = std::min(maxLatitude, -90.0f + 180.0f * r / rings);
        manual->position(LatLongToSpherePoint(p, lat, radius, 360.0f * s / segments));
      }
    for (int r = 0; r < rings; ++r)
      for (int s = 0; s < segments; ++s) {
        // a is the vertex at ring r, segment s, and b is the same segment one ring up, 73 vertices
        // later. Each quad becomes two triangles.
        const int a = r * (segments + 1) + s, b = a + segments + 1;
        // Bands whose upper ring lies above maxLatitude are left out. With maxLatitude 0, only the
        // 18 southern bands are emitted and the mesh is open at the equator.
        if (-90.0f + 180.0f * (r + 1) / rings > maxLatitude + 1e-3f) continue;
        manual->triangle(a, b, a + 1);
        manual->triangle(a + 1, b, b + 1);
      }
    manual->end();
    Ogre::MeshPtr mesh = manual->convertToMesh(name + "Mesh");
    // Once converted to a mesh, the manual object is no longer needed. The entity carries the
    // given name, which is what the height map looks for.
    sm->destroyManualObject(manual);
    Ogre::Entity* entity = sm->createEntity(name, mesh);
    sm->getRootSceneNode()->createChildSceneNode()->attachObject(entity);
  }
};

TEST_F(GridHeightMapRays, EachMeshGivesItsFirstHitAndTheFarthestMeshWins) {
  AddSphere("Ocean01", 100.0f);
  // Land covers the southern half a little higher than the sea.
  AddSphere("Continent_Africa", 104.0f, 0.0f);
  // A mesh that is not collected changes nothing.
  AddSphere("Somewhere", 500.0f);
  CEarthGridHeightMap map;
  // Step 10 gives a 36 by 18 raster, with row r at latitude r × 10 − 90.
  map.Compute(10.0f, ogre().sceneManager());
  ASSERT_EQ(36u, map.m_Width);
  ASSERT_EQ(18u, map.m_Height);
  EXPECT_TRUE(map.IsUsable());
  for (uint32_t r = 0; r < map.m_Height; ++r) {
    const float latitude = r * 10.0f - 90.0f;
    for (uint32_t c = 0; c < map.m_Width; ++c) {
      const float h = map.m_Cells[r * map.m_Width + c];
      // Only row 9, at latitude 0, is skipped, where the rim of the land cap meets the sea. South
      // of it the land at 104 is farther than the sea at 100 and wins, while north of it only the
      // sea is hit.
      if (latitude < -1.0f)
        EXPECT_NEAR(104.0f, h, 1.0f) << r << ", " << c;
      else if (latitude > 1.0f)
        EXPECT_NEAR(100.0f, h, 1.0f) << r << ", " << c;
    }
  }
  // Only two meshes carry triangles, the ocean and the continent, so the sphere at radius 500 adds
  // none.
  EXPECT_EQ(2u, std::count_if(map.m_Meshes.begin(), map.m_Meshes.end(),
                              [](const auto& e) { return !e.second.indices.empty(); }));
}

TEST_F(GridHeightMapRays, WithoutTheGlobeNothingIsWrittenAndHeightsStayUnusable) {
  // Only the south is covered: the northern directions miss every mesh.
  AddSphere("Continent_Antarctica", 100.0f, -30.0f);
  CEarthGridHeightMap map;
  map.Compute(10.0f, ogre().sceneManager());
  // Rays northward hit nothing, so that cell stays 0 and reads as a hole. This is why the map is
  // unusable and refuses to save.
  EXPECT_EQ(0.0f, map.GetHeight(60, 0));
  EXPECT_NEAR(100.0f, map.GetHeight(-60, 0), 1.0f);
  EXPECT_FALSE(map.IsUsable());
  TempDir dir;
  EXPECT_FALSE(map.SaveToPath(dir / "GridHeightMap.bin"));

  CEarthGridHeightMap none;
  // Computing once and then clearing the collected meshes means the second pass casts every ray
  // against nothing.
  none.Compute(1.0f, ogre().sceneManager());
  none.m_Meshes.clear();
  none.ComputeFromMeshes(1.0f);
  EXPECT_FALSE(none.IsUsable());
  EXPECT_FALSE(none.SaveToPath(dir / "GridHeightMap.bin"));
  // Neither failed save may have created the file.
  EXPECT_FALSE(std::filesystem::exists(dir / "GridHeightMap.bin"));
}

TEST_F(GridHeightMapRays, ACacheFoundThroughTheResourcesIsRead) {
  TempDir dir;
  {
    std::vector<char> file = File(10.0f, 36, 18, 18531.0f);
    std::ofstream out(dir / "GridHeightMap.bin", std::ios::binary);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    // The second file is the same raster cut 100 bytes short, so its cell count no longer matches
    // the header.
    std::vector<char> cut(file.begin(), file.end() - 100);
    std::ofstream broken(dir / "Truncated.bin", std::ios::binary);
    broken.write(cut.data(), static_cast<std::streamsize>(cut.size()));
  }
  // The folder is registered with the resource system, so Load finds the files by name alone.
  ogre().addFolder(dir.path());
  CEarthGridHeightMap map;
  EXPECT_FALSE(map.Load("Missing.bin"));
  EXPECT_FALSE(map.Load("Truncated.bin"));
  // Neither the missing nor the truncated file may leave any raster behind.
  EXPECT_TRUE(map.IsEmpty());
  EXPECT_TRUE(map.Load("GridHeightMap.bin"));
  // Every cell holds 18531, so any position inside the raster reads back that value.
  EXPECT_FLOAT_EQ(18531.0f, map.GetHeight(12, 34));
}

}  // namespace
