// The globe in the scene: the product's mode loads it with its pick objects
// and helper outlines, mode switches and reloads leave the scene as it was,
// a broken archive is survived, the mode's tuning file overrides values.txt
// while the mode is shown, and a click on a continent finds it.
#include "startup/StartupFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <unordered_set>

#include "Engine/Astro/AstroClock.h"
#include "Engine/Effects/Fader.h"
#include "ObjectsDB/ObjectsDB.h"
#include "earth/Earth.h"
#include "earth/EarthCamera.h"
#include "earth/OrbitalControlledCamera.h"
#include "earth/overlays/EarthGrid.h"
#include "earth/overlays/Currents.h"
#include "earth/overlays/PathCaptions.h"
#include "sky/StarrySky.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using startup_test::MakeTestWindow;

// What a scene holds: entities, scene nodes under the root, pick objects.
struct SceneCounts {
  size_t entities = 0;
  size_t nodes = 0;
  size_t pickObjects = 0;
  bool operator==(const SceneCounts& o) const {
    return entities == o.entities && nodes == o.nodes && pickObjects == o.pickObjects;
  }
};

std::ostream& operator<<(std::ostream& out, const SceneCounts& c) {
  return out << c.entities << " entities, " << c.nodes << " nodes, " << c.pickObjects << " pick objects";
}

size_t CountNodes(Ogre::Node* node) {
  size_t n = 1;
  for (Ogre::Node* child : node->getChildren()) n += CountNodes(child);
  return n;
}

class EarthGlobe : public ShellTest {
 protected:
  void TearDown() override {
    if (m_Earth && Ogre::LogManager::getSingletonPtr() && Ogre::LogManager::getSingleton().getDefaultLog())
      Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&m_Log);
    m_Earth.reset();
    for (HWND w : m_Windows) DestroyWindow(w);
    CAstroClock::Instance().SetTimeSource(nullptr);
    ShellTest::TearDown();
  }

  void Start(std::map<std::string, std::string> options = {}, const std::string& base = QM_BIN_DIR) {
    std::map<std::string, std::string> all = {{"values.txt", "values.txt"},
                                              {"ShaderWaterEnabled", "True"},
                                              {"MapID", "Geographical"},
                                              {"Language", "en"}};
    for (const auto& [key, value] : options) all[key] = value;
    m_Earth = std::make_unique<CEarth>();
    HWND w = MakeTestWindow(0, 0, 320, 240);
    m_Windows.push_back(w);
    m_Earth->m_RenderWindows.push_back({w, 320, 240, false, nullptr, nullptr});
    m_Earth->setBasePath(base);
    ASSERT_TRUE(m_Earth->go(&all));
    Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&m_Log);
  }

  SceneCounts Count() const {
    SceneCounts c;
    c.entities = m_Earth->m_pSceneMgr->getMovableObjects("Entity").size();
    c.nodes = CountNodes(m_Earth->m_pSceneMgr->getRootSceneNode());
    c.pickObjects = m_Earth->m_pPicker->m_Objects.size();
    return c;
  }

  bool HasEntity(const std::string& name) const { return m_Earth->m_pSceneMgr->hasEntity(name); }

  // The texture the first unit of the entity's material shows.
  std::string DiffuseTextureOf(const std::string& entity) const {
    Ogre::Entity* e = m_Earth->m_pSceneMgr->getEntity(entity);
    Ogre::Pass* pass = e->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
    return pass->getNumTextureUnitStates() ? pass->getTextureUnitState(0)->getTextureName() : "";
  }

  std::unique_ptr<CEarth> m_Earth;
  std::vector<HWND> m_Windows;
  LogCapture m_Log;
};

const char* const kGlobeEntities[] = {
    "Ocean01",           "Continent_Africa",        "Continent_Europa",
    "Continent_Asia",    "Continent_North America", "Continent_South America",
    "Continent_Australia01", "Continent_Oceania",   "Continent_Antarctica",
    "Continent_Arctic",  "Continent_Crimea",        "Continent_Crimea grey",
    "Arctic_star01",     "Antarctic_star01"};

TEST_F(EarthGlobe, TheProductsModeLoadsTheGlobeOnce) {
  Start();
  CEarth& e = *m_Earth;
  EXPECT_FALSE(e.m_EarthLoaded);  // the scene's creation loads no globe
  e.SetMode("Quillmere", e.m_pMap->GetMapType());
  ASSERT_TRUE(e.m_EarthLoaded);
  EXPECT_EQ("Quillmere", e.m_ModeName);
  for (const char* name : kGlobeEntities) EXPECT_TRUE(HasEntity(name)) << name;
  // The pole picks became pick objects and left the scene.
  EXPECT_FALSE(HasEntity("Pole_North"));
  EXPECT_FALSE(HasEntity("Pole_South"));
  EXPECT_EQ(48, e.m_pSceneMgr->getEntity("Ocean01")->getRenderQueueGroup());
  EXPECT_EQ(53, e.m_pSceneMgr->getEntity("Arctic_star01")->getRenderQueueGroup());
  EXPECT_EQ(53, e.m_pSceneMgr->getEntity("Antarctic_star01")->getRenderQueueGroup());
  // Poles and helper outlines are pickable.
  EXPECT_GE(e.m_EarthPickObjects.size(), 2u + 7u);
  // Beside them the grid's names and lines, and the two bands of the grid
  // scene along the prime meridian and the equator.
  size_t grid = 0;
  for (CEarthGridPart* part : e.m_pGrid->m_Parts) grid += part->m_PickObjects.size();
  EXPECT_GT(grid, 0u);
  // The forests' outlines, the currents' bands and names and the names
  // along paths come with the mode, the currents and the globe.
  ASSERT_NE(e.m_pCurrents, nullptr);
  size_t pathNames = 0;
  for (const CEarth::PathCaptionGroup& group : e.m_PathCaptionGroups)
    if (group.captions) pathNames += group.captions->m_PickObjects.size();
  EXPECT_GT(pathNames, 0u);
  EXPECT_EQ(e.m_pPicker->m_Objects.size(), e.m_EarthPickObjects.size() + grid + 2 + e.m_TreeHelperPickObjects.size() +
                                               e.m_CurrentsPickObjects.size() + e.m_pCurrents->m_PickObjects.size() +
                                               pathNames);
  // The globe's textures follow the map and the mode: geographical here.
  EXPECT_EQ("Africa_G.dds", DiffuseTextureOf("Continent_Africa"));
  EXPECT_EQ("G", e.m_pMap->GetMapLetter());
  EXPECT_EQ("T", e.m_pMap->GetCurrentModeLetter());
  // The log names the mode once and reports nothing missing.
  EXPECT_EQ(1, m_Log.Count("Quillmere"));
  EXPECT_FALSE(m_Log.Contains("not found")) << "a missing file or texture was logged";
  EXPECT_FALSE(m_Log.Contains("xception"));
  EXPECT_FALSE(m_Log.Contains("No IDs for"));
  // The same mode again changes nothing, not even the map.
  const SceneCounts before = Count();
  e.SetMode("Quillmere", kEarthMapPolitical);
  EXPECT_EQ(before, Count());
  EXPECT_EQ(kEarthMapGeographical, e.m_pMap->GetMapType());
  EXPECT_EQ(1, m_Log.Count("Quillmere"));
  EXPECT_TRUE(e.renderOneFrame());
}

// The planets start hidden, and their maps are not loaded until they are
// shown; the Moon, always shown, has its map from the start.
TEST_F(EarthGlobe, PlanetMapsWaitUntilThePlanetsAreShown) {
  Start();
  CEarth& e = *m_Earth;
  ASSERT_NE(e.m_pStarrySky, nullptr);
  CSolarSystem& system = e.m_pStarrySky->m_SolarSystem;
  Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
  EXPECT_EQ("PlanetMoon.png", DiffuseTextureOf("PLANET_Moon"));
  EXPECT_TRUE(textures.getByName("PlanetMoon.png", Ogre::RGN_AUTODETECT));
  EXPECT_FALSE(system.m_Mars.m_pEntity->getVisible());
  EXPECT_EQ("", DiffuseTextureOf("PLANET_Mars"));
  EXPECT_FALSE(textures.getByName("PlanetMars.png", Ogre::RGN_AUTODETECT));

  e.SetPlanetsVisible(true);
  for (CPlanet* body : system.m_Bodies) {
    EXPECT_TRUE(body->m_pEntity->getVisible()) << body->GetName();
    const std::string map = "Planet" + body->GetName() + ".png";
    EXPECT_EQ(map, DiffuseTextureOf("PLANET_" + body->GetName()));
    EXPECT_TRUE(textures.getByName(map, Ogre::RGN_AUTODETECT)) << map;
  }
  // The ringed planets get their rings too.
  Ogre::Pass* saturn = system.m_Saturn.m_pEntity->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
  ASSERT_NE(saturn->getTextureUnitState("Alpha"), nullptr);
  EXPECT_EQ("SaturnRings.png", saturn->getTextureUnitState("Alpha")->getTextureName());
  EXPECT_TRUE(e.renderOneFrame());
  // Hidden again, they keep what they loaded.
  e.SetPlanetsVisible(false);
  EXPECT_EQ("PlanetMars.png", DiffuseTextureOf("PLANET_Mars"));
  EXPECT_FALSE(m_Log.Contains("not found")) << "a missing file or texture was logged";
}

TEST_F(EarthGlobe, ThePoliticalMapOfTheSettingsColoursTheGlobe) {
  Start({{"MapID", "Political"}});
  m_Earth->SetMode("Quillmere", m_Earth->m_pMap->GetMapType());
  EXPECT_EQ(kEarthMapPolitical, m_Earth->m_pMap->GetMapType());
  EXPECT_EQ("Africa_P.dds", DiffuseTextureOf("Continent_Africa"));
  EXPECT_EQ("Ocean_Poles_P.dds", DiffuseTextureOf("Ocean01"));
  // On the political map the grey Crimea is shown, the other one hidden.
  EXPECT_TRUE(m_Earth->m_pSceneMgr->getEntity("Continent_Crimea grey")->isVisible());
  EXPECT_FALSE(m_Earth->m_pSceneMgr->getEntity("Continent_Crimea")->isVisible());
  // A map switch swaps every registered base and frees the old textures.
  m_Earth->m_pMap->SetMap(kEarthMapGeographical);
  m_Earth->CheckObjects();
  EXPECT_EQ("Africa_G.dds", DiffuseTextureOf("Continent_Africa"));
  EXPECT_FALSE(m_Earth->m_pSceneMgr->getEntity("Continent_Crimea grey")->isVisible());
  EXPECT_TRUE(m_Earth->m_pSceneMgr->getEntity("Continent_Crimea")->isVisible());
  EXPECT_FALSE(m_Log.Contains("not found"));
}

TEST_F(EarthGlobe, RussianTextRemovesTheGreyCrimea) {
  Start({{"Language", "ru"}});
  m_Earth->m_RussianText = true;
  m_Earth->SetMode("Quillmere", kEarthMapPolitical);
  EXPECT_FALSE(HasEntity("Continent_Crimea grey"));
  EXPECT_TRUE(HasEntity("Continent_Crimea"));
  EXPECT_FALSE(m_Earth->m_pSceneMgr->hasSceneNode("Continent_Crimea grey"));
}

TEST_F(EarthGlobe, SwitchesAndReloadsLeaveTheSceneAsItWas) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  const SceneCounts loaded = Count();
  // The sky seen from the ground takes the globe view's layers away; the
  // user's settings bring them back.
  const bool currents = e.m_pCurrents != nullptr, clouds = e.m_pClouds != nullptr, names = e.m_GeoNamesVisible;
  auto restoreLayers = [&] {
    e.SetCurrentsVisible(currents);
    e.SetCloudsVisible(clouds, false);
    e.SetGeoNamesVisible(names);
  };

  // Modes that keep the globe, one that drops it, and back.
  for (const char* mode : {"Ambrosen", "Marvenspire", "Ostravel", "Brackenholt", "Stellbrook"}) {
    e.SetMode(mode, kEarthMapGeographical);
    EXPECT_EQ(mode, e.m_ModeName);
    e.SetMode("Quillmere", kEarthMapGeographical);
    restoreLayers();
    EXPECT_EQ(loaded, Count()) << "after " << mode;
    EXPECT_TRUE(e.m_EarthLoaded);
  }

  // A forced unload and reload, twice; unloading twice does nothing more.
  for (int i = 0; i < 2; ++i) {
    e.UnloadEarthScene();
    e.UnloadEarthScene();
    EXPECT_FALSE(e.m_EarthLoaded);
    EXPECT_FALSE(HasEntity("Continent_Africa"));
    EXPECT_FALSE(e.m_pSceneMgr->hasSceneNode("Continent_Africa"));
    EXPECT_TRUE(e.m_EarthPickObjects.empty());
    e.LoadEarthScene();
    EXPECT_EQ(loaded, Count()) << "reload " << i;
  }
  EXPECT_FALSE(m_Log.Contains("xception"));
  EXPECT_TRUE(e.renderOneFrame());
}

TEST_F(EarthGlobe, AModeSwitchBehindTheFaderHappensAtBlack) {
  Start();
  CEarth& e = *m_Earth;
  e.RequestMode("Ambrosen", kEarthMapGeographical);
  e.RequestMode("Quillmere", kEarthMapGeographical);  // the last request wins
  EXPECT_TRUE(e.m_pModeFader->m_Running);
  EXPECT_EQ("", e.m_ModeName);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (e.m_ModeName.empty() && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(e.renderOneFrame());
  }
  EXPECT_EQ("Quillmere", e.m_ModeName);
  EXPECT_TRUE(e.m_EarthLoaded);
  EXPECT_EQ(0, m_Log.Count("Ambrosen"));
}

TEST_F(EarthGlobe, AModeSwitchDoesNotShowUpAsALongFrame) {
  Start();
  ASSERT_NE(nullptr, g_pFrameClock);
  ASSERT_TRUE(m_Earth->renderOneFrame());
  const float time = g_pFrameClock->Time;
  m_Earth->SetMode("Quillmere", kEarthMapGeographical);
  EXPECT_FLOAT_EQ(time, g_pFrameClock->Time);
  EXPECT_FLOAT_EQ(0.0f, g_pFrameClock->Delta);
}

// An archive made from the build's one with some files left out.
std::string ArchiveWithout(const TempDir& dir, const std::vector<std::string>& leaveOut) {
  const std::string files = dir / "files";
  std::filesystem::create_directories(files);
  const std::string cmake = QM_CMAKE_COMMAND;
  const std::string bin = QM_BIN_DIR;
  EXPECT_EQ(0, std::system(("cd '" + files + "' && '" + cmake + "' -E tar xf '" + bin +
                            "/Resources.dat'").c_str()));
  for (const std::string& name : leaveOut) std::filesystem::remove(files + "/" + name);
  std::string names;
  for (const auto& entry : std::filesystem::directory_iterator(files))
    names += " '" + entry.path().filename().string() + "'";
  EXPECT_EQ(0, std::system(("cd '" + files + "' && '" + cmake + "' -E tar cf '" + dir.path() +
                            "/Resources.dat' --format=zip" + names).c_str()));
  std::filesystem::copy_file(bin + "/StartupResources.dat", dir / "StartupResources.dat");
  return dir.path();
}

size_t SceneManagerCount() { return Ogre::Root::getSingleton().getSceneManagers().size(); }

TEST_F(EarthGlobe, AMissingHelperSceneIsLoggedAndTheSceneGoesOn) {
  TempDir dir;
  Start({}, ArchiveWithout(dir, {"lakes.SSS"}));
  const size_t managers = SceneManagerCount();
  m_Earth->SetMode("Quillmere", kEarthMapGeographical);
  EXPECT_EQ("Quillmere", m_Earth->m_ModeName);
  EXPECT_TRUE(m_Log.Contains("lakes.SSS")) << "the missing file is named in the log";
  // The rest of the globe's load went on: the other outlines, the globe's
  // render groups.
  EXPECT_TRUE(m_Earth->m_EarthLoaded);
  EXPECT_GE(m_Earth->m_EarthPickObjects.size(), 2u + 7u);
  EXPECT_EQ(48, m_Earth->m_pSceneMgr->getEntity("Ocean01")->getRenderQueueGroup());
  EXPECT_EQ(53, m_Earth->m_pSceneMgr->getEntity("Antarctic_star01")->getRenderQueueGroup());
  // The scratch scene and the helper's resource group went with the error.
  EXPECT_EQ(managers, SceneManagerCount());
  EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("lakesSSS"));
  EXPECT_TRUE(m_Earth->renderOneFrame());
  // And a helper file that is there still loads alone.
  const size_t picks = m_Earth->m_EarthPickObjects.size();
  m_Earth->LoadHelpers("continents");
  EXPECT_GT(m_Earth->m_EarthPickObjects.size(), picks);
}

TEST_F(EarthGlobe, AMissingGlobeIsLoggedAndTheSceneGoesOn) {
  TempDir dir;
  Start({}, ArchiveWithout(dir, {"earth_low.SSS", "earth.SSS"}));
  m_Earth->ReloadEarthSceneIfNeeded();
  m_Earth->SetMode("Quillmere", kEarthMapGeographical);
  EXPECT_EQ("Quillmere", m_Earth->m_ModeName);
  EXPECT_TRUE(m_Log.Contains("earth_low.SSS")) << "the light globe is the one looked for";
  EXPECT_FALSE(HasEntity("Continent_Africa"));
  // Without the globe the Crimea check finds no nodes and says so, with one
  // backslash as the user reads it.
  EXPECT_GE(m_Log.Count("Error: Failed to check c\\objects!"), 1);
  EXPECT_TRUE(m_Earth->renderOneFrame());
  // Leaving the mode and coming back is survived as well.
  m_Earth->SetMode("Ambrosen", kEarthMapGeographical);
  m_Earth->SetMode("Quillmere", kEarthMapGeographical);
  EXPECT_TRUE(m_Earth->renderOneFrame());
}

TEST_F(EarthGlobe, TheGlobesRadiusComesFromTheTuningFile) {
  Start();
  EXPECT_TRUE(m_Earth->m_TuningControl.HasParameter("EarthRadius"));
  EXPECT_NEAR(18531.689f, m_Earth->GetParameter("EarthRadius", 0.0f), 1e-2f);
  EXPECT_NEAR(18531.689f, m_Earth->m_EarthSphere.getRadius(), 1e-2f);
}

TEST_F(EarthGlobe, TheModesFileOverridesValuesWhileTheModeIsShown) {
  Start();
  CEarth& e = *m_Earth;
  TempDir dir;
  {
    std::ofstream file(dir / "Testmode.txt");
    file << "Scale.AnimationSpeed 2\nTest.OnlyInMode 5\nScale.AnimationSpeed 3\nTuning.EnableDraw 0.4\n";
  }
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  groups.addResourceLocation(dir.path(), "FileSystem", "ModeFiles");
  groups.initialiseResourceGroup("ModeFiles");

  float seen = 0.0f;
  e.m_TuningControl.AddLink("Scale.AnimationSpeed", [&seen](float v) { seen = v; });
  // Values changed after values.txt was read do not outlive the mode.
  e.m_TuningControl.SetParameterValue("Scale.AnimationSpeed", 0.9f);
  e.m_TuningControl.SetParameterValue("Tuning.EnableDraw", 1.0f);
  e.m_ModeName = "Testmode";
  e.LoadModeTuning();
  ASSERT_NE(nullptr, e.m_ModeTuning);
  EXPECT_FLOAT_EQ(3.0f, e.GetParameter("Scale.AnimationSpeed", 0.0f));
  EXPECT_FLOAT_EQ(3.0f, seen);
  EXPECT_EQ(1, std::count(e.m_ChangedByModeFile.begin(), e.m_ChangedByModeFile.end(),
                          "Scale.AnimationSpeed"));
  // The mode's own value wins in the mode-first look-up.
  EXPECT_FLOAT_EQ(5.0f, e.GetModeParameter("Test.OnlyInMode", 1.0f));
  EXPECT_FLOAT_EQ(7.0f, e.GetModeParameter("Test.Nowhere", 7.0f));
  EXPECT_TRUE(e.m_TuningControl.HasParameter("Test.Nowhere"));

  EXPECT_FLOAT_EQ(0.0f, e.GetParameter("Tuning.EnableDraw", 1.0f));  // a bool

  // Leaving the mode puts values.txt's values back, with their links told.
  e.ReloadValues();
  EXPECT_FLOAT_EQ(0.4f, e.GetParameter("Scale.AnimationSpeed", 0.0f));
  EXPECT_FLOAT_EQ(0.4f, seen);
  EXPECT_FLOAT_EQ(0.0f, e.GetParameter("Tuning.EnableDraw", 1.0f));
  EXPECT_TRUE(e.m_ChangedByModeFile.empty());
}

TEST_F(EarthGlobe, TheShippedModeFilesAreFound) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  ASSERT_NE(nullptr, e.m_ModeTuning);
  EXPECT_FALSE(m_Log.Contains("Quillmere.txt"));
  e.SetMode("Ambrosen", kEarthMapGeographical);
  EXPECT_EQ(nullptr, e.m_ModeTuning);
}

// The database objects linked to the outline of that name.
std::unordered_set<int> LinkedIDs(const std::string& name) {
  return CObjectsDB::getSingleton().GetSceneObjectIDs(name);
}

TEST_F(EarthGlobe, AClickOnAContinentSelectsIt) {
  // The day-night line is picked before a continent, and it crosses each of
  // them at some hour of the day. At noon UTC on the March equinox it runs
  // along the meridians 90° east and west, well away from the three places.
  constexpr int64_t kEquinoxNoon = 133554096000000000;  // 2024-03-20 12:00 UTC
  CAstroClock::Instance().SetTimeSource([] { return kEquinoxNoon; });
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  const std::pair<const char*, std::pair<float, float>> continents[] = {
      {"Africa", {20.0f, 15.0f}}, {"South America", {-40.0f, -67.0f}}, {"Australia", {-25.0f, 134.0f}}};
  // Places of the continents away from the named forests, whose outlines
  // would be picked first.
  for (const auto& [name, where] : continents) {
    // Turn the user camera so that the place is under the view's centre.
    Ogre::Vector3 point;
    LatLongToSpherePoint(point, where.first, 1.0f, where.second);
    const Ogre::Vector3 up = Ogre::Vector3::UNIT_Z;
    const Ogre::Vector3 y = point.normalisedCopy();
    const Ogre::Vector3 z = (y.crossProduct(-up)).crossProduct(y).normalisedCopy();
    const Ogre::Vector3 x = y.crossProduct(z);
    e.m_pCameraManager->SetActiveCamera(CEarth::kUserCamera);
    e.m_pUserCamera->SetPan(Ogre::Quaternion(x, y, z));
    e.m_pUserCamera->Update();
    ASSERT_TRUE(e.renderOneFrame());

    std::vector<CObjectPicker::SelectionResult> found;
    e.m_pPicker->Select(0.5f, 0.5f, found, 0.5f, true);
    ASSERT_FALSE(found.empty()) << name;
    const std::unordered_set<int> expected = LinkedIDs(name);
    ASSERT_FALSE(expected.empty()) << name;
    EXPECT_TRUE(expected.count(found.front().id)) << name << " gave " << found.front().id;
    EXPECT_EQ(CObjectsDB::getSingleton().GetTypeID("CONTINENT"), found.front().typeID) << name;
  }
}

// The address of glLineWidth in the OpenGL library loaded now (0 without one).
uintptr_t LoadedLineWidthCode() {
  void* gl = dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (!gl) return 0;
  const auto code = reinterpret_cast<uintptr_t>(dlsym(gl, "glLineWidth"));
  dlclose(gl);
  return code;
}

// The engine can be shut down and started again in one process: the first
// scene's render system may take OpenGL with it when it goes, and the second
// scene's lines (the grid) must draw with the OpenGL it loads anew. Where
// the first OpenGL's code stood is held while the second scene runs, so a
// library loaded anew cannot land at its old address by chance.
TEST_F(EarthGlobe, ASecondSceneInTheSameProcessDrawsItsLines) {
  Start();
  ASSERT_NE(nullptr, m_Earth->m_pGrid);
  ASSERT_TRUE(m_Earth->renderOneFrame());
  const uintptr_t firstCode = LoadedLineWidthCode();
  ASSERT_NE(0u, firstCode);

  Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&m_Log);
  m_Earth.reset();
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* held = MAP_FAILED;
  if (LoadedLineWidthCode() == 0) {
    held = mmap(reinterpret_cast<void*>(firstCode & ~(page - 1)), page, PROT_NONE,
                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  }

  Start();
  ASSERT_NE(nullptr, m_Earth->m_pGrid);
  EXPECT_TRUE(m_Earth->renderOneFrame());
  EXPECT_TRUE(m_Earth->renderOneFrame());
  if (held != MAP_FAILED) munmap(held, page);
}

TEST_F(EarthGlobe, TheSceneObjectLeavesThePowerManagerWhenItGoes) {
  Start();
  m_Earth->SetMode("Quillmere", kEarthMapGeographical);
  std::vector<CPowerManagerObject*> owned = {m_Earth.get(), &m_Earth->m_Billboards, &m_Earth->m_FlyingObjects,
                                             m_Earth->m_pCameraManager, m_Earth->m_pModeFader};
  m_Earth.reset();
  ASSERT_NE(nullptr, g_pPowerManager);
  for (CPowerManagerObject* object : owned) {
    EXPECT_EQ(g_pPowerManager->m_Objects.end(),
              std::find(g_pPowerManager->m_Objects.begin(), g_pPowerManager->m_Objects.end(), object));
  }
}

}  // namespace
