// qm_pathcaptionstool: the scenes of the names written along paths.
//
//   qm_pathcaptionstool <out dir> <places.txt> <splinegroups.tsv> <radius>
//       For every group of splinegroups.tsv (name, prefix, sss, type) the
//       scene "<sss>.SSS": for every place of that type in places.txt a
//       path of dummy nodes "Dummy_<English name>01_<MM>" along the place's
//       parallel through its point, long enough for its name (from the
//       place's size: an area in 1000 km² for seas and oceans, an extent in
//       km otherwise), and the pick band "<prefix>_<English name>" under it.
#include <Ogre.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Astro/AstroClock.h"
#include "content/scenetool/SceneWriter.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadiusKm = 6371.0;
constexpr float kLift = 40.0f;            // above sea level
constexpr float kBandDegrees = 1.5f;      // the pick band's width
constexpr float kMinArcDegrees = 8.0f;    // every name has room for its letters
// Room for one letter at the largest tuned caption size (the glyph run of a
// name at size 1 takes about 0.17 degrees a letter).
constexpr float kLetterDegrees = 0.55f;
constexpr float kMaxArcDegrees = 50.0f;
constexpr float kMaxLatitude = 78.0f;     // paths nearer the poles run on this parallel
constexpr float kStepDegrees = 2.0f;      // spacing of the dummies along the path

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, separator)) fields.push_back(field);
  return fields;
}

struct Place {
  std::string type, name;
  float lat, lon, size;
  size_t letters;  // of the longest of its names in all languages
};

size_t Utf8Letters(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::vector<Place> ReadPlaces(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<Place> places;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto f = Split(line, '|');
    if (f.size() < 6) continue;
    size_t letters = 0;
    for (size_t l = 5; l < 9 && l < f.size(); ++l) letters = std::max(letters, Utf8Letters(f[l]));
    places.push_back({f[0], f[5], std::stof(f[1]), std::stof(f[2]), std::stof(f[3]), letters});
  }
  return places;
}

scenetool::Vec3 Point(float lat, float lon, float radius) {
  Ogre::Vector3 p;
  LatLongToSpherePoint(p, lat, radius, lon);
  return {p.x, p.y, p.z};
}

// The arc (degrees of a great circle) a place's name may take.
float ArcOf(const Place& p, bool area) {
  const double km = area ? std::sqrt(std::max(0.0f, p.size) * 1000.0) : std::max(0.0f, p.size);
  const double degrees = km / kEarthRadiusKm * 180.0 / kPi;
  const float letters = kLetterDegrees * static_cast<float>(p.letters);
  return std::clamp(std::max(static_cast<float>(degrees), letters), kMinArcDegrees, kMaxArcDegrees);
}

void AddObject(ScenePack::Scene& scene, const std::string& name, const std::vector<scenetool::MeshPart>& parts,
               const scenetool::Vec3& position) {
  scenetool::Transform t;
  t.position = position;
  std::vector<std::pair<int, std::vector<scenetool::MeshPart>>> frames;
  if (!parts.empty()) frames.push_back({0, parts});
  *scene.add_geom_objects() = scenetool::MakeObject(scenetool::MakeProperties(name, "Scene Root", {{0, t}}), frames);
}

void WriteGroup(const std::string& out, const std::string& prefix, const std::string& type,
                const std::vector<Place>& places, float radius) {
  ScenePack::Scene scene;
  *scene.add_materials() = scenetool::MakeMaterial(prefix + "_Pick", {});
  const bool area = type == "SEA" || type == "OCEAN";
  int count = 0;
  for (const Place& p : places) {
    if (p.type != type) continue;
    const float lat = std::clamp(p.lat, -kMaxLatitude, kMaxLatitude);
    // The arc along the parallel, in degrees of longitude; it starts a
    // third of its length west of the place, where the name begins.
    const float span = std::min(ArcOf(p, area) / std::cos(lat * static_cast<float>(kPi) / 180.0f), 150.0f);
    const float west = p.lon - span / 3.0f;
    const int steps = std::max(2, static_cast<int>(std::ceil(span / kStepDegrees)));
    if (steps > 99) throw std::runtime_error("too many points for " + p.name);
    scenetool::MeshPart band;
    band.material = prefix + "_Pick";
    for (int m = 0; m <= steps; ++m) {
      const float lon = west + span * static_cast<float>(m) / static_cast<float>(steps);
      char name[256];
      std::snprintf(name, sizeof name, "Dummy_%s01_%02d", p.name.c_str(), m);
      AddObject(scene, name, {}, Point(lat, lon, radius + kLift));
      band.positions.push_back(Point(lat + kBandDegrees / 2, lon, radius + kLift));
      band.positions.push_back(Point(lat - kBandDegrees / 2, lon, radius + kLift));
    }
    for (uint32_t m = 0; m < static_cast<uint32_t>(steps); ++m) {
      const uint32_t a = 2 * m;
      band.indices.insert(band.indices.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
    }
    AddObject(scene, prefix + "_" + p.name, {band}, {0, 0, 0});
    ++count;
  }
  if (count == 0) throw std::runtime_error("no places of type " + type);
  if (!scenetool::WriteScene(scene, out)) throw std::runtime_error("cannot write " + out);
  std::printf("%s: %d paths\n", out.c_str(), count);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: qm_pathcaptionstool <out dir> <places.txt> <splinegroups.tsv> <radius>\n");
    return 2;
  }
  try {
    const float radius = std::strtof(argv[4], nullptr);
    if (!(radius > 0.0f)) throw std::runtime_error("bad radius");
    const std::vector<Place> places = ReadPlaces(argv[2]);
    std::ifstream groups(argv[3]);
    if (!groups) throw std::runtime_error(std::string("cannot read ") + argv[3]);
    std::string line;
    while (std::getline(groups, line)) {
      if (line.empty() || line[0] == '#') continue;
      const auto f = Split(line, '\t');
      if (f.size() < 4) throw std::runtime_error("bad group line: " + line);
      WriteGroup(std::string(argv[1]) + "/" + f[2] + ".SSS", f[1], f[3], places, radius);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qm_pathcaptionstool: %s\n", e.what());
    return 1;
  }
  return 0;
}
