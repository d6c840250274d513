// The Sun: its node "bb2_Sun01" and the scene's light "Sun", turned every
// frame toward the point where the Sun stands in the zenith, so that day and
// night on the globe follow the real time.
#pragma once

#include <OgreVector.h>

namespace Ogre {
class Light;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class CEarthCameraManager;
class TuningControl;

class CSun {
 public:
  CSun();
  virtual ~CSun();
  CSun(const CSun&) = delete;
  CSun& operator=(const CSun&) = delete;

  // Finds the node "bb2_Sun01" and the light "Sun" of the scene.
  void Init(Ogre::SceneManager* sceneManager, TuningControl* tuning);
  // Unit vector from the globe's centre toward the Sun; (0, 1, 0) before
  // the node is found.
  Ogre::Vector3 GetDirection() const;
  // Once a frame: the Sun to the subsolar point of now, the light along it.
  void Update(CEarthCameraManager* cameras, float timeScale);
  // Turns the light "Sun" along minus the Sun's direction.
  void PointLight();
  // The Sun's place on the sky sphere for now.
  static Ogre::Vector3 ComputePosition();

  // Radius of the sky sphere on which the Sun stands.
  static constexpr float kSkyRadius = 3.0e8f;

  Ogre::SceneNode* m_pNode = nullptr;  // not owned
  Ogre::Light* m_pLight = nullptr;     // not owned
  Ogre::Vector3 m_Position = Ogre::Vector3::ZERO;
  float m_TimeScale = 1.0f;
  float m_Scale = 1.0f;
};
