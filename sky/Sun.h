// The Sun of the sky: the billboard "bb2_Sun01" and the light "Sun" of the
// scene "sun.SSS", placed every frame at the point where the Sun stands in
// the zenith, turned toward the camera and spun slowly. It measures how much
// of its disc the viewer sees (occlusion queries over a grid of test points
// and the rays' lines of sight) and hands that share to its rays and lens
// flares.
#pragma once

#include <OgreSphere.h>
#include <OgreVector.h>

#include <map>

#include "Engine/TuningControl/TuningControlListener.h"
#include "sky/SunRays.h"

namespace Ogre {
class Camera;
class Entity;
class HardwareOcclusionQuery;
class Light;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class CEarthCameraManager;
class CLensFlaresSystem;
class TuningControl;

class CSun : public CTuningControlListener {
 public:
  CSun();
  virtual ~CSun();
  CSun(const CSun&) = delete;
  CSun& operator=(const CSun&) = delete;

  // Takes over the billboard, the light and the rays; creates the flares.
  // Without "bb2_Sun01" the Sun stays inert.
  void Init(Ogre::SceneManager* sceneManager, TuningControl* tuning);
  // Unit vector from the globe's centre toward the Sun; (0, 1, 0) before
  // the node is found.
  Ogre::Vector3 GetDirection() const;
  // Once a frame: place, turn and spin the billboard, point the light and,
  // in high quality, lay out the test points and the flares' sun point.
  void Update(CEarthCameraManager* cameras, float timeScale);
  // At the start of the rays' render-queue group: the visible share.
  void UpdateObturation(CEarthCameraManager* cameras, const Ogre::Sphere& coveringSphere);
  // The visible share of the Sun, 0 .. 1.
  float GetObturation() const;

  // Turns the light "Sun" along minus the Sun's direction.
  void PointLight();
  // The Sun's place on the sky sphere for now.
  static Ogre::Vector3 ComputePosition();

  void CreateTestEntity();
  void ListenParameters();
  void UpdateTestPoints(const Ogre::Vector3& centre, const Ogre::Vector3& radiusVector, const Ogre::Vector3& axis);
  float QueryVisibleFraction(const Ogre::Vector3& centre, float radius);

  // Radius of the sky sphere on which the Sun stands.
  static constexpr float kSkyRadius = 3.0e8f;
  static constexpr int kTestSpokes = 20;
  static constexpr int kTestRings = 5;

  Ogre::SceneManager* m_pSceneManager = nullptr;
  Ogre::SceneNode* m_pNode = nullptr;  // not owned
  Ogre::Entity* m_pEntity = nullptr;   // not owned
  CLensFlaresSystem* m_pLensFlares = nullptr;  // owned
  Ogre::Entity* m_pTestEntity = nullptr;       // owned
  Ogre::Light* m_pLight = nullptr;             // not owned
  float m_SunRadius = 0.0f;
  std::map<int, float> m_Visibility;
  float m_SpinAngle = 0.0f;
  float m_NoiseSpeed = 0.0f;
  float m_CameraMoveSpeed = 0.0f;
  bool m_Visible = true;
  bool m_LensFlaresEnabled = true;
  bool m_HighQualityOff = false;
  SunRaySystem m_Rays;
  float m_NoiseTime = 0.0f;
  float m_NoiseFrequency = 0.0f, m_NoiseScale = 0.0f, m_NoiseStrength = 0.0f;
  Ogre::HardwareOcclusionQuery* m_pVisibleQuery = nullptr;
  Ogre::HardwareOcclusionQuery* m_pTotalQuery = nullptr;
  bool m_QueriesIssued = false;
  Ogre::Vector3 m_Position = Ogre::Vector3::ZERO;
  // The camera's right and up vectors dotted with the view of the Sun, as
  // the previous frame had them.
  float m_PreviousRightDot = 0.0f, m_PreviousUpDot = 0.0f;
  bool m_HasPreviousDots = false;
  float m_TimeScale = 1.0f;
  float m_Scale = 1.0f;

 private:
  Ogre::Camera* ActiveCamera(CEarthCameraManager* cameras) const;
  // The Sun brought in front of the far plane (P) and the frame F, U of the
  // view toward it; false without a usable camera.
  bool NearSun(Ogre::Camera* camera, Ogre::Vector3& P, Ogre::Vector3& F, Ogre::Vector3& U, float& scale) const;
};
