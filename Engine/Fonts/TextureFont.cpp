/*
 * Loads a bitmap font file into glyph tables and a texture. LoadFromResource reads the file's
 * bytes through OGRE's resource groups and hands them to Load. Load validates them with
 * FontFile::Check, fills the character map, glyph metrics and kerning, then finds or decodes the
 * texture. GetGlyph and SetPadding work on those tables, and Unload, also run by the destructor,
 * removes the texture and empties them.
 */
#include "Engine/Fonts/TextureFont.h"

#include <OGRE/OgreDataStream.h>
#include <OGRE/OgreException.h>
#include <OGRE/OgreImage.h>
#include <OGRE/OgreResourceGroupManager.h>
#include <OGRE/OgreTextureManager.h>

#include <cmath>

#include "Engine/util/Log.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "shared/Format.h"

namespace {

const char* const kLoadName = "TextureFont::Load";

// Sets the texture manager's default mipmap count for as long as it lives.
class DefaultMipmapsScope {
 public:
  // While this is held, MIP_DEFAULT in loadImage means unlimited mipmaps. The destructor restores
  // the old value on every return path.
  DefaultMipmapsScope(Ogre::TextureManager& manager, uint32_t count)
      : m_Manager(manager), m_Saved(manager.getDefaultNumMipmaps()) {
    m_Manager.setDefaultNumMipmaps(count);
  }
  ~DefaultMipmapsScope() { m_Manager.setDefaultNumMipmaps(m_Saved); }

 private:
  Ogre::TextureManager& m_Manager;
  uint32_t m_Saved;
};

}  // namespace

TextureFont::TextureFont() = default;

TextureFont::~TextureFont() { Unload(); }

bool TextureFont::LoadFromResource(const char* fileName, const std::string& outlineTexture) {
  Ogre::ResourceGroupManager* groups = Ogre::ResourceGroupManager::getSingletonPtr();
  if (!groups || !fileName) return false;
  const std::string name = fileName;
  std::vector<uint8_t> buffer;
  try {
    const std::string& group = groups->findGroupContainingResource(name);
    Ogre::DataStreamPtr stream = groups->openResource(name, group);
    buffer.resize(stream->size());
    // The buffer is cut to the bytes the stream actually read.
    if (!buffer.empty()) buffer.resize(stream->read(buffer.data(), buffer.size()));
  } catch (const Ogre::Exception&) {
    return false;
  }
  // Load takes an int size, so larger files are refused.
  if (buffer.size() > static_cast<size_t>(INT32_MAX)) return false;
  // The texture name replaces the last three characters of the font name, e.g. "arial.fnt" becomes
  // "arial.tga". A name shorter than three characters gets "tga" appended.
  m_TextureName = (name.size() >= 3 ? name.substr(0, name.size() - 3) : name) + "tga";
  m_OutlineTextureName = outlineTexture;
  return Load(buffer.data(), static_cast<int>(buffer.size()));
}

bool TextureFont::Load(const void* data, int size) {
  FontFile::Header header;
  const FontFile::Status status =
      size < 0 ? FontFile::Status::NoData
               : FontFile::Check(data, static_cast<size_t>(size), header);
  if (status != FontFile::Status::Ok) {
    LogLine(FormatString("%s: Font data refused: %s.", kLoadName,
                                       FontFile::Describe(status)));
    return false;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);

  m_FontSize = header.fontSize;
  m_TextureWidth = static_cast<float>(header.textureWidth);
  m_TextureHeight = static_cast<float>(header.textureHeight);

  // The table covers every 16-bit code unit and only grows. Unmapped entries hold kNoGlyph.
  if (m_CharToGlyph.size() < 65536) m_CharToGlyph.resize(65536, FontFile::kNoGlyph);
  m_Glyphs.resize(size_t(header.glyphCount) + 1);

  for (uint32_t i = 0; i < header.glyphCount; ++i) {
    const FontFile::GlyphRecord r = FontFile::ReadGlyph(bytes, i);
    // Characters are cut to 16 bits, and when two share a code the later glyph wins.
    m_CharToGlyph[r.character & 0xFFFFu] = static_cast<uint16_t>(i);
    Glyph& g = m_Glyphs[i];
    // UVs are the pixel rectangle divided by the texture size. Example: x 64 and width 32 on a
    // 256-wide texture give u from 0.25 to 0.375.
    const float uL = static_cast<float>(r.x) / m_TextureWidth;
    const float vT = static_cast<float>(r.y) / m_TextureHeight;
    g.uvWidth = static_cast<float>(r.width) / m_TextureWidth;
    g.uvHeight = static_cast<float>(r.height) / m_TextureHeight;
    const float uR = uL + g.uvWidth;
    const float vB = vT + g.uvHeight;
    g.uv[0] = Ogre::Vector2(uL, vT);
    g.uv[1] = Ogre::Vector2(uR, vT);
    g.uv[2] = Ogre::Vector2(uR, vB);
    g.uv[3] = Ogre::Vector2(uL, vB);
    g.width = static_cast<float>(r.width);
    g.height = static_cast<float>(r.height);
    g.offsetX = static_cast<float>(r.xOffset);
    g.offsetY = static_cast<float>(r.yOffset);
    g.advance = static_cast<float>(r.advance);
    g.valid = true;
  }

  m_KerningPairs.clear();
  m_KerningPairs.reserve(header.kerningCount);
  for (uint32_t i = 0; i < header.kerningCount; ++i) {
    const FontFile::KerningRecord k = FontFile::ReadKerning(bytes, header, i);
    m_KerningPairs.push_back(k);
    const uint16_t index = m_CharToGlyph[k.first];
    // A pair whose first character maps outside the glyph table stays in the list but is attached
    // to no glyph.
    if (index < m_Glyphs.size()) m_Glyphs[index].kerning[k.second] = static_cast<float>(k.amount);
  }

  // Without a texture manager (tools and tests without a render system) the
  // font keeps its tables and has no texture.
  Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr();
  if (!textures) return true;
  DefaultMipmapsScope mipmaps(*textures, Ogre::MIP_UNLIMITED);
  std::string resolved;
  // A texture the scene loader finds takes precedence over the embedded one.
  if (CSceneLoader().LoadTexture(m_TextureName, resolved)) {
    m_TextureName = resolved;
    LogLine(FormatString("%s: External texture used.", kLoadName));
    m_Texture = textures->getByName(m_TextureName);
  } else {
    LogLine(FormatString("%s: Loading internal texture.", kLoadName));
    // The stream reads the embedded TGA in place without freeing it, so the bytes must stay valid
    // until the image is loaded.
    Ogre::DataStreamPtr stream(new Ogre::MemoryDataStream(
        const_cast<uint8_t*>(bytes + FontFile::TextureOffset(header)),
        header.embeddedTextureSize, false, true));
    Ogre::Image image;
    image.load(stream, "TGA");
    // A unique name keeps several fonts from sharing one texture resource.
    m_TextureName = MakeUniqueName("font_texture");
    m_Texture = textures->loadImage(m_TextureName,
                                    Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME, image,
                                    Ogre::TEX_TYPE_2D, Ogre::MIP_DEFAULT, 1.0f, false,
                                    image.getFormat());
  }
  return true;
}

TextureFont::Glyph& TextureFont::GetGlyph(wchar_t character) {
  // Characters outside the 16-bit range have no entry in the table.
  const uint32_t code = static_cast<uint32_t>(character);
  const uint16_t index = code < m_CharToGlyph.size() ? m_CharToGlyph[code] : FontFile::kNoGlyph;
  if (index == FontFile::kNoGlyph || index >= m_Glyphs.size()) {
    return m_Glyphs.empty() ? m_NoGlyph : m_Glyphs.front();
  }
  Glyph& glyph = m_Glyphs[index];
  // Only a mapped glyph that is not valid is recorded. Characters that fall back to glyph 0 are
  // not.
  if (!glyph.valid) m_MissingChars.insert(static_cast<uint16_t>(code));
  return glyph;
}

void TextureFont::SetPadding(const Ogre::Vector2& padding) {
  // Only the change from the current padding is applied, so repeated calls do not add up. Example:
  // going from (0,0) to (2,1) on a 256-wide texture widens each valid glyph by 4 pixels and its
  // uvWidth by 4/256, with each corner moving out by 2/256.
  const float dx = padding.x - m_Padding.x;
  const float dy = padding.y - m_Padding.y;
  const float du = m_TextureWidth > 0 ? dx / m_TextureWidth : 0;
  const float dv = m_TextureHeight > 0 ? dy / m_TextureHeight : 0;
  for (Glyph& g : m_Glyphs) {
    if (!g.valid) continue;
    g.uvWidth += 2 * du;
    g.uvHeight += 2 * dv;
    g.width += 2 * dx;
    g.height += 2 * dy;
    g.uv[0] += Ogre::Vector2(-du, -dv);
    g.uv[1] += Ogre::Vector2(du, -dv);
    g.uv[2] += Ogre::Vector2(du, dv);
    g.uv[3] += Ogre::Vector2(-du, dv);
  }
  m_Padding = padding;
}

void TextureFont::Unload() {
  // Only a texture this font holds is removed, by name, and only while a texture manager exists.
  if (m_Texture) {
    if (Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr()) {
      textures->remove(m_TextureName);
    }
  }
  m_MissingChars.clear();
  m_TextureName.clear();
  m_OutlineTextureName.clear();
  m_KerningPairs.clear();
  m_Glyphs.clear();
  m_CharToGlyph.clear();
  m_Texture.reset();
}
