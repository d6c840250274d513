// Captions as geometry inside the 3D scene: each text item runs along a path
// (a meridian, a parallel, an ocean current), one textured quad per glyph
// following the path's direction and standing on an up direction. The items
// are laid out once into static meshes, the batches, of at most 100 items
// each; afterwards the owner only sets, frame by frame, the alpha of each
// item, and the vertex program of the batch material fades the items with
// the per-item constant array "text_parameters".
//
// Calling order: construct; AddText for every item; Build; then every frame
// any number of SetTextAlpha calls followed by one Update.
#pragma once

#include <OGRE/OgreAxisAlignedBox.h>
#include <OGRE/OgreColourValue.h>
#include <OGRE/OgreVector3.h>
#include <OGRE/OgreVector4.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Engine/util/SplinePath.h"

namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class TextureFont;

// One caption of a CStaticText3D: its batch and its slot in the batch.
struct TextID {
  int batch;
  int slot;
};

class CStaticText3D {
 public:
  struct TextItem {
    std::wstring text;  // UTF-16 code units; an empty text separates batches
    Ogre::ColourValue colour;
    CSplinePath path;
    // Displacement from the path in pixels of a font of the reference size
    // 122: x along the path, y across it, z along the up direction.
    Ogre::Vector3 offset = Ogre::Vector3::ZERO;
    // Up direction of the glyphs when its length is within 0.01 of 1;
    // otherwise the direction from the origin to the path point.
    Ogre::Vector3 normal = Ogre::Vector3::ZERO;
    Ogre::AxisAlignedBox bounds;  // all corners of the quads, set by layout
    bool centred = false;
    float start = 0;  // fractions of the path length
    float end = 1;
    float size = 0;   // glyph scale; not above 1.1920929e-7: fill the span
    Ogre::Vector3 anchor = Ogre::Vector3::ZERO;  // set by layout
  };

  struct BatchInfo {
    std::vector<Ogre::Vector4> parameters;  // x: the item's alpha this frame
    std::vector<Ogre::AxisAlignedBox> bounds;
    std::vector<Ogre::Vector3> anchors;
    std::vector<bool> visible;  // the item's last alpha was above 0.1
    int itemCount = 0;
    bool changed = false;
  };

  CStaticText3D(Ogre::SceneManager* sceneManager, TextureFont* font, Ogre::SceneNode* parent,
                const std::string& shadowTextureName, const std::string& materialName);
  virtual ~CStaticText3D();
  CStaticText3D(const CStaticText3D&) = delete;
  CStaticText3D& operator=(const CStaticText3D&) = delete;

  TextID AddText(const CSplinePath& path, const Ogre::Vector3& offset,
                 const Ogre::Vector3& normal, const std::wstring& text,
                 const Ogre::ColourValue& colour, bool centred, float start, float end,
                 float size);
  // Destroys all batches and makes them again from all items.
  void Build();
  // Lays all items out again into the existing batches (after the text scale
  // or an item's placement changed; texts must not grow).
  void Rebuild();
  // Once a frame, after the alphas of the frame were set.
  void Update();
  void SetTextAlpha(float alpha, const TextID& id);
  void SetShadowColor(const Ogre::ColourValue& colour);
  void SetRenderQueueGroup(uint8_t group);
  TextItem& GetText(const TextID& id);
  float GetTextWidth(const std::wstring& text, bool scaled);
  // The item's box in world space.
  Ogre::AxisAlignedBox GetTextCorners(const TextID& id);

  Ogre::SceneManager* m_pSceneManager;
  TextureFont* m_pFont;
  Ogre::SceneNode* m_pParentNode;
  std::list<TextItem> m_Items;
  int m_NextSlot = 0;
  int m_CurrentBatch = 0;
  std::vector<Ogre::Entity*> m_Entities;
  std::vector<BatchInfo> m_Batches;
  std::string m_ShadowTextureName;
  std::string m_MaterialName;
  uint8_t m_RenderQueueGroup = 100;
  float m_TextScale = 1.0f;
  bool m_bVisible = true;
  Ogre::ColourValue m_ShadeColour = Ogre::ColourValue(0, 0, 0, 0);

 protected:
  void Clear();
  Ogre::Entity* CreateBatch(int glyphCapacity);
  void LayoutBatch(Ogre::Entity* entity, std::vector<TextItem>& items);
  // Copies of the items of batch k, in slot order.
  std::vector<TextItem> BatchItems(int batch) const;
  bool SceneManagerAlive() const;

  std::string m_SceneManagerName;
};
