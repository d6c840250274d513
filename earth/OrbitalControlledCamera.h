// The camera the user drives around the globe.
//
// It keeps the Ogre camera on a sphere about the globe centre C (the parent
// node's position) and looks down at the globe, tilted by a pitch that
// depends on the zoom. The orbit frame m_Orbit has the axes X, Y, Z: Y points
// from C to the camera, -Z is screen-up and X = Y x Z screen-right. The node
// stands at C + Y * m_Distance with the orientation m_Orbit pitched about its
// own X axis by m_CurrentPitch (-90 degrees looks straight at C). North is
// the world +Z axis N.
//
// Two modes: the free mode, and the fixed mode in which north stays up,
// movement splits into turns about N and along the meridian, and latitude
// limits keep the camera off the poles.
//
// The scene creates it with the main Ogre camera and the tuning tree, calls
// Init("Earth", root node, "") once, and while it is active calls Update once
// a frame (the camera manager attaches and detaches it).
#pragma once

#include <OgreMath.h>
#include <OgreQuaternion.h>
#include <OgreRay.h>
#include <OgreSphere.h>
#include <OgreVector.h>

#include <string>
#include <utility>

#include "Engine/Power/ScaledTimer.h"
#include "earth/EarthCamera.h"

class CCompass;

class COrbitalControlledCamera : public CEarthAnimableCamera {
 public:
  COrbitalControlledCamera(Ogre::Camera* camera, TuningControl* tuning);

  // parent: the node whose position is the globe centre. Links the tuning
  // keys under "Camera." + name + "." ("FOV", "Pitch" + suffix,
  // "MinScalePitch", "MaxScalePitch", "OrbitRadius", "ObjectRadius",
  // "Scale.Min" + suffix, "Scale.Mid", "Scale.Max" + suffix) and sets zoom 0.
  void Init(const std::string& name, Ogre::SceneNode* parent, const std::string& suffix);

  // CPowerManagerObject
  bool IsAnimating() override;
  bool IsBusy() override;

  // CEarthCamera
  void UpdateProjection() override;
  void SetPose(Ogre::Camera* camera, const Ogre::Vector3& position,
               const Ogre::Quaternion& orientation) override;
  void Detach() override;
  void Update() override;
  void UpdatePosition() override;
  void Rotate(float angle, float x, float y) override;
  void Pan(float dx, float dy) override;
  void Pan(float x, float y, bool trackInertia) override;
  void EndPan(bool keepInertia) override;
  // Brings the globe point to the view centre at once; in the fixed mode
  // through FlyTo, keeping north up.
  void LookAt(const Ogre::Vector3& point) override;
  // The same for a geographic position in degrees.
  void LookAt(float latitude, float longitude) override;
  // A timed flight that ends with the point at the view centre as seen at
  // the given zoom; the zoom itself is left to the caller. Ignored while an
  // animation runs.
  void LookAtAnimated(const Ogre::Vector3& point, float zoom) override;
  void StopRotation() override;
  // Turns the view so that north is up, about the view centre or about the
  // point under the drawn compass; needs the compass. Ignored while an
  // animation runs. A turn that enters the fixed mode also moves the camera
  // out of the zone next to the north pole.
  void RotateToNorth(bool animated) override;
  void SetZoom(float zoom) override;
  void SetZoomScale(float factor) override;
  bool IsMoving() override;
  void SetPan(Ogre::Quaternion orientation) override;
  void UpdateClipDistances(ClipDistances& out) override;
  Ogre::Vector3 GetTarget() override;
  float GetScale() override;
  // The rotation the last orbit update moved the camera by.
  const Ogre::Quaternion* GetState() override;

  // CEarthAnimableCamera: the turn into or out of the fixed mode cannot be
  // cancelled.
  void StopAnimation() override;

  // Casts the Ogre camera's ray through the viewport point (x, y) at the
  // globe sphere (the world origin, m_ObjectRadius); fills in both. Returns
  // the hit flag and the distance along the ray.
  virtual std::pair<bool, float> PickGlobe(float x, float y, Ogre::Sphere& sphere, Ogre::Ray& ray);

  // Switches into or out of the fixed mode; the switch takes effect through
  // m_FixedModeRequest at the next update without animation.
  void SetFixedMode(bool fixed, bool animated);

  // The fixed-mode look-at: a turn about N followed by a turn along the
  // meridian that brings the point to the view centre as seen at the given
  // zoom, going over the pole the other way when the meridian turn would
  // leave the latitude limits. Timed, or at once when immediate. Nothing
  // when the view centre misses the sphere through the point.
  void FlyTo(const Ogre::Vector3& point, float zoom, bool immediate);

  // The zoom model, z in [-1, 1].
  float GetPitchForZoom(float zoom) const;
  float GetDistanceForZoom(float zoom);
  float GetFOVForZoom(float zoom);
  float GetScaleForZoom(float zoom);

  // Turns the orbit by m_Rotation, places and orients the node, counts the
  // still frames and records the frame's motion.
  void ApplyOrbit();
  // Sets m_Rotation to a turn by angleAboutUp about screen-up (N in the fixed
  // mode) and angleAboutRight about X, the latter limited in the fixed mode
  // when clamp is set.
  void RotateOrbit(const float& angleAboutUp, const float& angleAboutRight, bool clamp);
  // Whether a step along the meridian (radians, positive southward) would
  // leave the fixed mode's latitude limits; allowedStep (may be null) gets
  // the step that stays inside.
  bool ClampLatitudeStep(const float& step, float* allowedStep);
  // Coasting after a released drag.
  void UpdateInertia();
  // speed * min(1, 0.05^dt) above threshold, else a linear decrease by
  // threshold per second; 0 once it would change sign.
  static float DampSpeed(float speed, float threshold, float dt);
  void SetRotation(const Ogre::Quaternion& rotation);

  // Drag and coasting.
  CScaledTimer m_MotionTimer;
  bool m_Panning = false;
  Ogre::Vector3 m_PanGrabPoint = Ogre::Vector3::ZERO;
  // Free mode (speed, axis x, y, z); fixed mode (0, speed about N, speed
  // about X, 0); all zero: no coasting.
  float m_Inertia[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float m_LastPanSampleTime = 0.0f;
  Ogre::Quaternion m_Rotation = Ogre::Quaternion::IDENTITY;
  Ogre::Quaternion m_FrameMotion = Ogre::Quaternion::IDENTITY;
  // Animations.
  Ogre::Quaternion m_AnimFrom = Ogre::Quaternion::IDENTITY;
  Ogre::Quaternion m_AnimTo = Ogre::Quaternion::IDENTITY;
  float m_FlyLatitudeAngle = 0.0f;
  float m_FlyLongitudeAngle = 0.0f;
  // Modes and stillness.
  bool m_FixedMode = false;
  bool m_FixedModeRequest = false;
  float m_PanSpeed = 0.0005f;  // radians per unit of a relative pan
  int m_StillFrames = 0;
  int m_StillFramesThreshold = 3;
  // Fixed-mode colatitude limits in degrees, without tilt (0) and at the
  // base tilt (1).
  float m_FixedLimitNorth0 = 0.0f;
  float m_FixedLimitNorth1 = 20.0f;
  float m_FixedLimitSouth0 = 180.0f;
  float m_FixedLimitSouth1 = 150.0f;
  // Orbit.
  Ogre::Quaternion m_Orbit = Ogre::Quaternion::IDENTITY;
  Ogre::Quaternion m_OrbitStart = Ogre::Quaternion::IDENTITY;
  Ogre::SceneNode* m_pParentNode = nullptr;
  float m_OrbitRadius = 0.0f;
  float m_Distance = 0.0f;
  float m_ObjectRadius = 0.0f;
  // Field of view (vertical, radians) and tilt (radians).
  float m_FOV = 0.0f;
  float m_ScaledFOV = 0.0f;
  float m_CurrentFOV = 0.0f;
  float m_Pitch = 0.0f;
  float m_CurrentPitch = -Ogre::Math::HALF_PI;
  float m_MinScalePitch = 0.0f;
  float m_MaxScalePitch = 0.0f;
  // Zoom scale at zoom -1, 0 and 1. Neutral until the tuning links set them,
  // so that the links' first calls see no empty range.
  float m_ScaleMin = 1.0f;
  float m_ScaleMid = 1.0f;
  float m_ScaleMax = 1.0f;
  float m_ZoomScale = 1.0f;
  float m_Zoom = 0.0f;
  // The scene's current compass (not owned); turns to north need it.
  CCompass* m_pCompass = nullptr;

 private:
  // Guards against tuning values that would make the zoom model divide by
  // zero or hand the engine an unusable projection; each logs once.
  enum Guard {
    GUARD_DISTANCE = 1 << 0,
    GUARD_FOV_DIVISOR = 1 << 1,
    GUARD_FOV_RANGE = 1 << 2,
    GUARD_SCALE = 1 << 3,
    GUARD_CLIP = 1 << 4,
    GUARD_NEGATIVE_DISTANCE = 1 << 5,
  };
  void ReportGuard(Guard guard, const char* signature, const std::string& what);
  // The field of view as the engine can take it.
  float UsableFOV(float fov);
  void ApplyFOV(float fov);
  void ApplyClipDistances();
  Ogre::Vector3 GlobeCentre() const;
  // The animation step of the frame update (flights and turns to north).
  void StepAnimation();
  // Where the ray through the viewport point (x, y) first meets the sphere
  // of the given radius about the globe centre, ahead of the camera.
  bool HitSphere(float x, float y, float radius, Ogre::Vector3& hit);
  // Stands the camera as it will stand at the zoom (distance, tilt and clip
  // distances) while a flight is measured; RestoreStance undoes it.
  struct Stance {
    float distance;
    float pitch;
    float nearClip;
    float farClip;
  };
  Stance StandAtZoom(float zoom);
  void RestoreStance(const Stance& stance);

  std::string m_TuningPrefix;
  unsigned m_ReportedGuards = 0;
};
