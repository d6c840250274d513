/*
 * Encodes images as DXT1 (BC1) or uncompressed DDS files. MakeDxt1Dds walks the mip chain from the
 * full image down to 1 x 1 and cuts each level into 4 x 4 blocks. It hands each block to
 * EncodeDxt1Block and appends the 8-byte results after a 128-byte header. The encoder uses
 * DecodeDxt1Palette to see the exact colours a decoder rebuilds from its quantised end points.
 * MakeUncompressedDds writes one level as raw bytes, and WriteBytes saves either result.
 */
#include "content/globetex/Dds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace globetex {
namespace {

// Quantises 0..255 channels to 5, 6 and 5 bits, rounding to nearest and clamping end points that
// the axis fit pushed outside 0..255. Example: red 128 gives round(128 / 255 * 31) = 16.
uint16_t Pack565(float r, float g, float b) {
  auto q = [](float v, int levels) {
    return static_cast<uint16_t>(std::clamp(std::lround(v / 255.0f * levels), 0L, static_cast<long>(levels)));
  };
  return static_cast<uint16_t>(q(r, 31) << 11 | q(g, 63) << 5 | q(b, 31));
}

// Widens each field by repeating its top bits in the low bits, so 31 becomes 255 and 0 stays 0.
// Red 16 becomes 128 | 4 = 132.
void Unpack565(uint16_t c, uint8_t out[3]) {
  const int r = c >> 11, g = (c >> 5) & 63, b = c & 31;
  out[0] = static_cast<uint8_t>(r << 3 | r >> 2);
  out[1] = static_cast<uint8_t>(g << 2 | g >> 4);
  out[2] = static_cast<uint8_t>(b << 3 | b >> 2);
}

// Stores v little-endian at byte offset `at`, so the string must already be long enough.
void PutU32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

}  // namespace

// End colours are read little-endian, and their order picks the mode. c0 > c1 gives two rounded
// interpolated thirds; otherwise the entries are the midpoint and black. Example: channel ends 255
// and 0 give 170 and 85 in the four-colour mode.
void DecodeDxt1Palette(const uint8_t block[8], uint8_t palette[4][3]) {
  const uint16_t c0 = static_cast<uint16_t>(block[0] | block[1] << 8);
  const uint16_t c1 = static_cast<uint16_t>(block[2] | block[3] << 8);
  Unpack565(c0, palette[0]);
  Unpack565(c1, palette[1]);
  for (int c = 0; c < 3; ++c) {
    if (c0 > c1) {
      palette[2][c] = static_cast<uint8_t>((2 * palette[0][c] + palette[1][c] + 1) / 3);
      palette[3][c] = static_cast<uint8_t>((palette[0][c] + 2 * palette[1][c] + 1) / 3);
    } else {
      palette[2][c] = static_cast<uint8_t>((palette[0][c] + palette[1][c]) / 2);
      palette[3][c] = 0;
    }
  }
}

std::array<uint8_t, 8> EncodeDxt1Block(const uint8_t rgb[16][3]) {
  // Every texel counts and the four-colour form stays allowed.
  bool all[16];
  std::fill(all, all + 16, true);
  return EncodeDxt1Block(rgb, all);
}

std::array<uint8_t, 8> EncodeDxt1Block(const uint8_t rgb[16][3], const bool opaque[16], bool threeColours) {
  int count = 0;
  for (int i = 0; i < 16; ++i) count += opaque[i];
  std::array<uint8_t, 8> out{};
  // Zeroed end colours are equal, which selects the three-colour form, and index 3 in every 2-bit
  // slot makes all sixteen texels transparent.
  if (count == 0) {
    // Both end colours black, every index the transparent entry.
    for (int i = 4; i < 8; ++i) out[i] = 0xFF;
    return out;
  }
  const bool masked = count < 16 || threeColours;
  // Mean and covariance use only opaque texels, so masked-out colours do not pull the end points.
  float mean[3] = {0, 0, 0};
  for (int i = 0; i < 16; ++i)
    if (opaque[i])
      for (int c = 0; c < 3; ++c) mean[c] += rgb[i][c] / static_cast<float>(count);
  float cov[3][3] = {};
  for (int i = 0; i < 16; ++i) {
    if (!opaque[i]) continue;
    float d[3] = {rgb[i][0] - mean[0], rgb[i][1] - mean[1], rgb[i][2] - mean[2]};
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) cov[a][b] += d[a] * d[b];
  }
  // The main axis by power iteration.
  float axis[3] = {1, 1, 1};
  // Power iteration: eight multiplications by the covariance approach the dominant axis. For a
  // uniform block the covariance is zero, so the loop stops at once and every projection below is
  // 0, which makes both end colours the mean.
  for (int it = 0; it < 8; ++it) {
    float n[3];
    for (int a = 0; a < 3; ++a) n[a] = cov[a][0] * axis[0] + cov[a][1] * axis[1] + cov[a][2] * axis[2];
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len < 1e-6f) break;
    for (int a = 0; a < 3; ++a) axis[a] = n[a] / len;
  }
  // Starting at 0 keeps lo <= 0 <= hi, so the segment always contains the mean.
  float lo = 0, hi = 0;
  for (int i = 0; i < 16; ++i) {
    if (!opaque[i]) continue;
    const float t = (rgb[i][0] - mean[0]) * axis[0] + (rgb[i][1] - mean[1]) * axis[1] + (rgb[i][2] - mean[2]) * axis[2];
    lo = std::min(lo, t);
    hi = std::max(hi, t);
  }
  uint16_t c0 = Pack565(mean[0] + axis[0] * hi, mean[1] + axis[1] * hi, mean[2] + axis[2] * hi);
  uint16_t c1 = Pack565(mean[0] + axis[0] * lo, mean[1] + axis[1] * lo, mean[2] + axis[2] * lo);
  // Four colours when c0 > c1; three and the transparent entry otherwise.
  if (masked ? c0 > c1 : c0 < c1) std::swap(c0, c1);
  // After the swap, masked blocks have c0 <= c1, which gives the transparent fourth entry;
  // unmasked blocks have c0 >= c1, which gives four colours.
  out[0] = static_cast<uint8_t>(c0);
  out[1] = static_cast<uint8_t>(c0 >> 8);
  out[2] = static_cast<uint8_t>(c1);
  out[3] = static_cast<uint8_t>(c1 >> 8);
  // One colour: every index 0 (c0 == c1 would make index 3 black).
  if (c0 == c1 && !masked) return out;
  uint8_t palette[4][3];
  // Texels are matched against the decoded palette rather than the float end points, so the choice
  // reflects the 565 rounding.
  DecodeDxt1Palette(out.data(), palette);
  // With a mask, index 3 is kept for transparent texels, so no opaque texel can land on it.
  const int choices = masked ? 3 : 4;
  for (int i = 0; i < 16; ++i) {
    int best = 3;
    if (opaque[i]) {
      int bestDistance = 1 << 30;
      for (int p = 0; p < choices; ++p) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d += (rgb[i][c] - palette[p][c]) * (rgb[i][c] - palette[p][c]);
        if (d < bestDistance) {
          bestDistance = d;
          best = p;
        }
      }
    }
    // Each row of four texels fills one byte, with texel 0 in the low two bits. Example: texel 6
    // goes to byte 5, bits 4..5.
    out[4 + i / 4] = static_cast<uint8_t>(out[4 + i / 4] | best << (2 * (i % 4)));
  }
  return out;
}

namespace {

// Half of each side of a masked RGBA image: a texel is opaque when at least
// two of the (up to) four below it are, in their mean colour.
Image HalfSizeMasked(const Image& image) {
  const int w = std::max(1, image.width / 2), h = std::max(1, image.height / 2);
  Image out(w, h, 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sum[3] = {0, 0, 0}, opaque = 0, all[3] = {0, 0, 0}, n = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const int sx = std::min(2 * x + dx, image.width - 1), sy = std::min(2 * y + dy, image.height - 1);
          const uint8_t* p = image.at(sx, sy);
          ++n;
          for (int c = 0; c < 3; ++c) all[c] += p[c];
          if (p[3] < 128) continue;
          ++opaque;
          for (int c = 0; c < 3; ++c) sum[c] += p[c];
        }
      uint8_t* o = out.at(x, y);
      for (int c = 0; c < 3; ++c)
        o[c] = static_cast<uint8_t>(opaque ? (sum[c] + opaque / 2) / opaque : (all[c] + n / 2) / n);
      // n is always 4 because odd sides reuse edge texels, so a texel stays opaque only with at
      // least two opaque texels below it.
      o[3] = 2 * opaque >= n ? 255 : 0;
    }
  return out;
}

}  // namespace

std::string MakeDxt1Dds(const Image& rgb) {
  // Only the top level must have sides that are multiples of 4. Smaller levels may be 2 or 1 wide
  // and are padded by edge clamping below.
  if ((rgb.channels != 3 && rgb.channels != 4) || rgb.width <= 0 || rgb.height <= 0 || rgb.width % 4 ||
      rgb.height % 4)
    throw std::invalid_argument("DXT1 needs an RGB or RGBA image whose sides are multiples of 4");
  const bool masked = rgb.channels == 4;
  std::string data;
  uint32_t levels = 0;
  Image level = rgb;
  for (;;) {
    ++levels;
    // A 2 x 1 level still makes one block: (2 + 3) / 4 = 1.
    const int bw = (level.width + 3) / 4, bh = (level.height + 3) / 4;
    for (int by = 0; by < bh; ++by) {
      for (int bx = 0; bx < bw; ++bx) {
        uint8_t block[16][3];
        bool opaque[16];
        for (int i = 0; i < 16; ++i) {
          // Levels below 4 texels repeat their edge texels.
          const int x = std::min(bx * 4 + i % 4, level.width - 1), y = std::min(by * 4 + i / 4, level.height - 1);
          std::memcpy(block[i], level.at(x, y), 3);
          opaque[i] = !masked || level.at(x, y)[3] >= 128;
        }
        // data is empty only before the very first block of the top level, so that one block alone
        // is forced into the three-colour form.
        const std::array<uint8_t, 8> bytes = EncodeDxt1Block(block, opaque, masked && data.empty());
        data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      }
    }
    // The chain ends after the 1 x 1 level. Example: an 8 x 4 image gives 8 x 4, 4 x 2, 2 x 1 and
    // 1 x 1, four levels.
    if (level.width == 1 && level.height == 1) break;
    level = masked ? HalfSizeMasked(level) : HalfSize(level);
  }
  std::string header(128, '\0');
  std::memcpy(&header[0], "DDS ", 4);
  // 124 is the header size after the 4-byte magic, making 128 bytes in all.
  PutU32(header, 4, 124);
  // caps, height, width, pixel format, mip-map count, linear size
  PutU32(header, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);
  PutU32(header, 12, static_cast<uint32_t>(rgb.height));
  PutU32(header, 16, static_cast<uint32_t>(rgb.width));
  // The linear size is the top level's byte count at 8 bytes per 4 x 4 block, so 8 x 4 gives 2 * 1
  // * 8 = 16.
  PutU32(header, 20, static_cast<uint32_t>(rgb.width / 4 * (rgb.height / 4) * 8));
  PutU32(header, 28, levels);
  PutU32(header, 76, 32);
  PutU32(header, 80, 0x4);  // four-character code
  std::memcpy(&header[84], "DXT1", 4);
  PutU32(header, 108, 0x1000 | 0x400000 | 0x8);  // texture, mip-map, complex
  return header + data;
}

std::string MakeUncompressedDds(const Image& image) {
  // Two channels are refused because the header code below describes only luminance, RGB and RGBA.
  if (image.width <= 0 || image.height <= 0 || image.channels < 1 || image.channels > 4 || image.channels == 2)
    throw std::invalid_argument("an uncompressed DDS file takes 1, 3 or 4 channels");
  const size_t texels = size_t(image.width) * image.height;
  const int c = image.channels;
  std::string header(128, '\0');
  std::memcpy(&header[0], "DDS ", 4);
  PutU32(header, 4, 124);
  // caps, height, width, pitch, pixel format
  PutU32(header, 8, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);
  PutU32(header, 12, static_cast<uint32_t>(image.height));
  PutU32(header, 16, static_cast<uint32_t>(image.width));
  // The pitch is bytes per row with no padding, so any width works.
  PutU32(header, 20, static_cast<uint32_t>(image.width * c));
  PutU32(header, 76, 32);
  if (c == 1) {
    PutU32(header, 80, 0x20000);  // luminance
    PutU32(header, 88, 8);
    PutU32(header, 92, 0xFF);
  } else {
    PutU32(header, 80, c == 4 ? 0x40 | 0x1 : 0x40);  // RGB, with alpha when four
    PutU32(header, 88, static_cast<uint32_t>(8 * c));
    PutU32(header, 92, 0xFF0000);
    PutU32(header, 96, 0xFF00);
    PutU32(header, 100, 0xFF);
    if (c == 4) PutU32(header, 104, 0xFF000000u);
  }
  PutU32(header, 108, 0x1000);  // texture
  std::string data(texels * c, '\0');
  for (size_t i = 0; i < texels; ++i) {
    const uint8_t* in = &image.data[i * c];
    char* out = &data[i * c];
    if (c == 1) {
      out[0] = static_cast<char>(in[0]);
      continue;
    }
    // Little-endian words with red in the third byte: B, G, R (, A).
    out[0] = static_cast<char>(in[2]);
    out[1] = static_cast<char>(in[1]);
    out[2] = static_cast<char>(in[0]);
    if (c == 4) out[3] = static_cast<char>(in[3]);
  }
  return header + data;
}

// Once opened, the file is always closed, even after a short write, and a failed close also counts
// as failure.
bool WriteBytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace globetex
