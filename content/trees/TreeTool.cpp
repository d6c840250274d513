// The tree generator: low-poly trees on the forested land of the globe,
// written as the tree batch files of the viewer, with their textures.
//
//   qm_treetool trees <out dir> --land <shp> --day <jpg> --relief <tile dir> [--spacing <deg>]
//       "TreesCrowns.bin", "TreesCrownsIntel.bin", "TreesBranches.bin",
//       "TreesTrunks.bin": every tree is a trunk, three branches and a crown
//       of leaf cards, standing on the relief where the land mask (Natural
//       Earth) and the plant cover of the day map say forest.
//   qm_treetool textures <out dir>
//       "TreeLeaves.png" (leaf clusters with alpha) and "TreeBark.png".
//   qm_treetool poles <out dir>
//       "poles_letters.SSS": the letters N and S over the poles, quads
//       facing +Y that the viewer turns toward the camera, with their
//       pictures "PoleLetterN.png" and "PoleLetterS.png"; and
//       "trees_helpers.SSS", the forests' pick outlines (none yet).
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
#include "content/trees/Ground.h"
#include "content/trees/TreeModel.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

int Usage() {
  std::fprintf(stderr,
               "usage: qm_treetool trees <out dir> --land <shp> --day <jpg> --relief <dir> [--spacing <deg>]\n"
               "       qm_treetool textures <out dir>\n"
               "       qm_treetool poles <out dir>\n");
  return 2;
}

using trees::LoadImage;
using trees::Relief;
using trees::GroundRadius;

std::map<std::string, std::string> Options(const std::vector<std::string>& args, size_t from) {
  std::map<std::string, std::string> out;
  for (size_t i = from; i + 1 < args.size(); i += 2) {
    if (args[i].rfind("--", 0) != 0) throw std::runtime_error("unexpected argument " + args[i]);
    out[args[i].substr(2)] = args[i + 1];
  }
  return out;
}

std::string Required(const std::map<std::string, std::string>& o, const std::string& key) {
  auto it = o.find(key);
  if (it == o.end()) throw std::runtime_error("missing --" + key);
  return it->second;
}

int Trees(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::string outDir = args[0];
  const auto options = Options(args, 1);
  const double spacing = options.count("spacing") ? std::stod(options.at("spacing")) : 0.75;
  scenetool::CodecRoot root("qm_treetool.log", QM_OGRE_PLUGIN_DIR);

  globe::Raster land(4);
  for (const globe::Polygon& p : globe::ReadShapefile(Required(options, "land"))) globe::FillPolygon(p, 1, land);
  const Ogre::Image day = LoadImage(Required(options, "day"), "jpg");
  const Relief relief(Required(options, "relief"));
  auto cover = [&](double lat, double lon) {
    const int w = static_cast<int>(day.getWidth()), h = static_cast<int>(day.getHeight());
    double sum = 0;
    int n = 0;
    const int cx = static_cast<int>((lon + 180.0) / 360.0 * w), cy = static_cast<int>((90.0 - lat) / 180.0 * h);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int x = ((cx + dx) % w + w) % w, y = std::clamp(cy + dy, 0, h - 1);
        const Ogre::ColourValue c = day.getColourAt(x, y, 0);
        const uint8_t rgb[3] = {static_cast<uint8_t>(c.r * 255), static_cast<uint8_t>(c.g * 255),
                                static_cast<uint8_t>(c.b * 255)};
        sum += globetex::PlantCover(rgb);
        ++n;
      }
    return sum / n;
  };
  auto isLand = [&](double lat, double lon) {
    const int i = std::clamp(static_cast<int>((90.0 - lat) * land.perDegree), 0, land.height - 1);
    const int j = std::clamp(static_cast<int>((lon + 180.0) * land.perDegree), 0, land.width - 1);
    return land.at(i, j) != 0;
  };

  std::mt19937 random(20261213u);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<trees::Placement> placements;
  for (double lat = -56.0; lat < 70.0; lat += spacing) {
    // Equal spacing on the ground: fewer columns toward the poles.
    const double step = spacing / std::max(std::cos(lat * kPi / 180.0), 0.2);
    for (double lon = -180.0; lon < 180.0; lon += step) {
      const double la = lat + (unit(random) - 0.5) * spacing, lo = lon + (unit(random) - 0.5) * step;
      const double chance = unit(random);
      if (!isLand(la, lo)) continue;
      const double c = cover(la, lo);
      if (c < 0.55 || chance > (c - 0.55) / 0.25) continue;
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
    // Leaves: small ellipses of several greens inside a round cluster.
    const int n = 128;
    Ogre::Image image(Ogre::PF_BYTE_RGBA, n, n);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) image.setColourAt(Ogre::ColourValue(0.16f, 0.32f, 0.1f, 0.0f), x, y, 0);
    for (int k = 0; k < 140; ++k) {
      const float a = unit(random) * 6.2832f, r = std::sqrt(unit(random)) * 0.42f;
      const float cx = 0.5f + r * std::cos(a), cy = 0.5f + r * std::sin(a);
      const float angle = unit(random) * 3.1416f, len = 0.07f + 0.04f * unit(random), wid = len * 0.45f;
      const float shade = 0.7f + 0.5f * unit(random);
      const Ogre::ColourValue colour(0.18f * shade, (0.38f + 0.12f * unit(random)) * shade, 0.09f * shade, 1.0f);
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          const float dx = (x + 0.5f) / n - cx, dy = (y + 0.5f) / n - cy;
          const float u = dx * std::cos(angle) + dy * std::sin(angle);
          const float v = -dx * std::sin(angle) + dy * std::cos(angle);
          if ((u * u) / (len * len) + (v * v) / (wid * wid) <= 1.0f) image.setColourAt(colour, x, y, 0);
        }
    }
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
  // The forests' pick outlines are not made yet: the scene the mode loads
  // for them holds nothing.
  if (!scenetool::WriteScene(ScenePack::Scene(), args[0] + "/trees_helpers.SSS"))
    throw std::runtime_error("cannot write the tree helpers");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (command == "trees") return Trees(args);
    if (command == "textures") return Textures(args);
    if (command == "poles") return Poles(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qm_treetool: %s\n", e.what());
    return 1;
  }
  return Usage();
}
