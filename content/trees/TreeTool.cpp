// The tree generator: low-poly trees on the forested land of the globe,
// written as the tree batch files of the viewer, with their textures.
//
//   qm_treetool trees <out dir> --land <shp> --day <jpg> --relief <tile dir> [--spacing <deg>]
//       "TreesCrowns.bin", "TreesCrownsIntel.bin", "TreesBranches.bin",
//       "TreesTrunks.bin": every tree is a trunk, three branches and a crown
//       of leaf cards, standing on the relief where the land (Natural
//       Earth, at the globe's 20 samples a degree) lies under the whole
//       crown and the plant cover of the day map says forest.
//   qm_treetool textures <out dir>
//       "TreeLeaves.png" (leaf clusters with alpha) and "TreeBark.png".
//   qm_treetool poles <out dir>
//       "poles_letters.SSS": the letters N and S over the poles, quads
//       facing +Y that the viewer turns toward the camera, with their
//       pictures "PoleLetterN.png" and "PoleLetterS.png"; and
//   qm_treetool helpers <out dir> --land <shp> --day <jpg> --forests <txt>
//       "trees_helpers.SSS": for each named forest an invisible outline
//       "HTRS_<name>" over the forested cells inside its box, for picking.
//
// Trees are placed on a grid of `spacing` degrees with a seeded jitter, so
// the same inputs always give the same files.
#include <OgreColourValue.h>
#include <OgreDataStream.h>
#include <OgreImage.h>
#include <OgreMatrix4.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Entities/TreeBatchFile.h"
#include "FileUtils/MeshBlobWriter.h"
#include "content/globe/GlobeGeometry.h"
#include "content/globetex/Vegetation.h"
#include "content/scenetool/CodecRoot.h"
#include "content/scenetool/SceneWriter.h"
#include "content/scenetool/ToolMain.h"
#include "content/trees/Ground.h"
#include "content/trees/TreeModel.h"
#include "Engine/Astro/AstroClock.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

int Usage() {
  std::fprintf(stderr,
               "usage: qm_treetool trees <out dir> --land <shp> --day <jpg> --relief <dir> [--spacing <deg>]\n"
               "       qm_treetool textures <out dir>\n"
               "       qm_treetool helpers <out dir> --land <shp> --day <jpg> --forests <txt>\n"
               "       qm_treetool poles <out dir>\n");
  return 2;
}

using trees::LoadImage;
using trees::Relief;
using trees::GroundRadius;

using scenetool::Options;
using scenetool::Required;

// Where trees grow: land (Natural Earth) whose plant cover in the day map is
// high enough. Trees thin out from `kCoverMin` and are dense from
// kCoverMin + kCoverRange.
class ForestMask {
 public:
  static constexpr double kCoverMin = 0.55, kCoverRange = 0.25;

  ForestMask(const std::string& landShapes, const std::string& dayMap)
      : m_Land(landShapes), m_Day(LoadImage(dayMap, "jpg")) {}

  bool IsLand(double lat, double lon) const { return m_Land.IsLand(lat, lon); }

  // Whether a tree of the largest size standing here has land under all of
  // its crown.
  bool HoldsTree(double lat, double lon) const { return m_Land.IsLandAround(lat, lon, kCrownGround); }

  // The plant cover around a point, 0..1, averaged over 3x3 pixels.
  double Cover(double lat, double lon) const {
    const int w = static_cast<int>(m_Day.getWidth()), h = static_cast<int>(m_Day.getHeight());
    double sum = 0;
    int n = 0;
    const int cx = static_cast<int>((lon + 180.0) / 360.0 * w), cy = static_cast<int>((90.0 - lat) / 180.0 * h);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int x = ((cx + dx) % w + w) % w, y = std::clamp(cy + dy, 0, h - 1);
        const Ogre::ColourValue c = m_Day.getColourAt(x, y, 0);
        const uint8_t rgb[3] = {static_cast<uint8_t>(c.r * 255), static_cast<uint8_t>(c.g * 255),
                                static_cast<uint8_t>(c.b * 255)};
        sum += globetex::PlantCover(rgb);
        ++n;
      }
    return sum / n;
  }

  bool IsForest(double lat, double lon) const { return IsLand(lat, lon) && Cover(lat, lon) >= kCoverMin; }

 private:
  // The ground under the widest crown: its leaves reach 9 model units from
  // the trunk, at the largest scale a tree is drawn with.
  static constexpr double kCrownGround = 9.0 * trees::kTreeSize * 1.25;

  trees::Land m_Land;
  Ogre::Image m_Day;
};

int Trees(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::string outDir = args[0];
  const auto options = Options(args, 1);
  const double spacing = options.count("spacing") ? std::stod(options.at("spacing")) : 0.75;
  scenetool::CodecRoot root("qm_treetool.log", QM_OGRE_PLUGIN_DIR);

  const ForestMask mask(Required(options, "land"), Required(options, "day"));
  const Relief relief(Required(options, "relief"));

  std::mt19937 random(20261213u);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<trees::Placement> placements;
  for (double lat = -56.0; lat < 70.0; lat += spacing) {
    // Equal spacing on the ground: fewer columns toward the poles.
    const double step = spacing / std::max(std::cos(lat * kPi / 180.0), 0.2);
    for (double lon = -180.0; lon < 180.0; lon += step) {
      const double la = lat + (unit(random) - 0.5) * spacing, lo = lon + (unit(random) - 0.5) * step;
      const double chance = unit(random);
      // The whole crown over land: a tree on the shore would stand in the
      // sea with half of it.
      if (!mask.HoldsTree(la, lo)) continue;
      const double c = mask.Cover(la, lo);
      if (c < ForestMask::kCoverMin || chance > (c - ForestMask::kCoverMin) / ForestMask::kCoverRange) continue;
      trees::Placement p;
      p.lat = la;
      p.lon = lo;
      p.radius = GroundRadius(relief, la, lo);
      p.yaw = unit(random) * 2 * kPi;
      p.scale = trees::kTreeSize * (0.8 + 0.45 * unit(random));
      p.conifer = std::fabs(la) > 48.0 || (std::fabs(la) > 35.0 && relief.Metres(la, lo) > 1200.0);
      p.seed = static_cast<uint32_t>(random());
      placements.push_back(p);
    }
  }
  std::printf("%zu trees\n", placements.size());

  const trees::Forest forest = trees::BuildForest(placements);
  struct Out {
    const char* name;
    const treebatch::File& file;
  } outs[] = {{"TreesCrowns.bin", forest.crowns},
              {"TreesCrownsIntel.bin", forest.crownsSorted},
              {"TreesBranches.bin", forest.branches},
              {"TreesTrunks.bin", forest.trunks}};
  for (const Out& o : outs) {
    const std::vector<uint8_t> bytes = treebatch::Write(o.file);
    std::ofstream f(outDir + "/" + o.name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error(std::string("cannot write ") + o.name);
  }
  return 0;
}

int Textures(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  scenetool::CodecRoot root("qm_treetool.log", QM_OGRE_PLUGIN_DIR);
  std::mt19937 random(7u);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  {
    // Leaves: small ellipses of several dark, muted greens inside a round
    // cluster, the lower ones in the crown's shade; each leaf's edge fades
    // out, so that a crown seen from afar blends into a soft canopy instead
    // of showing bright cut-outs. Between the leaves the colour stays a
    // dark green too, so that filtering toward transparent never lightens.
    const int n = 128;
    Ogre::Image image(Ogre::PF_BYTE_RGBA, n, n);
    std::vector<Ogre::ColourValue> pixels(static_cast<size_t>(n) * n, Ogre::ColourValue(0.09f, 0.19f, 0.06f, 0.0f));
    for (int k = 0; k < 170; ++k) {
      const float a = unit(random) * 6.2832f, r = std::sqrt(unit(random)) * 0.42f;
      const float cx = 0.5f + r * std::cos(a), cy = 0.5f + r * std::sin(a);
      const float angle = unit(random) * 3.1416f, len = 0.07f + 0.04f * unit(random), wid = len * 0.45f;
      // Lower in the cluster (larger y) lies in the shade of the leaves above.
      const float shade = (0.65f + 0.35f * unit(random)) * (1.0f - 0.3f * std::clamp(cy, 0.0f, 1.0f));
      const float hue = unit(random);
      const Ogre::ColourValue colour((0.10f + 0.08f * hue) * shade, (0.26f + 0.12f * unit(random)) * shade,
                                     (0.07f + 0.04f * (1.0f - hue)) * shade, 1.0f);
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          const float dx = (x + 0.5f) / n - cx, dy = (y + 0.5f) / n - cy;
          const float u = dx * std::cos(angle) + dy * std::sin(angle);
          const float v = -dx * std::sin(angle) + dy * std::cos(angle);
          const float e = (u * u) / (len * len) + (v * v) / (wid * wid);
          if (e > 1.0f) continue;
          // Full inside, fading over the outer part of the leaf.
          const float alpha = std::clamp((1.0f - e) / 0.45f, 0.0f, 1.0f);
          Ogre::ColourValue& p = pixels[static_cast<size_t>(y) * n + x];
          // This leaf over what lies under it.
          const float under = p.a * (1.0f - alpha), out = alpha + under;
          p = Ogre::ColourValue((colour.r * alpha + p.r * under) / out, (colour.g * alpha + p.g * under) / out,
                                (colour.b * alpha + p.b * under) / out, out);
        }
    }
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) image.setColourAt(pixels[static_cast<size_t>(y) * n + x], x, y, 0);
    image.save(args[0] + "/TreeLeaves.png");
  }
  {
    // Bark: brown with darker vertical furrows.
    const int n = 64;
    Ogre::Image image(Ogre::PF_BYTE_RGBA, n, n);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const float furrow = 0.75f + 0.25f * std::sin(x * 0.9f + std::sin(y * 0.3f) * 1.5f);
        const float noise = 0.85f + 0.15f * unit(random);
        const float k = furrow * noise;
        image.setColourAt(Ogre::ColourValue(0.36f * k, 0.25f * k, 0.16f * k, 1.0f), x, y, 0);
      }
    image.save(args[0] + "/TreeBark.png");
  }
  return 0;
}

// Distance from a point to the segment a-b.
float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay;
  const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// A letter drawn as thick strokes (x right, y down, 0..1) into an RGBA
// picture, anti-aliased, transparent around it.
Ogre::Image LetterImage(const std::vector<std::vector<std::pair<float, float>>>& strokes) {
  const int n = 128;
  const float width = 0.075f;
  Ogre::Image image(Ogre::PF_BYTE_RGBA, n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float d = 1e9f;
      const float px = (x + 0.5f) / n, py = (y + 0.5f) / n;
      for (const auto& line : strokes)
        for (size_t i = 0; i + 1 < line.size(); ++i)
          d = std::min(d, SegmentDistance(px, py, line[i].first, line[i].second, line[i + 1].first, line[i + 1].second));
      const float a = std::clamp((width - d) * n * 0.7f + 0.5f, 0.0f, 1.0f);
      image.setColourAt(Ogre::ColourValue(1.0f, 0.93f, 0.72f, a), x, y, 0);
    }
  return image;
}

int Poles(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  scenetool::CodecRoot root("qm_treetool.log", QM_OGRE_PLUGIN_DIR);
  std::vector<std::pair<float, float>> s;
  // An S of two arcs.
  for (int i = 0; i <= 16; ++i) {
    const float a = static_cast<float>(kPi) * (0.25f + 1.25f * i / 16.0f);
    s.emplace_back(0.5f + 0.22f * std::cos(a), 0.32f - 0.17f * std::sin(a));
  }
  for (int i = 0; i <= 16; ++i) {
    const float a = static_cast<float>(kPi) * (0.5f - 1.25f * i / 16.0f);
    s.emplace_back(0.5f + 0.22f * std::cos(a), 0.66f - 0.17f * std::sin(a));
  }
  struct Letter {
    const char* name;
    std::vector<std::vector<std::pair<float, float>>> strokes;
    float z;
  } letters[] = {{"N", {{{0.27f, 0.85f}, {0.27f, 0.15f}, {0.73f, 0.85f}, {0.73f, 0.15f}}}, 1.0f},
                 {"S", {s}, -1.0f}};
  ScenePack::Scene scene;
  const float half = 700.0f, lift = static_cast<float>(globe::kEarthRadius) + 900.0f;
  for (const Letter& l : letters) {
    const std::string image = std::string("PoleLetter") + l.name + ".png";
    Ogre::Image picture = LetterImage(l.strokes);
    Ogre::DataStreamPtr stream = picture.encode("png");
    std::string bytes(stream->size(), '\0');
    stream->read(&bytes[0], bytes.size());
    std::ofstream file(args[0] + "/" + image, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + image);
    const std::string material = std::string("Pole_letter_") + l.name;
    *scene.add_materials() = scenetool::MakeMaterial(material, {{"DiffuseAlpha", {image}}}, true);
    scenetool::MeshPart part;
    part.material = material;
    part.positions = {{-half, 0, -half}, {half, 0, -half}, {half, 0, half}, {-half, 0, half}};
    part.normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    // The billboard turns the quad's lower side (-Y) toward the camera: the
    // picture is laid so that it reads from that side.
    part.texCoords.push_back({{1, 1}, {0, 1}, {0, 0}, {1, 0}});
    part.indices = {0, 1, 2, 0, 2, 3};
    scenetool::Transform t;
    t.position = {0, 0, l.z * lift};
    *scene.add_geom_objects() = scenetool::MakeObject(
        scenetool::MakeProperties(std::string("bb_") + l.name + "_letter01", "Scene Root", {{0, t}}), {{0, {part}}});
  }
  if (!scenetool::WriteScene(scene, args[0] + "/poles_letters.SSS")) throw std::runtime_error("cannot write the poles");
  return 0;
}

struct NamedForest {
  std::string name;
  double south, north, west, east;
};

std::vector<NamedForest> ReadForests(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<NamedForest> forests;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
      fields.push_back(line.substr(start, bar - start));
    fields.push_back(line.substr(start));
    if (fields.size() != 5 || fields[0].empty()) throw std::runtime_error("bad forest line: " + line);
    NamedForest f{fields[0], std::stod(fields[1]), std::stod(fields[2]), std::stod(fields[3]), std::stod(fields[4])};
    if (!(f.south < f.north && f.west < f.east)) throw std::runtime_error("empty box: " + line);
    forests.push_back(f);
  }
  return forests;
}

// The outline of one forest: a strip of one-degree cells for every run of
// forested cells in a row of its box, at sea level.
scenetool::MeshPart ForestOutline(const ForestMask& mask, const NamedForest& forest) {
  scenetool::MeshPart part;
  part.material = "BaseWhite";
  auto point = [](double lat, double lon) {
    Ogre::Vector3 p;
    LatLongToSpherePoint(p, static_cast<float>(lat), static_cast<float>(globe::kEarthRadius), static_cast<float>(lon));
    return p;
  };
  auto add = [&](const Ogre::Vector3& p) {
    const Ogre::Vector3 n = p.normalisedCopy();
    part.positions.push_back({p.x, p.y, p.z});
    part.normals.push_back({n.x, n.y, n.z});
    return static_cast<uint32_t>(part.positions.size() - 1);
  };
  const int south = static_cast<int>(std::floor(forest.south)), north = static_cast<int>(std::ceil(forest.north));
  const int west = static_cast<int>(std::floor(forest.west)), east = static_cast<int>(std::ceil(forest.east));
  for (int lat = south; lat < north; ++lat) {
    for (int lon = west; lon < east;) {
      if (!mask.IsForest(lat + 0.5, lon + 0.5)) {
        ++lon;
        continue;
      }
      int end = lon + 1;
      while (end < east && mask.IsForest(lat + 0.5, end + 0.5)) ++end;
      uint32_t previous[2] = {add(point(lat, lon)), add(point(lat + 1, lon))};
      for (int x = lon + 1; x <= end; ++x) {
        const uint32_t next[2] = {add(point(lat, x)), add(point(lat + 1, x))};
        // Counter-clockwise seen from outside the globe.
        const Ogre::Vector3 a = point(lat, x - 1), b = point(lat, x), c = point(lat + 1, x);
        const bool outward = (b - a).crossProduct(c - a).dotProduct(a) > 0;
        if (outward)
          part.indices.insert(part.indices.end(), {previous[0], next[0], next[1], previous[0], next[1], previous[1]});
        else
          part.indices.insert(part.indices.end(), {previous[0], next[1], next[0], previous[0], previous[1], next[1]});
        previous[0] = next[0];
        previous[1] = next[1];
      }
      lon = end;
    }
  }
  return part;
}

int Helpers(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const auto options = Options(args, 1);
  scenetool::CodecRoot root("qm_treetool.log", QM_OGRE_PLUGIN_DIR);
  const ForestMask mask(Required(options, "land"), Required(options, "day"));
  ScenePack::Scene scene;
  for (const NamedForest& forest : ReadForests(Required(options, "forests"))) {
    const scenetool::MeshPart part = ForestOutline(mask, forest);
    // A named forest without forested land would link a name to nothing.
    if (part.indices.empty()) throw std::runtime_error("no forested land in the box of " + forest.name);
    std::printf("HTRS_%s: %zu cells\n", forest.name.c_str(), part.indices.size() / 6);
    *scene.add_geom_objects() = scenetool::MakeObject(
        scenetool::MakeProperties("HTRS_" + forest.name, "Scene Root", {{0, scenetool::Transform()}}), {{0, {part}}});
  }
  if (!scenetool::WriteScene(scene, args[0] + "/trees_helpers.SSS")) throw std::runtime_error("cannot write the tree helpers");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return scenetool::RunTool("qm_treetool", argc, argv, Usage,
                            {{"trees", Trees}, {"textures", Textures}, {"poles", Poles}, {"helpers", Helpers}});
}
