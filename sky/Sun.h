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

  Ogre::SceneNode* m_pNode = nullptr;  // not owned
  Ogre::Light* m_pLight = nullptr;     // not owned
  float m_Scale = 1.0f;
};
