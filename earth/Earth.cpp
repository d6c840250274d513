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
#include <mutex>
#include <regex>
#include <unordered_set>
#include <vector>

#include "Engine/Effects/Fader.h"
#include "Engine/Fonts/TextureFont.h"
#include "Engine/Fonts/TextureText.h"
#include "Engine/Picker/ObjectPicker.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "Engine/util/ObjectModifiers.h"
#include "ObjectsDB/ObjectsDB.h"
#include "app/GraphicsCaps.h"
#include "earth/EarthCamera.h"
#include "earth/EarthMaterialManager.h"
#include "earth/LightingEffect.h"
#include "earth/OrbitalControlledCamera.h"
#include "earth/ScatteringEffect.h"
#include "earth/environment/EarthGrass.h"
#include "sky/Sun.h"

namespace {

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
  // manager's list as it is destroyed.
  DeleteAndClear(m_pMap);
  m_EarthPickObjects.clear();
  m_TreeHelperPickObjects.clear();
  DeleteGrass();
  DeleteTreeManagers();
  m_AnimalPickObjects.clear();
  m_CurrentsPickObjects.clear();
  m_PickCandidates.clear();
  DeleteAndClear(m_pPicker);
  m_pUserCamera = nullptr;
  DeleteAndClear(m_pCameraManager);
  DeleteAndClear(m_pInteractiveFader);
  // The material manager and the effects hold materials and the Sun; they go
  // before the Sun.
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
  return (major == 2 && minor > 4) || (major == 4 && minor > 3) || (major == 5 && minor < 3);
}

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
    if (level == FEATURE_LEVEL_9_1) {
      Use32BitIndices = false;
      m_ScatteringSupported = false;
    } else if (level < FEATURE_LEVEL_10_0) {
      m_ScatteringSupported = false;
    }
    if (caps && caps->getVendor() == Ogre::GPU_INTEL) m_IntelAdapter = true;
  }

  m_TuningControl.LoadFromFile(GetOption("values.txt"));

  m_SmallScreenDevice = IsSmallScreenDevice(GetOption("Device"));

  if (IsOptionOn("DisableBump")) CloneMaterial("Diffuse", "Diffuse-Bump", "General");

  if (!g_pPowerManager) g_pPowerManager = new CPowerManager();
  g_pPowerManager->LinkParameters(&m_TuningControl);
  g_pPowerManager->AddObject(this);

  // The objects database lives from here to the end of the program; a
  // damaged one is refused and the scene goes on without objects.
  if (!CObjectsDB::getSingletonPtr()) CreateObjectsDB("objects.db", GetOption("Language"));

  const float padY = GetParameter("FontPaddingY", 12.0f);
  const float padX = GetParameter("FontPaddingX", 12.0f);
  const float italicY = GetParameter("FontPaddingItalicY", padY);
  const float italicX = GetParameter("FontPaddingItalicX", padX);
  if (m_pFont) m_pFont->SetPadding(Ogre::Vector2(padX, padY));
  if (m_pItalicFont) m_pItalicFont->SetPadding(Ogre::Vector2(italicX, italicY));

  // The globe map with the bases of the globe's textures.
  m_pMap = new CEarthMap();
  for (const char* base : kGlobeTextureBases) m_pMap->AddTexture(base);

  m_FullSizeTextures = !IsOptionOn("ShrinkTextures");
  m_WaterAnimated = IsOptionOn("ShaderWaterEnabled");
  m_pMap->SetHighQualityTextures(m_FullSizeTextures);

  m_pMap->SetMap(GetEarthMapType(GetOption("MapID")), false);
  m_pMap->SetModeLetter(GetModeLetter(GetOption("ModeID")));

  // The sky's scenes that exist so far: the Sun.
  {
    CSceneLoader loader;
    loader.m_ReduceTextures = !m_FullSizeTextures;
    loader.m_ReduceThreshold = 2048;
    loader.Load("sun.SSS", m_pSceneMgr);
  }
  m_pSun = new CSun();
  m_pSun->m_Scale = m_SunScale;
  m_pSun->Init(m_pSceneMgr, &m_TuningControl);

  CreateCameras();
  RegisterTuningParameters();

  m_pLighting = new CLightingEffect(&m_TuningControl);
  m_pScattering = new CScatteringEffect(m_pSun, &m_TuningControl);
  m_pMaterials = new CEarthMaterialManager(m_pSceneMgr, &m_TuningControl, m_pScattering, m_pLighting);

  CreateComponents();
  if (m_ScatteringSupported) InitScattering();

  GetParameter("HeightReductionFactor", 0.3f);
  m_pMaterials->CreateHeightReduceMaterials(
      "EarthGrid.*|StaticText.*|Continent_.*|bb2_Atmosphere01|A(nta|)rctic.*|TimeZones.*");

  if (Ogre::SceneNode* cameraNode = m_pCamera->getParentSceneNode()) m_Billboards.SetCamera(cameraNode);
  SetLightingMode(1);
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
  AddParameterLink("StillFramesThreashold", [this](float value) {
    m_pUserCamera->m_StillFramesThreshold = static_cast<int>(value);
  });
  AddParameterLink("FixedModeLimitNorth", "FixedModeLimitSouth",
                   [this](float north, float south) {
                     m_pUserCamera->m_FixedLimitNorth1 = 180.0f - north;
                     m_pUserCamera->m_FixedLimitSouth1 = 540.0f - south;
                   });

  m_pCameraManager->AddCamera(m_pUserCamera, kUserCamera);
  m_pCameraManager->SetActiveCamera(kUserCamera);
}

void CEarth::CreateComponents() {
  CreateLightBillboards();
  if (m_pLighting && Ogre::MaterialManager::getSingleton().resourceExists("DayNightAtmosphere"))
    m_pLighting->AddMaterial(Ogre::MaterialManager::getSingleton().getByName("DayNightAtmosphere"));

  setCamerasAspectRatio(static_cast<float>(m_pWindow->getWidth()) /
                        static_cast<float>(m_pWindow->getHeight()));
  m_pSceneMgr->setAmbientLight(Ogre::ColourValue::White);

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

  delete m_pModeFader;
  m_pModeFader = new CFader(m_pSceneMgr);
  m_pModeFader->SetCallback([this] { SetMode(m_PendingModeName, m_PendingMap); });

  // Nodes of the root that hold nothing go; the cameras' own nodes stay, the
  // inactive ones hold nothing until their camera is switched to.
  std::unordered_set<Ogre::SceneNode*> keep;
  for (CEarthCamera* camera : m_pCameraManager->m_Cameras)
    if (camera) keep.insert(camera->m_pNode);
  std::vector<Ogre::SceneNode*> empty;
  for (Ogre::Node* child : m_pSceneMgr->getRootSceneNode()->getChildren()) {
    auto* node = static_cast<Ogre::SceneNode*>(child);
    if (keep.count(node) || node->getName() == "App") continue;
    if (node->numChildren() == 0 && node->numAttachedObjects() == 0) empty.push_back(node);
  }
  for (Ogre::SceneNode* node : empty) m_pSceneMgr->getRootSceneNode()->removeChild(node);

  if (m_pScreenText) m_pScreenText->m_RenderQueueGroup = 98;
}

void CEarth::CreateLightBillboards() {
  Ogre::SceneNode* cameraNode = m_pCamera->getParentSceneNode();
  for (const auto& [name, object] : m_pSceneMgr->getMovableObjects("Entity")) {
    if (name.size() <= 4) continue;
    auto* entity = static_cast<Ogre::Entity*>(object);
    Ogre::SceneNode* node = entity->getParentSceneNode();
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
  advanceFrameClock(evt);
  return Update(evt);
}

bool CEarth::frameRenderingQueued(const Ogre::FrameEvent&) {
  if (m_pWindow && m_pWindow->isClosed()) return false;
  return !m_ShutDown;
}

bool CEarth::Update(const Ogre::FrameEvent& evt) {
  m_Changed = false;

  // The ambient light comes up over the first one and a half seconds.
  if (m_StartFadePending) {
    const float e = m_Seconds - m_StartFadeTime;
    if (e < 1.5f) {
      const float k = e / 1.5f;
      m_pSceneMgr->setAmbientLight(Ogre::ColourValue(k, k, k, 1.0f));
    } else {
      m_pSceneMgr->setAmbientLight(Ogre::ColourValue(1.0f, 1.0f, 1.0f, 1.0f));
      m_StartFadePending = false;
    }
  }

  if (g_pPowerManager) m_SceneClock.SetSpeed(g_pPowerManager->m_SpeedFactor);

  // Queued zoom values reach the camera.
  for (float zoom : m_ZoomQueue) SetZoom(zoom);
  m_ZoomQueue.clear();

  if (CEarthCamera* camera = GetActiveCamera()) {
    camera->Update();
    const bool moving = camera->IsMoving();
    m_CameraWasMoving = moving;
    if (g_pPowerManager) g_pPowerManager->SetCameraMoving(moving);
  }

  m_Billboards.Update();

  UpdateAtmosphere();
  if (m_pSun) m_pSun->Update(m_pCameraManager, 1.0f);
  if (m_ModeName != "Stellbrook") {
    const int type = GetActiveCameraType();
    UpdateFog(type >= 1 && type <= 3 ? 0.0f : m_Zoom.load());
  }

  if (m_pModeFader) m_pModeFader->Update();
  UpdateTextShading();
  UpdateTrees();

  // The cameras of the other monitors look where the main camera looks.
  for (size_t i = 1; i < m_RenderWindows.size(); ++i) {
    Ogre::Camera* camera = m_RenderWindows[i].camera;
    if (!camera || !m_pCamera || !camera->getParentSceneNode()) continue;
    camera->getParentSceneNode()->setPosition(m_pCamera->getDerivedPosition());
    camera->getParentSceneNode()->setOrientation(m_pCamera->getDerivedOrientation());
    camera->setFOVy(m_pCamera->getFOVy());
    camera->setNearClipDistance(m_pCamera->getNearClipDistance());
    camera->setFarClipDistance(m_pCamera->getFarClipDistance());
  }

  updateFrame(evt);
  return true;
}

CEarthCamera* CEarth::GetActiveCamera() const {
  return m_pCameraManager ? m_pCameraManager->GetActiveCamera() : nullptr;
}

int CEarth::GetActiveCameraType() const {
  return m_pCameraManager ? m_pCameraManager->m_ActiveCamera : -1;
}

void CEarth::SetZoom(float zoom) {
  if (!m_pUserCamera || std::isnan(zoom)) return;
  m_Zoom.store(zoom);
  m_Changed = true;
  m_LayoutChanged = true;
  if (m_pGrass) m_pGrass->SetScale(GrassAlphaForZoom(zoom));
  const int type = GetActiveCameraType();
  if (CEarthCamera* camera = GetActiveCamera()) {
    camera->SetZoom(zoom);
    if (type >= 1 && type <= 3) {
      m_pCamera->setNearClipDistance(500.0f);
      m_pCamera->setFarClipDistance(50000.0f);
    }
  }
  if (m_pPicker) UpdateObjectTypesVisibility();
}
