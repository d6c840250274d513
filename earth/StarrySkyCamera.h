// The camera of an observer standing on the globe and looking at the sky.
//
// The node stands on the sphere of radius m_EarthRadius + m_ObserverHeight
// about the world origin; the local vertical U is the normalised position.
// The camera turns on the spot and zooming changes only the field of view.
// X and Z are the axes of the node's orientation; the camera looks along -Z.
// The node is turned only by rotations in its parent's space, by taking over
// a pose, and by going back to its saved initial state at each animation
// step.
//
// In the locked state the horizon stays level: the camera turns about U and
// tilts about X, between 1 degree above the nadir and 1 degree below the
// zenith. Gestures follow the user orbit camera: a pending rotation
// (m_Rotation) applied once a frame, grab-drags with coasting, and timed
// animations with a cosine ease: 1 a flight to a point, 2 the turn to north,
// 4 the straightening into the locked state.
//
// The scene constructs it with the main Ogre camera and the tuning tree,
// calls Init("StarrySky", root node) and hands it to the camera manager as
// the sky camera; the manager activates it through EnterFrom and calls
// Update once a frame while it is active.
#pragma once

#include <OgreQuaternion.h>
#include <OgreRay.h>
#include <OgreSphere.h>
#include <OgreVector.h>

#include <string>
#include <utility>

#include "Engine/Power/ScaledTimer.h"
#include "earth/EarthCamera.h"

class CStarrySkyCamera : public CEarthAnimableCamera {
 public:
  // Animation types of this camera.
  enum { kFlight = 1, kTurnToNorth = 2, kStraighten = 4 };

  CStarrySkyCamera(Ogre::Camera* camera, TuningControl* tuning);

  // Hangs the camera's node under parent (when given) and links the tuning
  // keys under "Camera." + name + ".": "FOV", "MinFOV" and "MaxFOV" (created
  // with 0.7, 0.3 and 1.3 when missing), "StartAngle" (degrees), then reads
  // "EarthRadius" once and links "ObserverHeight". The globe's centre is
  // the world origin, so parent is expected to stand there unturned (the
  // scene gives the root node).
  void Init(const std::string& name, Ogre::SceneNode* parent);

  // Activation by the camera manager. position: the globe point the old
  // camera looked at (the zero vector keeps the node's place); orientation:
  // the old camera's. From the sky family the orientation is taken over and
  // the field of view blends from the Ogre camera's current one over one
  // second; otherwise the observer stands upright, facing along the horizon
  // in the old camera's screen-up direction. A locked camera is then
  // levelled and tilted by m_StartAngle.
  void EnterFrom(Ogre::Camera* camera, const Ogre::Vector3& position,
                 const Ogre::Quaternion& orientation, bool fromSkyFamily);

  // The horizon lock. Locking levels the view and tilts it m_StartAngle
  // above the horizon, at once or as animation 4 (locked when it ends).
  // Unlocking keeps the view as it is, also halfway through a straightening.
  void SetLocked(bool locked, bool animated);

  // Sets m_Rotation to a turn by yaw about the vertical (the node's Y axis
  // when unlocked) and pitch about X (radians; positive looks up). Locked,
  // the pitch is cut so that the view stays between 1 degree above the
  // nadir and 1 degree below the zenith. Non-finite angles or a vertical
  // that cannot be formed leave m_Rotation as it is.
  void TurnBy(float yaw, float pitch);

  // The direction of the viewport point (x, y): the camera's ray through it
  // against a sphere about the camera of twice the near clip distance.
  // Returns the hit flag and the distance along the ray.
  std::pair<bool, float> PickDirection(float x, float y, Ogre::Sphere& sphere, Ogre::Ray& ray);

  // Gives the Ogre camera fov (vertical, radians), blended with
  // m_BlendStartFOV while a blend runs. An inactive camera leaves the Ogre
  // camera alone.
  void ApplyFOV(float fov);

  // Coasting after a released drag.
  void UpdateInertia();

  // The field of view at zoom z (clamped into [-1, 1]): m_FOV at 0,
  // m_MinFOV at 1, m_MaxFOV at -1.
  float GetFOVForZoom(float zoom) const;

  // CPowerManagerObject
  bool IsAnimating() override;
  bool IsBusy() override;

  // CEarthCamera
  void UpdateProjection() override;
  void Update() override;
  void UpdatePosition() override;
  // Turns the view by 1.1 * angle about the direction of the screen point;
  // nothing while locked.
  void Rotate(float angle, float x, float y) override;
  void Pan(float dx, float dy) override;
  void Pan(float x, float y, bool trackInertia) override;
  void EndPan(bool keepInertia) override;
  // Both complete a running straightening first.
  void LookAtAnimated(const Ogre::Vector3& point, float zoom) override;
  void StopRotation() override;
  void RotateToNorth(bool animated) override;
  void SetZoom(float zoom) override;
  void SetZoomScale(float factor) override;
  bool IsMoving() override;
  // Near 10000, far 330000000.
  void UpdateClipDistances(ClipDistances& out) override;
  // sqrt(field of view at the current zoom / m_FOV).
  float GetScale() override;

  // CEarthAnimableCamera: a straightening is not cancelled but completed at
  // once, so that the lock holds (also when the camera is detached).
  void StopAnimation() override;

  // Field of view (vertical, radians) at zoom 0, 1 and -1, and the zoom.
  float m_FOV = 0.7f;
  float m_MinFOV = 0.3f;
  float m_MaxFOV = 1.3f;
  float m_Zoom = 0.0f;
  // The observer's sphere.
  float m_EarthRadius = 0.0f;
  float m_ObserverHeight = 0.0f;
  // Gestures.
  float m_PanSpeed = 0.0005f;  // radians per unit of a relative pan
  CScaledTimer m_MotionTimer;
  bool m_Panning = false;
  Ogre::Vector3 m_PanGrabDirection = Ogre::Vector3::UNIT_Z;
  float m_LastPanSampleTime = 0.0f;
  Ogre::Quaternion m_Rotation = Ogre::Quaternion::IDENTITY;
  // Free (speed, axis x, y, z); locked (0, speed about the vertical, speed
  // about X, 0); all zero: no coasting.
  float m_Inertia[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Animations.
  Ogre::Quaternion m_AnimFrom = Ogre::Quaternion::IDENTITY;
  Ogre::Quaternion m_AnimTo = Ogre::Quaternion::IDENTITY;
  float m_FlyYaw = 0.0f;      // degrees
  float m_FlyPitch = 0.0f;    // degrees
  float m_StartAngle = 0.0f;  // degrees above the horizon of a levelled view
  bool m_Locked = false;
  // Stillness.
  int m_StillFrames = 0;
  int m_StillFramesThreshold = 3;
  // Field-of-view blend after an entry from the sky family.
  float m_BlendStartFOV = 0.7f;
  CScaledTimer m_FOVBlendTimer;
  bool m_FOVBlendDone = true;

 private:
  enum Guard {
    GUARD_FOV_RANGE = 1 << 0,
  };
  void ReportGuard(Guard guard, const char* signature, const std::string& what);
  // The field of view as the engine can take it: strictly between 0 and pi.
  float UsableFOV(float fov);

  // The Ogre camera's derived position and right direction while it hangs
  // on this camera's node, else the node's own.
  Ogre::Vector3 ObserverPosition() const;
  Ogre::Vector3 ViewRight() const;
  // The turn that levels the view (node Y onto the vertical) followed by a
  // tilt of m_StartAngle above the horizon.
  Ogre::Quaternion LevellingTurn() const;
  void SetNodePosition(const Ogre::Vector3& position);
  bool SetNodeOrientation(const Ogre::Quaternion& orientation);
  // Turns the node by m_Rotation in its parent's space; a rotation that is
  // not finite or has no length is dropped.
  void ApplyRotation();
  // Jumps a running straightening to its end and locks the camera.
  void FinishStraightening();

  std::string m_TuningPrefix;
  unsigned m_ReportedGuards = 0;
};
