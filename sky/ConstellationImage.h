// The artwork of one constellation: a textured quad rebuilt on the sky
// sphere around the constellation's stars, sized by them, with its own
// tuning of offset, rotation, scale and mirroring. It is faint while the
// constellation lies outside the view and brightens while the camera looks
// toward it.
#pragma once

#include <OgreMaterial.h>
#include <OgreVector.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Power/ScaledTimer.h"
#include "Engine/TuningControl/TuningControlListener.h"

namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class CConstellation;

class CConstellationImage : public CTuningControlListener {
 public:
  struct Corner {
    float x, y, u, v;
  };
  // The artwork quads hold exactly this many corners and indices.
  static constexpr size_t kCorners = 4;
  static constexpr size_t kIndices = 6;

  explicit CConstellationImage(Ogre::SceneManager* sceneManager);
  ~CConstellationImage() override;

  // Reads the source quad's corners (x, y and uv set 0) and its 16-bit
  // indices; false (nothing kept) for a source that is not exactly one quad
  // of four corners and six indices within them.
  static bool ReadSourceQuad(Ogre::Entity* source, std::vector<Corner>& corners, std::vector<uint16_t>& indices);

  void Create(CConstellation* owner, const std::string& sourceMaterial, Ogre::SceneNode* node);
  void SetPlacement(TuningControl* tuning, const Ogre::Vector3& centre, float size, std::vector<Corner> corners,
                    std::vector<uint16_t> indices);
  void ListenParameters(TuningControl* tuning);
  void UpdateVertices();
  void UpdateBrightness(float frameSeconds);
  void ApplyBrightnessParams();
  void SetCameraDirection(const Ogre::Vector3& direction);
  // The tuning prefix of a constellation key: "CON_Serpens Caput" gives
  // "StarrySky.Images.Constellations.SerpensCaput.".
  static std::string TuningPrefix(const std::string& key);

  bool m_bCreated = false;
  float m_LatitudeOffset = 0.0f, m_LongitudeOffset = 0.0f, m_Rotation = 0.0f;
  float m_ScaleX = 1.0f, m_ScaleY = 1.0f;
  float m_Size = 1.0f;
  Ogre::Vector3 m_Centre = Ogre::Vector3::ZERO;
  bool m_bReflect = false;
  std::vector<Corner> m_Corners;
  std::vector<uint16_t> m_Indices;
  CConstellation* m_pOwner = nullptr;
  Ogre::Entity* m_pEntity = nullptr;   // owned
  Ogre::SceneNode* m_pNode = nullptr;  // owned
  Ogre::SceneManager* m_pSceneManager;
  Ogre::MaterialPtr m_Material;
  CScaledTimer m_Timer;
  float m_Brightness = 0.0f;
  float m_InView = 0.0f;
};
