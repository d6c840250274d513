// The animals mode: animals and coral reefs standing where they live, drawn
// in batches with levels of detail, the pole letters turned toward the
// camera, the pick boxes of all three, and the fog of the batches.
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <regex>

#include "Engine/Effects/BillBoard.h"
#include "Engine/Entities/EarthEntitiesManager.h"
#include "Engine/Picker/ObjectPicker.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/MaterialUtils.h"
#include "earth/Earth.h"
#include "earth/EarthMap.h"
#include "earth/EarthMaterialManager.h"
#include "earth/ModeSteps.h"

using mode_steps::DestroyResourceGroupIfPresent;
using mode_steps::LoadModeScene;
using mode_steps::RemoveFromPicker;

namespace {

const char* const kMode = "Brackenholt";
const char* const kAnimalFogClasses[] = {"Default.Animals", "Scattering.Animals"};
// The pick shapes of the animals, the coral reefs and the pole letters.
const char* const kPickShapes = "HA_.+|HPLT_.+|HCRL_.+";
// The animals' scene names its materials' kinds after this prefix: their
// base materials carry the fog of the animals' class.
const char* const kAnimalMaterialPrefix = "Animals-";

}  // namespace

void CEarth::LoadAnimals() {
  SaveEarthDetail();
  LoadModeTuning();
  if (!m_EarthLoaded) LoadEarthScene();
  LoadAnimalObjects();
  if (m_pPicker)
    m_AnimalPickObjects = m_pPicker->PrepareObjects(kPickShapes, m_pPicker->m_pSceneManager, true);
  // Shapes that no pick object took (all of them without a picker or a
  // database) have nothing to be drawn with: they leave the scene.
  DestroySceneNodesMatching(kPickShapes);
  if (m_pMap) {
    for (const std::string& base : m_AnimalTextureBases) m_pMap->AddTexture(base);
  }
  if (m_pMaterials) {
    const char* pattern = "Animals.+|bb_.*_letter01|Trees.*|Grass.*|Coralreefs.*";
    m_pMaterials->CreateScatteringMaterials(pattern);
    m_pMaterials->CreateDayNightSimpleMaterials(pattern);
    m_pMaterials->ApplyMaterialSet();
  }
  AddAnimalsFog();
}

void CEarth::LoadAnimalObjects() {
  delete m_pAnimals;
  m_pAnimals = new EarthEntitiesManager(m_pSceneMgr, &m_TuningControl, "Animals", 3);

  CSceneLoader loader;
  PrepareModeLoader(loader, kMode);
  loader.m_MaterialPrefix = kAnimalMaterialPrefix;
  LoadModeScene(loader, "animals_LOD.SSS", m_pSceneMgr);
  loader.m_MaterialPrefix.clear();
  LoadModeScene(loader, "poles_letters.SSS", m_pSceneMgr);
  loader.SetMapLetter("");
  loader.SetModeLetter("");

  static const std::regex levelZero("(Animals|Coralreef)_.*[0-9]+_LOD0");
  Ogre::SceneNode* cameraNode = m_pCamera ? m_pCamera->getParentSceneNode() : nullptr;
  for (const auto& [name, node] : loader.m_Nodes) {
    if (!m_pSceneMgr->hasEntity(name)) continue;
    Ogre::Entity* entity = m_pSceneMgr->getEntity(name);
    if (std::regex_match(name, levelZero)) {
      m_pAnimals->AddEntity(entity);
    } else if (name.compare(0, 3, "bb_") == 0) {
      m_ModeBillboardNames.push_back(name);
      entity->setRenderQueueGroup(53);
      if (node && cameraNode) m_Billboards.AddEntry(node, cameraNode, CBillBoard::MODE_FACE_TARGET);
    }
  }

  // The pictures' bases, which follow the map like the globe's.
  static const std::regex variant("(Animals_.*)_.*");
  for (const Ogre::MaterialPtr& material : loader.m_Materials) {
    Ogre::Pass* pass = FirstPass(material);
    if (!pass || pass->getNumTextureUnitStates() == 0) continue;
    const std::string& texture = pass->getTextureUnitState(0)->getTextureName();
    std::smatch match;
    if (!std::regex_match(texture, match, variant)) continue;
    const std::string base = match[1];
    if (std::find(m_AnimalTextureBases.begin(), m_AnimalTextureBases.end(), base) == m_AnimalTextureBases.end())
      m_AnimalTextureBases.push_back(base);
  }

  m_pAnimals->SetRenderQueueGroup(98);
  m_pAnimals->m_LODEnabled = true;
  m_pAnimals->CreateGeometry("Animals_EEM_");
}

void CEarth::AddAnimalsFog() {
  const FogCallback fog = [this](const EarthFogSettings& s) { ApplyAnimalsFog(s); };
  AddFogSettings(kAnimalFogClasses[0], fog, m_LightingMode == 1);
  AddFogSettings(kAnimalFogClasses[1], fog, m_LightingMode != 1);
}

void CEarth::ApplyAnimalsFog(const EarthFogSettings& settings) {
  if (!m_pAnimals) return;
  const Ogre::Vector4 fog = mode_steps::FogParameters(settings);
  // The levels share their batches' materials: the table hands out each
  // parameter set once a round.
  m_AnimalFogConstants.BeginRound();
  for (const auto& level : m_pAnimals->m_LODEntities)
    for (Ogre::Entity* batch : level) {
      if (!batch || !m_pSceneMgr->hasEntity(batch->getName())) continue;
      Ogre::Entity* entity = m_pSceneMgr->getEntity(batch->getName());
      if (entity->getNumSubEntities() == 0) continue;
      Ogre::Pass* pass = FirstPass(entity->getSubEntity(0)->getMaterial());
      if (!pass) continue;
      if (pass->hasVertexProgram()) {
        const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
        CConstantHandleTable::Entry* entry = m_AnimalFogConstants.Visit(params);
        if (!entry || !entry->handles[0]) continue;
        // The value is the animals' own, not the scene's fog.
        if (entry->fresh) params->clearNamedAutoConstant("fogParameters");
        entry->handles[0].Write(fog.ptr(), 4);
      } else {
        pass->setFog(true, Ogre::FOG_LINEAR, settings.colour, 0.0f, fog.y, fog.z);
      }
    }
  m_AnimalFogConstants.EndRound();
}

void CEarth::UnloadAnimals() {
  m_AnimalTextureBases.clear();
  m_AnimalFogConstants.Clear();
  for (const char* fogClass : kAnimalFogClasses) RemoveFogSettings(fogClass);
  RemoveFromPicker(m_pPicker, m_AnimalPickObjects);
  if (m_pMap) m_pMap->RemoveTextures("Animals_.*");
  if (m_pMaterials) m_pMaterials->RemoveObjects("Animals.+|bb_.*_letter01|Trees.*|Coralreefs.*|Grass.*");
  for (const std::string& name : m_ModeBillboardNames) m_Billboards.RemoveNode(name);
  m_ModeBillboardNames.clear();
  delete m_pAnimals;
  m_pAnimals = nullptr;
  DestroySceneNodesMatching("HA_.+|HPLT_.+|HCRL_.+|Animals.+|bb_.*_letter01|Trees.+|Coral.+|Grass.+");
  DestroyResourceGroupIfPresent(kMode);
  DeleteModeTuning();
  RestoreEarthDetail();
}
