// Procedural sprites of the globe's overlays.
//
//   qm_overlaytool points <atlas 1 or 2> <out.tga>
//       The point atlases of the place-name groups: 256 x 256 RGBA, one
//       sprite a quadrant or sixteenth as the groups' texture rectangles
//       expect (atlas 1: capital, pole, megacity, ocean object, island,
//       city; atlas 2: Antarctic station, cape).
//   qm_overlaytool mark <out.png>
//       The location mark: a 128 x 128 ring with a soft glow and a dot.
#include <OgreColourValue.h>
#include <OgreImage.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/scenetool/CodecRoot.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: qm_overlaytool points <1|2> <out.tga>\n"
               "       qm_overlaytool mark <out.png>\n");
  return 2;
}

// Coverage of a shape by distance from its edge (1 inside, fading over one
// pixel outside).
float Edge(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

float Disc(float r, float radius) { return Edge(r - radius); }
float Ring(float r, float radius, float width) { return Edge(std::fabs(r - radius) - width / 2.0f); }

using Shape = std::function<Ogre::ColourValue(float dx, float dy, float size)>;

// Paints the shape into the rectangle (fractions of the image) over what
// is there.
void Paint(Ogre::Image& image, float left, float top, float right, float bottom, const Shape& shape) {
  const unsigned w = static_cast<unsigned>(image.getWidth()), h = static_cast<unsigned>(image.getHeight());
  const unsigned x0 = static_cast<unsigned>(left * w), x1 = static_cast<unsigned>(right * w);
  const unsigned y0 = static_cast<unsigned>(top * h), y1 = static_cast<unsigned>(bottom * h);
  const float size = static_cast<float>(x1 - x0);
  const float cx = (x0 + x1) / 2.0f, cy = (y0 + y1) / 2.0f;
  for (unsigned y = y0; y < y1; ++y) {
    for (unsigned x = x0; x < x1; ++x) {
      image.setColourAt(shape(x + 0.5f - cx, y + 0.5f - cy, size), x, y, 0);
    }
  }
}

Ogre::ColourValue Over(const Ogre::ColourValue& top, const Ogre::ColourValue& below) {
  const float a = top.a + below.a * (1.0f - top.a);
  if (a <= 0.0f) return Ogre::ColourValue(0, 0, 0, 0);
  Ogre::ColourValue c = (top * top.a + below * below.a * (1.0f - top.a)) * (1.0f / a);
  c.a = a;
  return c;
}

// A filled dot with a dark rim: readable on land and sea.
Shape Dot(const Ogre::ColourValue& fill, float radiusShare) {
  return [fill, radiusShare](float dx, float dy, float size) {
    const float r = std::sqrt(dx * dx + dy * dy);
    const float radius = size * radiusShare;
    Ogre::ColourValue rim(0.1f, 0.1f, 0.1f, Disc(r, radius + size * 0.06f));
    Ogre::ColourValue body = fill;
    body.a = Disc(r, radius);
    return Over(body, rim);
  };
}

Shape RingDot(const Ogre::ColourValue& colour) {
  return [colour](float dx, float dy, float size) {
    const float r = std::sqrt(dx * dx + dy * dy);
    Ogre::ColourValue ring = colour;
    ring.a = std::max(Ring(r, size * 0.36f, size * 0.1f), Disc(r, size * 0.14f));
    Ogre::ColourValue rim(0.1f, 0.1f, 0.1f, std::max(Ring(r, size * 0.36f, size * 0.2f), Disc(r, size * 0.2f)));
    return Over(ring, rim);
  };
}

Shape Square(const Ogre::ColourValue& colour) {
  return [colour](float dx, float dy, float size) {
    const float d = std::max(std::fabs(dx), std::fabs(dy));
    Ogre::ColourValue body = colour;
    body.a = Edge(d - size * 0.22f);
    Ogre::ColourValue rim(0.1f, 0.1f, 0.1f, Edge(d - size * 0.3f));
    return Over(body, rim);
  };
}

Shape Triangle(const Ogre::ColourValue& colour) {
  return [colour](float dx, float dy, float size) {
    // An upward triangle: inside all three edges.
    const float s = size * 0.3f;
    const float e1 = dy - s * 0.6f;
    const float e2 = -0.866f * dx - 0.5f * dy - s * 0.6f;
    const float e3 = 0.866f * dx - 0.5f * dy - s * 0.6f;
    const float d = std::max(e1, std::max(e2, e3));
    Ogre::ColourValue body = colour;
    body.a = Edge(d);
    Ogre::ColourValue rim(0.1f, 0.1f, 0.1f, Edge(d - size * 0.06f));
    return Over(body, rim);
  };
}

// An uncompressed 32-bit TGA, top row first.
void SaveTga(const Ogre::Image& image, const std::string& out) {
  const unsigned w = static_cast<unsigned>(image.getWidth()), h = static_cast<unsigned>(image.getHeight());
  std::vector<unsigned char> bytes(18 + static_cast<size_t>(w) * h * 4, 0);
  bytes[2] = 2;  // true colour, uncompressed
  bytes[12] = static_cast<unsigned char>(w & 0xFF);
  bytes[13] = static_cast<unsigned char>(w >> 8);
  bytes[14] = static_cast<unsigned char>(h & 0xFF);
  bytes[15] = static_cast<unsigned char>(h >> 8);
  bytes[16] = 32;
  bytes[17] = 0x28;  // 8 alpha bits, origin at the top left
  size_t i = 18;
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      const Ogre::ColourValue c = image.getColourAt(x, y, 0);
      for (float v : {c.b, c.g, c.r, c.a})
        bytes[i++] = static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    }
  }
  FILE* file = std::fopen(out.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + out);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + out);
}

int Points(int atlas, const std::string& out) {
  Ogre::Image image(Ogre::PF_BYTE_RGBA, 256, 256);
  for (unsigned y = 0; y < 256; ++y)
    for (unsigned x = 0; x < 256; ++x) image.setColourAt(Ogre::ColourValue(1, 1, 1, 0), x, y, 0);
  const Ogre::ColourValue white(1.0f, 1.0f, 1.0f, 1.0f), red(0.9f, 0.15f, 0.1f, 1.0f);
  const Ogre::ColourValue blue(0.45f, 0.75f, 1.0f, 1.0f), yellow(1.0f, 0.85f, 0.3f, 1.0f);
  if (atlas == 1) {
    Paint(image, 0.0f, 0.0f, 0.5f, 0.5f, RingDot(red));         // capital
    Paint(image, 0.5f, 0.0f, 1.0f, 0.5f, RingDot(white));       // pole
    Paint(image, 0.5f, 0.5f, 0.75f, 0.75f, Dot(yellow, 0.3f));  // megacity
    Paint(image, 0.75f, 0.5f, 1.0f, 0.75f, RingDot(blue));      // ocean object
    Paint(image, 0.5f, 0.75f, 0.75f, 1.0f, Dot(white, 0.18f));  // island
    Paint(image, 0.75f, 0.75f, 1.0f, 1.0f, Dot(white, 0.24f));  // city
  } else {
    Paint(image, 0.5f, 0.5f, 0.75f, 0.75f, Square(blue));      // Antarctic station
    Paint(image, 0.5f, 0.75f, 0.75f, 1.0f, Triangle(white));   // cape
  }
  SaveTga(image, out);
  return 0;
}

int Mark(const std::string& out) {
  scenetool::CodecRoot root("qm_overlaytool.log", QM_OGRE_PLUGIN_DIR);
  const unsigned n = 128;
  Ogre::Image image(Ogre::PF_BYTE_RGBA, n, n);
  for (unsigned y = 0; y < n; ++y) {
    for (unsigned x = 0; x < n; ++x) {
      const float dx = x + 0.5f - n / 2.0f, dy = y + 0.5f - n / 2.0f;
      const float r = std::sqrt(dx * dx + dy * dy);
      const float ring = Ring(r, 48.0f, 8.0f);
      const float glow = std::exp(-std::pow((r - 48.0f) / 9.0f, 2.0f)) * 0.5f;
      const float dot = Disc(r, 6.0f);
      const float a = std::clamp(std::max(std::max(ring, glow), dot), 0.0f, 1.0f);
      image.setColourAt(Ogre::ColourValue(1.0f, 0.85f, 0.35f, a), x, y, 0);
    }
  }
  image.save(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "points" && (args[1] == "1" || args[1] == "2"))
      return Points(std::stoi(args[1]), args[2]);
    if (args.size() == 2 && args[0] == "mark") return Mark(args[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qm_overlaytool: %s\n", e.what());
    return 1;
  }
  return Usage();
}
