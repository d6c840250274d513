// A bitmap font of the program's own ".fnt" format: glyph rectangles in one
// font texture, metrics and kerning pairs, and optionally the texture itself
// embedded as a TGA image. The font owns its texture in OGRE's texture
// manager and answers glyph queries for the text renderers.
#pragma once

#include <OGRE/OgreTexture.h>
#include <OGRE/OgreVector2.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Fonts/FontFile.h"

class TextureFont {
 public:
  struct Glyph {
    std::map<uint16_t, float> kerning;  // added after this glyph when the key follows
    bool valid = false;                 // true for glyphs read from the file
    Ogre::Vector2 uv[4] = {Ogre::Vector2::ZERO, Ogre::Vector2::ZERO, Ogre::Vector2::ZERO,
                           Ogre::Vector2::ZERO};  // top-left, top-right, bottom-right, bottom-left
    float width = 0;
    float height = 0;
    float uvWidth = 0;
    float uvHeight = 0;
    float offsetX = 0;
    float offsetY = 0;
    float advance = 0;
  };

  TextureFont();
  ~TextureFont();
  TextureFont(const TextureFont&) = delete;
  TextureFont& operator=(const TextureFont&) = delete;

  // Reads the file through OGRE's resource system and loads it. False when
  // there is no resource system, no group holds the file or the file is
  // refused by Load.
  bool LoadFromResource(const char* fileName, const std::string& outlineTexture);

  // Loads a complete font file image. A file whose header, counts or offsets
  // do not fit its size is refused with a log line before anything changes.
  bool Load(const void* data, int size);

  // The glyph to draw for a UTF-16 code unit: glyph 0 for a character the
  // font lacks, a glyph that is not valid for a font without glyphs.
  Glyph& GetGlyph(wchar_t character);

  // Grows every valid glyph on all four sides by the change of padding.
  void SetPadding(const Ogre::Vector2& padding);

  // Removes the font texture from OGRE's texture manager (when it still
  // exists) and empties every table.
  void Unload();

  Ogre::TexturePtr m_Texture;
  std::vector<uint16_t> m_CharToGlyph;
  std::vector<Glyph> m_Glyphs;
  std::vector<FontFile::KerningRecord> m_KerningPairs;
  int m_FontSize = 0;
  std::string m_TextureName;
  std::string m_OutlineTextureName;
  Ogre::Vector2 m_Padding = Ogre::Vector2::ZERO;
  float m_TextureWidth = 0;
  float m_TextureHeight = 0;
  std::set<uint16_t> m_MissingChars;

 private:
  Glyph m_NoGlyph;  // handed out while the font holds no glyphs
};
