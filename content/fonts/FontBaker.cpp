// The font baker: renders a TrueType font with FreeType into the program's
// bitmap font format (".fnt", with its atlas embedded as a TGA image) and
// writes the matching outline atlas, the glyphs dilated at the very same
// rectangles, as a separate TGA file.
//
//   qm_font_baker --ttf <file> --size <pixels> --fnt <out.fnt> --outline <out.tga>
//                 [--slant <shear>] [--outline-radius <pixels>] [--gutter <pixels>]
//                 [--chars-from <UTF-8 text file>]... [--script latin-cyrillic|latin-greek]
//
// An outline file whose name ends in ".dds" is written as an uncompressed
// DDS image, any other as a TGA image.
//
// The character set is Basic Latin, Latin-1, Latin Extended-A, Cyrillic (or Greek), the
// common punctuation and signs, and every character of the given text files.
// Record 0 is the replacement character U+FFFD, which the program draws for
// any character the font lacks. Characters that the TrueType font has no
// glyph for are listed on the error output and left out.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Engine/Fonts/FontFile.h"

namespace {

struct Options {
  std::string ttf;
  std::string fnt;
  std::string outline;
  int size = 48;
  double slant = 0;
  int outlineRadius = 3;
  int gutter = 26;  // room for a glyph padding of 12 on both neighbours, and a pixel
  int atlasWidth = 1024;
  std::vector<std::string> charFiles;
  // "latin-cyrillic" (the default) or "latin-greek": the second script
  // beside Latin.
  std::string script = "latin-cyrillic";
};

struct BakedGlyph {
  uint32_t code = 0;
  int width = 0;
  int height = 0;
  int left = 0;     // bitmap left bearing
  int top = 0;      // bitmap top above the baseline
  int advance = 0;
  std::vector<uint8_t> coverage;  // width x height
  int x = 0;
  int y = 0;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "qm_font_baker: %s\n", message.c_str());
  std::exit(1);
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail("missing value after " + arg);
      return argv[++i];
    };
    if (arg == "--ttf") o.ttf = value();
    else if (arg == "--fnt") o.fnt = value();
    else if (arg == "--outline") o.outline = value();
    else if (arg == "--size") o.size = std::atoi(value().c_str());
    else if (arg == "--slant") o.slant = std::atof(value().c_str());
    else if (arg == "--outline-radius") o.outlineRadius = std::atoi(value().c_str());
    else if (arg == "--gutter") o.gutter = std::atoi(value().c_str());
    else if (arg == "--chars-from") o.charFiles.push_back(value());
    else if (arg == "--script") o.script = value();
    else Fail("unknown argument " + arg);
  }
  if (o.ttf.empty() || o.fnt.empty() || o.outline.empty()) Fail("--ttf, --fnt and --outline are required");
  if (o.script != "latin-cyrillic" && o.script != "latin-greek") Fail("unknown script " + o.script);
  if (o.size < 4 || o.size > 512) Fail("--size out of range");
  if (o.gutter < 2 || o.outlineRadius < 0 || 2 * (o.outlineRadius + 1) > o.gutter) {
    Fail("the gutter must hold the outline on both sides");
  }
  return o;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) Fail("cannot write " + path);
}

// The code points of a UTF-8 text; malformed bytes are skipped.
std::set<uint32_t> CodePointsOf(const std::vector<uint8_t>& text) {
  std::set<uint32_t> out;
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = text[i];
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) {
      ++i;
      continue;
    }
    uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= text.size() || (text[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (text[i + k] & 0x3F);
    }
    if (!ok) {
      ++i;
      continue;
    }
    i += extra + 1;
    if (cp >= 0x20 && cp != 0x7F && cp != 0xFEFF && cp <= 0xFFFF) out.insert(cp);
  }
  return out;
}

std::set<uint32_t> CharacterSet(const Options& o) {
  std::set<uint32_t> set;
  auto range = [&](uint32_t a, uint32_t b) {
    for (uint32_t c = a; c <= b; ++c) set.insert(c);
  };
  range(0x20, 0x7E);    // Basic Latin
  range(0xA0, 0xFF);    // Latin-1: Western European letters, the degree sign
  range(0x100, 0x17F);  // Latin Extended-A
  if (o.script == "latin-greek") {
    range(0x386, 0x3CE);  // Greek
  } else {
    range(0x400, 0x45F);  // Cyrillic
    range(0x490, 0x491);
  }
  for (uint32_t c : {0x2013u, 0x2014u, 0x2018u, 0x2019u, 0x201Au, 0x201Cu, 0x201Du, 0x201Eu,
                     0x2022u, 0x2026u, 0x2030u, 0x2032u, 0x2033u, 0x2039u, 0x203Au, 0x20ACu,
                     0x2116u, 0x2122u, 0x2212u}) {
    set.insert(c);
  }
  for (const std::string& file : o.charFiles) {
    for (uint32_t c : CodePointsOf(ReadFile(file))) set.insert(c);
  }
  set.erase(0xFFFD);  // record 0, added first
  return set;
}

BakedGlyph Render(FT_Face face, uint32_t code) {
  if (FT_Load_Char(face, code, FT_LOAD_RENDER)) Fail("FreeType cannot render a glyph");
  FT_GlyphSlot slot = face->glyph;
  BakedGlyph g;
  g.code = code;
  g.width = static_cast<int>(slot->bitmap.width);
  g.height = static_cast<int>(slot->bitmap.rows);
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  g.coverage.resize(size_t(g.width) * g.height);
  for (int row = 0; row < g.height; ++row) {
    const uint8_t* src = slot->bitmap.buffer + row * slot->bitmap.pitch;
    if (slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
      for (int x = 0; x < g.width; ++x) {
        g.coverage[row * g.width + x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      }
    } else {
      std::memcpy(&g.coverage[row * g.width], src, g.width);
    }
  }
  return g;
}

// Shelf packing, tallest glyphs first; returns the atlas height (a multiple of 128).
int Pack(std::vector<BakedGlyph>& glyphs, const Options& o) {
  std::vector<BakedGlyph*> order;
  for (BakedGlyph& g : glyphs) order.push_back(&g);
  std::stable_sort(order.begin(), order.end(),
                   [](const BakedGlyph* a, const BakedGlyph* b) { return a->height > b->height; });
  const int margin = o.gutter / 2;
  int x = margin, y = margin, rowHeight = 0;
  for (BakedGlyph* g : order) {
    if (g->width + 2 * margin > o.atlasWidth) Fail("a glyph is wider than the atlas");
    if (x + g->width + margin > o.atlasWidth) {
      x = margin;
      y += rowHeight + o.gutter;
      rowHeight = 0;
    }
    g->x = x;
    g->y = y;
    x += g->width + o.gutter;
    rowHeight = std::max(rowHeight, g->height);
  }
  const int needed = y + rowHeight + margin;
  return (needed + 127) / 128 * 128;
}

// An alpha map written as a run-length encoded 8-bit greyscale TGA image
// (type 11), top row first: the glyphs need no colour, so the texture keeps
// one channel and the text shaders read the coverage from it.
std::vector<uint8_t> EncodeTga(const std::vector<uint8_t>& alpha, int width, int height) {
  std::vector<uint8_t> out = {0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                              static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8),
                              8, 0x20};
  for (int row = 0; row < height; ++row) {
    const uint8_t* line = &alpha[size_t(row) * width];
    int x = 0;
    while (x < width) {
      int run = 1;
      while (x + run < width && run < 128 && line[x + run] == line[x]) ++run;
      if (run > 1) {
        out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
        out.push_back(line[x]);
        x += run;
        continue;
      }
      int raw = 1;
      while (x + raw < width && raw < 128 &&
             !(x + raw + 1 < width && line[x + raw] == line[x + raw + 1])) {
        ++raw;
      }
      out.push_back(static_cast<uint8_t>(raw - 1));
      out.insert(out.end(), line + x, line + x + raw);
      x += raw;
    }
  }
  return out;
}

// An uncompressed DDS image of 32-bit pixels (B, G, R, A in memory) with the
// coverage in every channel, one mipmap level.
std::vector<uint8_t> EncodeDds(const std::vector<uint8_t>& alpha, int width, int height) {
  std::vector<uint8_t> out;
  auto u32 = [&out](uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  out.insert(out.end(), {'D', 'D', 'S', ' '});
  u32(124);                                    // header size
  u32(0x1 | 0x2 | 0x4 | 0x8 | 0x1000);         // caps, height, width, pitch, pixel format
  u32(static_cast<uint32_t>(height));
  u32(static_cast<uint32_t>(width));
  u32(static_cast<uint32_t>(width) * 4);       // pitch
  u32(0);                                      // depth
  u32(0);                                      // mipmaps
  for (int k = 0; k < 11; ++k) u32(0);         // reserved
  u32(32);                                     // pixel format size
  u32(0x40 | 0x1);                             // RGB with alpha
  u32(0);                                      // no four-character code
  u32(32);                                     // bits per pixel
  u32(0x00FF0000u);                            // red
  u32(0x0000FF00u);                            // green
  u32(0x000000FFu);                            // blue
  u32(0xFF000000u);                            // alpha
  u32(0x1000);                                 // caps: texture
  for (int k = 0; k < 4; ++k) u32(0);
  out.reserve(out.size() + alpha.size() * 4);
  for (uint8_t a : alpha) out.insert(out.end(), {a, a, a, a});
  return out;
}

// The glyph coverage dilated by a disc of the given radius, with a one-pixel
// soft edge, inside the glyph's rectangle grown by radius + 1.
void DrawOutline(const BakedGlyph& g, int radius, std::vector<uint8_t>& atlas, int atlasWidth) {
  const int reach = radius + 1;
  for (int y = -reach; y < g.height + reach; ++y) {
    for (int x = -reach; x < g.width + reach; ++x) {
      float best = 0;
      for (int dy = -reach; dy <= reach; ++dy) {
        const int sy = y + dy;
        if (sy < 0 || sy >= g.height) continue;
        for (int dx = -reach; dx <= reach; ++dx) {
          const int sx = x + dx;
          if (sx < 0 || sx >= g.width) continue;
          const float weight = std::clamp(float(reach) - std::sqrt(float(dx * dx + dy * dy)), 0.f, 1.f);
          best = std::max(best, weight * g.coverage[sy * g.width + sx]);
        }
      }
      uint8_t& dst = atlas[size_t(g.y + y) * atlasWidth + (g.x + x)];
      dst = std::max(dst, static_cast<uint8_t>(std::lround(best)));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);

  FT_Library library;
  if (FT_Init_FreeType(&library)) Fail("FreeType does not start");
  FT_Face face;
  if (FT_New_Face(library, o.ttf.c_str(), 0, &face)) Fail("cannot open " + o.ttf);
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(o.size))) Fail("cannot set the size");
  if (o.slant != 0) {
    FT_Matrix shear = {0x10000, static_cast<FT_Fixed>(std::lround(o.slant * 0x10000)), 0, 0x10000};
    FT_Set_Transform(face, &shear, nullptr);
  }

  // The text origin is the top of a line as high as the font size; the
  // baseline divides it in the ratio of the font's ascender and descender.
  const double ascender = face->ascender;
  const double descender = -static_cast<double>(face->descender);
  const int baseline = static_cast<int>(std::lround(o.size * ascender / (ascender + descender)));

  std::vector<BakedGlyph> glyphs;
  if (!FT_Get_Char_Index(face, 0xFFFD)) Fail("the font has no replacement character");
  glyphs.push_back(Render(face, 0xFFFD));
  int missing = 0;
  for (uint32_t c : CharacterSet(o)) {
    if (!FT_Get_Char_Index(face, c)) {
      std::fprintf(stderr, "qm_font_baker: %s has no glyph for U+%04X\n", o.ttf.c_str(), c);
      ++missing;
      continue;
    }
    glyphs.push_back(Render(face, c));
  }

  const int atlasHeight = Pack(glyphs, o);
  std::vector<uint8_t> atlas(size_t(o.atlasWidth) * atlasHeight, 0);
  std::vector<uint8_t> outline(atlas.size(), 0);
  for (const BakedGlyph& g : glyphs) {
    for (int row = 0; row < g.height; ++row) {
      std::memcpy(&atlas[size_t(g.y + row) * o.atlasWidth + g.x], &g.coverage[row * g.width], g.width);
    }
    DrawOutline(g, o.outlineRadius, outline, o.atlasWidth);
  }

  FontFile::Contents file;
  file.header.fontSize = o.size;
  file.header.textureWidth = o.atlasWidth;
  file.header.textureHeight = atlasHeight;
  for (const BakedGlyph& g : glyphs) {
    FontFile::GlyphRecord r;
    r.character = g.code;
    r.xOffset = g.left;
    r.yOffset = baseline - g.top;
    r.x = g.x;
    r.y = g.y;
    r.width = g.width;
    r.height = g.height;
    r.advance = g.advance;
    file.glyphs.push_back(r);
  }
  if (FT_HAS_KERNING(face)) {
    for (const BakedGlyph& left : glyphs) {
      const FT_UInt li = FT_Get_Char_Index(face, left.code);
      for (const BakedGlyph& right : glyphs) {
        FT_Vector delta;
        if (FT_Get_Kerning(face, li, FT_Get_Char_Index(face, right.code), FT_KERNING_DEFAULT, &delta)) {
          continue;
        }
        const int amount = static_cast<int>(std::lround(delta.x / 64.0));
        if (amount != 0) {
          file.kerning.push_back({static_cast<uint16_t>(left.code), static_cast<uint16_t>(right.code), amount});
        }
      }
    }
  }
  file.texture = EncodeTga(atlas, o.atlasWidth, atlasHeight);
  const std::vector<uint8_t> bytes = FontFile::Write(file);

  // What the program reads back must be what was baked.
  FontFile::Contents check;
  if (FontFile::Read(bytes.data(), bytes.size(), check) != FontFile::Status::Ok ||
      check.glyphs.size() != file.glyphs.size()) {
    Fail("the written font does not read back");
  }
  WriteFile(o.fnt, bytes);
  const bool dds = o.outline.size() > 4 && o.outline.compare(o.outline.size() - 4, 4, ".dds") == 0;
  WriteFile(o.outline, dds ? EncodeDds(outline, o.atlasWidth, atlasHeight)
                           : EncodeTga(outline, o.atlasWidth, atlasHeight));
  std::printf("qm_font_baker: %s: %zu glyphs, %zu kerning pairs, %dx%d atlas, %d characters missing\n",
              o.fnt.c_str(), file.glyphs.size(), file.kerning.size(), o.atlasWidth, atlasHeight,
              missing);

  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return 0;
}
