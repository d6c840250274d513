/*
 * Drives the ship and icebreaker fleets found in the main scene. InitFleet turns numbered nodes
 * into ShipRecords, each with an optional wake and pick volume, and turns numbered route points
 * into closed spline routes. Each Update moves both fleets through MoveShips: it starts idle ships
 * on a free random route via StartOnRoute, advances active ones with MoveShip, and uses IsSeen so
 * that a ship is shown or retired only while the camera cannot see it. Records point into the
 * owned route vectors through raw pointers, and a route's inUse flag keeps it to one ship at a
 * time. Pause, Resume and the selection calls only change visibility and the selected flag, and a
 * selected ship is frozen in place.
 */
#include "earth/environment/ShipControl.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <cmath>

#include "Engine/util/EngineUtils.h"
#include "Engine/util/MaterialUtils.h"
#include "platform/Random.h"
#include "shared/Format.h"

namespace {

// Equals the float machine epsilon; Update treats a step no larger than it as no time passed.
constexpr float kEpsilon = 1.1920929e-7f;

bool HasNode(Ogre::SceneManager* sceneManager, const std::string& name) {
  return sceneManager && sceneManager->hasSceneNode(name);
}

// Builds the rotation whose Z axis is zAxis and whose Y axis is yAxis with its part along zAxis
// removed, with X = Y × Z. The removal is exact only for a zAxis of unit length. When yAxis is
// nearly parallel to zAxis, GetPerpendicular supplies the Y axis instead.
Ogre::Quaternion FromAxes(const Ogre::Vector3& yAxis, const Ogre::Vector3& zAxis) {
  // Y is kept at right angles to Z so that the three axes form a rotation.
  Ogre::Vector3 y = yAxis - zAxis * zAxis.dotProduct(yAxis);
  if (y.squaredLength() < 1e-12f) y = GetPerpendicular(zAxis);
  y.normalise();
  return Ogre::Quaternion(y.crossProduct(zAxis), y, zAxis);
}

}  // namespace

CShipControl::CShipControl(Ogre::Camera* camera, TuningControl* tuning, CObjectPicker* picker)
    : CTuningControlListener(tuning), m_pSceneManager(GetMainSceneManager()), m_pCamera(camera), m_pPicker(picker) {
  // Without a scene manager both fleets stay empty and no parameter is linked, so Update has
  // nothing to move.
  if (!m_pSceneManager) return;
  InitFleet(m_Ships, m_ShipRoutes, "Ship", "Ship_Route");
  InitFleet(m_Icebreakers, m_IcebreakerRoutes, "Icebreaker", "Icebreaker_Route");
  GetParameter("Ships.Radius", 18550.0f);
  GetParameter("Ships.Speed", 0.0005f);
  AddParameterLink("Ships.Radius", [this](float value) { SetRadius(value); });
  AddParameterLink("Ships.Speed", [this](float value) { SetSpeed(value); });
}

CShipControl::~CShipControl() {
  if (m_pPicker) {
    for (const auto& object : m_PickObjects) m_pPicker->RemoveObject(object);
  }
  m_PickObjects.clear();
}

void CShipControl::InitFleet(std::vector<ShipRecord>& list, std::vector<std::unique_ptr<ShipRoute>>& routes,
                             const std::string& shipName, const std::string& routeName) {
  // Ship nodes are numbered from 01 with no gaps: the first missing name ends the scan. For
  // example, when only "Ship01" and "Ship02" exist, "Ship03" ends it.
  for (unsigned n = 1;; ++n) {
    const std::string name = FormatString("%s%02u", shipName.c_str(), n);
    if (!HasNode(m_pSceneManager, name)) break;
    Ogre::SceneNode* node = m_pSceneManager->getSceneNode(name);
    // Every ship starts hidden; MoveShips shows it only while the camera cannot see it.
    node->setVisible(false, true);
    for (Ogre::MovableObject* object : node->getAttachedObjects()) object->setRenderQueueGroup(53);

    list.emplace_back();
    list.back().node = node;
    // The wake-speed link captures this index and not a reference, because later emplace_back
    // calls can move the records and a reference would dangle.
    const size_t index = list.size() - 1;
    for (Ogre::Node* child : node->getChildren()) {
      ShipRecord& record = list[index];
      auto* childNode = static_cast<Ogre::SceneNode*>(child);
      const std::string& childName = childNode->getName();
      // Children named "ShipWaves..." carry the wake entity. Each gets its own clone of the
      // "Ship_Waves 01" material, which MoveShip scrolls for that ship alone.
      if (childName.compare(0, 9, "ShipWaves") == 0) {
        if (childNode->numAttachedObjects() == 0) continue;
        auto* wake = dynamic_cast<Ogre::Entity*>(childNode->getAttachedObject(0));
        if (!wake) continue;
        const std::string material = "Ship_Waves_" + wake->getName() + "_clone";
        if (CloneMaterial("Ship_Waves 01", material, "Marvenspire")) wake->setMaterialName(material, "Marvenspire");
        wake->setRenderQueueGroup(53);
        record.wake = wake;
        // The link's first call sets the speed at once.
        AddParameterLink("Ships.WavesSpeed." + wake->getName(),
                         [&list, index](float value) { list[index].wakeSpeed = value; });
      } else if (childName.compare(0, 3, "HV_") == 0) {
        // Children named "HV_..." are pick volumes. The picker objects made for them are kept for
        // the destructor, and the first ID of the first object becomes the record's objectID for
        // SelectShips and FindShipNode. Without one, objectID stays 0.
        if (m_pPicker) {
          const auto made = m_pPicker->PrepareObjects(childName, m_pPicker->m_pSceneManager, false);
          m_PickObjects.insert(m_PickObjects.end(), made.begin(), made.end());
          if (!made.empty() && !made.front()->m_IDs.empty()) record.objectID = *made.front()->m_IDs.begin();
        }
        // A volume that no picker took is not drawn.
        if (m_pSceneManager->hasEntity(childName)) m_pSceneManager->destroyEntity(childName);
      }
    }
  }

  // Route points are named like "Ship_Route02_03" (route 2, point 3), each numbered from 01
  // without gaps. They are stored as unit vectors, so m_Radius scales the route onto the globe.
  // Each route draws its sailing direction at random.
  for (unsigned r = 1;; ++r) {
    auto route = std::make_unique<ShipRoute>();
    route->forward = (plat::rand() & 1) != 0;
    const std::string first = FormatString("%s%02u_%02u", routeName.c_str(), r, 1u);
    if (!HasNode(m_pSceneManager, first)) break;
    for (unsigned p = 1;; ++p) {
      const std::string pointName = FormatString("%s%02u_%02u", routeName.c_str(), r, p);
      if (!HasNode(m_pSceneManager, pointName)) break;
      Ogre::SceneNode* point = m_pSceneManager->getSceneNode(pointName);
      route->path.AddPoint(point->getPosition().normalisedCopy());
      if (p != 1) DestroyEntitiesRecursive(point);
    }
    Ogre::SceneNode* start = m_pSceneManager->getSceneNode(first);
    // The start point is added once more with the second argument set, closing the loop, and its
    // marker entities are destroyed only after this last read.
    route->path.AddPoint(start->getPosition().normalisedCopy(), true);
    DestroyEntitiesRecursive(start);
    routes.push_back(std::move(route));
  }
}

void CShipControl::Update(float dt) {
  if (m_Paused || dt <= kEpsilon) return;
  MoveShips(m_Ships, m_ShipRoutes, dt);
  MoveShips(m_Icebreakers, m_IcebreakerRoutes, dt);
}

// Places direct children by combining the node's full transform with each child's own position,
// scale and orientation, so deeper descendants are left out of the box. A node with nothing
// attached gets a box holding only its derived position.
Ogre::AxisAlignedBox CShipControl::WorldBox(Ogre::SceneNode* node) {
  // From the node's current pose: the scene graph's own boxes are those of
  // the last frame drawn.
  Ogre::AxisAlignedBox box;
  const Ogre::Affine3 transform = node->_getFullTransform();
  auto add = [&box](Ogre::SceneNode* owner, const Ogre::Affine3& full) {
    for (Ogre::MovableObject* object : owner->getAttachedObjects()) {
      Ogre::AxisAlignedBox local = object->getBoundingBox();
      local.transform(full);
      box.merge(local);
    }
  };
  add(node, transform);
  for (Ogre::Node* child : node->getChildren()) {
    Ogre::Affine3 local;
    local.makeTransform(child->getPosition(), child->getScale(), child->getOrientation());
    add(static_cast<Ogre::SceneNode*>(child), transform * local);
  }
  if (box.isNull()) box.merge(node->_getDerivedPosition());
  return box;
}

bool CShipControl::IsSeen(Ogre::SceneNode* node) const {
  if (!m_pCamera || !node) return false;
  if (!m_pCamera->isVisible(WorldBox(node))) return false;
  const Ogre::Vector3 p = node->_getDerivedPosition();
  const Ogre::Vector3 camera = m_pCamera->getDerivedPosition();
  // The globe's centre is the origin, so a positive dot product of the position with the direction
  // to the camera puts the camera above the ship's horizon plane.
  return p.dotProduct(camera - p) > 0.0f;
}

// Example: with a length of 10, a distance of 3 on a reversed route gives d = 7. A distance of 12
// is clamped to 10, which wraps to 0 on a forward route and becomes 0 on a reversed one as well.
Ogre::Vector3 CShipControl::PointAt(ShipRoute& route, float distance) {
  const float length = route.Length();
  float d = distance >= length ? length : distance;
  if (!route.forward) d = length - d;
  // The path answers within [0, length): the end is the start of the loop.
  if (d >= length) d = 0.0f;
  if (d < 0.0f) d = 0.0f;
  Ogre::Vector3 point = Ogre::Vector3::UNIT_Z;
  if (!route.path.GetPointAt(d, point)) {
    // A route of one point, or of points that coincide, has no length: its
    // ship stays at that point.
    const std::vector<CSplinePath::PathPoint>& points = route.path.GetPoints();
    if (points.size() > 1) point = points[1].position;
  }
  return point;
}

// Places the ship at a random distance in [0, length], scaling plat::rand() by 32767. It then
// steps twice, so p0 and p1 give a heading: the node faces from p0 to p1, with the radial p1 as
// its Z axis. shown is cleared, so the hidden node appears only once it is out of sight.
void CShipControl::StartOnRoute(ShipRecord& record, ShipRoute* route, float dt) {
  route->inUse = true;
  record.route = route;
  record.active = true;
  const float length = route->Length();
  record.distance = static_cast<float>(plat::rand()) / 32767.0f * length;
  record.laps = 0;
  record.shown = false;
  const Ogre::Vector3 p0 = PointAt(*route, record.distance);
  record.distance += dt * m_Speed;
  const Ogre::Vector3 p1 = PointAt(*route, record.distance);
  record.distance += dt * m_Speed;
  record.node->setPosition(p1 * m_Radius);
  record.node->setOrientation(FromAxes((p1 - p0).normalisedCopy(), p1));
}

// For each active record: an unseen ship not yet shown is made visible and moved, and a seen ship
// is moved and kept. An unseen ship that has finished at least one lap is hidden, deactivated and
// frees its route. An inactive record tries up to 10 random routes and stays idle this frame if
// every pick was in use.
void CShipControl::MoveShips(std::vector<ShipRecord>& list, std::vector<std::unique_ptr<ShipRoute>>& routes,
                             float dt) {
  for (ShipRecord& record : list) {
    if (record.active) {
      const bool seen = IsSeen(record.node);
      if (!record.shown && !seen) {
        record.node->setVisible(true, true);
        record.shown = true;
        MoveShip(record, dt);
      } else {
        MoveShip(record, dt);
        // A ship in sight is never retired, even after its lap, so it does not vanish in front of
        // the camera.
        if (seen) continue;
      }
      if (record.laps > 0) {
        record.node->setVisible(false, true);
        record.active = false;
        if (record.route) record.route->inUse = false;
        record.route = nullptr;
      }
      continue;
    }
    if (routes.empty()) continue;
    record.route = nullptr;
    for (int attempt = 0; attempt < 10; ++attempt) {
      ShipRoute* route = routes[static_cast<size_t>(plat::rand()) % routes.size()].get();
      if (route->inUse) continue;
      StartOnRoute(record, route, dt);
      break;
    }
  }
}

// Only one lap is subtracted per call: if dt*m_Speed exceeds the length, the distance stays beyond
// it and PointAt clamps it. The new Y axis is 90% of the old one plus 10% of the heading, so a
// sharp bend is turned into over several frames.
void CShipControl::MoveShip(ShipRecord& record, float dt) {
  if (record.selected || !record.route) return;
  ShipRoute& route = *record.route;
  const float length = route.Length();
  record.distance += dt * m_Speed;
  if (length > 0.0f && record.distance >= length) {
    ++record.laps;
    record.distance -= length;
  }
  const Ogre::Vector3 current = record.node->getPosition().normalisedCopy();
  const Ogre::Vector3 target = PointAt(route, record.distance).normalisedCopy();
  const Ogre::Vector3 heading = (target - current).normalisedCopy();
  const Ogre::Vector3 y = (record.node->getOrientation().yAxis() * 0.9f + heading * 0.1f).normalisedCopy();
  record.node->setPosition(target * m_Radius);
  record.node->setOrientation(FromAxes(y, target));

  if (!record.wake) return;
  // fmod keeps the sign of its first argument, so with a positive wakeSpeed the scroll stays in
  // (-1, 0].
  record.wakeScroll = std::fmod(record.wakeScroll - dt * record.wakeSpeed, 1.0f);
  if (record.wake->getNumSubEntities() == 0) return;
  Ogre::Pass* pass = FirstPass(record.wake);
  if (!pass) return;
  // With a vertex program, the scroll goes into its texture_scroll_v constant when declared;
  // otherwise the first texture unit is scrolled directly.
  if (pass->hasVertexProgram()) {
    SetGpuParameterIfPresent(pass->getVertexProgramParameters(), "texture_scroll_v", record.wakeScroll);
  } else if (pass->getNumTextureUnitStates() > 0) {
    pass->getTextureUnitState(0)->setTextureScroll(0.0f, record.wakeScroll);
  }
}

void CShipControl::Pause() {
  for (auto* list : {&m_Ships, &m_Icebreakers})
    for (ShipRecord& record : *list)
      if (record.node) record.node->setVisible(false, true);
  m_Paused = true;
}

// Restores each node to its shown flag, so ships still waiting to be shown stay hidden.
void CShipControl::Resume() {
  for (auto* list : {&m_Ships, &m_Icebreakers})
    for (ShipRecord& record : *list)
      if (record.node) record.node->setVisible(record.shown, true);
  m_Paused = false;
}

// Adds to any earlier selection and flags every matching record in both fleets. Records without a
// pick volume keep objectID 0, so an ID of 0 selects all of them.
void CShipControl::SelectShips(int objectID) {
  for (auto* list : {&m_Ships, &m_Icebreakers})
    for (ShipRecord& record : *list)
      if (record.objectID == objectID) record.selected = true;
}

void CShipControl::ClearSelection() {
  for (auto* list : {&m_Ships, &m_Icebreakers})
    for (ShipRecord& record : *list) record.selected = false;
}

// Returns the first match, with ships searched before icebreakers, or nullptr when no record
// matches.
Ogre::SceneNode* CShipControl::FindShipNode(int objectID) {
  for (auto* list : {&m_Ships, &m_Icebreakers})
    for (ShipRecord& record : *list)
      if (record.objectID == objectID) return record.node;
  return nullptr;
}
