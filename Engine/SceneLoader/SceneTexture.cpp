// Texture side of the scene loader: lookup under the map and mode letters,
// loading with the size rules, textures from embedded images, and dropping
// top mip levels of DDS and PVR3 data before decoding.
#include <Ogre.h>
#include "Engine/util/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>

#include "Engine/Scene/ScenePack.pb.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "shared/Format.h"

namespace {

// Reads four bytes as a little-endian unsigned value, whatever the host byte order; the bytes 01
// 02 00 00 give 513. Every header field here is read through it, and FourCC uses it so that codes
// compare as the same numbers the headers hold.
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Writes v as four little-endian bytes, the inverse of U32; used to patch width, height and mip
// count into the copied headers.
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Takes the last three characters of the name, upper-cased, as the codec key: "wall.dds" gives
// "DDS" and "a.pvr" gives "PVR", the two values that the size checks and mip stripping test for.
std::string CodecOf(const std::string& name) {
  std::string codec = name.substr(name.size() - 3);  // std::out_of_range below three characters
  Ogre::StringUtil::toUpperCase(codec);
  return codec;
}

// Width and height of a block-compressed DDS file, 0 and 0 for others.
void DDSSize(const Ogre::DataStreamPtr& stream, uint32_t& width, uint32_t& height) {
  width = height = 0;
  uint8_t header[128];
  // Reads from the start, whatever the stream's position. A short stream or other magic leaves
  // both sides 0. The stream is left just past the header, so callers seek back before decoding.
  stream->seek(0);
  if (stream->read(header, 128) != 128) return;
  if (std::memcmp(header, "DDS ", 4) != 0 || std::memcmp(header + 84, "DXT", 3) != 0) return;
  height = U32(header + 12);
  width = U32(header + 16);
}

// Reads the 52-byte header from the current position, not the start, and takes height at offset 24
// and width at 28 when the magic value matches. In every case it seeks back to where it began, so
// the caller's position is unchanged.
void PVR3Size(const Ogre::DataStreamPtr& stream, uint32_t& width, uint32_t& height) {
  width = height = 0;
  const size_t at = stream->tell();
  uint8_t header[52];
  if (stream->read(header, 52) == 52 && U32(header) == 0x03525650) {
    height = U32(header + 24);
    width = U32(header + 28);
  }
  stream->seek(at);
}

// Copies the bytes into a stream that allocates and frees its own buffer, so the result does not
// depend on the vector, which callers drop on return. An empty vector gives an empty stream and
// skips the copy.
Ogre::DataStreamPtr OwnedStream(std::vector<uint8_t>& bytes) {
  auto stream = std::make_shared<Ogre::MemoryDataStream>(bytes.size(), true, false);
  if (!bytes.empty()) std::memcpy(stream->getPtr(), bytes.data(), bytes.size());
  return stream;
}

// Side limit that the checks use when no device limit is set, that is when maxTextureSize is 0.
constexpr uint32_t kLargestTextureSide = 16384;

// Packs a four-character code the way U32 reads it from a header, so FourCC("DXT1") equals the
// value at offset 84 of a DXT1 file.
uint32_t FourCC(const char* s) { return U32(reinterpret_cast<const uint8_t*>(s)); }

// Bytes of one block (block-compressed formats) or one pixel.
struct DDSFormat {
  // Size of one 4x4 block when blocks is true, otherwise of one pixel; 0 until DDSFormatOf fills
  // it.
  uint32_t bytes = 0;
  bool blocks = false;
  bool dxt = false;  // DXT1 to DXT5, which OGRE can also decode without hardware support
};

// Fills f from the pixel-format flags at offset 80 and the code at offset 84. It returns false
// with a reason for anything it cannot size. extension is the extended header and is read only for
// the DX10 code; without it, DX10 falls to the unsupported branch.
bool DDSFormatOf(const uint8_t* header, const uint8_t* extension, DDSFormat& f, std::string& reason) {
  const uint32_t flags = U32(header + 80);
  const uint32_t fourCC = U32(header + 84);
  if (!(flags & 0x4)) {  // uncompressed: bits a pixel
    const uint32_t bits = U32(header + 88);
    // Accepts 8 to 128 bits in whole bytes, so 32 bits gives 4 bytes a pixel, while 0, 12 or 136
    // bits are rejected.
    if (bits == 0 || bits % 8 != 0 || bits > 128) {
      reason = FormatString("%u bits a pixel", bits);
      return false;
    }
    f.bytes = bits / 8;
    return true;
  }
  f.blocks = true;
  if (fourCC == FourCC("DXT1")) {
    f.bytes = 8;
    f.dxt = true;
  } else if (fourCC == FourCC("DXT2") || fourCC == FourCC("DXT3") || fourCC == FourCC("DXT4") ||
             fourCC == FourCC("DXT5")) {
    f.bytes = 16;
    f.dxt = true;
  } else if (fourCC == FourCC("ATI1") || fourCC == FourCC("BC4U") || fourCC == FourCC("BC4S")) {
    f.bytes = 8;
  } else if (fourCC == FourCC("ATI2") || fourCC == FourCC("BC5U") || fourCC == FourCC("BC5S")) {
    f.bytes = 16;
  } else if (fourCC >= 111 && fourCC <= 116) {  // float formats, R16F to A32B32G32R32F
    static const uint32_t bytes[] = {2, 4, 8, 4, 8, 16};
    f.blocks = false;
    // The table is indexed by code minus 111, so code 113 gives 8 bytes; these formats are sized
    // per pixel, not per block.
    f.bytes = bytes[fourCC - 111];
  } else if (fourCC == FourCC("DX10") && extension) {
    const uint32_t dxgi = U32(extension);
    // The first field of the extended header picks the format. Only the listed values are sized,
    // at 8 or 16 bytes a block; any other fails.
    if (dxgi == 80 || dxgi == 81)
      f.bytes = 8;
    else if (dxgi == 83 || dxgi == 84 || dxgi == 95 || dxgi == 96 || dxgi == 98 || dxgi == 99)
      f.bytes = 16;
    else {
      reason = FormatString("unsupported format %u", dxgi);
      return false;
    }
  } else {
    reason = "unsupported pixel format";
    return false;
  }
  return true;
}

// Whether OGRE would decode block-compressed data to pixels instead of
// handing it to the render system as it is.
bool DecodesBlocks(bool hasMipLevels) {
  // Answers true when there is no root, render system or capability set. It also answers true when
  // DXT compression is unsupported, or when the device cannot build mip levels for compressed
  // textures and the file brings none of its own.
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  Ogre::RenderSystem* rs = root ? root->getRenderSystem() : nullptr;
  const Ogre::RenderSystemCapabilities* caps = rs ? rs->getCapabilities() : nullptr;
  return !caps || !caps->hasCapability(Ogre::RSC_TEXTURE_COMPRESSION_DXT) ||
         (!caps->hasCapability(Ogre::RSC_AUTOMIPMAP_COMPRESSED) && !hasMipLevels);
}

// Number of levels in a full chain down to side 1: 1024 gives 11, 5 gives 3 (5, 2, 1) and 1 gives
// 1. Callers pass the largest side, which bounds the mip count a header may claim.
uint32_t MaxMipLevels(uint32_t side) {
  uint32_t levels = 1;
  while (side > 1) {
    side /= 2;
    ++levels;
  }
  return levels;
}

// Validates a DDS file against its own header before a decoder sees it. It checks the magic and
// structure sizes, the pixel format, sides from 1 to maxSide, a mip count within the full chain,
// and enough data bytes for every level. On failure, reason says why.
bool CheckDDS(const Ogre::DataStreamPtr& stream, uint32_t maxSide, std::string& reason) {
  const size_t size = stream->size();
  // Zeroed so that the extended-header bytes read as zero when the file is shorter than 148 bytes.
  uint8_t header[148] = {0};
  stream->seek(0);
  const size_t got = stream->read(header, sizeof header);
  // Offset 4 must hold the header size 124, and offset 76 the pixel-format size 32.
  if (got < 128 || std::memcmp(header, "DDS ", 4) != 0 || U32(header + 4) != 124 || U32(header + 76) != 32) {
    reason = "no DDS header";
    return false;
  }
  // The extended header follows the first 128 bytes only when the four-character-code flag is set
  // and the code is DX10.
  const bool extended = U32(header + 80) & 0x4 && U32(header + 84) == FourCC("DX10");
  if (extended && got < 148) {
    reason = "extended header cut off";
    return false;
  }
  DDSFormat format;
  if (!DDSFormatOf(header, extended ? header + 128 : nullptr, format, reason)) return false;

  const uint32_t height = U32(header + 12), width = U32(header + 16);
  const uint32_t caps1 = U32(header + 108), caps2 = U32(header + 112);
  // The cube flag wins over the volume flag. Depth is read only for volumes, so a cube or 2D file
  // has depth 1.
  const bool cube = caps2 & 0x200;
  const bool volume = !cube && (caps2 & 0x200000);
  const uint32_t depth = volume ? U32(header + 24) : 1;
  if (width == 0 || height == 0 || depth == 0 || width > maxSide || height > maxSide || depth > maxSide) {
    reason = FormatString("size %u x %u x %u outside 1 to %u", width, height, depth, maxSide);
    return false;
  }
  // The mip count at offset 28 counts only when its caps flag is set; otherwise one level is
  // assumed.
  const uint32_t levels = (caps1 & 0x400000) ? U32(header + 28) : 1;
  if (levels == 0 || levels > MaxMipLevels(std::max({width, height, depth}))) {
    reason = FormatString("%u mip levels for %u x %u x %u", levels, width, height, depth);
    return false;
  }
  // Non-DXT block formats pass only when the render system takes them as they are, because only
  // DXT can be decoded to pixels.
  if (format.blocks && !format.dxt && DecodesBlocks(levels > 1)) {
    reason = "block format that the render system cannot take";
    return false;
  }
  uint64_t bytes = 0;
  // Sums every level, halving each side down to 1 and rounding blocks up to 4x4. An 8 x 8 DXT1
  // file with 4 levels needs 32 + 8 + 8 + 8 = 56 bytes, and a cube needs six times that.
  for (uint64_t w = width, h = height, d = depth, l = 0; l < levels; ++l) {
    bytes += format.blocks ? ((w + 3) / 4) * ((h + 3) / 4) * d * format.bytes : w * h * d * format.bytes;
    w = std::max<uint64_t>(1, w / 2);
    h = std::max<uint64_t>(1, h / 2);
    d = std::max<uint64_t>(1, d / 2);
  }
  if (cube) bytes *= 6;
  const uint64_t start = extended ? 148 : 128;
  // Extra trailing bytes are allowed; only a shortfall fails.
  if (bytes > size - start) {
    reason = FormatString("%llu bytes of data for %llu", static_cast<unsigned long long>(size - start),
                          static_cast<unsigned long long>(bytes));
    return false;
  }
  return true;
}

// Validates a PVR3 header: the magic value, sides from 1 to maxSide, 1 to maxSide surfaces, 1 or 6
// faces, a mip count no longer than the full chain, and metadata that fits in the stream. A mip
// count of 0 passes, and the sizes of the level data are not checked here.
bool CheckPVR3(const Ogre::DataStreamPtr& stream, uint32_t maxSide, std::string& reason) {
  uint8_t header[52];
  stream->seek(0);
  if (stream->read(header, 52) != 52 || U32(header) != 0x03525650) {
    reason = "no PVR3 header";
    return false;
  }
  const uint32_t height = U32(header + 24), width = U32(header + 28), depth = U32(header + 32);
  const uint32_t surfaces = U32(header + 36), faces = U32(header + 40), levels = U32(header + 44);
  if (width == 0 || height == 0 || depth == 0 || width > maxSide || height > maxSide || depth > maxSide) {
    reason = FormatString("size %u x %u x %u outside 1 to %u", width, height, depth, maxSide);
    return false;
  }
  if (surfaces == 0 || surfaces > maxSide || (faces != 1 && faces != 6) ||
      levels > MaxMipLevels(std::max({width, height, depth}))) {
    reason = FormatString("%u surfaces, %u faces, %u mip levels", surfaces, faces, levels);
    return false;
  }
  // Summed in 64 bits, so a huge metadata size cannot wrap below the stream size.
  if (52ull + U32(header + 48) > stream->size()) {
    reason = "metadata cut off";
    return false;
  }
  return true;
}

}  // namespace

// Dispatches on the upper-cased codec; any codec other than DDS and PVR passes unchecked. A
// maxTextureSize of 0 means the 16384 limit. The stream is rewound afterwards so the decoder reads
// from the start.
bool CheckTextureData(const Ogre::DataStreamPtr& stream, const std::string& codec, uint32_t maxTextureSize,
                      std::string& reason) {
  const uint32_t maxSide = maxTextureSize ? maxTextureSize : kLargestTextureSide;
  bool ok = true;
  if (codec == "DDS") ok = CheckDDS(stream, maxSide, reason);
  if (codec == "PVR") ok = CheckPVR3(stream, maxSide, reason);
  stream->seek(0);
  return ok;
}

uint32_t MaxTextureSizeForCurrentDevice() {
  // Hardware classes by OpenGL version: 4.0 and later count as the 16384
  // class, 3.x as the 8192 class, anything else (or no device) as 2048.
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  Ogre::RenderSystem* rs = root ? root->getRenderSystem() : nullptr;
  const Ogre::RenderSystemCapabilities* caps = rs ? rs->getCapabilities() : nullptr;
  if (!caps) return 2048;
  const Ogre::DriverVersion v = caps->getDriverVersion();
  if (v.major >= 4) return 16384;
  if (v.major == 3) return 8192;
  return 2048;
}

// Counts how many top levels to drop. One level goes when reduction is on and the width reaches
// the threshold, then one more while either side exceeds a nonzero maxTextureSize. For 4096 x 2048
// with threshold 2048 and maximum 1024, the first step gives 2048 x 1024 and skip 1, and the loop
// runs once more to 1024 x 512, so skip is 2. Only the width is tested against the threshold.
TextureReduction ComputeTextureReduction(uint32_t width, uint32_t height, bool reduceTextures,
                                         uint32_t reduceThreshold, uint32_t maxTextureSize) {
  TextureReduction r;
  if (reduceTextures && width >= reduceThreshold) {
    r.skip = 1;
    r.reduced = true;
    width /= 2;
    height /= 2;
  }
  if (maxTextureSize != 0) {
    while (width > maxTextureSize || height > maxTextureSize) {
      ++r.skip;
      r.reduced = true;
      width /= 2;
      height /= 2;
    }
  }
  return r;
}

// Copies a DXT DDS file without its first skip mip levels: the header is patched to the smaller
// sides and shorter mip count, and the data after the dropped levels follows it. Other data, and
// streams shorter than a header, are copied as they are.
Ogre::DataStreamPtr removeTopMipMapsFromDDS(const Ogre::DataStreamPtr& stream, uint32_t skip) {
  stream->seek(0);
  const size_t size = stream->size();
  std::vector<uint8_t> header(128, 0);
  const size_t got = stream->read(header.data(), 128);
  size_t dropped = 0;
  if (got == 128 && std::memcmp(header.data(), "DDS ", 4) == 0 && std::memcmp(&header[84], "DXT", 3) == 0) {
    uint64_t w = U32(&header[16]), h = U32(&header[12]);
    uint32_t m = U32(&header[28]);
    // Header byte 87 is the last letter of the DXT code: DXT1 blocks take 8 bytes and the others
    // 16.
    const uint64_t blockBytes = header[87] == '1' ? 8 : 16;
    uint64_t drop = 0;
    uint32_t levels = 0;
    // Stops once skip levels are gone or one level remains, so at least one level is kept, and a
    // mip count of 0 or 1 drops nothing. For 1024 x 1024 DXT1 with skip 2, it drops 524288 +
    // 131072 bytes and leaves 256 x 256 with two fewer levels.
    while (levels < skip && m > 1) {
      // Whole 4x4 blocks: w x h / 2 bytes for DXT1 and w x h for the others
      // when the sides are multiples of 4.
      uint64_t level = std::max<uint64_t>(1, (w + 3) / 4) * std::max<uint64_t>(1, (h + 3) / 4) * blockBytes;
      if (128 + drop + level > size) break;  // the file does not hold that level
      drop += level;
      w = std::max<uint64_t>(1, w / 2);
      h = std::max<uint64_t>(1, h / 2);
      --m;
      ++levels;
    }
    if (levels) {
      PutU32(&header[16], static_cast<uint32_t>(w));
      PutU32(&header[12], static_cast<uint32_t>(h));
      PutU32(&header[28], m);
      dropped = static_cast<size_t>(drop);
    }
  }
  // The copy is the input size less the dropped bytes: the patched header, then everything from
  // offset 128 + dropped to the end.
  std::vector<uint8_t> out(size >= dropped ? size - dropped : 0, 0);
  // An empty stream gives an empty copy (and no null destination to copy to).
  const size_t headerBytes = std::min<size_t>(std::min<size_t>(got, 128), out.size());
  if (headerBytes) std::memcpy(out.data(), header.data(), headerBytes);
  // The data after the header is copied only when a whole header was read.
  if (got == 128 && out.size() > 128) {
    stream->seek(128 + dropped);
    stream->read(out.data() + 128, out.size() - 128);
  }
  return OwnedStream(out);
}

// Copies a PVR3 file without its first skip levels, reading from the stream's current position.
// Unlike the DDS version, it throws instead of copying when the magic value is wrong, when skip
// would leave no level, when the pixel format is not one of the four PVRTC ones, or when the data
// is shorter than the header implies.
Ogre::DataStreamPtr removeTopMipMapsFromPVR3(const Ogre::DataStreamPtr& stream, uint32_t skip) {
  const size_t start = stream->tell();
  uint8_t header[52] = {0};
  stream->read(header, 52);
  if (U32(header) != 0x03525650)
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "This is not a PVR3 file!", "removeTopMipMapsFromPVR3");
  const uint32_t formatLow = U32(header + 8), formatHigh = U32(header + 12);
  const uint32_t height = U32(header + 24), width = U32(header + 28), depth = U32(header + 32);
  const uint32_t faces = U32(header + 40);
  uint32_t count = U32(header + 44);
  const uint32_t metaSize = U32(header + 48);

  // The mip count is capped at the base-2 logarithm of the smaller side, computed in float and
  // truncated toward zero.
  const float lw = width ? std::log(static_cast<float>(width)) / std::log(2.0f) : 0.0f;
  const float lh = height ? std::log(static_cast<float>(height)) / std::log(2.0f) : 0.0f;
  const uint32_t sensible = static_cast<uint32_t>(std::min(lw, lh));
  if (count > sensible) {
    LogLine("Too many mipmaps: " + std::to_string(count) + ", truncated to: " + std::to_string(sensible));
    count = sensible;
  }
  if (count == 0) count = 1;  // a file without levels holds its top level
  // skip may be at most count - 1, which leaves one level; with count 1, any nonzero skip throws.
  if (skip > count - 1)
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Invalid numberOfTopMipMapToSkip: " + std::to_string(skip),
                "removeTopMipMapsFromPVR3");
  Ogre::PixelFormat format;
  // Only a zero high word with a low word of 0 to 3 selects a format; a set high word goes to the
  // default case.
  switch (formatHigh == 0 ? formatLow : 0xFFFFFFFFu) {
    case 0:
      format = Ogre::PF_PVRTC_RGB2;
      break;
    case 1:
      format = Ogre::PF_PVRTC_RGBA2;
      break;
    case 2:
      format = Ogre::PF_PVRTC_RGB4;
      break;
    case 3:
      format = Ogre::PF_PVRTC_RGBA4;
      break;
    default:
      OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS,
                  "Invalid pixelFormat of PVR3 file: " + std::to_string(formatLow), "removeTopMipMapsFromPVR3");
  }
  const uint64_t dataStart = 52ull + metaSize;
  // calculateSize takes the number of levels after the first. So skip - 1 sizes the skip dropped
  // levels from the full sides, and count - skip - 1 sizes the count - skip kept levels from the
  // sides shifted right by skip. All faces are included in both.
  const uint64_t dropped = skip ? Ogre::Image::calculateSize(skip - 1, faces, width, height, depth, format) : 0;
  const uint64_t kept =
      Ogre::Image::calculateSize(count - skip - 1, faces, width >> skip, height >> skip, depth, format);
  const uint64_t available = stream->size() - start;
  // Each term is compared with what remains after the previous ones, so the unsigned subtractions
  // never wrap.
  if (dataStart > available || dropped > available - dataStart || kept > available - dataStart - dropped)
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "PVR3 file is shorter than its header says",
                "removeTopMipMapsFromPVR3");

  // Output layout: the 52-byte header with width, height and mip count patched, the metadata
  // unchanged, then the kept levels read from just past the dropped ones.
  std::vector<uint8_t> out(static_cast<size_t>(dataStart + kept), 0);
  std::memcpy(out.data(), header, 52);
  PutU32(&out[28], width >> skip);
  PutU32(&out[24], height >> skip);
  PutU32(&out[44], count - skip);
  stream->seek(start + 52);
  stream->read(out.data() + 52, metaSize);
  stream->seek(static_cast<size_t>(start + dataStart + dropped));
  stream->read(out.data() + dataStart, static_cast<size_t>(kept));
  return OwnedStream(out);
}

namespace {

// The file names LoadTexture tries for a texture name, in order.
std::vector<std::string> TextureCandidates(const std::string& name, const std::string& mapLetter,
                                           const std::string& modeLetter) {
  // The stem is everything before the last dot, so a name without a dot yields no candidates and
  // the callers fall back to the name itself.
  static const std::regex stemPattern("(.*)\\..*");
  // A stem ending in _G, _P, _N or _L plus at most one more character splits into a base, the
  // letter, and that trailing character.
  static const std::regex letterPattern("(.+?)_(G|P|N|L)(.?)");
  std::smatch m;
  if (!std::regex_match(name, m, stemPattern)) return {};
  const std::string stem = m[1];
  std::vector<std::string> stems{stem};
  std::string ownMode;
  std::smatch lm;
  // With a map letter set, the base joined to the map letter is tried before the stem itself:
  // "wall_N" under map letter P gives the stems "wall_P" and then "wall_N".
  if (!mapLetter.empty() && std::regex_match(stem, lm, letterPattern)) {
    ownMode = lm[3];
    stems.insert(stems.begin(), std::string(lm[1]) + "_" + mapLetter);
  }
  // Each stem is tried first with the mode letter, then with the name's own trailing character,
  // which is empty when the name has none or no map letter is set.
  const std::string suffixes[2] = {modeLetter, ownMode};
  // With these extensions, "wall_N.png" under map letter P and mode letter H gives 16 names,
  // starting wall_PH.pvr, wall_PH.dds, wall_PH.tga, wall_PH.png, wall_P.pvr. Equal suffixes give
  // repeated names.
  static const char* const extensions[4] = {".pvr", ".dds", ".tga", ".png"};
  std::vector<std::string> out;
  for (const std::string& s : stems)
    for (const std::string& suffix : suffixes)
      for (const char* ext : extensions) out.push_back(s + suffix + ext);
  return out;
}

}  // namespace

// Finds the first candidate present in any resource group without loading it. When none exists,
// resolvedName is the unchanged name and the result is false.
bool CSceneLoader::FindTexture(const std::string& name, std::string& resolvedName) const {
  Ogre::ResourceGroupManager& rgm = Ogre::ResourceGroupManager::getSingleton();
  for (const std::string& candidate : TextureCandidates(name, m_MapLetter, m_ModeLetter)) {
    if (!rgm.resourceExistsInAnyGroup(candidate)) continue;
    resolvedName = candidate;
    return true;
  }
  resolvedName = name;
  return false;
}

// Reads the texture alias of every unit in from, loads each such file, and points every unit of
// the same name in to at the loaded texture. Units are matched by name across the two materials,
// so several can receive one texture. A file that cannot be loaded is logged and its units are
// left unchanged.
void CSceneLoader::LoadDeferredTextures(const Ogre::MaterialPtr& from, const Ogre::MaterialPtr& to) {
  if (!from || !to) return;
  std::vector<std::pair<std::string, std::string>> waiting;  // unit name, file
  for (Ogre::Technique* technique : from->getTechniques())
    for (Ogre::Pass* pass : technique->getPasses())
      for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates())
        if (!unit->getTextureNameAlias().empty()) waiting.emplace_back(unit->getName(), unit->getTextureNameAlias());
  for (const auto& [unitName, file] : waiting) {
    std::string resolved;
    if (!LoadTexture(file, resolved)) {
      LogLine(FormatString("Texture %s not found.", file.c_str()));
      continue;
    }
    for (Ogre::Technique* technique : to->getTechniques())
      for (Ogre::Pass* pass : technique->getPasses())
        for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates())
          if (unit->getName() == unitName) unit->setTextureName(resolved, Ogre::TEX_TYPE_2D);
  }
}

// Loads the first candidate that exists and decodes; a name the texture manager already holds is
// not loaded again. A failing candidate is logged and the next one is tried, so a broken .pvr can
// fall back to a .dds of the same stem. resolvedName ends as the loaded candidate, or as the input
// name on failure.
bool CSceneLoader::LoadTexture(const std::string& name, std::string& resolvedName) {
  Ogre::ResourceGroupManager& rgm = Ogre::ResourceGroupManager::getSingleton();
  for (const std::string& candidate : TextureCandidates(name, m_MapLetter, m_ModeLetter)) {
    resolvedName = candidate;
    if (!rgm.resourceExistsInAnyGroup(resolvedName)) continue;
    try {
      Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr();
      // Without a texture manager, LoadTextureResource ends in MakeTexture's exception, which the
      // handlers below catch and log.
      if (!textures || !textures->getByName(resolvedName)) LoadTextureResource(resolvedName);
      return true;
    } catch (const Ogre::Exception& e) {
      LogLine(FormatString("While loading %s:", resolvedName.c_str()));
      LogLine(FormatString("%s", e.getFullDescription().c_str()));
    } catch (const std::exception& e) {
      // Decoders fail with standard errors too (an allocation the data
      // asks for, a length out of range).
      LogLine(FormatString("While loading %s:", resolvedName.c_str()));
      LogLine(FormatString("%s", e.what()));
    }
  }
  resolvedName = name;
  return false;
}

// Reduces, checks, decodes and registers one texture. DDS and PVR data is reduced by dropping top
// mip levels before decoding, and other images by a bilinear resize afterwards; width and height
// only decide the reduction. Malformed data is logged and thrown as an Ogre exception.
Ogre::TexturePtr CSceneLoader::MakeTexture(const std::string& name, const Ogre::DataStreamPtr& data,
                                           const std::string& codec, uint32_t width, uint32_t height) {
  if (!Ogre::TextureManager::getSingletonPtr())
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALID_STATE, "No texture manager for " + name, "CSceneLoader::MakeTexture");
  const TextureReduction r = ComputeTextureReduction(width, height, m_ReduceTextures, m_ReduceThreshold,
                                                     m_MaxTextureSize);
  const bool blockFile = codec == "DDS" || codec == "PVR";
  Ogre::DataStreamPtr stream = data;
  stream->seek(0);
  if (r.reduced && codec == "DDS") {
    Ogre::DataStreamPtr stripped = removeTopMipMapsFromDDS(stream, r.skip);
    if (stripped) stream = stripped;
  } else if (r.reduced && codec == "PVR") {
    Ogre::DataStreamPtr stripped = removeTopMipMapsFromPVR3(stream, r.skip);
    if (stripped) stream = stripped;
  }
  std::string reason;
  // The check runs on the stripped data, so the sides and mip count it tests are those that get
  // decoded.
  if (!CheckTextureData(stream, codec, m_MaxTextureSize, reason)) {
    LogLine(FormatString("Texture %s is malformed: %s", name.c_str(), reason.c_str()));
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Malformed texture data in " + name, "CSceneLoader::MakeTexture");
  }
  stream->seek(0);
  Ogre::Image image;
  image.load(stream, codec);
  // Halves each side skip times with a shift, never below 1: a 1000 x 600 image with skip 2
  // becomes 250 x 150.
  if (r.reduced && !blockFile) {
    const uint32_t w = std::max<uint32_t>(1, image.getWidth() >> r.skip);
    const uint32_t h = std::max<uint32_t>(1, image.getHeight() >> r.skip);
    image.resize(static_cast<Ogre::ushort>(w), static_cast<Ogre::ushort>(h), Ogre::Image::FILTER_BILINEAR);
  }
  // Registers the result under the given name in the loader's resource group, as a 2D texture with
  // an unlimited mip chain and the decoded image's format.
  return Ogre::TextureManager::getSingleton().loadImage(name, m_ResourceGroup, image, Ogre::TEX_TYPE_2D,
                                                        Ogre::MIP_UNLIMITED, 1.0f, false, image.getFormat(), false);
}

// Opens the file from whichever group holds it and reads it whole into memory. Only DDS files with
// DXT data and PVR3 files get their sides from the header; others pass 0 x 0 to MakeTexture.
Ogre::TexturePtr CSceneLoader::LoadTextureResource(const std::string& fileName) {
  Ogre::ResourceGroupManager& rgm = Ogre::ResourceGroupManager::getSingleton();
  const Ogre::String& group = rgm.findGroupContainingResource(fileName);
  Ogre::DataStreamPtr stream = rgm.openResource(fileName, group);
  const std::string codec = CodecOf(fileName);
  // The whole file in memory: archive streams seek slowly or not at all.
  Ogre::DataStreamPtr memory = std::make_shared<Ogre::MemoryDataStream>(fileName, stream);
  uint32_t width = 0, height = 0;
  if (codec == "DDS") DDSSize(memory, width, height);
  if (codec == "PVR") PVR3Size(memory, width, height);
  return MakeTexture(fileName, memory, codec, width, height);
}

// Returns the texture already registered under the image's name, if there is one; otherwise it
// decodes the embedded bytes. The stream wraps the message's bytes without freeing them, so the
// image must outlive MakeTexture. Width and height come from the caller, not from the data.
Ogre::TexturePtr CSceneLoader::CreateTextureFromImage(const ScenePack::TextureImage& image, uint16_t width,
                                                      uint16_t height) {
  Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr();
  if (textures) {
    Ogre::TexturePtr existing = textures->getByName(image.name());
    if (existing) return existing;
  }
  const std::string codec = CodecOf(image.name());
  auto stream = std::make_shared<Ogre::MemoryDataStream>(const_cast<char*>(image.data().data()), image.data().size(),
                                                         false, true);
  return MakeTexture(image.name(), stream, codec, width, height);
}
