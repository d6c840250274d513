// The people mode: figures of peoples standing where they live, the pole
// letters turned toward the camera, the language areas and the peoples'
// pick boxes for clicking, the grass, and the fog of the figures.
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>

#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "earth/Earth.h"
#include "earth/EarthMap.h"
#include "earth/EarthMaterialManager.h"
#include "earth/ModeSteps.h"
#include "earth/environment/EarthGrass.h"

using mode_steps::LoadModeScene;
using mode_steps::RemoveFromPicker;

namespace {

// The fog classes of the figures.
const char* const kPeopleFogClasses[] = {"Default.Peoples", "Scattering.Peoples"};

// What the mode's unload takes out of the scene: the figures, their pick
// boxes where no pick object took them, the pole letters and the grass.
const char* const kPeopleNodes = "People_.*|HPPL_.*|bb_.*_letter01|Grass.*";

}  // namespace

std::string CEarth::PeopleTextureBase(const std::string& textureName) {
  static const std::regex variant("(People_.*)_.*");
  std::smatch match;
  if (!std::regex_match(textureName, match, variant)) return std::string();
  return match[1];
}

void CEarth::LoadPeople() {
  LoadModeTuning();
  if (!m_EarthLoaded) LoadEarthScene();
  RemoveFromPicker(m_pPicker, m_PeoplePickObjects);
  if (m_pPicker) {
    // The language areas are the mode's, not the globe's: they leave with
    // the mode.
    const size_t globe = m_EarthPickObjects.size();
    mode_steps::RunLogged("Loading helper scene languages", [&] { LoadHelpers("languages"); });
    m_PeoplePickObjects.assign(m_EarthPickObjects.begin() + static_cast<std::ptrdiff_t>(globe),
                               m_EarthPickObjects.end());
    m_EarthPickObjects.resize(globe);
  }

  CSceneLoader loader;
  PrepareModeLoader(loader, "Ostravel");
  LoadModeScene(loader, "people.SSS", m_pSceneMgr);
  LoadModeScene(loader, "poles_letters.SSS", m_pSceneMgr);
  loader.SetMapLetter("");
  loader.SetModeLetter("");

  // The letters turn toward the camera; the figures stand in the queue of
  // the other objects on the globe.
  Ogre::SceneNode* cameraNode = m_pCamera ? m_pCamera->getParentSceneNode() : nullptr;
  for (const auto& [name, node] : loader.m_Nodes) {
    if (!m_pSceneMgr->hasEntity(name)) continue;
    Ogre::Entity* entity = m_pSceneMgr->getEntity(name);
    if (name.compare(0, 3, "bb_") == 0) {
      m_ModeBillboardNames.push_back(name);
      entity->setRenderQueueGroup(53);
      if (node && cameraNode) m_Billboards.AddEntry(node, cameraNode, CBillBoard::MODE_FACE_TARGET);
    } else {
      entity->setRenderQueueGroup(98);
    }
  }

  // The figures' pictures follow the map like the globe's.
  std::set<std::string> bases;
  for (const Ogre::MaterialPtr& material : loader.m_Materials) {
    Ogre::Pass* pass = FirstPass(material);
    if (!pass || pass->getNumTextureUnitStates() == 0) continue;
    const std::string base = PeopleTextureBase(pass->getTextureUnitState(0)->getTextureName());
    if (!base.empty() && bases.insert(base).second && m_pMap) m_pMap->AddTexture(base);
  }

  if (m_pPicker) {
    for (auto& object : m_pPicker->PrepareObjects("HPPL_.+", m_pPicker->m_pSceneManager, true))
      m_PeoplePickObjects.push_back(object);
  }
  // Boxes that no pick object took (all of them without a picker or a
  // database) have nothing to be drawn with: they leave the scene.
  DestroySceneNodesMatching("HPPL_.*");

  if (m_pMaterials) {
    m_pMaterials->CreateScatteringMaterials("People_.*");
    m_pMaterials->CreateDayNightSimpleMaterials("People_.*");
    m_pMaterials->ApplyMaterialSet();
  }

  LoadGrass();
  if (m_pGrass) m_pGrass->SetRenderQueueGroup(53);

  AddPeopleFogSettings();
  SetZoom(m_Zoom.load());
}

void CEarth::PrepareModeLoader(CSceneLoader& loader, const std::string& group) {
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  if (!groups.resourceGroupExists(group)) groups.createResourceGroup(group, true);
  loader.SetResourceGroup(group);
  loader.m_ReduceTextures = !m_FullSizeTextures;
  loader.m_ReduceThreshold = 2048;
  if (m_pMap) {
    loader.SetMapLetter(m_pMap->GetMapLetter());
    loader.SetModeLetter(m_pMap->GetCurrentModeLetter());
  }
}

void CEarth::UnloadPeople() {
  RemoveFromPicker(m_pPicker, m_PeoplePickObjects);
  for (const std::string& name : m_ModeBillboardNames) m_Billboards.RemoveNode(name);
  m_ModeBillboardNames.clear();
  for (const char* fogClass : kPeopleFogClasses) RemoveFogSettings(fogClass);
  DeleteGrass();
  if (m_pMap) m_pMap->RemoveTextures("People_.*");
  DestroySceneNodesMatching(kPeopleNodes);
  // The grass's materials and their variants were made in the general
  // group, which outlives the mode: they go by name with their objects.
  if (m_pMaterials) {
    m_pMaterials->RemoveObjects(kPeopleNodes);
    m_pMaterials->RemoveMissingObjects();
  }
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  // The grass's pictures were read into the product mode's group.
  for (const char* group : {"Ostravel", "Quillmere"})
    if (groups.resourceGroupExists(group)) groups.destroyResourceGroup(group);
  DeleteModeTuning();
}

void CEarth::AddPeopleFogSettings() {
  const FogCallback fog = [this](const EarthFogSettings& s) { ApplyPeopleFog(s); };
  AddFogSettings(kPeopleFogClasses[0], fog, m_LightingMode == 1);
  AddFogSettings(kPeopleFogClasses[1], fog, m_LightingMode != 1);
}

void CEarth::ApplyPeopleFog(const EarthFogSettings& settings) {
  static const std::regex people("People_.*");
  for (const auto& [name, object] : m_pSceneMgr->getMovableObjects("Entity"))
    if (std::regex_match(name, people)) ApplyEntityFog(static_cast<Ogre::Entity*>(object), settings);
}

void CEarth::ApplyEntityFog(Ogre::Entity* entity, const EarthFogSettings& s) {
  if (!entity) return;
  for (unsigned i = 0; i < entity->getNumSubEntities(); ++i) {
    Ogre::Pass* pass = FirstPass(entity->getSubEntity(i)->getMaterial());
    // A depth-check pass without programs keeps the scene's fog.
    if (!pass || (!pass->hasVertexProgram() && pass->getParent()->getName() == "depthCheck")) continue;
    mode_steps::ApplyPassFog(pass, s);
  }
}
