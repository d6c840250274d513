// The rays around the Sun: the entities "Sunray01_01", "Sunray01_02", ... of
// "sun.SSS", each on its own node under the Sun's node with its local +Z
// along the ray. Every ray appears and vanishes at random times with fades,
// varies its length with noise, and fades out while the line of sight from
// the camera to its place on the Sun's rim is blocked by the globe or by a
// covering sphere. The result is the fragment constant "fAlpha" of the ray's
// own material.
#pragma once

#include <OgreSphere.h>
#include <OgreVector.h>

#include <cstdint>
#include <vector>

#include "Engine/Power/ScaledTimer.h"
#include "Engine/TuningControl/TuningControlListener.h"

namespace Ogre {
class Entity;
class SceneManager;
}  // namespace Ogre

class CEarthCameraManager;

class SunRaySystem : public CTuningControlListener {
 public:
  // The tuning values every ray reads.
  struct Tuning {
    float minScale = 0, maxScale = 0, noiseFreq = 0, noiseScale = 0, noiseStr = 0;
    float showTimeMin = 0, showTimeMax = 0, hiddenTimeMin = 0, hiddenTimeMax = 0;
    float fadeTime = 0, obturatingAlphaTime = 0, zeroObturatingAlphaTimeAngle = 0;
  };

  struct CRay {
    Ogre::Entity* entity = nullptr;  // the scene's
    CScaledTimer countdown;          // remaining time of the phase, seconds
    int32_t shown = 1;
    Ogre::SceneManager* sceneManager = nullptr;
    Ogre::Vector3 testPoint = Ogre::Vector3::ZERO;
    const Tuning* tuning = nullptr;
    float obturationAlpha = 0.0f;
    int32_t visibilityFlags = 0;

    // The ray's length from noise of its angle about the Sun and the time.
    void UpdateScale(float noiseTime);
    // The obturation fade and the shown/hidden phases; writes "fAlpha".
    void UpdateState(float visibleFraction, float fallFactor);
    // The direction from the Sun's centre to the ray in scene space.
    Ogre::Vector3 Direction() const;
    void SetAlpha(float alpha);
  };

  SunRaySystem() = default;
  ~SunRaySystem() override;
  SunRaySystem(const SunRaySystem&) = delete;
  SunRaySystem& operator=(const SunRaySystem&) = delete;

  // Takes over the ray entities, reads the tuning and draws the first phases.
  void ListenParameters(Ogre::SceneManager* sceneManager, TuningControl* tuning);
  // Line of sight of every ray to its test point; key -1 sets the whole flag
  // word, a key k >= 0 only bit k.
  void TestRays(const Ogre::Vector3& centre, const Ogre::Sphere& coveringSphere, int key, float radius);
  // Animates the rays; the smaller of the share of unobstructed rays and
  // currentFraction.
  float Update(CEarthCameraManager* cameras, const Ogre::Vector3& centre, float currentFraction,
               float overallFraction, float noiseTime, float radius);

  // The radius of the globe that hides rays.
  static constexpr float kGlobeRadius = 18600.0f;

  std::vector<CRay*> m_Rays;
  Tuning m_Tuning;
  float m_TimeScale = 1.0f;
};
