// qm_currentstool: the ocean currents' scene and textures.
//
//   qm_currentstool scene <out.SSS> <currents.txt> <radius>
//       "currents.SSS": for every path of the list an arrow ribbon
//       "Current_<name>[NN]" lying on the ocean along the flow, its pick
//       band "HCUR_<name>[NN]" (NN numbers the pieces of a current drawn in
//       several), and the dummy nodes "Dummy_<name><NN>_<MM>" through which
//       the current's name is written (MM: the point's order along the
//       flow); the bands carry the map-less "Current_Pick", which draws
//       nothing. The ribbons share the material "Current_Arrow": unit 0 the
//       mask "CurrentMask.png" on the first texture coordinates (across,
//       along the whole ribbon), unit 1 the flow "CurrentFlow.png" on the
//       second (across, along in ribbon widths, decreasing with the flow so
//       that a growing scroll moves the arrows forward).
//   qm_currentstool textures <out dir>
//       "CurrentMask.png" and "CurrentFlow.png".
#include <Ogre.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Astro/AstroClock.h"
#include "content/scenetool/CodecRoot.h"
#include "content/scenetool/SceneWriter.h"
#include "content/scenetool/ToolMain.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kWidth = 260.0f;       // ribbon width in scene units
constexpr float kPickWidth = 520.0f;   // the pick band is wider than the ribbon
constexpr float kStepDegrees = 0.5f;   // ribbon sampling along the path
constexpr float kDummyDegrees = 3.0f;  // spacing of the caption's points
constexpr float kLift = 6.0f;          // above sea level
constexpr float kCaptionLift = 20.0f;

int Usage() {
  std::fprintf(stderr,
               "usage: qm_currentstool scene <out.SSS> <currents.txt> <radius>\n"
               "       qm_currentstool textures <out dir>\n");
  return 2;
}

struct Path {
  std::string name;
  std::vector<Ogre::Vector3> points;  // unit vectors
};

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::vector<Path> ReadPaths(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::vector<Path> paths;
  std::string line;
  while (std::getline(in, line)) {
    if (Trim(line).empty() || line[0] == '#') continue;
    const size_t bar = line.find('|');
    if (bar == std::string::npos) throw std::runtime_error("bad line: " + line);
    Path p;
    p.name = Trim(line.substr(0, bar));
    std::stringstream points(line.substr(bar + 1));
    std::string item;
    while (std::getline(points, item, ';')) {
      float lat = 0, lon = 0;
      if (std::sscanf(item.c_str(), " %f , %f", &lat, &lon) != 2) throw std::runtime_error("bad point: " + item);
      Ogre::Vector3 v;
      LatLongToSpherePoint(v, lat, 1.0f, lon);
      p.points.push_back(v);
    }
    if (p.name.empty() || p.points.size() < 2) throw std::runtime_error("a path needs a name and two points: " + line);
    paths.push_back(p);
  }
  return paths;
}

Ogre::Vector3 Slerp(const Ogre::Vector3& a, const Ogre::Vector3& b, float t) {
  const float angle = a.angleBetween(b).valueRadians();
  if (angle < 1e-6f) return a;
  return (a * std::sin((1 - t) * angle) + b * std::sin(t * angle)) / std::sin(angle);
}

// The path sampled along its great-circle pieces about every `degrees`.
std::vector<Ogre::Vector3> Sample(const std::vector<Ogre::Vector3>& points, float degrees) {
  std::vector<Ogre::Vector3> out{points[0]};
  for (size_t i = 1; i < points.size(); ++i) {
    const float angle = points[i - 1].angleBetween(points[i]).valueDegrees();
    const int steps = std::max(1, static_cast<int>(std::ceil(angle / degrees)));
    for (int s = 1; s <= steps; ++s) out.push_back(Slerp(points[i - 1], points[i], static_cast<float>(s) / steps));
  }
  return out;
}

scenetool::Vec3 V(const Ogre::Vector3& v) { return {v.x, v.y, v.z}; }

// A ribbon of `width` along the sampled path at `radius`: two vertices a
// point, triangles clockwise seen from outside the globe.
scenetool::MeshPart Ribbon(const std::vector<Ogre::Vector3>& path, float radius, float width,
                           const std::string& material, bool textured) {
  scenetool::MeshPart part;
  part.material = material;
  if (textured) part.texCoords.resize(2);
  std::vector<float> along{0.0f};
  for (size_t i = 1; i < path.size(); ++i)
    along.push_back(along.back() + path[i - 1].angleBetween(path[i]).valueRadians() * radius);
  const float length = along.back();
  for (size_t i = 0; i < path.size(); ++i) {
    const Ogre::Vector3 up = path[i];
    const Ogre::Vector3 next = path[std::min(i + 1, path.size() - 1)], previous = path[i ? i - 1 : 0];
    Ogre::Vector3 forward = next - previous;
    forward -= up * forward.dotProduct(up);
    forward.normalise();
    const Ogre::Vector3 right = forward.crossProduct(up).normalisedCopy();
    for (int side = 0; side < 2; ++side) {
      const Ogre::Vector3 p = (up * radius + right * ((side ? 0.5f : -0.5f) * width));
      part.positions.push_back(V(p.normalisedCopy() * radius));
      part.normals.push_back(V(up));
      if (textured) {
        part.texCoords[0].push_back({static_cast<float>(side), along[i] / length});
        part.texCoords[1].push_back({static_cast<float>(side), (length - along[i]) / width});
      }
    }
  }
  for (uint32_t i = 0; i + 1 < path.size(); ++i) {
    const uint32_t a = 2 * i;  // left, right, next left, next right
    const Ogre::Vector3 pa(part.positions[a][0], part.positions[a][1], part.positions[a][2]);
    const Ogre::Vector3 pb(part.positions[a + 1][0], part.positions[a + 1][1], part.positions[a + 1][2]);
    const Ogre::Vector3 pc(part.positions[a + 2][0], part.positions[a + 2][1], part.positions[a + 2][2]);
    const bool clockwise = (pb - pa).crossProduct(pc - pa).dotProduct(pa) < 0;
    if (clockwise)
      part.indices.insert(part.indices.end(), {a, a + 1, a + 2, a + 1, a + 3, a + 2});
    else
      part.indices.insert(part.indices.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
  }
  return part;
}

void AddObject(ScenePack::Scene& scene, const std::string& name, const std::vector<scenetool::MeshPart>& parts,
               const Ogre::Vector3& position = Ogre::Vector3::ZERO) {
  scenetool::Transform t;
  t.position = {position.x, position.y, position.z};
  std::vector<std::pair<int, std::vector<scenetool::MeshPart>>> frames;
  if (!parts.empty()) frames.push_back({0, parts});
  *scene.add_geom_objects() = scenetool::MakeObject(scenetool::MakeProperties(name, "Scene Root", {{0, t}}), frames);
}

int Scene(const std::vector<std::string>& args) {
  if (args.size() != 3) return Usage();
  const float radius = std::strtof(args[2].c_str(), nullptr);
  if (!(radius > 0.0f)) throw std::runtime_error("bad radius " + args[2]);
  const std::vector<Path> paths = ReadPaths(args[1]);
  std::map<std::string, int> pieces, numbered;
  for (const Path& p : paths) ++pieces[p.name];

  ScenePack::Scene scene;
  scenetool::MapSpec mask{"Alpha", {"CurrentMask.png"}, 0};
  scenetool::MapSpec flow{"Diffuse", {"CurrentFlow.png"}, 1};
  *scene.add_materials() = scenetool::MakeMaterial("Current_Arrow", {mask, flow});
  // Without maps: cloned from the currents' invisible base.
  *scene.add_materials() = scenetool::MakeMaterial("Current_Pick", {});
  for (const Path& p : paths) {
    const int number = ++numbered[p.name];
    char nn[16];
    std::snprintf(nn, sizeof nn, "%02d", number);
    const std::string suffix = pieces[p.name] > 1 ? nn : "";
    const std::vector<Ogre::Vector3> fine = Sample(p.points, kStepDegrees);
    AddObject(scene, "Current_" + p.name + suffix, {Ribbon(fine, radius + kLift, kWidth, "Current_Arrow", true)});
    AddObject(scene, "HCUR_" + p.name + suffix, {Ribbon(fine, radius + kLift, kPickWidth, "Current_Pick", false)});
    const std::vector<Ogre::Vector3> coarse = Sample(p.points, kDummyDegrees);
    if (coarse.size() > 100) throw std::runtime_error("too many caption points for " + p.name);
    for (size_t m = 0; m < coarse.size(); ++m) {
      char name[256];
      std::snprintf(name, sizeof name, "Dummy_%s%s_%02zu", p.name.c_str(), nn, m);
      AddObject(scene, name, {}, coarse[m] * (radius + kCaptionLift));
    }
  }
  if (!scenetool::WriteScene(scene, args[0])) throw std::runtime_error("cannot write " + args[0]);
  return 0;
}

float Smooth(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

void Save(const std::string& path, int width, int height, float (*alpha)(float u, float v),
          const Ogre::ColourValue& colour) {
  Ogre::Image image(Ogre::PF_BYTE_RGBA, width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      Ogre::ColourValue c = colour;
      c.a = alpha((x + 0.5f) / width, (y + 0.5f) / height);
      image.setColourAt(c, x, y, 0);
    }
  image.save(path);
}

int Textures(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  scenetool::CodecRoot root("qm_currentstool.log", QM_OGRE_PLUGIN_DIR);
  // Soft edges across the ribbon, fading in and out at its two ends.
  Save(args[0] + "/CurrentMask.png", 32, 256,
       [](float u, float v) {
         return Smooth(0.0f, 0.3f, u) * Smooth(1.0f, 0.7f, u) * Smooth(0.0f, 0.08f, v) * Smooth(1.0f, 0.92f, v);
       },
       Ogre::ColourValue::White);
  // A chevron pointing toward the top of the tile (the flow's direction).
  Save(args[0] + "/CurrentFlow.png", 64, 64,
       [](float u, float v) {
         const float across = std::fabs(u - 0.5f) * 2.0f;
         const float d = std::fabs(v - (0.25f + 0.4f * across));
         return 0.85f * Smooth(0.14f, 0.08f, d) * Smooth(1.0f, 0.8f, across);
       },
       Ogre::ColourValue(0.75f, 0.9f, 1.0f, 1.0f));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return scenetool::RunTool("qm_currentstool", argc, argv, Usage, {{"scene", Scene}, {"textures", Textures}});
}
