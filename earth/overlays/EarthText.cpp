/*
 * Turns queued captions into batched glyph meshes and drives them each frame. AddText hands out
 * (batch, slot) addresses and queues the text. Build groups the queue by batch, gives each batch
 * with characters a cloned material and a mesh whose quads LayoutBatch writes once, with the slot
 * in each vertex's z, and sizes that batch's per-slot arrays. SetItemParameters fills those arrays
 * for the frame, and UploadParameters passes them to the vertex programs and clears them.
 * GetItemRect and the visibility queries read what the last upload left, and the colour and queue
 * setters act on every batch entity at once.
 */
#include "earth/overlays/EarthText.h"

#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreGpuProgramParams.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <map>

#include "Engine/Fonts/GlyphQuadMesh.h"
#include "Engine/Fonts/TextureFont.h"
#include "Engine/Fonts/TextureText.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"

namespace {

// Threshold at or under which a caption's scale or the shadow alpha is treated as zero.
constexpr float kEpsilon = 1.1920929e-7f;

// One glyph corner as LayoutBatch writes it straight into the locked vertex buffer; position z
// holds the caption's slot, which picks that caption's entry of the per-slot constant arrays.
struct CaptionVertex {
  float position[3];  // corner offset from the anchor (font pixels); z: the slot
  uint32_t colour;    // red in the lowest byte
  float uv[2];
};
// Three floats, a packed colour and two floats; LayoutBatch steps through the buffer by this size,
// so the buffer's vertex stride has to match it.
static_assert(sizeof(CaptionVertex) == 24, "caption vertices are 24 bytes");

// Newline, underscore and backslash all end a line and draw nothing; MeasureWidth, MeasureHeight
// and LayoutBatch share this test, so measured lines and laid-out lines agree.
bool IsLineBreak(wchar_t c) { return c == L'\n' || c == L'_' || c == L'\\'; }

// The glyph the font has for the character, or null when it has none (the
// font's fallback glyph does not count).
const TextureFont::Glyph* FindGlyph(TextureFont* font, wchar_t c) {
  if (!font) return nullptr;
  const uint32_t code = static_cast<uint32_t>(c);
  if (code >= font->m_CharToGlyph.size()) return nullptr;
  const uint16_t index = font->m_CharToGlyph[code];
  // Characters mapped to kNoGlyph or to an index past the glyph table yield null, and callers then
  // skip them without advancing the pen.
  if (index == FontFile::kNoGlyph || index >= font->m_Glyphs.size()) return nullptr;
  const TextureFont::Glyph& glyph = font->m_Glyphs[index];
  return glyph.valid ? &glyph : nullptr;
}

// Extra advance between the glyph and the following character, taken from the glyph's kerning map;
// characters above 0xFFFF can't be a 16-bit key and get 0, as do pairs with no entry.
float Kerning(const TextureFont::Glyph& glyph, wchar_t next) {
  const uint32_t code = static_cast<uint32_t>(next);
  if (code > 0xFFFF) return 0.0f;
  auto it = glyph.kerning.find(static_cast<uint16_t>(code));
  return it == glyph.kerning.end() ? 0.0f : it->second;
}

// Each channel is scaled to 0..255, rounded and clamped: r = 1.0 gives 255, g = 0.5 gives 127.5 +
// 0.5 = 128, and 1.2 is clamped to 255. Red goes to the lowest byte and alpha to the highest.
uint32_t PackColour(const Ogre::ColourValue& c) {
  auto byte = [](float v) {
    return static_cast<uint32_t>(std::clamp(static_cast<int>(v * 255.0f + 0.5f), 0, 255));
  };
  return byte(c.r) | (byte(c.g) << 8) | (byte(c.b) << 16) | (byte(c.a) << 24);
}

// Writes the constant only when the parameters exist and declare the name, so materials whose
// programs lack it are left unchanged.
void SetIfDeclared(const Ogre::GpuProgramParametersSharedPtr& params, const char* name,
                   const Ogre::ColourValue& value) {
  if (params && params->_findNamedConstantDefinition(name)) params->setNamedConstant(name, value);
}

// Sets the texture manager's default mipmap count for its lifetime and puts
// the previous one back on every way out.
class DefaultMipmapsScope {
 public:
  DefaultMipmapsScope(Ogre::TextureManager* textures, uint32_t count)
      : m_pTextures(textures), m_Saved(textures->getDefaultNumMipmaps()) {
    textures->setDefaultNumMipmaps(count);
  }
  ~DefaultMipmapsScope() { m_pTextures->setDefaultNumMipmaps(m_Saved); }
  DefaultMipmapsScope(const DefaultMipmapsScope&) = delete;
  DefaultMipmapsScope& operator=(const DefaultMipmapsScope&) = delete;

 private:
  Ogre::TextureManager* m_pTextures;
  uint32_t m_Saved;
};

}  // namespace

// An empty outline name takes the font's outline texture; without a font it stays empty, and
// CreateBatchMesh then loads no outline.
CEarthText::CEarthText(Ogre::SceneManager* sceneManager, TextureFont* font,
                       const std::string& outlineTexture, const std::string& baseMaterial)
    : m_pFont(font),
      m_pSceneManager(sceneManager),
      m_OutlineTexture(outlineTexture.empty() && font ? font->m_OutlineTextureName : outlineTexture),
      m_BaseMaterial(baseMaterial) {
  // Loads the font texture up front when the font has one.
  if (m_pFont && m_pFont->m_Texture) m_pFont->m_Texture->load();
  // Line spacing defaults to the font size: with a 20-pixel font, a text with one line break
  // measures 20 + 20 = 40 high until the owner sets another interval.
  m_LineInterval = FontSize();
}

// The scene manager may be gone by now. It is passed on only when the root still holds a manager
// under its name and that manager is this same pointer; otherwise null is passed.
CEarthText::~CEarthText() {
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  const bool alive = root && m_pSceneManager && root->hasSceneManager(m_pSceneManager->getName()) &&
                     root->getSceneManager(m_pSceneManager->getName()) == m_pSceneManager;
  DestroyBatchEntities(alive ? m_pSceneManager : nullptr, m_Entities);
  m_Batches.clear();
  m_Pending.clear();
}

// Returns 0 without a font, which makes every caption's scale 0 in SetItemParameters and so keeps
// it hidden.
float CEarthText::FontSize() const { return m_pFont ? static_cast<float>(m_pFont->m_FontSize) : 0.0f; }

// Fills the current batch slot by slot, counting characters clamped to kMaxBatchCharacters.
// Example: with 16000 characters already queued in the batch, a 500-character caption gives 16500
// > 16384, so it opens the next batch at slot 0 with 500 characters. A caption alone in an empty
// batch is never refused, since its count is already clamped.
TextID CEarthText::AddText(const std::wstring& text, const Ogre::ColourValue& colour, int flags,
                           bool rightAligned) {
  const int characters = static_cast<int>(std::min<size_t>(text.size(), kMaxBatchCharacters));
  TextID id{m_CurrentBatch, m_Slot};
  // The batch is full either at 100 slots or when a non-empty batch would pass the character
  // limit.
  const bool full = m_Slot == kBatchSize ||
                    (m_Slot > 0 && m_BatchCharacters + characters > kMaxBatchCharacters);
  if (!text.empty() && !full) {
    ++m_Slot;
    m_BatchCharacters += characters;
  } else {
    ++m_CurrentBatch;
    m_Slot = 0;
    m_BatchCharacters = 0;
    id = TextID{m_CurrentBatch, 0};
    if (!text.empty()) {
      m_Slot = 1;
      m_BatchCharacters = characters;
    }
  }
  m_Pending.push_back(CPendingCaption{text, colour, flags, rightAligned, id});
  return id;
}

// Sums kerning, advance and letter spacing of every glyph the font has and returns the widest
// line, or only the first line when asked. Example: two glyphs of advance 10 and 12, spacing 1 and
// no kerning give 23.
float CEarthText::MeasureWidth(const std::wstring& text, bool firstLineOnly) const {
  float w = 0.0f, m = 0.0f;
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (IsLineBreak(c)) {
      if (firstLineOnly) return w;
      m = std::max(m, w);
      w = 0.0f;
      continue;
    }
    const TextureFont::Glyph* glyph = FindGlyph(m_pFont, c);
    if (!glyph) continue;
    const float kerning = i + 1 < text.size() ? Kerning(*glyph, text[i + 1]) : 0.0f;
    w += kerning + glyph->advance + m_LetterSpacing;
  }
  return std::max(m, w);
}

// Counts break characters, not glyphs: with a 20-pixel font and a 24-pixel interval, "a_b"
// measures 24 + 20 = 44.
float CEarthText::MeasureHeight(const std::wstring& text) const {
  const auto breaks = std::count_if(text.begin(), text.end(), IsLineBreak);
  return static_cast<float>(breaks) * m_LineInterval + FontSize();
}

void CEarthText::Build() {
  // The batches are those AddText numbered: an empty text holds no slot,
  // and a batch that got no caption stays an empty record, so that every
  // address points into the batch it names.
  int batches = 0;
  // One past the highest batch that a non-empty caption names; an empty text at the end of the
  // queue adds no batch.
  for (const CPendingCaption& c : m_Pending) {
    if (!c.text.empty()) batches = std::max(batches, c.id.batch + 1);
  }
  // Pointers into m_Pending stay valid because it is a std::list and is cleared only at the end of
  // Build.
  std::vector<std::vector<const CPendingCaption*>> members(batches);
  for (const CPendingCaption& c : m_Pending) {
    if (!c.text.empty()) members[c.id.batch].push_back(&c);
  }

  for (int k = 0; k < batches; ++k) {
    std::vector<const CPendingCaption*>& captions = members[k];
    // Slots are handed out in order, so the members sit at their slots.
    std::sort(captions.begin(), captions.end(),
              [](const CPendingCaption* a, const CPendingCaption* b) { return a->id.slot < b->id.slot; });
    int characters = 0;
    // Line breaks and characters without glyphs are counted too, so the mesh has at least one quad
    // per drawn glyph, up to the cap.
    for (const CPendingCaption* c : captions) characters += static_cast<int>(c->text.size());
    characters = std::min(characters, static_cast<int>(kMaxBatchCharacters));
    Ogre::Entity* entity = nullptr;
    // A batch without characters gets a null entity, which keeps m_Entities indexed like
    // m_Batches.
    if (characters > 0) {
      entity = CreateBatchMesh(characters);
      LayoutBatch(entity, captions, characters);
    }
    m_Entities.push_back(entity);

    CBatch batch;
    // Array length is the highest slot plus one, which equals the member count because slots are
    // consecutive.
    const size_t n = captions.empty() ? 0 : static_cast<size_t>(captions.back()->id.slot) + 1;
    batch.m_Count = static_cast<int>(n);
    batch.m_Parameters.assign(n, Ogre::Vector4::ZERO);
    batch.m_UploadedParameters.assign(n, Ogre::Vector4::ZERO);
    batch.m_Light.assign(n, 0.0f);
    batch.m_Sizes.assign(n, Ogre::Vector2::ZERO);
    batch.m_Layouts.assign(n, CCaptionLayout());
    // Visibility words round up: 100 slots need (100 + 31) / 32 = 4 words.
    batch.m_Visible.assign((n + 31) / 32, 0u);
    for (const CPendingCaption* c : captions) {
      // Sizes are measured once here, unscaled, for GetItemRect and GetItemWidth.
      batch.m_Sizes[c->id.slot] = Ogre::Vector2(MeasureWidth(c->text, false), MeasureHeight(c->text));
      batch.m_Layouts[c->id.slot] = CCaptionLayout{c->flags, c->rightAligned};
    }
    m_Batches.push_back(std::move(batch));
  }
  m_Pending.clear();
}

// Every batch gets a uniquely named mesh and its own clone of the base material, so the constants
// UploadParameters later sets on that clone don't reach other batches.
Ogre::Entity* CEarthText::CreateBatchMesh(int characters) {
  const std::string name = MakeUniqueName("EarthText");
  const std::string group = Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME;
  Ogre::MeshPtr mesh = CreateGlyphQuadMesh(name, static_cast<size_t>(characters), Ogre::VET_FLOAT3,
                                           Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE);
  Ogre::SubMesh* sub = mesh->getSubMesh(0);

  const std::string materialName = MakeUniqueName("EarthTextMaterial");
  CloneMaterial(m_BaseMaterial, materialName, group);
  // The glyphs' passes test and write no depth, the names' mark writes it.
  CopyPassDepthSettings(m_BaseMaterial, materialName);
  Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(materialName);
  Ogre::Technique* technique = material && material->getNumTechniques() ? material->getTechnique(0) : nullptr;
  if (technique) {
    // The Main pass's first texture unit gets the font's glyph texture.
    Ogre::Pass* main = technique->getPass("Main");
    if (main && main->getNumTextureUnitStates() > 0 && m_pFont && !m_pFont->m_TextureName.empty())
      main->getTextureUnitState(0)->setTextureName(m_pFont->m_TextureName, Ogre::TEX_TYPE_2D);
    Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr();
    if (textures && !m_OutlineTexture.empty()) {
      // Unlimited default mipmaps apply only while the outline loads; the scope restores the
      // previous count even if loading throws.
      DefaultMipmapsScope mipmaps(textures, Ogre::MIP_UNLIMITED);
      try {
        CSceneLoader().LoadTexture(m_OutlineTexture, m_OutlineTexture);
        textures->load(m_OutlineTexture, group, Ogre::TEX_TYPE_2D, Ogre::MIP_DEFAULT, 1.0f);
        // The outline draws under the letters; the depth mark covers both.
        for (const char* name : {"Shadow", "Depth"}) {
          Ogre::Pass* pass = technique->getPass(name);
          if (pass && pass->getNumTextureUnitStates() > 0)
            pass->getTextureUnitState(0)->setTextureName(m_OutlineTexture, Ogre::TEX_TYPE_2D);
        }
      } catch (const Ogre::Exception& e) {
        // A failed outline load is logged, and the Shadow and Depth passes keep whatever textures
        // they already had.
        LogLine(e.getFullDescription());
      }
    }
    // Passes whose vertex program declares original_viewport_size get the current screen size.
    for (Ogre::Pass* pass : technique->getPasses()) {
      if (!pass->hasVertexProgram()) continue;
      const Ogre::GpuProgramParametersSharedPtr& params = pass->getVertexProgramParameters();
      if (params->_findNamedConstantDefinition("original_viewport_size"))
        params->setNamedConstant("original_viewport_size", g_ScreenSize);
    }
  }
  sub->setMaterialName(materialName);
  // The buffer holds anchor-relative offsets in font pixels rather than drawn positions, so the
  // bounds are made infinite to keep the entity from being culled.
  mesh->_setBounds(Ogre::AxisAlignedBox::BOX_INFINITE);
  mesh->_setBoundingSphereRadius(100000.0f);
  mesh->load();

  Ogre::Entity* entity = m_pSceneManager->createEntity(name, mesh);
  m_pSceneManager->getRootSceneNode()->attachObject(entity);
  // The entity uses queue group 101 until SetRenderQueueGroup changes it.
  entity->setRenderQueueGroup(101);
  // The entity stays hidden until an UploadParameters call finds one of its captions visible.
  entity->setVisible(false);
  return entity;
}

// Writes each caption's glyph quads, four vertices apiece, as offsets from its anchor; (x0, y0)
// shifts the whole block and (px, py) is the pen. Example, right-aligned with W = 100 and a first
// line F = 60: x0 = -100 and px = 40, so the first line spans -60 to 0 and ends at the anchor.
// Centring is tested afterwards and overrides this: x0 = -50 and px = 20, so the line spans -30 to
// 30.
void CEarthText::LayoutBatch(Ogre::Entity* entity, const std::vector<const CPendingCaption*>& captions,
                             int capacity) {
  if (!entity) return;
  Ogre::SubMesh* sub = entity->getMesh()->getSubMesh(0);
  const Ogre::HardwareVertexBufferSharedPtr& vertexBuffer = sub->vertexData->vertexBufferBinding->getBuffer(0);
  const float size = FontSize();
  const Ogre::Vector2 padding = m_pFont ? m_pFont->m_Padding : Ogre::Vector2::ZERO;

  auto* v = static_cast<CaptionVertex*>(vertexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  int quads = 0;
  for (const CPendingCaption* caption : captions) {
    const std::wstring& text = caption->text;
    const uint32_t colour = PackColour(caption->colour);
    const float W = MeasureWidth(text, false);
    const float F = MeasureWidth(text, true);
    const float H = MeasureHeight(text);
    const bool centred = (caption->flags & kCentreHorizontally) != 0;
    float x0 = 0.0f, y0 = 0.0f, px = 0.0f, py = 0.0f;
    if (caption->rightAligned) {
      x0 = -W;
      px = W - F;
    }
    if (centred) {
      x0 = -W / 2.0f;
      px = W / 2.0f - F / 2.0f;
    }
    // By default the block grows upward so that its last line sits at the anchor: with H = 44 and
    // size 20, the pen starts at py = -24 and one break brings it to 0.
    if (caption->flags & kCentreVertically) {
      y0 = -H / 2.0f;
    } else if (caption->flags & kBottomAtAnchor) {
      y0 = -H;
    } else {
      py = -(H - size);
    }
    const float slot = static_cast<float>(caption->id.slot);
    const TextureFont::Glyph* previous = nullptr;
    for (size_t i = 0; i < text.size(); ++i) {
      const wchar_t c = text[i];
      if (IsLineBreak(c)) {
        // Each break re-aligns the pen to the width of the next line, the same way the first line
        // was aligned above.
        const float L = MeasureWidth(text.substr(i + 1), true);
        px = centred ? W / 2.0f - L / 2.0f : caption->rightAligned ? W - L : 0.0f;
        py += m_LineInterval;
        continue;
      }
      const TextureFont::Glyph* glyph = FindGlyph(m_pFont, c);
      if (!glyph) continue;
      // Kerning is that of the previously drawn glyph toward this character.
      const float k = previous ? Kerning(*previous, c) : 0.0f;
      previous = glyph;
      // The padding around the glyph in the texture is subtracted, so the visible part lands at
      // the pen.
      const float X = px + glyph->offsetX + k - padding.x + x0;
      const float Y = py + glyph->offsetY - padding.y + y0;
      // The pen advances even for quads that are not written, so the glyphs that are written keep
      // their places.
      px += k + glyph->advance + m_LetterSpacing;
      if (quads >= capacity) continue;  // the batch reserved no more
      const float corners[4][2] = {
          {X, Y}, {X + glyph->width, Y}, {X + glyph->width, Y + glyph->height}, {X, Y + glyph->height}};
      for (int q = 0; q < 4; ++q, ++v) {
        v->position[0] = corners[q][0];
        v->position[1] = corners[q][1];
        // The slot goes into z of all four corners.
        v->position[2] = slot;
        v->colour = colour;
        v->uv[0] = glyph->uv[q].x;
        v->uv[1] = glyph->uv[q].y;
      }
      ++quads;
    }
  }
  vertexBuffer->unlock();

  // Only the quads actually written are drawn, six indices each.
  sub->indexData->indexCount = 6 * static_cast<size_t>(quads);
}

// Scale is size over font size: size 30 with a 20-pixel font gives 1.5. The slot's bit (slot 37 is
// bit 5 of word 1) is set only for a scale above kEpsilon and an alpha above 0.1. Only then is the
// batch marked dirty, so a batch whose captions are all hidden stays hidden on upload.
void CEarthText::SetItemParameters(const TextID& id, const Ogre::Vector2& anchor, float size, float alpha,
                                   float light) {
  if (id.batch < 0 || id.batch >= static_cast<int>(m_Batches.size())) return;
  CBatch& batch = m_Batches[id.batch];
  if (id.slot < 0 || id.slot >= batch.m_Count) return;
  const float fontSize = FontSize();
  const float scale = fontSize > 0.0f ? size / fontSize : 0.0f;
  batch.m_Parameters[id.slot] = Ogre::Vector4(anchor.x, anchor.y, scale, alpha);
  batch.m_Light[id.slot] = light;
  const uint32_t bit = 1u << (id.slot % 32);
  if (scale > kEpsilon && alpha > 0.1f) {
    batch.m_Visible[id.slot / 32] |= bit;
    batch.m_Dirty = true;
  } else {
    batch.m_Visible[id.slot / 32] &= ~bit;
  }
}

// Shows exactly the batches marked dirty this frame and writes m_Count four-float parameters and
// m_Count light floats to every vertex program that declares them. Afterwards the frame's values
// become the uploaded ones and are zeroed, so a caption that is not set again next frame has scale
// 0.
void CEarthText::UploadParameters() {
  for (size_t k = 0; k < m_Batches.size(); ++k) {
    CBatch& batch = m_Batches[k];
    // Batches without characters have a null entity, but their arrays are still turned over.
    Ogre::Entity* entity = k < m_Entities.size() ? m_Entities[k] : nullptr;
    if (entity) {
      entity->setVisible(batch.m_Dirty);
      Ogre::Technique* technique = batch.m_Dirty ? BatchTechnique(entity) : nullptr;
      if (technique && batch.m_Count > 0) {
        for (Ogre::Pass* pass : technique->getPasses()) {
          if (!pass->hasVertexProgram()) continue;
          const Ogre::GpuProgramParametersSharedPtr& params = pass->getVertexProgramParameters();
          if (params->_findNamedConstantDefinition("text_parameters"))
            params->setNamedConstant("text_parameters", batch.m_Parameters[0].ptr(),
                                     static_cast<size_t>(batch.m_Count), 4);
          // One float a caption: the batch holds no more.
          if (params->_findNamedConstantDefinition("light"))
            params->setNamedConstant("light", batch.m_Light.data(), static_cast<size_t>(batch.m_Count), 1);
        }
      }
    }
    batch.m_Dirty = false;
    batch.m_UploadedParameters = batch.m_Parameters;
    std::fill(batch.m_Parameters.begin(), batch.m_Parameters.end(), Ogre::Vector4::ZERO);
  }
}

// Returns null for a batch index out of range or a slot past that batch's count.
const CEarthText::CBatch* CEarthText::FindBatch(const TextID& id) const {
  if (id.batch < 0 || id.batch >= static_cast<int>(m_Batches.size())) return nullptr;
  const CBatch& batch = m_Batches[id.batch];
  return id.slot >= 0 && id.slot < batch.m_Count ? &batch : nullptr;
}

bool CEarthText::IsCaptionVisible(const TextID& id) const {
  const CBatch* batch = FindBatch(id);
  return batch && batch->IsVisible(id.slot);
}

float CEarthText::GetItemWidth(const TextID& id) const {
  const CBatch* batch = FindBatch(id);
  return batch ? batch->m_Sizes[id.slot].x : 0.0f;
}

// Uses the last uploaded values, scaled by their z. Example: a 100 x 40 block at scale 1.5 is 150
// x 60, and centred horizontally on x = 400 its left is 325. In the default layout the top is y -
// 60 + 20 * 1.5 = y - 30, matching LayoutBatch's upward-growing block.
Ogre::Vector4 CEarthText::GetItemRect(const TextID& id) const {
  const CBatch* batch = FindBatch(id);
  if (!batch) return Ogre::Vector4::ZERO;
  const Ogre::Vector4& p = batch->m_UploadedParameters[id.slot];
  const Ogre::Vector2& block = batch->m_Sizes[id.slot];
  const CCaptionLayout& layout = batch->m_Layouts[id.slot];
  const float scale = p.z;
  const float w = block.x * scale;
  const float h = block.y * scale;
  float left = layout.flags & kCentreHorizontally ? p.x - w / 2.0f : p.x;
  float top;
  if (layout.flags & kCentreVertically) {
    top = p.y - h / 2.0f;
  } else if (layout.flags & kBottomAtAnchor) {
    top = p.y - h;
  } else {
    top = p.y - h + FontSize() * scale;
  }
  if (layout.rightAligned) left -= w;
  return Ogre::Vector4(left, top, w, h);
}

// Sets shadowColor on every batch's Shadow pass whose fragment program declares it; techniques
// with one pass or fewer are skipped entirely.
void CEarthText::SetShadowColour(const Ogre::ColourValue& colour) {
  for (Ogre::Entity* entity : m_Entities) {
    Ogre::Technique* technique = BatchTechnique(entity);
    if (!technique || technique->getNumPasses() <= 1) continue;
    if (Ogre::Pass* shadow = technique->getPass("Shadow")) {
      if (shadow->hasFragmentProgram()) SetIfDeclared(shadow->getFragmentProgramParameters(), "shadowColor", colour);
    }
    // The outline is the first pass; once it is gone the glyphs' pass and
    // the depth mark stay, whatever colour comes next.
    if (colour.a <= kEpsilon && technique->getPass(0)->getName() == "Shadow") technique->removePass(0);
  }
}

// Writes shadeColor to the vertex program and the fragment program of every pass that declares it.
void CEarthText::SetShadeColour(const Ogre::ColourValue& colour) {
  for (Ogre::Entity* entity : m_Entities) {
    Ogre::Technique* technique = BatchTechnique(entity);
    if (!technique) continue;
    for (Ogre::Pass* pass : technique->getPasses()) {
      if (pass->hasVertexProgram()) SetIfDeclared(pass->getVertexProgramParameters(), "shadeColor", colour);
      if (pass->hasFragmentProgram()) SetIfDeclared(pass->getFragmentProgramParameters(), "shadeColor", colour);
    }
  }
}

// Applies to every non-null batch entity.
void CEarthText::SetRenderQueueGroup(uint8_t group) {
  for (Ogre::Entity* entity : m_Entities) {
    if (entity) entity->setRenderQueueGroup(group);
  }
}
