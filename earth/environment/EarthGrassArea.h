// The grass of one region: copies of a small blade mesh scattered over a
// surface mesh on the region's land by its density map, merged into one
// static patch mesh per cell of a longitude x latitude grid. The grass
// material sways the blades and lights them with the surface's light map.
// An area built from the grass scene can be rebuilt by its tuning keys; an
// area read from the cache keeps its patches.
#pragma once

#include <OgreMaterial.h>
#include <OgreMesh.h>
#include <OgreTexture.h>
#include <OgreVector.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/TuningControl/TuningControlListener.h"
#include "earth/environment/GrassCore.h"

namespace Ogre {
class Entity;
class SceneManager;
}  // namespace Ogre

class CSceneLoader;

class CEarthGrassArea : public CTuningControlListener {
 public:
  // Builds from the grass scene's surface and blade entities.
  CEarthGrassArea(TuningControl* tuning, Ogre::SceneManager* sceneManager, Ogre::Entity* surface,
                  Ogre::Entity* sample, CSceneLoader* loader = nullptr);
  // Builds from a record of the cache file that ParseCache accepted.
  CEarthGrassArea(TuningControl* tuning, Ogre::SceneManager* sceneManager, const grass::AreaRecord& record,
                  CSceneLoader* loader = nullptr);
  ~CEarthGrassArea() override;

  // The area's record of the cache file.
  grass::AreaRecord Record() const;
  void SetAlpha(float alpha);

  std::string m_Name;
  std::vector<Ogre::Entity*> m_Patches;  // one slot a cell, null when empty
  bool m_Visible = true;
  grass::Params m_Params;
  Ogre::Vector4 m_WaveDistort{5, 5, 0, 0}, m_LightDistort{0.0001f, 0.0001f, 0, 0};
  Ogre::Vector4 m_WaveDirX{-0.004f, 0.001f, 0.005f, 0.008f}, m_WaveDirY{0.004f, 0.001f, 0.005f, -0.002f};
  Ogre::Vector4 m_WaveSpeed{0.3f, 0.3f, 0.3f, 0.3f};
  Ogre::MaterialPtr m_Material;
  // Whether the last scatter stopped before it had all its blades.
  bool m_ScatterExhausted = false;

 private:
  void ListenParameters();
  void CollectSurfaceTriangles(Ogre::Entity* surface);
  void CreateMaterial(const std::string& bladeTexture, CSceneLoader* loader);
  void UpdateWaveParameters();
  void Rebuild();
  void DestroyPatches();
  void CreatePatches();
  Ogre::Entity* CreatePatchEntity(const grass::Patch& patch);
  float SampleDensity(float u, float v) const;

  Ogre::SceneManager* m_pSceneManager;
  std::vector<grass::SurfaceTriangle> m_Triangles;
  grass::Rect m_Rect;
  Ogre::TexturePtr m_Density, m_LightMap;
  std::string m_BladeTexture;
  grass::Sample m_Sample;
  bool m_HasSample = false;
  std::vector<grass::Patch> m_PatchData;
  // The density map's pixels while a rebuild reads them.
  std::vector<float> m_DensityRed;
  uint32_t m_DensityWidth = 0, m_DensityHeight = 0;
};
