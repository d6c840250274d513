// Flat screen text: text items (a string at a pixel position with a colour
// and a size) laid out with a TextureFont into one dynamic mesh of textured
// quads, one quad per drawn character. The owner adds the items of a frame,
// calls Update once, and clears the items when the content changes. The
// quads carry pixel positions; the vertex program of the material "Font"
// places them on the screen.
#pragma once

#include <OGRE/OgreColourValue.h>
#include <OGRE/OgreCommon.h>
#include <OGRE/OgreHardwareIndexBuffer.h>
#include <OGRE/OgreHardwareVertexBuffer.h>
#include <OGRE/OgreMesh.h>
#include <OGRE/OgreVector4.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Ogre {
class Entity;
class SceneManager;
}  // namespace Ogre

class TextureFont;

// Width, height, 1 / width and 1 / height of the screen the viewer runs on,
// in pixels; the shell writes it once before any text is created.
extern Ogre::Vector4 g_ScreenSize;

class TextureText {
 public:
  struct TextItem {
    std::wstring text;  // UTF-16 code units
    float x = 0;        // pixels, y downward
    float y = 0;
    Ogre::ColourValue colour;
    float size = 1;     // 1 draws the font at its own pixel size
    float anchorX = 0;  // offset from the item's origin to its anchor point
    float anchorY = 0;
  };

  TextureText();
  virtual void CreateBuffers(int capacity);
  virtual ~TextureText();
  TextureText(const TextureText&) = delete;
  TextureText& operator=(const TextureText&) = delete;

  // Appends an item; returns its width in pixels (truncated) when measure is
  // set, else 0. An item whose alpha is (nearly) 0 is not added.
  int AddText(float x, float y, const std::wstring& text, const Ogre::ColourValue& colour,
              float size, bool measure, float anchorX, float anchorY);
  // The same for UTF-8 text; always measures.
  int AddTextUtf8(float x, float y, const std::string& text, const Ogre::ColourValue& colour,
                  float size, bool unused = false, float anchorX = 0, float anchorY = 0);
  // Appends an item placed so that the given fraction of its box lies at
  // (x, y): (0, 0) the top-left corner, (0.5, 0.5) the centre.
  void AddAnchoredText(float x, float y, float anchorFractionX, float anchorFractionY,
                       const std::wstring& text, const Ogre::ColourValue& colour, float size);
  float GetTextWidth(float size, const std::wstring& text);
  void Clear();
  // Rebuilds the quads from the items; once a frame, after the frame's items.
  void Update();

  std::string m_MaterialName;
  std::string m_BaseMaterialName = "Font";
  std::vector<TextItem> m_Items;
  Ogre::SceneManager* m_pSceneManager = nullptr;
  Ogre::Entity* m_pEntity = nullptr;
  Ogre::MeshPtr m_Mesh;
  Ogre::HardwareVertexBufferSharedPtr m_VertexBuffer;
  Ogre::HardwareIndexBufferSharedPtr m_IndexBuffer;
  int m_VertexCount = 0;
  int m_IndexCount = 0;
  int m_Capacity = 0;
  TextureFont* m_pFont = nullptr;
  int m_CharCount = 0;
  bool m_bUpdated = false;
  int m_QuadCount = 0;
  Ogre::TextureFilterOptions m_TextureFiltering = Ogre::TFO_TRILINEAR;
  uint8_t m_RenderQueueGroup = 99;
  uint32_t m_VisibilityFlags = 0xFFFFFFFF;

 protected:
  void WriteQuads();
  // Detaches and destroys the entity and removes the mesh, while the scene
  // manager that made them still exists.
  void DestroyEngineObjects();

  std::string m_SceneManagerName;
};
