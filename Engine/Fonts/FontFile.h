// The program's bitmap font file (".fnt"): layout, reading and writing.
//
// All numbers are little-endian.
//   header   32 bytes: magic "fnt0", version (lowest byte '1'), font size,
//            texture width, texture height, embedded texture size,
//            glyph count G, kerning count K
//   glyphs   G records of 32 bytes from offset 32
//   kerning  K records of 8 bytes from offset 32 + 32 G
//   texture  the embedded TGA image, right after the kerning records
//
// The font reader (TextureFont) and the font baker share this code, so both
// agree on every offset and every check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace FontFile {

constexpr uint32_t kMagic = 0x30746E66u;  // "fnt0"
constexpr uint8_t kVersionByte = 0x31;    // '1'; the upper bytes are not examined
constexpr size_t kHeaderSize = 32;
constexpr size_t kGlyphRecordSize = 32;
constexpr size_t kKerningRecordSize = 8;
// Glyph indices are kept in 16 bits and 0xFFFF means "no glyph", so a font
// holds at most 0xFFFF glyphs.
constexpr uint32_t kMaxGlyphs = 0xFFFF;
constexpr uint16_t kNoGlyph = 0xFFFF;

struct Header {
  uint32_t magic = kMagic;
  uint32_t version = kVersionByte;
  int32_t fontSize = 0;
  int32_t textureWidth = 0;
  int32_t textureHeight = 0;
  uint32_t embeddedTextureSize = 0;
  uint32_t glyphCount = 0;
  uint32_t kerningCount = 0;
};

struct GlyphRecord {
  uint32_t character = 0;  // low 16 bits: the UTF-16 code unit
  int32_t xOffset = 0;     // pen position to the quad's left edge
  int32_t yOffset = 0;     // text origin down to the quad's top edge
  int32_t x = 0;           // rectangle in the texture
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t advance = 0;
};

struct KerningRecord {
  uint16_t first = 0;
  uint16_t second = 0;
  int32_t amount = 0;
};

// What a check found wrong with a font image; Ok when nothing.
enum class Status {
  Ok,
  NoData,             // null pointer or negative size
  ShortHeader,        // fewer than 32 bytes
  BadMagic,
  BadVersion,
  BadTextureSize,     // texture width or height not above 0
  TooManyGlyphs,      // more glyphs than 16-bit indices can address
  TablesTruncated,    // the glyph and kerning tables run past the end
  TextureTruncated,   // the embedded image runs past the end
};

// A short English description of a status, for log lines.
const char* Describe(Status status);

// Reads the header. Accepts exactly what the program has always accepted:
// at least 32 bytes, the magic, the version's lowest byte.
Status ReadHeader(const void* data, size_t size, Header& out);

// Checks that every count and offset of a header fits the data size: the
// texture size, the glyph count, the tables and the embedded image. All sums
// are computed in 64 bits, so no count can wrap them.
Status CheckLayout(const Header& header, size_t size);

// ReadHeader followed by CheckLayout.
Status Check(const void* data, size_t size, Header& out);

// Offsets of the parts of a file with this header.
uint64_t GlyphTableOffset();
uint64_t KerningTableOffset(const Header& header);
uint64_t TextureOffset(const Header& header);
uint64_t TotalSize(const Header& header);

// Record i of a checked file.
GlyphRecord ReadGlyph(const uint8_t* data, uint32_t index);
KerningRecord ReadKerning(const uint8_t* data, const Header& header, uint32_t index);

// A whole font file in memory.
struct Contents {
  Header header;  // counts and the embedded size are taken from the vectors
  std::vector<GlyphRecord> glyphs;
  std::vector<KerningRecord> kerning;
  std::vector<uint8_t> texture;  // the embedded TGA image (may be empty)
};

// Reads a whole file; on any status but Ok the contents are unspecified.
Status Read(const void* data, size_t size, Contents& out);

// Writes a file. The header's counts and embedded size are set from the
// vectors; the magic, version, font size and texture size are written as
// given.
std::vector<uint8_t> Write(const Contents& contents);

}  // namespace FontFile
