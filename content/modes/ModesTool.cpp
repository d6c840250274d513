// The scenes of the buildings mode: towers of windows in the cities of every
// continent, a ferris wheel with its cabins, a railway route, an oil pump and
// a fountain ("buildings_LOD.SSS"); cargo ships and icebreakers with their
// wakes, pick volumes and closed routes on the open sea ("ships.SSS"); two
// airplane models with their contrail emitters and navigation lights
// ("planes.SSS"); the airports the airplanes fly between ("PlaneZones.txt")
// and the textures all of them use.
//
//   qm_modestool buildings <out dir>
//   qm_modestool ships <out dir>
//   qm_modestool planes <out dir>
//   qm_modestool zones <out dir>
//   qm_modestool textures <out dir>
#include <OgreColourValue.h>
#include <OgreDataStream.h>
#include <OgreImage.h>
#include <OgreMath.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/globe/GlobeGeometry.h"
#include "content/scenetool/CodecRoot.h"
#include "content/scenetool/SceneWriter.h"
#include "content/scenetool/ToolMain.h"
#include "Engine/Astro/AstroClock.h"

namespace {

// Float value of pi used for every ring layout, keyframe angle and degree-to-radian conversion in
// this tool.
constexpr float kPi = 3.14159265f;
// Every surface frame, waypoint and ribbon point is placed at this radius plus a height or lift,
// so the meshes sit on the same sphere as the globe.
const float kRadius = static_cast<float>(globe::kEarthRadius);

// Each mode returns this code 2 when the output directory is missing; the same function is handed
// to RunTool in main.
int Usage() {
  std::fprintf(stderr,
               "usage: qm_modestool buildings|ships|planes|zones|textures <out dir>\n");
  return 2;
}

// ---- geometry ---------------------------------------------------------------------

// The palette texture: eight colour cells in a row; a face takes the colour
// of its cell by pointing every corner at the cell's centre.
enum Paint { kWhite, kGrey, kDarkBlue, kRed, kBlack, kYellow, kOrange, kGlass };
// One file name shared by the building, pick, ship and plane palettes and by the writer in
// Textures, so the materials and the saved image always agree.
const char* const kPaletteTexture = "ModesPalette.png";
// Listed in Paint order; Textures paints entry i into pixels 8i to 8i+7 of a 64-pixel-wide row, so
// an index into this table is also a cell number.
const Ogre::ColourValue kPaletteColours[8] = {
    Ogre::ColourValue(0.95f, 0.95f, 0.93f), Ogre::ColourValue(0.55f, 0.56f, 0.58f),
    Ogre::ColourValue(0.10f, 0.18f, 0.42f), Ogre::ColourValue(0.80f, 0.10f, 0.08f),
    Ogre::ColourValue(0.08f, 0.08f, 0.09f), Ogre::ColourValue(0.98f, 0.82f, 0.15f),
    Ogre::ColourValue(0.92f, 0.45f, 0.10f), Ogre::ColourValue(0.45f, 0.70f, 0.90f)};
// u lands in the middle of cell p of eight equal cells; for example kRed (3) gives (3 + 0.5) / 8 =
// 0.4375, which is pixel 28 of the 64-pixel palette, four pixels from either neighbouring colour.
scenetool::Vec2 Cell(Paint p) { return {(static_cast<float>(p) + 0.5f) / 8.0f, 0.5f}; }

// Appends a box between lo and hi (local axes), each face with its own
// normal; uv "tiles" repeat the texture that many times on the sides
// (0 paints the box with a palette cell).
void AddBox(scenetool::MeshPart& part, const Ogre::Vector3& lo, const Ogre::Vector3& hi, Paint paint,
            float tilesAcross = 0.0f, float tilesUp = 0.0f) {
  // Corners 0 to 3 are the z = lo ring and 4 to 7 the z = hi ring, each going (lo, lo), (hi, lo),
  // (hi, hi), (lo, hi) in x and y.
  const Ogre::Vector3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                              {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  // Faces as corner quadruples, counter-clockwise seen from outside.
  const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  // In the same order as faces: floor, roof, then the walls facing -Y, +X, +Y and -X.
  const Ogre::Vector3 normals[6] = {Ogre::Vector3::NEGATIVE_UNIT_Z, Ogre::Vector3::UNIT_Z,
                                    Ogre::Vector3::NEGATIVE_UNIT_Y, Ogre::Vector3::UNIT_X,
                                    Ogre::Vector3::UNIT_Y,          Ogre::Vector3::NEGATIVE_UNIT_X};
  // Only the first box added to a part creates UV channel 0; later boxes append to it, so several
  // boxes can share one part.
  if (part.texCoords.empty()) part.texCoords.resize(1);
  for (int f = 0; f < 6; ++f) {
    // Each face gets four new vertices, so normals stay flat and are never shared across an edge;
    // a box always adds 24 vertices and 36 indices, which AddPlane relies on.
    const uint32_t base = static_cast<uint32_t>(part.positions.size());
    // Faces 0 and 1 are floor and roof; faces 2 to 5 are the walls, whose corners k = 0 and 1 lie
    // at z = lo and k = 2 and 3 at z = hi.
    const bool side = f >= 2;
    // A wall's bottom edge gets v = tilesUp and its top edge v = 0.
    const scenetool::Vec2 uv[4] = {{0, tilesUp}, {tilesAcross, tilesUp}, {tilesAcross, 0}, {0, 0}};
    for (int k = 0; k < 4; ++k) {
      const Ogre::Vector3& p = c[faces[f][k]];
      part.positions.push_back({p.x, p.y, p.z});
      part.normals.push_back({normals[f].x, normals[f].y, normals[f].z});
      // Tiled walls take uv; the floor and roof of a tiled box take the grey cell's coordinate of
      // the part's own texture; an untiled box gives every vertex its paint cell. Example: a
      // 950-high tower gets 2 tiles across and 950 / 90 ≈ 10.6 tiles up.
      part.texCoords[0].push_back(tilesAcross > 0.0f && side ? uv[k] : Cell(tilesAcross > 0.0f ? kGrey : paint));
    }
    // The format's front faces are clockwise seen from outside.
    part.indices.insert(part.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
  }
}

// A prism over a convex outline in the local XY plane from z0 to z1.
void AddPrism(scenetool::MeshPart& part, const std::vector<Ogre::Vector2>& outline, float z0, float z1, Paint paint) {
  // As in AddBox, the UV channel is created only once per part.
  if (part.texCoords.empty()) part.texCoords.resize(1);
  // The outline must be convex and counter-clockwise in XY: the caps are fans from its first
  // corner and the wall normals assume that turning direction.
  const size_t n = outline.size();
  // Every vertex of the prism gets the same palette cell, so the whole prism is one colour.
  auto vertex = [&](const Ogre::Vector3& p, const Ogre::Vector3& normal) {
    part.positions.push_back({p.x, p.y, p.z});
    part.normals.push_back({normal.x, normal.y, normal.z});
    part.texCoords[0].push_back(Cell(paint));
  };
  // One wall quad per outline edge; the modulo closes the outline with the edge from the last
  // corner back to the first.
  for (size_t i = 0; i < n; ++i) {
    const Ogre::Vector2 a = outline[i], b = outline[(i + 1) % n];
    // (dy, -dx) points outward for a counter-clockwise outline. For the stern edge (-beam, -l) to
    // (beam, -l), dx = 2·beam and dy = 0, giving a normal along -Y.
    Ogre::Vector3 normal(b.y - a.y, a.x - b.x, 0.0f);
    normal.normalise();
    const uint32_t base = static_cast<uint32_t>(part.positions.size());
    vertex({a.x, a.y, z0}, normal);
    vertex({b.x, b.y, z0}, normal);
    vertex({b.x, b.y, z1}, normal);
    vertex({a.x, a.y, z1}, normal);
    // Same reversed index order as AddBox, so the walls are clockwise seen from outside.
    part.indices.insert(part.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
  }
  // Each cap gets its own copy of the outline's vertices with a flat normal, apart from the walls'
  // vertices.
  for (float z : {z0, z1}) {
    const uint32_t base = static_cast<uint32_t>(part.positions.size());
    const Ogre::Vector3 normal = z == z1 ? Ogre::Vector3::UNIT_Z : Ogre::Vector3::NEGATIVE_UNIT_Z;
    for (const Ogre::Vector2& p : outline) vertex({p.x, p.y, z}, normal);
    // A fan of n - 2 triangles from corner 0; an outline of fewer than three corners adds cap
    // vertices but no triangles.
    for (uint32_t i = 1; i + 1 < n; ++i) {
      // The two caps use opposite index orders because they face opposite ways; both come out
      // clockwise seen from outside.
      if (z == z1)
        part.indices.insert(part.indices.end(), {base, base + i + 1, base + i});
      else
        part.indices.insert(part.indices.end(), {base, base + i, base + i + 1});
    }
  }
}

// The local frame of a place on the globe: X east, Y north, Z up.
scenetool::Transform SurfaceFrame(float lat, float lon, float height) {
  // Unit vector from the globe's centre through the place; it becomes the frame's Z and, scaled,
  // its position.
  Ogre::Vector3 up;
  LatLongToSpherePoint(up, lat, 1.0f, lon);
  Ogre::Vector3 north;
  // A second point 0.01 farther in latitude gives the northward direction by difference.
  LatLongToSpherePoint(north, lat + 0.01f, 1.0f, lon);
  north = (north - up);
  // Removing the part along up leaves a tangent direction that is exactly perpendicular to up
  // before normalising.
  north = (north - up * up.dotProduct(north)).normalisedCopy();
  // north × up points east, so X east, Y north, Z up form a right-handed basis.
  const Ogre::Vector3 east = north.crossProduct(up);
  // The three axes become the rotation's columns, mapping local X, Y, Z onto east, north and up.
  const Ogre::Quaternion q(east, north, up);
  scenetool::Transform t;
  // The origin sits height units above the globe's surface.
  const Ogre::Vector3 p = up * (kRadius + height);
  t.position = {p.x, p.y, p.z};
  // Rotations are stored w first; every place that reads a frame back into an Ogre::Quaternion
  // uses the same order.
  t.rotation = {q.w, q.x, q.y, q.z};
  return t;
}

// Builds a transform from an Ogre position and rotation, defaulting to no rotation, in the same
// w-first layout as SurfaceFrame.
scenetool::Transform Local(const Ogre::Vector3& position, const Ogre::Quaternion& q = Ogre::Quaternion::IDENTITY) {
  scenetool::Transform t;
  t.position = {position.x, position.y, position.z};
  t.rotation = {q.w, q.x, q.y, q.z};
  return t;
}

// Adds one geometry object with a single transform keyed at 0 and the given parts under key 0;
// objects that need several keys build their properties directly.
void AddObject(ScenePack::Scene& scene, const std::string& name, const std::string& parent,
               const scenetool::Transform& t, const std::vector<scenetool::MeshPart>& parts) {
  *scene.add_geom_objects() =
      scenetool::MakeObject(scenetool::MakeProperties(name, parent, {{0, t}}), {{0, parts}});
}

// An empty part that only carries its material name; AddBox, AddPrism and Ribbon fill in its
// geometry.
scenetool::MeshPart Part(const std::string& material) {
  scenetool::MeshPart part;
  part.material = material;
  return part;
}

// Throws with the path when the writer fails, so the mode never returns 0 after a failed write.
void Save(const ScenePack::Scene& scene, const std::string& path) {
  if (!scenetool::WriteScene(scene, path)) throw std::runtime_error("cannot write " + path);
}

// ---- buildings --------------------------------------------------------------------

struct Landmark {
  const char* continent;  // the continent part of the tower names
  const char* pick;       // the pick shape's name after "HB_"
  // Degrees of latitude and longitude, passed straight to SurfaceFrame.
  float lat, lon;
};
// Two landmarks per continent; since tower numbers count per continent, each continent gets towers
// 01 to 06.
const Landmark kLandmarks[] = {
    {"Europe", "Eiffel Tower", 48.858f, 2.294f},
    {"Europe", "Palace of Culture and Science", 52.232f, 21.006f},
    {"Asia", "Burj Khalifa", 25.197f, 55.274f},
    {"Asia", "Tokyo Tower", 35.659f, 139.745f},
    {"North America", "Empire State Building", 40.748f, -73.986f},
    {"North America", "CN Tower", 43.643f, -79.387f},
    {"South America", "Edificio Italia", -23.546f, -46.644f},
    {"South America", "Obelisco de Buenos Aires", -34.604f, -58.382f},
    {"Africa", "Cairo Tower", 30.046f, 31.224f},
    {"Africa", "Carlton Centre", -26.205f, 28.047f},
    {"Australia", "Sydney Tower", -33.870f, 151.209f},
    {"Australia", "Eureka Tower", -37.822f, 144.965f},
};

// The railway across Siberia, west to east.
const float kRailway[][2] = {{55.75f, 37.62f}, {56.84f, 60.60f}, {54.99f, 73.37f}, {55.03f, 82.92f},
                             {56.01f, 92.87f}, {52.29f, 104.30f}, {51.83f, 107.58f}, {52.03f, 113.50f},
                             {50.29f, 127.53f}, {48.48f, 135.08f}, {43.12f, 131.89f}};

// A flat ribbon along the polyline, lifted a little over the ground.
scenetool::MeshPart Ribbon(const std::string& material, const float (*points)[2], size_t count, float halfWidth,
                           float lift, const Ogre::Vector3& origin) {
  // Ribbon vertices are built around the sphere and then moved into the frame of an object placed
  // at origin.
  scenetool::MeshPart part = Part(material);
  // One UV channel: u across the ribbon, v along it.
  part.texCoords.resize(1);
  std::vector<Ogre::Vector3> p;
  // Each segment is split into eight steps interpolated in latitude and longitude, and the last
  // point is added once; the 11 railway points give 10 × 8 + 1 = 81 points.
  for (size_t i = 0; i < count; ++i) {
    // Denser points so that the ribbon follows the sphere.
    const size_t steps = i + 1 < count ? 8 : 1;
    for (size_t s = 0; s < steps; ++s) {
      // f runs 0 to 7/8, never 1, because the next segment's first step adds its end point.
      const float f = static_cast<float>(s) / 8.0f;
      const float lat = i + 1 < count ? points[i][0] + (points[i + 1][0] - points[i][0]) * f : points[i][0];
      const float lon = i + 1 < count ? points[i][1] + (points[i + 1][1] - points[i][1]) * f : points[i][1];
      Ogre::Vector3 v;
      // Points are raised by lift so the ribbon does not sink into the globe's surface.
      LatLongToSpherePoint(v, lat, kRadius + lift, lon);
      p.push_back(v);
    }
  }
  // v grows by one for every 8 half-widths of distance; with halfWidth 120 the texture repeats
  // once per 960 units.
  float along = 0.0f;
  for (size_t i = 0; i < p.size(); ++i) {
    // The forward difference is used at every point but the last, which takes the direction of the
    // final segment.
    const Ogre::Vector3 dir = (i + 1 < p.size() ? p[i + 1] - p[i] : p[i] - p[i - 1]).normalisedCopy();
    const Ogre::Vector3 up = p[i].normalisedCopy();
    // The edge offset is perpendicular to both the path and the local up, so the ribbon lies flat
    // on the sphere.
    const Ogre::Vector3 side = dir.crossProduct(up).normalisedCopy() * halfWidth;
    if (i > 0) along += p[i].distance(p[i - 1]) / (halfWidth * 8.0f);
    for (int k = 0; k < 2; ++k) {
      // Subtracting origin keeps coordinates near zero instead of at the size of the globe's
      // radius.
      const Ogre::Vector3 v = p[i] + (k ? side : -side) - origin;
      part.positions.push_back({v.x, v.y, v.z});
      part.normals.push_back({up.x, up.y, up.z});
      // u is 0 on the left edge and 1 on the right.
      part.texCoords[0].push_back({static_cast<float>(k), along});
    }
    // Point i owns vertices 2i and 2i+1, so each segment joins four consecutive vertices with two
    // triangles.
    if (i + 1 < p.size()) {
      const uint32_t b = static_cast<uint32_t>(2 * i);
      part.indices.insert(part.indices.end(), {b, b + 2, b + 1, b + 1, b + 2, b + 3});
    }
  }
  return part;
}

// Builds the whole buildings scene in memory and writes it once at the end.
int Buildings(const std::vector<std::string>& args) {
  // Without an output directory nothing is built and the usage code is returned.
  if (args.empty()) return Usage();
  ScenePack::Scene scene;
  *scene.add_materials() = scenetool::MakeMaterial("Build_Windows", {{"Diffuse", {"BuildingWindows.png"}}});
  *scene.add_materials() = scenetool::MakeMaterial("Build_Palette", {{"Diffuse", {kPaletteTexture}}});
  *scene.add_materials() = scenetool::MakeMaterial("Route_Rail", {{"Diffuse", {"RouteRail.png"}}}, true);
  *scene.add_materials() = scenetool::MakeMaterial("Pick_Shape", {{"Diffuse", {kPaletteTexture}}});

  // Three towers of windows in each city, with one pick box around them.
  std::map<std::string, int> numbers;
  // Three towers around each landmark, then one pick box around them.
  for (const Landmark& l : kLandmarks) {
    // A ground-level frame at the landmark, so the towers rise along local Z.
    const scenetool::Transform frame = SurfaceFrame(l.lat, l.lon, 0.0f);
    // The tallest tower stands on the landmark itself; the others sit at east/north offsets around
    // it.
    const float heights[3] = {950.0f, 650.0f, 450.0f};
    const Ogre::Vector2 offsets[3] = {{0, 0}, {330, -110}, {-240, 260}};
    for (int k = 0; k < 3; ++k) {
      // The pre-increment numbers from 1: the first Europe landmark gives towers 01 to 03, the
      // second 04 to 06.
      const int n = ++numbers[l.continent];
      char name[96];
      // For example "Build_Europe01_LOD0"; the longest continent name still fits easily in 96
      // bytes.
      std::snprintf(name, sizeof name, "Build_%s%02d_LOD0", l.continent, n);
      scenetool::MeshPart tower = Part("Build_Windows");
      // A 220-wide tower that starts 50 below the ground so it meets the curved surface without a
      // gap.
      const float h = heights[k], w = 110.0f;
      // Two window tiles across each wall and one tile per 90 units of height.
      AddBox(tower, {-w, -w, -50.0f}, {w, w, h}, kGrey, 2.0f, h / 90.0f);
      // The frame's rotation is read back into a quaternion, w first.
      const Ogre::Quaternion q(frame.rotation[0], frame.rotation[1], frame.rotation[2], frame.rotation[3]);
      // The offset is rotated from east/north into world space and added to the frame's position,
      // so the tower stands upright at that offset.
      const Ogre::Vector3 at = Ogre::Vector3(frame.position[0], frame.position[1], frame.position[2]) +
                               q * Ogre::Vector3(offsets[k].x, offsets[k].y, 0.0f);
      AddObject(scene, name, "Scene Root", Local(at, q), {tower});
    }
    scenetool::MeshPart pick = Part("Pick_Shape");
    // The tower footprints span x -350 to 440 and y -220 to 370, inside this box; its top at 1000
    // clears the tallest tower at 950.
    AddBox(pick, {-400, -280, -50}, {500, 420, 1000}, kWhite);
    // The pick box uses the landmark's frame itself, so it lines up with the towers.
    AddObject(scene, std::string("HB_") + l.pick, "Scene Root", frame, {pick});
  }

  // The wheel by the river in London: rim, spokes and legs on a node whose
  // local Y is the axle, so that a turn about Y turns the wheel; the cabins
  // hang from the rim and turn back by their own speed.
  {
    // wheel is the rim's radius; the hub is lifted to wheel + 150, so the bottom of the rim is 150
    // above the ground.
    const float lat = 51.503f, lon = -0.120f, wheel = 400.0f;
    scenetool::Transform frame = SurfaceFrame(lat, lon, wheel + 150.0f);
    // Axle east-west: local Y = east, Z = up, X = Y x Z.
    const Ogre::Quaternion surface(frame.rotation[0], frame.rotation[1], frame.rotation[2], frame.rotation[3]);
    // The ground frame's east and up, in world space.
    const Ogre::Vector3 east = surface * Ogre::Vector3::UNIT_X, up = surface * Ogre::Vector3::UNIT_Z;
    // New axes: X = east × up, Y = east (the axle) and Z = up; the rim lies in this frame's XZ
    // plane, so a turn about Y turns it.
    const Ogre::Quaternion q(east.crossProduct(up), east, up);
    frame.rotation = {q.w, q.x, q.y, q.z};
    scenetool::MeshPart rim = Part("Build_Palette");
    // The rim is 32 short boxes, all merged into one part.
    const int segments = 32;
    for (int i = 0; i < segments; ++i) {
      // Consecutive angles of the ring, 360 / 32 = 11.25 degrees apart.
      const float a0 = 2 * kPi * i / segments, a1 = 2 * kPi * (i + 1) / segments;
      // Both ends lie on the circle in the XZ plane, perpendicular to the axle.
      const Ogre::Vector3 p0(std::cos(a0) * wheel, 0, std::sin(a0) * wheel), p1(std::cos(a1) * wheel, 0, std::sin(a1) * wheel);
      const Ogre::Vector3 mid = (p0 + p1) * 0.5f;
      // Half the chord plus 10, so neighbouring pieces overlap at the joints without gaps.
      const float half = p0.distance(p1) * 0.5f + 10.0f;
      // A short box along the rim between the two points.
      const Ogre::Vector3 dir = (p1 - p0).normalisedCopy();
      scenetool::MeshPart piece = Part("Build_Palette");
      // A 60-wide box whose length runs along local X before being rotated.
      AddBox(piece, {-half, -30, -18}, {half, 30, 18}, kWhite);
      // A turn of θ about Y takes X to (cos θ, 0, -sin θ), so θ = atan2(-dir.z, dir.x) lines the
      // box up with the chord.
      const Ogre::Quaternion r(Ogre::Radian(std::atan2(-dir.z, dir.x)), Ogre::Vector3::UNIT_Y);
      // The rotation and the offset to the chord's midpoint are baked into the vertices, because
      // every piece is merged into the one rim part.
      for (size_t v = 0; v < piece.positions.size(); ++v) {
        const Ogre::Vector3 w = mid + r * Ogre::Vector3(piece.positions[v][0], piece.positions[v][1], piece.positions[v][2]);
        const Ogre::Vector3 nrm = r * Ogre::Vector3(piece.normals[v][0], piece.normals[v][1], piece.normals[v][2]);
        piece.positions[v] = {w.x, w.y, w.z};
        piece.normals[v] = {nrm.x, nrm.y, nrm.z};
      }
      // The piece's indices start at 0 and are shifted by the rim's vertex count before being
      // appended.
      const uint32_t base = static_cast<uint32_t>(rim.positions.size());
      if (rim.texCoords.empty()) rim.texCoords.resize(1);
      rim.positions.insert(rim.positions.end(), piece.positions.begin(), piece.positions.end());
      rim.normals.insert(rim.normals.end(), piece.normals.begin(), piece.normals.end());
      rim.texCoords[0].insert(rim.texCoords[0].end(), piece.texCoords[0].begin(), piece.texCoords[0].end());
      for (uint32_t idx : piece.indices) rim.indices.push_back(base + idx);
      // Every fourth segment adds a spoke: 8 spokes, at 0, 45, 90 degrees and so on.
      if (i % 4 == 0) {
        // A spoke from the hub to the rim.
        scenetool::MeshPart spoke = Part("Build_Palette");
        // The spoke runs along +X from the hub out to the rim.
        AddBox(spoke, {0, -12, -12}, {wheel, 12, 12}, kGrey);
        // A turn of -a0 about Y takes +X to (cos a0, 0, sin a0), the rim point at angle a0.
        const Ogre::Quaternion s(Ogre::Radian(-a0), Ogre::Vector3::UNIT_Y);
        // Taken after the rim piece is appended, so the spoke's indices point past it.
        const uint32_t b2 = static_cast<uint32_t>(rim.positions.size());
        for (size_t v = 0; v < spoke.positions.size(); ++v) {
          const Ogre::Vector3 w = s * Ogre::Vector3(spoke.positions[v][0], spoke.positions[v][1], spoke.positions[v][2]);
          const Ogre::Vector3 nrm = s * Ogre::Vector3(spoke.normals[v][0], spoke.normals[v][1], spoke.normals[v][2]);
          rim.positions.push_back({w.x, w.y, w.z});
          rim.normals.push_back({nrm.x, nrm.y, nrm.z});
          rim.texCoords[0].push_back(spoke.texCoords[0][v]);
        }
        for (uint32_t idx : spoke.indices) rim.indices.push_back(b2 + idx);
      }
    }
    const std::string wheelName = "Rotation_LondonEye01";
    AddObject(scene, wheelName, "Scene Root", frame, {rim});
    // Eight cabins 45 degrees apart, at the same angles as the spoke ends.
    for (int c = 0; c < 8; ++c) {
      const float a = 2 * kPi * c / 8;
      scenetool::MeshPart cabin = Part("Build_Palette");
      // Red and glass alternate; each cabin hangs from z 0 down to -100 below its rim point.
      AddBox(cabin, {-45, -35, -100}, {45, 35, 0}, c % 2 ? kGlass : kRed);
      char name[80];
      // For example "Rotation_LondonEye01_ferriswheelcab01".
      std::snprintf(name, sizeof name, "%s_ferriswheelcab%02d", wheelName.c_str(), c + 1);
      // Parented to the wheel, so each position is in the wheel's frame and the cabins travel with
      // the rim when the wheel turns.
      AddObject(scene, name, wheelName, Local({std::cos(a) * wheel, 0, std::sin(a) * wheel}), {cabin});
    }
    // The legs stand still beside the wheel.
    scenetool::MeshPart legs = Part("Build_Palette");
    // Placed in the ground frame, not the wheel's frame, so the legs do not turn; they reach from
    // 60 below ground to the hub's height.
    AddBox(legs, {-40, -260, -60}, {40, -200, wheel + 150}, kGrey);
    AddBox(legs, {-40, 200, -60}, {40, 260, wheel + 150}, kGrey);
    AddObject(scene, "Build_LondonEye_legs", "Scene Root", SurfaceFrame(lat, lon, 0.0f), {legs});
    scenetool::MeshPart pick = Part("Pick_Shape");
    // The top at 2 · 400 + 250 = 1050 is 100 above the top of the rim at 950.
    AddBox(pick, {-wheel - 100, -300, -60}, {wheel + 100, 300, 2 * wheel + 250}, kWhite);
    AddObject(scene, "AS_London Eye", "Scene Root", SurfaceFrame(lat, lon, 0.0f), {pick});
  }

  // The railway, drawn as a route and picked along its course; the picker
  // takes the numbered shape of its name.
  {
    // Every railway object is placed at the first station, and Ribbon makes the vertices relative
    // to it.
    Ogre::Vector3 origin;
    LatLongToSpherePoint(origin, kRailway[0][0], kRadius, kRailway[0][1]);
    // 11 points.
    const size_t n = sizeof kRailway / sizeof kRailway[0];
    // The drawn route is 240 wide and lifted 25.
    AddObject(scene, "Route_Transsib01", "Scene Root", Local(origin),
              {Ribbon("Route_Rail", kRailway, n, 120.0f, 25.0f, origin)});
    // The pick ribbon along the whole route is 800 wide and lifted 30, above the drawn route.
    AddObject(scene, "HB_Transsib_route", "Scene Root", Local(origin),
              {Ribbon("Pick_Shape", kRailway, n, 400.0f, 30.0f, origin)});
    // Only the first two points are used: a 1000-wide pick over the first segment alone.
    AddObject(scene, "HB_Transsib01", "Scene Root", Local(origin),
              {Ribbon("Pick_Shape", kRailway, 2, 500.0f, 30.0f, origin)});
  }

  // An oil pump in Texas: the beam nods by its node animation, the post
  // stands; the dummy names the pumps of its field.
  {
    const float lat = 31.85f, lon = -102.37f;
    // The post's ground frame; the dummy marker reuses it below.
    scenetool::Transform post = SurfaceFrame(lat, lon, 0.0f);
    scenetool::MeshPart postPart = Part("Build_Palette");
    // The 420-tall post ends just under the beam's pivot at 430.
    AddBox(postPart, {-50, -50, -20}, {50, 50, 420}, kBlack);
    AddObject(scene, "Pump_Texas01_Post", "Scene Root", post, {postPart});
    const scenetool::Transform pivot = SurfaceFrame(lat, lon, 430.0f);
    const Ogre::Quaternion base(pivot.rotation[0], pivot.rotation[1], pivot.rotation[2], pivot.rotation[3]);
    // Each keyframe pairs a time with a full transform; all of them keep the pivot's position and
    // change only the rotation.
    std::vector<std::pair<int, scenetool::Transform>> frames;
    // Nine keys at 0, 250, … 2000; the first and last angles are both sin 0 = 0 and sin 2π ≈ 0, so
    // the nod loops smoothly. The angle peaks at +0.35 radians at i = 2 and -0.35 at i = 6.
    for (int i = 0; i <= 8; ++i) {
      const float angle = 0.35f * std::sin(2 * kPi * i / 8);
      // The tilt is applied after the surface rotation, so it is about the local east axis and the
      // beam rocks in the north–up plane.
      const Ogre::Quaternion q = base * Ogre::Quaternion(Ogre::Radian(angle), Ogre::Vector3::UNIT_X);
      scenetool::Transform t = pivot;
      t.rotation = {q.w, q.x, q.y, q.z};
      frames.emplace_back(i * 250, t);
    }
    scenetool::MeshPart beam = Part("Build_Palette");
    // The beam lies along local Y, 760 long, centred on the pivot.
    AddBox(beam, {-35, -380, -35}, {35, 380, 35}, kOrange);
    // A head block at the +Y end hangs down below the beam.
    AddBox(beam, {-60, 330, -200}, {60, 420, 40}, kOrange);
    *scene.add_geom_objects() = scenetool::MakeObject(scenetool::MakeProperties("Pump_Texas01", "Scene Root", frames),
                                                      {{0, {beam}}});
    // A small box at the post's frame to carry the dummy's name.
    scenetool::MeshPart marker = Part("Build_Palette");
    AddBox(marker, {-5, -5, -5}, {5, 5, 5}, kBlack);
    AddObject(scene, "Pump_Dummy01_Texas", "Scene Root", post, {marker});
  }

  // The fountain in Las Vegas: a white column that breathes with noise.
  {
    scenetool::MeshPart water = Part("Build_Palette");
    // A 240-square column 600 tall, placed at ground level.
    AddBox(water, {-120, -120, 0}, {120, 120, 600}, kWhite);
    AddObject(scene, "Build_Las Vegas_fountain01", "Scene Root", SurfaceFrame(36.1126f, -115.1767f, 0.0f), {water});
  }

  // The output file name is fixed; the directory comes from the command line.
  Save(scene, args[0] + "/buildings_LOD.SSS");
  return 0;
}

// ---- ships ------------------------------------------------------------------------

struct SeaRoute {
  // Centre and half-extents of the loop, in degrees of latitude and longitude.
  float lat, lon, radiusLat, radiusLon;
};
// Loops on the open sea, well away from every coast.
const SeaRoute kShipRoutes[] = {
    {38.0f, -42.0f, 6.0f, 12.0f}, {28.0f, -150.0f, 7.0f, 14.0f}, {-22.0f, 78.0f, 6.0f, 10.0f},
    {-28.0f, -18.0f, 6.0f, 10.0f}, {5.0f, -120.0f, 6.0f, 12.0f}};
// Narrow in latitude, 1.5 degrees against 8 in longitude, so the loops stay in a thin band at high
// latitude.
const SeaRoute kIcebreakerRoutes[] = {{74.5f, 38.0f, 1.5f, 8.0f}, {-66.0f, -35.0f, 1.5f, 8.0f}};

// A route is ten empty objects whose positions are its waypoints around an ellipse in latitude and
// longitude.
void AddRoute(ScenePack::Scene& scene, const std::string& prefix, int number, const SeaRoute& r) {
  const int points = 10;
  for (int p = 0; p < points; ++p) {
    // 36 degrees apart around the loop.
    const float a = 2 * kPi * p / points;
    Ogre::Vector3 v;
    // Point 1 (a = 0) is the easternmost at the centre's latitude; as a grows, latitude rises
    // first. Waypoints lie on the surface, radius kRadius.
    LatLongToSpherePoint(v, r.lat + r.radiusLat * std::sin(a), kRadius, r.lon + r.radiusLon * std::cos(a));
    char name[64];
    // For example "Ship_Route01_01"; route and point numbers both count from 1.
    std::snprintf(name, sizeof name, "%s%02d_%02d", prefix.c_str(), number, p + 1);
    *scene.add_geom_objects() =
        scenetool::MakeObject(scenetool::MakeProperties(name, "Scene Root", {{0, Local(v)}}), {});
  }
}

// A ship: bow along local +Y, deck up along +Z; the wake trails behind
// along -Y and the pick volume wraps the hull.
void AddShip(ScenePack::Scene& scene, const std::string& name, int wakeNumber, bool icebreaker) {
  // Icebreakers are shorter and wider: 420 by 70, against 560 by 60.
  const float length = icebreaker ? 420.0f : 560.0f, beam = icebreaker ? 70.0f : 60.0f;
  scenetool::MeshPart hull = Part("Ship_Palette");
  const float l = length * 0.5f;
  // A pentagonal hull with a square stern and a bow pointed at (0, l), from 20 below the waterline
  // to 25 above.
  AddPrism(hull, {{-beam, -l}, {beam, -l}, {beam, l * 0.55f}, {0, l}, {-beam, l * 0.55f}}, -20.0f, 25.0f,
           icebreaker ? kRed : kDarkBlue);
  // The superstructure stands at the stern, from -0.95l to -0.55l, up to 110.
  AddPrism(hull, {{-beam * 0.8f, -l * 0.95f}, {beam * 0.8f, -l * 0.95f}, {beam * 0.8f, -l * 0.55f},
                  {-beam * 0.8f, -l * 0.55f}},
           25.0f, 110.0f, kWhite);
  if (!icebreaker) {
    // Containers on the deck.
    for (int i = 0; i < 4; ++i) {
      // Blocks start at -0.45l and step 0.16 of the length, each 0.13 long; for a ship 560 long
      // that is y = -126, -36.4, 53.2 and 142.8.
      const float y = -l * 0.45f + i * length * 0.16f;
      AddBox(hull, {-beam * 0.7f, y, 25.0f}, {beam * 0.7f, y + length * 0.13f, 70.0f},
             i % 2 ? kOrange : kRed);
    }
  } else {
    // A single yellow post on top of the icebreaker's superstructure.
    AddBox(hull, {-10, -l * 0.8f, 110.0f}, {10, -l * 0.7f, 170.0f}, kYellow);
  }
  // A default-constructed transform is used for the root and every child, so the children sit at
  // the ship node's origin.
  scenetool::Transform identity;
  *scene.add_geom_objects() =
      scenetool::MakeObject(scenetool::MakeProperties(name, "Scene Root", {{0, identity}}), {});
  AddObject(scene, name + "_Body", name, identity, {hull});

  scenetool::MeshPart wake = Part("Ship_Wake");
  wake.texCoords.resize(1);
  // The wake trails 2.2 ship lengths behind the ship.
  const float wakeLength = length * 2.2f;
  // It starts 40 forward of the stern, so its leading edge is under the hull.
  const float wakeY0 = -l + 40.0f;
  // A trapezoid widening from 0.9 of the beam at the stern to 3.5 at its far end, 2 above the
  // water.
  wake.positions = {{-beam * 0.9f, wakeY0, 2}, {beam * 0.9f, wakeY0, 2},
                    {beam * 3.5f, wakeY0 - wakeLength, 2}, {-beam * 3.5f, wakeY0 - wakeLength, 2}};
  wake.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  // u runs across the wake and v from 0 to 2, so the wave texture repeats twice along its length.
  wake.texCoords[0] = {{0, 0}, {1, 0}, {1, 2}, {0, 2}};
  // Clockwise seen from above, the front side under the same rule as AddBox.
  wake.indices = {0, 1, 2, 0, 2, 3};
  char wakeName[32];
  // The wake number counts across both kinds of ship: ShipWaves01 to 04 for the ships, 05 and 06
  // for the icebreakers.
  std::snprintf(wakeName, sizeof wakeName, "ShipWaves%02d", wakeNumber);
  AddObject(scene, wakeName, name, identity, {wake});

  scenetool::MeshPart volume = Part("Ship_Palette");
  // 1.2 beams to each side and 5% past bow and stern, from below the keel to above the
  // superstructure.
  AddBox(volume, {-beam * 1.2f, -l * 1.05f, -25.0f}, {beam * 1.2f, l * 1.05f, 120.0f}, kWhite);
  AddObject(scene, "HV_" + name, name, identity, {volume});
}

// Four ships, two icebreakers and their routes, all written to a single file.
int Ships(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  ScenePack::Scene scene;
  *scene.add_materials() = scenetool::MakeMaterial("Ship_Palette", {{"Diffuse", {kPaletteTexture}}});
  *scene.add_materials() = scenetool::MakeMaterial("Ship_Wake", {{"DiffuseAlpha", {"ShipWaves.png"}}}, true);
  // Shared by both loops, so wake numbers never repeat.
  int wake = 0;
  for (int i = 1; i <= 4; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Ship%02d", i);
    AddShip(scene, name, ++wake, false);
  }
  for (int i = 1; i <= 2; ++i) {
    char name[20];
    std::snprintf(name, sizeof name, "Icebreaker%02d", i);
    AddShip(scene, name, ++wake, true);
  }
  // Route numbers restart for the icebreakers: Ship_Route01 to 05 and Icebreaker_Route01 to 02.
  int r = 0;
  for (const SeaRoute& route : kShipRoutes) AddRoute(scene, "Ship_Route", ++r, route);
  r = 0;
  for (const SeaRoute& route : kIcebreakerRoutes) AddRoute(scene, "Icebreaker_Route", ++r, route);
  Save(scene, args[0] + "/ships.SSS");
  return 0;
}

// ---- planes -----------------------------------------------------------------------

// An airliner: nose along local +Z, up along +Y, wings along X; contrail
// emitters behind the engines and navigation lights at the wing tips and
// the tail.
void AddPlane(ScenePack::Scene& scene, const std::string& model, bool fourEngines, float span, float length) {
  // For example "Plane_Jet_01"; the dummies and lights are parented to it.
  const std::string name = "Plane_" + model + "_01";
  // The material name matches the ones made in Planes, Plane_Jet and Plane_Turboprop, both
  // textured with the liveries.
  scenetool::MeshPart body = Part("Plane_" + model);
  // For the jet (length 320), l = 160 and the fuselage half-thickness r = 17.6.
  const float l = length * 0.5f, r = length * 0.055f;
  // The fuselage runs from the tail at -l to 0.85l, where the narrower nose takes over.
  AddBox(body, {-r, -r, -l}, {r, r, l * 0.85f}, kWhite);
  AddBox(body, {-r * 0.6f, -r * 0.6f, l * 0.85f}, {r * 0.6f, r * 0.4f, l}, kWhite);
  // Wings and tail planes, thin boxes.
  AddBox(body, {-span * 0.5f, -r * 0.3f, -length * 0.08f}, {span * 0.5f, r * 0.05f, length * 0.12f}, kWhite);
  // The tail planes span 0.36 of the wing span at the very back.
  AddBox(body, {-span * 0.18f, -r * 0.1f, -l}, {span * 0.18f, r * 0.1f, -l + length * 0.1f}, kWhite);
  // The fin rises from the top of the fuselage to r + 0.16 of the length.
  AddBox(body, {-r * 0.15f, r, -l}, {r * 0.15f, r + length * 0.16f, -l + length * 0.14f}, kWhite);
  // The livery: the texture's rows are the airlines; the tail and engines take
  // the row's colour through the v coordinate.
  // The fin and the tail planes carry the airline colour (right half).
  const size_t perBox = 24;
  // Each box adds 24 vertices, so the first 72 belong to the fuselage, nose and wing and take u =
  // 0.25; the rest take u = 0.75. v = 0.5 / 12 is the middle of the first of twelve rows, pixel 4
  // of 96.
  for (size_t v = 0; v < body.texCoords[0].size(); ++v)
    body.texCoords[0][v] = {v < 3 * perBox ? 0.25f : 0.75f, 0.5f / 12.0f};
  scenetool::Transform identity;
  AddObject(scene, name, "Scene Root", identity, {body});

  // The two engine counts give dummy names numbered 1 to 4 or 1 to 2.
  const int engines = fourEngines ? 4 : 2;
  for (int e = 0; e < engines; ++e) {
    // Four engines sit at x = -0.2, -0.36, +0.2 and +0.36 of the span (±60 and ±108 for the jet);
    // two sit at ±0.25 of the span (±60 for the turboprop).
    const float x = (fourEngines ? (e < 2 ? -1.0f : 1.0f) * (e % 2 ? 0.36f : 0.2f) : (e ? 0.25f : -0.25f)) * span;
    char dummy[64];
    // For example "Dummy_Jet01_1".
    std::snprintf(dummy, sizeof dummy, "Dummy_%s01_%d", model.c_str(), e + 1);
    *scene.add_geom_objects() = scenetool::MakeObject(
        scenetool::MakeProperties(dummy, name, {{0, Local({x, -r * 0.4f, -length * 0.05f})}}), {});
  }
  struct Light {
    const char* suffix;
    Ogre::Vector3 at;
  } lights[] = {{"Red01", {-span * 0.5f, 0, 0}},
                {"White01", {0, r + length * 0.16f, -l}},
                {"Light01", {span * 0.5f, 0, 0}}};
  for (const Light& light : lights) {
    // The material is picked by the suffix's first letter: 'R' gives red, so "White01" and
    // "Light01" both get white.
    scenetool::MeshPart quad = Part(std::string("Plane_light_") + (light.suffix[0] == 'R' ? "red" : "white"));
    // The quad's half-size grows with the plane: 38.4 for the jet.
    const float h = length * 0.12f;
    // A flat square in the local XZ plane facing +Y, centred on the light's position.
    quad.positions = {{-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h}};
    quad.normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    // Both u and v run from 1 to 0 over the quad.
    quad.texCoords = {{{1, 1}, {0, 1}, {0, 0}, {1, 0}}};
    quad.indices = {0, 1, 2, 0, 2, 3};
    // For example "bb2_Jet01_Red01".
    AddObject(scene, "bb2_" + model + "01_" + light.suffix, name, Local(light.at), {quad});
  }
}

int Planes(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  ScenePack::Scene scene;
  *scene.add_materials() = scenetool::MakeMaterial("Plane_Jet", {{"Diffuse", {"PlaneLiveries.png"}}});
  *scene.add_materials() = scenetool::MakeMaterial("Plane_Turboprop", {{"Diffuse", {"PlaneLiveries.png"}}});
  *scene.add_materials() = scenetool::MakeMaterial("Plane_light_red", {{"DiffuseAlpha", {"PlaneLightRed.png"}}}, true);
  *scene.add_materials() =
      scenetool::MakeMaterial("Plane_light_white", {{"DiffuseAlpha", {"PlaneLightWhite.png"}}}, true);
  // The jet has four engines, a span of 300 and a length of 320; the turboprop two engines, 240
  // and 200.
  AddPlane(scene, "Jet", true, 300.0f, 320.0f);
  AddPlane(scene, "Turboprop", false, 240.0f, 200.0f);
  Save(scene, args[0] + "/planes.SSS");
  return 0;
}

// ---- zones ------------------------------------------------------------------------

struct Airport {
  const char* name;
  // Longitude comes first, the order in which Zones writes them.
  float lon, lat;
};
// Large airports; the zone is the box from a point a little south-west of
// each by the spread.
const Airport kAirports[] = {
    {"London Heathrow", -0.95f, 50.97f},     {"Paris Charles de Gaulle", 2.05f, 48.5f},
    {"Frankfurt", 8.07f, 49.53f},            {"Moscow Sheremetyevo", 36.91f, 55.47f},
    {"Dubai International", 54.86f, 24.75f}, {"Singapore Changi", 103.49f, 0.86f},
    {"Beijing Capital", 116.1f, 39.58f},     {"Tokyo Haneda", 139.28f, 35.05f},
    {"Sydney Kingsford Smith", 150.68f, -34.44f}, {"Johannesburg O. R. Tambo", 27.74f, -26.63f},
    {"Cairo International", 30.9f, 29.62f},  {"Sao Paulo Guarulhos", -46.97f, -23.93f},
    {"New York John F. Kennedy", -74.28f, 40.14f}, {"Chicago O'Hare", -88.4f, 41.48f},
    {"Los Angeles International", -118.91f, 33.44f}, {"Mexico City", -99.57f, 18.94f},
    {"Anchorage", -150.5f, 60.67f},          {"Delhi Indira Gandhi", 76.6f, 28.06f},
};

// Writes, for each airport, a name line, a position line and a line of reachable airport indices.
int Zones(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  // Opened in binary so "\n" is written as is on every platform.
  std::ofstream out(args[0] + "/PlaneZones.txt", std::ios::binary);
  const size_t n = sizeof kAirports / sizeof kAirports[0];
  for (size_t i = 0; i < n; ++i) {
    const Airport& a = kAirports[i];
    out << "Z:\t" << a.name << "\n";
    // Longitude, latitude and a constant 1, separated by tabs.
    out << a.lon << "\t" << a.lat << "\t" << 1 << "\n";
    // Every airport 20 to 100 degrees away is reachable.
    Ogre::Vector3 p;
    // Unit vectors, so their dot product is the cosine of the angle between the airports.
    LatLongToSpherePoint(p, a.lat, 1.0f, a.lon);
    std::string reachable;
    for (size_t j = 0; j < n; ++j) {
      Ogre::Vector3 q;
      LatLongToSpherePoint(q, kAirports[j].lat, 1.0f, kAirports[j].lon);
      // The clamp keeps rounding just past ±1 from making acos return NaN.
      const float angle = std::acos(std::clamp(p.dotProduct(q), -1.0f, 1.0f)) * 180.0f / kPi;
      // Both bounds are exclusive; the airport itself is skipped.
      if (j == i || angle <= 20.0f || angle >= 100.0f) continue;
      // Zero-based indices into kAirports, tab-separated, in table order.
      reachable += (reachable.empty() ? "" : "\t") + std::to_string(j);
    }
    // Each airport needs at least one destination; the throw stops the mode and leaves whatever
    // was written so far.
    if (reachable.empty()) throw std::runtime_error(std::string("no airport in range of ") + a.name);
    out << reachable << "\n";
  }
  // A single check at the end covers a failed open as well as failed writes, since either leaves
  // the stream failed.
  if (!out) throw std::runtime_error("cannot write PlaneZones.txt");
  return 0;
}

// ---- textures ---------------------------------------------------------------------

void SaveImage(Ogre::Image& image, const std::string& path) { image.save(path); }

// Generates every texture the three scenes and their materials name.
int Textures(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  // Created first and kept until the function returns, so it spans every image save below.
  scenetool::CodecRoot root("qm_modestool.log", QM_OGRE_PLUGIN_DIR);
  const std::string dir = args[0] + "/";
  {
    // 64 by 8: eight pixels per palette cell, so Cell's centres fall in the middle of each colour.
    Ogre::Image palette(Ogre::PF_BYTE_RGBA, 64, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 64; ++x) palette.setColourAt(kPaletteColours[x / 8], x, y, 0);
    SaveImage(palette, dir + kPaletteTexture);
  }
  {
    // Windows on a concrete wall: one tile is one storey of four windows.
    Ogre::Image windows(Ogre::PF_BYTE_RGBA, 64, 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        // Glass covers x 3 to 12 of every 16 pixels and y 8 to 26 of every 32, so a 64-pixel tile
        // holds 4 windows across and 2 rows.
        const bool glass = (x % 16) >= 3 && (x % 16) <= 12 && (y % 32) >= 8 && (y % 32) <= 26;
        // The window at column x/16 and row y/32 is lit when their sum is a multiple of 3, for
        // example windows (0, 0), (3, 0) and (2, 1).
        const float lit = ((x / 16 + y / 32) % 3 == 0) ? 0.85f : 0.35f;
        windows.setColourAt(glass ? Ogre::ColourValue(lit, lit * 0.95f, lit * 0.6f) : Ogre::ColourValue(0.7f, 0.7f, 0.68f),
                            x, y, 0);
      }
    SaveImage(windows, dir + "BuildingWindows.png");
  }
  {
    // Narrow across, long along the route, matching u across and v along in Ribbon.
    Ogre::Image rail(Ogre::PF_BYTE_RGBA, 16, 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 16; ++x) {
        // The top 4 of every 16 rows are brown ties: four ties per repeat of the texture.
        const bool tie = (y % 16) < 4;
        rail.setColourAt(tie ? Ogre::ColourValue(0.35f, 0.2f, 0.1f) : Ogre::ColourValue(0.95f, 0.75f, 0.1f), x, y, 0);
      }
    SaveImage(rail, dir + "RouteRail.png");
  }
  {
    // Foam: two bright edges and broken water between them.
    Ogre::Image waves(Ogre::PF_BYTE_RGBA, 64, 128);
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 64; ++x) {
        // Pixel centres in 0 to 1.
        const float u = (x + 0.5f) / 64.0f, v = (y + 0.5f) / 128.0f;
        // A Gaussian peak where |u - 0.5| = 0.4, that is at u = 0.1 and 0.9: the two foam edges.
        const float edge = std::exp(-std::pow((std::fabs(u - 0.5f) - 0.4f) * 14.0f, 2.0f));
        // Six bands along v, bent sideways by u so they do not run straight.
        const float foam = 0.5f + 0.5f * std::sin(v * 2 * kPi * 6 + std::sin(u * 9.0f) * 2.0f);
        // The banded foam fades to nothing at u = 0 and 1; the total is clamped into a valid
        // alpha.
        const float a = std::clamp(edge * 0.9f + foam * 0.35f * (1.0f - std::fabs(u - 0.5f) * 2.0f), 0.0f, 1.0f);
        waves.setColourAt(Ogre::ColourValue(0.95f, 0.98f, 1.0f, a), x, y, 0);
      }
    SaveImage(waves, dir + "ShipWaves.png");
  }
  {
    // Twelve airlines a row: the left half is the fuselage white, the right
    // half the airline's colour.
    Ogre::Image liveries(Ogre::PF_BYTE_RGBA, 16, 96);
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 16; ++x) {
        // Twelve rows of 8 pixels; each row's colour comes from three sines of the row index.
        const int row = y / 8;
        const Ogre::ColourValue colour(0.5f + 0.5f * std::sin(row * 1.7f), 0.5f + 0.5f * std::sin(row * 2.3f + 2.0f),
                                       0.5f + 0.5f * std::sin(row * 0.9f + 4.0f));
        // Columns 0 to 7 are white and 8 to 15 the row's colour, the halves that u = 0.25 and 0.75
        // sample in AddPlane.
        liveries.setColourAt(x < 8 ? Ogre::ColourValue(0.96f, 0.96f, 0.97f) : colour, x, y, 0);
      }
    SaveImage(liveries, dir + "PlaneLiveries.png");
  }
  // Both light textures share the same radial falloff and differ only in colour.
  for (const auto& [file, colour] : {std::make_pair("PlaneLightRed.png", Ogre::ColourValue(1.0f, 0.15f, 0.1f)),
                                     std::make_pair("PlaneLightWhite.png", Ogre::ColourValue(1.0f, 1.0f, 0.95f))}) {
    Ogre::Image light(Ogre::PF_BYTE_RGBA, 32, 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        // The distance from the image centre, scaled so it reaches 1 sixteen pixels out.
        const float d = std::hypot(x - 15.5f, y - 15.5f) / 16.0f;
        Ogre::ColourValue c = colour;
        // Alpha is 1 at the centre, falls to 0 at radius 16, and is clamped to 0 in the corners.
        c.a = std::clamp(1.0f - d, 0.0f, 1.0f);
        light.setColourAt(c, x, y, 0);
      }
    SaveImage(light, dir + file);
  }
  {
    // The contrail: white, soft across (v), with puffs along (u).
    Ogre::Image contrail(Ogre::PF_BYTE_RGBA, 64, 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) {
        const float v = (y + 0.5f) / 32.0f, u = (x + 0.5f) / 64.0f;
        // sin² of πv is 0 at both long edges and 1 along the middle.
        const float across = std::pow(std::sin(v * kPi), 2.0f);
        // The puff factor stays between 0.5 and 1, so it dims the trail but never cuts it through.
        const float puffs = 0.75f + 0.25f * std::sin(u * 2 * kPi * 3) * std::sin(v * 2 * kPi * 2 + u * 5.0f);
        contrail.setColourAt(Ogre::ColourValue(1.0f, 1.0f, 1.0f, std::clamp(across * puffs, 0.0f, 1.0f)), x, y, 0);
      }
    // Ogre picks the codec from the file's extension, so this image is written in a different
    // format from the others.
    SaveImage(contrail, dir + "Planes_contrail.dds");
  }
  return 0;
}

}  // namespace

// Each subcommand name maps to one of the mode functions, each taking the remaining arguments with
// the output directory first.
int main(int argc, char** argv) {
  return scenetool::RunTool("qm_modestool", argc, argv, Usage,
                            {{"buildings", Buildings},
                             {"ships", Ships},
                             {"planes", Planes},
                             {"zones", Zones},
                             {"textures", Textures}});
}
