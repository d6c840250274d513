// Texture size rules and the dropping of top mip levels from DDS and PVR3
// data, before anything is decoded.
#include <gtest/gtest.h>

#include <Ogre.h>

#include <cstring>
#include <functional>

#include "Engine/SceneLoader/SceneLoader.h"
#include "support/OgreFixtures.h"

namespace {

// Worked cases: 16384 against a limit of 2048 halves three times (8192, 4096, 2048), so skip is 3.
// A threshold of 0 reduces even a texture of unknown 0×0 size, while with threshold 2048 an
// unknown size is left alone. A limit of 0 means there is no hardware limit. The larger of width
// and height is the one compared to the limit.
TEST(TextureReductionTest, ThresholdAndHardwareLimit) {
  struct Case {
    uint32_t w, h;
    bool reduce;
    uint32_t threshold, max;
    uint32_t skip;
    bool reduced;
  } cases[] = {
      {4096, 4096, false, 2048, 8192, 0, false},   // fits, reduction off
      {4096, 4096, true, 2048, 8192, 1, true},     // reaches the threshold
      {4096, 4096, false, 2048, 2048, 1, true},    // above the hardware limit
      {4096, 4096, true, 2048, 2048, 1, true},     // the halving already fits
      {16384, 16384, false, 2048, 2048, 3, true},  // three levels to fit
      {2047, 2047, true, 2048, 2048, 0, false},    // below the threshold
      {0, 0, true, 0, 2048, 1, true},              // threshold 0 reduces every texture
      {0, 0, true, 2048, 2048, 0, false},          // size unknown
      {8192, 1024, false, 2048, 0, 0, false},      // no limit
      {1024, 8192, false, 2048, 4096, 1, true},    // the height counts for the limit
  };
  for (const Case& c : cases) {
    TextureReduction r = ComputeTextureReduction(c.w, c.h, c.reduce, c.threshold, c.max);
    EXPECT_EQ(r.skip, c.skip) << c.w << "x" << c.h << " max " << c.max;
    EXPECT_EQ(r.reduced, c.reduced) << c.w << "x" << c.h << " max " << c.max;
  }
}

// A DDS file of the given size and levels: header and zero-filled levels.
std::string MakeDDS(uint32_t w, uint32_t h, uint32_t levels, const char* fourCC) {
  // The header is 128 bytes: the "DDS " magic plus a 124-byte header. Height sits at offset 12,
  // width at 16, the level count at 28 and the FourCC at 84, all written in host byte order.
  std::string header(128, '\0');
  std::memcpy(&header[0], "DDS ", 4);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&header[at], &v, 4); };
  put(4, 124);
  put(12, h);
  put(16, w);
  put(28, levels);
  std::memcpy(&header[84], fourCC, 4);
  // DXT1 stores 8 bytes per 4×4 block; every other FourCC here is sized at 16.
  const uint64_t block = std::strcmp(fourCC, "DXT1") == 0 ? 8 : 16;
  uint64_t size = 0;
  // Each level is sized in whole blocks, at least one per side. For example, 4096² DXT5 level 0 is
  // 1024 × 1024 × 16 = 16777216 bytes, the drop expected in the first DDS case.
  for (uint32_t l = 0, lw = w, lh = h; l < levels; ++l, lw = std::max(1u, lw / 2), lh = std::max(1u, lh / 2))
    size += std::max<uint64_t>(1, (lw + 3) / 4) * std::max<uint64_t>(1, (lh + 3) / 4) * block;
  std::string data = header + std::string(size, '\0');
  // Mark the first byte of the second level, to see where the copy begins.
  const uint64_t first = std::max<uint64_t>(1, (w + 3) / 4) * std::max<uint64_t>(1, (h + 3) / 4) * block;
  // `first` is the size of level 0, so 128 + first is the first byte of level 1.
  if (levels > 1) data[128 + first] = 'X';
  return data;
}

Ogre::DataStreamPtr Stream(std::string& bytes) {
  // The stream wraps the string's memory without freeing it and as read-only, so `bytes` must
  // outlive the returned stream.
  return std::make_shared<Ogre::MemoryDataStream>(&bytes[0], bytes.size(), false, true);
}

// Reads a 32-bit word in the same host byte order that the makers write with memcpy.
uint32_t At(const std::string& s, size_t offset) {
  uint32_t v;
  std::memcpy(&v, &s[offset], 4);
  return v;
}

std::string ReadAll(const Ogre::DataStreamPtr& s) {
  // Rewinds first, because the stream may already have been read.
  s->seek(0);
  std::string out(s->size(), '\0');
  s->read(&out[0], out.size());
  return out;
}

// The third case drops 16384² + 8192² + 4096² DXT1 levels: 134217728 + 33554432 + 8388608 =
// 176160768 bytes, leaving one 2048 level. The last case asks for 5 of 3 levels, so it drops only
// two (1048576 + 262144 bytes) and keeps 256.
TEST(DDSMipDropTest, TopLevelsGoBeforeDecoding) {
  struct Case {
    uint32_t w, h, levels;
    const char* fourCC;
    uint32_t skip;
    uint64_t dropped;
    uint32_t newW, newLevels;
  } cases[] = {
      {4096, 4096, 13, "DXT5", 1, 16777216, 2048, 12},
      {2048, 2048, 12, "DXT1", 1, 2097152, 1024, 11},
      {16384, 16384, 4, "DXT1", 3, 176160768, 2048, 1},
      {1024, 1024, 1, "DXT5", 2, 0, 1024, 1},   // one level: nothing to drop
      {1024, 1024, 3, "DXT5", 5, 1048576 + 262144, 256, 1},  // stops at the last level
  };
  for (const Case& c : cases) {
    std::string file = MakeDDS(c.w, c.h, c.levels, c.fourCC);
    std::string out = ReadAll(removeTopMipMapsFromDDS(Stream(file), c.skip));
    EXPECT_EQ(file.size() - out.size(), c.dropped) << c.w << " " << c.fourCC;
    EXPECT_EQ(At(out, 16), c.newW);
    // The cases are square, so the height must match the new width as well.
    EXPECT_EQ(At(out, 12), c.newW);
    EXPECT_EQ(At(out, 28), c.newLevels);
    // The 'X' marker sits at the start of level 1, so it lands right after the header only when
    // exactly one level is dropped.
    if (c.skip == 1) {
      EXPECT_EQ(out[128], 'X');  // the second level follows the header
    }
  }
}

TEST(DDSMipDropTest, OtherFormatsAndShortFilesAreCopiedUnchanged) {
  // An all-zero FourCC is not a block format, so the bytes pass through unchanged.
  std::string rgba = MakeDDS(256, 256, 3, "\0\0\0\0");
  EXPECT_EQ(ReadAll(removeTopMipMapsFromDDS(Stream(rgba), 1)), rgba);
  // A header that promises more than the file holds: nothing is dropped past
  // the end.
  std::string lying = MakeDDS(64, 64, 3, "DXT5");
  // Width and height are set to 1<<30, far beyond what the 64×64 data holds.
  uint32_t huge = 1u << 30;
  std::memcpy(&lying[16], &huge, 4);
  std::memcpy(&lying[12], &huge, 4);
  std::string out = ReadAll(removeTopMipMapsFromDDS(Stream(lying), 2));
  // Nothing is removed when the header's level sizes exceed the data.
  EXPECT_EQ(out.size(), lying.size());
  std::string tiny("DDS ", 4);
  EXPECT_EQ(ReadAll(removeTopMipMapsFromDDS(Stream(tiny), 1)), tiny);
  // An empty stream (its memory null) gives an empty stream.
  auto empty = std::make_shared<Ogre::MemoryDataStream>(static_cast<void*>(nullptr), 0, false, true);
  const Ogre::DataStreamPtr out0 = removeTopMipMapsFromDDS(empty, 1);
  ASSERT_TRUE(out0);
  EXPECT_EQ(out0->size(), 0u);
}

// The header is 52 bytes: version at 0, pixel format at 8, height at 24, width at 28, then depth,
// surfaces and faces (each 1), the level count at 44 and the metadata size at 48 (4).
std::string MakePVR3(uint32_t w, uint32_t h, uint32_t levels, uint32_t format, uint32_t version = 0x03525650,
                     bool truncated = false) {
  std::string header(52, '\0');
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&header[at], &v, 4); };
  put(0, version);
  put(8, format);
  put(24, h);
  put(28, w);
  put(32, 1);
  put(36, 1);
  put(40, 1);
  put(44, levels);
  put(48, 4);
  // Format 3 is treated as PVRTC RGBA 4-bit; every other format number is sized as PVRTC RGB
  // 2-bit.
  const Ogre::PixelFormat pf = format == 3 ? Ogre::PF_PVRTC_RGBA4 : Ogre::PF_PVRTC_RGB2;
  // calculateSize takes the number of levels below the top, hence levels − 1. Formats above 3 get
  // a fixed 64 bytes of data.
  size_t size = format <= 3 ? Ogre::Image::calculateSize(levels ? levels - 1 : 0, 1, w, h, 1, pf) : 64;
  // Truncation halves the data so that it is shorter than the header implies.
  if (truncated) size /= 2;
  // The 4 bytes "meta" match the metadata size written at offset 48.
  return header + "meta" + std::string(size, '\0');
}

class PVR3MipDropTest : public qmtest::OgreHeadlessTest {};

TEST_F(PVR3MipDropTest, TooManyLevelsAreTruncatedAndLogged) {
  // After the logged truncation from 11 to 10 levels, skipping one leaves 9 levels starting at
  // 512.
  std::string file = MakePVR3(1024, 1024, 11, 3);
  std::string out = ReadAll(removeTopMipMapsFromPVR3(Stream(file), 1));
  EXPECT_TRUE(ogre().log().contains("Too many mipmaps: 11, truncated to: 10"));
  EXPECT_EQ(At(out, 28), 512u);
  EXPECT_EQ(At(out, 24), 512u);
  EXPECT_EQ(At(out, 44), 9u);
  EXPECT_EQ(out.substr(52, 4), "meta");
  // 56 is the 52-byte header plus the 4 bytes of metadata; calculateSize(8, …) covers the 9
  // remaining levels.
  EXPECT_EQ(out.size(),
            56 + Ogre::Image::calculateSize(8, 1, 512, 512, 1, Ogre::PF_PVRTC_RGBA4));
}

// Each bad file must raise InvalidParametersException with this exact description and with
// removeTopMipMapsFromPVR3 as its source. A skip equal to the level count (3 of 3), or any skip
// with 0 levels, is rejected.
TEST_F(PVR3MipDropTest, InvalidFilesRaiseInvalidParameters) {
  struct Case {
    std::string file;
    uint32_t skip;
    const char* text;
  } cases[] = {
      {MakePVR3(256, 256, 8, 3, 0x12345678), 1, "This is not a PVR3 file!"},
      {MakePVR3(256, 256, 3, 3), 3, "Invalid numberOfTopMipMapToSkip: 3"},
      {MakePVR3(256, 256, 0, 3), 1, "Invalid numberOfTopMipMapToSkip: 1"},
      {MakePVR3(256, 256, 8, 7), 1, "Invalid pixelFormat of PVR3 file: 7"},
      {MakePVR3(256, 256, 8, 3, 0x03525650, true), 1, "PVR3 file is shorter than its header says"},
  };
  for (Case& c : cases) {
    try {
      removeTopMipMapsFromPVR3(Stream(c.file), c.skip);
      // This line is reached only if no exception was thrown.
      ADD_FAILURE() << "no exception: " << c.text;
    } catch (const Ogre::Exception& e) {
      EXPECT_NE(dynamic_cast<const Ogre::InvalidParametersException*>(&e), nullptr) << c.text;
      EXPECT_EQ(e.getDescription(), c.text);
      EXPECT_EQ(e.getSource(), "removeTopMipMapsFromPVR3");
    }
  }
}

// The fields of a DDS header that decoding depends on; Bytes() writes the
// header and as much data as the fields describe, less `shortBy` bytes.
struct DDSFile {
  // A 64×64 image has a full chain of 7 levels (64 down to 1).
  uint32_t width = 64, height = 64, depth = 0, levels = 7;
  uint32_t headerSize = 124, formatSize = 32;
  uint32_t formatFlags = 0x4;  // FourCC
  std::string fourCC = "DXT1";
  uint32_t bits = 0;
  uint32_t caps1 = 0x1000 | 0x400000 | 0x8, caps2 = 0;
  uint32_t dxgi = 0;  // with the "DX10" FourCC
  // `dataBytes` sets the data length outright, for headers whose fields describe too much or
  // nonsense.
  uint64_t dataBytes = 0;  // 0: what the fields describe
  uint64_t shortBy = 0;

  std::string Bytes() const {
    std::string h(128, '\0');
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&h[at], &v, 4); };
    std::memcpy(&h[0], "DDS ", 4);
    put(4, headerSize);
    put(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
    put(12, height);
    put(16, width);
    put(24, depth);
    put(28, levels);
    put(76, formatSize);
    put(80, formatFlags);
    std::memcpy(&h[84], fourCC.data(), 4);
    put(88, bits);
    put(108, caps1);
    put(112, caps2);
    if (fourCC == "DX10") {
      std::string extension(20, '\0');
      std::memcpy(&extension[0], &dxgi, 4);
      h += extension;
    }
    uint64_t size = dataBytes;
    if (size == 0) {
      const uint64_t block = fourCC == "DXT1" ? 8 : 16;
      // At least one level is counted even when `levels` is 0.
      for (uint64_t l = 0, w = width, hh = height; l < std::max(1u, levels); ++l, w = std::max<uint64_t>(1, w / 2),
                    hh = std::max<uint64_t>(1, hh / 2))
        size += formatFlags & 0x4 ? ((w + 3) / 4) * ((hh + 3) / 4) * block : w * hh * (bits / 8);
    }
    // `shortBy` trims the tail to produce data that is just too short.
    return h + std::string(size - shortBy, '\0');
  }
};

// DDS headers are checked against their data and the size limit before any
// decoding: a header that lies would make the decoder allocate what it says
// and write past what it allocated.
TEST(TextureDataCheckTest, DDSHeadersMustFitTheirDataAndTheLimit) {
  struct Case {
    const char* what;
    DDSFile file;
    uint32_t maxSize;
    bool ok;
  };
  // Each case starts from the valid default file and changes only what its lambda sets.
  auto with = [](std::function<void(DDSFile&)> change) {
    DDSFile f;
    change(f);
    return f;
  };
  // "At the limit" is 256² with its full 9 levels, while 512² is too large for a 256 limit. With a
  // limit of 0, a 16384 width passes and 32768 fails. "More levels than halvings" asks for 8
  // levels on a 64-wide image, which allows only 7.
  const Case cases[] = {
      {"DXT1 with every level", DDSFile(), 2048, true},
      {"DXT5 without levels", with([](DDSFile& f) { f.fourCC = "DXT5"; f.caps1 = 0x1000; f.levels = 0; }), 2048, true},
      {"32-bit pixels", with([](DDSFile& f) { f.formatFlags = 0x40 | 0x1; f.fourCC = std::string(4, '\0'); f.bits = 32; }),
       2048, true},
      {"at the limit", with([](DDSFile& f) { f.width = f.height = 256; f.levels = 9; }), 256, true},
      {"no limit given: the largest class", with([](DDSFile& f) { f.width = 16384; f.height = 4; f.levels = 1; }), 0,
       true},
      {"one byte short", with([](DDSFile& f) { f.shortBy = 1; }), 2048, false},
      {"width 0", with([](DDSFile& f) { f.width = 0; f.dataBytes = 4096; }), 2048, false},
      {"height 0", with([](DDSFile& f) { f.height = 0; f.dataBytes = 4096; }), 2048, false},
      {"a billion pixels wide", with([](DDSFile& f) { f.width = 1u << 30; f.dataBytes = 4096; }), 2048, false},
      {"above the limit", with([](DDSFile& f) { f.width = f.height = 512; f.levels = 10; }), 256, false},
      {"above the largest class", with([](DDSFile& f) { f.width = 32768; f.height = 4; f.levels = 1; }), 0, false},
      {"mip count 0", with([](DDSFile& f) { f.levels = 0; }), 2048, false},
      {"more levels than halvings", with([](DDSFile& f) { f.levels = 8; f.dataBytes = 1 << 20; }), 2048, false},
      {"mip count 300", with([](DDSFile& f) { f.levels = 300; f.dataBytes = 1 << 20; }), 2048, false},
      {"cube map with one face of data", with([](DDSFile& f) { f.caps2 = 0x200 | 0xFC00; }), 2048, false},
      {"volume of 4096 slices", with([](DDSFile& f) { f.caps2 = 0x200000; f.depth = 4096; }), 2048, false},
      {"volume of no slices", with([](DDSFile& f) { f.caps2 = 0x200000; f.depth = 0; }), 2048, false},
      {"header size 100", with([](DDSFile& f) { f.headerSize = 100; }), 2048, false},
      {"pixel format size 0", with([](DDSFile& f) { f.formatSize = 0; }), 2048, false},
      {"unknown FourCC", with([](DDSFile& f) { f.fourCC = "ABCD"; f.dataBytes = 1 << 16; }), 2048, false},
      {"7 bits a pixel", with([](DDSFile& f) { f.formatFlags = 0x40; f.fourCC = std::string(4, '\0'); f.bits = 7;
                                               f.dataBytes = 1 << 16; }), 2048, false},
      {"256 bits a pixel", with([](DDSFile& f) { f.formatFlags = 0x40; f.fourCC = std::string(4, '\0'); f.bits = 256;
                                                 f.dataBytes = 1 << 20; }), 2048, false},
      {"unknown DX10 format", with([](DDSFile& f) { f.fourCC = "DX10"; f.dxgi = 12345; f.dataBytes = 1 << 16; }), 2048,
       false},
      // Without a render system OGRE decodes block formats other than DXT
      // itself, which it cannot.
      {"BC4 to be decoded", with([](DDSFile& f) { f.fourCC = "ATI1"; }), 2048, false},
      {"BC7 to be decoded", with([](DDSFile& f) { f.fourCC = "DX10"; f.dxgi = 98; f.dataBytes = 1 << 16; }), 2048,
       false},
  };
  for (const Case& c : cases) {
    // `bytes` is kept alive for the whole check because Stream does not copy it.
    std::string bytes = c.file.Bytes();
    std::string reason;
    EXPECT_EQ(CheckTextureData(Stream(bytes), "DDS", c.maxSize, reason), c.ok) << c.what;
    // A reason must be given exactly when the check fails.
    EXPECT_EQ(reason.empty(), c.ok) << c.what << ": " << reason;
  }
  // A file shorter than a header.
  std::string tiny("DDS ", 4);
  std::string reason;
  EXPECT_FALSE(CheckTextureData(Stream(tiny), "DDS", 2048, reason));
  // Other codecs are left to their decoders.
  EXPECT_TRUE(CheckTextureData(Stream(tiny), "PNG", 2048, reason));
}

// Each case changes one 32-bit word of a valid 256×256, 9-level file. Six faces are accepted,
// three are not.
TEST(TextureDataCheckTest, PVR3HeadersMustFitTheLimit) {
  struct Case {
    const char* what;
    uint32_t at, value;  // one header word changed
    bool ok;
  } cases[] = {
      {"as made", 0, 0x03525650, true},
      {"width 0", 28, 0, false},
      {"height beyond the limit", 24, 1u << 20, false},
      {"depth 0", 32, 0, false},
      {"no surfaces", 36, 0, false},
      {"three faces", 40, 3, false},
      {"six faces", 40, 6, true},
      {"40 mip levels", 44, 40, false},
      {"metadata past the end", 48, 0xFFFFFFF0u, false},
      {"wrong version", 0, 0x12345678, false},
  };
  for (const Case& c : cases) {
    std::string file = MakePVR3(256, 256, 9, 3);
    // Writes the case's value over the header word at offset `at`, in host byte order.
    std::memcpy(&file[c.at], &c.value, 4);
    std::string reason;
    EXPECT_EQ(CheckTextureData(Stream(file), "PVR", 2048, reason), c.ok) << c.what << ": " << reason;
  }
}

}  // namespace
