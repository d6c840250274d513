// The shipped grass: in the region of New Guinea and its islands every blade
// stands on land, and the whole width of its crossed quads lies over land,
// checked against the land shapes the grass is placed on.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "content/globe/GlobeGeometry.h"
#include "earth/environment/GrassCore.h"

namespace {

double Latitude(const Ogre::Vector3& p) { return Ogre::Radian(std::asin(p.z / p.length())).valueDegrees(); }
double Longitude(const Ogre::Vector3& p) { return Ogre::Radian(std::atan2(p.x, -p.y)).valueDegrees(); }
std::string Where(const Ogre::Vector3& p) { return std::to_string(Latitude(p)) + ", " + std::to_string(Longitude(p)); }

TEST(GrassContent, TheShippedBladesAroundNewGuineaStandOnLand) {
  const std::vector<globe::Polygon> land = globe::ReadShapefile(
      std::string(QM_BINARY_DIR) + "/content-cache/debian/globe/libmagics++-data/usr/share/magics/50m/ne_50m_land.shp");
  auto onLand = [&](const Ogre::Vector3& p) {
    for (const globe::Polygon& polygon : land)
      if (globe::PointInPolygon(polygon, Longitude(p), Latitude(p))) return true;
    return false;
  };
  auto inRegion = [](const Ogre::Vector3& p) {
    return Latitude(p) > -12 && Latitude(p) < 2 && Longitude(p) > 125 && Longitude(p) < 160;
  };
  std::ifstream in(std::string(QM_BINARY_DIR) + "/content/grass/grass.bin", std::ios::binary);
  ASSERT_TRUE(in);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<grass::AreaRecord> areas;
  std::string why;
  ASSERT_TRUE(grass::ParseCache(bytes.data(), bytes.size(), areas, why)) << why;
  // A blade is two crossed quads of four vertices; the first two of each
  // quad stand on the ground at its two sides.
  constexpr size_t kBladeVertices = 8;
  int blades = 0;
  for (const grass::AreaRecord& area : areas)
    for (const grass::Patch& patch : area.cells) {
      ASSERT_EQ(patch.VertexCount() % kBladeVertices, 0u) << area.name;
      for (size_t b = 0; b < patch.VertexCount(); b += kBladeVertices) {
        auto at = [&](size_t v) {
          const float* p = &patch.vertices[(b + v) * grass::kVertexFloats];
          return Ogre::Vector3(p[0], p[1], p[2]);
        };
        const Ogre::Vector3 root = (at(0) + at(1)) * 0.5f;
        if (!inRegion(root)) continue;
        ++blades;
        ASSERT_TRUE(onLand(root)) << area.name << ": a blade in the sea at " << Where(root);
        for (size_t v : {0, 1, 4, 5}) EXPECT_TRUE(onLand(at(v))) << area.name << ": a blade over the sea at " << Where(at(v));
      }
    }
  EXPECT_GT(blades, 100);
}

}  // namespace
