// The procedural textures of the water and the particle clouds: the noise
// repeats over the tile, the bump maps (made here and as shipped) continue
// across their edges, their normals point out of the surface, and the
// particle atlas keeps every puff inside its cell.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "content/water/SeaTextures.h"

namespace {

TEST(SeaNoise, RepeatsOverTheUnitSquare) {
  const struct {
    float x, y;
    int period;
  } cases[] = {{0.0f, 0.0f, 4}, {0.13f, 0.71f, 4}, {0.5f, 0.999f, 8}, {0.77f, 0.31f, 16}, {0.01f, 0.5f, 3}};
  for (const auto& c : cases) {
    const float v = sea::PeriodicFractal(c.x, c.y, c.period, 4, 0.5f, 5u);
    EXPECT_NEAR(sea::PeriodicFractal(c.x + 1.0f, c.y, c.period, 4, 0.5f, 5u), v, 1e-4f) << c.x << " " << c.y;
    EXPECT_NEAR(sea::PeriodicFractal(c.x, c.y + 1.0f, c.period, 4, 0.5f, 5u), v, 1e-4f) << c.x << " " << c.y;
    EXPECT_LE(std::fabs(sea::PeriodicNoise(c.x, c.y, c.period, 9u)), 1.0f);
  }
  // Not a constant: the lattice values differ.
  EXPECT_NE(sea::PeriodicNoise(0.0f, 0.0f, 4, 1u), sea::PeriodicNoise(0.25f, 0.0f, 4, 1u));
}

float TexelDistance(const globetex::Image& image, int x0, int y0, int x1, int y1) {
  float sum = 0.0f;
  for (int c = 0; c < image.channels; ++c) sum += std::fabs(float(image.at(x0, y0)[c]) - float(image.at(x1, y1)[c]));
  return sum;
}

// The mean step across the wrap (last column to first, last row to first)
// against the mean step between neighbours inside the tile: a seam would
// stand out far above it.
void ExpectTiles(const globetex::Image& map) {
  const int n = map.width;
  double wrapX = 0, wrapY = 0, inside = 0;
  for (int i = 0; i < n; ++i) {
    wrapX += TexelDistance(map, n - 1, i, 0, i);
    wrapY += TexelDistance(map, i, n - 1, i, 0);
    inside += TexelDistance(map, n / 2 - 1, i, n / 2, i) + TexelDistance(map, i, n / 2 - 1, i, n / 2);
  }
  inside /= 2;
  EXPECT_LT(wrapX, inside * 1.5 + n);
  EXPECT_LT(wrapY, inside * 1.5 + n);
}

// Every normal of unit length (within rounding) and facing out.
void ExpectNormals(const globetex::Image& map) {
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      const uint8_t* t = map.at(x, y);
      float n[3], length = 0;
      for (int c = 0; c < 3; ++c) {
        n[c] = t[c] / 255.0f * 2.0f - 1.0f;
        length += n[c] * n[c];
      }
      ASSERT_NEAR(std::sqrt(length), 1.0f, 0.03f) << x << "," << y;
      ASSERT_GT(n[2], 0.0f) << x << "," << y;
    }
  }
}

TEST(SeaBumpMap, TilesWithoutASeamAndFacesOut) {
  for (int period : {3, 4, 16}) {
    SCOPED_TRACE(period);
    const globetex::Image map = sea::SeaBumpMap(64, period, 3, 6.0f, 3u);
    ASSERT_EQ(map.channels, 3);
    ExpectTiles(map);
    ExpectNormals(map);
  }
  // The check itself sees a seam: half a tile of one map beside another.
  globetex::Image a = sea::SeaBumpMap(64, 4, 3, 6.0f, 3u);
  const globetex::Image b = sea::SeaBumpMap(64, 4, 3, 6.0f, 99u);
  for (int y = 0; y < 64; ++y)
    for (int x = 32; x < 64; ++x)
      for (int c = 0; c < 3; ++c) a.at(x, y)[c] = b.at(x, y)[c];
  double wrap = 0, inside = 0;
  for (int i = 0; i < 64; ++i) {
    wrap += TexelDistance(a, 31, i, 32, i);
    inside += TexelDistance(a, 15, i, 16, i);
  }
  EXPECT_GT(wrap, inside * 1.5 + 64);
}

// The shipped maps: 24-bit uncompressed DDS files of the build.
globetex::Image ReadDds(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  globetex::Image image;
  if (bytes.size() < 128 || bytes.compare(0, 4, "DDS ") != 0) return image;
  auto u32 = [&bytes](size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
  };
  const int height = int(u32(12)), width = int(u32(16)), bits = int(u32(88));
  if (bits != 24 || bytes.size() < 128 + size_t(width) * height * 3) return image;
  image = globetex::Image(width, height, 3);
  for (size_t i = 0; i < size_t(width) * height; ++i)
    for (int c = 0; c < 3; ++c) image.data[i * 3 + c] = uint8_t(bytes[128 + i * 3 + (2 - c)]);  // BGR
  return image;
}

TEST(SeaBumpMap, TheShippedMapsTile) {
  for (const char* name : {"Sea_bump01.dds", "Sea_bump02.dds", "Sea_bump03.dds"}) {
    SCOPED_TRACE(name);
    const globetex::Image map = ReadDds(std::string(QM_WATER_CONTENT_DIR) + "/" + name);
    ASSERT_EQ(map.width, 256);
    ASSERT_EQ(map.height, 256);
    ExpectTiles(map);
    ExpectNormals(map);
  }
}

TEST(CloudParticleAtlas, EveryPuffStaysInsideItsCell) {
  const globetex::Image atlas = sea::CloudParticleAtlas(96, 17u);
  ASSERT_EQ(atlas.channels, 4);
  const int cell = 32;
  for (int cy = 0; cy < 3; ++cy) {
    for (int cx = 0; cx < 3; ++cx) {
      SCOPED_TRACE(cx + cy * 3);
      int opaque = 0;
      for (int i = 0; i < cell; ++i) {
        // The cell's border is clear on all four sides.
        EXPECT_EQ(atlas.at(cx * cell + i, cy * cell)[3], 0);
        EXPECT_EQ(atlas.at(cx * cell + i, cy * cell + cell - 1)[3], 0);
        EXPECT_EQ(atlas.at(cx * cell, cy * cell + i)[3], 0);
        EXPECT_EQ(atlas.at(cx * cell + cell - 1, cy * cell + i)[3], 0);
      }
      for (int y = 0; y < cell; ++y)
        for (int x = 0; x < cell; ++x) opaque += atlas.at(cx * cell + x, cy * cell + y)[3] > 64;
      EXPECT_GT(opaque, cell * cell / 10) << "a puff fills the middle";
    }
  }
  EXPECT_THROW(sea::CloudParticleAtlas(100, 1u), std::invalid_argument);
}

}  // namespace
