// DDS files of the globe textures: DXT1 (BC1) blocks with a full mip chain
// down to 1 x 1, made from an RGB image whose sides are multiples of 4, or
// from an RGBA image whose alpha is a mask: DXT1's one-bit alpha, where a
// masked texel decodes as transparent black.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "content/globetex/GlobeImage.h"

namespace globetex {

// One 4 x 4 block of RGB texels (row by row) as 8 bytes of DXT1: two
// RGB565 end colours found by a range fit along the block's main colour
// axis, and 2-bit indices into the four-colour palette between them.
std::array<uint8_t, 8> EncodeDxt1Block(const uint8_t rgb[16][3]);

// The same for a block of which only the texels marked opaque count: with
// any texel left out, the block takes DXT1's three-colour form, whose
// fourth entry decodes as transparent black, for those texels.
// `threeColours` asks for that form even when every texel counts.
std::array<uint8_t, 8> EncodeDxt1Block(const uint8_t rgb[16][3], const bool opaque[16], bool threeColours = false);

// The four palette colours of a DXT1 block (the decoder's view), RGB.
void DecodeDxt1Palette(const uint8_t block[8], uint8_t palette[4][3]);

// A whole DXT1 DDS file: 128-byte header, then every level from width x
// height down to 1 x 1, each level the 2 x 2 box-filtered half of the one
// before. The image must be RGB, or RGBA with a mask in its alpha (at
// least 128 is opaque), with sides that are multiples of 4. A masked
// image's smaller levels are opaque where at least half of the texels
// below are, in the mean colour of the opaque ones; its first block always
// takes the three-colour form, because decoders that unpack DXT1 in
// software (OGRE's among them) judge from the first block whether a file
// has alpha at all.
std::string MakeDxt1Dds(const Image& image);

// An uncompressed DDS file of the image's top level only (the engine makes
// the smaller levels, as it does for any other image): one channel as 8-bit
// luminance, three as 24-bit BGR, four as 32-bit BGRA. The engine loads it
// without decoding; any size.
std::string MakeUncompressedDds(const Image& image);

// Writes bytes to path; false on failure.
bool WriteBytes(const std::string& path, const std::string& bytes);

}  // namespace globetex
