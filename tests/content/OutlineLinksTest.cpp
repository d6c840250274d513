// Every outline of the shipped helper scenes and every pole pick of the
// globe is linked to an object of the shipped objects.db, by its whole name
// or by its name without the last two characters, as the viewer looks them
// up. An unlinked outline could never be picked.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <algorithm>
#include <iterator>
#include <regex>
#include <set>

#include "Engine/Scene/ScenePack.pb.h"
#include "content/globe/GlobeGeometry.h"

namespace {

// Scene file names are appended straight onto this directory, so it keeps its trailing slash.
const std::string kScenes = std::string(QM_BINARY_DIR) + "/content/globe/";

// Returns false both when the file cannot be opened and when the protobuf parse fails; callers
// wrap it in ASSERT_TRUE, so an unreadable scene ends that test.
bool ReadScene(const std::string& path, ScenePack::Scene& scene) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return scene.ParseFromString(bytes);
}

// Each test opens objects.db read-only in SetUp and prepares one counting statement, which Linked
// reuses for every name; TearDown finalizes the statement before closing the database.
class OutlineLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = std::string(QM_BINARY_DIR) + "/content/objectsdb/objects.db";
    // A fatal failure here ends SetUp, and gtest then skips the test body.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &m_DB, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << path;
    // Counts objectLinks rows joined to a sceneObjects row with the bound name; a name counts as
    // linked when the count is above zero.
    ASSERT_EQ(sqlite3_prepare_v2(m_DB,
                                 "SELECT COUNT(*) FROM objectLinks, sceneObjects WHERE "
                                 "objectLinks.sceneObjectID = sceneObjects.id AND sceneObjects.objectName = ?;",
                                 -1, &m_Query, nullptr),
              SQLITE_OK);
  }
  void TearDown() override {
    sqlite3_finalize(m_Query);
    sqlite3_close(m_DB);
  }
  bool Linked(const std::string& name) {
    // The reset lets the statement run again after the previous step. SQLITE_TRANSIENT makes
    // SQLite copy the name, so the temporary string may go away.
    sqlite3_reset(m_Query);
    sqlite3_bind_text(m_Query, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    // A step that yields no row, such as an error, reports the name as unlinked.
    return sqlite3_step(m_Query) == SQLITE_ROW && sqlite3_column_int(m_Query, 0) > 0;
  }
  // Returns the names, starting with prefix, whose LinkedSceneName lookup comes back empty. The
  // default empty prefix matches every name, because rfind("", 0) is 0.
  std::set<std::string> Unlinked(const ScenePack::Scene& scene, const std::string& prefix = "") {
    std::set<std::string> unlinked;
    for (const ScenePack::GeomObject& o : scene.geom_objects()) {
      const std::string& name = o.properties().name();
      // rfind(prefix, 0) is 0 only when the name starts with prefix.
      if (name.rfind(prefix, 0) != 0) continue;
      if (globe::LinkedSceneName(name, [this](const std::string& n) { return Linked(n); }).empty())
        unlinked.insert(name);
    }
    return unlinked;
  }

  sqlite3* m_DB = nullptr;
  sqlite3_stmt* m_Query = nullptr;
};

// For each helper scene, checks a minimum outline count and that no outline is unlinked. Each
// object must also have one mesh frame whose first mesh has indices. With atLeast 0, natural_zones
// only has to parse and link.
TEST_F(OutlineLinksTest, EveryHelperOutlineIsLinked) {
  struct Expect {
    const char* file;
    size_t atLeast;  // outlines the scene must hold
  } expects[] = {
      {"continents.SSS", 7}, {"islands.SSS", 40}, {"oceans.SSS", 40}, {"lakes.SSS", 10}, {"natural_zones.SSS", 0},
  };
  for (const Expect& e : expects) {
    ScenePack::Scene scene;
    ASSERT_TRUE(ReadScene(kScenes + e.file, scene)) << e.file;
    EXPECT_GE(static_cast<size_t>(scene.geom_objects_size()), e.atLeast) << e.file;
    EXPECT_EQ(Unlinked(scene), std::set<std::string>()) << e.file;
    for (const ScenePack::GeomObject& o : scene.geom_objects()) {
      // Asserting exactly one frame comes before any read of mesh_frames(0).
      ASSERT_EQ(o.mesh_frames_size(), 1) << o.properties().name();
      EXPECT_GT(o.mesh_frames(0).meshes(0).index_count(), 0) << o.properties().name();
    }
  }
  // The five oceans and every continent have their outlines.
  std::set<std::string> names;
  // The names from both files go into one set, so each required name may sit in either file.
  for (const char* file : {"continents.SSS", "oceans.SSS"}) {
    ScenePack::Scene scene;
    ASSERT_TRUE(ReadScene(kScenes + file, scene));
    for (const ScenePack::GeomObject& o : scene.geom_objects()) names.insert(o.properties().name());
  }
  for (const char* name : {"Pacific Ocean01", "Atlantic Ocean01", "Indian Ocean01", "Arctic Ocean01",
                           "Southern Ocean01", "Africa01", "Europe01", "Asia01", "North America01",
                           "South America01", "Australia01", "Antarctica01"})
    EXPECT_TRUE(names.count(name)) << name;
}

TEST_F(OutlineLinksTest, TheForestOutlinesAreLinked) {
  ScenePack::Scene scene;
  const std::string file = std::string(QM_BINARY_DIR) + "/content/trees/trees_helpers.SSS";
  ASSERT_TRUE(ReadScene(file, scene)) << file;
  EXPECT_GE(scene.geom_objects_size(), 10);
  for (const ScenePack::GeomObject& o : scene.geom_objects()) {
    // Every forest outline's name must begin with HTRS_.
    EXPECT_EQ(o.properties().name().rfind("HTRS_", 0), 0u) << o.properties().name();
    ASSERT_EQ(o.mesh_frames_size(), 1) << o.properties().name();
    EXPECT_GT(o.mesh_frames(0).meshes(0).index_count(), 0) << o.properties().name();
  }
  EXPECT_EQ(Unlinked(scene), std::set<std::string>());
}

TEST_F(OutlineLinksTest, ThePolePicksOfTheGlobeAreLinked) {
  // The pole names must be exactly the two poles in both globe scenes. The "Pole_" prefix limits
  // the link check to those picks.
  for (const char* file : {"earth_low.SSS", "earth.SSS"}) {
    ScenePack::Scene scene;
    ASSERT_TRUE(ReadScene(kScenes + file, scene)) << file;
    std::set<std::string> poles;
    for (const ScenePack::GeomObject& o : scene.geom_objects())
      if (o.properties().name().rfind("Pole_", 0) == 0) poles.insert(o.properties().name());
    EXPECT_EQ(poles, (std::set<std::string>{"Pole_North", "Pole_South"})) << file;
    EXPECT_EQ(Unlinked(scene, "Pole_"), std::set<std::string>()) << file;
  }
}

// The animals mode's scene: every pick box is linked, and every animal or
// reef patch comes with the two coarser levels the batches look for.
TEST_F(OutlineLinksTest, TheAnimalsScenesBoxesAreLinkedAndItsFiguresHaveTheirLevels) {
  ScenePack::Scene scene;
  const std::string file = std::string(QM_BINARY_DIR) + "/content/animals/animals_LOD.SSS";
  ASSERT_TRUE(ReadScene(file, scene)) << file;
  std::set<std::string> boxes, names, kinds;
  for (const ScenePack::GeomObject& o : scene.geom_objects()) {
    const std::string& name = o.properties().name();
    names.insert(name);
    if (name.rfind("HA_", 0) == 0 || name.rfind("HCRL_", 0) == 0 || name.rfind("HPLT_", 0) == 0) boxes.insert(name);
  }
  EXPECT_GE(std::count_if(boxes.begin(), boxes.end(), [](const std::string& n) { return n.rfind("HA_", 0) == 0; }),
            6);
  EXPECT_TRUE(boxes.count("HCRL_GreatBarrierReef"));
  EXPECT_TRUE(boxes.count("HPLT_N") && boxes.count("HPLT_S"));
  // The prefix "H" checks every name starting with H, which is wider than the three box prefixes
  // above.
  EXPECT_EQ(Unlinked(scene, "H"), std::set<std::string>());

  // Example: "Animals_Fish12_LOD0" matches, and group 2 is "Fish". The [^0-9] ends the group
  // before the digits. Dropping the last character gives the stem "Animals_Fish12_LOD", and names
  // with 1 and 2 appended must also exist.
  const std::regex levelZero("(Animals|Coralreef)_(.*[^0-9])[0-9]+_LOD0");
  size_t figures = 0;
  for (const std::string& name : names) {
    std::smatch match;
    if (!std::regex_match(name, match, levelZero)) continue;
    ++figures;
    kinds.insert(match[2]);
    const std::string stem = name.substr(0, name.size() - 1);
    EXPECT_TRUE(names.count(stem + "1") && names.count(stem + "2")) << name;
  }
  EXPECT_GE(kinds.size(), 7u);  // six kinds of animals and the reef at least
  // Requires at least 3 × 6 + 1 = 19 level-zero figures.
  EXPECT_GE(figures, 3u * 6u + 1u);
}

// Unlinked reads only names, so objects without meshes are enough here. The expected result holds
// that Africa01 is found in the database and the other two are not.
TEST_F(OutlineLinksTest, TheCheckFailsOnAnUnlinkedName) {
  ScenePack::Scene scene;
  scene.add_geom_objects()->mutable_properties()->set_name("Atlantis01");
  scene.add_geom_objects()->mutable_properties()->set_name("Africa01");
  scene.add_geom_objects()->mutable_properties()->set_name("Pole_East");
  EXPECT_EQ(Unlinked(scene), (std::set<std::string>{"Atlantis01", "Pole_East"}));
}

}  // namespace
