// qm_globetool: writes the globe scene and the outline scenes used for
// picking, from Natural Earth land and country polygons and a relief map.
//
//   qm_globetool earth <out.SSS> <world options> --relief <tile dir> [--cell <deg>]
//       The globe: the ocean sphere, the continents' relief surfaces, the
//       pole markers and the pole pick meshes.
//   qm_globetool helpers <out dir> <world options> --places <places.txt>
//       continents.SSS, islands.SSS, oceans.SSS, lakes.SSS, natural_zones.SSS.
//   qm_globetool pole-star <out.png> <size>
//       The pole markers' star: white with the star's shape in alpha.
//
// World options: --land <land.shp> --countries <countries.shp> (with the
// .dbf beside it, fields "name" and "continent").
#include <Ogre.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "content/globe/GlobeGeometry.h"
#include "content/globe/Waters.h"
#include "content/objectsdb/Dbf.h"
#include "content/scenetool/CodecRoot.h"
#include "content/scenetool/SceneWriter.h"
#include "content/scenetool/ToolMain.h"

namespace {

using namespace globe;

constexpr double kPi = 3.14159265358979323846;
constexpr int kSamplesPerDegree = 20;
constexpr double kLift = 3.0;             // relief surfaces above sea level
constexpr double kExaggeration = 2.0;     // of the relief's heights
constexpr double kCeiling = 18595.0;      // nothing of the relief reaches higher
constexpr double kUnitsPerMetre = kEarthRadius / (kEarthRadiusKm * 1000.0);

int Usage() {
  std::fprintf(stderr,
               "usage: qm_globetool earth <out.SSS> --land <shp> --countries <shp> --relief <dir> [--cell <deg>]\n"
               "       qm_globetool helpers <out dir> --land <shp> --countries <shp> --places <places.txt>\n"
               "       qm_globetool pole-star <out.png> <size>\n");
  return 2;
}

using scenetool::Options;
using scenetool::Required;

// --------------------------------------------------------------- the world

struct World {
  std::vector<Polygon> land;
  Raster landRaster{kSamplesPerDegree};
  Raster countryRaster{kSamplesPerDegree};
  std::vector<std::string> countryNames;  // by label - 1
  std::vector<Continent> countryContinents;
};

std::unique_ptr<World> LoadWorld(const std::map<std::string, std::string>& options) {
  auto world = std::make_unique<World>();
  world->land = ReadShapefile(Required(options, "land"));
  for (const Polygon& p : world->land) FillPolygon(p, 1, world->landRaster);

  const std::string countriesShp = Required(options, "countries");
  const std::vector<Polygon> countries = ReadShapefile(countriesShp);
  DbfTable table(countriesShp.substr(0, countriesShp.size() - 4) + ".dbf");
  if (table.size() != countries.size()) throw std::runtime_error("country table and shapes differ in count");
  if (countries.size() > 254) throw std::runtime_error("too many countries for the label raster");
  for (size_t i = 0; i < countries.size(); ++i) {
    world->countryNames.push_back(table.text(i, "name"));
    world->countryContinents.push_back(ContinentFromName(table.text(i, "continent")));
    // Countries without a continent ("Seven seas") take their neighbours'.
    if (world->countryContinents.back() != Continent::None)
      FillPolygon(countries[i], static_cast<uint8_t>(i + 1), world->countryRaster);
  }
  return world;
}

struct Cells {
  Grid grid;
  std::vector<float> landFraction;
  std::vector<uint8_t> country;   // label, 0 none
  std::vector<Piece> piece;       // after the box test; kNoPiece for water
  std::vector<Piece> outline;     // continent of the outline scene (kArctic resolved), kNoPiece for water
  std::vector<int> shift;
  size_t fallbacks = 0;  // land cells outside their piece's texture box
  explicit Cells(double cellDeg) : grid(cellDeg) {}
  bool Land(int r, int c) const { return piece[grid.Index(r, c)] != kNoPiece; }
};

// The least share of land that makes a globe cell land: one land sample.
constexpr float kAnyLand = 1.0f / (kSamplesPerDegree * kSamplesPerDegree * 4.0f);

std::unique_ptr<Cells> Classify(const World& world, double cellDeg, float landShare) {
  auto cells = std::make_unique<Cells>(cellDeg);
  const Grid& g = cells->grid;
  cells->landFraction = CellFractions(g, world.landRaster);
  cells->country = CellMajority(g, world.countryRaster, world.landRaster);
  FillNearest(g, cells->country);
  const size_t n = static_cast<size_t>(g.rows) * g.cols;
  cells->piece.assign(n, kNoPiece);
  cells->outline.assign(n, kNoPiece);
  cells->shift.assign(n, 0);
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.cols; ++c) {
      const size_t i = g.Index(r, c);
      if (cells->landFraction[i] < landShare || cells->country[i] == 0) continue;
      CellOrigin origin;
      origin.country = world.countryNames[cells->country[i] - 1u];
      origin.continent = world.countryContinents[cells->country[i] - 1u];
      origin.lat = g.CellLat(r);
      origin.lon = g.CellLon(c);
      const Piece piece = PieceOf(origin);
      cells->piece[i] = PieceInBox(piece, g, r, c, cells->shift[i]);
      cells->fallbacks += cells->piece[i] != piece;
      cells->outline[i] = PieceOf(origin, false);
    }
  return cells;
}

// ------------------------------------------------------------------ relief

// The relief map: Marble's tiled elevation model (land and sea floor), grey
// levels rising with height. Above sea level (grey 95) the levels grow
// logarithmically with height: h = 100 m (e^((g - 95) / 33) - 1), fitted to
// known heights (the Hungarian plain, Kansas, Denver, Mexico City, the South
// Pole, La Paz, the Tibetan plateau); the sea floor counts as sea level.
class Relief {
 public:
  static constexpr double kSeaGrey = 95.0;
  static constexpr double kGreyScale = 33.0;

  explicit Relief(const std::string& dir) {
    // Level folders hold rows of tiles "<row>/<row>_<column>.jpg", 2 columns
    // to a row, each tile 675 pixels square.
    int rows = 0;
    while (Exists(TilePath(dir, rows, 0))) ++rows;
    if (rows == 0) throw std::runtime_error("no relief tiles in " + dir);
    int cols = 0;
    while (Exists(TilePath(dir, 0, cols))) ++cols;
    for (int tr = 0; tr < rows; ++tr)
      for (int tc = 0; tc < cols; ++tc) {
        Ogre::Image tile;
        std::string bytes;
        if (!scenetool::ReadFile(TilePath(dir, tr, tc), bytes)) throw std::runtime_error("cannot read relief tile");
        Ogre::DataStreamPtr stream =
            std::make_shared<Ogre::MemoryDataStream>(&bytes[0], bytes.size(), false, true);
        tile.load(stream, "jpg");
        if (m_Width == 0) {
          m_Tile = static_cast<int>(tile.getWidth());
          m_Width = m_Tile * cols;
          m_Height = m_Tile * rows;
          m_Grey.assign(static_cast<size_t>(m_Width) * m_Height, 0.0f);
        }
        if (static_cast<int>(tile.getWidth()) != m_Tile || static_cast<int>(tile.getHeight()) != m_Tile)
          throw std::runtime_error("relief tiles differ in size");
        for (int y = 0; y < m_Tile; ++y)
          for (int x = 0; x < m_Tile; ++x)
            m_Grey[static_cast<size_t>(tr * m_Tile + y) * m_Width + tc * m_Tile + x] =
                tile.getColourAt(x, y, 0).r * 255.0f;
      }
  }

  // Grey level at a place, bilinear, wrapping in longitude.
  double Grey(double lat, double lon) const {
    const double x = (lon + 180.0) / 360.0 * m_Width - 0.5;
    const double y = std::min(std::max((90.0 - lat) / 180.0 * m_Height - 0.5, 0.0), m_Height - 1.0);
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    auto at = [&](int xi, int yi) {
      xi = ((xi % m_Width) + m_Width) % m_Width;
      yi = std::min(std::max(yi, 0), m_Height - 1);
      return static_cast<double>(m_Grey[static_cast<size_t>(yi) * m_Width + xi]);
    };
    return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
           (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
  }

  double Metres(double lat, double lon) const {
    const double g = Grey(lat, lon);
    return g <= kSeaGrey ? 0.0 : 100.0 * (std::exp((g - kSeaGrey) / kGreyScale) - 1.0);
  }

 private:
  static std::string TilePath(const std::string& dir, int row, int col) {
    char name[64];
    std::snprintf(name, sizeof name, "/%06d/%06d_%06d.jpg", row, row, col);
    return dir + name;
  }
  static bool Exists(const std::string& path) { return std::ifstream(path).good(); }

  int m_Tile = 0, m_Width = 0, m_Height = 0;
  std::vector<float> m_Grey;
};


// ------------------------------------------------------------------ scenes

scenetool::MeshPart ToPart(const CellMesh& mesh, const std::string& material) {
  scenetool::MeshPart part;
  part.material = material;
  part.positions = mesh.positions;
  part.normals = mesh.normals;
  if (!mesh.uvs.empty()) part.texCoords.push_back(mesh.uvs);
  part.indices = mesh.indices;
  return part;
}

void AddObject(ScenePack::Scene& scene, const std::string& name, const scenetool::MeshPart& part) {
  *scene.add_geom_objects() = scenetool::MakeObject(
      scenetool::MakeProperties(name, "Scene Root", {{0, scenetool::Transform()}}), {{0, {part}}});
}

void Write(const ScenePack::Scene& scene, const std::string& path) {
  if (!scenetool::WriteScene(scene, path)) throw std::runtime_error("cannot write " + path);
}

Vec3 Normalised(double x, double y, double z) {
  const double len = std::sqrt(x * x + y * y + z * z);
  if (len == 0) return {0, 0, 1};
  return {static_cast<float>(x / len), static_cast<float>(y / len), static_cast<float>(z / len)};
}

// A flat disc (or, with `square`, a square of half-size `radius` with UVs)
// across the polar axis at height z, facing away from the centre.
CellMesh PoleCap(double z, double radius, bool square) {
  CellMesh mesh;
  const float sign = z >= 0 ? 1.0f : -1.0f;
  const Vec3 outward{0, 0, sign};
  if (square) {
    const float s = static_cast<float>(radius), h = static_cast<float>(z);
    mesh.positions = {{-s, -s, h}, {s, -s, h}, {s, s, h}, {-s, s, h}};
    mesh.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    mesh.normals.assign(4, outward);
    AddFacing(mesh.indices, mesh.positions, 0, 1, 2, outward);
    AddFacing(mesh.indices, mesh.positions, 0, 2, 3, outward);
    return mesh;
  }
  const int segments = 24;
  mesh.positions.push_back({0, 0, static_cast<float>(z)});
  for (int k = 0; k < segments; ++k) {
    const double a = 2 * kPi * k / segments;
    mesh.positions.push_back(
        {static_cast<float>(radius * std::cos(a)), static_cast<float>(radius * std::sin(a)), static_cast<float>(z)});
  }
  mesh.normals.assign(mesh.positions.size(), outward);
  for (int k = 0; k < segments; ++k)
    AddFacing(mesh.indices, mesh.positions, 0, static_cast<uint32_t>(1 + k),
              static_cast<uint32_t>(1 + (k + 1) % segments), outward);
  return mesh;
}

int Earth(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::string out = args[0];
  const auto options = Options(args, 1);
  const double cellDeg = options.count("cell") ? std::stod(options.at("cell")) : 0.6;
  scenetool::CodecRoot root("qm_globetool.log", QM_OGRE_PLUGIN_DIR);
  const auto world = LoadWorld(options);
  // Every cell with any land in it: the relief maps' land mask (the alpha
  // of "<base>_bump.dds") leaves out the sea of the coast cells, so the
  // coast is drawn where the land ends, not where a cell does, and small
  // islands get their own land.
  const auto cells = Classify(*world, cellDeg, kAnyLand);
  const Relief relief(Required(options, "relief"));
  const Grid& g = cells->grid;

  // Radius of every grid vertex: coast vertices at sea level, inland ones
  // lifted by the exaggerated relief; both a little above the ocean sphere.
  const int vrows = g.rows + 1;
  std::vector<double> radius(static_cast<size_t>(vrows) * g.cols, kEarthRadius + kLift);
  for (int r = 0; r < vrows; ++r) {
    for (int c = 0; c < g.cols; ++c) {
      bool land = false, water = false;
      for (int cr = r - 1; cr <= r; ++cr)
        for (int cc = c - 1; cc <= c; ++cc) {
          if (cr < 0 || cr >= g.rows) continue;
          (cells->Land(cr, cc) ? land : water) = true;
        }
      if (land && !water) {
        const double h = kEarthRadius + kLift +
                         kExaggeration * relief.Metres(g.VertexLat(r), g.VertexLon(c)) * kUnitsPerMetre;
        radius[static_cast<size_t>(r) * g.cols + c] = std::min(h, kCeiling);
      }
    }
    if (r == 0 || r == g.rows) {  // a pole: one point, one height
      double sum = 0;
      for (int c = 0; c < g.cols; ++c) sum += radius[static_cast<size_t>(r) * g.cols + c];
      for (int c = 0; c < g.cols; ++c) radius[static_cast<size_t>(r) * g.cols + c] = sum / g.cols;
    }
  }
  std::vector<Vec3> points(radius.size());
  for (int r = 0; r < vrows; ++r)
    for (int c = 0; c < g.cols; ++c)
      points[static_cast<size_t>(r) * g.cols + c] =
          SpherePoint(g.VertexLat(r), g.VertexLon(c), radius[static_cast<size_t>(r) * g.cols + c]);
  auto point = [&](int r, int c) -> const Vec3& { return points[static_cast<size_t>(r) * g.cols + g.Wrap(c)]; };
  VertexSource source;
  source.position = [&](int r, int c) {
    // The position at the unwrapped longitude is the same point.
    return point(r, c);
  };
  source.normal = [&](int r, int c) -> Vec3 {
    if (r == 0) return {0, 0, 1};
    if (r == g.rows) return {0, 0, -1};
    const Vec3 &e0 = point(r, c - 1), &e1 = point(r, c + 1), &n0 = point(r + 1, c), &n1 = point(r - 1, c);
    const double ex = e1[0] - e0[0], ey = e1[1] - e0[1], ez = e1[2] - e0[2];
    const double nx = n1[0] - n0[0], ny = n1[1] - n0[1], nz = n1[2] - n0[2];
    return Normalised(ey * nz - ez * ny, ez * nx - ex * nz, ex * ny - ey * nx);  // east x north
  };

  std::vector<std::unique_ptr<CellMeshBuilder>> builders(kPieceCount);
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.cols; ++c) {
      const size_t i = g.Index(r, c);
      const Piece piece = cells->piece[i];
      if (piece == kNoPiece) continue;
      if (!builders[piece]) builders[piece] = std::make_unique<CellMeshBuilder>(g, source, &PieceBase(piece));
      builders[piece]->AddCell(r, c, cells->shift[i]);
    }

  ScenePack::Scene scene;
  auto material = [](const TextureBase& base) { return std::string("Earth_") + base.name; };
  *scene.add_materials() = scenetool::MakeMaterial("Earth_Ocean", {{"Diffuse", {"Ocean_Poles_G.dds"}}});
  std::set<std::string> bases;
  for (int p = kAfrica; p < kPieceCount; ++p) bases.insert(PieceBase(static_cast<Piece>(p)).name);
  for (const TextureBase& base : kTextureBases) {
    if (!bases.count(base.name)) continue;
    const std::string name = base.name;
    *scene.add_materials() =
        scenetool::MakeMaterial(material(base), {{"Diffuse", {name + "_G.dds"}}, {"Bump", {name + "_bump.dds"}}});
  }
  *scene.add_materials() = scenetool::MakeMaterial("Earth_PoleStar", {{"DiffuseAlpha", {"PoleStar.png"}}});
  *scene.add_materials() = scenetool::MakeMaterial("Earth_PolePick", {});

  // The ocean: the whole world map on the sphere at sea level.
  AddObject(scene, "Ocean01", scenetool::MakeUvSphere(static_cast<float>(kEarthRadius), 128, 64, "Earth_Ocean"));

  size_t triangles = 128 * 64 * 2;
  for (int p = kAfrica; p < kPieceCount; ++p) {
    const Piece piece = static_cast<Piece>(p);
    if (!builders[p]) throw std::runtime_error(std::string("no land for ") + PieceEntity(piece));
    const scenetool::MeshPart part = ToPart(builders[p]->mesh(), material(PieceBase(piece)));
    AddObject(scene, PieceEntity(piece), part);
    if (piece == kCrimea) AddObject(scene, std::string(PieceEntity(piece)) + " grey", part);
    triangles += builders[p]->triangles() * (piece == kCrimea ? 2 : 1);
    std::printf("%-26s %7zu triangles\n", PieceEntity(piece), builders[p]->triangles());
  }

  // Pole markers and pick meshes, above whatever lies at the poles.
  auto highest = [&](int r0, int r1) {
    double h = kEarthRadius;
    for (int r = r0; r <= r1; ++r)
      for (int c = 0; c < g.cols; ++c) h = std::max(h, radius[static_cast<size_t>(r) * g.cols + c]);
    return h;
  };
  const double north = highest(0, 1), south = highest(g.rows - 1, g.rows);
  AddObject(scene, "Arctic_star01", ToPart(PoleCap(north + 4, 150, true), "Earth_PoleStar"));
  AddObject(scene, "Antarctic_star01", ToPart(PoleCap(-(south + 4), 150, true), "Earth_PoleStar"));
  AddObject(scene, "Pole_North", ToPart(PoleCap(north + 2, 300, false), "Earth_PolePick"));
  AddObject(scene, "Pole_South", ToPart(PoleCap(-(south + 2), 300, false), "Earth_PolePick"));
  std::printf("%zu triangles in all; %zu land cells outside their texture box went to the pole pieces\n",
              triangles, cells->fallbacks);
  Write(scene, out);
  return 0;
}

// ----------------------------------------------------------------- helpers

struct Place {
  std::string type, name;  // name: the scene-object name of the outline
  double lat = 0, lon = 0;
};

std::vector<Place> ReadPlaces(const std::string& path) {
  std::string text;
  if (!scenetool::ReadFile(path, text)) throw std::runtime_error("cannot read " + path);
  std::vector<Place> places;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::string field;
    std::istringstream fields(line);
    while (std::getline(fields, field, '|')) f.push_back(field);
    if (f.size() < 10) throw std::runtime_error("short line in " + path + ": " + line);
    Place p;
    p.type = f[0];
    p.lat = std::stod(f[1]);
    p.lon = std::stod(f[2]);
    if (f[9] == "*")
      p.name = f[5];
    else if (f[9] != "-")
      p.name = f[9].substr(0, f[9].find(';'));
    places.push_back(p);
  }
  return places;
}

VertexSource FlatSource(const Grid& g) {
  VertexSource source;
  source.position = [&g](int r, int c) { return SpherePoint(g.VertexLat(r), g.VertexLon(c), kEarthRadius); };
  source.normal = [&g](int r, int c) { return SpherePoint(g.VertexLat(r), g.VertexLon(c), 1.0); };
  return source;
}

// Outline meshes by name, written as one scene with one entity each.
class Outlines {
 public:
  explicit Outlines(std::string material) : m_Material(std::move(material)) {}
  CellMeshBuilder& Builder(const std::string& entity, const Grid& g) {
    auto& b = m_Builders[entity];
    if (!b) {
      m_Grids.push_back(std::make_unique<Grid>(g));
      b = std::make_unique<CellMeshBuilder>(*m_Grids.back(), FlatSource(*m_Grids.back()), nullptr);
    }
    return *b;
  }
  void Write(const std::string& path) {
    ScenePack::Scene scene;
    // The material even without outlines: the file then still holds a scene.
    *scene.add_materials() = scenetool::MakeMaterial(m_Material, {});
    for (auto& [name, builder] : m_Builders)
      if (builder->triangles() > 0) AddObject(scene, name, ToPart(builder->mesh(), m_Material));
    ::Write(scene, path);
    std::printf("%s: %zu outlines\n", path.c_str(), m_Builders.size());
  }

 private:
  std::string m_Material;
  std::vector<std::unique_ptr<Grid>> m_Grids;
  std::map<std::string, std::unique_ptr<CellMeshBuilder>> m_Builders;
};

const char* OutlineContinent(Piece piece) {
  switch (piece) {
    case kAfrica: return "Africa";
    case kEuropa:
    case kCrimea: return "Europe";
    case kAsia: return "Asia";
    case kNorthAmerica: return "North America";
    case kSouthAmerica: return "South America";
    case kAustralia:
    case kOceania: return "Australia";
    case kAntarctica: return "Antarctica";
    default: return nullptr;
  }
}

// The water samples of the lake around (lat, lon): a flood through water
// that stops (and gives nothing) when it grows past `limit` samples, as it
// does when it reaches the sea.
std::vector<std::pair<int, int>> LakeSamples(const Raster& land, double lat, double lon, size_t limit) {
  const int i0 = static_cast<int>((90.0 - lat) * land.perDegree), j0 = static_cast<int>((lon + 180.0) * land.perDegree);
  if (i0 < 0 || i0 >= land.height || j0 < 0 || j0 >= land.width || land.at(i0, j0) != 0) return {};
  std::vector<std::pair<int, int>> found{{i0, j0}};
  std::set<std::pair<int, int>> seen{{i0, j0}};
  for (size_t k = 0; k < found.size(); ++k) {
    if (found.size() > limit) return {};
    const auto [i, j] = found[k];
    const std::pair<int, int> next[4] = {{i - 1, j}, {i + 1, j}, {i, j - 1}, {i, j + 1}};
    for (auto [ni, nj] : next) {
      if (ni < 0 || ni >= land.height) continue;
      nj = (nj + land.width) % land.width;
      if (land.at(ni, nj) != 0 || !seen.insert({ni, nj}).second) continue;
      found.emplace_back(ni, nj);
    }
  }
  return found;
}

int Helpers(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::string dir = args[0];
  const auto options = Options(args, 1);
  const auto world = LoadWorld(options);
  const std::vector<Place> places = ReadPlaces(Required(options, "places"));

  // Continents: land cells of one degree.
  const auto land = Classify(*world, 1.0, 0.3f);
  const Grid& g = land->grid;
  {
    Outlines continents("ContinentsOutline");
    for (int r = 0; r < g.rows; ++r)
      for (int c = 0; c < g.cols; ++c)
        if (const char* name = OutlineContinent(land->outline[g.Index(r, c)]))
          continents.Builder(std::string(name) + "01", g).AddCell(r, c, 0);
    continents.Write(dir + "/continents.SSS");
  }

  // Lakes: the water around a lake's place that does not reach the sea.
  Raster lakeRaster(kSamplesPerDegree);
  {
    Outlines lakes("LakesOutline");
    const Grid lakeGrid(0.25);
    const int n = static_cast<int>(lakeGrid.cellDeg * kSamplesPerDegree);
    for (const Place& p : places) {
      if (p.type != "LAKE" || p.name.empty()) continue;
      const auto samples = LakeSamples(world->landRaster, p.lat, p.lon, 400000);
      if (samples.empty()) continue;
      std::map<std::pair<int, int>, int> perCell;
      for (auto [i, j] : samples) {
        lakeRaster.at(i, j) = 1;
        ++perCell[{i / n, j / n}];
      }
      for (const auto& [cell, count] : perCell)
        if (count * 2 >= n * n || perCell.size() < 4) lakes.Builder(p.name + "01", lakeGrid).AddCell(cell.first, cell.second, 0);
    }
    lakes.Write(dir + "/lakes.SSS");
  }

  // Oceans and seas: water cells of one degree, lakes left out.
  {
    const std::vector<float> lakeShare = CellFractions(g, lakeRaster);
    Outlines oceans("OceansOutline");
    for (int r = 0; r < g.rows; ++r)
      for (int c = 0; c < g.cols; ++c) {
        const size_t i = g.Index(r, c);
        if (land->landFraction[i] >= 0.5f || lakeShare[i] > 0.0f) continue;
        const double lat = g.CellLat(r), lon = g.CellLon(c);
        std::string name = SeaAt(lat, lon);
        if (name.empty()) name = OceanName(OceanAt(lat, lon));
        oceans.Builder(name + "01", g).AddCell(r, c, 0);
      }
    oceans.Write(dir + "/oceans.SSS");
  }

  // Islands: the land polygon around each island's place, in cells fine
  // enough for its size.
  {
    Outlines islands("IslandsOutline");
    for (const Place& p : places) {
      if (p.type != "ISLAND" || p.name.empty()) continue;
      const Polygon* found = nullptr;
      for (const Polygon& polygon : world->land)
        if (PointInPolygon(polygon, p.lon, p.lat)) found = &polygon;
      if (!found) {  // the place may lie just off the coast
        double best = 1.0;  // degrees
        for (const Polygon& polygon : world->land)
          for (const auto& ring : polygon.rings)
            for (const LonLat& q : ring) {
              const double d = std::hypot((q.lon - p.lon) * std::cos(p.lat * kPi / 180), q.lat - p.lat);
              if (d < best) {
                best = d;
                found = &polygon;
              }
            }
      }
      if (!found) {
        std::fprintf(stderr, "no land found for the island %s\n", p.name.c_str());
        continue;
      }
      const double extent =
          std::max((found->maxLon - found->minLon) * std::cos(p.lat * kPi / 180), found->maxLat - found->minLat);
      double cellDeg = 0.02;
      for (double d : {0.025, 0.05, 0.1, 0.125, 0.2, 0.25, 0.5})
        if (d <= extent / 40) cellDeg = d;
      const Grid ig(cellDeg);
      CellMeshBuilder& builder = islands.Builder(p.name + "01", ig);
      const int r0 = std::max(0, static_cast<int>((90 - found->maxLat) / cellDeg));
      const int r1 = std::min(ig.rows - 1, static_cast<int>((90 - found->minLat) / cellDeg));
      const int c0 = std::max(0, static_cast<int>((found->minLon + 180) / cellDeg));
      const int c1 = std::min(ig.cols - 1, static_cast<int>((found->maxLon + 180) / cellDeg));
      for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
          if (PointInPolygon(*found, ig.CellLon(c), ig.CellLat(r))) builder.AddCell(r, c, 0);
      if (builder.triangles() == 0)
        builder.AddCell(std::min(ig.rows - 1, static_cast<int>((90 - p.lat) / cellDeg)),
                        static_cast<int>((p.lon + 180) / cellDeg) % ig.cols, 0);
    }
    islands.Write(dir + "/islands.SSS");
  }

  // Natural zones: none yet; the viewer needs the file.
  Outlines("ZonesOutline").Write(dir + "/natural_zones.SSS");
  return 0;
}

// ----------------------------------------------------------------- the star

int PoleStar(const std::string& out, int size) {
  if (size < 8 || size > 4096) return Usage();
  scenetool::CodecRoot root("qm_globetool.log", QM_OGRE_PLUGIN_DIR);
  Ogre::Image image(Ogre::PF_BYTE_RGBA, static_cast<uint32_t>(size), static_cast<uint32_t>(size));
  // A five-pointed star, anti-aliased by 4 x 4 samples a pixel.
  Polygon star;
  star.rings.emplace_back();
  for (int k = 0; k < 10; ++k) {
    const double a = kPi / 2 + k * kPi / 5, rr = (k % 2 == 0) ? 0.48 : 0.19;
    star.rings[0].push_back({0.5 + rr * std::cos(a), 0.5 - rr * std::sin(a)});
  }
  star.UpdateBounds();
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int inside = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          inside += PointInPolygon(star, (x + (sx + 0.5) / 4) / size, (y + (sy + 0.5) / 4) / size);
      image.setColourAt(Ogre::ColourValue(1.0f, 1.0f, 0.92f, inside / 16.0f), x, y, 0);
    }
  image.save(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (command == "earth") return Earth(args);
    if (command == "helpers") return Helpers(args);
    if (command == "pole-star" && args.size() == 2) return PoleStar(args[0], std::stoi(args[1]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qm_globetool: %s\n", e.what());
    return 1;
  }
  return Usage();
}
