// The ocean water: the globe's ocean sphere "Ocean01" drawn with one of six
// materials, still or animated in each of the three lighting modes (plain,
// day and night, scattering), and the constants that animate it: scrolling
// bump maps, a highlight point that travels with the camera, specular, bump
// and ambient values that follow the zoom, the fog colours of the lit modes
// and the lowered relief's height parameters.
//
// Materials are made the first time a mode and setting need them. Nothing
// here throws for a missing material or texture: `ResourcesMissing` names
// what the materials need and the resources lack, and the scene leaves the
// ocean to the globe's own lighting variants when anything is missing.
#pragma once

#include <OgreColourValue.h>
#include <OgreMaterial.h>
#include <OgreVector.h>

#include <string>
#include <vector>

#include "Engine/TuningControl/TuningControlListener.h"
#include "Engine/util/ConstantHandles.h"

namespace Ogre {
class Camera;
class Entity;
class Pass;
class SceneManager;
}  // namespace Ogre

class CLightingEffect;
class CScatteringEffect;

class CWater : public CTuningControlListener {
 public:
  // Takes over the entity "Ocean01" of the scene manager (which must have
  // it) and gives it the still plain material.
  CWater(Ogre::SceneManager* sceneManager, CScatteringEffect* scattering, CLightingEffect* lighting,
         TuningControl* tuning);
  // Unregisters the lit materials from both services; the entity keeps the
  // material it has.
  ~CWater() override;

  // The names of the base materials and textures the water needs that the
  // resource groups lack (empty when all are there).
  static std::vector<std::string> ResourcesMissing();

  // The material of the animated flag and lighting mode, made on first use;
  // empty only when it cannot be made.
  Ogre::MaterialPtr GetMaterial();
  // Stores the lighting mode (2 day/night, 3 scattering, else plain) and
  // gives the entity the mode's material.
  void SetMode(int mode);
  // The per-frame constants: zoom -1 (far) .. 1 (near), the scene's
  // animation time in seconds, the main camera.
  void UpdateScattering(float zoom, float time, Ogre::Camera* camera);
  // Lighting mode 2 only: "v4FogColor" of the day/night material.
  void SetFogColour(const Ogre::ColourValue& colour);
  // "heightParameters" of every material made so far: the stored
  // (radius, factor, 0, 0) when on, (0, 1, 0, 0) when off.
  void SetHeightReduction(bool on);

  // The value of a zoom-keyed array at a zoom (-1 Min, 0 Mid, 1 Max,
  // linear between and beyond).
  static float Interpolate(const float values[3], float zoom);

  Ogre::SceneManager* m_pSceneManager;
  Ogre::Entity* m_pEntity = nullptr;  // "Ocean01", not owned
  CScatteringEffect* m_pScattering;
  CLightingEffect* m_pLighting;
  bool m_Animated = false;  // written by the scene
  int m_Mode = 1;
  float m_SpecularLevel[3] = {0, 0, 0};
  float m_SpecularPower[3] = {0, 0, 0};
  float m_BumpStrength[3] = {0, 0, 0};
  Ogre::ColourValue m_Ambient[3] = {Ogre::ColourValue(0, 0, 0, 1), Ogre::ColourValue(0, 0, 0, 1),
                                    Ogre::ColourValue(0, 0, 0, 1)};
  float m_SunDistance[3] = {0, 0, 0};
  Ogre::Vector4 m_HeightParameters = Ogre::Vector4(0, 0, 0, 0);
  bool m_HeightReduction = false;
  Ogre::MaterialPtr m_Plain;
  Ogre::MaterialPtr m_BumpBase;
  Ogre::MaterialPtr m_DiffuseDayNight;
  Ogre::MaterialPtr m_BumpDayNight;
  Ogre::MaterialPtr m_DiffuseScattering;
  Ogre::MaterialPtr m_BumpScattering;

 private:
  void CreateSimpleMaterial();
  void CreateBumpMaterial();
  void CreateDiffuseDayNightMaterial();
  void CreateDiffuseScatteringMaterial();
  void CreateBumpDayNightMaterial();
  void CreateBumpScatteringMaterial();
  // The still lit pair: a clone of `base` as `name`.
  void CreateDiffuseMaterial(const char* base, const char* name, Ogre::MaterialPtr& handle);
  // The animated lit pair: `name` fetched and given the bump base's state.
  void CreateLitBumpMaterial(const char* name, Ogre::MaterialPtr& handle);
  // Links the tile and displacement keys to the vertex program of `pass`.
  void LinkBumpMotion(Ogre::Pass* pass);
  void Register(const Ogre::MaterialPtr& material);

  // Handles of the per-frame constants, looked up again whenever the
  // material they belong to changes.
  struct FrameHandles {
    const Ogre::GpuProgramParameters* vertex = nullptr;
    const Ogre::GpuProgramParameters* fragment = nullptr;
    CConstantHandle sunPosition, time, specularLevel, specularPower, bumpStrength, ambient;
  };
  struct FogHandles {
    const Ogre::GpuProgramParameters* vertex = nullptr;
    CConstantHandle colours, startVector, sectors;
  };
  struct FogColourHandle {
    const Ogre::GpuProgramParameters* vertex = nullptr;
    CConstantHandle colour;
  };
  FrameHandles m_FrameHandles;
  FogHandles m_FogHandles;
  FogColourHandle m_FogColourHandle;
  // Materials that could not be made, each logged once.
  std::vector<std::string> m_Failed;
};
