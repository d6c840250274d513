// The globe texture tool's building blocks on small synthetic images: DXT1 blocks and
// DDS files read back by OGRE's codec and accepted by the scene loader's
// checks, the crop of a world image to a base's box (also past the
// antimeridian), and the direction convention of the relief normal maps
// against the loader's tangent frames.
#include <gtest/gtest.h>

#include <Ogre.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/SceneLoader/TangentSpace.h"
#include "content/globetex/Dds.h"
#include "content/globetex/GlobeImage.h"
#include "content/globetex/LandMask.h"
#include "content/globetex/NormalMap.h"
#include "support/OgreFixtures.h"

namespace {

using globetex::Image;

// ---------------------------------------------------------------- DXT1 blocks

struct BlockCase {
  const char* name;
  uint8_t texels[16][3];
  int tolerance;  // largest error of one channel after decoding
};

void DecodeBlock(const std::array<uint8_t, 8>& block, uint8_t out[16][3]) {
  uint8_t palette[4][3];
  globetex::DecodeDxt1Palette(block.data(), palette);
  for (int i = 0; i < 16; ++i) {
    const int index = (block[4 + i / 4] >> (2 * (i % 4))) & 3;
    std::memcpy(out[i], palette[index], 3);
  }
}

// 565 end colours cost up to 4 a channel (red, blue); a 16-texel ramp on
// four palette entries adds up to a sixth of its range.
constexpr int kTwoColours = 6, kRamp = 48;

BlockCase Solid(const char* name, uint8_t r, uint8_t g, uint8_t b) {
  BlockCase c{name, {}, kTwoColours};
  for (auto& t : c.texels) t[0] = r, t[1] = g, t[2] = b;
  return c;
}

BlockCase Ramp(const char* name, const uint8_t from[3], const uint8_t to[3]) {
  BlockCase c{name, {}, kRamp};
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 3; ++k) c.texels[i][k] = static_cast<uint8_t>(from[k] + (to[k] - from[k]) * i / 15);
  return c;
}

TEST(GlobeTexDxt1, BlocksDecodeCloseToTheirTexels) {
  const uint8_t sand[3] = {200, 170, 120}, sea[3] = {10, 20, 60};
  const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
  BlockCase split = Solid("coast: half sand, half sea", 0, 0, 0);
  for (int i = 0; i < 16; ++i) std::memcpy(split.texels[i], i % 4 < 2 ? sand : sea, 3);
  const BlockCase cases[] = {
      Solid("black", 0, 0, 0),         Solid("white", 255, 255, 255), Solid("deep sea", 8, 14, 40),
      Solid("grey mid", 128, 128, 128), Ramp("sand to sea", sand, sea), Ramp("black to white", black, white),
      split,
  };
  for (const BlockCase& c : cases) {
    uint8_t decoded[16][3];
    DecodeBlock(globetex::EncodeDxt1Block(c.texels), decoded);
    int worst = 0;
    for (int i = 0; i < 16; ++i)
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(decoded[i][k] - c.texels[i][k]));
    EXPECT_LE(worst, c.tolerance) << c.name;
  }
}

TEST(GlobeTexDxt1, OneColourBlocksNeverUseTheBlackEntry) {
  // Equal end colours switch a decoder to the three-colour mode, whose
  // fourth entry is black: such a block must use entry 0 only.
  const BlockCase c = Solid("flat", 120, 130, 140);
  const std::array<uint8_t, 8> block = globetex::EncodeDxt1Block(c.texels);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(block[i], 0) << i;
  uint8_t decoded[16][3];
  DecodeBlock(block, decoded);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(decoded[5][k], c.texels[5][k], 4);
}

TEST(GlobeTexDxt1, MaskedTexelsTakeTheTransparentEntryAndTheOthersKeepTheirColours) {
  const uint8_t sand[3] = {200, 170, 120}, grass[3] = {60, 110, 40};
  struct Case {
    const char* name;
    int opaqueCount;  // the first texels, row by row
    const uint8_t* colour;
  } cases[] = {{"one land texel", 1, sand}, {"half land", 8, grass}, {"all but one", 15, sand}, {"no land", 0, sand}};
  for (const Case& c : cases) {
    uint8_t texels[16][3];
    bool opaque[16];
    for (int i = 0; i < 16; ++i) {
      // Masked texels carry a colour of their own that must not leak in.
      const uint8_t other[3] = {0, 0, 255};
      std::memcpy(texels[i], i < c.opaqueCount ? c.colour : other, 3);
      opaque[i] = i < c.opaqueCount;
    }
    const std::array<uint8_t, 8> block = globetex::EncodeDxt1Block(texels, opaque);
    // Three colours and the transparent entry: c0 <= c1.
    EXPECT_LE(block[0] | block[1] << 8, block[2] | block[3] << 8) << c.name;
    uint8_t palette[4][3];
    globetex::DecodeDxt1Palette(block.data(), palette);
    for (int i = 0; i < 16; ++i) {
      const int index = (block[4 + i / 4] >> (2 * (i % 4))) & 3;
      if (!opaque[i]) {
        EXPECT_EQ(index, 3) << c.name << " texel " << i;
        continue;
      }
      EXPECT_NE(index, 3) << c.name << " texel " << i;
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(palette[index][k], c.colour[k], kTwoColours) << c.name << " texel " << i;
    }
  }
}

// ---------------------------------------------------------------- DDS files

class GlobeTexDdsTest : public qmtest::OgreHeadlessTest {};

// Four quadrants of different colours.
Image Quadrants(int w, int h) {
  Image image(w, h, 3);
  const uint8_t colours[4][3] = {{220, 40, 30}, {30, 200, 60}, {20, 40, 210}, {230, 220, 90}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::memcpy(image.at(x, y), colours[(y >= h / 2) * 2 + (x >= w / 2)], 3);
  return image;
}

Ogre::DataStreamPtr Stream(const std::string& bytes) {
  auto s = std::make_shared<Ogre::MemoryDataStream>(bytes.size());
  std::memcpy(s->getPtr(), bytes.data(), bytes.size());
  return s;
}

TEST_F(GlobeTexDdsTest, FilesRoundTripThroughOgresCodecWithFullMipChains) {
  struct Case {
    int w, h;
    uint32_t levels;
  } cases[] = {{64, 32, 7}, {256, 256, 9}, {2048, 1024, 12}, {12, 8, 4}};
  for (const Case& c : cases) {
    const Image source = Quadrants(c.w, c.h);
    const std::string bytes = globetex::MakeDxt1Dds(source);
    std::string reason;
    EXPECT_TRUE(CheckTextureData(Stream(bytes), "DDS", 0, reason)) << c.w << "x" << c.h << ": " << reason;

    Ogre::Image image;
    image.load(Stream(bytes), "dds");
    EXPECT_EQ(image.getWidth(), static_cast<uint32_t>(c.w));
    EXPECT_EQ(image.getHeight(), static_cast<uint32_t>(c.h));
    EXPECT_EQ(image.getNumMipmaps() + 1, c.levels) << c.w << "x" << c.h;
    // Texels well inside each quadrant keep their colour.
    for (int qy = 0; qy < 2; ++qy) {
      for (int qx = 0; qx < 2; ++qx) {
        const int x = qx * c.w / 2 + c.w / 4, y = qy * c.h / 2 + c.h / 4;
        const Ogre::ColourValue got = image.getColourAt(x, y, 0);
        const uint8_t* want = source.at(x, y);
        EXPECT_NEAR(got.r * 255, want[0], 8) << c.w << "x" << c.h << " at " << x << "," << y;
        EXPECT_NEAR(got.g * 255, want[1], 8) << c.w << "x" << c.h << " at " << x << "," << y;
        EXPECT_NEAR(got.b * 255, want[2], 8) << c.w << "x" << c.h << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(GlobeTexDdsTest, MaskedImagesKeepTheirMaskThroughEveryLevel) {
  // Land in the west half (its quadrant colours, shaded so that no block
  // is of one colour: the first block is land of four colours), sea masked
  // in the east.
  const int w = 64, h = 32;
  Image colours = Quadrants(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) colours.at(x, y)[1] = static_cast<uint8_t>(colours.at(x, y)[1] + (x % 4) * 6);
  Image source(w, h, 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::memcpy(source.at(x, y), colours.at(x, y), 3);
      source.at(x, y)[3] = x < w / 2 ? 255 : 0;
    }
  const std::string bytes = globetex::MakeDxt1Dds(source);
  std::string reason;
  EXPECT_TRUE(CheckTextureData(Stream(bytes), "DDS", 0, reason)) << reason;
  Ogre::Image image;
  image.load(Stream(bytes), "dds");
  ASSERT_EQ(image.getNumMipmaps() + 1, 7u);
  for (uint32_t level = 0; level < 5; ++level) {
    const Ogre::PixelBox box = image.getPixelBox(0, level);
    const int lw = static_cast<int>(box.getWidth()), lh = static_cast<int>(box.getHeight());
    for (int y = 0; y < lh; ++y)
      for (int x = 0; x < lw; ++x) {
        const Ogre::ColourValue got = box.getColourAt(x, y, 0);
        const bool land = x < lw / 2;
        EXPECT_EQ(got.a, land ? 1.0f : 0.0f) << "level " << level << " at " << x << "," << y;
        if (!land) continue;
        // Inside a quadrant the land keeps its colour.
        if (x == lw / 2 - 1 || y == lh / 2 - 1 || y == lh / 2) continue;
        const uint8_t* want = colours.at(x * w / lw, y * h / lh);
        EXPECT_NEAR(got.r * 255, want[0], 8) << "level " << level << " at " << x << "," << y;
        EXPECT_NEAR(got.b * 255, want[2], 8) << "level " << level << " at " << x << "," << y;
      }
  }
}

TEST_F(GlobeTexDdsTest, TopLevelsCanBeDroppedAsTheLoaderReducesTextures) {
  const std::string bytes = globetex::MakeDxt1Dds(Quadrants(2048, 1024));
  Ogre::DataStreamPtr reduced = removeTopMipMapsFromDDS(Stream(bytes), 1);
  EXPECT_EQ(reduced->size(), bytes.size() - 2048 * 1024 / 2);
  std::string reason;
  EXPECT_TRUE(CheckTextureData(reduced, "DDS", 0, reason)) << reason;
  Ogre::Image image;
  image.load(reduced, "dds");
  EXPECT_EQ(image.getWidth(), 1024u);
  EXPECT_EQ(image.getHeight(), 512u);
  EXPECT_EQ(image.getNumMipmaps(), 10u);
  const Ogre::ColourValue c = image.getColourAt(768, 384, 0);  // lower right: yellow
  EXPECT_NEAR(c.r * 255, 230, 8);
  EXPECT_NEAR(c.b * 255, 90, 8);
}

// Uncompressed files keep every texel exactly and pass the loader's check;
// one channel loads as luminance, three as RGB, four as RGBA.
TEST_F(GlobeTexDdsTest, UncompressedFilesLoadTheirTexelsExactly) {
  struct Case {
    int channels;
    Ogre::PixelFormat format;
  } cases[] = {{1, Ogre::PF_L8}, {3, Ogre::PF_R8G8B8}, {4, Ogre::PF_A8R8G8B8}};
  for (const Case& c : cases) {
    Image source(6, 3, c.channels);  // any size, not only multiples of 4
    for (size_t i = 0; i < source.data.size(); ++i) source.data[i] = static_cast<uint8_t>(i * 37 + 5);
    const std::string bytes = globetex::MakeUncompressedDds(source);
    std::string reason;
    EXPECT_TRUE(CheckTextureData(Stream(bytes), "DDS", 0, reason)) << c.channels << ": " << reason;
    Ogre::Image image;
    image.load(Stream(bytes), "dds");
    EXPECT_EQ(image.getFormat(), c.format) << c.channels;
    EXPECT_EQ(image.getNumMipmaps(), 0u) << c.channels;
    ASSERT_EQ(image.getWidth(), 6u);
    ASSERT_EQ(image.getHeight(), 3u);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 6; ++x) {
        const Ogre::ColourValue got = image.getColourAt(x, y, 0);
        const uint8_t* want = source.at(x, y);
        const float channels[4] = {got.r, got.g, got.b, got.a};
        for (int k = 0; k < c.channels; ++k)
          EXPECT_EQ(std::lround(channels[k] * 255), want[k]) << c.channels << " at " << x << "," << y << " channel " << k;
      }
    }
  }
  EXPECT_THROW(globetex::MakeUncompressedDds(Image(4, 4, 2)), std::invalid_argument);
  EXPECT_THROW(globetex::MakeUncompressedDds(Image()), std::invalid_argument);
}

TEST(GlobeTexDds, SidesThatAreNotMultiplesOfFourAreRefused) {
  EXPECT_THROW(globetex::MakeDxt1Dds(Image(6, 8, 3)), std::invalid_argument);
  EXPECT_THROW(globetex::MakeDxt1Dds(Image(8, 8, 1)), std::invalid_argument);
}

// ---------------------------------------------------------------- boxes

constexpr globe::TextureBase kPastEast{"PastEast", 110.0, 235.0, -56.0, 30.0};
constexpr globe::TextureBase kPastWest{"PastWest", -190.0, -10.0, 5.0, 84.0};
constexpr globe::TextureBase kWhole{"Whole", -180.0, 180.0, -90.0, 90.0};

TEST(GlobeTexBoxes, PlacesLandAtTheirTextureCoordinates) {
  struct Case {
    const globe::TextureBase& base;
    double lon, lat;
    bool inside;
    double u, v;
  } cases[] = {
      {kWhole, 0, 0, true, 0.5, 0.5},
      {kWhole, -180, 90, true, 0.0, 0.0},
      {kPastEast, 110, 30, true, 0.0, 0.0},
      {kPastEast, -170, -13, true, 80.0 / 125, 43.0 / 86},  // 170 W is 190 E here
      {kPastEast, 180, -56, true, 70.0 / 125, 1.0},
      {kPastEast, 100, 0, false, 350.0 / 125, 30.0 / 86},
      {kPastWest, 175, 44.5, true, 5.0 / 180, 39.5 / 79},  // 175 E is 185 W here
      {kPastWest, -100, 84, true, 0.5, 0.0},
      {kPastWest, 0, 50, false, 190.0 / 180, 34.0 / 79},
  };
  for (const Case& c : cases) {
    double u, v;
    EXPECT_EQ(globetex::UvOf(c.base, c.lon, c.lat, u, v), c.inside) << c.base.name << " " << c.lon << "," << c.lat;
    EXPECT_NEAR(u, c.u, 1e-9) << c.base.name << " " << c.lon << "," << c.lat;
    EXPECT_NEAR(v, c.v, 1e-9) << c.base.name << " " << c.lon << "," << c.lat;
  }
}

// A world of 360 x 180 texels (one a degree) with one marked texel.
Image MarkedWorld(double lon, double lat) {
  Image world(360, 180, 3);
  for (uint8_t& b : world.data) b = 20;
  double x, y;
  globetex::WorldTexel(world.width, world.height, lon, lat, x, y);
  uint8_t* p = world.at(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
  p[0] = p[1] = p[2] = 250;
  return world;
}

// The brightest texel of an image.
void Brightest(const Image& image, int& bx, int& by) {
  int best = -1;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.at(x, y)[0] > best) best = image.at(x, y)[0], bx = x, by = y;
}

TEST(GlobeTexBoxes, CropsFindTheWorldsTexelsAcrossTheAntimeridian) {
  struct Case {
    const globe::TextureBase& base;
    double lon, lat;  // centre of a world texel
  } cases[] = {
      {kPastEast, -170.5, -12.5},  // east of the antimeridian: the box's 189.5 E
      {kPastEast, 150.5, -30.5},
      {kPastWest, 175.5, 44.5},    // west of it: the box's 184.5 W
      {kPastWest, -100.5, 60.5},
      {kWhole, -179.5, 0.5},       // the first column
      {kWhole, 179.5, -0.5},       // the last column
  };
  for (const Case& c : cases) {
    const Image world = MarkedWorld(c.lon, c.lat);
    // One texel per degree, so each crop texel sees exactly one world texel.
    const int w = static_cast<int>(c.base.lonEast - c.base.lonWest);
    const int h = static_cast<int>(c.base.latNorth - c.base.latSouth);
    const Image crop = globetex::CropToBase(world, c.base, w, h);
    int x = -1, y = -1;
    Brightest(crop, x, y);
    double u, v;
    ASSERT_TRUE(globetex::UvOf(c.base, c.lon, c.lat, u, v));
    EXPECT_EQ(x, static_cast<int>(u * w)) << c.base.name << " " << c.lon;
    EXPECT_EQ(y, static_cast<int>(v * h)) << c.base.name << " " << c.lat;
    EXPECT_GT(crop.at(x, y)[0], 200) << c.base.name << " " << c.lon;
    double lon, lat;
    globetex::TexelCentre(c.base, w, h, x, y, lon, lat);
    EXPECT_NEAR(std::remainder(lon - c.lon, 360.0), 0.0, 1e-9);
    EXPECT_NEAR(lat, c.lat, 1e-9);
  }
}

TEST(GlobeTexBoxes, DenserSourcesAreAveragedNotSkipped) {
  // A world of 4 texels a degree, alternating black and white columns: a
  // crop at one texel a degree shows their mean, not one of them.
  Image world(1440, 720, 1);
  for (int y = 0; y < world.height; ++y)
    for (int x = 0; x < world.width; ++x) world.at(x, y)[0] = x % 2 ? 255 : 0;
  const Image crop = globetex::CropToBase(world, kWhole, 360, 180);
  for (int x : {0, 17, 359}) EXPECT_NEAR(crop.at(x, 90)[0], 128, 3) << x;
}

// Tiles cut from a world of 16 x 8 texels (each texel its own value), 2 x 2
// tiles of 8 x 4 covering it, each with `overlap` texels of its neighbours
// on every side (wrapping in x, clamped at the poles), as the day tiles
// come.
std::vector<std::vector<Image>> OverlappingTiles(const Image& world, int overlap) {
  const int tw = world.width / 2, th = world.height / 2;
  std::vector<std::vector<Image>> tiles(2);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      Image tile(tw + 2 * overlap, th + 2 * overlap, 1);
      for (int y = 0; y < tile.height; ++y)
        for (int x = 0; x < tile.width; ++x) {
          const int wx = ((c * tw + x - overlap) % world.width + world.width) % world.width;
          const int wy = std::clamp(r * th + y - overlap, 0, world.height - 1);
          tile.at(x, y)[0] = world.at(wx, wy)[0];
        }
      tiles[r].push_back(tile);
    }
  return tiles;
}

TEST(GlobeTexMosaic, TileBordersThatRepeatTheNeighboursAreCutAway) {
  Image world(16, 8, 1);
  for (int y = 0; y < world.height; ++y)
    for (int x = 0; x < world.width; ++x) world.at(x, y)[0] = static_cast<uint8_t>(y * world.width + x);
  for (int overlap : {0, 1, 2}) {
    const Image mosaic = globetex::Mosaic(OverlappingTiles(world, overlap), overlap);
    ASSERT_EQ(mosaic.width, world.width) << overlap;
    ASSERT_EQ(mosaic.height, world.height) << overlap;
    // Every texel at its own place: laid with their borders, the tiles
    // would move the places near the edges of a tile by the border's width.
    for (int y = 0; y < world.height; ++y)
      for (int x = 0; x < world.width; ++x)
        EXPECT_EQ(mosaic.at(x, y)[0], world.at(x, y)[0]) << "overlap " << overlap << " at " << x << "," << y;
  }
  EXPECT_THROW(globetex::Mosaic(OverlappingTiles(world, 2), 5), std::runtime_error);
}

// A box of land from (lon0, lat0) to (lon1, lat1), degrees.
globe::Polygon LandBox(double lon0, double lat0, double lon1, double lat1) {
  globe::Polygon p;
  p.rings.push_back({{lon0, lat0}, {lon1, lat0}, {lon1, lat1}, {lon0, lat1}});
  p.UpdateBounds();
  return p;
}

TEST(GlobeTexLandMask, CoverageIsTheShareOfEachTexelOnLand) {
  // Land from 10 E to 12.5 E, 0 to 2 N (in one degree texels), and an
  // island with a lake (a ring inside it) east of the antimeridian.
  globe::Polygon island = LandBox(-175, -10, -169, -4);
  island.rings.push_back({{-173, -8}, {-171, -8}, {-171, -6}, {-173, -6}});
  const std::vector<globe::Polygon> land = {LandBox(10, 0, 12.5, 2), island};
  {
    const std::vector<float> c = globetex::LandCoverage(land, kWhole, 360, 180);
    auto at = [&](double lon, double lat) {
      return c[static_cast<size_t>(90 - lat - 0.5) * 360 + static_cast<size_t>(lon + 180 - 0.5)];
    };
    EXPECT_FLOAT_EQ(at(10.5, 1.5), 1.0f);
    EXPECT_FLOAT_EQ(at(11.5, 0.5), 1.0f);
    EXPECT_FLOAT_EQ(at(12.5, 0.5), 0.5f);  // half of 12 .. 13 E
    EXPECT_FLOAT_EQ(at(9.5, 0.5), 0.0f);
    EXPECT_FLOAT_EQ(at(10.5, 2.5), 0.0f);
    EXPECT_FLOAT_EQ(at(-174.5, -9.5), 1.0f);
    EXPECT_FLOAT_EQ(at(-172.5, -7.5), 0.0f);  // the lake
  }
  {
    // The same island in a box past the antimeridian, at 185 .. 191 E.
    const int w = 125, h = 86;
    const std::vector<float> c = globetex::LandCoverage(land, kPastEast, w, h);
    auto at = [&](double lon, double lat) {
      double u, v;
      EXPECT_TRUE(globetex::UvOf(kPastEast, lon, lat, u, v));
      return c[static_cast<size_t>(v * h) * w + static_cast<size_t>(u * w)];
    };
    EXPECT_FLOAT_EQ(at(-174.5, -9.5), 1.0f);
    EXPECT_FLOAT_EQ(at(-172.5, -7.5), 0.0f);
    EXPECT_FLOAT_EQ(at(-168.5, -9.5), 0.0f);
  }
  // The alpha: land where at least half of a texel is.
  Image rgb(2, 1, 3);
  const Image masked = globetex::WithLandAlpha(rgb, {0.5f, 0.49f});
  EXPECT_EQ(masked.at(0, 0)[3], 255);
  EXPECT_EQ(masked.at(1, 0)[3], 0);
}

TEST(GlobeTexBoxes, BaseImagesArePowersOfTwoNearTheRequiredDensity) {
  for (const globe::TextureBase& base : globe::kTextureBases) {
    int w, h;
    globetex::BaseImageSize(base, w, h);
    EXPECT_EQ(w & (w - 1), 0) << base.name;
    EXPECT_EQ(h & (h - 1), 0) << base.name;
    EXPECT_GE(w / (base.lonEast - base.lonWest), 0.75 * globe::kTexelsPerDegree) << base.name;
    EXPECT_GE(h / (base.latNorth - base.latSouth), 0.75 * globe::kTexelsPerDegree) << base.name;
    EXPECT_LE(w / (base.lonEast - base.lonWest), 2 * 256 / (base.lonEast - base.lonWest) + 2 * globe::kTexelsPerDegree)
        << base.name;
    EXPECT_LE(std::max(w, h), 4096) << base.name;
  }
}

// ---------------------------------------------------------------- relief

// The lighting the bump programs compute for one texel of a normal map on
// a patch of the globe (u east, v south, as the meshes lay them), with the
// tangent frame the scene loader generates, lit from `light` (a world
// direction toward the light).
float Lambert(const uint8_t* texel, const float light[3]) {
  // A 10 x 10 degree patch at the equator on the globe's axes: longitude 0
  // toward -Y, east toward +X, north +Z.
  const double R = 100.0;
  std::vector<tangent_space::Vertex> vertices;
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      const double lon = (i * 10 - 5) * M_PI / 180, lat = (5 - j * 10) * M_PI / 180;
      tangent_space::Vertex v;
      const double p[3] = {std::cos(lat) * std::sin(lon), -std::cos(lat) * std::cos(lon), std::sin(lat)};
      for (int k = 0; k < 3; ++k) v.position[k] = static_cast<float>(R * p[k]), v.normal[k] = static_cast<float>(p[k]);
      v.uv[0] = static_cast<float>(i);
      v.uv[1] = static_cast<float>(j);
      vertices.push_back(v);
    }
  }
  std::vector<uint32_t> indices = {0, 2, 1, 1, 2, 3}, source;
  EXPECT_TRUE(tangent_space::Generate(vertices, indices, source));
  const tangent_space::Vertex& v = vertices[0];
  auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  const float ts[3] = {dot(light, v.tangent), dot(light, v.binormal), dot(light, v.normal)};
  float n[3];
  for (int k = 0; k < 3; ++k) n[k] = texel[k] / 127.5f - 1.0f;
  return std::max(0.0f, dot(n, ts) / std::sqrt(dot(n, n)));
}

// A relief of one slope: grey rising by (dx, dy) per texel, 32 x 32 texels
// over the patch's box, well above sea level.
Image Slope(int dx, int dy) {
  Image relief(32, 32, 1);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) relief.at(x, y)[0] = static_cast<uint8_t>(170 + dx * (x - 16) + dy * (y - 16));
  return relief;
}

TEST(GlobeTexRelief, SlopesAreLitFromTheSideTheyFace) {
  constexpr globe::TextureBase patch{"Patch", -5.0, 5.0, -5.0, 5.0};
  const float east[3] = {1, 0, 0}, west[3] = {-1, 0, 0}, north[3] = {0, 0, 1}, south[3] = {0, 0, -1};
  // Lit a little from above as well, so that the flat ground is lit too.
  auto lit = [](const float d[3]) {
    static float l[3];
    const float up[3] = {0, -1, 0};  // out of the globe at longitude 0
    for (int k = 0; k < 3; ++k) l[k] = 0.7f * d[k] + 0.7f * up[k];
    return l;
  };
  struct Case {
    const char* name;
    int dx, dy;            // rise per texel: east, south
    const float* facing;   // the direction the slope faces
    const float* away;
  } cases[] = {
      {"falls to the east", -4, 0, east, west},
      {"falls to the west", 4, 0, west, east},
      {"falls to the south", 0, -4, south, north},
      {"falls to the north", 0, 4, north, south},
  };
  const uint8_t flat[3] = {128, 128, 255};
  for (const Case& c : cases) {
    const Image normals = globetex::NormalMapFromRelief(Slope(c.dx, c.dy), patch);
    const uint8_t* texel = normals.at(16, 16);
    float facing[3], away[3];
    std::memcpy(facing, lit(c.facing), sizeof facing);
    std::memcpy(away, lit(c.away), sizeof away);
    EXPECT_GT(Lambert(texel, facing), Lambert(flat, facing) + 0.05f) << c.name;
    EXPECT_LT(Lambert(texel, away), Lambert(flat, away) - 0.05f) << c.name;
  }
}

TEST(GlobeTexRelief, TheSeaIsFlat) {
  constexpr globe::TextureBase patch{"Patch", -5.0, 5.0, -5.0, 5.0};
  Image relief(16, 16, 1);
  // Bathymetry below sea level, rising and falling: no bend at all.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) relief.at(x, y)[0] = static_cast<uint8_t>(20 + 3 * x + (y % 3) * 9);
  const Image normals = globetex::NormalMapFromRelief(relief, patch);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(normals.at(x, y)[0], 128);
      EXPECT_EQ(normals.at(x, y)[1], 128);
      EXPECT_EQ(normals.at(x, y)[2], 255);
    }
  }
}

TEST(GlobeTexRelief, AWholeTurnWrapsAtTheAntimeridian) {
  // A ridge on the first column of a whole-world map: the last column,
  // its western neighbour across 180, rises toward it (falls to the west).
  Image relief(64, 32, 1);
  for (uint8_t& b : relief.data) b = 120;
  for (int y = 0; y < 32; ++y) relief.at(0, y)[0] = 200;
  const Image normals = globetex::NormalMapFromRelief(relief, kWhole);
  EXPECT_LT(normals.at(63, 16)[0], 120);  // x < 0: faces west
  EXPECT_GT(normals.at(1, 16)[0], 136);   // x > 0: faces east
}

}  // namespace

TEST(GlobeTexDayMap, BrighteningLiftsTheDarkTonesAndKeepsTheEnds) {
  Image image(4, 1, 3);
  const uint8_t texels[4][3] = {{0, 0, 0}, {5, 15, 40}, {128, 128, 128}, {255, 255, 255}};
  for (int x = 0; x < 4; ++x) std::copy(texels[x], texels[x] + 3, image.at(x, 0));
  globetex::BrightenDayMap(image);
  EXPECT_EQ(0, image.at(0, 0)[0]);
  EXPECT_EQ(255, image.at(3, 0)[2]);
  // The dark ocean blue comes up clearly, and stays blue.
  const uint8_t* ocean = image.at(1, 0);
  EXPECT_GE(ocean[2], 65);
  EXPECT_GT(ocean[2], ocean[1]);
  EXPECT_GT(ocean[1], ocean[0]);
  EXPECT_GT(image.at(2, 0)[0], 128);
}
