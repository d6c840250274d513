// qm_gridtool: the data of the geographic grid.
//
//   qm_gridtool scene <out grid.SSS> <radius>
//       The grid's lines as entities whose vertices, in buffer order, are
//       the points of one polyline each: meridians every 15 degrees
//       ("m_Prime", "m_Lines_<n>"), parallels every 15 degrees ("p_Equator",
//       "p_Circles_<n|s><latitude>"), the polar circles ("pc_North",
//       "pc_South"), the tropics ("t_Cancer", "t_Capricorn") and the
//       international date line ("IDL", from north to south); and the pick
//       bands "HG_Prime Meridian" and "HG_Equator".
//   qm_gridtool heights <dir> <globe.SSS> <out GridHeightMap.bin>
//       Loads the globe scene from <dir> as the viewer does and computes
//       the grid's height map from it with the viewer's own code, at a step
//       of 1 degree. Fails when any direction misses the globe's surface.
//   qm_gridtool dash <out.png>
//       The dash pattern of dashed lines: 32 x 1, the first half opaque.
#include <OgreDefaultHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Astro/AstroClock.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "content/scenetool/CodecRoot.h"
#include "content/scenetool/SceneWriter.h"
#include "earth/overlays/EarthGridHeightMap.h"

namespace {

using scenetool::MeshPart;
using scenetool::Vec3;

int Usage() {
  std::fprintf(stderr,
               "usage: qm_gridtool scene <out grid.SSS> <radius>\n"
               "       qm_gridtool heights <dir> <globe.SSS> <out GridHeightMap.bin>\n"
               "       qm_gridtool dash <out.png>\n");
  return 2;
}

Vec3 Point(double latitude, double longitude, double radius) {
  Ogre::Vector3 p;
  LatLongToSpherePoint(p, static_cast<float>(latitude), static_cast<float>(radius), static_cast<float>(longitude));
  return {p.x, p.y, p.z};
}

// A polyline as a mesh: its points are the vertices in order; the triangles
// only join them so that the mesh is valid.
MeshPart Polyline(const std::vector<Vec3>& points) {
  MeshPart part;
  part.material = "BaseWhite";
  part.positions = points;
  for (uint32_t k = 0; k + 2 < points.size(); ++k) part.indices.insert(part.indices.end(), {k, k + 1, k + 2});
  return part;
}

void AddObject(ScenePack::Scene& scene, const std::string& name, const MeshPart& part) {
  *scene.add_geom_objects() = scenetool::MakeObject(
      scenetool::MakeProperties(name, "Scene Root", {{0, scenetool::Transform()}}), {{0, {part}}});
}

std::vector<Vec3> Parallel(double latitude, double radius) {
  std::vector<Vec3> points;
  for (int k = 0; k < 180; ++k) points.push_back(Point(latitude, 2.0 * k, radius));
  return points;
}

std::vector<Vec3> Meridian(double longitude, double radius) {
  std::vector<Vec3> points;
  for (int k = 0; k <= 90; ++k) points.push_back(Point(90.0 - 2.0 * k, longitude, radius));
  return points;
}

// The date line from north to south (approximate public course), sampled
// every degree or less.
std::vector<Vec3> DateLine(double radius) {
  static const double course[][2] = {
      {90, 180},     {75, 180},        {68.245, 180}, {65.5, -169},  {53, 170},       {47.83, 180},
      {15.3, 180},   {5, 180},         {5, -150},     {-10, -150},   {-10, -170},     {-15.5, -172.5},
      {-45, -172.5}, {-51.1833, 180},  {-90, 180}};
  const size_t n = sizeof(course) / sizeof(course[0]);
  std::vector<Vec3> points;
  for (size_t k = 0; k + 1 < n; ++k) {
    const double lat0 = course[k][0], lat1 = course[k + 1][0];
    double lon0 = course[k][1], lon1 = course[k + 1][1];
    if (lon1 - lon0 > 180) lon1 -= 360;
    if (lon0 - lon1 > 180) lon1 += 360;
    const int steps = std::max(1, static_cast<int>(std::ceil(std::max(std::fabs(lat1 - lat0), std::fabs(lon1 - lon0)))));
    for (int s = 0; s < steps; ++s) {
      const double t = static_cast<double>(s) / steps;
      points.push_back(Point(lat0 + (lat1 - lat0) * t, lon0 + (lon1 - lon0) * t, radius));
    }
  }
  points.push_back(Point(course[n - 1][0], course[n - 1][1], radius));
  return points;
}

// A band half a degree wide along a meridian (from pole to pole) or the
// equator, for picking.
MeshPart Band(bool meridian, double radius) {
  MeshPart part;
  part.material = "BaseWhite";
  const int steps = meridian ? 89 : 180;
  for (int k = 0; k <= steps; ++k) {
    if (meridian) {
      const double lat = -89.0 + 2.0 * k;
      part.positions.push_back(Point(lat, -0.25, radius));
      part.positions.push_back(Point(lat, 0.25, radius));
    } else {
      const double lon = 2.0 * k;
      part.positions.push_back(Point(-0.25, lon, radius));
      part.positions.push_back(Point(0.25, lon, radius));
    }
  }
  for (uint32_t k = 0; k < static_cast<uint32_t>(steps); ++k) {
    const uint32_t a = 2 * k;
    part.indices.insert(part.indices.end(), {a, a + 1, a + 2, a + 1, a + 3, a + 2});
  }
  return part;
}

int Scene(const std::string& out, double radius) {
  ScenePack::Scene scene;
  for (int i = 0; i < 24; ++i) {
    const int lon = -180 + 15 * i;
    AddObject(scene, lon == 0 ? "m_Prime" : "m_Lines_" + std::to_string(i), Polyline(Meridian(lon, radius)));
  }
  AddObject(scene, "p_Equator", Polyline(Parallel(0, radius)));
  for (int lat = 15; lat <= 75; lat += 15) {
    AddObject(scene, "p_Circles_n" + std::to_string(lat), Polyline(Parallel(lat, radius)));
    AddObject(scene, "p_Circles_s" + std::to_string(lat), Polyline(Parallel(-lat, radius)));
  }
  AddObject(scene, "pc_North", Polyline(Parallel(66.5622, radius)));
  AddObject(scene, "pc_South", Polyline(Parallel(-66.5622, radius)));
  AddObject(scene, "t_Cancer", Polyline(Parallel(23.4378, radius)));
  AddObject(scene, "t_Capricorn", Polyline(Parallel(-23.4378, radius)));
  AddObject(scene, "IDL", Polyline(DateLine(radius)));
  AddObject(scene, "HG_Prime Meridian", Band(true, radius));
  AddObject(scene, "HG_Equator", Band(false, radius));
  if (!scenetool::WriteScene(scene, out)) {
    std::fprintf(stderr, "cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

int Heights(const std::string& dir, const std::string& globe, const std::string& out) {
  auto logs = std::make_unique<Ogre::LogManager>();
  logs->createLog("qm_gridtool.log", true, false, false);
  int result = 1;
  {
    // The root goes before the buffer manager its meshes use.
    auto root = std::make_unique<Ogre::Root>("", "", "");
    auto buffers = std::make_unique<Ogre::DefaultHardwareBufferManager>();
    Ogre::MaterialManager::getSingleton().initialise();
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(dir, "FileSystem", "General");
    Ogre::ResourceGroupManager::getSingleton().initialiseAllResourceGroups();
    Ogre::SceneManager* sceneManager = root->createSceneManager();
    {
      CSceneLoader loader;
      loader.Load(globe.c_str(), sceneManager);
    }
    CEarthGridHeightMap heights;
    heights.Compute(1.0f, sceneManager);
    size_t meshes = 0;
    for (const auto& entry : heights.m_Meshes) meshes += entry.second.indices.empty() ? 0 : 1;
    if (!heights.IsUsable()) {
      std::fprintf(stderr, "%s: some directions miss the globe's surface (%zu of %zu meshes found)\n",
                   globe.c_str(), meshes, heights.m_Meshes.size());
      int shown = 0;
      for (size_t k = 0; k < heights.m_Cells.size() && shown < 20; ++k)
        if (!(heights.m_Cells[k] > 0)) {
          std::fprintf(stderr, "  no surface at latitude %g, longitude %g\n",
                       static_cast<double>(k / heights.m_Width) * heights.m_Step - 90.0,
                       static_cast<double>(k % heights.m_Width) * heights.m_Step);
          ++shown;
        }
    } else if (!heights.SaveToPath(out)) {
      std::fprintf(stderr, "cannot write %s\n", out.c_str());
    } else {
      result = 0;
    }
    root->destroySceneManager(sceneManager);
    root.reset();
    buffers.reset();
  }
  return result;
}

int Dash(const std::string& out) {
  scenetool::CodecRoot root("qm_gridtool.log", QM_OGRE_PLUGIN_DIR);
  Ogre::Image image(Ogre::PF_BYTE_RGBA, 32, 1);
  for (unsigned x = 0; x < 32; ++x) image.setColourAt(Ogre::ColourValue(1, 1, 1, x < 16 ? 1.0f : 0.0f), x, 0, 0);
  image.save(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  try {
    if (args[0] == "scene" && args.size() == 3) {
      const double radius = std::strtod(args[2].c_str(), nullptr);
      if (!(radius > 0)) return Usage();
      return Scene(args[1], radius);
    }
    if (args[0] == "heights" && args.size() == 4) return Heights(args[1], args[2], args[3]);
    if (args[0] == "dash" && args.size() == 2) return Dash(args[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return Usage();
}
