// The grass generator: the scene "grass.SSS" with the blade and one ground
// surface per region (its density map in unit 0, its light map in unit 1),
// and the finished cache "grass.bin" scattered from the same data with the
// program's own grass code.
//
//   qm_grasstool <out dir> --land <shp> --day <jpg> --relief <tile dir>
//
// Writes grass.SSS, grass.bin, GrassBlade.png and, per region,
// Grass_density_<region>.png and Grass_light_<region>.png.
#include <OgreColourValue.h>
#include <OgreDataStream.h>
#include <OgreImage.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/globe/GlobeGeometry.h"
#include "content/globetex/Vegetation.h"
#include "content/grass/GrassRegions.h"
#include "content/scenetool/CodecRoot.h"
#include "content/scenetool/SceneWriter.h"
#include "content/trees/Ground.h"
#include "earth/environment/GrassCore.h"
#include "platform/Random.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The light maps' side.
constexpr int kMapSize = 128;
// Texels a degree of the density maps: as fine as the globe's land, so the
// grass ends where the land does.
constexpr int kDensityPerDegree = trees::Land::kSamplesPerDegree;

// Looks up an option by its name without the "--". An absent option throws, and main reports that
// as exit code 1.
std::string Required(const std::map<std::string, std::string>& o, const std::string& key) {
  auto it = o.find(key);
  if (it == o.end()) throw std::runtime_error("missing --" + key);
  return it->second;
}

// Encodes the image to PNG in memory, so that the same bytes can be both saved to disk and
// embedded in the scene.
std::string PngBytes(Ogre::Image& image) {
  Ogre::DataStreamPtr stream = image.encode("png");
  std::string bytes(stream->size(), '\0');
  stream->read(&bytes[0], bytes.size());
  return bytes;
}

void Save(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

int Run(const std::string& outDir, const std::map<std::string, std::string>& options) {
  scenetool::CodecRoot root("qm_grasstool.log", QM_OGRE_PLUGIN_DIR);
  const trees::Land land(Required(options, "land"));
  // The farthest a blade reaches from its root: half the width of the
  // blade's crossed quads at the largest size a blade takes (density 1,
  // the full jitter). Grass grows only where all of that is land.
  const grass::Params blade;
  const double bladeReach = blade.totalScale * (1.0 + blade.scaleDelta) * 1.0;
  const Ogre::Image day = trees::LoadImage(Required(options, "day"), "jpg");
  const trees::Relief relief(Required(options, "relief"));
  // Does a nearest-texel lookup in an equirectangular day map. On a 4096 x 2048 map, lat 0, lon 0
  // gives x 2048, y 1024. The clamps keep lon 180 and lat -90, which would map to x = w or y = h,
  // on the last column or row. Channels are truncated, not rounded, back to 0..255.
  auto dayAt = [&](double lat, double lon, uint8_t rgb[3]) {
    const int w = static_cast<int>(day.getWidth()), h = static_cast<int>(day.getHeight());
    const int x = std::clamp(static_cast<int>((lon + 180.0) / 360.0 * w), 0, w - 1);
    const int y = std::clamp(static_cast<int>((90.0 - lat) / 180.0 * h), 0, h - 1);
    const Ogre::ColourValue c = day.getColourAt(x, y, 0);
    rgb[0] = static_cast<uint8_t>(c.r * 255), rgb[1] = static_cast<uint8_t>(c.g * 255),
    rgb[2] = static_cast<uint8_t>(c.b * 255);
  };

  ScenePack::Scene scene;
  // The blade: two crossed quads standing along +Z.
  const grass::Sample sample = grassregions::BladeSample();
  {
    Ogre::Image blade = grassregions::BladeImage();
    const std::string bytes = PngBytes(blade);
    Save(outDir + "/GrassBlade.png", bytes);
    *scene.add_texture_images() = scenetool::MakeImage("GrassBlade.png", bytes);
    *scene.add_materials() = scenetool::MakeMaterial("Grass_blade", {{"DiffuseAlpha", {"GrassBlade.png"}}}, true);
    scenetool::MeshPart part;
    part.material = "Grass_blade";
    for (size_t v = 0; v < sample.positions.size(); ++v) {
      part.positions.push_back({sample.positions[v].x, sample.positions[v].y, sample.positions[v].z});
      part.normals.push_back({0, 0, 1});
    }
    std::vector<scenetool::Vec2> uvs;
    for (const Ogre::Vector2& uv : sample.uvs) uvs.push_back({uv.x, uv.y});
    part.texCoords.push_back(uvs);
    for (uint16_t i : sample.indices) part.indices.push_back(i);
    *scene.add_geom_objects() = scenetool::MakeObject(
        scenetool::MakeProperties("Grass_sample01_01", "Scene Root", {{0, scenetool::Transform()}}), {{0, {part}}});
  }

  std::vector<uint8_t> cache;
  const auto& regions = grassregions::Regions();
  // The header's area count is the number of regions, and AppendArea below runs once per region,
  // so the two stay equal.
  grass::WriteCacheHeader(cache, static_cast<uint32_t>(regions.size()));
  // A single seeded stream serves every region in turn, so the cache repeats from run to run. Each
  // region's blades also depend on every region before it, so reordering the regions or changing
  // one grass count alters all later regions.
  plat::srand(1);
  for (const grassregions::Region& r : regions) {
    // Density: grassland, steppe and open woodland on land; light: the
    // ground's colour.
    const int densityWidth = static_cast<int>(std::ceil((r.maxLon - r.minLon) * kDensityPerDegree));
    const int densityHeight = static_cast<int>(std::ceil((r.maxLat - r.minLat) * kDensityPerDegree));
    Ogre::Image density(Ogre::PF_BYTE_RGBA, densityWidth, densityHeight), light(Ogre::PF_BYTE_RGBA, kMapSize, kMapSize);
    // red keeps each density after the 8-bit rounding, so the scatter below reads exactly what the
    // PNG holds.
    std::vector<float> red(static_cast<size_t>(densityWidth) * densityHeight);
    for (int y = 0; y < densityHeight; ++y)
      for (int x = 0; x < densityWidth; ++x) {
        // Samples are taken at texel centres. Row 0 is the region's northern edge, which matches v
        // = 0 on the surface grid.
        const double lon = r.minLon + (x + 0.5) / densityWidth * (r.maxLon - r.minLon);
        const double lat = r.maxLat - (y + 0.5) / densityHeight * (r.maxLat - r.minLat);
        double d = 0;
        if (land.IsLandAround(lat, lon, bladeReach)) {
          uint8_t rgb[3];
          dayAt(lat, lon, rgb);
          const double cover = globetex::PlantCover(rgb);
          // Density peaks at medium plant cover. Cover 0.5 gives 1.0, and cover 0.35 gives 0.5,
          // then 0.725. Any cover with |cover - 0.5| ≥ 0.285 is cut to 0, so the kept densities
          // start at about 0.48 rather than fading to zero.
          d = std::clamp(1.0 - std::fabs(cover - 0.5) / 0.3, 0.0, 1.0);
          d = d > 0.05 ? 0.45 + 0.55 * d : 0.0;
        }
        const uint8_t value = static_cast<uint8_t>(std::lround(d * 255));
        red[static_cast<size_t>(y) * densityWidth + x] = value / 255.0f;
        density.setColourAt(Ogre::ColourValue(value / 255.0f, 0, 0, 1), x, y, 0);
      }
    // The light map covers the whole region at 128 x 128 with no land test, so it holds the day
    // colour over sea as well.
    for (int y = 0; y < kMapSize; ++y)
      for (int x = 0; x < kMapSize; ++x) {
        const double lon = r.minLon + (x + 0.5) / kMapSize * (r.maxLon - r.minLon);
        const double lat = r.maxLat - (y + 0.5) / kMapSize * (r.maxLat - r.minLat);
        uint8_t rgb[3];
        dayAt(lat, lon, rgb);
        light.setColourAt(Ogre::ColourValue(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1), x, y, 0);
      }
    const std::string densityName = "Grass_density_" + r.name + ".png";
    const std::string lightName = "Grass_light_" + r.name + ".png";
    const std::string densityBytes = PngBytes(density), lightBytes = PngBytes(light);
    Save(outDir + "/" + densityName, densityBytes);
    Save(outDir + "/" + lightName, lightBytes);
    *scene.add_texture_images() = scenetool::MakeImage(densityName, densityBytes);
    *scene.add_texture_images() = scenetool::MakeImage(lightName, lightBytes);
    const std::string material = "Grass_ground_" + r.name;
    *scene.add_materials() =
        scenetool::MakeMaterial(material, {{"Diffuse", {densityName}}, {"Light", {lightName}}});

    // The surface: a grid of one-degree cells on the ground.
    scenetool::MeshPart part;
    part.material = material;
    // The grid has one cell per degree, rounded up and at least one. AFR_Horn (35..52 lon, -5..15
    // lat) gives 17 columns, 20 rows and 18 x 21 = 378 vertices.
    const int cols = std::max(1, static_cast<int>(std::ceil(r.maxLon - r.minLon))),
              rows = std::max(1, static_cast<int>(std::ceil(r.maxLat - r.minLat)));
    std::vector<scenetool::Vec2> uvs;
    for (int i = 0; i <= rows; ++i)
      for (int j = 0; j <= cols; ++j) {
        const double lon = r.minLon + (r.maxLon - r.minLon) * j / cols;
        const double lat = r.maxLat - (r.maxLat - r.minLat) * i / rows;
        // Vertices sit half a unit above the relief's ground radius. The normal is the unit radial
        // direction.
        const globe::Vec3 p = globe::SpherePoint(lat, lon, trees::GroundRadius(relief, lat, lon) + 0.5);
        const globe::Vec3 n = globe::SpherePoint(lat, lon, 1.0);
        part.positions.push_back(p);
        part.normals.push_back(n);
        // u runs west to east and v runs north to south over the whole region, which is the same
        // layout the density lambda below indexes.
        uvs.push_back({static_cast<float>(j) / cols, static_cast<float>(i) / rows});
      }
    part.texCoords.push_back(uvs);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) {
        // a and b are a cell's north-west and north-east corners, and c and d are the corners
        // below them. Each cell becomes triangles (a, c, b) and (b, c, d).
        const uint32_t a = static_cast<uint32_t>(i * (cols + 1) + j), b = a + 1,
                       c = a + static_cast<uint32_t>(cols + 1), d = c + 1;
        part.indices.insert(part.indices.end(), {a, c, b, b, c, d});
      }
    const std::string surfaceName = "Grass_surface_" + r.name;
    *scene.add_geom_objects() = scenetool::MakeObject(
        scenetool::MakeProperties(surfaceName, "Scene Root", {{0, scenetool::Transform()}}), {{0, {part}}});

    // The finished patches, as the viewer would scatter them.
    std::vector<grass::SurfaceTriangle> triangles;
    grass::Rect rect;
    // Rebuilds triangles from the mesh just written, so blades are scattered on exactly the
    // scene's geometry.
    for (size_t t = 0; t + 2 < part.indices.size(); t += 3) {
      Ogre::Vector3 p[3];
      Ogre::Vector2 uv[3];
      for (int k = 0; k < 3; ++k) {
        const uint32_t i = part.indices[t + k];
        p[k] = Ogre::Vector3(part.positions[i][0], part.positions[i][1], part.positions[i][2]);
        uv[k] = Ogre::Vector2(uvs[i][0], uvs[i][1]);
      }
      triangles.push_back(grass::MakeTriangle(p, uv, rect));
    }
    grass::Params params;
    params.grassCount = r.grassCount;
    const auto blades = grass::ScatterBlades(
        triangles, rect, params,
        [&](float u, float v) {
          // As the viewer samples the density texture.
          const int x = std::min(static_cast<int>(std::max(u * densityWidth, 0.0f)), densityWidth - 1);
          const int y = std::min(static_cast<int>(std::max(v * densityHeight, 0.0f)), densityHeight - 1);
          return red[static_cast<size_t>(y) * densityWidth + x];
        },
        [] { return static_cast<float>(plat::rand()) / static_cast<float>(plat::kRandMax); });
    grass::AreaRecord record;
    // The area's name joins the surface object's name and the blade object's name, both written
    // into the scene.
    record.name = surfaceName + "_Grass_sample01_01";
    record.bladeTexture = "GrassBlade.png";
    record.lightMap = lightName;
    const int cells = params.verticalSubdivs * params.horizontalSubdivs;
    for (int cell = 0; cell < cells; ++cell) record.cells.push_back(grass::BuildPatch(blades, cell, sample, triangles));
    grass::AppendArea(cache, record);
    std::printf("%s: %zu blades\n", r.name.c_str(), blades.size());
  }
  // The scene is written before the cache, so a failure here leaves grass.bin unwritten while the
  // PNGs are already saved.
  if (!scenetool::WriteScene(scene, outDir + "/grass.SSS")) throw std::runtime_error("cannot write grass.SSS");
  Save(outDir + "/grass.bin", std::string(cache.begin(), cache.end()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qm_grasstool <out dir> --land <shp> --day <jpg> --relief <dir>\n");
    return 2;
  }
  std::map<std::string, std::string> options;
  // Options are read in pairs. A lone trailing argument is ignored, a repeated key keeps its last
  // value, and a key without "--" returns 2 with no message.
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key.rfind("--", 0) != 0) return 2;
    options[key.substr(2)] = argv[i + 1];
  }
  try {
    return Run(argv[1], options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qm_grasstool: %s\n", e.what());
    return 1;
  }
}
