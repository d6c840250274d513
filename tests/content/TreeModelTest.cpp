// The tree generator's forest: the files it writes are valid tree batch
// files that read back as written, batches hold neighbours up to their
// limit, the reduced crowns are the ones the viewer's tree manager computes
// with the same thinning, and the shipped files load.
#include <gtest/gtest.h>

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

#include "Engine/Entities/TreeBatchFile.h"
#include "Engine/Entities/TreesEntityManager.h"
#include "Engine/TuningControl/TuningControl.h"
#include "content/globe/GlobeGeometry.h"
#include "content/trees/TreeModel.h"
#include "support/OgreFixtures.h"

namespace {

std::vector<trees::Placement> SomeTrees(int n, double lonStep = 0.25) {
  std::vector<trees::Placement> out;
  for (int i = 0; i < n; ++i) {
    trees::Placement p;
    p.lat = -3.0 + 0.3 * (i % 7);
    p.lon = -60.0 + lonStep * i;
    p.radius = 18540.0;
    p.yaw = 0.7 * i;
    p.scale = 0.9 + 0.01 * i;
    p.conifer = i % 3 == 0;
    p.seed = static_cast<uint32_t>(i + 1);
    out.push_back(p);
  }
  return out;
}

TEST(TreeModel, EveryFileReadsBackAsWritten) {
  const trees::Forest forest = trees::BuildForest(SomeTrees(45, 0.6));
  for (const treebatch::File* f : {&forest.crowns, &forest.crownsSorted, &forest.branches, &forest.trunks}) {
    const std::vector<uint8_t> bytes = treebatch::Write(*f);
    treebatch::File back;
    std::string why;
    ASSERT_TRUE(treebatch::Parse(bytes.data(), bytes.size(), 3, true, back, why)) << why;
    EXPECT_EQ(treebatch::Write(back), bytes);
    EXPECT_EQ(back.groupCount, 3u);  // one a tile: the trees reach over 26 degrees of longitude
    size_t trees = 0;
    for (const auto& group : back.records) {
      EXPECT_LE(group.size(), trees::kTreesPerBatch);
      trees += group.size();
    }
    EXPECT_EQ(trees, 45u);
  }
  // Every tree stands on its ground: its transform carries it there.
  const treebatch::Record& r = forest.trunks.records[0][0];
  EXPECT_NEAR(Ogre::Vector3(r.transform[3], r.transform[7], r.transform[11]).length(), 18540.0f, 0.01f);
}

TEST(TreeModel, ABatchHoldsNeighboursUpToItsLimit) {
  // Trees of one tile fill batches to the limit.
  const int n = static_cast<int>(trees::kTreesPerBatch) + 7;
  const trees::Forest forest = trees::BuildForest(SomeTrees(n, 0.01));
  ASSERT_EQ(forest.crowns.records.size(), 2u);
  EXPECT_EQ(forest.crowns.records[0].size(), trees::kTreesPerBatch);
  EXPECT_EQ(forest.crowns.records[1].size(), 7u);
}

class TreeModelLOD : public qmtest::OgreHeadlessTest {};

TEST_F(TreeModelLOD, ReducedCrownsAreTheOnesTheTreeManagerComputes) {
  const trees::Forest forest = trees::BuildForest(SomeTrees(25));
  Ogre::MaterialManager::getSingleton().create("TreeCrown", "General");
  TuningControl tuning;
  for (int level = 1; level < 3; ++level) {
    tuning.GetOrCreateParameter("Trees.LOD." + std::to_string(level) + ".RadiusFactor",
                                trees::kCrownRadiusFactor[level]);
    tuning.GetOrCreateParameter("Trees.LOD." + std::to_string(level) + ".ReduceByCenters", 1.0f);
  }
  auto manager = std::make_unique<TreesEntityManager>(ogre().sceneManager(), &tuning, "Trees");
  const std::vector<uint8_t> bytes = treebatch::Write(forest.crowns);
  ASSERT_TRUE(manager->LoadFromMemory(bytes.data(), bytes.size(), "crowns", "TreeCrown", nullptr));
  size_t thinned = 0;
  for (size_t g = 0; g < manager->m_Instances.size(); ++g) {
    for (size_t i = 0; i < manager->m_Instances[g].size(); ++i) {
      EarthEntitiesManager::Instance copy = manager->m_Instances[g][i];
      for (unsigned level = 1; level < 3; ++level) {
        manager->BuildInstanceLOD(copy, level);
        EXPECT_EQ(copy.indexLists[level], forest.crowns.records[g][i].lists[level]) << g << "/" << i << "@" << level;
      }
      thinned += copy.indexLists[0].size() - copy.indexLists[1].size();
    }
  }
  EXPECT_GT(thinned, 0u) << "the reduced level drops some inner leaves";
  manager.reset();
}

TEST(TreeModel, IntelCrownsAreDrawnFromTheCentreOut) {
  const trees::Forest forest = trees::BuildForest(SomeTrees(3));
  const std::vector<uint8_t> bytes = treebatch::Write(forest.crownsSorted);
  treebatch::File file;
  std::string why;
  ASSERT_TRUE(treebatch::Parse(bytes.data(), bytes.size(), 3, true, file, why)) << why;
  const treebatch::Record& r = file.records[0][1];
  const std::vector<float> xyz = treebatch::FirstSubMeshPositions(file.chunks[0]);
  ASSERT_FALSE(xyz.empty());
  Ogre::Matrix4 m(r.transform[0], r.transform[1], r.transform[2], r.transform[3], r.transform[4], r.transform[5],
                  r.transform[6], r.transform[7], r.transform[8], r.transform[9], r.transform[10], r.transform[11],
                  r.transform[12], r.transform[13], r.transform[14], r.transform[15]);
  const Ogre::Matrix4 inverse = m.inverse();
  float last = -1;
  for (size_t t = 0; t + 2 < r.lists[0].size(); t += 3) {
    Ogre::Vector3 c = Ogre::Vector3::ZERO;
    for (int k = 0; k < 3; ++k) {
      const size_t v = r.lists[0][t + k];
      c += inverse * Ogre::Vector3(xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2]);
    }
    const float d = (c / 3).squaredLength();
    EXPECT_GE(d, last - 1e-2f);
    last = d;
  }
}

TEST(TreeModel, TheShippedFilesAreValid) {
  for (const char* name : {"TreesCrowns.bin", "TreesCrownsIntel.bin", "TreesBranches.bin", "TreesTrunks.bin"}) {
    std::ifstream in(std::string(QM_BINARY_DIR) + "/content/trees/" + name, std::ios::binary);
    ASSERT_TRUE(in) << name;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    treebatch::File f;
    std::string why;
    ASSERT_TRUE(treebatch::Parse(bytes.data(), bytes.size(), 3, true, f, why)) << name << ": " << why;
    EXPECT_GT(f.groupCount, 50u) << name;
  }
}

// The shipped trees stand on land with the ground under their crowns: in
// the islands around New Guinea (many small, some well under a degree
// across) no tree stands in the sea or hangs its crown over it. Checked
// against the land shapes the trees are placed on, point by point.
TEST(TreeModel, TheShippedTreesAroundNewGuineaStandOnLand) {
  const std::vector<globe::Polygon> land = globe::ReadShapefile(
      std::string(QM_BINARY_DIR) + "/content-cache/debian/globe/libmagics++-data/usr/share/magics/50m/ne_50m_land.shp");
  auto onLand = [&](double lat, double lon) {
    for (const globe::Polygon& p : land)
      if (globe::PointInPolygon(p, lon, lat)) return true;
    return false;
  };
  std::ifstream in(std::string(QM_BINARY_DIR) + "/content/trees/TreesTrunks.bin", std::ios::binary);
  ASSERT_TRUE(in);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  treebatch::File f;
  std::string why;
  ASSERT_TRUE(treebatch::Parse(bytes.data(), bytes.size(), 3, false, f, why)) << why;
  const double unitsPerDegree = globe::kEarthRadius * M_PI / 180.0;
  int trees = 0;
  for (const auto& group : f.records)
    for (const treebatch::Record& r : group) {
      const Ogre::Vector3 at(r.transform[3], r.transform[7], r.transform[11]);
      const double lat = Ogre::Radian(std::asin(at.z / at.length())).valueDegrees();
      const double lon = Ogre::Radian(std::atan2(at.x, -at.y)).valueDegrees();
      if (lat < -12 || lat > 2 || lon < 125 || lon > 160) continue;
      ++trees;
      ASSERT_TRUE(onLand(lat, lon)) << "a tree in the sea at " << lat << ", " << lon;
      // Most of the way out to the crown's edge (its leaves reach 9 model
      // units from the trunk), the ground is land too.
      const double scale = Ogre::Vector3(r.transform[0], r.transform[4], r.transform[8]).length();
      const double reach = 0.8 * 9.0 * scale / unitsPerDegree;
      for (int k = 0; k < 8; ++k) {
        const double a = k * M_PI / 4;
        EXPECT_TRUE(onLand(lat + reach * std::sin(a), lon + reach * std::cos(a) / std::cos(lat * M_PI / 180)))
            << "the crown of the tree at " << lat << ", " << lon << " over the sea";
      }
    }
  EXPECT_GT(trees, 50);
}

}  // namespace
