// The pulsing location mark: one camera-facing billboard with "mark.png"
// that marks the place the camera flies to. Shown, it starts large and fades
// in, shrinks to its small size, holds there for a moment, fades out and
// hides itself. While it is visible the scene counts as animating.
#pragma once

#include <OgreVector.h>

#include "Engine/Power/PowerManager.h"
#include "Engine/Power/ScaledTimer.h"
#include "Engine/TuningControl/TuningControlListener.h"

namespace Ogre {
class BillboardSet;
class Node;
class SceneManager;
}  // namespace Ogre

class CEarthMark : public CPowerManagerObject, public CTuningControlListener {
 public:
  CEarthMark(Ogre::SceneManager* sceneManager, TuningControl* tuning);
  ~CEarthMark() override;
  CEarthMark(const CEarthMark&) = delete;
  CEarthMark& operator=(const CEarthMark&) = delete;

  // Shows the mark at a scene position and restarts its animation; the
  // clock runs at speed times the frame clock (a speed that is not above 0
  // runs at the frame clock's pace, so that the mark always ends). Stops
  // following a node.
  void Show(float scale, float speed, const Ogre::Vector3& position);
  // Once a frame; nothing while hidden.
  void Update();
  void Hide();
  void SetAlpha(float alpha);
  // The scene's fog on the material "Mark": in force when fogged, overridden
  // when not.
  static void SetFogOverride(bool fogged);

  bool IsAnimating() override;
  bool IsBusy() override { return false; }

  void SetSizeLimits(float minSize, float maxSize) {
    m_SizeMin = minSize;
    m_SizeMax = maxSize;
  }
  void SetAlphaIncTime(float seconds) { m_AlphaIncTime = seconds; }
  void SetAlphaDecTime(float seconds) { m_AlphaDecTime = seconds; }
  void SetResizeTime(float seconds) { m_ResizeTime = seconds; }
  void SetMinSizeTime(float seconds) { m_MinSizeTime = seconds; }

  // The billboard's side length at this moment (for the owner and tests).
  float GetSize() const;

  float m_AlphaIncTime = 0.3f;
  float m_AlphaDecTime = 0.2f;
  float m_ResizeTime = 1.0f;
  float m_MinSizeTime = 1.0f;
  float m_SizeMin = 150.0f;
  float m_SizeMax = 500.0f;
  // The divisor of all sizes: the user camera's zoom scale. One that is not
  // above 0 counts as 1.
  float m_ZoomScale = 1.0f;
  float m_Scale = 1.0f;
  Ogre::SceneManager* m_pSceneManager;
  Ogre::BillboardSet* m_pSet = nullptr;
  Ogre::Node* m_pFollowNode = nullptr;
  CScaledTimer m_Clock;
  float m_StartTime = 0.0f;
  // The alpha last given (read back where the program takes it).
  float m_Alpha = 0.0f;

 private:
  void SetSize(float size);
  float ZoomDivisor() const;
};
