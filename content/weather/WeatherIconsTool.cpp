// The weather symbols' atlas, drawn from simple shapes.
//
//   qm_weathericons <out.png>
//
// 256 x 256 RGBA. Every symbol fills the cell of its texture rectangle:
// rows from the top are the night symbols 1-4, the day symbols 1-4, the
// night symbols 5-7 (with the empty "no data" cell at the right) and the day
// symbols 5-7. The symbols: 1 clear sky (Sun or Moon), 2 rain under heavy
// cloud, 3 overcast, 4 showers (Sun or Moon, cloud and rain), 5 snow, 6
// thunderstorm, 7 partly cloudy (Sun or Moon beside a cloud). Each shape has
// a dark rim so that it reads on bright and dark ground alike.
#include <OgreColourValue.h>
#include <OgreImage.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "content/scenetool/CodecRoot.h"

namespace {

constexpr int kSize = 256;
constexpr float kPi = 3.14159265f;

// A shape as a signed distance in pixels (negative inside).
using Distance = std::function<float(float x, float y)>;

struct Canvas {
  std::vector<Ogre::ColourValue> pixels = std::vector<Ogre::ColourValue>(kSize * kSize, Ogre::ColourValue(0, 0, 0, 0));

  // Paints the shape over what is there, inside the cell (pixels) only.
  void Fill(int x0, int y0, int x1, int y1, const Distance& shape, const Ogre::ColourValue& colour) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const float coverage = std::clamp(0.5f - shape(x + 0.5f, y + 0.5f), 0.0f, 1.0f);
        if (coverage <= 0.0f) continue;
        Ogre::ColourValue top = colour;
        top.a *= coverage;
        Ogre::ColourValue& below = pixels[y * kSize + x];
        const float a = top.a + below.a * (1.0f - top.a);
        Ogre::ColourValue c = (top * top.a + below * below.a * (1.0f - top.a)) * (1.0f / a);
        c.a = a;
        below = c;
      }
    }
  }
};

float Disc(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }

float Capsule(float x, float y, float ax, float ay, float bx, float by, float halfWidth) {
  const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return std::hypot(px - t * dx, py - t * dy) - halfWidth;
}

// A cell of the atlas, in pixels, and the shapes drawn into it.
struct Cell {
  int x0, y0, x1, y1;
  Canvas* canvas;

  // The shape with a dark rim of `rim` pixels under it.
  void Draw(const Distance& shape, const Ogre::ColourValue& colour, float rim = 1.6f) {
    canvas->Fill(x0, y0, x1, y1, [&](float x, float y) { return shape(x, y) - rim; },
                 Ogre::ColourValue(0.05f, 0.07f, 0.12f, 0.75f));
    canvas->Fill(x0, y0, x1, y1, shape, colour);
  }
  float X(float u) const { return x0 + u * 64.0f; }
  float Y(float v) const { return y0 + v * 64.0f; }

  void Sun(float u, float v, float r) {
    const float cx = X(u), cy = Y(v), R = r * 64.0f;
    auto rays = [=](float x, float y) {
      float d = 1e9f;
      for (int i = 0; i < 8; ++i) {
        const float a = i * kPi / 4.0f;
        d = std::min(d, Capsule(x, y, cx + std::cos(a) * R * 1.35f, cy + std::sin(a) * R * 1.35f,
                                cx + std::cos(a) * R * 1.8f, cy + std::sin(a) * R * 1.8f, R * 0.11f));
      }
      return d;
    };
    Draw(rays, Ogre::ColourValue(1.0f, 0.78f, 0.15f, 1.0f), 1.2f);
    Draw([=](float x, float y) { return Disc(x, y, cx, cy, R); }, Ogre::ColourValue(1.0f, 0.86f, 0.25f, 1.0f));
  }

  void Moon(float u, float v, float r) {
    const float cx = X(u), cy = Y(v), R = r * 64.0f;
    Draw([=](float x, float y) { return std::max(Disc(x, y, cx, cy, R), -Disc(x, y, cx + R * 0.55f, cy - R * 0.35f, R * 0.85f)); },
         Ogre::ColourValue(0.92f, 0.93f, 0.80f, 1.0f));
  }

  void SunOrMoon(bool day, float u, float v, float r) { day ? Sun(u, v, r) : Moon(u, v, r); }

  // A cloud of width w (cell heights) centred at (u, v).
  void Cloud(float u, float v, float w, const Ogre::ColourValue& colour) {
    const float cx = X(u), cy = Y(v), s = w * 64.0f;
    auto shape = [=](float x, float y) {
      float d = Disc(x, y, cx - 0.28f * s, cy + 0.02f * s, 0.2f * s);
      d = std::min(d, Disc(x, y, cx + 0.02f * s, cy - 0.08f * s, 0.27f * s));
      d = std::min(d, Disc(x, y, cx + 0.3f * s, cy + 0.05f * s, 0.18f * s));
      d = std::min(d, Capsule(x, y, cx - 0.28f * s, cy + 0.1f * s, cx + 0.3f * s, cy + 0.1f * s, 0.13f * s));
      return d;
    };
    Draw(shape, colour);
  }

  void Drops(float u, float v, float w, int count) {
    for (int i = 0; i < count; ++i) {
      const float x = X(u + (i - (count - 1) / 2.0f) * w / count), y = Y(v);
      Draw([=](float px, float py) { return Capsule(px, py, x + 2.5f, y - 4.0f, x - 2.5f, y + 4.0f, 1.6f); },
           Ogre::ColourValue(0.35f, 0.62f, 1.0f, 1.0f), 1.0f);
    }
  }

  void Flakes(float u, float v, float w, int count) {
    for (int i = 0; i < count; ++i) {
      const float x = X(u + (i - (count - 1) / 2.0f) * w / count), y = Y(v) + (i % 2) * 5.0f;
      auto flake = [=](float px, float py) {
        float d = 1e9f;
        for (int k = 0; k < 3; ++k) {
          const float a = k * kPi / 3.0f;
          d = std::min(d, Capsule(px, py, x - std::cos(a) * 4.0f, y - std::sin(a) * 4.0f, x + std::cos(a) * 4.0f,
                                  y + std::sin(a) * 4.0f, 0.9f));
        }
        return d;
      };
      Draw(flake, Ogre::ColourValue(1.0f, 1.0f, 1.0f, 1.0f), 1.0f);
    }
  }

  void Lightning(float u, float v) {
    const float x = X(u), y = Y(v);
    auto bolt = [=](float px, float py) {
      float d = Capsule(px, py, x + 3.0f, y - 9.0f, x - 3.0f, y + 1.0f, 1.8f);
      d = std::min(d, Capsule(px, py, x - 3.0f, y + 1.0f, x + 3.0f, y + 1.0f, 1.8f));
      d = std::min(d, Capsule(px, py, x + 3.0f, y + 1.0f, x - 2.0f, y + 11.0f, 1.8f));
      return d;
    };
    Draw(bolt, Ogre::ColourValue(1.0f, 0.88f, 0.2f, 1.0f), 1.2f);
  }
};

const Ogre::ColourValue kLightCloud(0.96f, 0.97f, 1.0f, 1.0f);
const Ogre::ColourValue kGreyCloud(0.72f, 0.75f, 0.8f, 1.0f);
const Ogre::ColourValue kDarkCloud(0.52f, 0.55f, 0.62f, 1.0f);

// Cell of state 1..7 (pixel rectangle) for day or night.
Cell CellOf(Canvas& canvas, int state, bool day) {
  // Left and right edges in pixels (from the texture rectangles x 256).
  static const int kLeft[8] = {193, 0, 64, 123, 190, 0, 64, 123};
  static const int kRight[8] = {256, 64, 123, 190, 256, 64, 123, 202};
  const int right = (state == 7 && !day) ? 193 : kRight[state];
  int top = state <= 4 ? 0 : 128;
  if (day) top += 64;
  return Cell{kLeft[state], top, right, top + 64, &canvas};
}

void DrawSymbol(Canvas& canvas, int state, bool day) {
  Cell c = CellOf(canvas, state, day);
  const float w = (c.x1 - c.x0) / 64.0f;  // cell width in cell heights
  const float mid = w / 2.0f;
  switch (state) {
    case 1:
      c.SunOrMoon(day, mid, 0.5f, day ? 0.2f : 0.3f);
      break;
    case 2:
      c.Cloud(mid, 0.38f, 0.82f, kDarkCloud);
      c.Drops(mid, 0.8f, 0.6f, 3);
      break;
    case 3:
      c.Cloud(mid + 0.12f, 0.34f, 0.66f, kGreyCloud);
      c.Cloud(mid - 0.06f, 0.56f, 0.8f, kLightCloud);
      break;
    case 4:
      c.SunOrMoon(day, mid - 0.2f, 0.3f, day ? 0.14f : 0.2f);
      c.Cloud(mid + 0.06f, 0.48f, 0.74f, kLightCloud);
      c.Drops(mid + 0.06f, 0.84f, 0.5f, 2);
      break;
    case 5:
      c.Cloud(mid, 0.38f, 0.82f, kGreyCloud);
      c.Flakes(mid, 0.78f, 0.66f, 3);
      break;
    case 6:
      c.Cloud(mid, 0.36f, 0.82f, kDarkCloud);
      c.Lightning(mid, 0.76f);
      break;
    case 7:
      c.SunOrMoon(day, day ? 0.36f : 0.34f, 0.4f, day ? 0.17f : 0.24f);
      c.Cloud(w - 0.48f, 0.6f, 0.8f, kLightCloud);
      break;
    default:
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qm_weathericons <out.png>\n");
    return 2;
  }
  try {
    scenetool::CodecRoot root("qm_weathericons.log", QM_OGRE_PLUGIN_DIR);
    Canvas canvas;
    for (int state = 1; state <= 7; ++state) {
      DrawSymbol(canvas, state, true);
      DrawSymbol(canvas, state, false);
    }
    Ogre::Image image(Ogre::PF_BYTE_RGBA, kSize, kSize);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) image.setColourAt(canvas.pixels[y * kSize + x], x, y, 0);
    image.save(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qm_weathericons: %s\n", e.what());
    return 1;
  }
  return 0;
}
