// The full-screen fade rectangle of the start-up: the screen starts black
// and clears along a cosine curve.
#pragma once

#include <OgreMaterial.h>

#include "Engine/Power/ScaledTimer.h"

namespace Ogre {
class Rectangle2D;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class RectFader {
 public:
  // rise: seconds from clear toward opaque; fall: seconds from opaque to
  // clear.
  RectFader(Ogre::SceneManager* sceneManager, float rise, float fall);
  // Detaches and destroys the rectangle and its node (while the scene
  // manager exists) and removes the cloned material.
  ~RectFader();
  RectFader(const RectFader&) = delete;
  RectFader& operator=(const RectFader&) = delete;

  // The rectangle over the whole screen with a clone of "SimpleColored",
  // in render queue group 105 (after the overlays).
  void CreateRectangle();
  // The colour's alpha, given to the fragment program's "color".
  void SetAlpha(float a);
  // Once a frame: the alpha for the time since the fade started; the node
  // is hidden once the fade is over.
  void Update();

  float m_Rise = 0.0f;
  float m_Fall = 2.0f;
  Ogre::SceneManager* m_pSceneManager = nullptr;
  Ogre::SceneNode* m_pNode = nullptr;
  Ogre::Rectangle2D* m_pRectangle = nullptr;
  Ogre::MaterialPtr m_Material;
  float m_Colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  CScaledTimer m_Timer;
};
