// The content of the animals mode: low-poly animals standing where they
// live, coral-reef patches in the sea, and the pick boxes of both and of
// the pole letters.
//
//   qm_animaltool animals <out dir> --relief <tile dir>
//       "animals_LOD.SSS": for every kind three animals
//       "Animals_<Kind>01_LOD0" .. "03", each with two coarser copies
//       "..._LOD1" and "..._LOD2" at the same place, for the batches' levels
//       of detail; for every reef a few patches "Coralreef_<Reef>01_LOD0"
//       .. with their levels; each kind textured with
//       "Animals_<Kind>_GA.dds" (drawn here); and invisible boxes
//       "HA_<Kind>" round each kind's animals, "HCRL_<Reef>" round each
//       reef and "HPLT_N", "HPLT_S" round the pole letters, for picking.
//
// Kinds, reefs and places are the tables below; objects.db links the box
// names (content/objectsdb/data/places.txt).
#include <OgreMatrix3.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/animals/AnimalShapes.h"
#include "content/globe/GlobeGeometry.h"
#include "content/globetex/Dds.h"
#include "content/scenetool/CodecRoot.h"
#include "content/scenetool/SceneWriter.h"
#include "content/scenetool/ToolMain.h"
#include "content/trees/Ground.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// An animal is this many scene units long: at the closest zoom a kind shows
// as a small herd.
constexpr float kAnimalSize = 1000.0f;

// The animals of a herd: north and east of the herd's place in degrees (east
// as at the equator) and their turn about the vertical.
const double kHerdOffsets[3][3] = {{0.0, 0.0, 0.3}, {1.6, 1.4, 2.1}, {-1.2, 2.0, -1.2}};

// The pole letters stand this far from the centre (content/trees), and their
// boxes reach this far to each side.
constexpr float kPoleLetterLift = static_cast<float>(globe::kEarthRadius) + 900.0f;
constexpr float kPoleLetterHalf = 800.0f;

using animals::Colour;
using animals::Kind;

struct Herd {
  Kind kind;
  double lat, lon;
  bool atSea;     // floats at sea level instead of standing on the relief
  double spread;  // times the usual distances between the animals
};

// Where each kind lives: a place in the middle of its range.
const Herd kHerds[] = {
    {Kind::kPolarBear, 78.6, 20.5, false, 1.0},   // Svalbard
    {Kind::kPenguin, -77.6, 166.8, false, 1.0},   // Ross Island
    {Kind::kKangaroo, -24.5, 133.5, false, 1.0},  // central Australia
    {Kind::kElephant, -19.2, 23.2, false, 1.3},   // Okavango
    {Kind::kGiraffe, 1.2, 37.4, false, 1.0},      // Kenya's north
    {Kind::kBison, 44.6, -110.5, false, 1.0},     // Yellowstone
    {Kind::kPanda, 31.0, 103.2, false, 1.0},      // Sichuan
    {Kind::kWhale, 38.0, -150.0, true, 1.8},      // the North Pacific
    {Kind::kDolphin, 35.5, 18.0, true, 1.0},      // the Ionian Sea
};

// A reef: its patches along the reef's line, each `size` times an animal's
// length across.
struct Reef {
  const char* name;  // the patches' and the box's name
  std::vector<std::array<double, 2>> patches;
  double size;
};

const Reef kReefs[] = {
    // The outer edge of the Great Barrier Reef, from Cape York south.
    {"GreatBarrierReef", {{-13.5, 144.3}, {-15.5, 146.2}, {-17.5, 147.3}, {-19.3, 149.0}, {-21.0, 151.0}}, 0.55},
};

int Usage() {
  std::fprintf(stderr, "usage: qm_animaltool animals <out dir> --relief <dir>\n");
  return 2;
}


// One object of the scene: a node of `name` with the mesh `part` placed by
// `t`.
ScenePack::GeomObject Object(const std::string& name, const scenetool::Transform& t,
                             const scenetool::MeshPart& part) {
  return scenetool::MakeObject(scenetool::MakeProperties(name, "Scene Root", {{0, t}}), {{0, {part}}});
}

scenetool::Transform Place(const globe::Vec3& ground, const Ogre::Matrix3& axes, float turn, float size) {
  const Ogre::Quaternion q =
      Ogre::Quaternion(axes) * Ogre::Quaternion(Ogre::Radian(turn), Ogre::Vector3::UNIT_Z);
  scenetool::Transform t;
  t.position = ground;
  t.rotation = {q.w, q.x, q.y, q.z};
  t.scale = {size, size, size};
  return t;
}

// Writes a kind's picture and adds its material; the material's name.
std::string AddKindMaterial(ScenePack::Scene& scene, const std::string& dir, const std::string& kindName,
                            const globetex::Image& picture) {
  const std::string material = "Animals_" + kindName;
  const std::string texture = material + "_GA.dds";
  if (!globetex::WriteBytes(dir + "/" + texture, globetex::MakeUncompressedDds(picture)))
    throw std::runtime_error("cannot write " + texture);
  *scene.add_materials() = scenetool::MakeMaterial(material, {{"Diffuse", {texture}}});
  return material;
}

int AnimalsCommand(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const auto options = scenetool::Options(args, 1);
  scenetool::CodecRoot root("qm_animaltool.log", QM_OGRE_PLUGIN_DIR);
  const trees::Relief relief(scenetool::Required(options, "relief"));
  ScenePack::Scene scene;
  const char* const kLevels[3] = {"_LOD0", "_LOD1", "_LOD2"};

  for (const Herd& herd : kHerds) {
    const std::string kindName = animals::KindName(herd.kind);
    const std::string material =
        AddKindMaterial(scene, args[0], kindName, animals::KindTexture(herd.kind));
    std::vector<scenetool::MeshPart> levels;
    for (int level = 0; level < 3; ++level) {
      levels.push_back(animals::KindMesh(herd.kind, level, kAnimalSize));
      levels.back().material = material;
    }
    // Three animals a little apart, turned this way and that.
    const auto& offsets = kHerdOffsets;
    double northSum = 0.0, eastSum = 0.0;
    for (int i = 0; i < 3; ++i) {
      northSum += offsets[i][0];
      eastSum += offsets[i][1];
      const double lat = herd.lat + offsets[i][0] * herd.spread;
      const double lon = herd.lon + offsets[i][1] * herd.spread / std::cos(herd.lat * kPi / 180.0);
      const double radius = herd.atSea ? globe::kEarthRadius : trees::GroundRadius(relief, lat, lon);
      const scenetool::Transform t = Place(globe::SpherePoint(lat, lon, radius), trees::LocalAxes(lat, lon),
                                           static_cast<float>(offsets[i][2]), 0.9f + 0.08f * i);
      char name[64];
      for (int level = 0; level < 3; ++level) {
        std::snprintf(name, sizeof(name), "Animals_%s%02d%s", kindName.c_str(), i + 1, kLevels[level]);
        *scene.add_geom_objects() = Object(name, t, levels[level]);
      }
    }
    // The box stands over the herd's middle and covers all three.
    const double midLat = herd.lat + northSum * herd.spread / 3.0;
    const double midLon = herd.lon + eastSum * herd.spread / 3.0 / std::cos(herd.lat * kPi / 180.0);
    const double radius = herd.atSea ? globe::kEarthRadius : trees::GroundRadius(relief, midLat, midLon);
    const globe::Vec3 centre = globe::SpherePoint(midLat, midLon, radius);
    *scene.add_geom_objects() =
        Object("HA_" + kindName, scenetool::Transform(),
               trees::PickBox({centre[0], centre[1], centre[2]}, trees::LocalAxes(midLat, midLon),
                       static_cast<float>(1.4 * herd.spread) * kAnimalSize, 1.2f * kAnimalSize));
  }

  const std::string reefMaterial = AddKindMaterial(scene, args[0], "Coralreef", animals::ReefTexture());
  for (const Reef& reef : kReefs) {
    std::vector<scenetool::MeshPart> levels;
    for (int level = 0; level < 3; ++level) {
      levels.push_back(animals::ReefMesh(level, static_cast<float>(reef.size) * kAnimalSize));
      levels.back().material = reefMaterial;
    }
    double south = 90.0, north = -90.0, west = 180.0, east = -180.0;
    for (size_t i = 0; i < reef.patches.size(); ++i) {
      const double lat = reef.patches[i][0], lon = reef.patches[i][1];
      south = std::min(south, lat), north = std::max(north, lat);
      west = std::min(west, lon), east = std::max(east, lon);
      const scenetool::Transform t = Place(globe::SpherePoint(lat, lon, globe::kEarthRadius), trees::LocalAxes(lat, lon),
                                           static_cast<float>(0.7 * i), 1.0f + 0.1f * (i % 3));
      char name[96];
      for (int level = 0; level < 3; ++level) {
        std::snprintf(name, sizeof(name), "Coralreef_%s%02d%s", reef.name, static_cast<int>(i + 1), kLevels[level]);
        *scene.add_geom_objects() = Object(name, t, levels[level]);
      }
    }
    // The box covers the patches.
    const double midLat = (south + north) * 0.5, midLon = (west + east) * 0.5;
    const globe::Vec3 centre = globe::SpherePoint(midLat, midLon, globe::kEarthRadius - 200.0);
    const double halfKm = std::max(north - south, (east - west) * std::cos(midLat * kPi / 180.0)) * 0.5 * 111.2;
    const float half = static_cast<float>(halfKm / globe::kEarthRadiusKm * globe::kEarthRadius +
                                          reef.size * kAnimalSize);
    *scene.add_geom_objects() = Object(std::string("HCRL_") + reef.name, scenetool::Transform(),
                                       trees::PickBox({centre[0], centre[1], centre[2]}, trees::LocalAxes(midLat, midLon), half,
                                               600.0f));
  }

  // The pole letters' boxes: round the letters over the poles.
  for (const auto& [letter, z] : {std::pair<const char*, float>{"N", 1.0f}, {"S", -1.0f}}) {
    const Ogre::Vector3 up(0, 0, z);
    Ogre::Matrix3 axes;
    axes.FromAxes(Ogre::Vector3::UNIT_X, up.crossProduct(Ogre::Vector3::UNIT_X), up);
    const Ogre::Vector3 base = up * (kPoleLetterLift - kPoleLetterHalf);
    *scene.add_geom_objects() = Object(std::string("HPLT_") + letter, scenetool::Transform(),
                                       trees::PickBox(base, axes, kPoleLetterHalf, 2.0f * kPoleLetterHalf));
  }

  if (!scenetool::WriteScene(scene, args[0] + "/animals_LOD.SSS")) throw std::runtime_error("cannot write the animals");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return scenetool::RunTool("qm_animaltool", argc, argv, Usage, {{"animals", AnimalsCommand}});
}
