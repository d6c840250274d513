/*
 * Decodes, validates and encodes the bitmap font format. Check combines ReadHeader, which tests
 * only the size, magic and version byte, with CheckLayout, which proves from the header's counts
 * that both tables and the embedded image fit the data. ReadGlyph and ReadKerning then read fields
 * at fixed offsets with no further checks, so Read calls them only after Check succeeds. Write
 * serializes the fields in the same order, taking the counts from the vectors.
 */
#include "Engine/Fonts/FontFile.h"

namespace FontFile {
namespace {

// Bytes are assembled explicitly in little-endian order, so results depend on neither the host's
// byte order nor alignment.
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 24));
}
void PutI32(std::vector<uint8_t>& out, int32_t v) { PutU32(out, static_cast<uint32_t>(v)); }
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

const char* Describe(Status status) {
  switch (status) {
    case Status::Ok: return "valid";
    case Status::NoData: return "no data";
    case Status::ShortHeader: return "shorter than its header";
    case Status::BadMagic: return "wrong magic";
    case Status::BadVersion: return "unknown version";
    case Status::BadTextureSize: return "texture size not above zero";
    case Status::TooManyGlyphs: return "more glyphs than a font can hold";
    case Status::TablesTruncated: return "glyph and kerning tables run past the end of the data";
    case Status::TextureTruncated: return "embedded texture runs past the end of the data";
  }
  // Reached only for a value outside the listed enumerators.
  return "unknown";
}

Status ReadHeader(const void* data, size_t size, Header& out) {
  if (!data) return Status::NoData;
  if (size < kHeaderSize) return Status::ShortHeader;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  Header h;
  h.magic = U32(p + 0);
  h.version = U32(p + 4);
  h.fontSize = I32(p + 8);
  h.textureWidth = I32(p + 12);
  h.textureHeight = I32(p + 16);
  h.embeddedTextureSize = U32(p + 20);
  h.glyphCount = U32(p + 24);
  h.kerningCount = U32(p + 28);
  if (h.magic != kMagic) return Status::BadMagic;
  // Only the lowest byte is compared, so versions 0x00000131 and 0x12345631 are both accepted.
  if ((h.version & 0xFFu) != kVersionByte) return Status::BadVersion;
  // out is left untouched on every failure.
  out = h;
  return Status::Ok;
}

uint64_t GlyphTableOffset() { return kHeaderSize; }

// Example: G = 2, K = 1 and a 100-byte texture put the kerning table at 32 + 64 = 96 and the
// texture at 96 + 8 = 104, for a total of 204.
uint64_t KerningTableOffset(const Header& header) {
  return kHeaderSize + uint64_t(kGlyphRecordSize) * header.glyphCount;
}

uint64_t TextureOffset(const Header& header) {
  return KerningTableOffset(header) + uint64_t(kKerningRecordSize) * header.kerningCount;
}

uint64_t TotalSize(const Header& header) {
  return TextureOffset(header) + header.embeddedTextureSize;
}

// The tests run in a fixed order and the first failure is returned, so data too short for its
// tables reports TablesTruncated even when the image is cut off as well.
Status CheckLayout(const Header& header, size_t size) {
  if (header.textureWidth <= 0 || header.textureHeight <= 0) return Status::BadTextureSize;
  if (header.glyphCount > kMaxGlyphs) return Status::TooManyGlyphs;
  if (TextureOffset(header) > size) return Status::TablesTruncated;
  if (TotalSize(header) > size) return Status::TextureTruncated;
  return Status::Ok;
}

Status Check(const void* data, size_t size, Header& out) {
  Header h;
  Status s = ReadHeader(data, size, h);
  if (s != Status::Ok) return s;
  s = CheckLayout(h, size);
  if (s != Status::Ok) return s;
  out = h;
  return Status::Ok;
}

// Index must be below the glyph count of a header that passed Check for this same data.
GlyphRecord ReadGlyph(const uint8_t* data, uint32_t index) {
  const uint8_t* p = data + GlyphTableOffset() + uint64_t(kGlyphRecordSize) * index;
  GlyphRecord g;
  g.character = U32(p + 0);
  g.xOffset = I32(p + 4);
  g.yOffset = I32(p + 8);
  g.x = I32(p + 12);
  g.y = I32(p + 16);
  g.width = I32(p + 20);
  g.height = I32(p + 24);
  g.advance = I32(p + 28);
  return g;
}

KerningRecord ReadKerning(const uint8_t* data, const Header& header, uint32_t index) {
  const uint8_t* p = data + KerningTableOffset(header) + uint64_t(kKerningRecordSize) * index;
  KerningRecord k;
  k.first = U16(p + 0);
  k.second = U16(p + 2);
  k.amount = I32(p + 4);
  return k;
}

Status Read(const void* data, size_t size, Contents& out) {
  Header h;
  Status s = Check(data, size, h);
  if (s != Status::Ok) return s;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  out.header = h;
  out.glyphs.clear();
  // The reserve is bounded by the data size, since Check already proved every record fits.
  out.glyphs.reserve(h.glyphCount);
  for (uint32_t i = 0; i < h.glyphCount; ++i) out.glyphs.push_back(ReadGlyph(p, i));
  out.kerning.clear();
  out.kerning.reserve(h.kerningCount);
  for (uint32_t i = 0; i < h.kerningCount; ++i) out.kerning.push_back(ReadKerning(p, h, i));
  const uint8_t* tex = p + TextureOffset(h);
  out.texture.assign(tex, tex + h.embeddedTextureSize);
  return Status::Ok;
}

std::vector<uint8_t> Write(const Contents& contents) {
  Header h = contents.header;
  h.glyphCount = static_cast<uint32_t>(contents.glyphs.size());
  h.kerningCount = static_cast<uint32_t>(contents.kerning.size());
  h.embeddedTextureSize = static_cast<uint32_t>(contents.texture.size());
  std::vector<uint8_t> out;
  // TotalSize of the adjusted header is the exact output length, so the buffer is allocated once.
  out.reserve(static_cast<size_t>(TotalSize(h)));
  PutU32(out, h.magic);
  PutU32(out, h.version);
  PutI32(out, h.fontSize);
  PutI32(out, h.textureWidth);
  PutI32(out, h.textureHeight);
  PutU32(out, h.embeddedTextureSize);
  PutU32(out, h.glyphCount);
  PutU32(out, h.kerningCount);
  // Fields go out in the order and at the offsets ReadGlyph expects: eight 4-byte values per
  // 32-byte record.
  for (const GlyphRecord& g : contents.glyphs) {
    PutU32(out, g.character);
    PutI32(out, g.xOffset);
    PutI32(out, g.yOffset);
    PutI32(out, g.x);
    PutI32(out, g.y);
    PutI32(out, g.width);
    PutI32(out, g.height);
    PutI32(out, g.advance);
  }
  for (const KerningRecord& k : contents.kerning) {
    PutU16(out, k.first);
    PutU16(out, k.second);
    PutI32(out, k.amount);
  }
  out.insert(out.end(), contents.texture.begin(), contents.texture.end());
  return out;
}

}  // namespace FontFile
