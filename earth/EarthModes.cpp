// The scene's modes: the switch between them, the per-mode tuning file, the
// load and unload steps of each mode, the globe scene with its pick objects
// and helper outlines, and which object types can be picked.
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreLogManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <regex>
#include <unordered_set>

#include "Engine/Effects/Fader.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/TuningControl/TuningRestore.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "ObjectsDB/ObjectsDB.h"
#include "shared/Format.h"
#include "earth/Earth.h"
#include "earth/environment/GeneratedClouds.h"
#include "earth/environment/Water.h"
#include "earth/overlays/Currents.h"
#include "earth/overlays/PathCaptions.h"
#include "earth/overlays/EarthGrid.h"
#include "sky/StarrySkyGrid.h"
#include "earth/Compass.h"
#include "earth/EarthCamera.h"
#include "earth/EarthMaterialManager.h"
#include "earth/ModeSteps.h"
#include "sky/StarrySky.h"
#include "sky/Sun.h"

using mode_steps::DestroyResourceGroupIfPresent;
using mode_steps::RemoveFromPicker;
using mode_steps::RunLogged;

namespace {

// The globe's helper scenes, loaded in this order.
const char* const kGlobeHelperScenes[] = {"continents", "islands", "oceans", "lakes",
                                          "natural_zones"};

// Countries and states whose caption is clickable, by their label key.
const char* const kHighlightNames[] = {
    "HS_United States", "HS_China", "HS_Brazil", "HS_Canada", "HS_Russia", "HS_Australia",
    "HS_Trinidad and Tobago", "HD_Australia_Capital Territory", "HS_Qatar", "HS_Bahrain", "HS_Kuwait",
    "HS_Sao Tome and Principe", "HS_Vanuatu", "HS_Palau", "HS_The Bahamas", "HS_Antigua and Barbuda",
    "HS_Saint Kitts and Nevis", "HD_United States_Hawaii"};

}  // namespace

// ---- mode switch ---------------------------------------------------------------------

void CEarth::SetMode(const std::string& modeName, EarthMapType map) {
  if (modeName == m_ModeName) return;

  const float time = g_pFrameClock ? g_pFrameClock->Time : 0.0f;
  m_PickCandidates.clear();

  // The old mode goes.
  RunLogged("Unloading mode " + m_ModeName, [&] {
    if (m_ModeName == "Ambrosen") {
      SetHeightReduction(false);
    } else if (m_ModeName == "Quillmere") {
      UnloadTrees();
    } else if (m_ModeName == "Brackenholt") {
      UnloadAnimals();
    } else if (m_ModeName == "Marvenspire") {
      UnloadBuildings();
    } else if (m_ModeName == "Stellbrook") {
      ReleaseStarrySky();
    } else if (m_ModeName == "Ostravel") {
      UnloadPeople();
    }
  });

  ClearObjectPoints();
  SetZoom(0.0f);
  m_ModeName = modeName;
  if (m_pMaterials) m_pMaterials->RemoveMissingObjects();
  if (m_pCompass) m_pCompass->SetEnabled(true);

  if (m_pMap) {
    m_pMap->SetModeLetter(GetModeLetter(modeName));
    m_pMap->SetMap(map, false);
  }

  // The new mode comes.
  RunLogged("Loading mode " + modeName, [&] {
    if (modeName == "Ambrosen") {
      LoadAmbrosenMode();
    } else if (modeName == "Brackenholt") {
      LoadAnimals();
    } else if (modeName == "Marvenspire") {
      LoadBuildings();
    } else if (modeName == "Stellbrook") {
      InitStarrySky();
    } else if (modeName == "Quillmere") {
      LoadTrees();
    } else if (modeName == "Ostravel") {
      LoadPeople();
    }
  });

  ApplyMipmapBias();
  CheckObjects();
  // The sky seen from the ground lays out its own names; the globe's names
  // of the new mode are laid out again on the next frame.
  if (modeName != "Stellbrook") {
    RefreshObjectGroups(m_pCamera);
    m_LayoutChanged = true;
  }
  LogLine(modeName);

  // The time spent loading is not one long frame.
  if (g_pFrameClock) {
    g_pFrameClock->LastSeconds = static_cast<float>(timerMilliseconds()) * 0.001f;
    g_pFrameClock->Delta = 0.0f;
    g_pFrameClock->Time = time;
  }
}

void CEarth::RequestMode(const std::string& modeName, EarthMapType map) {
  m_PendingModeName = modeName;
  m_PendingMap = map;
  if (m_pModeFader) m_pModeFader->Start();
}

void CEarth::CheckObjects() {
  if (m_RussianText) return;
  try {
    const bool political = m_pMap && m_pMap->GetMapType() == kEarthMapPolitical;
    m_pSceneMgr->getSceneNode("Continent_Crimea grey")->setVisible(political, true);
    m_pSceneMgr->getSceneNode("Continent_Crimea")->setVisible(!political, true);
  } catch (const Ogre::Exception&) {
    LogLine("Error: Failed to check c\\objects!");
  }
}

void CEarth::RemoveUnusedObjects(CSceneLoader* loader) {
  try {
    CObjectsDB* db = CObjectsDB::getSingletonPtr();
    const int district = db ? db->GetObjectIDByName("Southern_Federal_District") : 0;
    const int crisis = db ? db->GetObjectIDByName("Crimean Crisis") : 0;
    const int russia = db ? db->GetObjectIDByName("Russia") : 0;

    std::shared_ptr<CObjectPicker::CObject> crimea;
    if (m_pPicker) {
      for (const auto& object : m_pPicker->GetObjectsByID(district))
        if (object->m_IDs.count(crisis)) crimea = object;
    }

    if (m_RussianText) {
      const std::string grey = "Continent_Crimea grey";
      if (m_pSceneMgr->hasSceneNode(grey)) {
        DestroyEntitiesRecursive(m_pSceneMgr->getSceneNode(grey));
        if (loader) loader->m_Nodes.erase(grey);
      } else {
        LogLine(std::string(__PRETTY_FUNCTION__) + ": Has no " + grey);
      }
      if (crimea) {
        crimea->m_IDs.erase(crisis);
        crimea->UpdateTypes();
      }
    } else {
      if (crimea) {
        crimea->m_IDs.erase(district);
        crimea->m_IDs.erase(russia);
        crimea->UpdateTypes();
      }
      const bool political = m_pMap && m_pMap->GetMapType() == kEarthMapPolitical;
      m_pSceneMgr->getSceneNode("Continent_Crimea grey")->setVisible(political, true);
      m_pSceneMgr->getSceneNode("Continent_Crimea")->setVisible(!political, true);
    }
  } catch (const Ogre::Exception&) {
    LogLine("Error: Failed to check c\\objects!");
  }
}

void CEarth::ReloadEarthSceneIfNeeded() {
  if (!m_pMaterials) return;
  const bool detail = m_pMaterials->GetNightLightsEnabled();
  m_pMaterials->SetNightLightsEnabled(false);
  if (detail && m_EarthLoaded) {
    UnloadEarthScene();
    LoadEarthScene();
  }
}

bool CEarth::UseDetailedEarthScene() {
  if (m_ModeName == "Brackenholt" || m_ModeName == "Quillmere") return m_SavedEarthDetail;
  return m_pMaterials && m_pMaterials->GetNightLightsEnabled();
}

// Saves the material manager's globe-detail flag for the mode and clears it;
// with the flag set the globe is unloaded, to be loaded again without.
void CEarth::SaveEarthDetail() {
  m_SavedEarthDetail = m_pMaterials && m_pMaterials->GetNightLightsEnabled();
  if (m_pMaterials) m_pMaterials->SetNightLightsEnabled(false);
  if (m_SavedEarthDetail) UnloadEarthScene();
}

// Gives the saved flag back; with it set the globe goes, for the next mode
// to load it again.
void CEarth::RestoreEarthDetail() {
  if (m_pMaterials) m_pMaterials->SetNightLightsEnabled(m_SavedEarthDetail);
  if (m_SavedEarthDetail) UnloadEarthScene();
}

// ---- per-mode tuning -----------------------------------------------------------------

void CEarth::OnChange(TuningControl* tree, const std::string& name, float* value) {
  if (!m_ModeTuning || tree != m_ModeTuning || !value) return;
  if (std::find(m_ChangedByModeFile.begin(), m_ChangedByModeFile.end(), name) ==
      m_ChangedByModeFile.end()) {
    m_ChangedByModeFile.push_back(name);
  }
  m_ModeTuning->GetOrCreateParameter(name, *value);
  m_TuningControl.SetParameterValue(name, *value);
}

void CEarth::ReloadValues() {
  if (m_ChangedByModeFile.empty()) return;
  RestoreDeclaredValues(m_TuningControl, "values.txt", m_ChangedByModeFile);
  m_ChangedByModeFile.clear();
}

void CEarth::LoadModeTuning() {
  DeleteModeTuning();
  ReloadValues();
  m_ModeTuning = new TuningControl();
  m_ModeTuning->m_pChangeHandler = this;
  // Looked up by name wherever the resource system has it.
  m_ModeTuning->ReloadFromFile(m_ModeName + ".txt", {".*"});
}

void CEarth::DeleteModeTuning() {
  delete m_ModeTuning;
  m_ModeTuning = nullptr;
}

float CEarth::GetModeParameter(const std::string& key, float defaultValue) {
  if (m_ModeTuning && m_ModeTuning->HasParameter(key))
    return m_ModeTuning->GetOrCreateParameter(key, defaultValue).m_Value;
  return m_TuningControl.GetOrCreateParameter(key, defaultValue).m_Value;
}

// ---- mode loaders --------------------------------------------------------------------

void CEarth::LoadAmbrosenMode() {
  ReloadValues();
  if (!m_EarthLoaded) LoadEarthScene();
  SetHeightReduction(true);
}

// The product's own mode is in EarthTrees.cpp.

// The animals mode is in EarthAnimals.cpp.

// The buildings mode's steps are in EarthBuildings.cpp.
void CEarth::LoadBuildings() { LoadMarvenspire(); }

void CEarth::UnloadBuildings() { UnloadMarvenspire(); }

void CEarth::InitStarrySky() {
  // What belongs to the globe view goes: the names, the clouds (of whichever
  // kind), the globe's grid, the weather and the currents.
  SetGeoNamesVisible(false);
  SetCloudsVisible(false, dynamic_cast<CGeneratedClouds*>(m_pClouds) != nullptr);
  SetGridVisible(false, false);
  SetWeatherVisible(false);
  SetCurrentsVisible(false);
  if (m_EarthLoaded) UnloadEarthScene();
  LoadModeTuning();
  // The sky camera stands on the ground.
  if (m_pCameraManager) m_pCameraManager->SetActiveCamera(kSkyCamera);
  if (m_pCamera && m_pCamera->getParentSceneNode()) m_Billboards.SetCamera(m_pCamera->getParentSceneNode());
  // The constellations with their figure stars, lines, boundaries and the
  // artwork of a scratch scene that goes again once the artwork is copied.
  if (m_pStarrySky) LoadConstellationsScene();
  // Clickable stars, constellations and bodies, and their names; the grid
  // writes its captions with the names' font.
  if (m_pStarrySky) {
    m_pStarrySky->CreatePickObjects(m_pPicker);
    m_pStarrySky->CreateNames();
    m_pStarrySky->SetLineWidthScale(m_UIScale);
  }
  CreateSkyGrid();
  if (m_pGrid) m_pGrid->SetVisible(false, true);
  if (m_pSkyGrid) m_pSkyGrid->SetVisible(true, true);
  if (m_pPicker) {
    m_pPicker->m_SkyPicking = true;
    // The sky's own types (constellations) become pickable.
    UpdateObjectTypesVisibility();
  }
  // The horizon shows only while the sky camera holds to it; it starts
  // hidden at full alpha.
  if (CStarrySkyGridPart* horizon = m_pSkyGrid ? m_pSkyGrid->FindPart("HG_Horizon") : nullptr) {
    horizon->m_Alpha = 1.0f;
    horizon->m_FadeStart = -1.0f;
    for (CStarrySkyGridRenderable* r : {horizon->m_pMain, horizon->m_pSpecial})
      if (r) r->setVisible(false);
  }
  SetSimpleAtmosphereAlpha(m_SkyAtmosphereAlpha);
  if (m_pCompass) m_pCompass->m_SkyMode = true;
  SetPlanetsVisible(true);
  // The Sun and the sky's stars are drawn after the sky's lines and names.
  SetSkyRenderQueues(97);
  if (m_pStarrySky) UpdateStarrySky();
  ResetSunVisibility();
}

void CEarth::LoadConstellationsScene() {
  // The artwork's scratch scene goes on every path: a missing or refused
  // file leaves a sky without constellations and nothing behind.
  struct ScratchScene {
    Ogre::Root* root;
    Ogre::SceneManager* manager;
    ~ScratchScene() {
      if (root && manager) root->destroySceneManager(manager);
    }
  } artwork{m_pRoot, m_pRoot->createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME)};
  CSceneLoader loader;
  loader.SetResourceGroup("Stellbrook");
  loader.m_ReduceTextures = !m_FullSizeTextures;
  loader.m_ReduceThreshold = 0;
  try {
    loader.Load("constellations.SSS", artwork.manager);
  } catch (const Ogre::Exception& e) {
    LogLine("InitStarrySky: no constellation artwork (" + e.getDescription() + ").");
  }
  m_pStarrySky->InitConstellations(artwork.manager);
}

// The simple atmosphere's shell is fainter under the sky seen from the
// ground.
void CEarth::SetSimpleAtmosphereAlpha(float alpha) {
  if (!m_pSceneMgr->hasEntity("bb2_Atmosphere01")) return;
  Ogre::Pass* pass = FirstPass(m_pSceneMgr->getEntity("bb2_Atmosphere01"));
  if (pass && pass->hasFragmentProgram())
    SetGpuParameterIfPresent(pass->getFragmentProgramParameters(), "alpha", alpha);
}

void CEarth::SetSkyRenderQueues(Ogre::uint8 group) {
  if (m_pSun && m_pSun->m_pEntity) m_pSun->m_pEntity->setRenderQueueGroupAndPriority(group, 50);
  if (m_pStarrySky && m_pStarrySky->m_pStellbrookStars)
    m_pStarrySky->m_pStellbrookStars->setRenderQueueGroupAndPriority(group, 70);
}

void CEarth::ReleaseStarrySky() {
  if (m_pCameraManager) m_pCameraManager->SetActiveCamera(kUserCamera);
  if (m_pCamera && m_pCamera->getParentSceneNode()) m_Billboards.SetCamera(m_pCamera->getParentSceneNode());
  if (m_pStarrySky) {
    m_pStarrySky->DestroyPickObjects();
    m_pStarrySky->DestroyNames(true);
  }
  if (m_pPicker) m_pPicker->ClearRememberedCandidates();
  // The sky's stars go back to the globe view's queue before their mesh
  // goes with the constellations.
  SetSkyRenderQueues(47);
  if (m_pStarrySky) m_pStarrySky->DestroyConstellations();
  DestroyResourceGroupIfPresent("Stellbrook");
  DestroySkyGrid();
  if (m_pGrid) m_pGrid->SetVisible(true, true);
  if (m_pPicker) m_pPicker->m_SkyPicking = false;
  DeleteModeTuning();
  SetSimpleAtmosphereAlpha(1.0f);
  if (m_pCompass) m_pCompass->m_SkyMode = false;
  SetPlanetsVisible(false);
  ResetSunVisibility();
}

// ---- the globe -----------------------------------------------------------------------

void CEarth::LoadEarthScene() {
  CSceneLoader loader;
  loader.SetResourceGroup("Earth");
  if (m_pMap) {
    loader.SetMapLetter(m_pMap->GetMapLetter());
    loader.SetModeLetter(m_pMap->GetCurrentModeLetter());
  }
  loader.m_ReduceTextures = !m_FullSizeTextures;
  loader.m_ReduceThreshold = 2048;
  loader.Load(UseDetailedEarthScene() ? "earth.SSS" : "earth_low.SSS", m_pSceneMgr);

  for (const auto& [name, node] : loader.m_Nodes) {
    if (node && node->getParentSceneNode() == m_pSceneMgr->getRootSceneNode())
      m_EarthNodeNames.push_back(name);
  }

  if (m_pPicker) {
    for (auto& object : m_pPicker->PrepareObjects("Pole_.*", m_pPicker->m_pSceneManager, true))
      m_EarthPickObjects.push_back(object);
    if (m_pGrid)
      for (CEarthGridPart* part : m_pGrid->m_Parts) part->CreatePickObjects(m_pPicker);
  }
  m_EarthLoaded = true;

  // The place names are filled once per run; later loads keep them.
  if (!m_ObjectGroupsFilled) InitEarthObjects();
  HandPlacesToWeather();

  // A helper scene that cannot be read costs only its own outlines.
  for (const char* helper : kGlobeHelperScenes)
    RunLogged(std::string("Loading helper scene ") + helper, [&] { LoadHelpers(helper); });

  RemoveUnusedObjects(&loader);

  if (m_pPicker) {
    for (CEarthObjectsGroup& group : m_ObjectGroups) {
      for (auto& object : m_pPicker->CreateSphereObjects(group)) m_EarthPickObjects.push_back(object);
    }
    // The captions of these countries stand for their areas: a click on the
    // caption selects the country.
    CEarthObjectsGroup& countries = m_ObjectGroups[11];
    for (const char* name : kHighlightNames) {
      for (EarthObject& place : countries.m_Objects) {
        if (place.key != name) continue;
        auto text = std::make_shared<CObjectPicker::CTextObject>(place.id, countries.m_pCaptions, &place,
                                                                 m_pPicker->m_EarthRadius);
        m_pPicker->AddObject(text);
        m_EarthPickObjects.push_back(text);
        break;
      }
    }
  }
  ClearObjectPoints();

  if (m_pSceneMgr->hasEntity("Ocean01")) m_pSceneMgr->getEntity("Ocean01")->setRenderQueueGroup(48);

  // The water takes the ocean over. When the resources lack what it needs,
  // the ocean is lit like the land instead.
  bool water = m_pSceneMgr->hasEntity("Ocean01");
  if (water) {
    const std::vector<std::string> missing = CWater::ResourcesMissing();
    for (const std::string& name : missing)
      LogLine(FormatString("%s: the water lacks %s; the ocean is drawn like the land.", __PRETTY_FUNCTION__,
                           name.c_str()));
    water = missing.empty();
  }
  if (m_pMaterials) {
    for (const char* name : {"North_America 01", "Africa 01", "Eurasia 01", "Australia 01", "Europa 01"})
      m_pMaterials->AddNightLightMaterial(name);
    const char* globe = water ? "Continent_.*|A(nta|)rctic.*|Seam.*" : "Continent_.*|A(nta|)rctic.*|Seam.*|Ocean01";
    m_pMaterials->CreateScatteringMaterials(globe);
    m_pMaterials->CreateDayNightSimpleMaterials(globe);
    m_pMaterials->CreateHeightReduceMaterials(globe);
    m_pMaterials->ApplyMaterialSet();
  }
  if (water) {
    delete m_pWater;
    m_pWater = new CWater(m_pSceneMgr, m_pScattering, m_pLighting, &m_TuningControl);
    m_pWater->SetMode(m_LightingMode);
    SetWaterAnimated(m_WaterAnimated);
  }

  // Names along paths, one object per group of the database.
  DeletePathCaptions();
  if (CObjectsDB* db = CObjectsDB::getSingletonPtr()) {
    for (const SplineObjectGroup& record : db->GetSplineObjectGroups()) {
      PathCaptionGroup group;
      group.record = record;
      group.font = record.italic ? m_pItalicFont : m_pFont;
      RunLogged("Path captions " + record.name, [&] {
        group.captions = new CPathCaptions(record.name, record.prefix, record.sss + ".SSS", &m_TuningControl,
                                           group.font, record.createHelpers);
      });
      if (!group.captions) continue;
      if (m_pPicker) {
        for (auto& object : m_pPicker->PrepareObjects(record.prefix + "_.+", m_pPicker->m_pSceneManager, true))
          m_EarthPickObjects.push_back(object);
        if (record.createHelpers) group.captions->AddPickObjects(m_pPicker);
      } else {
        // Nothing takes the pick bands: they must not be drawn.
        DestroySceneNodesMatching(record.prefix + "_.+");
      }
      group.captions->m_Zoom = m_Zoom.load();
      m_PathCaptionGroups.push_back(group);
    }
  }

  if (m_pMaterials) {
    m_pMaterials->CreateHeightReduceMaterials("StaticText.*");
    m_pMaterials->CreateDayNightSimpleMaterials("StaticText.*");
    m_pMaterials->CreateScatteringMaterials("StaticText.*");
    m_pMaterials->ApplyMaterialSet();
  }

  if (m_pPicker) UpdateObjectTypesVisibility();

  for (const char* star : {"Arctic_star01", "Antarctic_star01"}) {
    if (m_pSceneMgr->hasEntity(star)) m_pSceneMgr->getEntity(star)->setRenderQueueGroup(53);
  }
}

void CEarth::DeletePathCaptions() {
  for (PathCaptionGroup& group : m_PathCaptionGroups) delete group.captions;
  m_PathCaptionGroups.clear();
}

void CEarth::UnloadEarthScene() {
  if (!m_EarthLoaded) return;
  m_EarthLoaded = false;
  DeletePathCaptions();

  RemoveFromPicker(m_pPicker, m_EarthPickObjects);
  delete m_pWater;
  m_pWater = nullptr;
  if (m_pGrid)
    for (CEarthGridPart* part : m_pGrid->m_Parts) part->RemovePickObjects(m_pPicker);

  // The globe's nodes go with their whole subtrees, so that the next load
  // can make them again under the same names.
  for (const std::string& name : m_EarthNodeNames) {
    if (m_pSceneMgr->hasSceneNode(name)) DestroyEntitiesRecursive(m_pSceneMgr->getSceneNode(name));
  }
  m_EarthNodeNames.clear();

  if (m_pMaterials) m_pMaterials->RemoveMissingObjects();
  DestroyResourceGroupIfPresent("Earth");
}

void CEarth::ClearObjectPoints() {
  for (CEarthObjectsGroup& group : m_ObjectGroups) {
    if (group.m_pPoints) group.ClearPoints();
  }
}

void CEarth::LoadHelpers(const std::string& name) {
  const std::string group = name + "SSS";
  Ogre::SceneManager* scratch = nullptr;
  // The scratch scene and the helper's resources go on every path.
  struct Cleanup {
    Ogre::Root* root;
    Ogre::SceneManager*& manager;
    const std::string& group;
    ~Cleanup() {
      if (manager && root) root->destroySceneManager(manager);
      DestroyResourceGroupIfPresent(group);
    }
  } cleanup{m_pRoot, scratch, group};

  scratch = m_pRoot->createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME);
  scratch->createSceneNode("App");

  CSceneLoader loader;
  loader.SetResourceGroup(group);
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  if (!groups.resourceGroupExists(group)) groups.createResourceGroup(group, true);
  loader.Load((name + ".SSS").c_str(), scratch);

  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  for (const auto& [entityName, object] : scratch->getMovableObjects("Entity")) {
    std::unordered_set<int> ids;
    if (db) {
      ids = db->GetSceneObjectIDs(entityName);
      if (ids.empty()) {
        const std::string shorter =
            entityName.size() < 2 ? entityName : entityName.substr(0, entityName.size() - 2);
        ids = db->GetSceneObjectIDs(shorter);
      }
    }
    if (ids.empty()) {
      LogLine("LoadHelpers(" + name + "): No IDs for \"" + entityName + "\" found.");
      continue;
    }
    auto pick = std::make_shared<CObjectPicker::CGeomObject>(static_cast<Ogre::Entity*>(object), ids);
    m_EarthPickObjects.push_back(pick);
    if (m_pPicker) m_pPicker->AddObject(pick);
  }
}

void CEarth::UpdateObjectTypesVisibility() {
  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  if (!db || !m_pPicker) return;

  const std::unordered_set<int> allTypes = db->GetObjectTypeList();
  const EarthMapType mapType = m_pMap ? m_pMap->GetMapType() : kEarthMapNone;
  std::unordered_set<int> allowed =
      db->GetAllowedTypesForModeAndMap(m_ModeName, GetEarthMapName(mapType));

  struct TypeIds {
    int grid, gridSky, vehicle, plane, current, continent, island, archipelago, cape, ocean, sea;
  };
  static TypeIds ids;
  static std::once_flag once;
  std::call_once(once, [db] {
    ids.grid = db->GetTypeID("GRIDOBJECT");
    ids.gridSky = db->GetTypeID("GRIDOBJECTSTELLBROOK");
    ids.vehicle = db->GetTypeID("VEHICLE");
    ids.plane = db->GetTypeID("PLANE");
    ids.current = db->GetTypeID("CURRENT");
    ids.continent = db->GetTypeID("CONTINENT");
    ids.island = db->GetTypeID("ISLAND");
    ids.archipelago = db->GetTypeID("ARCHIPELAGO");
    ids.cape = db->GetTypeID("CAPE");
    ids.ocean = db->GetTypeID("OCEAN");
    ids.sea = db->GetTypeID("SEA");
  });

  allowed.insert(ids.continent);
  // The grids' and the currents' types are pickable only while they are
  // shown.
  if (!m_pGrid || !m_pGrid->m_Visible) allowed.erase(ids.grid);
  if (!m_pSkyGrid || !m_pSkyGrid->m_bVisible) allowed.erase(ids.gridSky);
  if (!m_ShipsVisible) allowed.erase(ids.vehicle);
  if (!m_PlanesVisible) allowed.erase(ids.plane);
  if (!m_pCurrents || (!m_pCurrents->m_Visible && !m_pCurrents->m_CaptionsVisible)) allowed.erase(ids.current);

  m_pPicker->m_SpheresPickable = m_GeoNamesVisible;
  if (m_Zoom.load() < -0.99f && m_ModeName != "Stellbrook") {
    m_pPicker->m_SpheresPickable = false;
    const std::unordered_set<int> big = db->GetBigObjectTypes();
    for (auto it = allowed.begin(); it != allowed.end();) {
      if (big.count(*it)) {
        ++it;
      } else {
        it = allowed.erase(it);
      }
    }
  }

  for (int type : allTypes) m_pPicker->SetTypeEnabled(type, false);
  for (int type : allowed) m_pPicker->SetTypeEnabled(type, true);

  // Names along paths: shown with the place names for the allowed types (in
  // the product's mode only seas, oceans and archipelagos); land shapes
  // hide their flagged names on the political map.
  const std::unordered_set<int> landShapes = {ids.island, ids.archipelago, ids.cape};
  const std::unordered_set<int> quillmerePaths = {ids.archipelago, ids.ocean, ids.sea};
  for (PathCaptionGroup& group : m_PathCaptionGroups) {
    CPathCaptions* p = group.captions;
    if (!p) continue;
    const int type = group.record.typeID;
    const bool shown = m_GeoNamesVisible && allowed.count(type) &&
                       (m_ModeName != "Quillmere" || quillmerePaths.count(type));
    p->m_Visible = shown;
    for (CStaticText3D* text : {p->m_pText, p->m_pAlternativeText}) {
      if (!text || text->m_bVisible == shown) continue;
      text->m_bVisible = shown;
      for (Ogre::Entity* entity : text->m_Entities)
        if (entity) entity->setVisible(shown);
    }
    if (landShapes.count(type)) p->m_ShowFlagged = mapType != kEarthMapPolitical;
  }

  if (m_pCurrents) m_pCurrents->SetVisible(true, m_GeoNamesVisible);
  // The grid's captions are names too.
  if (m_pGrid) m_pGrid->SetCaptionsVisible(m_GeoNamesVisible);
}
