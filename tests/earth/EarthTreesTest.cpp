// Trees and grass in the product's mode with the build's archive: the tree
// files load into the three batches, the crowns sway, the level override
// changes what is drawn, trees behind the globe cost nothing, grass grows
// on the geographical map only, and the grass cache is written, read, and
// rebuilt when it is damaged.
#include "earth/EarthSceneFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreHighLevelGpuProgram.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "Engine/Astro/AstroClock.h"
#include "Engine/Entities/TreesEntityManager.h"
#include "Engine/Picker/ObjectPicker.h"
#include "earth/Earth.h"
#include "sky/StarrySky.h"
#include "earth/AutoviewCamera.h"
#include "earth/EarthCamera.h"
#include "earth/OrbitalControlledCamera.h"
#include "earth/ScatteringEffect.h"
#include "earth/environment/EarthGrass.h"
#include "earth/environment/EarthGrassArea.h"
#include "sky/Sun.h"
#include "earth/FogProbe.h"
#include "support/TempDir.h"

namespace {

class LogLines : public Ogre::LogListener {
 public:
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&, bool&) override {
    lines.push_back(message);
  }
  int CountPrefix(const std::string& prefix) const {
    int n = 0;
    for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  std::vector<std::string> lines;
};

class EarthTrees : public ShellTest {
 protected:
  void TearDown() override {
    if (m_Earth && Ogre::LogManager::getSingletonPtr() && Ogre::LogManager::getSingleton().getDefaultLog())
      Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&m_Log);
    m_Earth.reset();
    for (HWND w : m_Windows) DestroyWindow(w);
    ShellTest::TearDown();
  }

  void Start(unsigned width = 320, unsigned height = 240) {
    // The start-up fade runs on the wall clock from start-up on, so how far
    // it has come by a picture depends on how long loading took: pictures
    // compared with each other are taken in full light.
    std::map<std::string, std::string> options = {{"values.txt", "values.txt"},
                                                  {"MapID", "Geographical"},
                                                  {"Language", "en"},
                                                  {"DisableFadeIn", "True"}};
    m_Earth = std::make_unique<CEarth>();
    HWND w = MakeTestWindow(0, 0, static_cast<int>(width), static_cast<int>(height));
    m_Windows.push_back(w);
    m_Earth->m_RenderWindows.push_back({w, static_cast<int>(width), static_cast<int>(height), false, nullptr, nullptr});
    m_Earth->setBasePath(QM_BIN_DIR);
    m_Earth->m_GrassCachePath = m_Dir.path() + "/grass.bin";
    ASSERT_TRUE(m_Earth->go(&options));
    Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&m_Log);
  }

  // Holds the Sun over the view's centre and looks at a place from close by.
  void LookAt(float lat, float lon) { LookFromUserCamera(*m_Earth, lat, lon, 1.0f); }

  std::vector<Ogre::ColourValue> Grab() { return GrabWindow(*m_Earth); }

  static size_t Differing(const std::vector<Ogre::ColourValue>& a, const std::vector<Ogre::ColourValue>& b) {
    return CountDiffering(a, b);
  }

  // The grass, the twinkling stars and the currents' flow out of the
  // pictures.
  void HideGrass() {
    delete m_Earth->m_pStarrySky;
    m_Earth->m_pStarrySky = nullptr;
    m_Earth->SetCurrentsVisible(false);
    if (!m_Earth->m_pGrass) return;
    m_Earth->m_pGrass->m_Visible = false;
    m_Earth->m_pGrass->SetScale(1.0f);
  }

  size_t CrownTriangles() {
    m_Earth->renderOneFrame();
    return m_Earth->m_pTreesCrowns->m_LastTriangleCount;
  }

  TempDir m_Dir;
  LogLines m_Log;
  std::unique_ptr<CEarth> m_Earth;
  std::vector<HWND> m_Windows;
};

TEST_F(EarthTrees, TheTreeFilesFillTheThreeBatches) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  ASSERT_NE(e.m_pTreesCrowns, nullptr);
  ASSERT_NE(e.m_pTreesBranches, nullptr);
  ASSERT_NE(e.m_pTreesTrunks, nullptr);
  for (EarthEntitiesManager* m : {static_cast<EarthEntitiesManager*>(e.m_pTreesCrowns),
                                  static_cast<EarthEntitiesManager*>(e.m_pTreesBranches), e.m_pTreesTrunks}) {
    ASSERT_EQ(m->m_LODEntities.size(), 3u);
    EXPECT_GT(m->m_LODEntities[0].size(), 50u);
    EXPECT_EQ(m->m_LODEntities[2], m->m_LODEntities[0]);
    EXPECT_TRUE(m->m_LODEnabled);
  }
  EXPECT_EQ(e.m_pTreesCrowns->m_LODEntities[0][0]->getRenderQueueGroup(), 98);
  EXPECT_EQ(e.m_pTreesBranches->m_LODEntities[0][0]->getRenderQueueGroup(), 97);
  EXPECT_EQ(e.m_pTreesTrunks->m_LODEntities[0][0]->getRenderQueueGroup(), 96);
  // Leaving the mode takes every tree with it.
  e.SetMode("Ambrosen", kEarthMapGeographical);
  EXPECT_EQ(e.m_pTreesCrowns, nullptr);
  for (const auto& [name, object] : e.m_pSceneMgr->getMovableObjects("Entity")) {
    EXPECT_NE(name.rfind("Trees", 0), 0u) << name;
    EXPECT_NE(name.rfind("GrassArea", 0), 0u) << name;
  }
}

TEST_F(EarthTrees, EachKindOfBatchDrawsWithOneMaterialThatTakesTheWindTime) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  auto materials = [](EarthEntitiesManager* m) {
    std::set<Ogre::Material*> found;
    for (const auto& level : m->m_LODEntities)
      for (Ogre::Entity* entity : level) found.insert(entity->getSubEntity(0)->getMaterial().get());
    return found;
  };
  std::vector<std::string> names;
  for (int mode : {1, 3, 2}) {
    SCOPED_TRACE(mode);
    e.SetLightingMode(mode);
    e.m_SceneClock.m_Time += 0.7f;
    e.renderOneFrame();
    for (EarthEntitiesManager* m : {static_cast<EarthEntitiesManager*>(e.m_pTreesCrowns),
                                    static_cast<EarthEntitiesManager*>(e.m_pTreesBranches), e.m_pTreesTrunks}) {
      const std::set<Ogre::Material*> used = materials(m);
      ASSERT_EQ(used.size(), 1u) << m->m_Name;
      names.push_back((*used.begin())->getName());
    }
    // The crowns sway with the scene's time.
    Ogre::Pass* pass = e.m_pTreesCrowns->m_LODEntities[0][0]->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
    ASSERT_TRUE(pass->hasVertexProgram());
    const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
    const Ogre::GpuConstantDefinition* time = params->_findNamedConstantDefinition("time", false);
    ASSERT_NE(time, nullptr);
    EXPECT_NEAR(*params->getFloatPointer(time->physicalIndex), e.m_SceneClock.GetElapsed(), 0.05f);
  }
  // The kinds' materials leave with the mode.
  e.SetMode("Ambrosen", kEarthMapGeographical);
  for (const std::string& name : names)
    EXPECT_FALSE(Ogre::MaterialManager::getSingleton().resourceExists(name, "General")) << name;
}

// A frame writes the wind time and the fogs into what it draws once it
// knows what that is. These tests give a batch a material of its own while
// the crowns are off, change what the frame writes, and show the crowns
// again: the batch draws that frame with the frame's values.
class EarthTreesFrameConstants : public EarthTrees {
 protected:
  void TearDown() override {
    m_Kind.reset();
    m_Own.reset();
    EarthTrees::TearDown();
  }
  // The batch, out of the scene while the crowns are off, with a material
  // of its own that `make` gives it.
  Ogre::Entity* HideABatch(const std::function<Ogre::MaterialPtr(const Ogre::MaterialPtr& kind)>& make) {
    CEarth& e = *m_Earth;
    LookAt(-4.0f, -62.0f);  // the Amazon
    e.renderOneFrame();
    TreesEntityManager* crowns = e.m_pTreesCrowns;
    if (crowns->ShownBatches().size() < 2) return nullptr;
    m_Kind = crowns->ShownBatches().front()->getSubEntity(0)->getMaterial();
    Ogre::Entity* batch = crowns->ShownBatches().back();
    crowns->m_Visible = false;
    e.renderOneFrame();
    if (batch->isAttached()) return nullptr;
    m_Own = make(m_Kind);
    batch->setMaterial(m_Own);
    return batch;
  }
  // Shows the crowns in the next frame; true when the batch is among those
  // drawn.
  bool ShowAgain(Ogre::Entity* batch) {
    m_Earth->m_pTreesCrowns->m_Visible = true;
    m_Earth->renderOneFrame();
    const std::vector<Ogre::Entity*>& shown = m_Earth->m_pTreesCrowns->ShownBatches();
    return std::find(shown.begin(), shown.end(), batch) != shown.end();
  }
  static std::vector<float> Constant(const Ogre::MaterialPtr& m, const std::string& name) {
    const Ogre::GpuProgramParametersSharedPtr params = m->getTechnique(0)->getPass(0)->getVertexProgramParameters();
    const Ogre::GpuConstantDefinition* def = params->_findNamedConstantDefinition(name, false);
    if (!def) return {};
    if (def->isInt()) return {static_cast<float>(*params->getIntPointer(def->physicalIndex))};
    const float* v = params->getFloatPointer(def->physicalIndex);
    return std::vector<float>(v, v + def->elementSize * std::max<size_t>(def->arraySize, 1));
  }
  Ogre::MaterialPtr m_Kind, m_Own;
};

TEST_F(EarthTreesFrameConstants, ABatchShownInAFrameSwaysAndFadesAsItsKindDoes) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  e.SetLightingMode(1);  // the plain light: the trees read a fog of their own
  HideGrass();
  Ogre::Entity* batch = HideABatch([](const Ogre::MaterialPtr& kind) { return kind->clone("CrownsOfTheirOwn"); });
  ASSERT_NE(batch, nullptr) << "the view shows forest";
  const std::vector<std::string> names = {"time", "fogParameters"};
  std::map<std::string, std::vector<float>> before;
  for (const std::string& name : names) {
    before[name] = Constant(m_Own, name);
    ASSERT_FALSE(before[name].empty()) << name << " is read by the crowns";
  }
  // Later, and the trees' fog nearer: the next frame's update works it out.
  e.m_SceneClock.m_Time += 0.7f;
  for (auto& [key, entry] : e.m_FogSettings) {
    if (key.find("Trees") == std::string::npos) continue;
    for (CEarth::EarthFogSettings* level : {&entry.minZoom, &entry.midZoom, &entry.maxZoom}) {
      level->start -= 5000.0f;
      level->end -= 4000.0f;
    }
  }
  ASSERT_TRUE(ShowAgain(batch));
  EXPECT_NEAR(Constant(m_Own, "time")[0], e.m_SceneClock.GetElapsed(), 0.05f);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_NE(Constant(m_Kind, name), before[name]) << "the frame changed it";
    EXPECT_EQ(Constant(m_Own, name), Constant(m_Kind, name)) << "as the kind's batches draw";
  }
}

TEST_F(EarthTreesFrameConstants, ABatchShownInAFrameTakesTheObjectsFogOfThatFrame) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  e.SetLightingMode(3);
  HideGrass();
  ASSERT_NE(e.m_pScattering, nullptr);
  // A material that reads the objects' fog of the scattering light.
  ASSERT_TRUE(MakeObjectsFogProbe("CrownFogProbeVP"));
  Ogre::Entity* batch = HideABatch([](const Ogre::MaterialPtr& kind) {
    Ogre::MaterialPtr probe = kind->clone("CrownFogProbe");
    probe->getTechnique(0)->getPass(0)->setVertexProgram("CrownFogProbeVP");
    return probe;
  });
  ASSERT_NE(batch, nullptr) << "the view shows forest";
  const std::vector<float> before = Constant(m_Own, "fogScatteringColors");
  // The camera a little aside: the fog's colours change with it.
  LookFromUserCamera(e, -4.05f, -62.05f, 1.0f);
  ASSERT_TRUE(ShowAgain(batch));
  const auto& colours = e.m_pScattering->GetFogColors();
  ASSERT_GE(colours.size(), 4u);
  std::vector<float> firstFour;
  for (size_t i = 0; i < 4; ++i) firstFour.insert(firstFour.end(), colours[i].ptr(), colours[i].ptr() + 4);
  EXPECT_NE(firstFour, before) << "the frame changed them";
  EXPECT_EQ(Constant(m_Own, "fogScatteringColors"), firstFour);
  const Ogre::Vector3 start = e.m_pScattering->GetStartVector();
  EXPECT_EQ(Constant(m_Own, "v3StartVector"), (std::vector<float>{start.x, start.y, start.z}));
  EXPECT_EQ(Constant(m_Own, "nFogSectors"), std::vector<float>(1, static_cast<float>(colours.size())));
}

TEST_F(EarthTrees, WhenALaterFileFailsTheLoadedCrownsDoNotStay) {
  Start();
  CEarth& e = *m_Earth;
  const std::string good = std::string(QM_BINARY_DIR) + "/content/trees/TreesCrowns.bin";
  const std::string broken = m_Dir.path() + "/TreesBranches.bin";
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(std::string(QM_BINARY_DIR) + "/content/trees/TreesBranches.bin", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(bytes.size(), 1000u);
  bytes.resize(bytes.size() - 7);  // the last tree's lists cut short
  {
    std::ofstream out(broken, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  e.m_TreeFiles[0] = good;
  e.m_TreeFiles[2] = broken;
  e.SetMode("Quillmere", kEarthMapGeographical);
  EXPECT_EQ(m_Log.CountPrefix("bool EarthEntitiesManager::LoadFromMemory"), 1);
  // No scene of trees to fall back on: the batches are empty, and none of
  // the crowns that had loaded is left in the scene.
  ASSERT_NE(e.m_pTreesCrowns, nullptr);
  EXPECT_TRUE(e.m_pTreesCrowns->m_Instances.empty());
  for (const auto& [name, object] : e.m_pSceneMgr->getMovableObjects("Entity"))
    EXPECT_NE(name.rfind("Trees_leaves_EEM_", 0), 0u) << name;
  EXPECT_TRUE(e.renderOneFrame());
}

// The trees take a fog without a span as the modes and the planes do: a step
// at its start, also at distances where a small epsilon vanishes in float.
TEST_F(EarthTrees, TreeFogWithoutASpanIsAStepNotANumberError) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  Ogre::Pass* pass = e.m_pTreesCrowns->m_LODEntities[0][0]->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
  ASSERT_TRUE(pass->hasVertexProgram());
  const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
  const Ogre::GpuConstantDefinition* fog = params->_findNamedConstantDefinition("fogParameters", false);
  ASSERT_NE(fog, nullptr) << "the plain crowns read the fog";
  struct Case {
    float start, end;
    Ogre::Vector4 expected;
  };
  const Case cases[] = {{1000.0f, 3000.0f, {0.0f, 1000.0f, 3000.0f, 1.0f / 2000.0f}},
                        {5000.0f, 5000.0f, {0.0f, 5000.0f, 5000.0f, 0.0f}},
                        {40000.0f, 40000.0f, {0.0f, 40000.0f, 40000.0f, 0.0f}},
                        {70000.0f, 70000.0f, {0.0f, 70000.0f, 70000.0f, 0.0f}}};
  for (const Case& c : cases) {
    CEarth::EarthFogSettings s;
    s.start = c.start;
    s.end = c.end;
    e.ApplyTreesFog(s);
    const float* v = params->getFloatPointer(fog->physicalIndex);
    EXPECT_EQ(Ogre::Vector4(v[0], v[1], v[2], v[3]), c.expected) << c.start << " .. " << c.end;
    EXPECT_TRUE(e.renderOneFrame());
  }
}

TEST_F(EarthTrees, OnlyTheCrownsSwayOverAForest) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  HideGrass();
  LookAt(-4.0f, -62.0f);  // the Amazon
  e.renderOneFrame();
  ASSERT_GT(CrownTriangles(), 100u) << "the view shows forest";
  // Without the swaying parts, time changes nothing.
  e.m_pTreesCrowns->m_Visible = false;
  e.m_pTreesBranches->m_Visible = false;
  const auto still1 = Grab();
  e.m_SceneClock.m_Time += 1.3f;
  const auto still2 = Grab();
  EXPECT_EQ(Differing(still1, still2), 0u);
  // With them, it does.
  e.m_pTreesCrowns->m_Visible = true;
  e.m_pTreesBranches->m_Visible = true;
  const auto a = Grab();
  e.m_SceneClock.m_Time += 1.3f;
  const auto b = Grab();
  EXPECT_GT(Differing(a, b), 20u);
  // And the trees are in the picture.
  EXPECT_GT(Differing(still2, b), 200u);
}

// Loading takes longer or shorter from run to run, and the start-up fade
// would still be under way in some runs' pictures and not in others'.
TEST_F(EarthTrees, ThePicturesAreTakenInFullLight) {
  Start();
  CEarth& e = *m_Earth;
  EXPECT_FALSE(e.m_StartFadePending);
  e.SetMode("Quillmere", kEarthMapGeographical);
  e.renderOneFrame();
  EXPECT_EQ(e.m_pSceneMgr->getAmbientLight(), Ogre::ColourValue::White);
}

// A still forest draws the same picture frame after frame, also after its
// batches drew other levels in between (their index buffers are rewritten
// only when what they draw changes).
TEST_F(EarthTrees, AStillForestDrawsTheSamePictureAgain) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  HideGrass();
  LookAt(-4.0f, -62.0f);
  e.renderOneFrame();
  ASSERT_GT(CrownTriangles(), 100u) << "the view shows forest";
  // The wind stands still.
  ASSERT_NE(g_pFrameClock, nullptr);
  g_pFrameClock->Speed = 0.0f;
  const auto first = Grab();
  EXPECT_EQ(Differing(first, Grab()), 0u);
  const size_t full = e.m_pTreesCrowns->m_LastTriangleCount;
  e.m_TuningControl.SetParameterValue("Trees.LOD.Override", 2);
  e.m_TuningControl.SetParameterValue("Trunks.LOD.Override", 2);
  const auto reduced = Grab();
  EXPECT_LT(e.m_pTreesCrowns->m_LastTriangleCount, full);
  EXPECT_GT(Differing(first, reduced), 0u);
  e.m_TuningControl.SetParameterValue("Trees.LOD.Override", -1);
  e.m_TuningControl.SetParameterValue("Trunks.LOD.Override", -1);
  EXPECT_EQ(Differing(first, Grab()), 0u);
  EXPECT_EQ(e.m_pTreesCrowns->m_LastTriangleCount, full);
}

TEST_F(EarthTrees, TheLevelOverrideChangesWhatIsDrawn) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  LookAt(-4.0f, -62.0f);
  e.SetZoom(0.0f);
  e.m_TuningControl.SetParameterValue("Trees.LOD.Override", 0);
  const size_t full = CrownTriangles();
  e.m_TuningControl.SetParameterValue("Trees.LOD.Override", 2);
  const size_t reduced = CrownTriangles();
  EXPECT_GT(full, 0u);
  EXPECT_LT(reduced, full);
  e.m_TuningControl.SetParameterValue("Trunks.LOD.Override", 0);
  e.renderOneFrame();
  const size_t trunks = e.m_pTreesTrunks->m_LastTriangleCount;
  e.m_TuningControl.SetParameterValue("Trunks.LOD.Override", 2);
  e.renderOneFrame();
  EXPECT_LT(e.m_pTreesTrunks->m_LastTriangleCount, trunks);
}

TEST_F(EarthTrees, TreesBehindTheGlobeCostNoTriangles) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  LookAt(-4.0f, -62.0f);
  e.SetZoom(-1.0f);  // the whole globe in view
  e.m_TuningControl.SetParameterValue("Trees.LOD.Override", 0);
  const size_t drawn = CrownTriangles();
  // What the crowns of the near side hold: every tree some part of which
  // rises above the camera's horizon (the horizon's angle from the camera's
  // direction, plus the angle by which the tree's top can see over it).
  const float r = 18531.689f;
  const Ogre::Vector3 eye = e.m_pCamera->getDerivedPosition();
  const float horizon = std::acos(r / eye.length());
  size_t near = 0, all = 0;
  for (const auto& group : e.m_pTreesCrowns->m_Instances)
    for (const auto& tree : group) {
      const size_t n = tree.indexLists[0].size() / 3;
      all += n;
      const Ogre::Vector3 c = tree.worldBounds.getCenter();
      const float half = tree.worldBounds.getHalfSize().length();
      const float top = c.length() + half;
      const float reach = horizon + std::acos(std::min(1.0f, r / top)) + std::asin(std::min(1.0f, half / c.length()));
      if (c.normalisedCopy().angleBetween(eye.normalisedCopy()).valueRadians() < reach) near += n;
    }
  EXPECT_GT(drawn, 0u);
  EXPECT_LE(drawn, near);
  EXPECT_GT(all, near) << "some forests lie behind the globe";
}

// The named forests are pickable: each outline stands for its database
// object, lies over its forest and nowhere else, and leaves the picker with
// the mode.
TEST_F(EarthTrees, TheForestOutlinesPickTheirForests) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  ASSERT_NE(e.m_pPicker, nullptr);
  ASSERT_EQ(e.m_TreeHelperPickObjects.size(), 10u);
  ASSERT_NE(CObjectsDB::getSingletonPtr(), nullptr);
  const int forestType = CObjectsDB::getSingleton().GetTypeID("FOREST");
  ASSERT_GT(forestType, 0);
  std::map<std::string, std::shared_ptr<CObjectPicker::CObject>> byName;
  for (const auto& object : e.m_TreeHelperPickObjects) {
    ASSERT_EQ(object->m_IDs.size(), 1u) << object->m_EntityName;
    EXPECT_EQ(object->m_Types.begin()->second, forestType) << object->m_EntityName;
    byName[object->m_EntityName] = object;
  }
  // A ray from far out straight down onto a place.
  auto hits = [&](const std::string& name, float lat, float lon) {
    Ogre::Vector3 p;
    LatLongToSpherePoint(p, lat, 1.0f, lon);
    return byName.at(name)->Intersect(Ogre::Ray(p * 40000.0f, -p), 0.0f, 0.0f).hit;
  };
  struct Case {
    const char* forest;
    float lat, lon;
    bool hit;
  } cases[] = {{"HTRS_Amazon Rainforest", -4.5f, -64.5f, true},
               {"HTRS_Congo Rainforest", 1.5f, 22.5f, true},
               {"HTRS_Siberian Taiga", 61.5f, 100.5f, true},
               {"HTRS_Amazon Rainforest", 23.5f, 13.5f, false},  // the Sahara
               {"HTRS_Amazon Rainforest", -4.5f, -30.5f, false},  // the Atlantic off Brazil
               {"HTRS_Congo Rainforest", -4.5f, -64.5f, false}};
  for (const Case& c : cases) EXPECT_EQ(hits(c.forest, c.lat, c.lon), c.hit) << c.forest << " at " << c.lat << ", " << c.lon;
  const auto amazon = byName.at("HTRS_Amazon Rainforest");
  EXPECT_NE(std::find(e.m_pPicker->m_Objects.begin(), e.m_pPicker->m_Objects.end(), amazon),
            e.m_pPicker->m_Objects.end());
  e.SetMode("Ambrosen", kEarthMapGeographical);
  EXPECT_TRUE(e.m_TreeHelperPickObjects.empty());
  EXPECT_EQ(std::find(e.m_pPicker->m_Objects.begin(), e.m_pPicker->m_Objects.end(), amazon),
            e.m_pPicker->m_Objects.end());
}

TEST_F(EarthTrees, GrassGrowsOnTheGeographicalMapOnly) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  ASSERT_NE(e.m_pGrass, nullptr);
  ASSERT_EQ(e.m_pGrass->m_Areas.size(), 8u);
  LookAt(0.0f, 25.0f);  // African savanna, close up
  auto shown = [&] {
    e.renderOneFrame();
    size_t n = 0;
    for (CEarthGrassArea* area : e.m_pGrass->m_Areas)
      for (Ogre::Entity* patch : area->m_Patches) n += patch && patch->isVisible();
    return n;
  };
  EXPECT_GT(shown(), 0u);
  // The grass is in the picture.
  const auto with = Grab();
  e.m_pGrass->m_Visible = false;
  e.m_pGrass->SetScale(1.0f);
  EXPECT_GT(Differing(with, Grab()), 50u);
  e.SetMode("Ambrosen", kEarthMapGeographical);
  e.SetMode("Quillmere", kEarthMapPolitical);
  LookAt(0.0f, 25.0f);
  EXPECT_EQ(shown(), 0u);
  // Zoomed far out the grass fades away on any map.
  e.SetMode("Ambrosen", kEarthMapGeographical);
  e.SetMode("Quillmere", kEarthMapGeographical);
  LookAt(0.0f, 25.0f);
  e.SetZoom(-1.0f);
  EXPECT_EQ(shown(), 0u);
}

// What of the trees and grass a frame draws: the batches and patches shown,
// and the tree groups looked into one tree at a time.
struct Drawn {
  size_t batches = 0;
  size_t patches = 0;
  size_t groupsExamined = 0;
};

Drawn DrawnTreesAndGrass(CEarth& e) {
  e.renderOneFrame();
  Drawn d;
  for (EarthEntitiesManager* m : {static_cast<EarthEntitiesManager*>(e.m_pTreesCrowns),
                                  static_cast<EarthEntitiesManager*>(e.m_pTreesBranches), e.m_pTreesTrunks}) {
    if (!m) continue;
    d.groupsExamined += m->m_LastGroupsExamined;
    std::set<Ogre::Entity*> seen;
    for (const auto& level : m->m_LODEntities)
      for (Ogre::Entity* entity : level)
        if (entity && seen.insert(entity).second && entity->isVisible()) ++d.batches;
  }
  if (e.m_pGrass)
    for (CEarthGrassArea* area : e.m_pGrass->m_Areas)
      for (Ogre::Entity* patch : area->m_Patches) d.patches += patch && patch->isVisible();
  return d;
}

// Puts the tour camera over a place, at its own height, with the scene's
// zoom at rest (0), as the screensaver's tour flies.
void TourOver(CEarth& e, float lat, float lon) {
  e.SetZoom(0.0f);
  e.m_pCameraManager->SetActiveCamera(CEarth::kTourCamera);
  Ogre::Vector3 place;
  LatLongToSpherePoint(place, lat, 1.0f, lon);
  const Ogre::Vector3 east = Ogre::Vector3::UNIT_Z.crossProduct(place).normalisedCopy();
  Ogre::Quaternion heading;
  heading.FromAxes(east, place, east.crossProduct(place));
  e.m_pTourCamera->SetPose(e.m_pCamera, place, heading);
}

// From the tour's height a tree or a tuft of grass would be a green speck:
// none is drawn there, and no tree is looked at one by one, while the same
// places seen close up draw both.
TEST_F(EarthTrees, TheTourDrawsNoTreeOrGrass) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  ASSERT_NE(e.m_pTourCamera, nullptr);
  struct Place {
    const char* name;
    float lat, lon;
  };
  for (const Place& place : {Place{"Amazon", -4.0f, -62.0f}, Place{"Congo and savanna", 0.0f, 25.0f},
                             Place{"taiga", 60.0f, 90.0f}}) {
    SCOPED_TRACE(place.name);
    LookFromUserCamera(e, place.lat, place.lon, 1.0f);
    const Drawn close = DrawnTreesAndGrass(e);
    EXPECT_GT(close.batches, 0u) << "the place has forest";
    TourOver(e, place.lat, place.lon);
    const Drawn tour = DrawnTreesAndGrass(e);
    EXPECT_EQ(tour.batches, 0u);
    EXPECT_EQ(tour.patches, 0u);
    EXPECT_EQ(tour.groupsExamined, 0u);
    // The tour's view holds trees: forced to the nearest level they draw.
    e.m_TuningControl.SetParameterValue("Trees.LOD.Override", 0);
    EXPECT_GT(DrawnTreesAndGrass(e).batches, 0u);
    e.m_TuningControl.SetParameterValue("Trees.LOD.Override", -1);
  }
  // Close up the grass stands in the savanna.
  LookFromUserCamera(e, 0.0f, 25.0f, 1.0f);
  EXPECT_GT(DrawnTreesAndGrass(e).patches, 0u);
}

// The Sun at an angle from the view's centre (0: overhead), toward the
// east of the picture.
void SunAt(CEarth& e, float lat, float lon, float degrees) {
  Ogre::Vector3 up;
  LatLongToSpherePoint(up, lat, 1.0f, lon);
  up.normalise();
  const Ogre::Vector3 east = Ogre::Vector3::UNIT_Z.crossProduct(up).normalisedCopy();
  const float a = Ogre::Degree(degrees).valueRadians();
  const Ogre::Vector3 toSun = up * std::cos(a) + east * std::sin(a);
  e.m_pSceneMgr->getLight("Sun")->getParentSceneNode()->setDirection(-toSun, Ogre::Node::TS_WORLD,
                                                                      Ogre::Vector3::NEGATIVE_UNIT_Z);
}

float Luminance(const Ogre::ColourValue& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// A forest close up at dusk: its canopy darkens with the ground under it in
// the day-and-night lighting modes, and is no brighter than that ground.
TEST_F(EarthTrees, TheCanopyDarkensAtDuskLikeItsGround) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  HideGrass();
  ASSERT_NE(g_pFrameClock, nullptr);
  g_pFrameClock->Speed = 0.0f;  // the wind stands still
  const float lat = -4.0f, lon = -62.0f;
  for (int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    e.SetLightingMode(mode);
    LookFromUserCamera(e, lat, lon, 1.0f);
    // Canopy pixels: where the picture with trees differs from the one
    // without; their brightness with the trees and, in the other picture,
    // of the ground there.
    auto measure = [&](float sunDegrees, float& canopy, float& ground) {
      SunAt(e, lat, lon, sunDegrees);
      for (auto* m : {static_cast<EarthEntitiesManager*>(e.m_pTreesCrowns),
                      static_cast<EarthEntitiesManager*>(e.m_pTreesBranches), e.m_pTreesTrunks})
        m->m_Visible = true;
      const auto with = Grab();
      for (auto* m : {static_cast<EarthEntitiesManager*>(e.m_pTreesCrowns),
                      static_cast<EarthEntitiesManager*>(e.m_pTreesBranches), e.m_pTreesTrunks})
        m->m_Visible = false;
      const auto without = Grab();
      for (auto* m : {static_cast<EarthEntitiesManager*>(e.m_pTreesCrowns),
                      static_cast<EarthEntitiesManager*>(e.m_pTreesBranches), e.m_pTreesTrunks})
        m->m_Visible = true;
      double c = 0, g = 0;
      size_t n = 0;
      for (size_t i = 0; i < with.size() && i < without.size(); ++i) {
        const Ogre::ColourValue d = with[i] - without[i];
        if (std::fabs(d.r) + std::fabs(d.g) + std::fabs(d.b) <= 6.0f / 255.0f) continue;
        c += Luminance(with[i]);
        g += Luminance(without[i]);
        ++n;
      }
      ASSERT_GT(n, 200u) << "the forest is in the picture at " << sunDegrees << " degrees";
      canopy = static_cast<float>(c / n);
      ground = static_cast<float>(g / n);
    };
    float noonCanopy = 0, noonGround = 0, duskCanopy = 0, duskGround = 0;
    measure(0.0f, noonCanopy, noonGround);
    measure(95.0f, duskCanopy, duskGround);
    EXPECT_LT(duskCanopy, 0.5f * noonCanopy) << "noon " << noonCanopy << " dusk " << duskCanopy;
    EXPECT_LT(duskCanopy, duskGround * 1.5f + 0.02f) << "ground " << duskGround;
    EXPECT_LT(noonCanopy, noonGround * 1.5f + 0.02f) << "ground " << noonGround;
  }
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(EarthTrees, TheGrassCacheIsWrittenReadAndRebuiltWhenDamaged) {
  Start();
  CEarth& e = *m_Earth;
  const std::string path = e.m_GrassCachePath;
  // Few blades, so that a rebuild is quick.
  for (const char* region : {"SAM", "NAM", "AFR", "AFR_Horn", "ASIA", "EUR", "OCE", "AUS"})
    e.m_TuningControl.GetOrCreateParameter(std::string("Grass.Grass_surface_") + region + "_Grass_sample01_01.GrassCount",
                                           300.0f);
  ASSERT_FALSE(std::filesystem::exists(path));
  // With neither our cache nor a shipped one the grass is built and written.
  e.m_ShippedGrassCache.clear();
  e.SetMode("Quillmere", kEarthMapGeographical);
  EXPECT_EQ(m_Log.CountPrefix("Grass: 8 areas written to " + path), 1);
  const std::vector<uint8_t> good = ReadAll(path);
  ASSERT_GT(good.size(), 1000u);
  // The next load reads it.
  m_Log.lines.clear();
  e.LoadGrass();
  EXPECT_EQ(m_Log.CountPrefix("Grass: 8 areas read from " + path), 1);
  EXPECT_EQ(m_Log.CountPrefix("Grass: 8 areas written"), 0);
  // Without ours, the shipped cache is read and nothing is written.
  std::filesystem::remove(path);
  e.m_ShippedGrassCache = "grass.bin";
  m_Log.lines.clear();
  e.LoadGrass();
  EXPECT_EQ(m_Log.CountPrefix("Grass: 8 areas read from grass.bin"), 1);
  EXPECT_FALSE(std::filesystem::exists(path));
  e.m_ShippedGrassCache.clear();

  // The first non-empty cell of the first area: its index size word.
  size_t at = 16;
  auto u32 = [&](size_t p) {
    uint32_t v;
    std::memcpy(&v, good.data() + p, 4);
    return v;
  };
  for (int s = 0; s < 3; ++s) at += 4 + ((u32(at) + 3) & ~3u);
  const uint32_t cells = u32(at);
  at += 4;
  for (uint32_t c = 0; c < cells && u32(at) == 0; ++c) at += 4;
  ASSERT_GT(u32(at), 0u);
  const size_t vertices = u32(at), indexSize = at + 8, firstIndex = at + 12 + vertices * 28;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"short", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }},
      {"wrong index size", [&](std::vector<uint8_t>& b) { b[indexSize] = 2; }},
      {"index past the vertices",
       [&](std::vector<uint8_t>& b) { std::memcpy(&b[firstIndex], &vertices, 4); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    WriteAll(path, bytes);
    m_Log.lines.clear();
    e.LoadGrass();
    EXPECT_EQ(m_Log.CountPrefix("Grass cache " + path + " refused"), 1) << c.what;
    EXPECT_EQ(m_Log.CountPrefix("Grass: 8 areas written to " + path), 1) << c.what;
    EXPECT_EQ(e.m_pGrass->m_Areas.size(), 8u) << c.what;
    if (e.m_pGrass->m_Areas.size() != 8u)
      for (const std::string& l : m_Log.lines) ADD_FAILURE() << l;
  }
}

}  // namespace

