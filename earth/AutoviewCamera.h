// The automatic tour camera: it drives the view while the user does not.
//
// The camera flies slowly along a great circle around the globe (the world
// origin), now and then bends its course by a random angle, and sways its
// heading and tilt with smooth noise while the picture turns slowly about
// the view axis. Its whole motion is a function of its two clocks, which run
// on scene time scaled by the tour speed: the writers of the tour speed set
// the speed of both m_Clock and m_DirectionTimer (also while the tour is not
// shown; the next Attach then gives the direction timer its saved speed back).
//
// The orbit frame m_Orbit has the axes X, Y, Z: Y points from the origin to
// the camera, the camera moves toward -Z. The node stands at Y * m_OrbitRadius
// with the orientation m_Orbit turned, in its own space, by the frame's
// heading sway (about Y), tilt (about X) and roll (about Z).
//
// The scene constructs it with the main Ogre camera, the tuning tree, the
// field-of-view key and the mid zoom scale; links the turn parameters to
// SetChangeDirParameters and the forward speed to m_MoveAngleSpeed; calls
// Randomize; and hands it to the camera manager, which attaches it and calls
// Update once a frame while it is active. It has no gestures.
#pragma once

#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <string>

#include "Engine/Power/ScaledTimer.h"
#include "earth/EarthCamera.h"

class CEarthAutoviewCamera : public CEarthCamera {
 public:
  // Links "Camera.Earth.OrbitRadius", "Camera.Earth.ObjectRadius" and fovKey
  // (the field of view becomes its value divided by scaleMid). The first
  // pause between turns is 100 to 120 units of tour time.
  CEarthAutoviewCamera(Ogre::Camera* camera, TuningControl* tuning, const std::string& fovKey,
                       float scaleMid);

  // CPowerManagerObject: the tour always animates and is never busy.
  bool IsAnimating() override;
  bool IsBusy() override;

  // CEarthCamera
  // Field of view m_FOV * m_ZoomScale and the clip distances below.
  void UpdateProjection() override;
  // Attaches, then continues from the place and heading of the pose at the
  // camera's own distance.
  void SetPose(Ogre::Camera* camera, const Ogre::Vector3& position,
               const Ogre::Quaternion& orientation) override;
  // Resumes the pause toward the next turn, draws new sway phases and
  // attaches as the base does.
  void Attach(Ogre::Camera* camera) override;
  // Freezes the pause toward the next turn, then detaches as the base does.
  void Detach() override;
  // One frame of the tour; nothing while the tour speed is 0.
  void Update() override;
  // The node is placed by Update alone.
  void UpdatePosition() override;
  void SetZoom(float zoom) override;
  void SetZoomScale(float factor) override;
  bool IsMoving() override;
  // Near (orbit radius - globe radius) / 2, far twice the orbit radius; kept
  // positive with near < far whatever the tuning says.
  void UpdateClipDistances(ClipDistances& out) override;

  // One step of the random turns.
  virtual void UpdateDirectionChange();
  // A random start orientation.
  virtual void Randomize();

  // One step of the forward motion along the orbit.
  void MoveOrbit();
  // The pauses between turns last minTime to maxTime units of tour time;
  // the turns bend the course by minAngleDegrees to maxAngleDegrees at a
  // mean angular speed of angleSpeed radians per unit of tour time. Ends a
  // running turn and starts a new pause.
  void SetChangeDirParameters(float minTime, float maxTime, float minAngleDegrees,
                              float maxAngleDegrees, float angleSpeed);

  // The field of view the engine is given: m_FOV * m_ZoomScale, kept
  // strictly between 0 and pi.
  float GetUsableFOV();

  CScaledTimer m_Clock;           // tour time
  CScaledTimer m_DirectionTimer;  // counts up to 0, then a turn starts
  Ogre::Quaternion m_Orbit = Ogre::Quaternion::IDENTITY;
  float m_OrbitRadius = 0.0f;
  float m_ObjectRadius = 0.0f;
  // Random turns (angles in radians).
  float m_ChangeDirMinTime = 100.0f;
  float m_ChangeDirMaxTime = 120.0f;
  float m_ChangeDirMinAngle;
  float m_ChangeDirMaxAngle;
  float m_ChangeDirAngleSpeed = 0.05f;
  float m_TurnRemaining = 0.0f;  // a turn runs while above 0
  float m_TurnStart = 0.0f;      // m_Clock reading at the start of the turn
  float m_TurnFrequency = 0.0f;  // pi / turn duration
  bool m_TurnPositive = true;
  // Forward speed, radians per unit of tour time.
  float m_MoveAngleSpeed = 0.01f;
  // Sway: the second noise coordinate of heading and tilt, the roll's time
  // offset.
  float m_YawPhase = 0.0f;
  float m_PitchPhase = 0.0f;
  float m_RollPhase = 0.0f;
  // Projection.
  float m_FOV = 0.0f;
  float m_ZoomScale = 1.0f;
  // The node's turns of the current frame.
  float m_Yaw = 0.0f;
  float m_PitchAngle = 0.0f;
  float m_Roll = 0.0f;

 private:
  // Guards against tuning values the tour cannot take; each is logged once.
  enum Guard {
    GUARD_SCALE = 1,
    GUARD_FOV_RANGE = 2,
    GUARD_CLIP = 4,
    GUARD_TURN = 8,
    GUARD_ORBIT = 16,
  };
  void ReportGuard(Guard guard, const char* signature, const std::string& what);

  // Sets the pause toward the next turn from the current time range.
  void RestartPause();
  void NewPhases();
  // Takes the orbit frame with the axes y and z (x = y x z) after making
  // them orthonormal; a frame that is degenerate or not finite is refused.
  bool SetOrbitAxes(Ogre::Vector3 y, Ogre::Vector3 z);
  // The frame clock's frame length scaled by the tour speed.
  float TourDelta() const;
  // The node at Y * m_OrbitRadius with the orientation m_Orbit.
  void PlaceNode();
  // The heading, tilt and roll at the tour time, applied to the node.
  void ApplySway();

  std::string m_FOVKey;
  unsigned m_ReportedGuards = 0;
};
