/*
 * Maps between a base's texel grid, longitude/latitude and a world image's texel space, and builds
 * base images from world images. CropToBase turns sub-texel positions into world positions through
 * WorldTexel and averages bilinear SampleWorld results. Mosaic assembles tiles into the world
 * image beforehand. HalfSize halves levels for the DDS writer, and BrightenDayMap applies a tone
 * curve in place.
 */
#include "content/globetex/GlobeImage.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace globetex {

void TexelCentre(const globe::TextureBase& base, int width, int height, int x, int y, double& lon, double& lat) {
  // Example: a base spanning longitude 0..40 at width 4 puts texel 0's centre at 5 and texel 3's
  // at 35.
  lon = base.lonWest + (x + 0.5) * (base.lonEast - base.lonWest) / width;
  lat = base.latNorth - (y + 0.5) * (base.latNorth - base.latSouth) / height;
}

bool UvOf(const globe::TextureBase& base, double lon, double lat, double& u, double& v) {
  // The double fmod maps lon - lonWest into [0, 360) even when it is negative, so turned lies in
  // [lonWest, lonWest + 360). Example: lonWest 170 and lon -170 give turned 190.
  double turned = base.lonWest + std::fmod(std::fmod(lon - base.lonWest, 360.0) + 360.0, 360.0);
  u = (turned - base.lonWest) / (base.lonEast - base.lonWest);
  v = (base.latNorth - lat) / (base.latNorth - base.latSouth);
  return u >= 0 && u <= 1 && v >= 0 && v <= 1;
}

void WorldTexel(int width, int height, double lon, double lat, double& x, double& y) {
  // Shifting by half a texel makes texel centres integers: lon -180 maps to x = -0.5, the left
  // edge of column 0.
  x = (lon + 180.0) / 360.0 * width - 0.5;
  y = (90.0 - lat) / 180.0 * height - 0.5;
}

void SampleWorld(const Image& world, double x, double y, float* out) {
  const double fx = std::floor(x), fy = std::floor(y);
  const float ax = static_cast<float>(x - fx), ay = static_cast<float>(y - fy);
  const long w = world.width;
  // % on a negative long keeps its sign, so the fix below wraps x = -0.5 (fx = -1) to the last
  // column, which is blended half and half with column 0.
  long x0 = static_cast<long>(fx) % w;
  if (x0 < 0) x0 += w;
  const long x1 = (x0 + 1) % w;
  // Rows clamp instead of wrapping, so samples beyond the poles repeat the edge rows.
  const int y0 = std::clamp(static_cast<int>(fy), 0, world.height - 1);
  const int y1 = std::clamp(static_cast<int>(fy) + 1, 0, world.height - 1);
  const uint8_t* p00 = world.at(static_cast<int>(x0), y0);
  const uint8_t* p10 = world.at(static_cast<int>(x1), y0);
  const uint8_t* p01 = world.at(static_cast<int>(x0), y1);
  const uint8_t* p11 = world.at(static_cast<int>(x1), y1);
  for (int c = 0; c < world.channels; ++c) {
    const float top = p00[c] + (p10[c] - p00[c]) * ax;
    const float bottom = p01[c] + (p11[c] - p01[c]) * ax;
    out[c] = top + (bottom - top) * ay;
  }
}

namespace {

int PowerOfTwoAtLeast(double n) {
  // Results are powers of two from 4 up to 16384, so they are multiples of 4 as MakeDxt1Dds
  // requires. Example: n = 700 gives 1024.
  int p = 4;
  while (p < n && p < (1 << 14)) p *= 2;
  return p;
}

}  // namespace

void BaseImageSize(const globe::TextureBase& base, int& width, int& height, int minWidth) {
  const double lonSpan = base.lonEast - base.lonWest, latSpan = base.latNorth - base.latSouth;
  // minWidth / lonSpan raises the density for narrow boxes. Example: lonSpan 10 with minWidth 256
  // needs 25.6 texels per degree when kTexelsPerDegree is lower, and 0.75 * 10 * 25.6 = 192 rounds
  // up to 256.
  const double density = std::max(globe::kTexelsPerDegree, minWidth / lonSpan);
  width = PowerOfTwoAtLeast(0.75 * lonSpan * density);
  height = PowerOfTwoAtLeast(0.75 * latSpan * density);
}

Image CropToBase(const Image& world, const globe::TextureBase& base, int width, int height) {
  Image out(width, height, world.channels);
  const double lonStep = (base.lonEast - base.lonWest) / width;
  const double latStep = (base.latNorth - base.latSouth) / height;
  // Samples per texel and axis: enough to see every world texel below it.
  const int nx = std::clamp(static_cast<int>(std::ceil(lonStep * world.width / 360.0 - 1e-9)), 1, 8);
  const int ny = std::clamp(static_cast<int>(std::ceil(latStep * world.height / 180.0 - 1e-9)), 1, 8);
  std::vector<float> sum(world.channels), sample(world.channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::fill(sum.begin(), sum.end(), 0.0f);
      for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
          // Samples sit at the centres of an nx x ny grid inside the texel.
          const double lon = base.lonWest + (x + (i + 0.5) / nx) * lonStep;
          const double lat = base.latNorth - (y + (j + 0.5) / ny) * latStep;
          double wx, wy;
          WorldTexel(world.width, world.height, lon, lat, wx, wy);
          SampleWorld(world, wx, wy, sample.data());
          for (int c = 0; c < world.channels; ++c) sum[c] += sample[c];
        }
      }
      uint8_t* o = out.at(x, y);
      for (int c = 0; c < world.channels; ++c)
        o[c] = static_cast<uint8_t>(std::clamp(std::lround(sum[c] / (nx * ny)), 0L, 255L));
    }
  }
  return out;
}

Image HalfSize(const Image& image) {
  // Clamping matters only when a side is already 1: a 1-wide image averages column 0 with itself.
  // An odd side's last texel lies outside every 2 x 2 group and is dropped.
  const int w = std::max(1, image.width / 2), h = std::max(1, image.height / 2);
  Image out(w, h, image.channels);
  for (int y = 0; y < h; ++y) {
    const int y0 = std::min(2 * y, image.height - 1), y1 = std::min(2 * y + 1, image.height - 1);
    for (int x = 0; x < w; ++x) {
      const int x0 = std::min(2 * x, image.width - 1), x1 = std::min(2 * x + 1, image.width - 1);
      for (int c = 0; c < image.channels; ++c) {
        const int s = image.at(x0, y0)[c] + image.at(x1, y0)[c] + image.at(x0, y1)[c] + image.at(x1, y1)[c];
        // Adding 2 rounds the four-texel sum to the nearest integer.
        out.at(x, y)[c] = static_cast<uint8_t>((s + 2) / 4);
      }
    }
  }
  return out;
}

Image Mosaic(const std::vector<std::vector<Image>>& tiles, int overlap) {
  if (tiles.empty() || tiles[0].empty()) throw std::runtime_error("no tiles");
  const Image& first = tiles[0][0];
  // The overlap must leave at least one inner texel in each direction.
  if (overlap < 0 || 2 * overlap >= std::min(first.width, first.height))
    throw std::runtime_error("tile borders wider than the tiles");
  const int rows = static_cast<int>(tiles.size()), columns = static_cast<int>(tiles[0].size());
  // Example: 2048-texel tiles with overlap 16 keep 2016 inner texels, so four columns make 8064
  // texels across.
  const int innerWidth = first.width - 2 * overlap, innerHeight = first.height - 2 * overlap;
  Image out(innerWidth * columns, innerHeight * rows, first.channels);
  for (int r = 0; r < rows; ++r) {
    if (static_cast<int>(tiles[r].size()) != columns) throw std::runtime_error("ragged tile rows");
    for (int c = 0; c < columns; ++c) {
      const Image& t = tiles[r][c];
      if (t.width != first.width || t.height != first.height || t.channels != first.channels)
        throw std::runtime_error("tiles of different sizes");
      const size_t rowBytes = size_t(innerWidth) * t.channels;
      for (int y = 0; y < innerHeight; ++y)
        std::copy_n(t.at(overlap, overlap + y), rowBytes, out.at(c * innerWidth, r * innerHeight + y));
    }
  }
  return out;
}

const globe::TextureBase* FindBase(const std::string& name) {
  // Linear search by exact name, returning a pointer into kTextureBases.
  for (const globe::TextureBase& b : globe::kTextureBases)
    if (name == b.name) return &b;
  return nullptr;
}

void BrightenDayMap(Image& image) {
  uint8_t curve[256];
  // The curve is computed once for all 256 values. 0 and 255 are fixed points, and 64 becomes
  // round(255 * (64 / 255)^0.7) = 97.
  for (int i = 0; i < 256; ++i)
    curve[i] = static_cast<uint8_t>(std::lround(255.0 * std::pow(i / 255.0, 0.7)));
  for (uint8_t& v : image.data) v = curve[v];
}

}  // namespace globetex
