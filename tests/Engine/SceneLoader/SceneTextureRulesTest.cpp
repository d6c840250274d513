// Texture size rules and the dropping of top mip levels from DDS and PVR3
// data, before anything is decoded.
#include <gtest/gtest.h>

#include <Ogre.h>

#include <cstring>

#include "Engine/SceneLoader/SceneLoader.h"
#include "support/OgreFixtures.h"

namespace {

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
  std::string header(128, '\0');
  std::memcpy(&header[0], "DDS ", 4);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&header[at], &v, 4); };
  put(4, 124);
  put(12, h);
  put(16, w);
  put(28, levels);
  std::memcpy(&header[84], fourCC, 4);
  const uint64_t block = std::strcmp(fourCC, "DXT1") == 0 ? 8 : 16;
  uint64_t size = 0;
  for (uint32_t l = 0, lw = w, lh = h; l < levels; ++l, lw = std::max(1u, lw / 2), lh = std::max(1u, lh / 2))
    size += std::max<uint64_t>(1, (lw + 3) / 4) * std::max<uint64_t>(1, (lh + 3) / 4) * block;
  std::string data = header + std::string(size, '\0');
  // Mark the first byte of the second level, to see where the copy begins.
  const uint64_t first = std::max<uint64_t>(1, (w + 3) / 4) * std::max<uint64_t>(1, (h + 3) / 4) * block;
  if (levels > 1) data[128 + first] = 'X';
  return data;
}

Ogre::DataStreamPtr Stream(std::string& bytes) {
  return std::make_shared<Ogre::MemoryDataStream>(&bytes[0], bytes.size(), false, true);
}

uint32_t At(const std::string& s, size_t offset) {
  uint32_t v;
  std::memcpy(&v, &s[offset], 4);
  return v;
}

std::string ReadAll(const Ogre::DataStreamPtr& s) {
  s->seek(0);
  std::string out(s->size(), '\0');
  s->read(&out[0], out.size());
  return out;
}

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
    EXPECT_EQ(At(out, 12), c.newW);
    EXPECT_EQ(At(out, 28), c.newLevels);
    if (c.skip == 1) {
      EXPECT_EQ(out[128], 'X');  // the second level follows the header
    }
  }
}

TEST(DDSMipDropTest, OtherFormatsAndShortFilesAreCopiedUnchanged) {
  std::string rgba = MakeDDS(256, 256, 3, "\0\0\0\0");
  EXPECT_EQ(ReadAll(removeTopMipMapsFromDDS(Stream(rgba), 1)), rgba);
  // A header that promises more than the file holds: nothing is dropped past
  // the end.
  std::string lying = MakeDDS(64, 64, 3, "DXT5");
  uint32_t huge = 1u << 30;
  std::memcpy(&lying[16], &huge, 4);
  std::memcpy(&lying[12], &huge, 4);
  std::string out = ReadAll(removeTopMipMapsFromDDS(Stream(lying), 2));
  EXPECT_EQ(out.size(), lying.size());
  std::string tiny("DDS ", 4);
  EXPECT_EQ(ReadAll(removeTopMipMapsFromDDS(Stream(tiny), 1)), tiny);
}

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
  const Ogre::PixelFormat pf = format == 3 ? Ogre::PF_PVRTC_RGBA4 : Ogre::PF_PVRTC_RGB2;
  size_t size = format <= 3 ? Ogre::Image::calculateSize(levels ? levels - 1 : 0, 1, w, h, 1, pf) : 64;
  if (truncated) size /= 2;
  return header + "meta" + std::string(size, '\0');
}

class PVR3MipDropTest : public qmtest::OgreHeadlessTest {};

TEST_F(PVR3MipDropTest, TooManyLevelsAreTruncatedAndLogged) {
  std::string file = MakePVR3(1024, 1024, 11, 3);
  std::string out = ReadAll(removeTopMipMapsFromPVR3(Stream(file), 1));
  EXPECT_TRUE(ogre().log().contains("Too many mipmaps: 11, truncated to: 10"));
  EXPECT_EQ(At(out, 28), 512u);
  EXPECT_EQ(At(out, 24), 512u);
  EXPECT_EQ(At(out, 44), 9u);
  EXPECT_EQ(out.substr(52, 4), "meta");
  EXPECT_EQ(out.size(),
            56 + Ogre::Image::calculateSize(8, 1, 512, 512, 1, Ogre::PF_PVRTC_RGBA4));
}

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
      ADD_FAILURE() << "no exception: " << c.text;
    } catch (const Ogre::Exception& e) {
      EXPECT_NE(dynamic_cast<const Ogre::InvalidParametersException*>(&e), nullptr) << c.text;
      EXPECT_EQ(e.getDescription(), c.text);
      EXPECT_EQ(e.getSource(), "removeTopMipMapsFromPVR3");
    }
  }
}

}  // namespace
