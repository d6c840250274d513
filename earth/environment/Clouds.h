// The cloud layer: a translucent shell that turns slowly around the globe,
// trails behind it while the user drags the view, fades out as the camera
// comes close, and takes the scene's lighting, fog and tint.
#pragma once

#include <OgreColourValue.h>
#include <OgreMaterial.h>
#include <OgreQuaternion.h>

#include "Engine/TuningControl/TuningControlListener.h"

namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class CLightingEffect;

class CClouds : public CTuningControlListener {
 public:
  CClouds(Ogre::SceneManager* sceneManager, CLightingEffect* lighting);
  ~CClouds() override;

  // Binds to the tuning tree and reads the trailing keys; implementations
  // call it first.
  virtual void Init(TuningControl* tuning);
  // `time`: the scene clock's time in seconds (absolute, not a delta).
  virtual void Update(float time) = 0;
  // `zoom`: the user camera's zoom, -1 far to +1 near.
  virtual void SetScale(float zoom) = 0;
  virtual void SetVisible(bool visible) = 0;
  // True in the day/night and scattering lighting modes.
  virtual void SetScattering(bool lit) = 0;
  virtual void SetFogParameters(float start, float end, const Ogre::ColourValue& colour) = 0;

  // Advances the trailing rotation by one frame of `deltaSeconds`: the
  // camera's turn of the frame is added to the lag, and the lag shrinks by
  // (lag in degrees x speed factor + minimum speed) per second.
  void AdvanceLag(float deltaSeconds);

 protected:
  // Gives the entity's first sub-entity the lit or the plain material.
  static void UseLitMaterial(Ogre::Entity* entity, bool lit, const Ogre::MaterialPtr& plain,
                             const Ogre::MaterialPtr& litMaterial);

 public:
  Ogre::SceneManager* m_pSceneManager;
  CLightingEffect* m_pLighting;
  float m_MinAngleSpeed = 3.0f;     // degrees per second
  float m_AngleSpeedFactor = 10.0f;  // per second
  // The user camera's turn about the globe in its last update; the owner
  // writes it before every Update.
  Ogre::Quaternion m_CameraRotation = Ogre::Quaternion::IDENTITY;
  Ogre::Quaternion m_LagRotation = Ogre::Quaternion::IDENTITY;
};

// The textured shell of "clouds.SSS".
class CSimpleClouds : public CClouds {
 public:
  CSimpleClouds(Ogre::SceneManager* sceneManager, CLightingEffect* lighting);
  ~CSimpleClouds() override;

  void Init(TuningControl* tuning) override;
  void Update(float time) override;
  void SetScale(float zoom) override;
  void SetVisible(bool visible) override;
  void SetScattering(bool lit) override;
  void SetFogParameters(float start, float end, const Ogre::ColourValue& colour) override;

  void CreateMaterials();
  void SetHeightParameters(float earthRadius, float heightFactor);
  void SetTintColour(float r, float g, float b);

  Ogre::Entity* m_pEntity = nullptr;
  Ogre::SceneNode* m_pNode = nullptr;
  Ogre::MaterialPtr m_PlainMaterial;
  Ogre::MaterialPtr m_LitMaterial;
  bool m_Lit = false;
  float m_RotationSpeedX = 0.0f;  // radians per second of scene time
  float m_RotationSpeedY = 0.0f;
  float m_RotationSpeedZ = 0.0f;
  float m_DisappearStart = 0.0f;  // zoom at which the fading starts
  float m_DisappearLength = 0.0f;  // zoom range of the fading
  Ogre::ColourValue m_Tint = Ogre::ColourValue::White;
  float m_Alpha = 1.0f;
};
