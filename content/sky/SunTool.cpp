// The Sun's and the planets' generated data.
//
//   qm_suntool images <out dir>
//       The Sun's disc with its glow ("SunGlow.png"), the four-column ray
//       atlas ("SunRays.png"), the seventeen lens-flare sprites
//       ("Flare00.jpg" .. "Flare16.jpg") and the radial ring strips of
//       Saturn and Uranus ("SaturnRings.png", "UranusRings.png").
//   qm_suntool planets <out description.txt>
//       The scene description of "planets.SSS": the Moon and the planets as
//       spheres of radius 30 on their own nodes, Saturn and Uranus with a
//       ring whose second texture row marks it, each with its map.
#include <Ogre.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Picture {
  int width, height;
  std::vector<float> rgb;  // 0 .. 1
  Picture(int w, int h) : width(w), height(h), rgb(size_t(w) * h * 3, 0.0f) {}
  float* at(int x, int y) { return &rgb[(size_t(y) * width + x) * 3]; }
  void Add(int x, int y, double r, double g, double b) {
    float* p = at(x, y);
    p[0] += float(r);
    p[1] += float(g);
    p[2] += float(b);
  }
};

void Save(const Picture& picture, const std::string& path) {
  std::vector<uint8_t> bytes(picture.rgb.size());
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(std::lround(255.0 * std::clamp(picture.rgb[i], 0.0f, 1.0f)));
  Ogre::Image image;
  image.loadDynamicImage(bytes.data(), picture.width, picture.height, 1, Ogre::PF_BYTE_RGB);
  image.save(path);
}

// The disc fills the inner quarter of the sprite's radius with a darkened
// limb; the glow falls off outside it and is gone at the sprite's edge.
Picture SunGlow(int size) {
  Picture p(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double dx = (x + 0.5) / size * 2 - 1, dy = (y + 0.5) / size * 2 - 1;
      const double r = std::sqrt(dx * dx + dy * dy);
      const double edge = std::max(0.0, 1.0 - r);
      double disc = 0.0;
      if (r < 0.25) disc = 0.85 + 0.15 * std::sqrt(1.0 - (r / 0.25) * (r / 0.25));
      const double rim = std::clamp((0.265 - r) / 0.015, 0.0, 1.0);
      disc = std::max(disc, rim);
      const double glow = 0.9 * std::exp(-(r - 0.25) * 5.0) * std::pow(edge, 1.5);
      const double v = std::min(1.0, disc + (r >= 0.25 ? glow : 0.0));
      p.Add(x, y, v, v * 0.97, v * 0.85);
    }
  return p;
}

// Four rays side by side; each column's ray starts bright at v = 0 (the
// Sun's rim) and tapers to nothing at v = 1.
Picture RayAtlas(int columnWidth, int height) {
  Picture p(columnWidth * 4, height);
  for (int column = 0; column < 4; ++column) {
    const double width = 0.18 + 0.08 * column;
    for (int y = 0; y < height; ++y) {
      const double v = (y + 0.5) / height;
      const double along = std::pow(1.0 - v, 1.6 + 0.4 * column);
      for (int x = 0; x < columnWidth; ++x) {
        const double u = (x + 0.5) / columnWidth * 2 - 1;
        const double across = std::exp(-(u * u) / (width * width * (1.0 - 0.7 * v) * (1.0 - 0.7 * v)));
        const double s = 0.9 * along * across;
        p.Add(column * columnWidth + x, y, s, s * 0.95, s * 0.8);
      }
    }
  }
  return p;
}

// The flare sprites: soft discs, rings, a hexagon, a star of streaks and a
// halo, tinted one after another.
Picture Flare(int index, int size) {
  static const double tints[6][3] = {{1.0, 0.85, 0.6}, {0.6, 0.8, 1.0}, {0.7, 1.0, 0.7},
                                     {1.0, 0.6, 0.8}, {0.9, 0.9, 1.0}, {1.0, 0.75, 0.4}};
  const double* tint = tints[index % 6];
  const int kind = index % 5;
  Picture p(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double dx = (x + 0.5) / size * 2 - 1, dy = (y + 0.5) / size * 2 - 1;
      const double r = std::sqrt(dx * dx + dy * dy);
      const double fade = std::clamp((1.0 - r) / 0.1, 0.0, 1.0);
      double v = 0.0;
      switch (kind) {
        case 0:  // soft disc
          v = 0.5 * std::exp(-std::pow(r / 0.6, 4.0));
          break;
        case 1:  // ring
          v = 0.6 * std::exp(-std::pow((r - 0.75) / 0.07, 2.0));
          break;
        case 2: {  // hexagon
          const double a = std::atan2(dy, dx);
          const double sector = std::fmod(a + kPi, kPi / 3.0) - kPi / 6.0;
          const double h = r * std::cos(sector) / std::cos(kPi / 6.0);
          v = 0.35 * std::clamp((0.7 - h) / 0.05, 0.0, 1.0) * (0.6 + 0.4 * h / 0.7);
          break;
        }
        case 3: {  // streaks
          const double a = std::atan2(dy, dx);
          const double spikes = std::pow(std::fabs(std::cos(3.0 * a)), 40.0);
          v = (0.8 * spikes + 0.3 * std::exp(-r * 8.0)) * std::max(0.0, 1.0 - r);
          break;
        }
        default:  // halo
          v = 0.3 * std::exp(-std::pow((r - 0.5) / 0.25, 2.0)) + 0.15 * std::exp(-std::pow(r / 0.2, 2.0));
          break;
      }
      v *= fade * (0.7 + 0.3 * (index % 3) / 2.0);
      p.Add(x, y, v * tint[0], v * tint[1], v * tint[2]);
    }
  return p;
}

// A radial strip: u runs from the ring's inner to its outer edge.
Picture Rings(bool saturn) {
  const int width = 256;
  Picture p(width, 4);
  for (int x = 0; x < width; ++x) {
    const double u = (x + 0.5) / width;
    double v;
    if (saturn) {
      // C ring faint, B ring bright, the Cassini division, the A ring.
      if (u < 0.25)
        v = 0.15 + 0.2 * u / 0.25;
      else if (u < 0.6)
        v = 0.75 + 0.1 * std::sin(u * 60.0);
      else if (u < 0.66)
        v = 0.03;
      else if (u < 0.95)
        v = 0.55 + 0.05 * std::sin(u * 90.0);
      else
        v = 0.0;
      for (int y = 0; y < p.height; ++y) p.Add(x, y, v * 0.95, v * 0.85, v * 0.65);
    } else {
      const double lines[] = {0.3, 0.5, 0.62, 0.8, 0.95};
      v = 0.0;
      for (double l : lines) v += 0.35 * std::exp(-std::pow((u - l) / 0.012, 2.0));
      for (int y = 0; y < p.height; ++y) p.Add(x, y, v * 0.7, v * 0.8, v * 0.85);
    }
  }
  return p;
}

void Images(const std::string& dir) {
  Save(SunGlow(256), dir + "/SunGlow.png");
  Save(RayAtlas(32, 128), dir + "/SunRays.png");
  for (int i = 0; i < 17; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "/Flare%02i.jpg", i);
    Save(Flare(i, 128), dir + name);
  }
  Save(Rings(true), dir + "/SaturnRings.png");
  Save(Rings(false), dir + "/UranusRings.png");
}

// One ring: an annulus in the planet's equator plane (local X-Y, the pole
// along Z) from inner to outer radius, two-sided through its material.
void WriteRing(std::ostream& out, double inner, double outer, int segments) {
  for (int i = 0; i <= segments; ++i) {
    const double a = 2 * kPi * i / segments;
    const double c = std::cos(a), s = std::sin(a);
    out << "    vertex " << inner * c << " " << inner * s << " 0 normal 0 0 1 uv 0 2\n";
    out << "    vertex " << outer * c << " " << outer * s << " 0 normal 0 0 1 uv 1 2\n";
  }
  for (int i = 0; i < segments; ++i) {
    const int a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
    out << "    triangle " << a << " " << c << " " << b << "\n";
    out << "    triangle " << b << " " << c << " " << d << "\n";
  }
}

void Planets(const std::string& path) {
  struct Body {
    const char* name;
    const char* map;
    const char* rings;
    double inner, outer;
  };
  const Body bodies[] = {
      {"Moon", "PlanetMoon.png", nullptr, 0, 0},          {"Mercury", "PlanetMercury.png", nullptr, 0, 0},
      {"Venus", "PlanetVenus.png", nullptr, 0, 0},        {"Mars", "PlanetMars.png", nullptr, 0, 0},
      {"Jupiter", "PlanetJupiter.png", nullptr, 0, 0},    {"Saturn", "PlanetSaturn.png", "SaturnRings.png", 37, 70},
      {"Uranus", "PlanetUranus.png", "UranusRings.png", 45, 62}, {"Neptune", "PlanetNeptune.png", nullptr, 0, 0},
      {"Pluto", "PlanetPluto.png", nullptr, 0, 0},
  };
  std::ofstream out(path);
  out << "# The Moon and the planets (written by qm_suntool): spheres of radius 30\n"
         "# on their own nodes; the program places, scales and turns them.\n";
  for (const Body& b : bodies) {
    out << "material PLANET_" << b.name << "_map\n";
    out << "  diffuse 1 1 1\n";
    if (b.rings) out << "  two-sided\n";
    out << "  map Diffuse " << b.map << "\n";
    if (b.rings) out << "  map Alpha " << b.rings << "\n";
  }
  for (const Body& b : bodies) {
    out << "\nobject PLANET_" << b.name << "\n";
    out << "  mesh-frame 0\n";
    out << "  part PLANET_" << b.name << "_map\n";
    out << "    sphere 30 32 16\n";
    if (b.rings) {
      out << "  part PLANET_" << b.name << "_map\n";
      WriteRing(out, b.inner, b.outer, 64);
    }
  }
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc != 3) throw std::runtime_error("usage: qm_suntool images <dir> | planets <out.txt>");
    const std::string command = argv[1];
    if (command == "planets") {
      Planets(argv[2]);
      return 0;
    }
    if (command != "images") throw std::runtime_error("unknown command " + command);
    Ogre::LogManager log;
    log.createLog("qm_suntool.log", true, false, true);
    Ogre::Root root("", "", "");
    root.loadPlugin(std::string(QM_OGRE_PLUGIN_DIR) + "/Codec_FreeImage");
    Images(argv[2]);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "qm_suntool: " << e.what() << "\n";
    return 1;
  }
}
