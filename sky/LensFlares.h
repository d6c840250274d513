// The Sun's lens flares: sprites in screen space strung along the line from
// the Sun's point on the screen through the screen centre to the mirror
// point, turned to lie along it. They fade as the Sun nears the middle of
// the view, with the Sun's visible share and with the user's brightness.
#pragma once

#include <OgreMaterial.h>
#include <OgreMesh.h>
#include <OgreVector.h>

#include <string>
#include <vector>

#include "Engine/TuningControl/TuningControlListener.h"

namespace Ogre {
class Entity;
class SceneManager;
}  // namespace Ogre

// One flare sprite: a quad mesh with its own clone of "LensFlaresBillboard",
// placed by its vertex program from "m4Rotation", "position" (pixels from
// the top-left corner, y downward) and "original_viewport_size".
struct CLensFlareBillBoard {
  // The scale all sprites share: viewport height / reference height.
  static float s_Scale;

  CLensFlareBillBoard();
  ~CLensFlareBillBoard();
  CLensFlareBillBoard(const CLensFlareBillBoard&) = delete;
  CLensFlareBillBoard& operator=(const CLensFlareBillBoard&) = delete;

  void Init(const std::string& textureName);
  // (Re)builds the quad of the current size, keeping the visibility.
  void Build();
  void SetAlpha(float alpha);
  void UpdateTransform();
  // The viewport size the vertex program maps pixels with.
  void SetViewportSize(float width, float height);
  void DestroyEntity();

  float angle = 0.0f;
  float size = 256.0f;
  float screenX = 0.0f, screenY = 0.0f;
  Ogre::SceneManager* sceneManager = nullptr;
  Ogre::Entity* entity = nullptr;
  Ogre::MeshPtr mesh;
  Ogre::MaterialPtr material;
};

class CLensFlaresSystem : public CTuningControlListener {
 public:
  struct CFlare {
    CLensFlareBillBoard* billboard = nullptr;
    float size = 0.0f;
    float position = 0.0f;
    float alpha = 1.0f;
  };

  explicit CLensFlaresSystem(Ogre::SceneManager* sceneManager);
  ~CLensFlaresSystem() override;
  CLensFlaresSystem(const CLensFlaresSystem&) = delete;
  CLensFlaresSystem& operator=(const CLensFlaresSystem&) = delete;

  void AddFlare(int index, const std::string& textureName);
  void ListenParameters(const std::string& prefix, TuningControl* tuning);
  // Places the flares for the current viewport's camera with the Sun's
  // visible fraction.
  void Update(float visibleFraction);
  void HideFlares();

  // The flare strength for a view angle (radians) between the Sun and the
  // view direction: 0 up to the lower hide angle, 1 from the upper one.
  float AngleFactor(float viewAngle) const;
  // The angle (radians) of the flare line for the Sun's offset (dx, dy)
  // from the screen centre, normalised.
  static float LineAngle(float dx, float dy);

  float m_ReferenceHeight = 1600.0f;
  Ogre::Vector3 m_SunPoint = Ogre::Vector3::ZERO;
  std::vector<CFlare*> m_Flares;
  float m_HideAngleMin = 0.0f, m_HideAngleMax = 0.0f;
  bool m_Enabled = false;
  Ogre::SceneManager* m_pSceneManager = nullptr;
  float m_Brightness = 1.0f;
};
