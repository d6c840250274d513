// Small font files made by the tests.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Fonts/FontFile.h"

// Arguments come as x, y, width, height and advance, then the two offsets, which default to 0;
// GlyphRec(0x41, 10, 20, 30, 40, 33, -2, 5) gives x 10, advance 33 and xOffset -2.
inline FontFile::GlyphRecord GlyphRec(uint32_t character, int32_t x, int32_t y, int32_t w,
                                      int32_t h, int32_t advance, int32_t xOffset = 0,
                                      int32_t yOffset = 0) {
  FontFile::GlyphRecord g;
  g.character = character;
  g.xOffset = xOffset;
  g.yOffset = yOffset;
  g.x = x;
  g.y = y;
  g.width = w;
  g.height = h;
  g.advance = advance;
  return g;
}

// Defaults to size 32 and a 512 x 256 texture with an empty embedded image; the non-zero texture
// size keeps Check from reporting BadTextureSize.
inline FontFile::Contents FontContents(std::vector<FontFile::GlyphRecord> glyphs,
                                       std::vector<FontFile::KerningRecord> kerning = {},
                                       int32_t fontSize = 32, int32_t texW = 512,
                                       int32_t texH = 256) {
  FontFile::Contents c;
  c.header.fontSize = fontSize;
  c.header.textureWidth = texW;
  c.header.textureHeight = texH;
  c.glyphs = std::move(glyphs);
  c.kerning = std::move(kerning);
  return c;
}

// A 2 x 2 uncompressed 32-bit TGA image.
inline std::vector<uint8_t> TinyTga() {
  // An 18-byte header (type 2 at byte 2, width and height 2 at bytes 12 and 14, 32 bits at byte
  // 16) followed by four 4-byte pixels, 34 bytes in all.
  std::vector<uint8_t> t = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 8};
  for (int i = 0; i < 4; ++i) t.insert(t.end(), {255, 255, 255, 255});
  return t;
}
