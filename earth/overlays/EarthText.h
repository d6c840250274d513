// Captions that stay upright on the screen: the place names of the object
// groups and the temperatures of the weather. Captions are queued, then
// packed into batches of at most 100, one manual mesh with one entity each,
// whose glyph quads are laid out once on the CPU as offsets from the
// caption's anchor. Each frame the owner writes the anchor, size, alpha and
// light of every caption it shows, and one upload hands them to the vertex
// program as array constants: a caption moves, scales and fades without its
// geometry being rewritten.
//
// Calling order: construct; set m_LineInterval and m_LetterSpacing when
// wanted; AddText for every caption; Build once; SetShadowColour; then every
// frame SetItemParameters for each caption to show, UploadParameters, and
// GetItemRect where rectangles are needed. Captions are not added after the
// build.
#pragma once

#include <OgreColourValue.h>
#include <OgreVector.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Engine/Fonts/StaticText3D.h"  // TextID

namespace Ogre {
class Entity;
class SceneManager;
}  // namespace Ogre

class TextureFont;

class CEarthText {
 public:
  // Caption flags.
  enum {
    kCentreVertically = 1,    // the block is centred vertically on the anchor
    kCentreHorizontally = 2,  // every line is centred horizontally on the anchor
    kBottomAtAnchor = 4,      // the block's bottom at the anchor (without 1)
  };
  static constexpr int kBatchSize = 100;
  // 16-bit indices address 65536 vertices, four a character.
  static constexpr int kMaxBatchCharacters = 16384;

  struct CPendingCaption {
    std::wstring text;
    Ogre::ColourValue colour;
    int flags = 0;
    bool rightAligned = false;
    TextID id{0, 0};  // the address AddText gave it
  };

  struct CCaptionLayout {
    int flags = 0;
    bool rightAligned = false;
  };

  struct CBatch {
    std::vector<Ogre::Vector4> m_Parameters;  // (x, y, scale, alpha) of this frame
    std::vector<Ogre::Vector4> m_UploadedParameters;
    std::vector<float> m_Light;
    std::vector<Ogre::Vector2> m_Sizes;  // measured block, font pixels, unscaled
    std::vector<CCaptionLayout> m_Layouts;
    std::vector<uint32_t> m_Visible;  // one bit per caption, 32 a word
    int m_Count = 0;
    bool m_Dirty = false;

    bool IsVisible(int slot) const {
      return slot >= 0 && slot < m_Count && (m_Visible[slot / 32] >> (slot % 32)) & 1u;
    }
  };

  // An empty outline texture takes the font's outline texture.
  CEarthText(Ogre::SceneManager* sceneManager, TextureFont* font, const std::string& outlineTexture,
             const std::string& baseMaterial);
  ~CEarthText();
  CEarthText(const CEarthText&) = delete;
  CEarthText& operator=(const CEarthText&) = delete;

  // Queues a caption and returns its address. A batch takes 100 captions;
  // an empty text closes the current batch and the caption after it gets
  // the same address. A batch is also closed before its characters would
  // pass what its 16-bit indices can address.
  TextID AddText(const std::wstring& text, const Ogre::ColourValue& colour, int flags,
                 bool rightAligned);
  // Turns the whole queue into batches, numbered as AddText numbered them.
  void Build();

  // One caption's values for this frame; an address that names no caption
  // of a built batch is ignored.
  void SetItemParameters(const TextID& id, const Ogre::Vector2& anchor, float size, float alpha,
                         float light);
  // Once a frame: shows the batches with a visible caption and hands them
  // their parameters, hides the others, and starts the next frame at zero.
  void UploadParameters();
  // (left, top, width, height) of the caption at its last upload, in the
  // anchors' space; zero for an unknown address.
  Ogre::Vector4 GetItemRect(const TextID& id) const;
  // The measured width of the caption in font pixels; 0 for an unknown
  // address.
  float GetItemWidth(const TextID& id) const;

  float MeasureWidth(const std::wstring& text, bool firstLineOnly) const;
  float MeasureHeight(const std::wstring& text) const;

  void SetShadowColour(const Ogre::ColourValue& colour);
  void SetShadeColour(const Ogre::ColourValue& colour);
  void SetRenderQueueGroup(uint8_t group);

  bool IsCaptionVisible(const TextID& id) const;

  TextureFont* m_pFont;
  std::list<CPendingCaption> m_Pending;
  int m_Slot = 0;
  int m_CurrentBatch = 0;
  int m_BatchCharacters = 0;  // characters queued in the current batch
  float m_LineInterval = 0.0f;
  float m_LetterSpacing = 0.0f;
  Ogre::SceneManager* m_pSceneManager;
  // One entry per batch, null for a batch without characters.
  std::vector<Ogre::Entity*> m_Entities;
  std::vector<CBatch> m_Batches;
  std::string m_OutlineTexture;
  std::string m_BaseMaterial;

 private:
  Ogre::Entity* CreateBatchMesh(int characters);
  void LayoutBatch(Ogre::Entity* entity, const std::vector<const CPendingCaption*>& captions,
                   int capacity);
  const CBatch* FindBatch(const TextID& id) const;
  float FontSize() const;
};
