// The ships and icebreakers of the buildings mode: hulls, wakes and pick
// volumes from the ships scene, each sailing a closed route of its kind at a
// constant speed. A ship takes a new route, and appears or disappears, only
// while the camera cannot see it. Main thread only.
#pragma once

#include <OgreAxisAlignedBox.h>
#include <OgreVector.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Picker/ObjectPicker.h"
#include "Engine/TuningControl/TuningControlListener.h"
#include "Engine/util/SplinePath.h"

namespace Ogre {
class Camera;
class Entity;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class CShipControl : public CTuningControlListener {
 public:
  // A closed loop of unit vectors (its last point repeats the first).
  struct ShipRoute {
    CSplinePath path;
    bool inUse = false;
    // Sailed in the order of its points when set, in reverse when clear.
    bool forward = true;
    float Length() const { return path.GetLength(); }
  };

  struct ShipRecord {
    bool active = false;
    bool shown = false;
    bool selected = false;
    Ogre::SceneNode* node = nullptr;
    ShipRoute* route = nullptr;
    float distance = 0.0f;
    int laps = 0;
    Ogre::Entity* wake = nullptr;
    float wakeSpeed = 0.0f;
    float wakeScroll = 0.0f;
    int objectID = 0;
  };

  // Builds the fleets from the main scene manager's nodes "Ship01"...,
  // "Icebreaker01"... and their routes; without a scene manager the control
  // is empty.
  CShipControl(Ogre::Camera* camera, TuningControl* tuning, CObjectPicker* picker);
  // Takes the pick volumes out of the picker; the ship nodes stay in the
  // scene.
  ~CShipControl() override;

  void InitFleet(std::vector<ShipRecord>& list, std::vector<std::unique_ptr<ShipRoute>>& routes,
                 const std::string& shipName, const std::string& routeName);

  // Moves both fleets unless paused or dt is not above the float epsilon.
  void Update(float dt);
  void MoveShips(std::vector<ShipRecord>& list, std::vector<std::unique_ptr<ShipRoute>>& routes, float dt);
  void MoveShip(ShipRecord& record, float dt);

  void Pause();
  void Resume();
  void SelectShips(int objectID);
  void ClearSelection();
  Ogre::SceneNode* FindShipNode(int objectID);
  void SetRadius(float radius) { m_Radius = radius; }
  void SetSpeed(float speed) { m_Speed = speed; }

  // Whether the camera can see the ship's node: its box lies in the view
  // and its place faces the camera (a ship beyond the globe's horizon is
  // out of sight though the frustum holds it).
  bool IsSeen(Ogre::SceneNode* node) const;
  // The box of the node and its children's objects at the node's current
  // pose, in scene coordinates.
  static Ogre::AxisAlignedBox WorldBox(Ogre::SceneNode* node);
  // The route point at a distance travelled along the route in its sailing
  // direction.
  static Ogre::Vector3 PointAt(ShipRoute& route, float distance);

  Ogre::SceneManager* m_pSceneManager = nullptr;
  Ogre::Camera* m_pCamera = nullptr;
  std::vector<ShipRecord> m_Ships;
  std::vector<ShipRecord> m_Icebreakers;
  std::vector<std::unique_ptr<ShipRoute>> m_ShipRoutes;
  std::vector<std::unique_ptr<ShipRoute>> m_IcebreakerRoutes;
  bool m_Paused = false;
  float m_Speed = 0.0005f;
  float m_Radius = 18550.0f;
  CObjectPicker* m_pPicker = nullptr;
  std::vector<std::shared_ptr<CObjectPicker::CObject>> m_PickObjects;

 private:
  void StartOnRoute(ShipRecord& record, ShipRoute* route, float dt);
};
