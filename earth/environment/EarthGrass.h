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
  void Update(float time, Ogre::Camera* camera);
  // Fades every area; below the material's alpha rejection the grass hides.
  void SetScale(float alpha);

  Ogre::SceneManager* m_pSceneManager;
  std::vector<CEarthGrassArea*> m_Areas;  // owned
  bool m_Visible = true;

 private:
  // The wind time's place in the patches' materials.
  CConstantHandleTable m_TimeConstants{{"time"}};
};
