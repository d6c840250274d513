/*
 * Lays out captions along spline paths into static OGRE meshes and fades them frame by frame.
 * AddText only appends an item to m_Items and numbers it with a batch and a slot; ForEachNumbered
 * repeats that numbering later, so Build and GetText find the same items. Build creates one entity
 * per batch with its own cloned material, writes the glyph quads into its vertex buffer and keeps
 * each item's bounds and anchor in a BatchInfo. SetTextAlpha puts per-slot alphas into BatchInfo,
 * and Update sends them to the vertex program as "text_parameters" and then zeroes them. Clear
 * destroys the entities only while their scene manager is still registered with the root.
 */
#include "Engine/Fonts/StaticText3D.h"

#include <OGRE/OgreEntity.h>
#include <OGRE/OgreException.h>
#include <OGRE/OgreGpuProgramParams.h>
#include <OGRE/OgreHardwareBufferManager.h>
#include <OGRE/OgreMaterialManager.h>
#include <OGRE/OgreMeshManager.h>
#include <OGRE/OgrePass.h>
#include <OGRE/OgreRoot.h>
#include <OGRE/OgreSceneManager.h>
#include <OGRE/OgreSceneNode.h>
#include <OGRE/OgreSubEntity.h>
#include <OGRE/OgreSubMesh.h>
#include <OGRE/OgreTechnique.h>
#include <OGRE/OgreTextureManager.h>
#include <OGRE/OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>

#include "Engine/util/Log.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/Fonts/GlyphQuadMesh.h"
#include "Engine/Fonts/TextureFont.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/MaterialUtils.h"
#include "shared/Format.h"

namespace {

// Sizes at or below this count as "no size", and alphas at or below it do not mark a batch as
// changed.
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kReferenceSize = 122.0f;  // font pixels that offsets are given in
// Slots per batch; Update sends one Vector4 per slot, so the material's "text_parameters" array
// must hold at least this many.
constexpr int kBatchItems = 100;

// Must match the vertex declaration that CreateGlyphQuadMesh builds for a VET_FLOAT4 position: 16
// bytes of position, 4 of colour, 8 of uv.
struct CaptionVertex {
  float position[4];  // w: the item's index within its batch
  uint32_t colour;
  float uv[2];
};
static_assert(sizeof(CaptionVertex) == 28, "caption vertices are 28 bytes");

// Red goes in the lowest byte and alpha in the highest, each channel truncated and clamped to
// 0..255; (1, 0.5, 0, 1) packs as 0xFF007FFF, since 0.5 × 255 = 127.5 truncates to 127.
uint32_t PackColour(const Ogre::ColourValue& c) {
  auto byte = [](float v) {
    return static_cast<uint32_t>(std::clamp(static_cast<int>(v * 255.0f), 0, 255));
  };
  return byte(c.r) | (byte(c.g) << 8) | (byte(c.b) << 16) | (byte(c.a) << 24);
}

// Calls f(item, id) for every item, numbered as AddText numbered it; empty
// texts get no call.
template <typename List, typename F>
void ForEachNumbered(List& items, F f) {
  int batch = 0, slot = 0;
  for (auto& item : items) {
    // An empty text takes no slot but starts a new batch, as AddText does: the items "A", "", "B"
    // are numbered (0,0) and (1,0).
    if (item.text.empty()) {
      ++batch;
      slot = 0;
      continue;
    }
    // The 101st item of a batch moves on to slot 0 of the next batch.
    if (slot == kBatchItems) {
      ++batch;
      slot = 0;
    }
    // The callback returns false to stop the walk early.
    if (!f(item, TextID{batch, slot})) return;
    ++slot;
  }
}

// Up direction: the item's normal when it is a unit vector, else the
// direction from the origin to the point.
Ogre::Vector3 UpDirection(const Ogre::Vector3& normal, const Ogre::Vector3& point) {
  // A normal whose length is within 0.01 of 1 is taken as it is; otherwise the radial direction is
  // used, and a point at the origin gives the zero vector.
  if (std::fabs(normal.length() - 1.0f) < 0.01f) return normal;
  const float length = point.length();
  return length > 0 ? point / length : point;
}

Ogre::Vector3 Normalised(const Ogre::Vector3& v) {
  const float length = v.length();
  return length > 0 ? v / length : v;
}

}  // namespace

// sceneManager is dereferenced and must not be null. Without a parent the root scene node is used,
// and an empty shadow texture name falls back to the font's outline texture. The manager's name is
// kept so that Clear can later tell whether the manager still exists.
CStaticText3D::CStaticText3D(Ogre::SceneManager* sceneManager, TextureFont* font,
                             Ogre::SceneNode* parent, const std::string& shadowTextureName,
                             const std::string& materialName)
    : m_pSceneManager(sceneManager),
      m_pFont(font),
      m_pParentNode(parent ? parent : sceneManager->getRootSceneNode()),
      m_ShadowTextureName(shadowTextureName.empty() && font ? font->m_OutlineTextureName
                                                            : shadowTextureName),
      m_MaterialName(materialName),
      m_SceneManagerName(sceneManager->getName()) {
  if (m_pFont && m_pFont->m_Texture) m_pFont->m_Texture->load();
}

CStaticText3D::~CStaticText3D() { Clear(); }

// The pointer is compared as well, so a different manager that later takes the same name does not
// count as alive.
bool CStaticText3D::SceneManagerAlive() const {
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  return root && root->hasSceneManager(m_SceneManagerName) &&
         root->getSceneManager(m_SceneManagerName) == m_pSceneManager;
}

// Items are only stored here; nothing is laid out until Build. An empty text returns the same ID
// that the next non-empty text will get.
TextID CStaticText3D::AddText(const CSplinePath& path, const Ogre::Vector3& offset,
                              const Ogre::Vector3& normal, const std::wstring& text,
                              const Ogre::ColourValue& colour, bool centred, float start,
                              float end, float size) {
  TextItem item;
  item.text = text;
  item.colour = colour;
  item.path = path;
  item.offset = offset;
  item.normal = normal;
  item.centred = centred;
  item.start = start;
  item.end = end;
  item.size = size;
  m_Items.push_back(std::move(item));

  if (text.empty()) {
    ++m_CurrentBatch;
    m_NextSlot = 0;
    return TextID{m_CurrentBatch, 0};
  }
  if (m_NextSlot == kBatchItems) {
    ++m_CurrentBatch;
    m_NextSlot = 0;
  }
  return TextID{m_CurrentBatch, m_NextSlot++};
}

// Batch numbers only grow along the list, so the walk stops at the first item of a later batch.
std::vector<CStaticText3D::TextItem> CStaticText3D::BatchItems(int batch) const {
  std::vector<TextItem> out;
  ForEachNumbered(m_Items, [&](const TextItem& item, TextID id) {
    if (id.batch == batch) out.push_back(item);
    return id.batch <= batch;
  });
  return out;
}

// Leading or repeated empty texts can leave a batch number with no items. It still gets a null
// entity and a BatchInfo, so that index k in m_Entities and in m_Batches is always batch k.
void CStaticText3D::Build() {
  Clear();
  int lastBatch = -1;
  ForEachNumbered(m_Items, [&](const TextItem&, TextID id) {
    lastBatch = std::max(lastBatch, id.batch);
    return true;
  });
  for (int k = 0; k <= lastBatch; ++k) {
    std::vector<TextItem> items = BatchItems(k);
    int glyphs = 0;
    // The glyph count counts UTF-16 units, including characters without a valid glyph, so the
    // capacity can be larger than the quads actually written.
    for (const TextItem& item : items) glyphs += static_cast<int>(item.text.size());
    Ogre::Entity* entity = nullptr;
    if (glyphs > 0) {
      entity = CreateBatch(glyphs);
      // LayoutBatch sets bounds and anchor on these copies, and BatchInfo reads them from the
      // copies below.
      LayoutBatch(entity, items);
    }
    m_Entities.push_back(entity);
    BatchInfo info;
    info.itemCount = static_cast<int>(items.size());
    // Every item starts at alpha zero and hidden until SetTextAlpha is called for it.
    info.parameters.assign(items.size(), Ogre::Vector4::ZERO);
    info.visible.assign(items.size(), false);
    for (const TextItem& item : items) {
      info.bounds.push_back(item.bounds);
      info.anchors.push_back(item.anchor);
    }
    m_Batches.push_back(std::move(info));
  }
}

void CStaticText3D::Rebuild() {
  if (std::none_of(m_Entities.begin(), m_Entities.end(), [](Ogre::Entity* e) { return e; })) return;
  for (size_t k = 0; k < m_Entities.size(); ++k) {
    if (!m_Entities[k]) continue;
    std::vector<TextItem> items = BatchItems(static_cast<int>(k));
    // k serves as the batch number here, which holds because Build keeps the two vectors aligned
    // with the batch numbers.
    LayoutBatch(m_Entities[k], items);
  }
}

Ogre::Entity* CStaticText3D::CreateBatch(int glyphCapacity) {
  const std::string name = MakeUniqueName("StaticText3D");
  const std::string& group = Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME;
  // Each batch gets a uniquely named mesh and material, so DestroyBatchEntities can remove both
  // without touching other batches.
  Ogre::MeshPtr mesh = CreateGlyphQuadMesh(name, static_cast<size_t>(glyphCapacity), Ogre::VET_FLOAT4,
                                           Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  Ogre::SubMesh* sub = mesh->getSubMesh(0);

  const std::string materialName = MakeUniqueName("StaticText3DMaterial");
  // A per-batch clone lets the texture, constant and pass changes below and in SetShadowColor stay
  // within this batch.
  CloneMaterial(m_MaterialName, materialName, group);
  // The glyphs' passes write no depth, the captions' mark writes it.
  CopyPassDepthSettings(m_MaterialName, materialName);
  Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(materialName);
  Ogre::Technique* technique = material ? material->getTechnique(0) : nullptr;
  if (technique) {
    Ogre::Pass* main = technique->getPass("Main");
    if (main && main->getNumTextureUnitStates() > 0 && m_pFont && !m_pFont->m_TextureName.empty()) {
      main->getTextureUnitState(0)->setTextureName(m_pFont->m_TextureName, Ogre::TEX_TYPE_2D);
    }
    Ogre::Pass* shadow = technique->getPass("Shadow");
    Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr();
    if (shadow && textures && !m_ShadowTextureName.empty()) {
      // The default mip count is raised only while the shadow texture loads, and restored
      // afterwards.
      const uint32_t savedMipmaps = textures->getDefaultNumMipmaps();
      textures->setDefaultNumMipmaps(Ogre::MIP_UNLIMITED);
      CSceneLoader().LoadTexture(m_ShadowTextureName, m_ShadowTextureName);
      try {
        textures->load(m_ShadowTextureName, group, Ogre::TEX_TYPE_2D, Ogre::MIP_DEFAULT, 1.0f);
      } catch (const Ogre::Exception& e) {
        // A failed load is logged and not rethrown; the passes still get the texture name.
        LogLine(FormatString("%s", e.getFullDescription().c_str()));
      }
      // The outline draws under the letters; a pass that marks the depth
      // buffer with the caption covers both.
      for (Ogre::Pass* pass : {shadow, technique->getPass("Depth")}) {
        if (pass && pass->getNumTextureUnitStates() > 0)
          pass->getTextureUnitState(0)->setTextureName(m_ShadowTextureName, Ogre::TEX_TYPE_2D);
      }
      textures->setDefaultNumMipmaps(savedMipmaps);
    }
  }
  sub->setMaterialName(materialName);
  // Infinite bounds keep the batch from being culled whatever its glyph positions.
  mesh->_setBounds(Ogre::AxisAlignedBox::BOX_INFINITE);
  mesh->_setBoundingSphereRadius(100000.0f);
  mesh->load();

  // The entity takes the mesh's name and the stored render queue group, so a group set before
  // Build also applies to new batches.
  Ogre::Entity* entity = m_pSceneManager->createEntity(name, mesh);
  m_pParentNode->attachObject(entity);
  entity->setRenderQueueGroup(m_RenderQueueGroup);
  return entity;
}

void CStaticText3D::LayoutBatch(Ogre::Entity* entity, std::vector<TextItem>& items) {
  if (!entity || !m_pFont) return;
  Ogre::SubMesh* sub = entity->getMesh()->getSubMesh(0);
  const Ogre::HardwareVertexBufferSharedPtr& vertexBuffer =
      sub->vertexData->vertexBufferBinding->getBuffer(0);
  // The capacity in quads comes from the buffer itself, so Rebuild can only write as many glyphs
  // as Build allowed for.
  const size_t capacity = vertexBuffer->getNumVertices() / 4;
  const float F = static_cast<float>(m_pFont->m_FontSize);
  const float px = m_pFont->m_Padding.x;
  const float py = m_pFont->m_Padding.y;
  const float S = m_TextScale;

  // Vertices are written one after another; quads counts the glyphs written.
  CaptionVertex* v = static_cast<CaptionVertex*>(vertexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  size_t quads = 0;
  for (size_t j = 0; j < items.size(); ++j) {
    TextItem& item = items[j];
    const std::wstring& text = item.text;
    const size_t n = text.size();
    const float a = item.start, b = item.end, c = item.size;
    CSplinePath path = item.path;
    const float L = path.GetLength();

    const float k = c > kEpsilon ? c : 1.0f;
    const float W = GetTextWidth(text, true) * k;
    // A centred item starts shifted by half of what the text scale takes off the length: L = 100,
    // a = 0.2, S = 0.8 gives d0 = 20 + 10 = 30.
    const float d0 = a * L + (item.centred ? (1.0f - S) * L / 2.0f : 0.0f);
    float d = d0;
    // One character leaves nothing to space out.
    const float sigma =
        c > kEpsilon && n > 1 ? S * ((b - a) * L - W) / static_cast<float>(n - 1) : 0.0f;
    // A text without width cannot be stretched over its span.
    const float G = c > kEpsilon ? S * c * kReferenceSize / F
                                 : (W > 0 ? S * (b - a) * L * kReferenceSize / (W * F) : 0.0f);
    // The offset is given in reference-size pixels; G × F / 122 turns it into path units.
    const Ogre::Vector3 o = item.offset * (G * F / kReferenceSize);
    const uint32_t colour = PackColour(item.colour);

    // Where the path has no point for a distance, a glyph keeps the last
    // point found (the path's first point before any).
    Ogre::Vector3 P = path.GetPoints().empty() ? Ogre::Vector3::ZERO : path.GetPoints().front().position;
    Ogre::Vector3 T = Normalised(path.GetDirection());
    Ogre::AxisAlignedBox box;
    bool hasPrevious = false;
    wchar_t previous = 0;
    for (size_t i = 0; i < n; ++i) {
      const wchar_t ch = text[i];
      const TextureFont::Glyph& glyph = m_pFont->GetGlyph(ch);
      // An invalid glyph adds no quad and no advance, and does not become the left partner for
      // kerning.
      if (!glyph.valid) continue;
      float kappa = 0;
      // The kerning table belongs to the previous glyph and is keyed by the current character;
      // characters beyond 16 bits have no entries.
      if (hasPrevious && static_cast<uint32_t>(ch) <= 0xFFFF) {
        const TextureFont::Glyph& prev = m_pFont->GetGlyph(previous);
        auto it = prev.kerning.find(static_cast<uint16_t>(ch));
        if (it != prev.kerning.end()) kappa = it->second;
      }
      previous = ch;
      hasPrevious = true;
      if (path.GetPointAt(d, P)) T = Normalised(path.GetDirection());
      const Ogre::Vector3 D = UpDirection(item.normal, P);
      // The glyph's x runs along T, y along B = T × D, and z along D.
      const Ogre::Vector3 B = Normalised(T.crossProduct(D));
      const float x = (kappa + glyph.offsetX - px) * G + o.x;
      const float y = (glyph.offsetY - py) * G + o.y;
      const float z = o.z;
      const float w = G * glyph.width;
      const float h = G * glyph.height;
      const Ogre::Vector3 v0 = P + T * x + B * y + D * z;
      const Ogre::Vector3 v1 = v0 + T * w;
      const Ogre::Vector3 v2 = v1 + B * h;
      const Ogre::Vector3 v3 = v0 + B * h;
      // Glyphs beyond the capacity are not written, but they still widen the box and move along
      // the path.
      if (quads < capacity) {
        const Ogre::Vector3* corners[4] = {&v0, &v1, &v2, &v3};
        for (int q = 0; q < 4; ++q, ++v) {
          v->position[0] = corners[q]->x;
          v->position[1] = corners[q]->y;
          v->position[2] = corners[q]->z;
          // w holds the item's slot, which equals j because BatchItems returns items in slot
          // order; the vertex program indexes "text_parameters" with it.
          v->position[3] = static_cast<float>(j);
          v->colour = colour;
          v->uv[0] = glyph.uv[q].x;
          v->uv[1] = glyph.uv[q].y;
        }
        ++quads;
      }
      box.merge(v0);
      box.merge(v1);
      box.merge(v2);
      box.merge(v3);
      // When the next character is the text's final '.', only 0.3 of the spacing goes before it.
      const bool lastIsStop = i + 2 == n && text[i + 1] == L'.';
      d += (kappa + glyph.advance) * G + (lastIsStop ? 0.3f * sigma : sigma);
    }
    // An item without any drawn glyph gets a zero-size box at the origin, not a null box.
    item.bounds = box.isNull() ? Ogre::AxisAlignedBox(Ogre::Vector3::ZERO, Ogre::Vector3::ZERO) : box;

    Ogre::Vector3 Pm = P;
    Ogre::Vector3 Tm = T;
    // The anchor sits at the middle of the distance covered: d0 = 30 and d = 90 give 60. Where the
    // path has no point there, the last glyph's point and direction are kept.
    if (path.GetPointAt((d0 + d) / 2.0f, Pm)) Tm = Normalised(path.GetDirection());
    const Ogre::Vector3 Dm = UpDirection(item.normal, Pm);
    const Ogre::Vector3 Bm = Normalised(Tm.crossProduct(Dm));
    // The anchor is raised across the path by half the scaled font height F × G / 2, plus the
    // offset.
    item.anchor = Pm + Tm * o.x + Bm * (F * G / 2.0f + o.y) + Dm * o.z;
  }
  vertexBuffer->unlock();
  // Only the written quads are drawn; unused capacity is left out by the index count.
  sub->indexData->indexCount = 6 * quads;
}

// Sums the advances plus the kerning toward the next character, clamps a negative total to 0, and
// with scaled converts font pixels to the reference size: a font of size 61 doubles the width.
float CStaticText3D::GetTextWidth(const std::wstring& text, bool scaled) {
  if (!m_pFont) return 0;
  float width = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const TextureFont::Glyph& glyph = m_pFont->GetGlyph(text[i]);
    if (!glyph.valid) continue;
    width += glyph.advance;
    if (i + 1 < text.size() && static_cast<uint32_t>(text[i + 1]) <= 0xFFFF) {
      auto it = glyph.kerning.find(static_cast<uint16_t>(text[i + 1]));
      if (it != glyph.kerning.end()) width += it->second;
    }
  }
  if (width < 0) width = 0;
  if (scaled && m_pFont->m_FontSize != 0) width *= kReferenceSize / static_cast<float>(m_pFont->m_FontSize);
  return width;
}

// Each frame's alphas are used once: after the upload every batch is reset, so alphas must be set
// again before every Update.
void CStaticText3D::Update() {
  for (size_t k = 0; k < m_Entities.size() && k < m_Batches.size(); ++k) {
    Ogre::Entity* entity = m_Entities[k];
    if (!entity) continue;
    BatchInfo& batch = m_Batches[k];
    if (!batch.changed) {
      // A batch in which no item got an alpha above kEpsilon this frame is hidden as a whole.
      entity->setVisible(false);
      continue;
    }
    entity->setVisible(m_bVisible);
    Ogre::Technique* technique = BatchTechnique(entity);
    if (!technique) continue;
    for (Ogre::Pass* pass : technique->getPasses()) {
      if (!pass->hasVertexProgram()) continue;
      const Ogre::GpuProgramParametersSharedPtr& params = pass->getVertexProgramParameters();
      if (params->_findNamedConstantDefinition("text_parameters") && batch.itemCount > 0) {
        // The Vector4s are contiguous, so itemCount × 4 floats go to the array starting at slot 0.
        params->setNamedConstant("text_parameters", batch.parameters[0].ptr(),
                                 static_cast<size_t>(batch.itemCount), 4);
      }
      if (params->_findNamedConstantDefinition("v4ShadeColor")) {
        params->setNamedConstant("v4ShadeColor", m_ShadeColour);
      }
    }
  }
  for (BatchInfo& batch : m_Batches) {
    batch.changed = false;
    std::fill(batch.parameters.begin(), batch.parameters.end(), Ogre::Vector4::ZERO);
  }
}

// Only alphas above kEpsilon mark the batch for drawing, and only alphas above 0.1 count as
// visible.
void CStaticText3D::SetTextAlpha(float alpha, const TextID& id) {
  // An identifier that names no item of a built batch is ignored.
  if (id.batch < 0 || id.batch >= static_cast<int>(m_Batches.size())) return;
  BatchInfo& batch = m_Batches[id.batch];
  if (id.slot < 0 || id.slot >= batch.itemCount) return;
  batch.parameters[id.slot].x = alpha;
  batch.visible[id.slot] = alpha > 0.1f;
  if (alpha > kEpsilon) batch.changed = true;
}

void CStaticText3D::SetShadowColor(const Ogre::ColourValue& colour) {
  for (Ogre::Entity* entity : m_Entities) {
    Ogre::Technique* technique = BatchTechnique(entity);
    // Techniques with a single pass are left alone.
    if (!technique || technique->getNumPasses() <= 1) continue;
    Ogre::Pass* shadow = technique->getPass("Shadow");
    if (!shadow) continue;
    if (shadow->getNumTextureUnitStates() > 0) {
      shadow->getTextureUnitState(0)->setColourOperationEx(Ogre::LBX_SOURCE1, Ogre::LBS_MANUAL,
                                                           Ogre::LBS_MANUAL, colour, colour, 0);
    }
    if (shadow->hasFragmentProgram()) {
      const Ogre::GpuProgramParametersSharedPtr& params = shadow->getFragmentProgramParameters();
      if (params->_findNamedConstantDefinition("shadowColor")) {
        params->setNamedConstant("shadowColor", colour);
      }
    }
    // A transparent colour removes the technique's first pass, whichever pass that is.
    if (colour.a <= kEpsilon) technique->removePass(0);
  }
}

// The group is kept for batches built later and applied to those that already exist.
void CStaticText3D::SetRenderQueueGroup(uint8_t group) {
  m_RenderQueueGroup = group;
  for (Ogre::Entity* entity : m_Entities) {
    if (entity) entity->setRenderQueueGroup(group);
  }
}

// The item is found by repeating AddText's numbering. An unknown ID returns the first item, or a
// freshly reset static empty item when there are no items.
CStaticText3D::TextItem& CStaticText3D::GetText(const TextID& id) {
  TextItem* found = nullptr;
  ForEachNumbered(m_Items, [&](TextItem& item, TextID itemId) {
    if (itemId.batch == id.batch && itemId.slot == id.slot) {
      found = &item;
      return false;
    }
    return true;
  });
  if (found) return *found;
  if (m_Items.empty()) {
    // Nothing to fall back to: an empty item that draws nothing.
    static TextItem none;
    none = TextItem();
    return none;
  }
  return m_Items.front();
}

// The bounds are in the parent node's space, and the parent's full transform turns them into world
// space.
Ogre::AxisAlignedBox CStaticText3D::GetTextCorners(const TextID& id) {
  if (id.batch < 0 || id.batch >= static_cast<int>(m_Batches.size()) || id.slot < 0 ||
      id.slot >= m_Batches[id.batch].itemCount) {
    return Ogre::AxisAlignedBox();  // names no laid-out item: the null box
  }
  Ogre::AxisAlignedBox box = m_Batches[id.batch].bounds[id.slot];
  box.transform(m_pParentNode->_getFullTransform());
  return box;
}

void CStaticText3D::Clear() {
  for (BatchInfo& batch : m_Batches) batch.parameters.clear();
  m_Batches.clear();
  const bool alive = SceneManagerAlive();
  // When the manager is gone, the entity pointers are only forgotten and nothing is destroyed.
  DestroyBatchEntities(alive ? m_pSceneManager : nullptr, m_Entities);
}
