// The content of the people mode: figures of peoples standing where they
// live, their pick outlines, and the outlines of the language areas.
//
//   qm_peopletool people <out dir> --relief <tile dir>
//       "people.SSS": for every people three robed figures "People_<Name>01"
//       .. "03" standing on the relief, each textured with
//       "People_<Name>_GP.dds" (drawn here: skin, hair and the clothing's
//       colours and pattern), and an invisible box "HPPL_<Name>" around the
//       three for picking.
//   qm_peopletool languages <out dir> --land <shp>
//       "languages.SSS": for every language an invisible outline
//       "Language_<Name>" over the land cells of its area, for picking.
//
// Names, places and areas are the tables below; objects.db links the same
// names (content/objectsdb/data/places.txt).
#include <OgreMatrix3.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/globe/GlobeGeometry.h"
#include "content/globetex/Dds.h"
#include "content/scenetool/CodecRoot.h"
#include "content/scenetool/SceneWriter.h"
#include "content/scenetool/ToolMain.h"
#include "content/trees/Ground.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A figure is this many scene units high: as high as the pole letters are
// wide, so that a people shows as a group of figures at the closest zoom.
constexpr float kFigureHeight = 1200.0f;

struct Colour {
  uint8_t r, g, b;
};

// How a people's clothing is drawn on its robe.
enum class Pattern { kChecks, kBands, kPlain, kStripes };

struct People {
  const char* name;
  double lat, lon;
  Colour skin, hair, robe, trim;
  Pattern pattern;
};

// Where each people lives: a place in the middle of its homeland.
const People kPeoples[] = {
    {"Maasai", -2.5, 36.4, {92, 58, 40}, {25, 18, 14}, {196, 32, 36}, {40, 60, 160}, Pattern::kChecks},
    {"Inuit", 69.2, -51.1, {176, 126, 92}, {20, 18, 18}, {120, 84, 52}, {236, 230, 220}, Pattern::kBands},
    {"Sami", 68.7, 23.8, {226, 184, 156}, {150, 110, 60}, {40, 70, 170}, {210, 40, 40}, Pattern::kBands},
    {"Quechua", -13.5, -71.9, {168, 112, 76}, {22, 18, 16}, {214, 72, 30}, {250, 200, 40}, Pattern::kStripes},
    {"Tuareg", 18.7, 7.4, {130, 86, 58}, {30, 40, 90}, {34, 46, 120}, {200, 200, 210}, Pattern::kPlain},
    {"Mongols", 47.9, 106.9, {196, 150, 110}, {20, 18, 16}, {40, 100, 160}, {230, 180, 40}, Pattern::kBands},
};

// A language area: the land inside its boxes (south, north, west, east).
struct Language {
  const char* name;
  std::vector<std::array<double, 4>> boxes;
};

const Language kLanguages[] = {
    {"Russian", {{{42, 72, 28, 180}}}},
    {"Chinese", {{{20, 42, 98, 123}}}},
    {"Hindi", {{{21, 31, 72, 88}}}},
    {"Arabic", {{{13, 37, -17, 32}, {13, 37, 32, 59}}}},
    {"Spanish", {{{36, 44, -9, 3}, {-55, 32, -117, -34}}}},
    {"Portuguese", {{{-34, 5, -74, -34}, {37, 42, -9.5, -6}}}},
    {"Swahili", {{{-12, 4, 29, 41}}}},
    {"English", {{{25, 70, -141, -52}, {-39, -11, 113, 154}, {50, 59, -8, 2}}}},
};

int Usage() {
  std::fprintf(stderr,
               "usage: qm_peopletool people <out dir> --relief <dir>\n"
               "       qm_peopletool languages <out dir> --land <shp>\n");
  return 2;
}

using scenetool::Options;
using scenetool::Required;

// ---- the figures ---------------------------------------------------------------------

// The picture of one people, 64 x 128: the head in the top quarter (hair
// over skin), the robe below it with its pattern, the trim at its hem.
globetex::Image FigureTexture(const People& p) {
  globetex::Image image(64, 128, 4);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 64; ++x) {
      Colour c = p.robe;
      if (y < 32) {
        // The head: hair on the crown and round the back of it.
        const bool back = x < 16 || x >= 48;
        c = (y < 11 || (back && y < 24)) ? p.hair : p.skin;
      } else {
        const int ry = y - 32;
        switch (p.pattern) {
          case Pattern::kChecks:
            if (((x / 8) + (ry / 8)) % 2 == 0 || x % 8 == 0 || ry % 8 == 0) c = {static_cast<uint8_t>(p.robe.r * 0.7), static_cast<uint8_t>(p.robe.g * 0.7), static_cast<uint8_t>(p.robe.b * 0.7)};
            if (x % 16 == 4 && ry % 16 < 8) c = p.trim;
            break;
          case Pattern::kBands:
            if (ry % 28 < 5) c = p.trim;
            break;
          case Pattern::kStripes:
            if (x % 12 < 3) c = p.trim;
            break;
          case Pattern::kPlain:
            break;
        }
        if (ry > 86) c = p.trim;  // the hem
        // The sleeves' ends show the hands.
        if (ry < 6 && (x < 4 || x >= 60)) c = p.skin;
      }
      // A little shading down the robe keeps the folds from looking flat.
      const float shade = y < 32 ? 1.0f : 1.0f - 0.15f * std::fabs(std::sin(x * 0.39f));
      uint8_t* t = image.at(x, y);
      t[0] = static_cast<uint8_t>(c.r * shade);
      t[1] = static_cast<uint8_t>(c.g * shade);
      t[2] = static_cast<uint8_t>(c.b * shade);
      t[3] = 255;
    }
  return image;
}

// One robed figure in its own frame (x east, y north, z up, 0..1 high):
// the robe a cone widening to the ground, the arms two thinner cones at
// its sides, the head a ball on top. u runs round each part; the head maps
// to the picture's top quarter, the robe and arms to the rest.
scenetool::MeshPart Figure(const std::string& material) {
  scenetool::MeshPart part;
  part.material = material;
  part.texCoords.emplace_back();
  auto add = [&](const Ogre::Vector3& p, const Ogre::Vector3& n, float u, float v) {
    part.positions.push_back({p.x * kFigureHeight, p.y * kFigureHeight, p.z * kFigureHeight});
    const Ogre::Vector3 nn = n.normalisedCopy();
    part.normals.push_back({nn.x, nn.y, nn.z});
    part.texCoords[0].push_back({u, v});
    return static_cast<uint32_t>(part.positions.size() - 1);
  };
  // A cone from a ring at `bottom` (radius rb) to one at `top` (radius rt),
  // closed at both ends.
  auto cone = [&](const Ogre::Vector3& bottom, float rb, const Ogre::Vector3& top, float rt, float v0, float v1) {
    const int sides = 10;
    const uint32_t first = static_cast<uint32_t>(part.positions.size());
    const float slope = (rb - rt) / std::max(0.01f, (top - bottom).length());
    for (int i = 0; i <= sides; ++i) {
      const float a = static_cast<float>(2.0 * kPi * i / sides);
      const Ogre::Vector3 out(std::cos(a), std::sin(a), 0.0f);
      const Ogre::Vector3 n = out + Ogre::Vector3(0, 0, slope);
      add(bottom + out * rb, n, static_cast<float>(i) / sides, v1);
      add(top + out * rt, n, static_cast<float>(i) / sides, v0);
    }
    for (int i = 0; i < sides; ++i) {
      const uint32_t a = first + 2 * i, b = a + 2;
      part.indices.insert(part.indices.end(), {a, b, b + 1, a, b + 1, a + 1});
    }
    const uint32_t lowCentre = add(bottom, {0, 0, -1}, 0.5f, v1), highCentre = add(top, {0, 0, 1}, 0.5f, v0);
    for (int i = 0; i < sides; ++i) {
      const uint32_t a = first + 2 * i, b = a + 2;
      part.indices.insert(part.indices.end(), {lowCentre, b, a, highCentre, a + 1, b + 1});
    }
  };
  // The robe and the arms.
  cone({0, 0, 0}, 0.17f, {0, 0, 0.74f}, 0.095f, 0.25f, 1.0f);
  cone({-0.16f, 0, 0.40f}, 0.035f, {-0.10f, 0, 0.72f}, 0.045f, 0.25f, 0.45f);
  cone({0.16f, 0, 0.40f}, 0.035f, {0.10f, 0, 0.72f}, 0.045f, 0.25f, 0.45f);
  // The head: a ball of 8 rings of 12; the face looks along -y (south),
  // the picture's middle.
  const Ogre::Vector3 centre(0, 0, 0.84f);
  const float radius = 0.085f;
  const int rings = 8, segments = 12;
  const uint32_t first = static_cast<uint32_t>(part.positions.size());
  for (int r = 0; r <= rings; ++r) {
    const float polar = static_cast<float>(kPi * r / rings);
    for (int s = 0; s <= segments; ++s) {
      const float a = static_cast<float>(2.0 * kPi * s / segments - kPi / 2.0);
      const Ogre::Vector3 n(std::sin(polar) * std::cos(a), std::sin(polar) * std::sin(a), std::cos(polar));
      add(centre + n * radius, n, static_cast<float>(s) / segments, 0.25f * r / rings);
    }
  }
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const uint32_t a = first + r * (segments + 1) + s, b = a + segments + 1;
      part.indices.insert(part.indices.end(), {a, b, b + 1, a, b + 1, a + 1});
    }
  return part;
}


int PeopleCommand(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const auto options = Options(args, 1);
  scenetool::CodecRoot root("qm_peopletool.log", QM_OGRE_PLUGIN_DIR);
  const trees::Relief relief(Required(options, "relief"));
  ScenePack::Scene scene;
  for (const People& p : kPeoples) {
    const std::string material = std::string("People_") + p.name;
    const std::string texture = material + "_GP.dds";
    if (!globetex::WriteBytes(args[0] + "/" + texture, globetex::MakeUncompressedDds(FigureTexture(p))))
      throw std::runtime_error("cannot write " + texture);
    *scene.add_materials() = scenetool::MakeMaterial(material, {{"Diffuse", {texture}}});
    const scenetool::MeshPart figure = Figure(material);
    // Three figures a little apart, turned this way and that.
    const double offsets[3][3] = {{0.0, 0.0, 0.0}, {0.9, 0.5, 0.6}, {-0.5, 0.9, -0.5}};
    for (int i = 0; i < 3; ++i) {
      const double lat = p.lat + offsets[i][0], lon = p.lon + offsets[i][1] / std::cos(p.lat * kPi / 180.0);
      const globe::Vec3 ground = globe::SpherePoint(lat, lon, trees::GroundRadius(relief, lat, lon));
      const Ogre::Quaternion turn(Ogre::Radian(static_cast<float>(offsets[i][2])), Ogre::Vector3::UNIT_Z);
      const Ogre::Quaternion q = Ogre::Quaternion(trees::LocalAxes(lat, lon)) * turn;
      scenetool::Transform t;
      t.position = ground;
      t.rotation = {q.w, q.x, q.y, q.z};
      const float size = 0.92f + 0.06f * i;
      t.scale = {size, size, size};
      char name[64];
      std::snprintf(name, sizeof(name), "People_%s%02d", p.name, i + 1);
      *scene.add_geom_objects() =
          scenetool::MakeObject(scenetool::MakeProperties(name, "Scene Root", {{0, t}}), {{0, {figure}}});
    }
    const globe::Vec3 centre = globe::SpherePoint(p.lat + 0.15, p.lon, trees::GroundRadius(relief, p.lat, p.lon));
    const scenetool::MeshPart box =
        trees::PickBox({centre[0], centre[1], centre[2]}, trees::LocalAxes(p.lat, p.lon), 600.0f, kFigureHeight);
    *scene.add_geom_objects() = scenetool::MakeObject(
        scenetool::MakeProperties(std::string("HPPL_") + p.name, "Scene Root", {{0, scenetool::Transform()}}),
        {{0, {box}}});
  }
  if (!scenetool::WriteScene(scene, args[0] + "/people.SSS")) throw std::runtime_error("cannot write the people");
  return 0;
}

// ---- the language areas -----------------------------------------------------------------

int LanguagesCommand(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const auto options = Options(args, 1);
  globe::Raster land(1);
  for (const globe::Polygon& p : globe::ReadShapefile(Required(options, "land"))) globe::FillPolygon(p, 1, land);
  ScenePack::Scene scene;
  for (const Language& language : kLanguages) {
    scenetool::MeshPart part;
    part.material = "BaseWhite";
    auto add = [&](double lat, double lon) {
      const globe::Vec3 p = globe::SpherePoint(lat, lon, globe::kEarthRadius);
      const Ogre::Vector3 n = Ogre::Vector3(p[0], p[1], p[2]).normalisedCopy();
      part.positions.push_back(p);
      part.normals.push_back({n.x, n.y, n.z});
      return static_cast<uint32_t>(part.positions.size() - 1);
    };
    // One quad for every land cell of a degree inside the boxes, facing out.
    for (const auto& box : language.boxes)
      for (int lat = static_cast<int>(std::floor(box[0])); lat < static_cast<int>(std::ceil(box[1])); ++lat)
        for (int lon = static_cast<int>(std::floor(box[2])); lon < static_cast<int>(std::ceil(box[3])); ++lon) {
          const int i = std::clamp(89 - lat, 0, land.height - 1), j = std::clamp(lon + 180, 0, land.width - 1);
          if (!land.at(i, j)) continue;
          const uint32_t a = add(lat, lon), b = add(lat, lon + 1), c = add(lat + 1, lon + 1), d = add(lat + 1, lon);
          const Ogre::Vector3 pa(part.positions[a][0], part.positions[a][1], part.positions[a][2]);
          const Ogre::Vector3 pb(part.positions[b][0], part.positions[b][1], part.positions[b][2]);
          const Ogre::Vector3 pc(part.positions[c][0], part.positions[c][1], part.positions[c][2]);
          if ((pb - pa).crossProduct(pc - pa).dotProduct(pa) > 0)
            part.indices.insert(part.indices.end(), {a, b, c, a, c, d});
          else
            part.indices.insert(part.indices.end(), {a, c, b, a, d, c});
        }
    if (part.indices.empty()) throw std::runtime_error(std::string("no land in the area of ") + language.name);
    std::printf("Language_%s: %zu cells\n", language.name, part.indices.size() / 6);
    *scene.add_geom_objects() = scenetool::MakeObject(
        scenetool::MakeProperties(std::string("Language_") + language.name, "Scene Root",
                                  {{0, scenetool::Transform()}}),
        {{0, {part}}});
  }
  if (!scenetool::WriteScene(scene, args[0] + "/languages.SSS")) throw std::runtime_error("cannot write the languages");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return scenetool::RunTool("qm_peopletool", argc, argv, Usage,
                            {{"people", PeopleCommand}, {"languages", LanguagesCommand}});
}
