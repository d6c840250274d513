// Images of the globe textures: 8-bit rasters in plate carrée, the mapping
// between a base's texels and longitude/latitude, and cropping a world image
// to a base's box.
//
// A world image covers longitude -180..180 from its left edge to its right
// edge and latitude 90..-90 from its top row to its bottom row; texel (x, y)
// is the cell whose centre lies at longitude -180 + (x + 0.5) * 360 / width.
// A base's image is laid out the same way over its box (content/globe/
// GlobeBases.h): u runs east from lonWest, v runs south from latNorth, and a
// box past the antimeridian takes the world image's columns around again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/globe/GlobeBases.h"

namespace globetex {

// Rows from the top, channels interleaved.
struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<uint8_t> data;

  Image() = default;
  Image(int w, int h, int c) : width(w), height(h), channels(c), data(size_t(w) * h * c, 0) {}
  uint8_t* at(int x, int y) { return &data[(size_t(y) * width + x) * channels]; }
  const uint8_t* at(int x, int y) const { return &data[(size_t(y) * width + x) * channels]; }
};

// Lifts the dark tones of a day map (the open ocean and forests are nearly
// black in the source) with a gamma of 0.7 on every channel; black and white
// stay where they are.
void BrightenDayMap(Image& image);

// Longitude and latitude of the centre of texel (x, y) of a base's image of
// width x height texels.
void TexelCentre(const globe::TextureBase& base, int width, int height, int x, int y, double& lon, double& lat);

// Texture coordinates of a place in a base's box. Longitudes are taken
// around the globe to the turn that starts at lonWest, so a box past the
// antimeridian finds 170 W at 190 E. False when the place is outside the box.
bool UvOf(const globe::TextureBase& base, double lon, double lat, double& u, double& v);

// Position of a place in a world image of the given size, in texel units
// whose integer values are texel centres (x may lie outside 0..width-1: it
// wraps).
void WorldTexel(int width, int height, double lon, double lat, double& x, double& y);

// Bilinear sample of a world image at a texel position: wraps in x, clamps
// in y. out receives image.channels values 0..255.
void SampleWorld(const Image& world, double x, double y, float* out);

// Size of a base's image: powers of two with at least three quarters of
// the density kTexelsPerDegree asks for, and at least minWidth texels
// across (the small Crimea box gets a finer map that way).
void BaseImageSize(const globe::TextureBase& base, int& width, int& height, int minWidth = 256);

// A base's image sampled from a world image: each texel averages enough
// bilinear samples to cover the world texels under it.
Image CropToBase(const Image& world, const globe::TextureBase& base, int width, int height);

// Half of each side (a 2 x 2 box filter; odd sides keep their last texel),
// down to 1 texel.
Image HalfSize(const Image& image);

// The world mosaic of a tiled map: tiles[row][column] all of one size and
// channel count, row 0 at the top. Tiles made for seamless filtering repeat
// `overlap` texels of their neighbours on each side (the world's edges
// included), so that only the inner (side - 2 overlap) texels of a tile
// cover its share of the world: those borders are cut away. Laid edge to
// edge with their borders, such tiles would push every place away from
// the tile's centre, by up to the border's width at its edges.
Image Mosaic(const std::vector<std::vector<Image>>& tiles, int overlap = 0);

// The base whose name this is, or null.
const globe::TextureBase* FindBase(const std::string& name);

}  // namespace globetex
