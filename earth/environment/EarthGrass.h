// The grass of the scene: its areas, drawn only where the camera sees them,
// swaying with the scene time and faded as one.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/TuningControl/TuningControlListener.h"
#include "Engine/util/ConstantHandles.h"

namespace Ogre {
class Camera;
class SceneManager;
}  // namespace Ogre

class CEarthGrassArea;

class CEarthGrass : public CTuningControlListener {
 public:
  CEarthGrass(TuningControl* tuning, Ogre::SceneManager* sceneManager);
  ~CEarthGrass() override;

  void SetRenderQueueGroup(uint8_t group);
  // Shows the patches in view and near enough to be seen; the others are
  // hidden and cost no draw call.
  void Update(float time, Ogre::Camera* camera);
  // Fades every area; below the material's alpha rejection the grass hides.
  void SetScale(float alpha);

  Ogre::SceneManager* m_pSceneManager;
  std::vector<CEarthGrassArea*> m_Areas;  // owned
  bool m_Visible = true;
  // Distances from the camera, multiplied by m_DistanceScale (the scene's
  // zoom shrinks them as it does the trees' level distances), over which
  // the blades fade out: "Grass.Fade.Start" and "Grass.Fade.End". A patch
  // wholly beyond the end is not drawn.
  float m_FadeStart = 14000.0f;
  float m_FadeEnd = 22000.0f;
  float m_DistanceScale = 1.0f;
  // Patches shown by the last Update.
  size_t m_LastPatchesShown = 0;

 private:
  // The wind time's and the fade's places in the patches' materials.
  CConstantHandleTable m_FrameConstants{{"time", "fadeParams"}};
};
