// The buildings mode with the build's archive: switching to it and back
// leaves the scene as it was; the ferris wheel turns at its tuned speed;
// ships sail their closed routes bow first with their wakes scrolling;
// airplanes fly great circles toward their targets, start and end out of
// sight and draw contrails; a click stops a ship and opens its balloon, a
// click on an airplane opens its balloon; and the faults mended on the way.
#include "earth/EarthSceneFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreResourceGroupManager.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Engine/Astro/AstroClock.h"
#include "Engine/Effects/BillBoard.h"
#include "Engine/Entities/EarthEntitiesManager.h"
#include "Engine/Picker/ObjectPicker.h"
#include "earth/ModeSteps.h"
#include "earth/environment/FlightDispatcher.h"
#include "earth/environment/Planes.h"
#include "earth/environment/ShipControl.h"
#include "Engine/util/MaterialUtils.h"
#include "Engine/util/ObjectModifiers.h"
#include "platform/Random.h"
#include "support/Rotations.h"

namespace {

constexpr int64_t kEquinoxNoon = 133554096000000000;  // 2024-03-20 12:00 UTC

class LogLines : public Ogre::LogListener {
 public:
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&, bool&) override {
    lines.push_back(message);
  }
  int Count(const std::string& text) const {
    int n = 0;
    for (const std::string& l : lines) n += l.find(text) != std::string::npos;
    return n;
  }
  std::vector<std::string> lines;
};

// What a mode leaves in the scene.
struct SceneCounts {
  size_t entities = 0, nodes = 0, picks = 0, billboards = 0, fogClasses = 0, powerObjects = 0;
  size_t materials = 0, textures = 0, groups = 0;
  auto Tied() const {
    return std::tie(entities, nodes, picks, billboards, fogClasses, powerObjects, materials, textures, groups);
  }
  bool operator==(const SceneCounts& o) const { return Tied() == o.Tied(); }
  bool operator!=(const SceneCounts& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& out, const SceneCounts& c) {
  return out << "entities " << c.entities << ", nodes " << c.nodes << ", picks " << c.picks << ", billboards "
             << c.billboards << ", fog classes " << c.fogClasses << ", power objects " << c.powerObjects
             << ", materials " << c.materials << ", textures " << c.textures << ", resource groups " << c.groups;
}

size_t CountResources(Ogre::ResourceManager& manager) {
  size_t n = 0;
  for (auto it = manager.getResourceIterator(); it.hasMoreElements(); it.moveNext()) ++n;
  return n;
}

// The first `size` bytes a hardware buffer holds.
std::vector<uint8_t> ReadBuffer(Ogre::HardwareBuffer* buffer, size_t size) {
  std::vector<uint8_t> bytes(size);
  if (size > 0) buffer->readData(0, size, bytes.data());
  return bytes;
}

void CollectNodes(Ogre::SceneNode* node, std::vector<Ogre::SceneNode*>& out) {
  out.push_back(node);
  for (Ogre::Node* child : node->getChildren()) CollectNodes(static_cast<Ogre::SceneNode*>(child), out);
}

class EarthBuildings : public EarthSceneFixture {
 protected:
  void SetUp() override {
    EarthSceneFixture::SetUp();
    CAstroClock::Instance().SetTimeSource([] { return kEquinoxNoon; });
  }
  void TearDown() override {
    if (Ogre::LogManager::getSingletonPtr() && Ogre::LogManager::getSingleton().getDefaultLog())
      Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&m_Log);
    EarthSceneFixture::TearDown();
    CAstroClock::Instance().SetTimeSource(nullptr);
  }

  void StartScene() {
    Start("en", 320, 240);
    Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&m_Log);
  }

  std::vector<Ogre::SceneNode*> AllNodes() {
    std::vector<Ogre::SceneNode*> nodes;
    CollectNodes(m_Earth->m_pSceneMgr->getRootSceneNode(), nodes);
    return nodes;
  }

  SceneCounts Counts() {
    CEarth& e = *m_Earth;
    SceneCounts c;
    c.entities = e.m_pSceneMgr->getMovableObjects("Entity").size();
    c.nodes = AllNodes().size();
    c.picks = e.m_pPicker ? e.m_pPicker->m_Objects.size() : 0;
    c.billboards = e.m_Billboards.m_Entries.size();
    c.fogClasses = e.m_FogSettings.size();
    c.powerObjects = g_pPowerManager ? g_pPowerManager->m_Objects.size() : 0;
    c.materials = CountResources(Ogre::MaterialManager::getSingleton());
    c.textures = CountResources(Ogre::TextureManager::getSingleton());
    c.groups = Ogre::ResourceGroupManager::getSingleton().getResourceGroups().size();
    return c;
  }

  // The window pixel of a scene point, and whether it lies in front of the
  // camera.
  bool ToPixel(const Ogre::Vector3& p, int& x, int& y) {
    Ogre::Camera* camera = m_Earth->m_pCamera;
    const Ogre::Vector3 view = camera->getViewMatrix() * p;
    if (view.z >= 0.0f) return false;
    const Ogre::Vector3 ndc = camera->getProjectionMatrix() * view;
    x = static_cast<int>((ndc.x * 0.5f + 0.5f) * m_Earth->m_pWindow->getWidth());
    y = static_cast<int>((0.5f - ndc.y * 0.5f) * m_Earth->m_pWindow->getHeight());
    return x >= 0 && y >= 0 && x < static_cast<int>(m_Earth->m_pWindow->getWidth()) &&
           y < static_cast<int>(m_Earth->m_pWindow->getHeight());
  }

  // The user camera over a place at a zoom, without moving the Sun.
  void LookOver(const Ogre::Vector3& point, float zoom) {
    const Ogre::Vector3 n = point.normalisedCopy();
    const float lat = std::asin(std::clamp(n.z, -1.0f, 1.0f)) * 180.0f / Ogre::Math::PI;
    const float lon = std::atan2(n.x, -n.y) * 180.0f / Ogre::Math::PI;
    LookFromUserCamera(*m_Earth, lat, lon, zoom);
    m_Earth->m_pSceneMgr->getRootSceneNode()->_update(true, false);
  }

  LogLines m_Log;
};

TEST_F(EarthBuildings, SwitchingThereAndBackLeavesTheSceneAsItWas) {
  StartScene();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  Frame(0.1f);
  const SceneCounts quillmere = Counts();
  const std::regex modeObjects("HB_.*|AS_.*|Build_.*|Route_.*|Rotation_.*|Pump_.*|Plane.*|Traces_.*|Ship.*|"
                               "Icebreaker.*|Dummy_.*|ShipWaves.*|HV_.*|bb2_(Jet|Turboprop).*");
  for (int round = 0; round < 2; ++round) {
    e.SetMode("Marvenspire", kEarthMapGeographical);
    for (int i = 0; i < 5; ++i) Frame(0.2f);
    // The mode is there: batches, picks, rotating nodes, ships, airplanes
    // and its fog classes.
    ASSERT_NE(e.m_pBuildings, nullptr);
    EXPECT_FALSE(e.m_pBuildings->m_LODEntities[0].empty());
    EXPECT_GE(e.m_BuildingPickObjects.size(), 14u);
    EXPECT_EQ(e.m_RotatingNodes.size(), 9u);
    EXPECT_EQ(e.m_RotationLinks.size(), 9u);
    EXPECT_EQ(e.m_Animations.size(), 1u);
    EXPECT_EQ(e.m_Modifiers.size(), 1u);
    ASSERT_NE(e.m_pShips, nullptr);
    EXPECT_EQ(e.m_pShips->m_Ships.size(), 4u);
    EXPECT_EQ(e.m_pShips->m_Icebreakers.size(), 2u);
    ASSERT_NE(e.m_pPlanes, nullptr);
    EXPECT_EQ(e.m_pPlanes->m_Groups.size(), 2u);
    // The airplanes' lights keep their own orientation and leave the
    // billboard list with their nodes.
    size_t lights = 0;
    std::vector<Ogre::SceneNode*> planeNodes;
    for (CPlaneGroup* group : e.m_pPlanes->m_Groups)
      for (const auto& plane : group->m_Planes) planeNodes.push_back(plane->m_pNode);
    for (size_t k = 0; k < planeNodes.size(); ++k)
      for (Ogre::Node* child : planeNodes[k]->getChildren()) planeNodes.push_back(static_cast<Ogre::SceneNode*>(child));
    for (Ogre::SceneNode* node : planeNodes) {
      if (node->getName().rfind("bb2_", 0) != 0) continue;
      ++lights;
      EXPECT_FALSE(node->getInheritOrientation()) << node->getName();
      auto* listener = dynamic_cast<LightBillboardListener*>(node->getListener());
      ASSERT_NE(listener, nullptr) << node->getName();
      EXPECT_EQ(listener->m_pBillboards, &e.m_Billboards);
      const auto entry = std::find_if(e.m_Billboards.m_Entries.begin(), e.m_Billboards.m_Entries.end(),
                                      [node](const CBillBoard::Entry& en) { return en.node == node; });
      ASSERT_NE(entry, e.m_Billboards.m_Entries.end()) << node->getName();
      EXPECT_EQ(entry->mode, CBillBoard::MODE_BASE_ORIENTATION);
    }
    EXPECT_GT(lights, 0u);
    for (const char* fog : {"Default.Buildings", "Scattering.Buildings", "Default.Airplanes", "Scattering.Airplanes"})
      EXPECT_EQ(e.m_FogSettings.count(fog), 1u) << fog;
    EXPECT_NE(Counts(), quillmere);

    e.SetMode("Quillmere", kEarthMapGeographical);
    Frame(0.1f);
    EXPECT_EQ(Counts(), quillmere) << "round " << round;
    for (Ogre::SceneNode* node : AllNodes())
      EXPECT_FALSE(std::regex_match(node->getName(), modeObjects)) << node->getName();
    for (const auto& [name, entity] : e.m_pSceneMgr->getMovableObjects("Entity"))
      EXPECT_FALSE(std::regex_match(name, modeObjects)) << name;
    EXPECT_EQ(e.m_pShips, nullptr);
    EXPECT_EQ(e.m_pPlanes, nullptr);
    EXPECT_EQ(e.m_pBuildings, nullptr);
  }
}

// The fog constant that a pass's vertex program reads.
Ogre::Vector4 FogOf(Ogre::Pass* pass) {
  const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
  const Ogre::GpuConstantDefinition* fog = params->_findNamedConstantDefinition("fogParameters", false);
  if (!fog) return Ogre::Vector4(NAN, NAN, NAN, NAN);
  const float* v = params->getFloatPointer(fog->physicalIndex);
  return Ogre::Vector4(v[0], v[1], v[2], v[3]);
}

// The scene's own fog distances start and end at 47000: at that distance a
// thousandth added to the end is lost in float. The modes' passes and the
// airplanes' copy of the fog both get a step there, never an infinity.
TEST_F(EarthBuildings, FogWithoutASpanAtTheScenesDistancesIsAStep) {
  StartScene();
  CEarth& e = *m_Earth;
  e.SetMode("Marvenspire", kEarthMapGeographical);
  Frame(0.1f);
  ASSERT_NE(e.m_pPlanes, nullptr);
  ASSERT_FALSE(e.m_pPlanes->m_Groups.empty());
  ASSERT_FALSE(e.m_pPlanes->m_Groups[0]->m_Planes.empty());
  CPlane& plane = *e.m_pPlanes->m_Groups[0]->m_Planes[0];
  Ogre::Pass* pass = FirstPass(plane.m_pBody);
  ASSERT_NE(pass, nullptr);
  ASSERT_TRUE(pass->hasVertexProgram());
  const Ogre::Vector4 step(0.0f, 47000.0f, 47000.0f, 0.0f);

  plane.SetFogParameters(47000.0f, 47000.0f, Ogre::ColourValue::Black);
  EXPECT_EQ(FogOf(pass), step) << "the airplane's copy";
  plane.SetFogParameters(47000.0f, 75000.0f, Ogre::ColourValue::Black);
  EXPECT_EQ(FogOf(pass), Ogre::Vector4(0.0f, 47000.0f, 75000.0f, 1.0f / 28000.0f));

  CEarth::EarthFogSettings s;
  s.start = s.end = 47000.0f;
  mode_steps::ApplyPassFog(pass, s);
  EXPECT_EQ(FogOf(pass), step) << "the modes' step";
  EXPECT_TRUE(e.renderOneFrame());
}

TEST_F(EarthBuildings, TheWheelTurnsAtItsTunedSpeedWhileTheCabinsHangStill) {
  StartScene();
  CEarth& e = *m_Earth;
  e.SetMode("Marvenspire", kEarthMapGeographical);
  ASSERT_TRUE(e.m_pSceneMgr->hasSceneNode("Rotation_LondonEye01"));
  Ogre::SceneNode* wheel = e.m_pSceneMgr->getSceneNode("Rotation_LondonEye01");
  Ogre::SceneNode* cabin = e.m_pSceneMgr->getSceneNode("Rotation_LondonEye01_ferriswheelcab03");
  std::map<std::string, float> speeds;
  for (const auto& [node, speed] : e.m_RotatingNodes) speeds[node->getName()] = speed;
  // The mode's file sets the speeds.
  EXPECT_FLOAT_EQ(speeds["Rotation_LondonEye01"], 0.15f);
  EXPECT_FLOAT_EQ(speeds["Rotation_LondonEye01_ferriswheelcab03"], -0.15f);

  Frame(0.1f);
  const Ogre::Quaternion wheelBefore = wheel->getOrientation();
  const Ogre::Quaternion cabinBefore = cabin->_getDerivedOrientation();
  for (int i = 0; i < 10; ++i) Frame(0.4f);
  // 4 seconds at 0.15 radians a second about the wheel's axle (local Y).
  const Ogre::Quaternion turned = wheelBefore * Ogre::Quaternion(Ogre::Radian(0.6f), Ogre::Vector3::UNIT_Y);
  EXPECT_LT(test_support::RotationAngle(wheel->getOrientation(), turned), 0.01f);
  EXPECT_GT(test_support::RotationAngle(wheel->getOrientation(), wheelBefore), 0.55f);
  EXPECT_LT(test_support::RotationAngle(cabin->_getDerivedOrientation(), cabinBefore), 0.01f);
}

TEST_F(EarthBuildings, ShipsSailTheirLoopsBowFirstWithScrollingWakes) {
  StartScene();
  CEarth& e = *m_Earth;
  e.m_ShipsVisible = true;
  e.SetMode("Marvenspire", kEarthMapGeographical);
  LookAt(0.0f, 0.0f);
  CShipControl& ships = *e.m_pShips;
  EXPECT_EQ(ships.m_ShipRoutes.size(), 5u);
  EXPECT_EQ(ships.m_IcebreakerRoutes.size(), 2u);
  for (const auto& route : ships.m_ShipRoutes) EXPECT_EQ(route->path.GetPointCount(), 11u);
  // The route points are gone from the scene.
  for (Ogre::SceneNode* node : AllNodes()) EXPECT_EQ(node->getName().find("_Route"), std::string::npos);

  // Every ship has a route of its own; the ships beyond the horizon show.
  std::set<CShipControl::ShipRoute*> used;
  int shown = 0;
  for (const auto& ship : ships.m_Ships) {
    ASSERT_TRUE(ship.active);
    EXPECT_TRUE(used.insert(ship.route).second);
    EXPECT_NE(ship.objectID, 0);
    shown += ship.shown;
  }
  EXPECT_GT(shown, 0);

  struct Before {
    Ogre::Vector3 position;
    float distance, scroll;
  };
  std::vector<Before> before;
  for (const auto& ship : ships.m_Ships) before.push_back({ship.node->getPosition(), ship.distance, ship.wakeScroll});
  // A ship that ends its loop unseen leaves its route and starts on another
  // in the next frame, somewhere along it: such a ship is not followed.
  std::vector<bool> looped(ships.m_Ships.size(), false);
  float sailed = 0.0f;
  for (int i = 0; i < 20; ++i) {
    Frame(0.5f);
    sailed += g_pFrameClock->Delta * e.m_SceneClock.m_Speed;
    for (size_t s = 0; s < ships.m_Ships.size(); ++s) {
      const CShipControl::ShipRecord& ship = ships.m_Ships[s];
      if (!ship.active || ship.laps > 0) looped[s] = true;
    }
  }
  ASSERT_GT(sailed, 5.0f);
  int followed = 0;
  for (size_t i = 0; i < ships.m_Ships.size(); ++i) {
    const CShipControl::ShipRecord& ship = ships.m_Ships[i];
    if (looped[i]) continue;
    ++followed;
    const Ogre::Vector3 p = ship.node->getPosition();
    // On the ships' sphere, moved along the route, bow first: the node's Y
    // axis points where the ship went, its Z axis up.
    EXPECT_NEAR(p.length(), 18550.0f, 1.0f);
    EXPECT_NEAR(ship.distance - before[i].distance, sailed * 0.0005f, 1e-5f);
    const Ogre::Vector3 moved = (p - before[i].position).normalisedCopy();
    const Ogre::Quaternion q = ship.node->getOrientation();
    EXPECT_GT(q.yAxis().dotProduct(moved), 0.98f) << i;
    EXPECT_GT(q.zAxis().dotProduct(p.normalisedCopy()), 0.999f) << i;
    // The wake trails behind the hull.
    const Ogre::Vector3 wakeCentre = ship.node->_getFullTransform() * ship.wake->getBoundingBox().getCenter();
    EXPECT_LT((wakeCentre - p).dotProduct(q.yAxis()), -300.0f) << i;
    // The wake scrolls, and stays within (-1, 1).
    EXPECT_NE(ship.wakeScroll, before[i].scroll);
    EXPECT_LT(std::fabs(ship.wakeScroll), 1.0f);
    Ogre::Pass* pass = FirstPass(ship.wake);
    ASSERT_NE(pass, nullptr);
    ASSERT_TRUE(pass->hasVertexProgram());
    const Ogre::GpuConstantDefinition& def = pass->getVertexProgramParameters()->getConstantDefinition("texture_scroll_v");
    EXPECT_FLOAT_EQ(*pass->getVertexProgramParameters()->getFloatPointer(def.physicalIndex), ship.wakeScroll);
  }
  EXPECT_GT(followed, 0);
}

TEST_F(EarthBuildings, AClickOnAShipStopsItAndOpensItsBalloon) {
  StartScene();
  CEarth& e = *m_Earth;
  e.m_ShipsVisible = true;
  e.SetMode("Marvenspire", kEarthMapGeographical);
  // No caption over the sea takes the click.
  e.SetGeoNamesVisible(false);
  e.UpdateObjectTypesVisibility();
  CShipControl& ships = *e.m_pShips;
  CShipControl::ShipRecord* target = nullptr;
  for (auto& ship : ships.m_Ships)
    if (ship.shown && ship.objectID != 0) target = &ship;
  ASSERT_NE(target, nullptr);
  LookOver(target->node->getPosition(), 0.9f);
  int x = 0, y = 0;
  ASSERT_TRUE(ToPixel(target->node->_getDerivedPosition(), x, y));
  e.PickObject(x, y);
  EXPECT_EQ(e.m_PopupObjectID, target->objectID) << "at " << x << ", " << y;
  EXPECT_TRUE(target->selected);
  EXPECT_LT(e.m_PopupAnchor.distance(target->node->getPosition()), 1.0f);
  const Ogre::Vector3 stopped = target->node->getPosition();
  const float scroll = target->wakeScroll;
  for (int i = 0; i < 6; ++i) Frame(0.5f);
  EXPECT_EQ(target->node->getPosition(), stopped);
  EXPECT_EQ(target->wakeScroll, scroll);
  // A click elsewhere lets it sail on from where it stood.
  e.ClearSelection();
  Frame(0.5f);
  EXPECT_GT(target->node->getPosition().distance(stopped), 1.0f);
}

TEST_F(EarthBuildings, AirplanesFlyGreatCirclesAndStartAndEndOutOfSight) {
  StartScene();
  CEarth& e = *m_Earth;
  e.m_PlanesVisible = true;
  e.SetMode("Marvenspire", kEarthMapGeographical);
  LookAt(20.0f, 10.0f);
  ASSERT_NE(g_pDispatcher, nullptr);
  EXPECT_GE(g_pDispatcher->m_Zones.size(), 10u);
  std::vector<std::shared_ptr<CPlane>> planes;
  for (CPlaneGroup* group : e.m_pPlanes->m_Groups) {
    // Short flights so that planes retire within the test.
    group->m_Values.minFlightTime = 2.0f;
    group->m_Values.maxFlightTime = 3.0f;
    group->m_Values.timeBeforeHide = 0.5f;
    for (const auto& plane : group->m_Planes) {
      planes.push_back(plane);
      plane->m_FlightDuration = std::min(plane->m_FlightDuration, 2.0f);
    }
  }
  ASSERT_GE(planes.size(), 2u);
  EXPECT_TRUE(e.m_pPlanes->IsBusy());
  // The planes up now took off while the mode loaded, from draws that depend
  // on where the camera stood then, and a plane in sight flies on until it
  // is out of sight: an unlucky draw kept every plane in view for the whole
  // test. They land, and the flights start afresh under this camera from a
  // fixed seed (the application seeds from the wall clock), the same in
  // every run.
  for (const auto& plane : planes) plane->FadeOut(true);
  plat::srand(1);

  // A flight is known by its radius and duration, drawn at each launch, and
  // a leg by its target.
  auto flight = [](CPlane* p) {
    const auto route = g_pDispatcher->m_Routes.find(p);
    const Ogre::Vector3 target =
        route != g_pDispatcher->m_Routes.end() && route->second.size() > 1 ? route->second[1].point : Ogre::Vector3::ZERO;
    return std::make_tuple(p->m_Radius, p->m_FlightDuration, target.x, target.y, target.z);
  };
  std::map<CPlane*, bool> wasActive;
  std::map<CPlane*, decltype(flight(nullptr))> legs;
  std::map<CPlane*, float> turnAtStart;
  int launches = 0, retirements = 0, turnsChecked = 0;
  for (int frame = 0; frame < 40; ++frame) {
    std::map<CPlane*, Ogre::Vector3> before;
    for (CPlaneGroup* group : e.m_pPlanes->m_Groups)
      for (const auto& plane : group->m_Planes) {
        before[plane.get()] = plane->m_pNode->getPosition();
        wasActive.emplace(plane.get(), plane->m_Active);
        legs[plane.get()] = flight(plane.get());
      }
    Frame(0.25f);
    for (CPlaneGroup* group : e.m_pPlanes->m_Groups) {
      for (const auto& plane : group->m_Planes) {
        CPlane* p = plane.get();
        const Ogre::Vector3 at = p->m_pNode->getPosition();
        const bool was = wasActive[p];
        if (p->m_Active != was) {
          // A plane appears and disappears only where it cannot be seen.
          EXPECT_LT(p->GetVisibility(at), 0.01f) << p->m_pNode->getName() << (p->m_Active ? " started" : " ended");
          (p->m_Active ? launches : retirements)++;
        }
        wasActive[p] = p->m_Active;
        if (!p->m_Active || !was) {
          turnAtStart.erase(p);
          continue;
        }
        if (legs[p] != flight(p)) {
          // A new flight or a new leg: the turn is measured afresh.
          if (std::get<1>(legs[p]) != p->m_FlightDuration) ++launches;
          turnAtStart.erase(p);
          continue;
        }
        // On its sphere, moving along the great circle it faces.
        EXPECT_NEAR(at.length(), p->m_Radius, 0.5f);
        const Ogre::Vector3 from = before[p];
        if (from.distance(at) < 1.0f) continue;  // a frame without time
        const Ogre::Vector3 normal = from.crossProduct(at).normalisedCopy();
        EXPECT_LT(std::fabs(normal.dotProduct(p->m_pNode->getOrientation().zAxis())), 0.05f)
            << p->m_pNode->getName() << " frame " << frame;
        EXPECT_LT(std::fabs(p->m_pNode->getOrientation().zAxis().dotProduct(at.normalisedCopy())), 0.02f);
        // The heading error shrinks while the plane turns toward its target.
        const float error = std::fabs(g_pDispatcher->GetTurnAngle(p));
        auto start = turnAtStart.find(p);
        if (start == turnAtStart.end()) {
          if (error > 20.0f) turnAtStart[p] = error;
        } else if (frame % 8 == 7) {
          EXPECT_LT(error, start->second + 1.0f) << p->m_pNode->getName();
          ++turnsChecked;
        }
      }
    }
  }
  EXPECT_GT(launches + retirements, 0);
  EXPECT_GT(turnsChecked, 0);
}

TEST_F(EarthBuildings, ContrailsFollowTheirEmittersAndBecomeTheGroupsMesh) {
  StartScene();
  CEarth& e = *m_Earth;
  e.m_PlanesVisible = true;
  e.SetMode("Marvenspire", kEarthMapGeographical);
  for (int i = 0; i < 8; ++i) Frame(0.25f);
  e.m_pSceneMgr->getRootSceneNode()->_update(true, false);
  for (CPlaneGroup* group : e.m_pPlanes->m_Groups) {
    ASSERT_NE(group->m_pTraceEntity, nullptr) << group->m_Model;
    size_t points = 0, segments = 0;
    for (const auto& plane : group->m_Planes) {
      for (size_t t = 0; t < plane->m_Traces.size(); ++t) {
        const PlaneTrace& trace = plane->m_Traces[t];
        points += trace.points.size();
        segments += trace.points.size() - 1;
        EXPECT_LE(trace.points.size(), group->m_Values.segmentCount + 1);
        // The head sits on its emitter; the trail lies behind the plane and
        // ages toward its end.
        EXPECT_LT(trace.points[0].position.distance(plane->m_Emitters[t]->_getDerivedPosition()), 1.0f);
        const Ogre::Vector3 forward = plane->m_pNode->getOrientation().zAxis();
        EXPECT_LT((trace.points[1].position - trace.points[0].position).dotProduct(forward), 0.0f);
        EXPECT_EQ(trace.points[0].age, 0.0f);
        EXPECT_GT(trace.points.back().age, trace.points[1].age);
      }
    }
    ASSERT_GT(points, 0u);
    EXPECT_EQ(group->m_TraceVertexCount, 2 * points);
    EXPECT_EQ(group->m_TraceIndexCount, 6 * segments);
    Ogre::SubMesh* sub = group->m_pTraceEntity->getMesh()->getSubMesh(0);
    EXPECT_EQ(sub->vertexData->vertexCount, 2 * points);
    EXPECT_EQ(sub->indexData->indexCount, 6 * segments);
    EXPECT_EQ(group->m_pTraceEntity->getRenderQueueGroup(), 99);
  }
}

TEST_F(EarthBuildings, AClickOnAnAirplaneOpensItsBalloon) {
  StartScene();
  CEarth& e = *m_Earth;
  e.m_PlanesVisible = true;
  e.SetMode("Marvenspire", kEarthMapGeographical);
  e.SetGeoNamesVisible(false);
  e.UpdateObjectTypesVisibility();
  Frame(0.1f);
  std::shared_ptr<CPlane> plane;
  for (CPlaneGroup* group : e.m_pPlanes->m_Groups)
    for (const auto& p : group->m_Planes)
      if (p->m_Active && !p->m_IDs.empty()) plane = p;
  ASSERT_NE(plane, nullptr);
  LookOver(plane->m_pNode->getPosition(), 0.9f);
  int x = 0, y = 0;
  ASSERT_TRUE(ToPixel(plane->m_pNode->_getDerivedPosition(), x, y));
  e.PickObject(x, y);
  EXPECT_EQ(e.m_PopupObjectID, *plane->m_IDs.begin());
  EXPECT_TRUE(plane->m_Selected);
  EXPECT_LT(e.m_PopupAnchor.distance(plane->m_pNode->getPosition()), 1.0f);
  // A selected plane stands still.
  const Ogre::Vector3 stopped = plane->m_pNode->getPosition();
  Frame(0.5f);
  EXPECT_EQ(plane->m_pNode->getPosition(), stopped);

  // Once no plane of the id flies, the balloon opens at the hit point.
  CObjectPicker::SelectionResult candidate;
  candidate.id = *plane->m_IDs.begin();
  candidate.typeID = CObjectsDB::getSingleton().GetTypeID("PLANE");
  candidate.point = Ogre::Vector3(1.0f, 2.0f, 3.0f);
  for (CPlaneGroup* group : e.m_pPlanes->m_Groups)
    for (const auto& p : group->m_Planes) p->FadeOut(true);
  EXPECT_EQ(e.m_pPlanes->FindPlane(candidate.id, candidate.typeID), nullptr);
  EXPECT_FALSE(e.m_pPlanes->IsBusy());
  EXPECT_EQ(e.GetPopupInfo(candidate), candidate.point);
}

TEST_F(EarthBuildings, AFailedContrailLockKeepsTheLastContrails) {
  StartScene();
  CEarth& e = *m_Earth;
  e.m_PlanesVisible = true;
  e.SetMode("Marvenspire", kEarthMapGeographical);
  Frame(0.25f);
  CPlaneGroup& group = *e.m_pPlanes->m_Groups.front();
  ASSERT_GT(group.m_TraceVertexCount, 0u);
  Ogre::SubMesh* sub = group.m_pTraceEntity->getMesh()->getSubMesh(0);
  struct Case {
    const char* what;
    bool vertexFails, indexFails;
  } cases[] = {{"vertex lock", true, false}, {"index lock", false, true}};
  for (const Case& c : cases) {
    const size_t vertices = sub->vertexData->vertexCount, indices = sub->indexData->indexCount;
    auto normal = group.m_LockBuffer;
    Ogre::HardwareBuffer* vertexBuffer = sub->vertexData->vertexBufferBinding->getBuffer(0).get();
    group.m_LockBuffer = [&](Ogre::HardwareBuffer* buffer, Ogre::HardwareBuffer::LockOptions options) -> void* {
      const bool isVertex = buffer == vertexBuffer;
      if ((isVertex && c.vertexFails) || (!isVertex && c.indexFails)) return nullptr;
      void* memory = normal(buffer, options);
      // A discarded buffer comes back as fresh storage, what it held gone,
      // as drivers may give it (the software one here keeps it).
      if (memory && options == Ogre::HardwareBuffer::HBL_DISCARD) std::memset(memory, 0xCD, buffer->getSizeInBytes());
      return memory;
    };
    // A point fewer, so that the counts would change.
    CPlane* traced = nullptr;
    for (const auto& plane : group.m_Planes)
      if (!plane->m_Traces.empty()) traced = plane.get();
    ASSERT_NE(traced, nullptr);
    std::deque<TracePoint>& points = traced->m_Traces.front().points;
    const TracePoint last = points.back();
    points.pop_back();
    Ogre::HardwareIndexBuffer* indexBuffer = sub->indexData->indexBuffer.get();
    const std::vector<uint8_t> vertexBytes = ReadBuffer(vertexBuffer, vertices * 24);
    const std::vector<uint8_t> indexBytes = ReadBuffer(indexBuffer, indices * indexBuffer->getIndexSize());
    const int logged = m_Log.Count("failed to lock buffer.");
    group.UpdateTraces();
    EXPECT_EQ(m_Log.Count("failed to lock buffer."), logged + 1) << c.what;
    EXPECT_EQ(sub->vertexData->vertexCount, vertices) << c.what;
    EXPECT_EQ(sub->indexData->indexCount, indices) << c.what;
    EXPECT_FALSE(vertexBuffer->isLocked()) << c.what;
    EXPECT_FALSE(indexBuffer->isLocked()) << c.what;
    // What the last frame wrote is still there to be drawn.
    EXPECT_TRUE(ReadBuffer(vertexBuffer, vertices * 24) == vertexBytes) << c.what;
    EXPECT_TRUE(ReadBuffer(indexBuffer, indices * indexBuffer->getIndexSize()) == indexBytes) << c.what;
    group.m_LockBuffer = normal;
    points.push_back(last);
  }
  // Many points take 32-bit indices; few keep 16-bit ones.
  for (const auto& [capacity, type] : {std::pair<unsigned, Ogre::HardwareIndexBuffer::IndexType>{
                                           1000u, Ogre::HardwareIndexBuffer::IT_16BIT},
                                       {40000u, Ogre::HardwareIndexBuffer::IT_32BIT}}) {
    group.CreateTraceMesh(capacity);
    EXPECT_EQ(group.m_pTraceEntity->getMesh()->getSubMesh(0)->indexData->indexBuffer->getType(), type) << capacity;
  }
  group.UpdateTraces();
  EXPECT_GT(group.m_TraceVertexCount, 0u);
}

TEST_F(EarthBuildings, ContrailsBeyondTheReachOfSixteenBitIndicesAreWrittenWhole) {
  StartScene();
  CEarth& e = *m_Earth;
  e.m_PlanesVisible = true;
  e.SetMode("Marvenspire", kEarthMapGeographical);
  Frame(0.25f);
  CPlaneGroup& group = *e.m_pPlanes->m_Groups.front();
  CPlane* traced = nullptr;
  for (const auto& plane : group.m_Planes)
    if (!plane->m_Traces.empty()) traced = plane.get();
  ASSERT_NE(traced, nullptr);
  // One contrail of 40,000 points along the equator: 80,000 vertices.
  for (const auto& plane : group.m_Planes)
    if (plane.get() != traced) plane->m_Traces.clear();
  traced->m_Traces.resize(1);
  std::deque<TracePoint>& points = traced->m_Traces.front().points;
  points.clear();
  const size_t count = 40000;
  for (size_t i = 0; i < count; ++i) {
    const float angle = static_cast<float>(i) * 1e-4f;
    TracePoint point;
    point.position = Ogre::Vector3(std::cos(angle), std::sin(angle), 0.0f) * 19000.0f;
    point.direction = Ogre::Vector3(-std::sin(angle), std::cos(angle), 0.0f);
    point.age = 0.5f;
    point.visibility = 1.0f;
    points.push_back(point);
  }
  group.UpdateTraces();
  ASSERT_EQ(group.m_TraceVertexCount, 2 * count);
  ASSERT_EQ(group.m_TraceIndexCount, 6 * (count - 1));
  Ogre::SubMesh* sub = group.m_pTraceEntity->getMesh()->getSubMesh(0);
  EXPECT_EQ(sub->vertexData->vertexCount, 2 * count);
  EXPECT_EQ(sub->indexData->indexCount, 6 * (count - 1));

  // The indices reach the last vertex: each segment's quad joins its two
  // points' pairs.
  Ogre::HardwareIndexBuffer* indexBuffer = sub->indexData->indexBuffer.get();
  const std::vector<uint8_t> bytes = ReadBuffer(indexBuffer, 6 * (count - 1) * indexBuffer->getIndexSize());
  std::vector<size_t> indices(6 * (count - 1));
  for (size_t k = 0; k < indices.size(); ++k) {
    if (indexBuffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT) {
      uint32_t value;
      std::memcpy(&value, bytes.data() + 4 * k, 4);
      indices[k] = value;
    } else {
      uint16_t value;
      std::memcpy(&value, bytes.data() + 2 * k, 2);
      indices[k] = value;
    }
  }
  for (size_t i : {size_t{0}, size_t{32767}, size_t{32768}, count - 2}) {
    const size_t b = 2 * i;
    const std::vector<size_t> quad(indices.begin() + 6 * i, indices.begin() + 6 * i + 6);
    EXPECT_EQ(quad, (std::vector<size_t>{b, b + 1, b + 3, b + 3, b + 2, b})) << "segment " << i;
  }
  EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), 2 * count - 1);

  // The vertices beyond 65,535 lie at their points, one on either side.
  Ogre::HardwareVertexBuffer* vertexBuffer = sub->vertexData->vertexBufferBinding->getBuffer(0).get();
  const std::vector<uint8_t> vertexBytes = ReadBuffer(vertexBuffer, 2 * count * 24);
  for (size_t i : {size_t{0}, size_t{32768}, size_t{36000}, count - 1}) {
    Ogre::Vector3 sides[2];
    for (int k = 0; k < 2; ++k) {
      float position[3];
      std::memcpy(position, vertexBytes.data() + (2 * i + k) * 24, 12);
      sides[k] = Ogre::Vector3(position[0], position[1], position[2]);
    }
    EXPECT_LT(((sides[0] + sides[1]) * 0.5f).distance(points[i].position), 1.0f) << "point " << i;
    EXPECT_GT(sides[0].distance(sides[1]), 0.0f) << "point " << i;
  }
  EXPECT_TRUE(e.renderOneFrame());
}

TEST_F(EarthBuildings, ALinkAlreadyGoneIsLoggedAndSkippedAtUnload) {
  StartScene();
  CEarth& e = *m_Earth;
  e.SetMode("Marvenspire", kEarthMapGeographical);
  ASSERT_FALSE(e.m_RotationLinks.empty());
  ASSERT_FALSE(e.m_RouteLinks.empty());
  // Something took the links out already.
  e.ClearParameterLink(e.m_RotationLinks.front());
  e.ClearParameterLink(e.m_RouteLinks.front());
  const int before = m_Log.Count(": id not found.");
  e.SetMode("Ambrosen", kEarthMapGeographical);
  EXPECT_EQ(m_Log.Count(": id not found."), before + 2);
  EXPECT_TRUE(e.m_RotationLinks.empty());
  EXPECT_TRUE(e.m_RouteLinks.empty());
  EXPECT_TRUE(e.m_FountainLinks.empty());
  // The other speeds no longer reach the (gone) nodes.
  e.m_TuningControl.GetOrCreateParameter("Rotation.Rotation_LondonEye01Speed", 0.0f);
  EXPECT_TRUE(e.m_RotatingNodes.empty());
}

// The name part of a pump dummy ("Pump_Dummy01_<part>") stands for itself
// among the pump nodes, whatever characters it holds and however long it is;
// a node that only a pattern reading of the part would take gets nothing.
TEST_F(EarthBuildings, APumpDummysNamePartStandsForItself) {
  StartScene();
  CEarth& e = *m_Earth;
  Ogre::SceneManager* sm = e.m_pSceneMgr;
  struct Case {
    std::string part;
    std::string decoy;  // a pump whose name a pattern reading would take; "" for none
  };
  const std::vector<Case> cases = {
      {"a+b", "Pump_aab1"}, {"x.z", "Pump_xyz1"}, {"st*", "Pump_s1"}, {"(1", ""}, {"[q", ""},
      {"*s", ""},           {"a|b", "Pump_xa"},
      {std::string(200000, 'w'), ""},  // deep enough to overflow a regex's recursion
  };
  for (const Case& c : cases) {
    const std::string what = c.part.substr(0, 12);
    const size_t buildings = e.m_BuildingNodes.size(), names = e.m_ModeBillboardNames.size(),
                 entries = e.m_Billboards.m_Entries.size();
    // A pump is a node whose name holds the part, beside one named like it
    // with five more characters.
    const std::string pump = "Pump_1" + c.part + "2";
    std::vector<Ogre::SceneNode*> made = {sm->getRootSceneNode()->createChildSceneNode("Pump_Dummy01_" + c.part)};
    for (const std::string& base : {pump, c.decoy}) {
      if (base.empty() || sm->hasSceneNode(base)) continue;
      made.push_back(sm->getRootSceneNode()->createChildSceneNode(base));
      made.push_back(made.back()->createChildSceneNode(base + "_Ctrl"));
    }
    EXPECT_NO_THROW(e.LoadPumps()) << what;
    std::vector<std::string> animated;
    for (Object* animation : e.m_Animations) animated.push_back(animation->m_Node->getName());
    EXPECT_EQ(animated, std::vector<std::string>{pump}) << what;

    // What the call added goes again (the product's mode has no pumps).
    for (Object* animation : e.m_Animations) delete animation;
    e.m_Animations.clear();
    e.m_BuildingNodes.resize(buildings);
    e.m_ModeBillboardNames.resize(names);
    auto& list = e.m_Billboards.m_Entries;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(entries), list.end());
    for (auto it = made.rbegin(); it != made.rend(); ++it) sm->destroySceneNode(*it);
  }
}

// An airplane light ("bb2_") gets a listener only with a billboard entry,
// keeps the one listener it has when it is walked again, and takes over
// from another list's listener by taking the light out of that list; the
// entries leave with the node.
TEST_F(EarthBuildings, ABillboardLightHasOneListenerAndOnlyWithAnEntry) {
  StartScene();
  CEarth& e = *m_Earth;
  Ogre::SceneManager* sm = e.m_pSceneMgr;
  auto& entries = e.m_Billboards.m_Entries;
  const size_t before = entries.size();
  auto entriesOf = [](const CBillBoard& list, const Ogre::SceneNode* node) {
    return std::count_if(list.m_Entries.begin(), list.m_Entries.end(),
                         [node](const CBillBoard::Entry& entry) { return entry.node == node; });
  };
  Ogre::SceneNode* plane = sm->getRootSceneNode()->createChildSceneNode("TestPlane");
  Ogre::SceneNode* light = plane->createChildSceneNode("bb2_TestLight");

  // With the camera on no node there is no entry, and so no listener.
  Ogre::SceneNode* cameraNode = e.m_pCamera->getParentSceneNode();
  ASSERT_NE(cameraNode, nullptr);
  cameraNode->detachObject(e.m_pCamera);
  e.AddBillboardNodes(plane);
  cameraNode->attachObject(e.m_pCamera);
  EXPECT_FALSE(light->getInheritOrientation());
  EXPECT_EQ(light->getListener(), nullptr);
  EXPECT_EQ(entries.size(), before);

  // Walked again, the light keeps its listener.
  e.AddBillboardNodes(plane);
  Ogre::Node::Listener* first = light->getListener();
  ASSERT_NE(dynamic_cast<LightBillboardListener*>(first), nullptr);
  e.AddBillboardNodes(plane);
  EXPECT_EQ(light->getListener(), first);
  EXPECT_EQ(entriesOf(e.m_Billboards, light), 2);

  // A light that another list served leaves that list.
  CBillBoard other;
  Ogre::SceneNode* shared = plane->createChildSceneNode("bb2_TestShared");
  other.AddEntry(shared, cameraNode, CBillBoard::MODE_BASE_ORIENTATION);
  shared->setListener(new LightBillboardListener(&other));
  e.AddBillboardNodes(shared);
  auto* taken = dynamic_cast<LightBillboardListener*>(shared->getListener());
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->m_pBillboards, &e.m_Billboards);
  EXPECT_EQ(entriesOf(other, shared), 0);
  EXPECT_EQ(entriesOf(e.m_Billboards, shared), 1);

  sm->destroySceneNode(shared);
  sm->destroySceneNode(light);
  sm->destroySceneNode(plane);
  EXPECT_EQ(entries.size(), before);
}

}  // namespace
