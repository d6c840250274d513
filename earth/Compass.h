// The compass of the scene: once a frame, the angle by which geographic
// north is turned on the screen. It draws nothing itself; the drawn compass
// of the application derives from it and turns its needle by minus the
// angle.
//
// North is the globe's +Z axis and the globe's centre is the origin. Three
// views are known: the user's orbit (north measured at a point of the globe
// under the drawn compass), the automatic tour (the globe's axis as seen in
// the image) and the sky view of an observer under the camera.
#pragma once

#include <OgreVector.h>

#include "Engine/Power/PowerManager.h"
#include "Engine/TuningControl/TuningControlListener.h"

namespace Ogre {
class Camera;
class Viewport;
}  // namespace Ogre

class CCompass : public CPowerManagerObject, public CTuningControlListener {
 public:
  explicit CCompass(TuningControl* tuning);
  ~CCompass() override = default;

  bool IsAnimating() override { return false; }
  bool IsBusy() override { return false; }

  // Recomputes m_Angle for the camera; nothing without a camera or while
  // disabled.
  virtual void Update(Ogre::Camera* camera);
  virtual void SetEnabled(bool enabled) { m_Enabled = enabled; }

  // The viewport point (x and y in [0, 1], y downward) at which the user
  // view measures north: the screen centre at small scales, sliding down to
  // the drawn compass's centre as the scale grows from 0.29 to 0.39. The
  // viewport may be null.
  Ogre::Vector2 GetProbePoint(const Ogre::Viewport* viewport) const;

  // Signed angle from north to the screen's upward direction about the
  // outward vertical; 0 while north is straight up.
  float m_Angle = 0.0f;
  // The user camera's scale for the current zoom (set as the zoom changes).
  float m_Scale = 1.0f;
  bool m_Enabled = true;
  float m_EarthRadius = 0.0f;
  float m_BackgroundSize = 0.0f;
  float m_BottomMargin = 0.0f;
  bool m_TourMode = false;
  bool m_SkyMode = false;

 private:
  void UpdateSky(Ogre::Camera* camera);
  void UpdateTour(Ogre::Camera* camera);
  void UpdateUser(Ogre::Camera* camera);
};
