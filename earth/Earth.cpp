/*
 * Builds the globe scene and drives it frame by frame. createScene reads the device capabilities
 * and the options and loads the tuning values. It then builds the map, the sky scenes and the Sun,
 * the cameras, the lighting and scattering effects with the material manager that takes both, and
 * the remaining components, and finally switches to the tour camera. Each frame, frameStarted
 * advances the frame clock and calls Update. Update handles animations and input first, then the
 * active camera, then everything that follows the camera's pose. Most parts are registered with
 * the global power manager, and the destructor takes parts down before the objects they use.
 */
#include "earth/Earth.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreRenderSystem.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreTechnique.h>

#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <regex>
#include <unordered_set>
#include <vector>

#include "Engine/Effects/Fader.h"
#include "Engine/Entities/EarthEntitiesManager.h"
#include "Engine/Fonts/TextureFont.h"
#include "Engine/Fonts/TextureText.h"
#include "Engine/Picker/ObjectPicker.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "Engine/util/ObjectModifiers.h"
#include "ObjectsDB/ObjectsDB.h"
#include "app/CustomSceneManager.h"
#include "app/GraphicsCaps.h"
#include "shared/Format.h"
#include "earth/AutoviewCamera.h"
#include "earth/Compass.h"
#include "earth/environment/Clouds.h"
#include "earth/environment/Planes.h"
#include "earth/environment/ShipControl.h"
#include "earth/environment/GeneratedClouds.h"
#include "earth/environment/Water.h"
#include "earth/environment/WeatherService.h"
#include "earth/overlays/Currents.h"
#include "earth/overlays/PathCaptions.h"
#include "earth/StarrySkyCamera.h"
#include "earth/EarthCamera.h"
#include "earth/EarthMaterialManager.h"
#include "earth/LightingEffect.h"
#include "earth/OrbitalControlledCamera.h"
#include "earth/ScatteringEffect.h"
#include "sky/StarrySky.h"
#include "earth/overlays/EarthGrid.h"
#include "earth/overlays/EarthMark.h"
#include "earth/environment/EarthGrass.h"
#include "sky/Sun.h"

namespace {

// Taking the pointer by reference nulls the member too, so the later null checks in the destructor
// and in Update see the object as gone.
template <typename T>
void DeleteAndClear(T*& pointer) {
  delete pointer;
  pointer = nullptr;
}

// Texture bases of the globe, in the order the map registers them.
const char* const kGlobeTextureBases[] = {"Africa", "Australia", "Eurasia", "North_America",
                                          "S_Am_Euro_Islands", "Ocean_Poles", "Crimea"};

}  // namespace

CEarth::CEarth() = default;

CEarth::~CEarth() {
  // Dependants go before what they use; every object leaves the power
  // manager's list as it is destroyed. The light billboards' nodes may
  // outlive the billboard list: they no longer report to it.
  m_Billboards.ReleaseNodeListeners();
  DeleteAndClear(m_pMap);
  m_FogConstants.Clear();
  m_TreeTimeConstants.Clear();
  m_TreeFogConstants.Clear();
  m_AnimalFogConstants.Clear();
  m_EarthPickObjects.clear();
  m_TreeHelperPickObjects.clear();
  DeleteGrass();
  DeleteTreeManagers();
  DeleteAndClear(m_pAnimals);
  m_AnimalPickObjects.clear();
  m_PeoplePickObjects.clear();
  m_CurrentsPickObjects.clear();
  m_PickCandidates.clear();
  DeleteBuildingsObjects();
  // The currents and the path captions take their pick objects out of the
  // picker as they go: both go before it.
  DeleteAndClear(m_pCurrents);
  DeletePathCaptions();
  // The sky seen from the ground hands its pick objects back, and forgets
  // the picker.
  if (m_pStarrySky) {
    m_pStarrySky->DestroyPickObjects();
    m_pStarrySky->m_pPicker = nullptr;
  }
  DeleteAndClear(m_pPicker);
  // The user camera holds a pointer to the compass, so that pointer is cleared before the compass
  // is deleted.
  if (m_pUserCamera) m_pUserCamera->m_pCompass = nullptr;
  DeleteAndClear(m_pCompass);
  // Only these pointers are cleared here; the three cameras were added to the camera manager,
  // which is deleted just below.
  m_pUserCamera = nullptr;
  m_pTourCamera = nullptr;
  m_pSkyCamera = nullptr;
  DeleteAndClear(m_pCameraManager);
  DeleteAndClear(m_pInteractiveFader);
  DeleteAndClear(m_pMark);
  // The weather waits for its download and leaves the groups first.
  for (CEarthObjectsGroup& group : m_ObjectGroups) group.m_pWeather = nullptr;
  DeleteAndClear(m_pWeather);
  // The material manager and the effects hold materials and the Sun; they go
  // before the Sun.
  DestroySkyGrid();
  DeleteAndClear(m_pStarrySky);
  DeleteAndClear(m_pClouds);
  DeleteAndClear(m_pWater);
  DeleteAndClear(m_pGrid);
  DeleteAndClear(m_pMaterials);
  DeleteAndClear(m_pScattering);
  DeleteAndClear(m_pLighting);
  DeleteAndClear(m_pSun);
  DeleteAndClear(m_pModeFader);
  for (Object*& animation : m_Animations) DeleteAndClear(animation);
  m_Animations.clear();
  m_Modifiers.clear();
  DeleteAndClear(m_ModeTuning);
}

// The whole name must match: a lazy prefix, then digits, a comma and more digits. Because the
// prefix is as short as possible, the whole run of digits before the comma becomes the major
// number: a name ending in 12,3 gives major 12 and minor 3. The prefix must then equal the one
// device family the code names.
bool CEarth::IsSmallScreenDevice(const std::string& device) {
  std::smatch match;
  if (!std::regex_match(device, match, std::regex("(.+?)([0-9]+),([0-9]+)")) ||
      match[1] != "iPad") {
    return false;
  }
  int major = 0, minor = 0;
  try {
    major = std::stoi(match[2]);
    minor = std::stoi(match[3]);
  } catch (const std::exception&) {
    return false;  // numbers too long for an int
  }
  // Examples: 2,5 and 4,4 give true; 4,3 and 5,3 give false; any other major number gives false.
  return (major == 2 && minor > 4) || (major == 4 && minor > 3) || (major == 5 && minor < 3);
}

// A missing key and an option set to the empty string look the same to callers.
std::string CEarth::GetOption(const std::string& key) const {
  auto it = m_Options.find(key);
  return it == m_Options.end() ? std::string() : it->second;
}

void CEarth::chooseSceneManager() { BaseApplication::chooseSceneManager(); }


// ---- scene creation ------------------------------------------------------------------

void CEarth::createScene() {
  // What the device can do.
  if (Ogre::RenderSystem* rs = m_pRoot->getRenderSystem()) {
    const Ogre::RenderSystemCapabilities* caps = rs->getCapabilities();
    const FeatureLevel level = GetFeatureLevel(caps);
    // The lowest level gives up 32-bit indices, the full star catalogue and scattering; any other
    // level below 10_0 gives up scattering only.
    if (level == FEATURE_LEVEL_9_1) {
      Use32BitIndices = false;
      UseFullStarCatalogue = false;
      m_ScatteringSupported = false;
    } else if (level < FEATURE_LEVEL_10_0) {
      m_ScatteringSupported = false;
    }
    if (caps && caps->getVendor() == Ogre::GPU_INTEL) m_IntelAdapter = true;
  }

  // The file path is itself the option stored under the key values.txt, and it is loaded before
  // the parameter reads and links below.
  m_TuningControl.LoadFromFile(GetOption("values.txt"));

  m_SmallScreenDevice = IsSmallScreenDevice(GetOption("Device"));

  if (IsOptionOn("DisableBump")) CloneMaterial("Diffuse", "Diffuse-Bump", "General");

  // The power manager is global and is created only if none exists; the scene and its flying
  // objects are registered with it.
  if (!g_pPowerManager) g_pPowerManager = new CPowerManager();
  g_pPowerManager->LinkParameters(&m_TuningControl);
  g_pPowerManager->AddObject(this);
  g_pPowerManager->AddObject(&m_FlyingObjects);

  // The objects database lives from here to the end of the program; a
  // damaged one is refused and the scene goes on without objects.
  if (!CObjectsDB::getSingletonPtr()) CreateObjectsDB("objects.db", GetOption("Language"));

  const float padY = GetParameter("FontPaddingY", 12.0f);
  const float padX = GetParameter("FontPaddingX", 12.0f);
  // The italic padding falls back to the regular one: with FontPaddingY at 10 and no italic key,
  // italicY is also 10.
  const float italicY = GetParameter("FontPaddingItalicY", padY);
  const float italicX = GetParameter("FontPaddingItalicX", padX);
  if (m_pFont) m_pFont->SetPadding(Ogre::Vector2(padX, padY));
  if (m_pItalicFont) m_pItalicFont->SetPadding(Ogre::Vector2(italicX, italicY));

  // The globe map with the bases of the globe's textures.
  m_pMap = new CEarthMap();
  for (const char* base : kGlobeTextureBases) m_pMap->AddTexture(base);

  // Textures stay full size unless ShrinkTextures is on; the same flag tells the scene loader
  // below to reduce them.
  m_FullSizeTextures = !IsOptionOn("ShrinkTextures");
  m_WaterAnimated = IsOptionOn("ShaderWaterEnabled");
  m_pMap->SetHighQualityTextures(m_FullSizeTextures);

  m_pMap->SetMap(GetEarthMapType(GetOption("MapID")), false);
  m_pMap->SetModeLetter(GetModeLetter(GetOption("ModeID")));

  // The sky's scenes: the Sun, the space background, the Moon and the planets.
  {
    CSceneLoader loader;
    loader.m_ReduceTextures = !m_FullSizeTextures;
    loader.m_ReduceThreshold = 2048;
    // Nothing reads these meshes back: the bodies are picked and hidden by
    // spheres.
    loader.m_ReadableMeshes = false;
    loader.Load("sun.SSS", m_pSceneMgr);
    loader.Load("space.SSS", m_pSceneMgr);
    loader.Load("space_low.SSS", m_pSceneMgr);
    // The planets start hidden: their maps are loaded when they are first
    // shown (the Moon's at once).
    loader.m_DeferTextures = true;
    loader.Load("planets.SSS", m_pSceneMgr);
  }
  // The Sun is created after the sky scenes load, and its pointer goes to the scattering effect
  // below, so it must exist first.
  m_pSun = new CSun();
  m_pSun->m_Scale = m_SunScale;
  m_pSun->Init(m_pSceneMgr, &m_TuningControl);
  SetLensFlaresEnabled(true);

  // The cameras come first because CreateComponents reads the camera manager's cameras and the
  // user camera.
  CreateCameras();
  RegisterTuningParameters();

  m_pLighting = new CLightingEffect(&m_TuningControl);
  m_pScattering = new CScatteringEffect(m_pSun, &m_TuningControl);
  // The material manager is given both effects, so they are created before it.
  m_pMaterials = new CEarthMaterialManager(m_pSceneMgr, &m_TuningControl, m_pScattering, m_pLighting);

  CreateComponents();
  // Scattering is set up only where the feature-level checks above left it supported.
  if (m_ScatteringSupported) InitScattering();

  GetParameter("HeightReductionFactor", 0.3f);
  m_pMaterials->CreateHeightReduceMaterials(
      "EarthGrid.*|StaticText.*|Continent_.*|bb2_Atmosphere01|A(nta|)rctic.*|TimeZones.*");

  // The automatic tour drives the view from the start.
  m_pCameraManager->SetActiveCamera(kTourCamera);
  // The compass follows the tour view to match the camera just made active, and the billboards
  // then face that camera's node.
  if (m_pCompass) m_pCompass->m_TourMode = true;
  if (Ogre::SceneNode* cameraNode = m_pCamera->getParentSceneNode()) m_Billboards.SetCamera(cameraNode);
  if (m_pTourCamera) m_pTourCamera->Randomize();
  SetLightingMode(1);
  if (m_pCompass) m_pCompass->Update(m_pCamera);
  // The currents are built only while the geographic names are shown.
  SetCurrentsVisible(m_GeoNamesVisible);
  // Nothing has been drawn yet: the scene starts unchanged.
  m_Changed = false;
}

void CEarth::CreateCameras() {
  m_pCamera = m_pSceneMgr->createCamera("Camera");
  m_pCamera->setNearClipDistance(1000.0f);
  m_pCamera->setFarClipDistance(100000.0f);

  m_pCameraManager = new CEarthCameraManager(m_pCamera);
  g_pPowerManager->AddObject(m_pCameraManager);

  m_pUserCamera = new COrbitalControlledCamera(m_pCamera, &m_TuningControl);
  m_pUserCamera->Init("Earth", m_pSceneMgr->getRootSceneNode(), "");

  GetParameter("FixedModeLimitNorth", 160.0f);
  GetParameter("FixedModeLimitSouth", 330.0f);
  GetParameter("StillFramesThreashold", 3.0f);
  // The threshold is cut to whole frames, so 3.7 gives 3.
  AddParameterLink("StillFramesThreashold", [this](float value) {
    m_pUserCamera->m_StillFramesThreshold = static_cast<int>(value);
  });
  AddParameterLink("FixedModeLimitNorth", "FixedModeLimitSouth",
                   [this](float north, float south) {
                     // Both limits are stored as offsets: north 160 gives 20 and south 330 gives
                     // 210.
                     m_pUserCamera->m_FixedLimitNorth1 = 180.0f - north;
                     m_pUserCamera->m_FixedLimitSouth1 = 540.0f - south;
                   });

  m_pCameraManager->AddCamera(m_pUserCamera, kUserCamera);
  // The user camera is active while the other cameras are built; createScene switches to the tour
  // camera later.
  m_pCameraManager->SetActiveCamera(kUserCamera);

  m_pTourCamera = new CEarthAutoviewCamera(m_pCamera, &m_TuningControl, "Camera.Earth.FOV",
                                           GetParameter("Camera.Earth.Scale.Mid", 0.0f));
  // Both tour clocks start at the tour speed, so the tour's motion and its pauses between turns
  // run at the same rate.
  m_pTourCamera->m_Clock.SetSpeed(m_TourClockSpeed);
  m_pTourCamera->m_DirectionTimer.SetSpeed(m_TourClockSpeed);
  m_pTourCamera->Randomize();
  // A change to any of the five turn values passes all five at once, which ends any running turn
  // and starts a new pause.
  AddParameterLink("AutoViewChangeDirMinTime", "AutoViewChangeDirMaxTime",
                   "AutoViewChangeDirMinAngle", "AutoViewChangeDirMaxAngle",
                   "AutoViewChangeDirAngleSpeed",
                   [this](float minTime, float maxTime, float minAngle, float maxAngle,
                          float angleSpeed) {
                     m_pTourCamera->SetChangeDirParameters(minTime, maxTime, minAngle, maxAngle,
                                                           angleSpeed);
                   });
  GetParameter("AutoViewMoveAngleSpeed", 0.01f);
  AddParameterLink("AutoViewMoveAngleSpeed",
                   [this](float speed) { m_pTourCamera->m_MoveAngleSpeed = speed; });
  m_pCameraManager->AddCamera(m_pTourCamera, kTourCamera);

  m_pSkyCamera = new CStarrySkyCamera(m_pCamera, &m_TuningControl);
  m_pSkyCamera->Init("StarrySky", m_pSceneMgr->getRootSceneNode());
  m_pCameraManager->AddCamera(m_pSkyCamera, kSkyCamera);
}

void CEarth::CreateComponents() {
  CreateLightBillboards();
  if (m_pLighting && Ogre::MaterialManager::getSingleton().resourceExists("DayNightAtmosphere"))
    m_pLighting->AddMaterial(Ogre::MaterialManager::getSingleton().getByName("DayNightAtmosphere"));

  // The aspect ratio is the window's width over its height; 1920 by 1080 gives 1.778.
  setCamerasAspectRatio(static_cast<float>(m_pWindow->getWidth()) /
                        static_cast<float>(m_pWindow->getHeight()));
  // Ambient light starts white. While the fade-in is pending, Update replaces it each frame with a
  // grey that rises to white over 1.5 seconds.
  m_pSceneMgr->setAmbientLight(Ogre::ColourValue::White);

  // Every clock starts at the same moment, in seconds taken from the millisecond timer.
  const float t = static_cast<float>(timerMilliseconds()) / 1000.0f;
  m_Seconds = t;
  m_StartFadeTime = t;
  m_SceneClock.Restart(t);
  m_ZoomClock.Restart(t);
  m_StartFadePending = !IsOptionOn("DisableFadeIn");
  IsOptionOn("EnableSounds");
  m_pSceneMgr->addRenderQueueListener(this);

  m_pPicker = new CObjectPicker(m_pCamera, &m_TuningControl);
  if (m_SmallScreenDevice) m_pPicker->m_RadiusFactor = 1.5f;

  m_pCompass = new CCompass(&m_TuningControl);
  g_pPowerManager->AddObject(m_pCompass);
  // The user camera gets the compass, and the compass works out a first angle before any frame
  // runs.
  m_pUserCamera->m_pCompass = m_pCompass;
  m_pCompass->Update(m_pCamera);

  // The weather symbols' atlas, in whichever variant the loader finds.
  if (Ogre::MaterialManager::getSingleton().resourceExists("Weather")) {
    Ogre::MaterialPtr weather = Ogre::MaterialManager::getSingleton().getByName("Weather");
    std::string resolved;
    // Each test guards the next one. The texture name is replaced only if the material has a first
    // technique, pass and texture unit and the loader resolves the file; otherwise the material
    // keeps its texture.
    if (weather->getNumTechniques() > 0 && weather->getTechnique(0)->getNumPasses() > 0 &&
        weather->getTechnique(0)->getPass(0)->getNumTextureUnitStates() > 0 &&
        CSceneLoader().LoadTexture("Weather256.png", resolved))
      weather->getTechnique(0)->getPass(0)->getTextureUnitState(0)->setTextureName(resolved, Ogre::TEX_TYPE_2D);
  }
  m_pWeather = new CWeather(m_pSceneMgr, m_pFont, &m_TuningControl);
  m_pWeather->SetViewport(m_pViewport);
  g_pPowerManager->AddObject(m_pWeather);
  // When the weather changes, the object groups are refreshed against the main camera and the
  // layout is marked to be redone.
  m_pWeather->SetUpdatedCallback([this] {
    RefreshObjectGroups(m_pCamera);
    m_LayoutChanged = true;
  });
  HandPlacesToWeather();

  m_pMark = new CEarthMark(m_pSceneMgr, &m_TuningControl);
  g_pPowerManager->AddObject(m_pMark);

  m_pInteractiveFader = new CFader(m_pSceneMgr);
  g_pPowerManager->AddObject(m_pInteractiveFader);
  m_pInteractiveFader->SetCallback([this] { ToggleInteractiveMode(); });

  // Any earlier mode fader is deleted before the new one takes its place.
  delete m_pModeFader;
  m_pModeFader = new CFader(m_pSceneMgr);
  // The lambda reads m_PendingModeName and m_PendingMap when the fader calls it, not now, so the
  // mode applied is whatever is pending at that moment.
  m_pModeFader->SetCallback([this] { SetMode(m_PendingModeName, m_PendingMap); });

  // Nodes of the root that hold nothing go; the cameras' own nodes stay, the
  // inactive ones hold nothing until their camera is switched to.
  std::unordered_set<Ogre::SceneNode*> keep;
  for (CEarthCamera* camera : m_pCameraManager->m_Cameras)
    if (camera) keep.insert(camera->m_pNode);
  std::vector<Ogre::SceneNode*> empty;
  // Empty nodes are collected first and detached after the loop, because removing children while
  // walking the root's child list would change that list. Every camera node and the node named App
  // are kept, even for cameras that are not active.
  for (Ogre::Node* child : m_pSceneMgr->getRootSceneNode()->getChildren()) {
    auto* node = static_cast<Ogre::SceneNode*>(child);
    if (keep.count(node) || node->getName() == "App") continue;
    if (node->numChildren() == 0 && node->numAttachedObjects() == 0) empty.push_back(node);
  }
  for (Ogre::SceneNode* node : empty) m_pSceneMgr->getRootSceneNode()->removeChild(node);

  if (m_pScreenText) m_pScreenText->m_RenderQueueGroup = 98;

  // The geographic grid: lines in queue group 51, the shared captions in 52.
  m_pGrid = new CEarthGrid(m_pSceneMgr, m_pFont);
  m_pGrid->Init(&m_TuningControl, "EarthGrid.", m_pPicker);
  // Grid lines draw in queue group 51 and their shared text in 52, the same group as the bb3_
  // billboards.
  for (CEarthGridPart* part : m_pGrid->m_Parts) part->SetRenderQueueGroup(51);
  m_pGrid->m_pText->SetRenderQueueGroup(52);
  m_pGrid->SetLineWidthScale(m_UIScale);
  m_pGrid->SetCaptionsVisible(m_GeoNamesVisible);
  g_pPowerManager->AddObject(m_pGrid);

  CreateStarrySky();
}

void CEarth::CreateLightBillboards() {
  Ogre::SceneNode* cameraNode = m_pCamera->getParentSceneNode();
  for (const auto& [name, object] : m_pSceneMgr->getMovableObjects("Entity")) {
    // Names of four characters or fewer are skipped, so a bare bb_x or bb3_ gets nothing.
    if (name.size() <= 4) continue;
    auto* entity = static_cast<Ogre::Entity*>(object);
    Ogre::SceneNode* node = entity->getParentSceneNode();
    // bb3_ names do not start with bb_, so an entity matches at most one branch. An entity with no
    // node, or with no camera node present, still gets its queue group but no billboard entry.
    if (name.compare(0, 3, "bb_") == 0) {
      if (node && cameraNode) m_Billboards.AddEntry(node, cameraNode, CBillBoard::MODE_FACE_TARGET);
      entity->setRenderQueueGroup(54);
    } else if (name.compare(0, 4, "bb3_") == 0) {
      if (node && cameraNode) m_Billboards.AddEntry(node, cameraNode, CBillBoard::MODE_CAMERA_UP);
      entity->setRenderQueueGroup(52);
    }
  }
  m_Billboards.SetCamera(cameraNode);
  g_pPowerManager->AddObject(&m_Billboards);
}

// ---- frames ------------------------------------------------------------------------

bool CEarth::frameStarted(const Ogre::FrameEvent& evt) {
  // The frame clock advances first so that Update reads this frame's Delta.
  advanceFrameClock(evt);
  if (auto* custom = dynamic_cast<CustomSceneManager*>(m_pSceneMgr)) custom->MakeViewportCurrent(m_pViewport);
  const bool goOn = Update(evt);
  const int type = GetActiveCameraType();
  // For camera types 1 to 3 the far clip is set to 0 after the update, which Ogre treats as an
  // infinite far plane, whatever the camera set.
  if (type >= 1 && type <= 3 && m_pCamera) m_pCamera->setFarClipDistance(0.0f);
  return goOn;
}

bool CEarth::frameRenderingQueued(const Ogre::FrameEvent&) {
  // Returning false ends Ogre's rendering loop once the window has closed or a shutdown has been
  // requested.
  if (m_pWindow && m_pWindow->isClosed()) return false;
  return !m_ShutDown;
}

void CEarth::UpdateZoomAnimation() {
  const float z = m_Zoom.load();
  const float delta = g_pFrameClock ? g_pFrameClock->Delta : 0.0f;
  switch (m_ZoomAnimation) {
    case 0:
      break;
    case 1: {
      // A constant-rate move toward 0; a zero rate ends it at once (it
      // would never arrive), a frame of no time moves nothing.
      const float rate = m_ZoomClock.m_Speed * m_ZoomAnimationSpeed;
      // Example: z = 2, rate 4 and delta 0.1 give a step of 0.4 and a new zoom of 1.6. From z =
      // -0.3 the same step would pass 0, so the zoom snaps to 0 and the animation ends. The
      // negated test also ends it if the rate is NaN.
      const float step = rate * delta;
      if (!(rate > 0.0f) || step >= std::fabs(z)) {
        SetZoom(0.0f);
        m_ZoomAnimation = 0;
      } else {
        SetZoom(z - step * (z > 0.0f ? 1.0f : -1.0f));
      }
      break;
    }
    case 2: {
      // A timed ease toward 0; a zero duration ends it at once.
      const float now = m_ZoomClock.GetElapsed();
      // From 3 at speed 1.5 the ease lasts 2 units of clock time.
      const float duration = m_ZoomAnimationSpeed > 0.0f
                                 ? std::fabs(m_ZoomFrom) / m_ZoomAnimationSpeed
                                 : 0.0f;
      const float t = duration > 0.0f ? (now - m_ZoomStartTime) / duration : 1.0f;
      // The clock's float seconds may fall a rounding short of the end.
      if (!(t < 1.0f - 1e-4f)) {
        SetZoom(0.0f);
        m_ZoomAnimation = 0;
      } else {
        // The ease equals (1 - cos(pi t)) / 2: it is 0 at the start, 0.5 halfway and 1 at the end.
        // With a start of 3 and a duration of 2, one unit in gives t = 0.5 and a zoom of 1.5.
        const float ease = (std::sin(Ogre::Math::PI * t - Ogre::Math::HALF_PI) + 1.0f) / 2.0f;
        SetZoom((1.0f - ease) * m_ZoomFrom);
      }
      break;
    }
    case 3: {
      auto* animable = dynamic_cast<CEarthAnimableCamera*>(GetActiveCamera());
      // If the active camera is not running an animation of type 1, the zoom jumps to its target
      // and the animation ends.
      if (!animable || animable->m_AnimationType != 1) {
        SetZoom(m_ZoomTo);
        m_ZoomAnimation = 0;
        break;
      }
      // Progress is capped at 1, where both branches below give m_ZoomTo.
      const float p = std::min(1.0f, animable->GetAnimationProgress());
      float zoom;
      // An arc with a magnitude above 0.9999999 means a straight blend from m_ZoomFrom to
      // m_ZoomTo.
      if (std::fabs(m_ZoomArc) > 0.9999999f) {
        zoom = (1.0f - p) * m_ZoomFrom + p * m_ZoomTo;
      } else {
        // sin(p pi) rises to 1 at p = 0.5 and then falls, so the zoom moves from m_ZoomFrom to
        // m_ZoomArc and then on to m_ZoomTo, with both halves meeting at m_ZoomArc. Example: from
        // 0.2 with arc 0, p = 0.25 gives y = 0.707 and a zoom of 0.059.
        const float y = std::sin(p * Ogre::Math::PI);
        zoom = p <= 0.5f ? (1.0f - y) * m_ZoomFrom + y * m_ZoomArc
                         : (1.0f - y) * m_ZoomTo + y * m_ZoomArc;
      }
      SetZoom(zoom);
      break;
    }
    default:
      // An unknown animation kind is simply cleared.
      m_ZoomAnimation = 0;
      break;
  }
}

void CEarth::UpdateKeys() {
  const float delta = g_pFrameClock ? g_pFrameClock->Delta : 0.0f;
  // k converts holding a key into this frame's amount, scaled by the zoom clock's speed.
  const float k = delta * m_ZoomClock.m_Speed;
  const bool sky = GetActiveCameraType() == kSkyCamera;
  const float left = m_KeyLeft ? 1.0f : 0.0f, right = m_KeyRight ? 1.0f : 0.0f;
  const float up = m_KeyUp ? 1.0f : 0.0f, down = m_KeyDown ? 1.0f : 0.0f;
  if (m_KeyShift) {
    float angle = (right - left) * k * m_KeyRotationSpeed;
    // The sky view turns the other way.
    if (sky) angle = -angle;
    // 1.1920929e-7 is float epsilon; turns and drags smaller than it are dropped.
    if (std::fabs(angle) > 1.1920929e-7f) Rotate(angle, 0.5f, 0.5f);
    // With Shift held, Up and Down zoom instead of moving. The factor is 1 plus or minus k times
    // the scale speed, never below 0: k = 0.016 and scale speed 2 give 1.032 per frame.
    if (m_KeyUp) Zoom(std::max(1.0f + k * m_KeyScaleSpeed, 0.0f));
    if (m_KeyDown) Zoom(std::max(1.0f - k * m_KeyScaleSpeed, 0.0f));
  } else {
    float dx = (right - left) * k * m_KeyMoveSpeed;
    // Screen y runs downward, so Down gives a positive dy.
    float dy = (down - up) * k * m_KeyMoveSpeed;
    if (sky) {
      // In the sky view the vertical drag always flips, and the horizontal drag flips only while
      // the camera is not locked.
      dy = -dy;
      if (!IsCameraLocked()) dx = -dx;
    }
    if (dx * dx + dy * dy > 1.1920929e-7f) Drag(dx, dy);
  }
  if (m_KeyZoomIn) Zoom(std::max(1.0f + k * m_KeyScaleSpeed, 0.0f));
  if (m_KeyZoomOut) Zoom(std::max(1.0f - k * m_KeyScaleSpeed, 0.0f));
  // The scene counts as changed whenever any key is held, even when its step fell below the
  // thresholds.
  if (m_KeyShift || m_KeyUp || m_KeyDown || m_KeyLeft || m_KeyRight || m_KeyZoomIn ||
      m_KeyZoomOut) {
    m_Changed = true;
  }
}

bool CEarth::Update(const Ogre::FrameEvent& evt) {
  // The guard sets m_UpdatingFrame for the whole call and clears it on every way out, exceptions
  // included.
  struct FrameUpdate {
    explicit FrameUpdate(bool& flag) : m_Flag(flag) { m_Flag = true; }
    ~FrameUpdate() { m_Flag = false; }
    bool& m_Flag;
  } frameUpdate(m_UpdatingFrame);
  // m_Changed starts each frame false, and the steps below set it.
  m_Changed = false;
  const float delta = g_pFrameClock ? g_pFrameClock->Delta : 0.0f;

  // The ambient light comes up over the first one and a half seconds.
  if (m_StartFadePending) {
    // Example: 0.75 seconds after the start, k = 0.5 and the ambient light is mid grey; from 1.5
    // seconds on it is white and the fade stops.
    const float e = m_Seconds - m_StartFadeTime;
    if (e < 1.5f) {
      const float k = e / 1.5f;
      m_pSceneMgr->setAmbientLight(Ogre::ColourValue(k, k, k, 1.0f));
    } else {
      m_pSceneMgr->setAmbientLight(Ogre::ColourValue(1.0f, 1.0f, 1.0f, 1.0f));
      m_StartFadePending = false;
    }
  }

  if (m_FlyToPending) PerformFlyTo();

  // The scene clock takes the power manager's speed factor afresh each frame, and rotating nodes,
  // animations and ships scale their steps by it.
  if (g_pPowerManager) m_SceneClock.SetSpeed(g_pPowerManager->m_SpeedFactor);
  const float clockSpeed = m_SceneClock.m_Speed;

  UpdatePlanes();
  for (const auto& [node, speed] : m_RotatingNodes)
    node->yaw(Ogre::Radian(delta * clockSpeed * speed), Ogre::Node::TS_LOCAL);
  for (Object* animation : m_Animations) {
    animation->m_Timer.SetSpeed(clockSpeed);
    animation->Update();
  }
  UpdateShips(delta * clockSpeed);
  if (m_pCurrents) m_pCurrents->Update(g_pPowerManager ? g_pPowerManager->m_SpeedFactor : 1.0f);
  for (PathCaptionGroup& group : m_PathCaptionGroups)
    if (group.captions && group.captions->m_Visible) group.captions->ApplyFade();

  if (m_pMark) UpdateMark();

  // Zoom animation, keys and camera commands run before the active camera's Update, so it sees
  // this frame's input.
  UpdateZoomAnimation();
  UpdateKeys();
  ProcessCameraCommands();

  // Turning to north stops the zoom animation and the camera's rotation. In the sky view the sky
  // camera turns; otherwise the user camera turns.
  if (m_RotateToNorthRequested) {
    m_ZoomAnimation = 0;
    CEarthCamera* camera = GetActiveCamera();
    auto* sky = GetActiveCameraType() == kSkyCamera ? dynamic_cast<CEarthAnimableCamera*>(camera)
                                                    : nullptr;
    if (camera) camera->StopRotation();
    if (sky) {
      sky->StopAnimation();
      sky->RotateToNorth(true);
    } else if (m_pUserCamera) {
      m_pUserCamera->StopAnimation();
      m_pUserCamera->RotateToNorth(true);
    }
    m_RotateToNorthRequested = false;
  }

  bool moving = false;
  if (CEarthCamera* camera = GetActiveCamera()) {
    camera->Update();
    moving = camera->IsMoving();
  }
  // The mipmap biases change only when the camera starts or stops moving.
  if (moving != m_CameraWasMoving) {
    // Texts and weather symbols are sharper while the view stands still.
    SetMipmapBias(moving ? m_TextMipmapBiasMoving : m_TextMipmapBiasStill, 1);
    SetMipmapBias(moving ? m_WeatherMipmapBiasMoving : m_WeatherMipmapBiasStill, 4);
  }
  m_CameraWasMoving = moving;
  if (g_pPowerManager) g_pPowerManager->SetCameraMoving(moving);

  if (m_pStarrySky) UpdateStarrySky();
  m_Billboards.Update();
  if (moving) m_LayoutChanged = true;
  UpdateObjectGroups(m_pCamera, true);

  if (m_pWeather && m_WeatherVisible) {
    m_pWeather->SetViewport(m_pViewport);
    if (m_pSun) {
      // The Sun's direction is its node's normalised position from the origin, or +Y when it has
      // no node.
      m_pWeather->SetSunDirection(m_pSun->m_pNode ? m_pSun->m_pNode->_getDerivedPosition().normalisedCopy()
                                                  : Ogre::Vector3::UNIT_Y);
    }
    m_pWeather->Update();
  }

  UpdateAtmosphere();
  if (m_pSun) m_pSun->Update(m_pCameraManager, 1.0f);
  // Fog is not updated in the Stellbrook mode, and camera types 1 to 3 get the fog for zoom 0.
  if (m_ModeName != "Stellbrook") {
    const int type = GetActiveCameraType();
    UpdateFog(type >= 1 && type <= 3 ? 0.0f : m_Zoom.load());
  }

  if (m_InteractiveFadeRequested) {
    // A requested fade enables the compass only while the camera is not locked, then starts the
    // fader. m_InteractiveModeEntered is cleared on the next frame without a request.
    if (m_pCompass) m_pCompass->SetEnabled(!IsCameraLocked());
    if (m_pInteractiveFader) m_pInteractiveFader->Start();
    m_InteractiveFadeRequested = false;
  } else if (m_InteractiveModeEntered) {
    m_InteractiveModeEntered = false;
  }
  if (m_pInteractiveFader) m_pInteractiveFader->Update();
  if (m_pModeFader) m_pModeFader->Update();

  // The compass is updated after the camera, so its angle matches this frame's view.
  if (m_pCompass) m_pCompass->Update(m_pCamera);
  if (m_pClouds) {
    // The layer trails behind the user's drags of the globe.
    const Ogre::Quaternion* motion = nullptr;
    // The cloud layer gets the user camera's state only in the user view and only when there is
    // one; any other case gives the identity.
    if (GetActiveCameraType() == kUserCamera && m_pUserCamera) motion = m_pUserCamera->GetState();
    m_pClouds->m_CameraRotation = motion ? *motion : Ogre::Quaternion::IDENTITY;
    m_pClouds->Update(m_SceneClock.GetElapsed());
  }
  if (m_pWater) m_pWater->UpdateScattering(m_Zoom.load(), m_SceneClock.GetElapsed(), m_pCamera);
  if (m_pGrid) {
    for (CEarthGridPart* part : m_pGrid->m_Parts) part->Update(m_pCamera);
    m_pGrid->m_pText->Update();
  }
  UpdateTextShading();
  UpdateTrees();
  if (m_pBuildings) m_pBuildings->Update(m_pCamera, m_Zoom.load());
  if (m_pAnimals) m_pAnimals->Update(m_pCamera, m_Zoom.load());

  // The cameras of the other monitors look where the main camera looks.
  for (size_t i = 1; i < m_RenderWindows.size(); ++i) {
    // Window 0 is the main one and is skipped. The other windows copy the main camera's pose,
    // field of view and clip distances after its update.
    Ogre::Camera* camera = m_RenderWindows[i].camera;
    if (!camera || !m_pCamera || !camera->getParentSceneNode()) continue;
    camera->getParentSceneNode()->setPosition(m_pCamera->getDerivedPosition());
    camera->getParentSceneNode()->setOrientation(m_pCamera->getDerivedOrientation());
    camera->setFOVy(m_pCamera->getFOVy());
    camera->setNearClipDistance(m_pCamera->getNearClipDistance());
    camera->setFarClipDistance(m_pCamera->getFarClipDistance());
  }

  updateFrame(evt);
  WriteFrameConstants();
  return true;
}

CEarthCamera* CEarth::GetActiveCamera() const {
  return m_pCameraManager ? m_pCameraManager->GetActiveCamera() : nullptr;
}

int CEarth::GetActiveCameraType() const {
  // -1 means there is no camera manager.
  return m_pCameraManager ? m_pCameraManager->m_ActiveCamera : -1;
}

void CEarth::SetCloudsVisible(bool visible, bool generated) {
  m_CloudsVisible = visible;
  // Hiding removes both fog settings and deletes the clouds, so showing them again builds them
  // anew.
  if (!visible) {
    RemoveFogSettings("Default.Clouds");
    RemoveFogSettings("Scattering.Clouds");
    DeleteAndClear(m_pClouds);
    m_Changed = true;
    return;
  }
  // The existing clouds are kept only if they are of the requested kind; otherwise they are
  // replaced.
  const bool present = generated ? dynamic_cast<CGeneratedClouds*>(m_pClouds) != nullptr
                                  : dynamic_cast<CSimpleClouds*>(m_pClouds) != nullptr;
  if (!present) {
    DeleteAndClear(m_pClouds);
    CClouds* clouds = nullptr;
    if (generated) {
      auto* particles = new CGeneratedClouds(m_pSceneMgr, m_pLighting);
      const std::string host = weather_service::Host();
      // Generated clouds request cloud cover only when a weather service host is named.
      if (host.empty())
        LogLine("Generated clouds: no weather service is named, so no cloud cover is requested.");
      else
        particles->SetRequestFiller(std::make_unique<CCloudCoverDownload>(host, CCloudCoverDownload::kPath));
      clouds = particles;
    } else {
      clouds = new CSimpleClouds(m_pSceneMgr, m_pLighting);
    }
    // If Init throws, the new clouds are deleted and the flag is cleared. m_pClouds is already
    // null from the deletion above, and m_Changed is not set.
    try {
      clouds->Init(&m_TuningControl);
    } catch (const std::exception& e) {
      // A scene without its cloud shell leaves the globe without clouds.
      LogLine(FormatString("%s: %s", __PRETTY_FUNCTION__, e.what()));
      delete clouds;
      m_CloudsVisible = false;
      return;
    }
    m_pClouds = clouds;
  }
  m_pClouds->SetScattering(m_LightingMode != 1);
  // The callback checks m_pClouds when it runs, since the clouds may be gone by then. Of the two
  // settings, the Default one is flagged in lighting mode 1 and the Scattering one in any other
  // mode.
  const FogCallback fog = [this](const EarthFogSettings& s) {
    if (m_pClouds) m_pClouds->SetFogParameters(s.start, s.end, s.colour);
  };
  AddFogSettings("Default.Clouds", fog, m_LightingMode == 1);
  AddFogSettings("Scattering.Clouds", fog, m_LightingMode != 1);
  m_pClouds->SetScale(m_Zoom.load());
  m_Changed = true;
}

void CEarth::SetCurrentsVisible(bool visible) {
  if (visible) {
    // The currents are built once and kept; a later call only shows them again.
    if (!m_pCurrents) {
      try {
        m_pCurrents = new CCurrents("currents.SSS", &m_TuningControl, m_pItalicFont, m_pMaterials);
      } catch (const std::exception& e) {
        LogLine(FormatString("%s: %s", __PRETTY_FUNCTION__, e.what()));
        // When the build fails nothing else changes: no pick objects are added, m_Changed is not
        // set and the picker is not updated.
        return;
      }
      m_pCurrents->m_Zoom = m_Zoom.load();
      if (m_pPicker) {
        // The picker prepares its objects whose names match HCUR_.+, and the currents then add
        // their own.
        m_CurrentsPickObjects = m_pPicker->PrepareObjects("HCUR_.+", m_pPicker->m_pSceneManager, true);
        m_pCurrents->AddPickObjects(m_pPicker);
      }
    }
    m_pCurrents->SetVisible(true, m_GeoNamesVisible);
  } else {
    if (m_pPicker) {
      // Each pick object leaves the picker before the currents are deleted, and the picker's
      // remembered candidates are dropped.
      for (const auto& object : m_CurrentsPickObjects) m_pPicker->RemoveObject(object);
      m_pPicker->ClearRememberedCandidates();
    }
    m_CurrentsPickObjects.clear();
    DeleteAndClear(m_pCurrents);
  }
  m_Changed = true;
  if (m_pPicker) UpdateObjectTypesVisibility();
}

void CEarth::SetPlanesVisible(bool visible) {
  m_PlanesVisible = visible;
  m_Changed = true;
  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  // The planes' pick type follows the flag only when both the picker and the objects database
  // exist; the flag itself is stored either way.
  if (m_pPicker && db) m_pPicker->SetTypeEnabled(db->GetTypeID("PLANE"), visible);
}

void CEarth::SetGridVisible(bool visible, bool animated) {
  if (m_pGrid) {
    m_pGrid->SetVisible(visible, animated);
    // For each of the four prime groups, only the first matching part has its prime lines set.
    for (const char* prime : {"HG_Prime Meridian", "HG_Equator", "HG_Terminator", "HG_IDL"}) {
      for (CEarthGridPart* part : m_pGrid->m_Parts) {
        if (!part->IsPrimeGroup(prime)) continue;
        part->SetPrimeLinesVisible(visible, animated);
        break;
      }
    }
  }
  m_Changed = true;
  SetZoom(m_Zoom.load());
  UpdatePoleMarkers();
  if (m_pPicker) UpdateObjectTypesVisibility();
}
