// The buildings mode: towers batched per continent, rotating objects such
// as ferris wheels, route lines, oil pumps and fountains, the ships on their
// sea routes and the airplanes with their contrails; their load, fog, frame
// steps and unload.
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <regex>

#include "Engine/Entities/EarthEntitiesManager.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "Engine/util/ObjectModifiers.h"
#include "earth/Earth.h"
#include "earth/ModeSteps.h"
#include "earth/EarthMaterialManager.h"
#include "earth/environment/Planes.h"
#include "earth/environment/ShipControl.h"
#include "platform/Random.h"
#include "shared/Format.h"

namespace {

// Name of this mode's resource group. The scene loader, the cloned route materials and the ship
// loader all use it, and UnloadMarvenspire destroys the group by this name.
const char* const kMode = "Marvenspire";

// Creates the group only when it is missing, because Ogre refuses a second group with the same
// name. CreateShips can therefore run after PrepareModeLoader has already set the group up.
void CreateModeGroup() {
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  if (!groups.resourceGroupExists(kMode)) groups.createResourceGroup(kMode, true);
}

// Looks only at the object at index 0. It returns null for a null node, for a node with nothing
// attached, or when that first object is not an Entity.
Ogre::Entity* FirstEntity(Ogre::SceneNode* node) {
  if (!node || node->numAttachedObjects() == 0) return nullptr;
  return dynamic_cast<Ogre::Entity*>(node->getAttachedObject(0));
}

// Whether `name` is "Pump_", any text, `part` as it stands, and any text,
// where neither text holds a line break: what the pattern "Pump_.*<part>.*"
// matches with <part> taken literally. Compared by hand, not by a regex: the
// part comes from a scene file, may hold regex characters, and a regex over
// a long name recurses deep enough to overflow the stack.
bool IsPumpPartOf(const std::string& name, const std::string& part) {
  static const std::string prefix = "Pump_";
  // The name must start with "Pump_". The part is searched for only after the prefix, so the
  // prefix's own characters can never count as the part.
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  // find_first_of gives npos when there is no break, and npos is never below `to`. So the span
  // [from, to) is clean exactly when the first break lies at or past `to`.
  auto withoutLineBreak = [&name](size_t from, size_t to) { return name.find_first_of("\r\n", from) >= to; };
  // Each occurrence of the part is tried in turn, because a later one leaves less text after it.
  // Example: "Pump_A_f1_x" with part "f1" is found at 7; neither span holds a break, so the result
  // is true. An empty part is found at 5, so any break-free "Pump_" name matches.
  for (size_t at = name.find(part, prefix.size()); at != std::string::npos; at = name.find(part, at + 1))
    if (withoutLineBreak(prefix.size(), at) && withoutLineBreak(at + part.size(), name.size())) return true;
  return false;
}

// Every scene node below (and with) the node, depth first.
void CollectNodes(Ogre::SceneNode* node, std::vector<Ogre::SceneNode*>& out) {
  // The node itself comes first, then each child's whole subtree in child order. The recursion is
  // as deep as the node tree.
  out.push_back(node);
  for (Ogre::Node* child : node->getChildren())
    if (auto* scene = dynamic_cast<Ogre::SceneNode*>(child)) CollectNodes(scene, out);
}

// Takes each listed link out of the listener; one it no longer holds is
// logged by the listener and skipped.
template <typename Id>
void ClearLinks(CTuningControlListener& listener, std::vector<Id>& ids) {
  // Every id is handed back before the vector is emptied. The links can then be made again on a
  // later load without piling up stale ids.
  for (const Id& id : ids) listener.ClearParameterLink(id);
  ids.clear();
}

}  // namespace

void CEarth::LoadMarvenspire() {
  // The tuning is loaded before any scene, because the parameter links made below read from it.
  LoadModeTuning();
  if (!m_EarthLoaded) LoadEarthScene();

  // A manager left by an earlier load is freed first, so a repeated load holds only one.
  delete m_pBuildings;
  m_pBuildings = new EarthEntitiesManager(m_pSceneMgr, &m_TuningControl, "Buildings", 2);

  CSceneLoader loader;
  PrepareModeLoader(loader, kMode);
  mode_steps::LoadModeScene(loader, m_pBuildings ? "buildings_LOD.SSS" : "buildings.SSS", m_pSceneMgr);
  mode_steps::LoadModeScene(loader, "poles_letters.SSS", m_pSceneMgr);
  loader.SetMapLetter("");
  loader.SetModeLetter("");

  // Only level-zero tower entities go to the batch. For example, "Build_Asia_7_LOD0" matches,
  // while "Build_Asia_7_LOD1" and names with no digit before "_LOD0" do not.
  static const std::regex towers("Build_.*[0-9]+_LOD0");
  for (const auto& [name, node] : loader.m_Nodes) {
    if (std::regex_match(name, towers) && m_pSceneMgr->hasEntity(name))
      m_pBuildings->AddEntity(m_pSceneMgr->getEntity(name));
  }
  // The queue group and the LOD switch are set before CreateGeometry builds the batches.
  m_pBuildings->SetRenderQueueGroup(53);
  m_pBuildings->m_LODEnabled = true;
  m_pBuildings->CreateGeometry("Build_EEM_");

  if (m_pPicker) {
    Ogre::SceneManager* pickScene = m_pPicker->m_pSceneManager;
    const PickObjectList signs = m_pPicker->PrepareObjects("AS_.+", pickScene, true);
    // A route shape stands for its building: the numbered shape of the
    // building's name is picked with it.
    std::vector<std::string> routeNames;
    // Route names are gathered from the pick scene before its route shapes are prepared, so each
    // route's building can be looked up afterwards.
    static const std::regex routes("HB_.*?route");
    if (pickScene) {
      for (const auto& [name, object] : pickScene->getMovableObjects("Entity"))
        if (std::regex_match(name, routes)) routeNames.push_back(name);
    }
    const PickObjectList routeObjects = m_pPicker->PrepareObjects("HB_.*?route", pickScene, false);
    for (const std::string& name : routeNames) {
      // The last six characters are cut off to get the building's name. If no node has that name,
      // the numbered form is tried. Example: "HB_Tower_route" gives "HB_Tower", and without such a
      // node it becomes "HB_Tower01". Names of six characters or fewer are kept whole.
      std::string base = name.size() > 6 ? name.substr(0, name.size() - 6) : name;
      if (!m_pSceneMgr->hasSceneNode(base)) base += "01";
      // Regex characters in the name are escaped with a backslash, so PrepareObjects matches the
      // building's name literally. For example, "HB_A(2)" becomes "HB_A\(2\)".
      for (auto& object : m_pPicker->PrepareObjects(std::regex_replace(base, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"),
                                                    pickScene, false))
        m_BuildingPickObjects.push_back(object);
    }
    const PickObjectList buildings = m_pPicker->PrepareObjects("HB_.*", pickScene, true);
    // The building shapes found through routes are already in the list. Signs, routes and
    // buildings are appended after them in that order.
    for (const PickObjectList* list : {&signs, &routeObjects, &buildings})
      m_BuildingPickObjects.insert(m_BuildingPickObjects.end(), list->begin(), list->end());
  }
  // Pick shapes that no picker took are not drawn; the nodes stay, as the
  // pick objects that follow a node need it.
  {
    static const std::regex picks("AS_.+|HB_.*");
    std::vector<std::string> left;
    // Names are collected first and destroyed in a second loop, because destroying an entity
    // inside the loop would change the map being walked.
    for (const auto& [name, object] : m_pSceneMgr->getMovableObjects("Entity"))
      if (std::regex_match(name, picks)) left.push_back(name);
    for (const std::string& name : left) m_pSceneMgr->destroyEntity(name);
  }

  if (m_pMap) {
    // One map texture base per continent. The map is expected to swap these for the current map's
    // variant, as it does for the globe's.
    for (const char* base : {"Build_Africa", "Build_Asia", "Build_Australia", "Build_Europe", "Build_North America",
                             "Build_South America"})
      m_pMap->AddTexture(base);
  }

  // These fill m_BuildingNodes, m_RotatingNodes, the animations, the modifiers and the route
  // clones. They must run before the scattering and day-night materials are made for the same name
  // patterns below.
  LoadFountains();
  LoadPumps();
  CreateRotatingObjects();
  LoadRoutes();

  if (m_pMaterials) {
    const char* pattern = "Build_.*|Route_.*|Rotation_.*|Pump_.*|bb_.*_letter01";
    m_pMaterials->CreateScatteringMaterials(pattern);
    m_pMaterials->CreateDayNightSimpleMaterials(pattern);
    m_pMaterials->ApplyMaterialSet();
  }

  // The airplanes are created after the material set is applied and reach the picker only when
  // both exist.
  CreatePlanes();
  if (m_pPlanes && m_pPicker) m_pPlanes->AddPickObjects(m_pPicker);

  // The fog callbacks are registered before the zoom and fog are set. That way the current zoom
  // already reaches the new building and airplane passes.
  AddBuildingsFogSettings();
  CreateShips();

  SetZoom(m_Zoom.load());
  UpdateFog(m_Zoom.load());
}

void CEarth::CreateRotatingObjects() {
  // Only children of the root, and their direct children, are searched. A rotating node any deeper
  // is not found.
  static const std::regex rotating("Rotation_.+");
  // A cabin name ends in "_ferriswheelcab" plus any two characters.
  static const std::regex cabin(".*_ferriswheelcab..");
  std::vector<Ogre::SceneNode*> nodes;
  for (Ogre::Node* child : m_pSceneMgr->getRootSceneNode()->getChildren()) {
    auto* node = dynamic_cast<Ogre::SceneNode*>(child);
    if (!node || !std::regex_match(node->getName(), rotating)) continue;
    nodes.push_back(node);
    for (Ogre::Node* grandChild : node->getChildren()) {
      auto* inner = dynamic_cast<Ogre::SceneNode*>(grandChild);
      if (inner && std::regex_match(inner->getName(), rotating)) nodes.push_back(inner);
    }
  }
  for (Ogre::SceneNode* node : nodes) {
    // Each node starts with speed 0 until its tuning link sets a value.
    m_RotatingNodes.emplace_back(node, 0.0f);
    const std::string name = node->getName();
    // The callback finds its entries by name, not by pointer. Every node that shares the name
    // takes the new speed.
    m_RotationLinks.push_back(AddParameterLink("Rotation." + name + "Speed", [this, name](float speed) {
      for (auto& entry : m_RotatingNodes)
        if (entry.first->getName() == name) entry.second = speed;
    }));
    if (node->numAttachedObjects() > 0) {
      Ogre::MovableObject* object = node->getAttachedObject(0);
      object->setRenderQueueGroup(54);
      // Cabins keep group 54 but get priority 1, which sorts them apart from the other rotating
      // objects in that group.
      if (std::regex_match(name, cabin)) object->setRenderQueueGroupAndPriority(54, 1);
    }
  }
}

void CEarth::LoadRoutes() {
  std::vector<Ogre::Entity*> routes;
  // Matches names starting with "Route", plus the single "Build_Bermudatriangle" entity.
  // static_cast is used because the "Entity" list holds only entities.
  for (const auto& [name, object] : m_pSceneMgr->getMovableObjects("Entity")) {
    if (name.compare(0, 5, "Route") == 0 || name == "Build_Bermudatriangle")
      routes.push_back(static_cast<Ogre::Entity*>(object));
  }
  for (Ogre::Entity* entity : routes) {
    const std::string name = entity->getName();
    // Routes join m_BuildingNodes marked transparent, so ApplyBuildingsFog reaches them as well.
    if (Ogre::SceneNode* node = entity->getParentSceneNode()) m_BuildingNodes.emplace_back(node, true);
    entity->setRenderQueueGroup(50);
    if (entity->getNumSubEntities() > 0) {
      const std::string material = entity->getSubEntity(0)->getMaterialName();
      // Each route gets its own copy of its material in the mode's group. Its colour and depth
      // changes then do not spread to other entities that shared the original.
      const std::string clone = MakeUniqueName(material);
      if (CloneMaterial(material, clone, kMode)) {
        entity->setMaterialName(clone, kMode);
        if (Ogre::Technique* technique = entity->getSubEntity(0)->getTechnique()) technique->setName("Routes");
      }
    }
    if (m_pMaterials) {
      m_pMaterials->CreateDayNightSimpleMaterials(name);
      m_pMaterials->CreateScatteringMaterials(name);
    }
    // All routes share the four shade parameters. Each callback writes v4ShadeColor only into
    // passes whose vertex program declares it.
    m_RouteLinks.push_back(AddParameterLink(
        "Atmosphere.Lighting.RoutesShadeColor.r", "Atmosphere.Lighting.RoutesShadeColor.g",
        "Atmosphere.Lighting.RoutesShadeColor.b", "Atmosphere.Lighting.RoutesShadeStrength",
        [this, name](float r, float g, float b, float strength) {
          if (!m_pMaterials) return;
          for (const Ogre::MaterialPtr& material : m_pMaterials->GetObjectMaterials(name)) {
            Ogre::Pass* pass = FirstPass(material);
            if (pass && pass->hasVertexProgram() && DeclaresConstant(pass->getVertexProgramParameters(), "v4ShadeColor"))
              pass->getVertexProgramParameters()->setNamedConstant("v4ShadeColor", Ogre::Vector4(r, g, b, strength));
          }
        }));
    const std::string base = "Routes." + MakeParameterName(name) + ".";
    // The alpha parameter is requested with 1.0 before its link is made, giving it that value
    // unless the tuning holds another.
    GetModeParameter(base + "a", 1.0f);
    m_RouteLinks.push_back(AddParameterLink(
        base + "r", base + "g", base + "b", base + "a", [this, name, entity](float r, float g, float b, float a) {
          std::vector<Ogre::MaterialPtr> materials;
          if (m_pMaterials) materials = m_pMaterials->GetObjectMaterials(name);
          // Variants from the material manager are preferred. When there are none, the route's own
          // first material is used.
          if (materials.empty() && entity->getNumSubEntities() > 0) materials.push_back(entity->getSubEntity(0)->getMaterial());
          for (const Ogre::MaterialPtr& material : materials) {
            Ogre::Pass* pass = FirstPass(material);
            if (!pass) continue;
            // Depth writes and depth tests are switched off on every call, whatever the colour.
            pass->setDepthWriteEnabled(false);
            pass->setDepthCheckEnabled(false);
            if (pass->hasFragmentProgram()) {
              if (DeclaresConstant(pass->getFragmentProgramParameters(), "diffuseColor"))
                pass->getFragmentProgramParameters()->setNamedConstant("diffuseColor", Ogre::Vector4(r, g, b, a));
            } else if (pass->getNumTextureUnitStates() > 0) {
              Ogre::TextureUnitState* unit = pass->getTextureUnitState(0);
              unit->setColourOperationEx(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_MANUAL,
                                         Ogre::ColourValue::White, Ogre::ColourValue(r, g, b, a));
              unit->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_MANUAL, 1.0f, a);
            }
          }
        }));
  }
}

void CEarth::LoadPumps() {
  std::vector<Ogre::SceneNode*> children;
  // The root's children are copied before the walk. Creating pump animations and billboard entries
  // below then cannot disturb the list being read.
  for (Ogre::Node* child : m_pSceneMgr->getRootSceneNode()->getChildren())
    if (auto* node = dynamic_cast<Ogre::SceneNode*>(child)) children.push_back(node);

  Ogre::SceneNode* cameraNode = m_pCamera ? m_pCamera->getParentSceneNode() : nullptr;
  for (Ogre::SceneNode* node : children) {
    const std::string& name = node->getName();
    // "Build" nodes go to queue 52 when named "Foam", with depth off; transparent ones go to 54
    // and the rest to 53. Each is recorded with its transparency for fog.
    if (name.size() >= 6 && name.compare(0, 5, "Build") == 0) {
      Ogre::Entity* entity = FirstEntity(node);
      if (!entity) continue;
      Ogre::Pass* pass = FirstPass(entity);
      const bool transparent = pass && pass->isTransparent();
      if (name.find("Foam") != std::string::npos) {
        entity->setRenderQueueGroup(52);
        if (pass) {
          pass->setDepthWriteEnabled(false);
          pass->setDepthCheckEnabled(false);
        }
      } else {
        entity->setRenderQueueGroup(transparent ? 54 : 53);
      }
      m_BuildingNodes.emplace_back(node, transparent);
    } else if (name.size() >= 14 && name.compare(0, 13, "Pump_Dummy01_") == 0) {
      // The field is the text after "Pump_Dummy01_". Example: "Pump_Dummy01_North" gives "North".
      const std::string field = name.substr(13);
      // One phase per field, scaled by 3/32767, so all parts of one field start their animation
      // together.
      const float phase = static_cast<float>(plat::rand()) / 32767.0f * 3.0f;
      std::vector<Ogre::SceneNode*> all;
      // The whole scene tree is walked again for each dummy, so parts are found at any depth.
      CollectNodes(m_pSceneMgr->getRootSceneNode(), all);
      std::vector<std::string> names;
      for (Ogre::SceneNode* candidate : all)
        if (IsPumpPartOf(candidate->getName(), field)) names.push_back(candidate->getName());
      // Sorting fixes the order in which the pump animations are created.
      std::sort(names.begin(), names.end());
      for (const std::string& match : names) {
        if (match.size() < 5) continue;
        // Five characters are cut off to name the pump node. For example, "Pump_North_abcde" gives
        // "Pump_North". Matches shorter than five characters, or with no such node, are skipped.
        const std::string base = match.substr(0, match.size() - 5);
        if (!m_pSceneMgr->hasSceneNode(base)) continue;
        Ogre::SceneNode* pump = m_pSceneMgr->getSceneNode(base);
        auto* animation = new Object(pump, m_pSceneMgr);
        m_Animations.push_back(animation);
        // Only objects that found an animation get play settings. Each plays from 0 to the
        // animation's length and is started at the field's phase.
        if (animation->m_Animation) {
          animation->m_Playing = true;
          animation->m_RepeatCount = -1;
          animation->m_Timer.SetSpeed(1.0f);
          animation->m_LoopStart = 0.0f;
          animation->m_EndTime = animation->m_Animation->getLength();
          animation->m_Timer.Restart(phase);
        }
        AssignRenderQueue53(pump);
      }
    } else if (name.compare(0, 3, "bb_") == 0) {
      // The names are kept so that UnloadMarvenspire can take these nodes out of m_Billboards.
      m_ModeBillboardNames.push_back(name);
      if (m_pSceneMgr->hasEntity(name)) m_pSceneMgr->getEntity(name)->setRenderQueueGroup(53);
      if (cameraNode) m_Billboards.AddEntry(node, cameraNode, CBillBoard::MODE_FACE_TARGET);
    }
  }
}

void CEarth::LoadFountains() {
  static const std::regex fountain("Build_Las Vegas_fountain.+");
  for (Ogre::Node* child : m_pSceneMgr->getRootSceneNode()->getChildren()) {
    auto* node = dynamic_cast<Ogre::SceneNode*>(child);
    if (!node || !std::regex_match(node->getName(), fountain)) continue;
    // Each fountain gets its own modifier. The links capture the raw pointer, and m_Modifiers
    // keeps the modifier alive until unload, where the links are cleared first.
    auto modifier = std::make_shared<CNoiseScaling>();
    CNoiseScaling* m = modifier.get();
    m_FountainLinks.push_back(AddParameterLink("Noise.Fountain.Freq.x", "Noise.Fountain.Freq.y", "Noise.Fountain.Freq.z",
                                               [m](float x, float y, float z) { m->SetTimeFrequency(x, y, z); }));
    m_FountainLinks.push_back(AddParameterLink("Noise.Fountain.Scale.x", "Noise.Fountain.Scale.y",
                                               "Noise.Fountain.Scale.z",
                                               [m](float x, float y, float z) { m->SetSpatialFrequency(x, y, z); }));
    m_FountainLinks.push_back(AddParameterLink("Noise.Fountain.Strength.x", "Noise.Fountain.Strength.y",
                                               "Noise.Fountain.Strength.z",
                                               [m](float x, float y, float z) { m->SetStrength(x, y, z); }));
    // The node's starting state is stored before the frame callback is added, so the noise works
    // from that state.
    m->StoreInitialState(node);
    addFrameCallback(node, m);
    m_Modifiers.push_back(modifier);
  }
}

void CEarth::AddBuildingsFogSettings() {
  const FogCallback buildings = [this](const EarthFogSettings& s) { ApplyBuildingsFog(s); };
  const FogCallback planes = [this](const EarthFogSettings& s) {
    // The null check runs at call time, so fog reaching the class after CreatePlanes failed does
    // nothing.
    if (m_pPlanes) m_pPlanes->SetFogParameters(s.start, s.end, s.colour);
  };
  // Building fog follows the lighting mode: the default class when the mode is 1, the scattering
  // class otherwise. Both airplane classes are always enabled.
  AddFogSettings("Default.Buildings", buildings, m_LightingMode == 1);
  AddFogSettings("Scattering.Buildings", buildings, m_LightingMode != 1);
  AddFogSettings("Default.Airplanes", planes, true);
  AddFogSettings("Scattering.Airplanes", planes, true);
}

void CEarth::ApplyBuildingsFog(const EarthFogSettings& s) {
  // Only the first pass of the first sub-entity of each node's first entity gets the fog.
  auto apply = [&](Ogre::SceneNode* node) {
    Ogre::Entity* entity = FirstEntity(node);
    if (!entity || entity->getNumSubEntities() == 0) return;
    mode_steps::ApplyPassFog(FirstPass(entity->getSubEntity(0)->getMaterial()), s);
  };
  for (const auto& entry : m_BuildingNodes) apply(entry.first);
  for (const auto& entry : m_RotatingNodes) apply(entry.first);
}

void CEarth::CreateShips() {
  CreateModeGroup();
  CSceneLoader loader;
  loader.SetResourceGroup(kMode);
  // Textures are reduced unless full-size textures are set, with 2048 as the threshold.
  loader.m_ReduceTextures = !m_FullSizeTextures;
  loader.m_ReduceThreshold = 2048;
  mode_steps::LoadModeScene(loader, "ships.SSS", m_pSceneMgr);

  delete m_pShips;
  m_pShips = new CShipControl(m_pCamera, &m_TuningControl, m_pPicker);
  // Each ship and icebreaker node, with its children, is shown or hidden according to its own
  // flag.
  for (auto* list : {&m_pShips->m_Ships, &m_pShips->m_Icebreakers})
    for (CShipControl::ShipRecord& ship : *list) ship.node->setVisible(ship.shown, true);
  m_pShips->m_Paused = false;
  // The ships are advanced 100 steps of 0.03, or 3.0 in total, before the first frame.
  for (int i = 0; i < 100; ++i) m_pShips->Update(0.03f);

  if (m_pMaterials) {
    m_pMaterials->CreateScatteringMaterials("Ship.*|Icebreaker.*");
    m_pMaterials->CreateDayNightSimpleMaterials("Ship.*|Icebreaker.*");
    m_pMaterials->ApplyMaterialSet();
  }
}

void CEarth::CreatePlanes() {
  delete m_pPlanes;
  m_pPlanes = nullptr;
  // Each plane's node is walked for "bb2_" light billboards as the plane is handed over.
  auto* planes = new CPlanes(m_pSceneMgr, m_pMaterials, [this](CPlane* plane) {
    if (plane && plane->m_pNode) AddBillboardNodes(plane->m_pNode);
  });
  try {
    planes->Init("planes.SSS", &m_TuningControl);
  } catch (const Ogre::Exception& e) {
    // Without its zones no airplane flies: the mode goes on without them.
    LogLine("Error: Creating the airplanes failed: " + e.getFullDescription());
    // On failure m_pPlanes stays null, so UpdatePlanes, the airplane fog and the unload all skip
    // the airplanes.
    delete planes;
    return;
  }
  m_pPlanes = planes;
  for (CPlaneGroup* group : m_pPlanes->m_Groups) {
    for (const auto& plane : group->m_Planes) SetRenderQueueGroupRecursive(plane->m_pNode);
    // Plane nodes, their groups and their trace entities all take queue 99.
    group->m_RenderQueueGroup = 99;
    if (group->m_pTraceEntity) group->m_pTraceEntity->setRenderQueueGroup(99);
  }
  m_pPlanes->SetLightsEnabled(m_LightingMode == 2 || m_LightingMode == 3);
  // Each of the 200 updates is followed by a root node update, so every plane's derived transform
  // is current before the next step.
  for (int i = 0; i < 200; ++i) {
    m_pPlanes->Update(m_pCamera);
    m_pSceneMgr->getRootSceneNode()->_update(true, false);
  }
  if (g_pPowerManager) g_pPowerManager->AddObject(m_pPlanes);
}

void CEarth::AddBillboardNodes(Ogre::SceneNode* node) {
  if (!node) return;
  Ogre::SceneNode* cameraNode = m_pCamera ? m_pCamera->getParentSceneNode() : nullptr;
  // Breadth first from the node: every "bb2_" light keeps its own
  // orientation in the world and leaves the list when it is destroyed.
  std::deque<Ogre::SceneNode*> queue = {node};
  while (!queue.empty()) {
    Ogre::SceneNode* n = queue.front();
    queue.pop_front();
    if (n->getName().compare(0, 4, "bb2_") == 0) {
      n->setInheritOrientation(false);
      if (cameraNode) {
        m_Billboards.AddEntry(n, cameraNode, CBillBoard::MODE_BASE_ORIENTATION);
        // A node has one listener: a light walked again keeps the one it
        // has. One that served another list goes, and the node leaves that
        // list with it, so that no list is left with a node it would not
        // hear of when the node is destroyed.
        auto* listener = dynamic_cast<LightBillboardListener*>(n->getListener());
        // A listener is replaced only when it is missing or serves another list.
        if (!listener || listener->m_pBillboards != &m_Billboards) {
          if (listener && listener->m_pBillboards) listener->m_pBillboards->RemoveNode(n->getName());
          // The new listener is set before the old one is deleted, so the node never holds a freed
          // listener.
          n->setListener(new LightBillboardListener(&m_Billboards));
          delete listener;
        }
      }
    }
    // Children are cast with static_cast, so every child below the node must be a scene node.
    for (Ogre::Node* child : n->getChildren()) queue.push_back(static_cast<Ogre::SceneNode*>(child));
  }
}

void CEarth::UpdatePlanes() {
  if (!m_pPlanes) return;
  // Animation counts as on when there is no power manager.
  const bool animating = !g_pPowerManager || g_pPowerManager->m_AnimationsEnabled;
  for (CPlaneGroup* group : m_pPlanes->m_Groups) {
    group->m_Visible = m_PlanesVisible;
    // Hiding the planes also fades out every plane in the group.
    if (!m_PlanesVisible)
      for (const auto& plane : group->m_Planes) plane->FadeOut(true);
    if (group->m_pTraceEntity) group->m_pTraceEntity->setVisible(group->m_Visible);
  }
  // The global camera position is written before any group updates.
  if (m_pCamera) g_PlanesCameraPosition = m_pCamera->getDerivedPosition();
  for (CPlaneGroup* group : m_pPlanes->m_Groups) {
    group->Update();
    // The wind-down flag is set after Update, so it takes effect at the next frame's update.
    group->m_WindingDown = !animating;
  }
}

void CEarth::UpdateShips(float step) {
  if (!m_pShips) return;
  // While animations are off, the ships keep whatever visibility and pause state they last had.
  if (g_pPowerManager && !g_pPowerManager->m_AnimationsEnabled) return;
  if (m_ShipsVisible) {
    for (auto* list : {&m_pShips->m_Ships, &m_pShips->m_Icebreakers})
      for (CShipControl::ShipRecord& ship : *list) ship.node->setVisible(ship.shown, true);
    m_pShips->m_Paused = false;
    // A zero or near-zero step moves no ship.
    if (step > 1.19e-7f) {
      m_pShips->MoveShips(m_pShips->m_Ships, m_pShips->m_ShipRoutes, step);
      m_pShips->MoveShips(m_pShips->m_Icebreakers, m_pShips->m_IcebreakerRoutes, step);
    }
  } else {
    for (auto* list : {&m_pShips->m_Ships, &m_pShips->m_Icebreakers})
      for (CShipControl::ShipRecord& ship : *list) ship.node->setVisible(false, true);
    m_pShips->m_Paused = true;
  }
}

void CEarth::UnloadMarvenspire() {
  // The fog callbacks go first, so no fog update can reach the planes or batches freed below.
  RemoveFogSettings("Default.Buildings");
  RemoveFogSettings("Scattering.Buildings");
  RemoveFogSettings("Default.Airplanes");
  RemoveFogSettings("Scattering.Airplanes");

  if (m_pPicker) {
    for (const auto& object : m_BuildingPickObjects) m_pPicker->RemoveObject(object);
    // The picker also forgets remembered candidates, which may refer to the removed objects.
    m_pPicker->ClearRememberedCandidates();
  }
  m_BuildingPickObjects.clear();

  delete m_pShips;
  m_pShips = nullptr;
  if (m_pPlanes) {
    // The planes leave the power manager before they are freed.
    if (g_pPowerManager) g_pPowerManager->RemoveObject(m_pPlanes);
    delete m_pPlanes;
    m_pPlanes = nullptr;
  }

  if (m_pMap) m_pMap->RemoveTextures("Build_.*");

  // The links are cleared before the nodes, animations and modifiers their callbacks reach are
  // cleared.
  ClearLinks(*this, m_RotationLinks);
  ClearLinks(*this, m_FountainLinks);
  ClearLinks(*this, m_RouteLinks);

  for (const std::string& name : m_ModeBillboardNames) m_Billboards.RemoveNode(name);
  m_ModeBillboardNames.clear();

  m_RotatingNodes.clear();
  // Each animation object is deleted, and its slot nulled, before the list is emptied.
  for (Object*& animation : m_Animations) {
    delete animation;
    animation = nullptr;
  }
  m_Animations.clear();
  // The frame callbacks are removed before m_Modifiers releases the modifiers they point to.
  for (const auto& modifier : m_Modifiers) removeFrameCallback(modifier.get());
  m_Modifiers.clear();

  // The batch takes its own nodes with it: the names are read first.
  std::vector<std::string> buildingNames;
  for (const auto& entry : m_BuildingNodes) buildingNames.push_back(entry.first->getName());
  m_BuildingNodes.clear();
  delete m_pBuildings;
  m_pBuildings = nullptr;
  for (const std::string& name : buildingNames)
    if (m_pSceneMgr->hasEntity(name)) m_pSceneMgr->destroyEntity(name);

  DestroySceneNodesMatching(
      "HB_.*|Build_.*|Route_.*|Rotation_.*|Pump_.*|Plane.*|Traces_.*|Ship.*|Icebreaker.*|bb_.*_letter01");

  // The batches' materials and their variants were made in the general
  // group, which outlives the mode: they go by name with their objects.
  if (m_pMaterials) {
    m_pMaterials->RemoveObjects("Build_.*|Route_.*|Rotation_.*|Pump_.*|Ship.*|Icebreaker.*|bb_.*_letter01");
    // Material records whose objects are now gone are dropped as well.
    m_pMaterials->RemoveMissingObjects();
  }
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  // The group goes last, after the materials cloned into it have lost their entities.
  if (groups.resourceGroupExists(kMode)) groups.destroyResourceGroup(kMode);
  DeleteModeTuning();
}

// Frees the ships, the planes, the modifiers' frame callbacks and the batch, and empties the pick
// list. It does not unlink the tuning, remove fog settings, touch the picker or destroy scene
// nodes.
void CEarth::DeleteBuildingsObjects() {
  m_BuildingPickObjects.clear();
  delete m_pShips;
  m_pShips = nullptr;
  if (m_pPlanes && g_pPowerManager) g_pPowerManager->RemoveObject(m_pPlanes);
  delete m_pPlanes;
  m_pPlanes = nullptr;
  for (const auto& modifier : m_Modifiers) removeFrameCallback(modifier.get());
  delete m_pBuildings;
  m_pBuildings = nullptr;
}
