/*
 * Draws screen-space text from a list of items through one manual OGRE mesh. AddText, AddTextUtf8
 * and AddAnchoredText append items and count their characters, and Clear empties the list; nothing
 * reaches the GPU until Update. Update grows the buffers when needed, writes one quad per glyph in
 * WriteQuads and sets the material's font texture and shader constants. CreateBuffers owns the
 * mesh, its vertex and index buffers, a cloned material and an entity on the scene root, and
 * DestroyEngineObjects releases the entity and mesh again.
 */
#include "Engine/Fonts/TextureText.h"

#include <OGRE/OgreEntity.h>
#include <OGRE/OgreGpuProgramParams.h>
#include <OGRE/OgreHardwareBufferManager.h>
#include <OGRE/OgreMaterialManager.h>
#include <OGRE/OgreMeshManager.h>
#include <OGRE/OgrePass.h>
#include <OGRE/OgreRoot.h>
#include <OGRE/OgreSceneManager.h>
#include <OGRE/OgreSubEntity.h>
#include <OGRE/OgreSubMesh.h>
#include <OGRE/OgreTechnique.h>
#include <OGRE/OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/util/Log.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/Fonts/TextureFont.h"
#include "Engine/util/MaterialUtils.h"
#include "platform/Text.h"

// Reference screen size and its reciprocals, passed to each vertex program as
// original_viewport_size.
Ogre::Vector4 g_ScreenSize(1920.0f, 1200.0f, 1.0f / 1920.0f, 1.0f / 1200.0f);

namespace {

constexpr float kEpsilon = 1.1920929e-7f;

// Red in the lowest byte, then green, blue and alpha.
uint32_t PackColour(const Ogre::ColourValue& c) {
  // Channels are clamped and truncated, e.g. 0.5 gives 127.
  auto byte = [](float v) {
    return static_cast<uint32_t>(std::clamp(static_cast<int>(v * 255.0f), 0, 255));
  };
  // This byte order fills the VET_COLOUR_ABGR element of the vertex declaration.
  return byte(c.r) | (byte(c.g) << 8) | (byte(c.b) << 16) | (byte(c.a) << 24);
}

// Matches the declaration in CreateBuffers: position at offset 0, colour at 12, glyph UV at 16 and
// corner offset at 24.
struct QuadVertex {
  float position[3];
  uint32_t colour;
  float uv[2];
  float offset[2];
};
static_assert(sizeof(QuadVertex) == 32, "screen text vertices are 32 bytes");

}  // namespace

TextureText::TextureText() = default;

TextureText::~TextureText() {
  DestroyEngineObjects();
  m_IndexBuffer.reset();
  m_VertexBuffer.reset();
  m_Mesh.reset();
}

void TextureText::DestroyEngineObjects() {
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  // The entity is destroyed only while its scene manager still exists under the same name and
  // still holds it. Otherwise the pointer is just dropped.
  if (m_pEntity && root && !m_SceneManagerName.empty() &&
      root->hasSceneManager(m_SceneManagerName) &&
      root->getSceneManager(m_SceneManagerName) == m_pSceneManager &&
      m_pSceneManager->hasEntity(m_pEntity->getName())) {
    if (m_pEntity->isAttached()) m_pEntity->detachFromParent();
    m_pSceneManager->destroyEntity(m_pEntity);
  }
  m_pEntity = nullptr;
  if (m_Mesh) {
    if (Ogre::MeshManager* meshes = Ogre::MeshManager::getSingletonPtr()) {
      meshes->remove(m_Mesh->getName());
    }
    m_Mesh.reset();
  }
}

int TextureText::AddText(float x, float y, const std::wstring& text,
                         const Ogre::ColourValue& colour, float size, bool measure, float anchorX,
                         float anchorY) {
  // Fully transparent text adds no item and measures 0.
  if (std::fabs(colour.a) < kEpsilon) return 0;
  TextItem item;
  item.text = text;
  item.x = x;
  item.y = y;
  item.colour = colour;
  item.size = size;
  item.anchorX = anchorX;
  item.anchorY = anchorY;
  m_Items.push_back(std::move(item));
  // Counts UTF-16 units, glyphless ones included, and Update sizes the buffers by this count.
  m_CharCount += static_cast<int>(text.size());
  return measure ? static_cast<int>(GetTextWidth(size, text)) : 0;
}

int TextureText::AddTextUtf8(float x, float y, const std::string& text,
                             const Ogre::ColourValue& colour, float size, bool /*unused*/,
                             float anchorX, float anchorY) {
  // Ignores its bool argument and always measures.
  return AddText(x, y, plat::Utf8ToWideString(text), colour, size, true, anchorX, anchorY);
}

void TextureText::AddAnchoredText(float x, float y, float anchorFractionX, float anchorFractionY,
                                  const std::wstring& text, const Ogre::ColourValue& colour,
                                  float size) {
  if (std::fabs(colour.a) < kEpsilon) return;
  const float height = (m_pFont ? static_cast<float>(m_pFont->m_FontSize) : 0.0f) * size;
  const float width = GetTextWidth(size, text);
  // The item is stored shifted back by the anchor and keeps the shift, so WriteQuads places its
  // vertices at the given point with the glyph corners offset around it. Example: width 100 and
  // fraction 0.5 give x - 50 and anchorX 50, so the first corner lies 50 pixels left of x.
  const float ax = width * anchorFractionX;
  const float ay = height * anchorFractionY;
  TextItem item;
  item.text = text;
  item.x = x - ax;
  item.y = y - ay;
  item.colour = colour;
  item.size = size;
  item.anchorX = ax;
  item.anchorY = ay;
  m_Items.push_back(std::move(item));
  m_CharCount += static_cast<int>(text.size());
}

// Sums advance plus kerning toward the next character, times size, and skips glyphs that are not
// valid. Example: advances 10 and 12 with kerning -1 between them at size 2 give (10 - 1) * 2 + 12
// * 2 = 42.
float TextureText::GetTextWidth(float size, const std::wstring& text) {
  if (!m_pFont) return 0;
  float width = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const TextureFont::Glyph& glyph = m_pFont->GetGlyph(text[i]);
    if (!glyph.valid) continue;
    float kerning = 0;
    if (i + 1 < text.size()) {
      auto k = glyph.kerning.find(static_cast<uint16_t>(text[i + 1]));
      if (k != glyph.kerning.end() && static_cast<uint32_t>(text[i + 1]) <= 0xFFFF) {
        kerning = k->second;
      }
    }
    width += (kerning + glyph.advance) * size;
  }
  return width;
}

void TextureText::Clear() {
  m_Items.clear();
  m_CharCount = 0;
  // The buffers keep their last contents until the next Update.
  m_bUpdated = false;
}

void TextureText::Update() {
  // Buffers are rebuilt with 1000 characters to spare, e.g. 5 characters and capacity 0 give 1005.
  // Rebuilding also replaces the mesh, material and entity.
  if (m_CharCount >= m_Capacity) {
    const int capacity = m_CharCount + 1000;
    CreateBuffers(capacity);
    m_Capacity = capacity;
  }
  WriteQuads();

  if (m_pEntity && m_pEntity->getNumSubEntities() > 0) {
    const Ogre::MaterialPtr& material = m_pEntity->getSubEntity(0)->getMaterial();
    Ogre::Technique* technique = material ? material->getTechnique(0) : nullptr;
    if (technique) {
      Ogre::Pass* main = technique->getPass("Main");
      // The font's texture is set on every Update, so a font change takes effect without a
      // rebuild.
      if (main && main->getNumTextureUnitStates() > 0 && m_pFont && !m_pFont->m_TextureName.empty()) {
        Ogre::TextureUnitState* unit = main->getTextureUnitState(0);
        unit->setTextureName(m_pFont->m_TextureName, Ogre::TEX_TYPE_2D);
        unit->setTextureFiltering(m_TextureFiltering);
      }
      // Every pass of the text draws with its own copy of the constants, so
      // each one that places quads on the screen gets them.
      for (unsigned short i = 0; i < technique->getNumPasses(); ++i) {
        Ogre::Pass* pass = technique->getPass(i);
        if (!pass->hasVertexProgram()) continue;
        const Ogre::GpuProgramParametersSharedPtr& params = pass->getVertexProgramParameters();
        if (params->_findNamedConstantDefinition("original_viewport_size")) {
          params->setNamedConstant("original_viewport_size", g_ScreenSize);
        }
        if (params->_findNamedConstantDefinition("anchor_position")) {
          params->setNamedConstant("anchor_position", Ogre::Vector4(0.5f, 0.5f, 0.0f, 0.0f));
        }
      }
    }
  }
  if (m_pEntity) m_pEntity->setVisible(m_CharCount != 0);
  m_bUpdated = true;
}

void TextureText::WriteQuads() {
  if (!m_VertexBuffer || !m_Mesh || m_Mesh->getNumSubMeshes() == 0) return;
  // Discard hands out a fresh buffer, so every quad is written again from the items.
  void* locked = m_VertexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD);
  if (locked) {
    QuadVertex* v = static_cast<QuadVertex*>(locked);
    int quads = 0;
    for (const TextItem& item : m_Items) {
      if (!m_pFont) break;
      const float ax = item.x + item.anchorX;
      const float ay = item.y + item.anchorY;
      const uint32_t colour = PackColour(item.colour);
      float pen = 0;
      bool hasPrevious = false;
      wchar_t previous = 0;
      for (wchar_t c : item.text) {
        // Glyphs beyond capacity are dropped.
        if (quads >= m_Capacity) break;
        const TextureFont::Glyph& glyph = m_pFont->GetGlyph(c);
        // Glyphs that are not valid draw nothing and do not become the previous character for
        // kerning.
        if (!glyph.valid) continue;
        float kerning = 0;
        if (hasPrevious && static_cast<uint32_t>(c) <= 0xFFFF) {
          const TextureFont::Glyph& prev = m_pFont->GetGlyph(previous);
          auto k = prev.kerning.find(static_cast<uint16_t>(c));
          if (k != prev.kerning.end()) kerning = k->second;
        }
        previous = c;
        hasPrevious = true;
        // Corners are pixel offsets from the anchor point, scaled by the item's size and shifted
        // back by the anchor shift.
        const float left = (glyph.offsetX + pen + kerning) * item.size - item.anchorX;
        const float top = glyph.offsetY * item.size - item.anchorY;
        const float right = left + glyph.width * item.size;
        const float bottom = top + glyph.height * item.size;
        const float corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
        for (int k = 0; k < 4; ++k, ++v) {
          // All four vertices of a glyph share the anchor point as position, at depth -1; only
          // their offsets differ.
          v->position[0] = ax;
          v->position[1] = ay;
          v->position[2] = -1.0f;
          v->colour = colour;
          v->uv[0] = glyph.uv[k].x;
          v->uv[1] = glyph.uv[k].y;
          v->offset[0] = corners[k][0];
          v->offset[1] = corners[k][1];
        }
        ++quads;
        pen += kerning + glyph.advance;
      }
    }
    m_VertexBuffer->unlock();
    // If the lock fails, the previous quad count is kept.
    m_QuadCount = quads;
  }
  Ogre::SubMesh* sub = m_Mesh->getSubMesh(0);
  // The sub-mesh draws only the quads written, not the whole capacity.
  sub->vertexData->vertexCount = static_cast<size_t>(m_QuadCount) * 4;
  sub->indexData->indexCount = static_cast<size_t>(m_QuadCount) * 6;
}

void TextureText::CreateBuffers(int capacity) {
  // When no scene manager was given, the first one the root holds is used.
  if (!m_pSceneManager) {
    Ogre::Root* root = Ogre::Root::getSingletonPtr();
    if (root && !root->getSceneManagers().empty()) {
      m_pSceneManager = root->getSceneManagers().begin()->second;
    }
  }
  // The old mesh and entity go before new ones are made, so each text holds one of each.
  DestroyEngineObjects();

  m_Capacity = capacity;
  m_VertexCount = 4 * capacity;
  m_IndexCount = 6 * capacity;

  auto& meshes = Ogre::MeshManager::getSingleton();
  m_Mesh = meshes.createManual(MakeUniqueName("font_mesh"),
                               Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
  Ogre::SubMesh* sub = m_Mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexStart = 0;
  sub->vertexData->vertexCount = static_cast<size_t>(m_VertexCount);
  Ogre::VertexDeclaration* decl = sub->vertexData->vertexDeclaration;
  decl->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  decl->addElement(0, 12, Ogre::VET_COLOUR_ABGR, Ogre::VES_DIFFUSE);
  decl->addElement(0, 16, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
  decl->addElement(0, 24, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 1);

  auto& buffers = Ogre::HardwareBufferManager::getSingleton();
  m_VertexBuffer = buffers.createVertexBuffer(sizeof(QuadVertex), static_cast<size_t>(m_VertexCount),
                                              Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE,
                                              false);
  sub->vertexData->vertexBufferBinding->setBinding(0, m_VertexBuffer);

  // Four vertices a character: 16-bit indices reach 16384 characters; a
  // longer text gets 32-bit indices.
  const bool wide = m_VertexCount > 65536;
  m_IndexBuffer = buffers.createIndexBuffer(
      wide ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT,
      static_cast<size_t>(m_IndexCount), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
  sub->indexData->indexBuffer = m_IndexBuffer;
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = static_cast<size_t>(m_IndexCount);
  void* indices = m_IndexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD);
  // Each quad is the two triangles 0-1-2 and 2-3-0 over its corners top-left, top-right,
  // bottom-right and bottom-left. These indices never change, so they are written only here.
  for (uint32_t k = 0; k < static_cast<uint32_t>(capacity); ++k) {
    const uint32_t quad[6] = {4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 2, 4 * k + 3, 4 * k};
    for (int i = 0; i < 6; ++i) {
      if (wide) {
        static_cast<uint32_t*>(indices)[6 * k + i] = quad[i];
      } else {
        static_cast<uint16_t*>(indices)[6 * k + i] = static_cast<uint16_t>(quad[i]);
      }
    }
  }
  m_IndexBuffer->unlock();

  // A clone per text lets each one set its own texture and filtering without touching the shared
  // "Font" material.
  m_MaterialName = MakeUniqueName(m_BaseMaterialName);
  CloneMaterial("Font", m_MaterialName, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
  sub->setMaterialName(m_MaterialName);

  Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(m_MaterialName);
  Ogre::Technique* technique = material ? material->getTechnique(0) : nullptr;
  if (technique && technique->getPass("Shadow")) {
    // Without an outline texture, the technique's first pass is removed. With one, the Shadow pass
    // samples it when the scene loader can resolve it.
    if (!m_pFont || m_pFont->m_OutlineTextureName.empty()) {
      technique->removePass(0);
    } else {
      std::string resolved;
      if (CSceneLoader().LoadTexture(m_pFont->m_OutlineTextureName, resolved)) {
        Ogre::Pass* shadow = technique->getPass("Shadow");
        if (shadow->getNumTextureUnitStates() > 0) {
          shadow->getTextureUnitState(0)->setTextureName(resolved, Ogre::TEX_TYPE_2D);
        }
      }
    }
  }

  // Infinite bounds keep the entity from being culled, whatever positions the vertices carry.
  m_Mesh->_setBounds(Ogre::AxisAlignedBox::BOX_INFINITE);
  m_Mesh->_setBoundingSphereRadius(100000.0f);
  m_Mesh->load();

  // Without a scene manager the mesh exists but no entity draws it, and Update leaves the material
  // and visibility alone.
  if (!m_pSceneManager) return;
  m_SceneManagerName = m_pSceneManager->getName();
  m_pEntity = m_pSceneManager->createEntity(MakeUniqueName("font_entity"), m_Mesh);
  m_pSceneManager->getRootSceneNode()->attachObject(m_pEntity);
  m_pEntity->setRenderQueueGroup(m_RenderQueueGroup);
  m_pEntity->setVisibilityFlags(m_VisibilityFlags);
}
