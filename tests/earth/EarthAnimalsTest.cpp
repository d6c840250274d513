// The animals mode with the build's archive: the animals and coral reefs
// are batched with three levels of detail and drawn where they stand, with
// the pole letters and the fog of their class; an animal and a reef can be
// clicked and open their balloons; leaving the mode leaves the scene as the
// product's mode had it.
#include "earth/EarthSceneFixture.h"

#include <OgreDataStream.h>
#include <OgreGpuProgramParams.h>
#include <OgreLogManager.h>
#include <OgreMaterial.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Engine/Effects/BillBoard.h"
#include "Engine/Entities/EarthEntitiesManager.h"
#include "Engine/Picker/ObjectPicker.h"
#include "Engine/util/MaterialUtils.h"
#include "ObjectsDB/ObjectsDB.h"
#include "earth/EarthMap.h"
#include "earth/EarthMaterialManager.h"
#include "platform/Text.h"
#include "support/LogCapture.h"

namespace {

std::vector<std::string> EntitiesMatching(Ogre::SceneManager* scene, const std::string& pattern) {
  const std::regex expression(pattern);
  std::vector<std::string> names;
  for (const auto& [name, object] : scene->getMovableObjects("Entity"))
    if (std::regex_match(name, expression)) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

size_t CountNodes(Ogre::Node* node) {
  size_t n = 1;
  for (Ogre::Node* child : node->getChildren()) n += CountNodes(child);
  return n;
}

// Everything a mode may leave behind, counted.
struct SceneCounts {
  size_t entities = 0, nodes = 0, materials = 0, textures = 0, groups = 0, fogClasses = 0, billboards = 0,
         modeBillboards = 0, pickObjects = 0, links = 0, textureBases = 0;
  auto Tie() const {
    return std::tie(entities, nodes, materials, textures, groups, fogClasses, billboards, modeBillboards,
                    pickObjects, links, textureBases);
  }
  bool operator==(const SceneCounts& o) const { return Tie() == o.Tie(); }
};

std::ostream& operator<<(std::ostream& out, const SceneCounts& c) {
  return out << c.entities << " entities, " << c.nodes << " nodes, " << c.materials << " materials, "
             << c.textures << " textures, " << c.groups << " resource groups, " << c.fogClasses
             << " fog classes, " << c.billboards << " billboards (" << c.modeBillboards << " of the mode), "
             << c.pickObjects << " pick objects, " << c.links << " tuning links, " << c.textureBases
             << " map texture bases";
}

// Where to click: over the middle of a herd (its animals stand 1.6 and 1.2
// degrees north and south of the herd's place and 1.4 and 2 degrees east, as
// at the equator), where its pick box stands, and over a reef's middle
// patch.
struct Target {
  const char* box;
  float lat, lon;
};

Target HerdMiddle(const char* box, float lat, float lon) {
  const float north = (0.0f + 1.6f - 1.2f) / 3.0f, east = (0.0f + 1.4f + 2.0f) / 3.0f;
  return {box, lat + north, lon + east / std::cos(lat * 3.14159265f / 180.0f)};
}

const Target kPolarBears = HerdMiddle("HA_PolarBear", 78.6f, 20.5f);
const Target kGiraffes = HerdMiddle("HA_Giraffe", 1.2f, 37.4f);
const Target kReef{"HCRL_GreatBarrierReef", -17.5f, 147.3f};

class EarthAnimals : public EarthSceneFixture {
 protected:
  SceneCounts Count() {
    CEarth& e = *m_Earth;
    SceneCounts c;
    c.entities = e.m_pSceneMgr->getMovableObjects("Entity").size();
    c.nodes = CountNodes(e.m_pSceneMgr->getRootSceneNode());
    for (const auto& entry : Ogre::MaterialManager::getSingleton().getResourceIterator()) {
      (void)entry;
      ++c.materials;
    }
    for (const auto& entry : Ogre::TextureManager::getSingleton().getResourceIterator()) {
      (void)entry;
      ++c.textures;
    }
    c.groups = Ogre::ResourceGroupManager::getSingleton().getResourceGroups().size();
    c.fogClasses = e.m_FogSettings.size();
    c.billboards = e.m_Billboards.m_Entries.size();
    c.modeBillboards = e.m_ModeBillboardNames.size();
    c.pickObjects = e.m_pPicker->m_Objects.size();
    const TuningControl& t = e.m_TuningControl;
    c.links = t.GetLinks1().size() + t.GetLinks2().size() + t.GetLinks3().size() + t.GetLinks4().size() +
              t.GetLinks5().size();
    c.textureBases = e.m_pMap->GetTextureBases().size();
    return c;
  }

  // The batch materials of the animals, each once.
  std::set<Ogre::Material*> BatchMaterials() {
    std::set<Ogre::Material*> found;
    for (const auto& level : m_Earth->m_pAnimals->m_LODEntities)
      for (Ogre::Entity* entity : level)
        if (entity && entity->getNumSubEntities()) found.insert(entity->getSubEntity(0)->getMaterial().get());
    return found;
  }

  // Looks at the place from close by and clicks the window's middle; the
  // object of the balloon.
  int ClickOver(float lat, float lon) {
    CEarth& e = *m_Earth;
    LookFromUserCamera(e, lat, lon, 0.9f);
    EXPECT_TRUE(e.renderOneFrame());
    e.m_PopupObjectID = 0;
    e.m_PickCandidates.clear();
    e.PickObject(static_cast<int>(e.m_pWindow->getWidth() / 2), static_cast<int>(e.m_pWindow->getHeight() / 2));
    return e.m_PopupObjectID;
  }
};

// While it lives, every stream opened for one resource holds what `edit`
// makes of the resource's bytes, as a damaged file gives them.
class EditedResource : public Ogre::ResourceLoadingListener {
 public:
  EditedResource(std::string name, std::function<std::string(const std::string&)> edit)
      : m_Name(std::move(name)), m_Edit(std::move(edit)) {
    m_Previous = Ogre::ResourceGroupManager::getSingleton().getLoadingListener();
    Ogre::ResourceGroupManager::getSingleton().setLoadingListener(this);
  }
  ~EditedResource() override { Ogre::ResourceGroupManager::getSingleton().setLoadingListener(m_Previous); }
  void resourceStreamOpened(const Ogre::String& name, const Ogre::String&, Ogre::Resource*,
                            Ogre::DataStreamPtr& stream) override {
    if (name != m_Name || !stream) return;
    const std::string bytes = m_Edit(stream->getAsString());
    auto edited = std::make_shared<Ogre::MemoryDataStream>(name, bytes.size());
    if (!bytes.empty()) std::memcpy(edited->getPtr(), bytes.data(), bytes.size());
    stream = edited;
    ++opened;
  }
  int opened = 0;

 private:
  std::string m_Name;
  std::function<std::string(const std::string&)> m_Edit;
  Ogre::ResourceLoadingListener* m_Previous = nullptr;
};

TEST_F(EarthAnimals, TheModeBatchesAnimalsAndReefsWithThreeLevelsBesideThePoleLetters) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Brackenholt", kEarthMapGeographical);
  ASSERT_EQ("Brackenholt", e.m_ModeName);
  ASSERT_NE(nullptr, e.m_pAnimals);

  // Every level has its batches, drawn in the queue of the animals; the
  // animals' own entities went into them.
  ASSERT_EQ(3u, e.m_pAnimals->m_LODEntities.size());
  for (size_t level = 0; level < 3; ++level) {
    const auto& batches = e.m_pAnimals->m_LODEntities[level];
    ASSERT_FALSE(batches.empty()) << level;
    for (Ogre::Entity* batch : batches) {
      ASSERT_NE(nullptr, batch) << level;
      EXPECT_EQ(0u, batch->getName().rfind("Animals_EEM_", 0)) << batch->getName();
      EXPECT_EQ(98, batch->getRenderQueueGroup()) << batch->getName();
    }
  }
  // One material for the batches of a kind (nine kinds and the reefs).
  EXPECT_EQ(10u, BatchMaterials().size());
  EXPECT_TRUE(EntitiesMatching(e.m_pSceneMgr, "(Animals|Coralreef)_.*_LOD[0-9]").empty());
  // The finer level draws more than the coarser.
  e.SetZoom(0.0f);
  ASSERT_TRUE(e.renderOneFrame());
  auto triangles = [&](size_t level) {
    size_t n = 0;
    for (Ogre::Entity* batch : e.m_pAnimals->m_LODEntities[level])
      n += batch->getMesh()->getSubMesh(0)->indexData->indexBuffer->getNumIndexes();
    return n;
  };
  EXPECT_GT(triangles(0), triangles(1));
  EXPECT_GT(triangles(1), triangles(2));

  // The pole letters turn toward the camera in front of the globe's objects.
  for (const char* letter : {"bb_N_letter01", "bb_S_letter01"}) {
    ASSERT_TRUE(e.m_pSceneMgr->hasEntity(letter)) << letter;
    EXPECT_EQ(53, e.m_pSceneMgr->getEntity(letter)->getRenderQueueGroup());
    EXPECT_EQ(1, std::count(e.m_ModeBillboardNames.begin(), e.m_ModeBillboardNames.end(), letter)) << letter;
  }

  // The pictures' bases follow the map, each once.
  const std::vector<std::string>& bases = e.m_pMap->GetTextureBases();
  for (const char* base : {"Animals_PolarBear", "Animals_Penguin", "Animals_Whale", "Animals_Coralreef"}) {
    EXPECT_EQ(1, std::count(e.m_AnimalTextureBases.begin(), e.m_AnimalTextureBases.end(), base)) << base;
    EXPECT_EQ(1, std::count(bases.begin(), bases.end(), base)) << base;
  }
  EXPECT_EQ(10u, e.m_AnimalTextureBases.size());

  // Nine herds, one reef and two letters are picked; their boxes left the
  // scene.
  EXPECT_EQ(9u + 1u + 2u, e.m_AnimalPickObjects.size());
  EXPECT_TRUE(EntitiesMatching(e.m_pSceneMgr, "HA_.+|HPLT_.+|HCRL_.+").empty());

  // Both fog classes, one of them active for the lighting mode.
  ASSERT_TRUE(e.m_FogSettings.count("Default.Animals"));
  ASSERT_TRUE(e.m_FogSettings.count("Scattering.Animals"));
  EXPECT_NE(e.m_FogSettings["Default.Animals"].active, e.m_FogSettings["Scattering.Animals"].active);
  EXPECT_TRUE(e.renderOneFrame());
}

// Every frame rewrites what the batches draw: the herds in view, finer
// from close by, and nothing of the herds behind the globe.
TEST_F(EarthAnimals, EachFrameDrawsTheHerdsInViewAtTheLevelOfTheirDistance) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Brackenholt", kEarthMapGeographical);
  auto drawn = [&](float lat, float lon, float zoom) {
    LookFromUserCamera(e, lat, lon, zoom);
    Frame(0.25f);
    Frame(0.25f);
    return e.m_pAnimals->m_LastTriangleCount;
  };
  const size_t close = drawn(kGiraffes.lat, kGiraffes.lon, 1.0f);
  const size_t far = drawn(kGiraffes.lat, kGiraffes.lon, -1.0f);
  EXPECT_GT(close, 0u);
  EXPECT_GT(far, 0u);
  EXPECT_LT(far, close);
  // Over the middle of the Pacific, away from every herd and reef, at the
  // closest zoom.
  EXPECT_LT(drawn(-30.0f, -130.0f, 1.0f), close);
}

TEST_F(EarthAnimals, TheBatchesTakeTheFogOfTheirClass) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Brackenholt", kEarthMapGeographical);
  e.SetLightingMode(1);
  ASSERT_TRUE(e.m_FogSettings["Default.Animals"].active);
  struct Case {
    const char* what;
    float start, end;
  } cases[] = {{"the tuned span", 47000.0f, 75000.0f},
               // Far enough that a thousandth added to the start vanishes in
               // float.
               {"a span of nothing", 60000.0f, 60000.0f}};
  for (const Case& c : cases) {
    for (const char* level : {"Min", "Mid", "Max"}) {
      e.m_TuningControl.SetParameterValue(std::string("Fog.Default.Animals.") + level + "Start", c.start);
      e.m_TuningControl.SetParameterValue(std::string("Fog.Default.Animals.") + level + "End", c.end);
    }
    Frame(0.25f);
    const std::set<Ogre::Material*> materials = BatchMaterials();
    ASSERT_EQ(10u, materials.size()) << c.what;
    for (Ogre::Material* material : materials) {
      Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
      ASSERT_TRUE(pass->hasVertexProgram()) << material->getName();
      const auto params = pass->getVertexProgramParameters();
      ASSERT_TRUE(DeclaresConstant(params, "fogParameters")) << material->getName();
      const float* value = params->getFloatPointer(params->getConstantDefinition("fogParameters").physicalIndex);
      EXPECT_FLOAT_EQ(c.start, value[1]) << c.what << " " << material->getName();
      EXPECT_TRUE(std::isfinite(value[3])) << c.what;
      if (c.end > c.start) {
        EXPECT_FLOAT_EQ(c.end, value[2]) << c.what;
        EXPECT_FLOAT_EQ(1.0f / (c.end - c.start), value[3]) << c.what;
      } else {
        // A step at the start, which the programs draw as full fog from
        // the start on.
        EXPECT_FLOAT_EQ(c.start, value[2]) << c.what;
        EXPECT_EQ(0.0f, value[3]) << c.what;
      }
    }
  }
}

TEST_F(EarthAnimals, TheAnimalsAreDrawnWhereTheyStand) {
  Start("en", 480, 360);
  CEarth& e = *m_Earth;
  e.SetMode("Brackenholt", kEarthMapGeographical);
  e.SetGridVisible(false, false);
  e.SetGeoNamesVisible(false);
  for (const Target& herd : {kGiraffes, kPolarBears}) {
    LookFromUserCamera(e, herd.lat, herd.lon, 1.0f);
    e.m_pAnimals->m_Visible = true;
    const std::vector<Ogre::ColourValue> shown = Grab(0.1f);
    e.m_pAnimals->m_Visible = false;
    const std::vector<Ogre::ColourValue> hidden = Grab(0.1f);
    // From the closest zoom the three animals of a herd cover about a
    // hundredth of the window or more.
    EXPECT_GT(Differing(shown, hidden), shown.size() / 200) << herd.box;
    // Only the middle of the window shows them: its edges stay as they were.
    size_t edge = 0;
    const int w = 480, h = 360;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (x < w / 10 || x >= w - w / 10 || y < h / 10 || y >= h - h / 10) {
          const Ogre::ColourValue d = shown[y * w + x] - hidden[y * w + x];
          if (std::fabs(d.r) + std::fabs(d.g) + std::fabs(d.b) > 3.0f / 255.0f) ++edge;
        }
    EXPECT_LT(edge, shown.size() / 200) << herd.box;
  }
}

// The balloon's text in each language: the database's short description,
// which begins with the object's name.
struct LanguageCase {
  const char* language;
  const wchar_t *polarBear, *giraffe, *reef;
};

class AnimalClicks : public EarthAnimals, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(AnimalClicks, AClickOnAnAnimalOrAReefOpensItsBalloon) {
  const LanguageCase& c = GetParam();
  Start(c.language, 320, 240);
  CEarth& e = *m_Earth;
  e.SetMode("Brackenholt", kEarthMapGeographical);
  e.SetGridVisible(false, false);
  // No caption takes the click.
  e.SetGeoNamesVisible(false);
  e.UpdateObjectTypesVisibility();
  CObjectsDB& db = CObjectsDB::getSingleton();
  const struct {
    Target target;
    const wchar_t* name;
  } clicks[] = {{kPolarBears, c.polarBear}, {kGiraffes, c.giraffe}, {kReef, c.reef}};
  for (const auto& click : clicks) {
    const auto ids = db.GetSceneObjectIDs(click.target.box);
    ASSERT_EQ(1u, ids.size()) << click.target.box;
    EXPECT_EQ(*ids.begin(), ClickOver(click.target.lat, click.target.lon)) << click.target.box;
    const ObjectInfo info = db.GetObjectInfo(*ids.begin(), false);
    EXPECT_EQ(0u, info.shortDescription.find(click.name))
        << click.target.box << ": " << plat::WideToUtf8String(info.shortDescription);
    // The name is followed by what the object is.
    EXPECT_GT(info.shortDescription.size(), std::wcslen(click.name) + 3) << click.target.box;
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, AnimalClicks,
                         ::testing::Values(LanguageCase{"en", L"Polar bear", L"Giraffe", L"Great Barrier Reef"},
                                           LanguageCase{"de", L"Eisbär", L"Giraffe", L"Great Barrier Reef"},
                                           LanguageCase{"ru", L"Белый медведь", L"Жираф",
                                                        L"Большой Барьерный риф"}),
                         [](const ::testing::TestParamInfo<LanguageCase>& info) {
                           return std::string(info.param.language);
                         });

TEST_F(EarthAnimals, LeavingTheModeTwiceLeavesTheSceneAsItWas) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  ASSERT_TRUE(e.renderOneFrame());
  const SceneCounts quillmere = Count();
  for (int round = 0; round < 2; ++round) {
    e.SetMode("Brackenholt", kEarthMapGeographical);
    ASSERT_TRUE(e.renderOneFrame());
    EXPECT_FALSE(EntitiesMatching(e.m_pSceneMgr, "Animals_EEM_.*").empty()) << round;
    EXPECT_TRUE(EntitiesMatching(e.m_pSceneMgr, "Trees.*|Grass.*").empty()) << round;
    e.SetMode("Quillmere", kEarthMapGeographical);
    ASSERT_TRUE(e.renderOneFrame());
    EXPECT_EQ(quillmere, Count()) << "round " << round;
  }

  // A mode without letters shows nothing of the animals mode.
  e.SetMode("Brackenholt", kEarthMapGeographical);
  e.SetMode("Ambrosen", kEarthMapGeographical);
  EXPECT_EQ(nullptr, e.m_pAnimals);
  EXPECT_TRUE(EntitiesMatching(e.m_pSceneMgr, "Animals.*|Coralreef.*|HA_.*|HCRL_.*|HPLT_.*|bb_.*").empty());
  EXPECT_TRUE(e.m_AnimalPickObjects.empty());
  EXPECT_TRUE(e.m_AnimalTextureBases.empty());
  EXPECT_TRUE(e.m_ModeBillboardNames.empty());
  EXPECT_EQ(0u, e.m_FogSettings.count("Default.Animals") + e.m_FogSettings.count("Scattering.Animals"));
  CObjectsDB& db = CObjectsDB::getSingleton();
  for (const char* linked : {"HA_PolarBear", "HCRL_GreatBarrierReef", "HPLT_N"}) {
    const auto ids = db.GetSceneObjectIDs(linked);
    ASSERT_FALSE(ids.empty()) << linked;
    for (const auto& object : e.m_AnimalPickObjects) EXPECT_EQ(0u, object->m_IDs.count(*ids.begin()));
  }
  const std::vector<std::string>& bases = e.m_pMap->GetTextureBases();
  EXPECT_EQ(0, std::count_if(bases.begin(), bases.end(),
                             [](const std::string& b) { return b.rfind("Animals_", 0) == 0; }));
  EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("Brackenholt"));
  EXPECT_TRUE(e.renderOneFrame());
}

// The mode draws the plain globe; the globe-detail flag it cleared comes
// back when it goes.
TEST_F(EarthAnimals, TheModeKeepsTheGlobeDetailFlagForTheNextMode) {
  Start();
  CEarth& e = *m_Earth;
  ASSERT_NE(nullptr, e.m_pMaterials);
  for (const bool detail : {true, false}) {
    e.SetMode("Ambrosen", kEarthMapGeographical);
    e.m_pMaterials->SetNightLightsEnabled(detail);
    e.SetMode("Brackenholt", kEarthMapGeographical);
    EXPECT_FALSE(e.m_pMaterials->GetNightLightsEnabled()) << detail;
    EXPECT_EQ(detail, e.m_SavedEarthDetail);
    EXPECT_EQ(detail, e.UseDetailedEarthScene());
    EXPECT_TRUE(e.m_EarthLoaded) << detail;
    e.SetMode("Ambrosen", kEarthMapGeographical);
    EXPECT_EQ(detail, e.m_pMaterials->GetNightLightsEnabled());
    EXPECT_TRUE(e.m_EarthLoaded) << detail;
    EXPECT_TRUE(e.renderOneFrame()) << detail;
  }
}

// An animals scene with nothing in it, empty or bytes that decode to no
// object, is logged as a file that does not parse, as a cut one is; the
// mode goes on without animals.
TEST_F(EarthAnimals, AnAnimalsSceneWithNothingInItIsLoggedLikeACutOne) {
  Start();
  CEarth& e = *m_Earth;
  LogCapture log;
  Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&log);
  const struct {
    const char* what;
    std::function<std::string(const std::string&)> edit;
  } files[] = {
      {"cut in half", [](const std::string& whole) { return whole.substr(0, whole.size() / 2); }},
      {"empty", [](const std::string&) { return std::string(); }},
      {"a zero tag before garbage", [](const std::string&) { return std::string("\x00\x7f\x13\x99\xfe", 5); }},
      {"unknown fields only", [](const std::string&) { return std::string("\xa0\x01\x05\x3d\x01\x02\x03\x04", 8); }},
  };
  int failures = 0;
  for (const auto& f : files) {
    {
      EditedResource edited("animals_LOD.SSS", f.edit);
      e.SetMode("Brackenholt", kEarthMapGeographical);
      EXPECT_GT(edited.opened, 0) << f.what;
    }
    EXPECT_EQ(log.Count("FAILED to parse scene file: : animals_LOD.SSS"), ++failures) << f.what;
    ASSERT_NE(e.m_pAnimals, nullptr) << f.what;
    for (const auto& level : e.m_pAnimals->m_LODEntities) EXPECT_TRUE(level.empty()) << f.what;
    e.SetMode("Quillmere", kEarthMapGeographical);
  }
  Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&log);
}

}  // namespace
