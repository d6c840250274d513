// The Sun for test programs built before the sky library exists: the node
// is set by the test, and the direction follows the node's position as the
// header describes it.
#include <OgreSceneNode.h>

#include "sky/Sun.h"

CSun::CSun() = default;
CSun::~CSun() = default;

void CSun::Init(Ogre::SceneManager*, TuningControl*) {}

Ogre::Vector3 CSun::GetDirection() const {
  if (!m_pNode) return Ogre::Vector3::UNIT_Y;
  return m_pNode->getPosition().normalisedCopy();
}
