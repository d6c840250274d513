// The product's own mode: forests of batched trees (crowns, branches,
// trunks) with levels of detail, the pole letters turned toward the camera,
// the clickable forest outlines, the wind time and fog of the tree
// materials, and the grass.
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgreMeshManager.h>
#include <OgreRoot.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <iterator>
#include <regex>

#include "Engine/Entities/EarthEntitiesManager.h"
#include "Engine/Entities/TreesEntityManager.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "FileUtils/FileUtils.h"
#include "earth/Earth.h"
#include "earth/EarthMaterialManager.h"
#include "earth/ModeSteps.h"
#include "earth/environment/EarthGrass.h"
#include "earth/environment/EarthGrassArea.h"
#include "shared/Format.h"

using mode_steps::LoadModeScene;

namespace {

// Every material that the entities draw with (their first sub-entity's),
// once: the batches of a kind share their material.
template <typename Fn>
void ForEachMaterialOnce(const std::vector<Ogre::Entity*>& entities, std::vector<Ogre::Material*>& seen, Fn&& fn) {
  for (Ogre::Entity* entity : entities) {
    if (!entity || entity->getNumSubEntities() == 0) continue;
    Ogre::Material* material = entity->getSubEntity(0)->getMaterial().get();
    if (!material || (!seen.empty() && seen.back() == material) ||
        std::find(seen.begin(), seen.end(), material) != seen.end())
      continue;
    seen.push_back(material);
    fn(*material);
  }
}

// Every material that a manager's batches draw with, once.
template <typename Fn>
void ForEachBatchMaterial(EarthEntitiesManager* manager, Fn&& fn) {
  if (!manager) return;
  std::vector<Ogre::Material*> seen;
  for (size_t l = 0; l < manager->m_LODEntities.size(); ++l) {
    // Levels that draw level 0's batches have nothing more.
    if (l > 0 && manager->m_LevelsShareGeometry && manager->m_LODEntities[l] == manager->m_LODEntities[0]) continue;
    ForEachMaterialOnce(manager->m_LODEntities[l], seen, fn);
  }
}

// The materials that a frame keeps current, once each: the kind's own
// (its first batch's: the batches of a kind share it) and those of the
// batches shown by the manager's last update, which the frame draws.
template <typename Fn>
void ForEachFrameBatchMaterial(EarthEntitiesManager* manager, Fn&& fn) {
  if (!manager) return;
  std::vector<Ogre::Entity*> firsts;
  for (const auto& level : manager->m_LODEntities)
    if (!level.empty()) firsts.push_back(level.front());
  std::vector<Ogre::Material*> seen;
  ForEachMaterialOnce(firsts, seen, fn);
  ForEachMaterialOnce(manager->ShownBatches(), seen, fn);
}

// The first pass of the material's first technique.
Ogre::Pass* FirstPassOf(Ogre::Material& material) {
  if (material.getNumTechniques() == 0) return nullptr;
  Ogre::Technique* technique = material.getTechnique(0);
  return technique->getNumPasses() ? technique->getPass(0) : nullptr;
}

}  // namespace

void CEarth::CreateTreeManagers() {
  delete m_pTreesCrowns;
  m_pTreesCrowns = new TreesEntityManager(m_pSceneMgr, &m_TuningControl, "Trees");
  m_pTreesCrowns->SetDepthWriteDisabled(m_IntelAdapter);
  delete m_pTreesBranches;
  m_pTreesBranches = new TreesEntityManager(m_pSceneMgr, &m_TuningControl, "Trees");
  delete m_pTreesTrunks;
  m_pTreesTrunks = new EarthEntitiesManager(m_pSceneMgr, &m_TuningControl, "Trunks", 3);
}

void CEarth::DeleteTreeManagers() {
  delete m_pTreesCrowns;
  m_pTreesCrowns = nullptr;
  delete m_pTreesBranches;
  m_pTreesBranches = nullptr;
  delete m_pTreesTrunks;
  m_pTreesTrunks = nullptr;
}

void CEarth::LoadTrees() {
  SaveEarthDetail();
  LoadModeTuning();
  if (!m_EarthLoaded) LoadEarthScene();
  CreateTreeManagers();
  LoadTreeEntities();
  LoadGrass();
  if (m_pMaterials) {
    m_pMaterials->CreateScatteringMaterials("Trees.*|bb_.*_letter01");
    m_pMaterials->CreateDayNightSimpleMaterials("Trees.*|bb_.*_letter01");
    m_pMaterials->ApplyMaterialSet();
  }
  const FogCallback treesFog = [this](const EarthFogSettings& s) { ApplyTreesFog(s); };
  AddFogSettings("Default.Trees", treesFog, m_LightingMode == 1);
  AddFogSettings("Scattering.Trees", treesFog, m_LightingMode != 1);
  UpdateFog(m_Zoom.load());
}

void CEarth::LoadTreeEntities() {
  CSceneLoader loader;
  PrepareModeLoader(loader, "Quillmere");

  // The pole letters turn toward the camera.
  if (LoadModeScene(loader, "poles_letters.SSS", m_pSceneMgr)) {
    Ogre::SceneNode* cameraNode = m_pCamera ? m_pCamera->getParentSceneNode() : nullptr;
    for (const auto& [name, node] : loader.m_Nodes) {
      if (name.compare(0, 3, "bb_") != 0) continue;
      m_ModeBillboardNames.push_back(name);
      if (m_pSceneMgr->hasEntity(name)) m_pSceneMgr->getEntity(name)->setRenderQueueGroup(53);
      if (node && cameraNode)
        m_Billboards.AddEntry(node, cameraNode, CBillBoard::MODE_FACE_TARGET);
    }
  }

  // The forests' outlines for picking.
  if (LoadModeScene(loader, "trees_helpers.SSS", m_pSceneMgr)) {
    if (m_pPicker) {
      for (const auto& object : m_TreeHelperPickObjects) m_pPicker->RemoveObject(object);
      m_TreeHelperPickObjects = m_pPicker->PrepareObjects("HTRS_.*", m_pPicker->m_pSceneManager, true);
    }
    // The outlines that no pick object took (all of them without a picker or
    // a database) have no material to be drawn with: they leave the scene.
    DestroySceneNodesMatching("HTRS_.*");
  }

  const std::string crownsFile = ResolveResourcePath(m_IntelAdapter ? m_TreeFiles[1] : m_TreeFiles[0]);
  const bool loaded = m_pTreesCrowns->Load(crownsFile, "TreeCrown", &loader) &&
                      m_pTreesBranches->Load(ResolveResourcePath(m_TreeFiles[2]), "TreeCrown", &loader) &&
                      m_pTreesTrunks->Load(ResolveResourcePath(m_TreeFiles[3]), "TreeTrunk", &loader);
  if (!loaded) {
    // What did load goes: the scene's trees start from empty batches.
    CreateTreeManagers();
    if (LoadModeScene(loader, "trees.SSS", m_pSceneMgr)) {
      static const std::regex barks("Trees_barks[0-9]+_LOD0");
      for (const auto& [name, object] : m_pSceneMgr->getMovableObjects("Entity")) {
        if (name.compare(0, 5, "Trees") != 0) continue;
        auto* entity = static_cast<Ogre::Entity*>(object);
        if (entity->getNumSubEntities() != 1) {
          LogLine(name);
          continue;
        }
        const std::string material = entity->getSubEntity(0)->getMaterialName();
        if (name.compare(0, 12, "Trees_leaves") == 0) {
          CloneMaterial(material, "TreeCrown");
          m_pTreesCrowns->AddEntity(entity);
        } else if (name.compare(0, 14, "Trees_branches") == 0) {
          CloneMaterial(material, "TreeCrown");
          m_pTreesBranches->AddEntity(entity);
        } else if (std::regex_match(name, barks)) {
          CloneMaterial(material, "TreeTrunk");
          m_pTreesTrunks->AddEntity(entity);
        }
      }
    }
  }
  for (EarthEntitiesManager* m : {static_cast<EarthEntitiesManager*>(m_pTreesCrowns),
                                  static_cast<EarthEntitiesManager*>(m_pTreesBranches), m_pTreesTrunks})
    m->m_LODEnabled = true;
  m_pTreesCrowns->SetDepthWriteDisabled(m_IntelAdapter);
  m_pTreesCrowns->SetRenderQueueGroup(98);
  m_pTreesBranches->m_Visible = !m_IntelAdapter;
  m_pTreesBranches->SetRenderQueueGroup(97);
  m_pTreesTrunks->SetRenderQueueGroup(96);
  if (!loaded) {
    m_pTreesCrowns->CreateGeometry("Trees_leaves_EEM_");
    m_pTreesBranches->CreateGeometry("Trees_braches_EEM_");
    m_pTreesTrunks->CreateGeometry("Trees_trunks_EEM_");
  }
}

void CEarth::UnloadTrees() {
  if (m_pPicker) {
    for (const auto& object : m_TreeHelperPickObjects) m_pPicker->RemoveObject(object);
    m_pPicker->ClearRememberedCandidates();
  }
  m_TreeHelperPickObjects.clear();
  for (const std::string& name : m_ModeBillboardNames) m_Billboards.RemoveNode(name);
  m_ModeBillboardNames.clear();
  RemoveFogSettings("Default.Trees");
  RemoveFogSettings("Scattering.Trees");
  DeleteGrass();
  DeleteTreeManagers();
  if (m_pMaterials) m_pMaterials->RemoveObjects("Trees.*|Grass.*|bb_.*_letter01");
  DestroySceneNodesMatching("Trees.+|Grass.*|bb_.*_letter01|HTRS.*");
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  if (groups.resourceGroupExists("Quillmere")) groups.destroyResourceGroup("Quillmere");
  DeleteModeTuning();
  RestoreEarthDetail();
}

void CEarth::UpdateTrees() {
  if (m_pGrass) {
    // The grass fades over distances that the zoom shrinks as it does the
    // trees' level distances.
    const float zoom = m_Zoom.load();
    m_pGrass->m_DistanceScale = zoom > 0.0f ? 1.0f - zoom : 1.0f;
    m_pGrass->Update(m_SceneClock.GetElapsed(), m_pCamera);
  }
  for (EarthEntitiesManager* m : {static_cast<EarthEntitiesManager*>(m_pTreesCrowns),
                                  static_cast<EarthEntitiesManager*>(m_pTreesBranches), m_pTreesTrunks})
    if (m) m->Update(m_pCamera, m_Zoom.load());
  // The wind's time, and the fog that this frame's update gave the trees,
  // go to the kinds' materials and to the batches that the frame draws
  // (those just shown included); a hidden batch of another material gets
  // them when it is shown again.
  if (m_TreesFogDue) {
    m_TreesFogDue = false;
    WriteTreesFog([this](EarthEntitiesManager* m, const auto& fn) { ForEachFrameBatchMaterial(m, fn); });
  }
  if (m_pTreesCrowns || m_pTreesBranches || m_pTreesTrunks) UpdateTreesTime();
}

void CEarth::UpdateTreesTime() {
  const float time = m_SceneClock.GetElapsed();
  m_TreeTimeConstants.BeginRound();
  for (EarthEntitiesManager* m : {static_cast<EarthEntitiesManager*>(m_pTreesCrowns),
                                  static_cast<EarthEntitiesManager*>(m_pTreesBranches), m_pTreesTrunks}) {
    ForEachFrameBatchMaterial(m, [&](Ogre::Material& material) {
      Ogre::Pass* pass = FirstPassOf(material);
      if (!pass || !pass->hasVertexProgram()) return;
      if (CConstantHandleTable::Entry* entry = m_TreeTimeConstants.Visit(pass->getVertexProgramParameters()))
        entry->handles[0].Write(&time, 1);
    });
  }
  m_TreeTimeConstants.EndRound();
}

void CEarth::ApplyTreesFog(const EarthFogSettings& s) {
  m_TreesFog = s;
  if (m_UpdatingFrame) {
    // The frame's tree update writes it, once it knows what it draws.
    m_TreesFogDue = true;
    return;
  }
  WriteTreesFog([](EarthEntitiesManager* m, const auto& fn) { ForEachBatchMaterial(m, fn); });
}

template <typename ForEachMaterial>
void CEarth::WriteTreesFog(ForEachMaterial&& forEachMaterial) {
  const EarthFogSettings& s = m_TreesFog;
  const Ogre::Vector4 fog = mode_steps::FogParameters(s);
  m_TreeFogConstants.BeginRound();
  for (EarthEntitiesManager* m : {static_cast<EarthEntitiesManager*>(m_pTreesCrowns), m_pTreesTrunks,
                                  static_cast<EarthEntitiesManager*>(m_pTreesBranches)}) {
    if (!m || !m->m_Visible) continue;
    forEachMaterial(m, [&](Ogre::Material& material) {
      Ogre::Pass* pass = FirstPassOf(material);
      if (!pass) return;
      if (pass->hasVertexProgram()) {
        const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
        CConstantHandleTable::Entry* entry = m_TreeFogConstants.Visit(params);
        if (!entry || !entry->handles[0]) return;
        // The value is the tree's own, not the scene's fog.
        if (entry->fresh) params->clearNamedAutoConstant("fogParameters");
        entry->handles[0].Write(fog.ptr(), 4);
      } else if (pass->getParent()->getName() != "depthCheck") {
        pass->setFog(true, Ogre::FOG_LINEAR, s.colour, 0.0f, fog.y, fog.z);
      }
    });
  }
  m_TreeFogConstants.EndRound();
}

// ---- grass -------------------------------------------------------------------------------

namespace {

const char* const kGrassRegions[] = {"SAM", "NAM", "AFR", "AFR_Horn", "ASIA", "EUR", "OCE", "AUS"};

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

void CEarth::DeleteGrass() {
  delete m_pGrass;
  m_pGrass = nullptr;
}

void CEarth::LoadGrass() {
  DeleteGrass();
  m_pGrass = new CEarthGrass(&m_TuningControl, m_pSceneMgr);

  // The cache written by an earlier start, else the one shipped with the
  // resources; a damaged one is rebuilt.
  std::vector<uint8_t> bytes;
  std::string source = m_GrassCachePath;
  bool found = ReadWholeFile(m_GrassCachePath, bytes);
  if (!found && !m_ShippedGrassCache.empty()) {
    source = m_ShippedGrassCache;
    auto file = TFile::Create(ResolveResourcePath(m_ShippedGrassCache));
    found = file->data != nullptr;
    if (found) bytes.assign(file->data, file->data + file->size);
  }
  std::vector<grass::AreaRecord> records;
  std::string why;
  bool loaded = false;
  if (found) {
    if (grass::ParseCache(bytes.data(), bytes.size(), records, why)) {
      loaded = true;
    } else {
      LogLine(FormatString("Grass cache %s refused: %s", source.c_str(), why.c_str()));
    }
  }

  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  if (!groups.resourceGroupExists("Quillmere")) groups.createResourceGroup("Quillmere", true);
  CSceneLoader loader;
  loader.SetResourceGroup("Quillmere");
  loader.m_ReduceTextures = !m_FullSizeTextures;
  loader.m_ReduceThreshold = 2048;
  if (loaded) {
    for (const grass::AreaRecord& record : records)
      m_pGrass->m_Areas.push_back(new CEarthGrassArea(&m_TuningControl, m_pSceneMgr, record, &loader));
    LogLine(FormatString("Grass: %u areas read from %s", static_cast<unsigned>(records.size()), source.c_str()));
  } else {
    if (m_pMap) {
      loader.SetMapLetter(m_pMap->GetMapLetter());
      loader.SetModeLetter(m_pMap->GetCurrentModeLetter());
    }
    // The grass scene is only read: it goes into a scene of its own, which
    // goes with its meshes once the areas are built.
    Ogre::SceneManager* scratch =
        m_pRoot->createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME);
    LoadModeScene(loader, "grass.SSS", scratch);
    loader.SetMapLetter("");
    loader.SetModeLetter("");
    if (scratch->hasEntity("Grass_sample01_01")) {
      Ogre::Entity* sample = scratch->getEntity("Grass_sample01_01");
      sample->setVisible(false);
      for (const char* region : kGrassRegions) {
        const std::string name = std::string("Grass_surface_") + region;
        if (!scratch->hasEntity(name)) break;
        Ogre::Entity* surface = scratch->getEntity(name);
        surface->setVisible(false);
        m_pGrass->m_Areas.push_back(new CEarthGrassArea(&m_TuningControl, m_pSceneMgr, surface, sample, &loader));
      }
    }
    const bool built = scratch->hasEntity("Grass_sample01_01");
    m_pRoot->destroySceneManager(scratch);
    for (const Ogre::MeshPtr& mesh : loader.m_Meshes)
      if (mesh) Ogre::MeshManager::getSingleton().remove(mesh);
    loader.m_Meshes.clear();
    if (!built) return;
    std::vector<uint8_t> out;
    grass::WriteCacheHeader(out, static_cast<uint32_t>(m_pGrass->m_Areas.size()));
    for (CEarthGrassArea* area : m_pGrass->m_Areas) grass::AppendArea(out, area->Record());
    std::ofstream file(m_GrassCachePath, std::ios::binary | std::ios::trunc);
    if (file) {
      file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
      file.close();
      if (file) LogLine(FormatString("Grass: %u areas written to %s",
                                     static_cast<unsigned>(m_pGrass->m_Areas.size()), m_GrassCachePath.c_str()));
    }
  }
  DestroySceneNodesMatching("Grass_(surface|sample).*");
  m_pGrass->SetRenderQueueGroup(97);
  if (m_pMaterials) {
    m_pMaterials->CreateScatteringMaterials("Grass.*");
    m_pMaterials->CreateDayNightSimpleMaterials("Grass.*");
    m_pMaterials->ApplyMaterialSet();
  }
  UpdateGrassVisibility();
  m_pGrass->SetScale(GrassAlphaForZoom(m_Zoom.load()));
}

float CEarth::GrassAlphaForZoom(float zoom) { return std::clamp(2.0f * (zoom + 0.75f), 0.0f, 1.0f); }

void CEarth::UpdateGrassVisibility() {
  if (!m_pGrass) return;
  const bool visible = m_pMap && m_pMap->GetMapType() == kEarthMapGeographical;
  m_pGrass->m_Visible = visible;
  for (CEarthGrassArea* area : m_pGrass->m_Areas) {
    for (Ogre::Entity* patch : area->m_Patches)
      if (patch) patch->setVisible(visible);
    area->m_Visible = visible;
  }
}
