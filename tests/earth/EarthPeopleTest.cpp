// The people mode with the build's archive: the figures stand on the globe
// with their pole letters, grass and fog, the peoples and the language
// areas can be clicked, and leaving the mode leaves nothing of it behind.
#include "earth/EarthSceneFixture.h"

#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <OgreResourceGroupManager.h>
#include <OgreTextureManager.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "Engine/Effects/BillBoard.h"
#include "Engine/Picker/ObjectPicker.h"
#include "Engine/Power/PowerManager.h"
#include "Engine/util/MaterialUtils.h"
#include "ObjectsDB/ObjectsDB.h"
#include "earth/EarthMap.h"
#include "earth/environment/EarthGrass.h"
#include "earth/environment/FlightDispatcher.h"
#include "earth/environment/EarthGrassArea.h"

namespace {

TEST(PeopleTextureBase, TheBaseIsTheNameUpToItsLastUnderscore) {
  const std::pair<const char*, const char*> cases[] = {
      {"People_Maasai_T.dds", "People_Maasai"},
      {"People_Maasai_GP.dds", "People_Maasai"},
      {"People_Two_Words_GP.dds", "People_Two_Words"},
      {"People_Maasai.dds", ""},  // no "_" after the people's name
      {"Animals_Lion_GA.dds", ""},
      {"", ""},
  };
  for (const auto& [texture, base] : cases) EXPECT_EQ(base, CEarth::PeopleTextureBase(texture)) << texture;
}

// What a mode leaves in the scene and in the resource managers, counted.
struct ModeCounts {
  size_t entities = 0, nodes = 0, pickObjects = 0, billboards = 0, fogClasses = 0, powerObjects = 0;
  size_t materials = 0, textures = 0, groups = 0, routes = 0;
  auto Tied() const {
    return std::tie(entities, nodes, pickObjects, billboards, fogClasses, powerObjects, materials, textures, groups,
                    routes);
  }
  bool operator==(const ModeCounts& o) const { return Tied() == o.Tied(); }
};

std::ostream& operator<<(std::ostream& out, const ModeCounts& c) {
  return out << c.entities << " entities, " << c.nodes << " nodes, " << c.pickObjects << " pick objects, "
             << c.billboards << " billboards, " << c.fogClasses << " fog classes, " << c.powerObjects
             << " power-managed objects, " << c.materials << " materials, " << c.textures << " textures, "
             << c.groups << " resource groups, " << c.routes << " flight routes";
}

size_t CountResources(Ogre::ResourceManager& manager) {
  size_t n = 0;
  for (auto it = manager.getResourceIterator(); it.hasMoreElements(); it.moveNext()) ++n;
  return n;
}

// A resource manager's resources by their names without digits (unique
// names differ from load to load), counted: what stayed behind shows by
// its name.
std::map<std::string, int> ResourceKinds(Ogre::ResourceManager& manager) {
  std::map<std::string, int> kinds;
  for (auto it = manager.getResourceIterator(); it.hasMoreElements();) {
    std::string name = it.getNext()->getName();
    name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }), name.end());
    ++kinds[name];
  }
  return kinds;
}

void ExpectSameKinds(const std::map<std::string, int>& before, const std::map<std::string, int>& after,
                     const char* what) {
  for (const auto& [name, n] : after) {
    const auto found = before.find(name);
    EXPECT_EQ(found == before.end() ? 0 : found->second, n) << what << " " << name;
  }
  for (const auto& [name, n] : before)
    if (!after.count(name)) ADD_FAILURE() << what << " " << name << " gone";
}

size_t CountNodes(Ogre::Node* node) {
  size_t n = 1;
  for (Ogre::Node* child : node->getChildren()) n += CountNodes(child);
  return n;
}

std::vector<std::string> EntitiesMatching(Ogre::SceneManager* scene, const std::string& pattern) {
  const std::regex expression(pattern);
  std::vector<std::string> names;
  for (const auto& [name, object] : scene->getMovableObjects("Entity"))
    if (std::regex_match(name, expression)) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

class EarthPeople : public EarthSceneFixture {
 protected:
  ModeCounts Count() {
    CEarth& e = *m_Earth;
    ModeCounts c;
    c.entities = e.m_pSceneMgr->getMovableObjects("Entity").size();
    c.nodes = CountNodes(e.m_pSceneMgr->getRootSceneNode());
    c.pickObjects = e.m_pPicker->m_Objects.size();
    c.billboards = e.m_Billboards.m_Entries.size();
    c.fogClasses = e.m_FogSettings.size();
    c.powerObjects = g_pPowerManager ? g_pPowerManager->m_Objects.size() : 0;
    c.materials = CountResources(Ogre::MaterialManager::getSingleton());
    c.textures = CountResources(Ogre::TextureManager::getSingleton());
    c.groups = Ogre::ResourceGroupManager::getSingleton().getResourceGroups().size();
    c.routes = g_pDispatcher ? g_pDispatcher->m_Routes.size() : 0;
    return c;
  }

  // From the product's mode through the modes (each showing entities of its
  // pattern) and back, three times: the scene and the resources are counted
  // as they were each time.
  void RoundTrips(const std::vector<std::pair<const char*, const char*>>& modes) {
    CEarth& e = *m_Earth;
    e.SetMode("Quillmere", kEarthMapGeographical);
    ASSERT_TRUE(e.renderOneFrame());
    const ModeCounts quillmere = Count();
    const std::map<std::string, int> materials = ResourceKinds(Ogre::MaterialManager::getSingleton());
    const std::map<std::string, int> textures = ResourceKinds(Ogre::TextureManager::getSingleton());
    for (int round = 0; round < 3; ++round) {
      for (const auto& [mode, shows] : modes) {
        e.SetMode(mode, kEarthMapGeographical);
        ASSERT_TRUE(e.renderOneFrame());
        // Flights start and end while the mode runs.
        for (int i = 0; i < 4; ++i) Frame(0.4f);
        EXPECT_FALSE(EntitiesMatching(e.m_pSceneMgr, shows).empty()) << mode;
      }
      e.SetMode("Quillmere", kEarthMapGeographical);
      ASSERT_TRUE(e.renderOneFrame());
      EXPECT_EQ(quillmere, Count()) << "round " << round;
      ExpectSameKinds(materials, ResourceKinds(Ogre::MaterialManager::getSingleton()), "materials");
      ExpectSameKinds(textures, ResourceKinds(Ogre::TextureManager::getSingleton()), "textures");
    }
  }
};

TEST_F(EarthPeople, TheModeStandsThePeoplesOnTheGlobeWithLettersGrassAndFog) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Ostravel", kEarthMapGeographical);
  ASSERT_EQ("Ostravel", e.m_ModeName);

  // Three figures of each of the six peoples, in the queue of the objects
  // on the globe.
  const std::vector<std::string> figures = EntitiesMatching(e.m_pSceneMgr, "People_.*");
  ASSERT_EQ(18u, figures.size());
  for (const std::string& name : figures) {
    Ogre::Entity* figure = e.m_pSceneMgr->getEntity(name);
    EXPECT_EQ(98, figure->getRenderQueueGroup()) << name;
    // Standing on the ground: a little above the sea, far below the sky.
    const float height = figure->getParentSceneNode()->_getDerivedPosition().length();
    EXPECT_GT(height, 18531.0f) << name;
    EXPECT_LT(height, 18700.0f) << name;
  }

  // The pole letters turn toward the camera in front of the globe's objects.
  for (const char* letter : {"bb_N_letter01", "bb_S_letter01"}) {
    ASSERT_TRUE(e.m_pSceneMgr->hasEntity(letter)) << letter;
    EXPECT_EQ(53, e.m_pSceneMgr->getEntity(letter)->getRenderQueueGroup());
    EXPECT_NE(e.m_ModeBillboardNames.end(),
              std::find(e.m_ModeBillboardNames.begin(), e.m_ModeBillboardNames.end(), letter));
  }

  // The figures' pictures follow the map.
  const std::vector<std::string>& bases = e.m_pMap->GetTextureBases();
  for (const char* base : {"People_Maasai", "People_Inuit", "People_Mongols"})
    EXPECT_EQ(1, std::count(bases.begin(), bases.end(), base)) << base;

  // The pick boxes became pick objects and left the scene; the language
  // areas are the mode's pick objects too.
  EXPECT_EQ(6u + 8u, e.m_PeoplePickObjects.size());
  EXPECT_TRUE(EntitiesMatching(e.m_pSceneMgr, "HPPL_.*").empty());

  // The grass is drawn with the figures' letters, not behind the trees.
  ASSERT_NE(nullptr, e.m_pGrass);
  size_t patches = 0;
  for (CEarthGrassArea* area : e.m_pGrass->m_Areas)
    for (Ogre::Entity* patch : area->m_Patches)
      if (patch) {
        ++patches;
        EXPECT_EQ(53, patch->getRenderQueueGroup());
      }
  EXPECT_GT(patches, 0u);

  // Both fog classes, one of them active for the lighting mode.
  ASSERT_TRUE(e.m_FogSettings.count("Default.Peoples"));
  ASSERT_TRUE(e.m_FogSettings.count("Scattering.Peoples"));
  EXPECT_NE(e.m_FogSettings["Default.Peoples"].active, e.m_FogSettings["Scattering.Peoples"].active);

  EXPECT_TRUE(e.renderOneFrame());
}

TEST_F(EarthPeople, TheFiguresAreDrawnWhereTheyStand) {
  Start("en", 480, 360);
  CEarth& e = *m_Earth;
  e.SetMode("Ostravel", kEarthMapGeographical);
  e.SetGridVisible(false, false);
  LookFromUserCamera(e, -3.2f, 36.6f, 1.0f);
  const std::vector<Ogre::ColourValue> shown = Grab(0.1f);
  for (const std::string& name : EntitiesMatching(e.m_pSceneMgr, "People_Maasai.*"))
    e.m_pSceneMgr->getEntity(name)->setVisible(false);
  const std::vector<Ogre::ColourValue> hidden = Grab(0.1f);
  // Seen from the closest zoom the three figures cover some 1.5 % of the
  // window.
  EXPECT_GT(Differing(shown, hidden), shown.size() / 100);
}

// The figures' own programs take no fog today; what a figure is drawn
// with may: a program that declares the fog constant gets it, a pass
// without programs gets the pass fog, except in a depth-check technique.
TEST_F(EarthPeople, TheFogReachesEveryMaterialOfAFigure) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Ostravel", kEarthMapGeographical);
  ASSERT_TRUE(e.m_pSceneMgr->hasEntity("People_Maasai01"));
  Ogre::Entity* figure = e.m_pSceneMgr->getEntity("People_Maasai01");
  ASSERT_EQ(1u, figure->getNumSubEntities());

  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  const Ogre::MaterialPtr programmed = materials.getByName("TreeCrown")->clone("PeopleFogTest_Programmed");
  const Ogre::MaterialPtr fixed = materials.create("PeopleFogTest_Fixed", "General");
  fixed->getTechnique(0)->getPass(0)->setFog(false);
  const Ogre::MaterialPtr depth = materials.create("PeopleFogTest_Depth", "General");
  depth->getTechnique(0)->setName("depthCheck");
  depth->getTechnique(0)->getPass(0)->setFog(false);

  CEarth::EarthFogSettings fog;
  fog.colour = Ogre::ColourValue(0.2f, 0.3f, 0.4f);
  fog.start = 100.0f;
  fog.end = 300.0f;
  for (const Ogre::MaterialPtr& material : {programmed, fixed, depth}) {
    figure->getSubEntity(0)->setMaterial(material);
    e.ApplyPeopleFog(fog);
  }
  Ogre::Pass* pass = FirstPass(programmed);
  const auto params = pass->getVertexProgramParameters();
  ASSERT_TRUE(DeclaresConstant(params, "fogParameters"));
  const float* value = params->getFloatPointer(params->getConstantDefinition("fogParameters").physicalIndex);
  EXPECT_FLOAT_EQ(100.0f, value[1]);
  EXPECT_FLOAT_EQ(300.0f, value[2]);
  EXPECT_FLOAT_EQ(1.0f / 200.0f, value[3]);

  Ogre::Pass* plain = FirstPass(fixed);
  EXPECT_TRUE(plain->getFogOverride());
  EXPECT_EQ(Ogre::FOG_LINEAR, plain->getFogMode());
  EXPECT_EQ(fog.colour, plain->getFogColour());
  EXPECT_FLOAT_EQ(100.0f, plain->getFogStart());
  EXPECT_FLOAT_EQ(300.0f, plain->getFogEnd());
  EXPECT_FALSE(FirstPass(depth)->getFogOverride());

  // A span of nothing is a step, not a division by zero.
  fog.end = fog.start;
  figure->getSubEntity(0)->setMaterial(programmed);
  e.ApplyPeopleFog(fog);
  EXPECT_TRUE(std::isfinite(value[3]));
}

TEST_F(EarthPeople, AClickOnAPeopleOrALanguageAreaSelectsIt) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Ostravel", kEarthMapLanguages);
  CObjectsDB& db = CObjectsDB::getSingleton();
  const struct {
    const char* linked;
    const char* type;
    float lat, lon, zoom;
  } cases[] = {
      {"HPPL_Maasai", "PEOPLE", -2.4f, 36.4f, 0.9f},
      {"HPPL_Mongols", "PEOPLE", 48.0f, 106.9f, 0.9f},
      // Western Siberia, away from the grid's lines.
      {"Language_Russian", "LANGUAGE", 58.5f, 75.5f, 0.0f},
  };
  for (const auto& c : cases) {
    LookFromUserCamera(e, c.lat, c.lon, c.zoom);
    ASSERT_TRUE(e.renderOneFrame());
    std::vector<CObjectPicker::SelectionResult> found;
    e.m_pPicker->Select(0.5f, 0.5f, found, 0.5f, true);
    ASSERT_FALSE(found.empty()) << c.linked;
    EXPECT_TRUE(db.GetSceneObjectIDs(c.linked).count(found.front().id)) << c.linked << " gave " << found.front().id;
    EXPECT_EQ(db.GetTypeID(c.type), found.front().typeID) << c.linked;
  }
}

TEST_F(EarthPeople, LeavingTheModeLeavesNothingOfItBehind) {
  Start();
  CEarth& e = *m_Earth;
  RoundTrips({{"Ostravel", "People_.*"}});

  // A mode that brings neither letters nor grass shows none of the people
  // mode's.
  e.SetMode("Ostravel", kEarthMapGeographical);
  e.SetMode("Ambrosen", kEarthMapGeographical);
  EXPECT_TRUE(EntitiesMatching(e.m_pSceneMgr, "People_.*|HPPL_.*|bb_.*|Grass.*").empty());
  EXPECT_EQ(nullptr, e.m_pGrass);
  EXPECT_TRUE(e.m_ModeBillboardNames.empty());
  EXPECT_TRUE(e.m_PeoplePickObjects.empty());
  CObjectsDB& db = CObjectsDB::getSingleton();
  for (const char* linked : {"HPPL_Maasai", "Language_Russian"}) {
    const std::unordered_set<int> ids = db.GetSceneObjectIDs(linked);
    ASSERT_FALSE(ids.empty()) << linked;
    for (const auto& object : e.m_pPicker->m_Objects)
      for (int id : ids) EXPECT_EQ(0u, object->m_IDs.count(id)) << linked;
  }
  EXPECT_EQ(0u, e.m_FogSettings.count("Default.Peoples") + e.m_FogSettings.count("Scattering.Peoples"));
  const std::vector<std::string>& bases = e.m_pMap->GetTextureBases();
  EXPECT_EQ(0, std::count_if(bases.begin(), bases.end(),
                             [](const std::string& b) { return b.rfind("People_", 0) == 0; }));
  EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("Ostravel"));
  EXPECT_TRUE(e.renderOneFrame());
}

// The modes that dress the globe follow each other and leave it as the
// product's mode had it.
TEST_F(EarthPeople, TheDressedModesFollowEachOtherAndLeaveTheGlobeAsItWas) {
  Start();
  // Airplanes are in flight when the buildings mode goes.
  m_Earth->m_PlanesVisible = true;
  RoundTrips({{"Marvenspire", "Ship.*"}, {"Ostravel", "People_.*"}});
  // Nothing of the buildings mode came along into the people mode.
  m_Earth->SetMode("Marvenspire", kEarthMapGeographical);
  m_Earth->SetMode("Ostravel", kEarthMapGeographical);
  EXPECT_TRUE(EntitiesMatching(m_Earth->m_pSceneMgr, "Ship.*|Build_.*|Plane.*|Route_.*|Rotation_.*").empty());
}

// What the mode runs without: its pick boxes are only drawn for a picker that
// takes them, with the database's links.
enum class Missing { kPicker, kDatabase };

std::string MissingName(const testing::TestParamInfo<Missing>& info) {
  return info.param == Missing::kPicker ? "Picker" : "Database";
}

size_t NodesMatching(Ogre::Node* node, const std::regex& expression) {
  size_t n = std::regex_match(node->getName(), expression) ? 1 : 0;
  for (Ogre::Node* child : node->getChildren()) n += NodesMatching(child, expression);
  return n;
}

class EarthPeopleWithout : public EarthPeople, public testing::WithParamInterface<Missing> {
 protected:
  void TearDown() override {
    // The picker held aside goes back to the scene that owns it.
    if (m_Earth && m_HeldPicker) m_Earth->m_pPicker = m_HeldPicker;
    EarthPeople::TearDown();
  }
  CObjectPicker* m_HeldPicker = nullptr;
};

TEST_P(EarthPeopleWithout, NoPickBoxIsLeftDrawnAndTheModeRunsAndLeaves) {
  Start();
  CEarth& e = *m_Earth;
  if (GetParam() == Missing::kPicker) {
    m_HeldPicker = e.m_pPicker;
    e.m_pPicker = nullptr;
  } else {
    delete CObjectsDB::getSingletonPtr();
    ASSERT_EQ(CObjectsDB::getSingletonPtr(), nullptr);
  }
  e.SetMode("Ostravel", kEarthMapGeographical);
  EXPECT_FALSE(EntitiesMatching(e.m_pSceneMgr, "People_.*").empty());
  EXPECT_TRUE(EntitiesMatching(e.m_pSceneMgr, "HPPL_.*").empty());
  EXPECT_EQ(NodesMatching(e.m_pSceneMgr->getRootSceneNode(), std::regex("HPPL_.*")), 0u);
  EXPECT_TRUE(e.m_PeoplePickObjects.empty());
  for (int i = 0; i < 4; ++i) Frame(0.25f);
  EXPECT_TRUE(e.renderOneFrame());
  e.SetMode("Quillmere", kEarthMapGeographical);
  EXPECT_TRUE(EntitiesMatching(e.m_pSceneMgr, "People_.*|HPPL_.*").empty());
  EXPECT_TRUE(e.renderOneFrame());
}

INSTANTIATE_TEST_SUITE_P(Missing, EarthPeopleWithout, testing::Values(Missing::kPicker, Missing::kDatabase),
                         MissingName);

}  // namespace
