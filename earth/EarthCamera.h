// The camera family of the Earth scene and the manager that switches between
// its members.
//
// The scene has one Ogre camera. Each camera controller below (a "camera")
// owns a scene node of its own; the active one carries the Ogre camera on
// that node and moves the node once a frame. The manager owns the cameras,
// indexed by EarthCameraType, and hands the Ogre camera from one to the next
// so that a switch inside one family continues from the old world pose.
//
// Main thread only (the scene serialises input and frames).
#pragma once

#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "Engine/Power/PowerManager.h"
#include "Engine/Power/ScaledTimer.h"
#include "Engine/TuningControl/TuningControlListener.h"

namespace Ogre {
class Camera;
class SceneNode;
}  // namespace Ogre

// Index into the camera manager's table, 0 to 6: 0 the user orbit camera,
// 4 the automatic tour camera, 5 the sky camera; 1, 2, 3 (a reserved group)
// and 6 hold no camera in this program.
using EarthCameraType = int;

constexpr EarthCameraType kUserCamera = 0;
constexpr EarthCameraType kTourCamera = 4;
constexpr EarthCameraType kSkyCamera = 5;
constexpr int kEarthCameraTypeCount = 7;

// Thrown by the cameras that keep no motion state when they are asked for it.
class CUnsupportedCameraOperation : public std::logic_error {
 public:
  CUnsupportedCameraOperation() : std::logic_error("Unsupported operation") {}
};

// Base of every camera.
// Makes clip distances usable for the engine: near at least 0.01, far beyond
// near, both finite. True when they had to be mended.
bool MendClipDistances(float& nearClip, float& farClip);

class CEarthCamera : public CPowerManagerObject, public CTuningControlListener {
 public:
  // Near and far clip distances, in this order.
  using ClipDistances = std::pair<float, float>;

  // Keeps camera (not attached yet) and creates the camera's own node, named
  // "CameraNode" with a running number, under the root node of the main
  // scene manager, at the origin with the identity orientation. Throws
  // Ogre::Exception when there is no scene manager.
  CEarthCamera(Ogre::Camera* camera, TuningControl* tuning);
  // Takes the Ogre camera off the own node when it hangs there (a camera on
  // another camera's node is left alone) and destroys the node.
  ~CEarthCamera() override;
  CEarthCamera(const CEarthCamera&) = delete;
  CEarthCamera& operator=(const CEarthCamera&) = delete;

  // IsAnimating and IsBusy stay pure here.

  // Applies the camera's field of view and clip distances to the Ogre camera.
  virtual void UpdateProjection() = 0;
  // Becomes active, taking over a pose in world space. This body ignores the
  // pose and attaches.
  virtual void SetPose(Ogre::Camera* camera, const Ogre::Vector3& position,
                       const Ogre::Quaternion& orientation);
  // Becomes active from the camera's own state: the Ogre camera leaves
  // whatever node it hangs on, loses its own offset and hangs on this
  // camera's node; then UpdateProjection and Update.
  virtual void Attach(Ogre::Camera* camera);
  // Stops being active: takes the Ogre camera off the own node when it
  // still hangs there.
  virtual void Detach();
  // Once a frame while active.
  virtual void Update() = 0;
  // Places the node from the camera's state.
  virtual void UpdatePosition() = 0;
  // Turns the view by angle about the globe point under the screen point.
  virtual void Rotate(float angle, float x, float y);
  // Moves the view by a relative amount.
  virtual void Pan(float dx, float dy);
  // Drags the globe point under the screen point (viewport units 0 to 1).
  virtual void Pan(float x, float y, bool trackInertia);
  virtual void EndPan(bool keepInertia);
  virtual void LookAt(const Ogre::Vector3& point);
  // latitude and longitude in degrees.
  virtual void LookAt(float latitude, float longitude);
  virtual void LookAtAnimated(const Ogre::Vector3& point, float zoom);
  virtual void StopRotation();
  virtual void RotateToNorth(bool animated);
  // zoom in [-1, 1], 0 the default view.
  virtual void SetZoom(float zoom) = 0;
  // An extra factor on the field of view.
  virtual void SetZoomScale(float factor) = 0;
  // Whether the picture still changes.
  virtual bool IsMoving() = 0;
  virtual void SetPan(Ogre::Quaternion orientation);
  // Fills in the clip distances the camera wants; sets nothing.
  virtual void UpdateClipDistances(ClipDistances& out) = 0;
  // The point looked at; the zero vector here.
  virtual Ogre::Vector3 GetTarget();
  // The zoom scale other components size things by; 1 here.
  virtual float GetScale();
  // The camera's motion state; throws CUnsupportedCameraOperation here.
  virtual const Ogre::Quaternion* GetState();

  // True when the Ogre camera hangs on this camera's node.
  bool HoldsOgreCamera() const;

  Ogre::Camera* m_pCamera;  // not owned
  Ogre::SceneNode* m_pNode;  // owned
};

// A camera with a clock for timed animations on scene time.
class CEarthAnimableCamera : public CEarthCamera {
 public:
  CEarthAnimableCamera(Ogre::Camera* camera, TuningControl* tuning);

  // Stops the animation, then detaches as the base does.
  void Detach() override;
  // Ends the running animation.
  virtual void StopAnimation();

  // Starts animation type (1 flight, 2 turn to north, 4 straightening) of
  // the given length in seconds of scene time, from now.
  void StartAnimation(int type, float duration);
  // (elapsed - start) / duration; 1 when the duration is below the float
  // epsilon. Not clamped.
  float GetAnimationProgress();

  CScaledTimer m_AnimationTimer;
  int m_AnimationType = 0;  // 0 none
  float m_AnimationDuration = 0.0f;
  float m_AnimationStart = 0.0f;
};

// Owns the cameras and switches the active one.
class CEarthCameraManager : public CPowerManagerObject {
 public:
  explicit CEarthCameraManager(Ogre::Camera* camera);
  // Deletes every camera in the table.
  ~CEarthCameraManager() override;
  CEarthCameraManager(const CEarthCameraManager&) = delete;
  CEarthCameraManager& operator=(const CEarthCameraManager&) = delete;

  // The active camera's answers; false while none is active.
  bool IsAnimating() override;
  bool IsBusy() override;

  // Stores the camera at index type (0 to 6) and takes it over. An occupied
  // index is logged and replaced; the camera that was there goes back to
  // the caller. Any other type is ignored.
  void AddCamera(CEarthCamera* camera, EarthCameraType type);
  // Makes type (0 to 6) the active camera, handing the Ogre camera over;
  // nothing for the active type or a type outside the table.
  void SetActiveCamera(EarthCameraType type);
  // The active camera, or null.
  CEarthCamera* GetActiveCamera();

  Ogre::Camera* m_pCamera;  // not owned
  std::vector<CEarthCamera*> m_Cameras;  // kEarthCameraTypeCount entries, owned
  int m_ActiveCamera = -1;

 private:
  unsigned m_ReportedEmpty = 0;  // empty entries a switch was refused for
};
