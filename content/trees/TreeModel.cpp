/*
 * Builds a seeded low-poly tree per placement and merges the forest into four batch files of
 * crowns, depth-sorted crowns, branches and trunks. MakeTree makes a tree's parts in model space,
 * where Prism and Part::Quad append the geometry. BuildForest orders the placements by tile, moves
 * each tree onto the globe with one matrix, and feeds every part to its Builder with per-level
 * index lists. A Builder gathers vertices, indices and per-tree records until Close turns them
 * into one chunk. All four builders are closed together, so the group numbers of one tree match
 * across the files.
 */
#include "content/trees/TreeModel.h"

#include <OgreMatrix4.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "FileUtils/MeshBlobWriter.h"

namespace trees {
namespace {

constexpr float kPi = 3.14159265f;

struct Vertex {
  Ogre::Vector3 position, normal;
  float u, v;
};

// A part of one tree in its own space (z up from the ground).
struct Part {
  std::vector<Vertex> vertices;
  std::vector<uint16_t> indices;
  // Appends two triangles, a-b-c and a-c-d, over four new vertices; indices are 16-bit, so a part
  // must stay below 65536 vertices.
  void Quad(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d) {
    const uint16_t base = static_cast<uint16_t>(vertices.size());
    vertices.insert(vertices.end(), {a, b, c, d});
    indices.insert(indices.end(), {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2), base,
                                   static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)});
  }
};

// A prism of `sides` sides from `from` (radius r0) to `to` (radius r1).
void Prism(Part& part, const Ogre::Vector3& from, const Ogre::Vector3& to, float r0, float r1, int sides) {
  // An orthonormal frame around the axis: `side` and `other` span the ring that each cross-section
  // is laid out on.
  const Ogre::Vector3 axis = (to - from).normalisedCopy();
  Ogre::Vector3 side = axis.perpendicular();
  const Ogre::Vector3 other = axis.crossProduct(side);
  const uint16_t base = static_cast<uint16_t>(part.vertices.size());
  // Vertices alternate per side: base+2s is the bottom ring, base+2s+1 the top ring.
  for (int s = 0; s < sides; ++s) {
    const float a = 2 * kPi * s / sides;
    const Ogre::Vector3 n = side * std::cos(a) + other * std::sin(a);
    const float u = static_cast<float>(s) / sides;
    part.vertices.push_back({from + n * r0, n, u, 0.0f});
    // Bark repeats every 6 units along the prism; the trunk from z=-6 to z=20 gets v=26/6≈4.33 at
    // its top.
    part.vertices.push_back({to + n * r1, n, u, (to - from).length() / 6.0f});
  }
  for (int s = 0; s < sides; ++s) {
    const uint16_t a0 = static_cast<uint16_t>(base + 2 * s), a1 = static_cast<uint16_t>(a0 + 1);
    // The modulo joins the last side to the first, so no ring vertex is duplicated.
    const uint16_t b0 = static_cast<uint16_t>(base + 2 * ((s + 1) % sides)), b1 = static_cast<uint16_t>(b0 + 1);
    part.indices.insert(part.indices.end(), {a0, b0, b1, a0, b1, a1});
  }
}

struct TreeParts {
  Part trunk, branches, crown;
};

TreeParts MakeTree(const Placement& p) {
  // Seeded from the placement, so a given placement gives the same tree on every run.
  std::mt19937 random(p.seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  TreeParts t;
  const float height = p.conifer ? 20.0f : 15.0f;
  // Five sides give 10 vertices and 30 indices; the trunk reaches 6 units below the ground plane
  // z=0.
  Prism(t.trunk, Ogre::Vector3(0, 0, -6), Ogre::Vector3(0, 0, height), 1.4f, 0.7f, 5);
  for (int b = 0; b < 3; ++b) {
    // Base angles of 0, 120 and 240 degrees, each pushed up to 60 degrees further by the jitter.
    const float a = 2 * kPi * (b + unit(random) * 0.5f) / 3;
    // Branches start at 0.55, 0.65 and 0.75 of the height; for a conifer (height 20) that is z=11,
    // 13 and 15.
    const Ogre::Vector3 start(0, 0, height * (0.55f + 0.1f * b));
    const Ogre::Vector3 tip = start + Ogre::Vector3(std::cos(a) * 6, std::sin(a) * 6, 6.0f);
    Prism(t.branches, start, tip, 0.5f, 0.15f, 3);
  }
  // Leaf cards in an ellipsoid around the crown's centre, facing outward.
  const Ogre::Vector3 centre(0, 0, p.conifer ? 24.0f : 23.0f);
  const Ogre::Vector3 radii = p.conifer ? Ogre::Vector3(6, 6, 13) : Ogre::Vector3(9, 9, 9);
  const int cards = 14;
  for (int c = 0; c < cards; ++c) {
    Ogre::Vector3 d;
    // Rejection sampling draws a point uniform in the unit ball, and it skips points near the
    // centre so that normalising them stays stable.
    do {
      d = Ogre::Vector3(unit(random) * 2 - 1, unit(random) * 2 - 1, unit(random) * 2 - 1);
    } while (d.squaredLength() > 1.0f || d.squaredLength() < 0.05f);
    // Most cards near the shell, a few inside.
    const float shell = c < 10 ? 0.75f + 0.25f * unit(random) : 0.3f * unit(random);
    const Ogre::Vector3 dir = d.normalisedCopy();
    // The product with `radii` is component-wise, which stretches the unit direction onto the
    // ellipsoid.
    const Ogre::Vector3 at = centre + dir * radii * shell;
    const Ogre::Vector3 facing =
        (dir + Ogre::Vector3(unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f) * 0.8f).normalisedCopy();
    const Ogre::Vector3 s = facing.perpendicular();
    // A random spin about the facing axis, so the cards are not all aligned.
    const Ogre::Quaternion turn(Ogre::Radian(unit(random) * 2 * kPi), facing);
    const Ogre::Vector3 e1 = turn * s, e2 = facing.crossProduct(e1);
    const float half = (p.conifer ? 4.5f : 5.5f);
    // Mostly up, a little outward: the canopy takes the light much as the
    // ground under it does, only somewhat rounder at the crowns' sides.
    const Ogre::Vector3 n = (dir + Ogre::Vector3::UNIT_Z * 1.5f).normalisedCopy();
    t.crown.Quad({at - e1 * half - e2 * half, n, 0, 1}, {at + e1 * half - e2 * half, n, 1, 1},
                 {at + e1 * half + e2 * half, n, 1, 0}, {at - e1 * half + e2 * half, n, 0, 0});
  }
  return t;
}

// One kind of part for all trees of a file.
struct Builder {
  treebatch::File file;
  std::string prefix;
  std::string texture;
  uint16_t alphaFunction = 1, alphaValue = 0;

  // Vertices of the batch being filled.
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> indices;
  uint32_t vertexCount = 0;
  // Minimum x, y, z, then maximum x, y, z; they start inverted so the first vertex sets them.
  float bounds[6] = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
  std::vector<treebatch::Record> records;

  Builder(const std::string& p, const std::string& tex, uint16_t fn, uint16_t value)
      : prefix(p), texture(tex), alphaFunction(fn), alphaValue(value) {
    // Three levels, matching the three index lists every caller passes to Add.
    file.levelCount = 3;
    file.shared = true;
  }

  // Adds one tree's part; `lists` are per level, relative to the part.
  void Add(const Part& part, const Ogre::Matrix4& m, const Ogre::Quaternion& q,
           const std::vector<std::vector<uint16_t>>& lists) {
    // The offset is taken to 16 bits: a batch must stay below 65536 vertices (400 trees of 56
    // crown vertices give 22,400).
    const uint16_t base = static_cast<uint16_t>(vertexCount);
    Ogre::AxisAlignedBox local;
    for (const Vertex& v : part.vertices) {
      local.merge(v.position);
      const Ogre::Vector3 p = m * v.position;
      const Ogre::Vector3 n = (q * v.normal).normalisedCopy();
      // Eight floats, a 32-byte stride, laid out as the offsets 0, 12 and 24 that Close declares.
      const float record[8] = {p.x, p.y, p.z, n.x, n.y, n.z, v.u, v.v};
      const auto* b = reinterpret_cast<const uint8_t*>(record);
      bytes.insert(bytes.end(), b, b + sizeof record);
      for (int i = 0; i < 3; ++i) {
        bounds[i] = std::min(bounds[i], p[i]);
        bounds[3 + i] = std::max(bounds[3 + i], p[i]);
      }
    }
    vertexCount += static_cast<uint32_t>(part.vertices.size());
    for (uint16_t i : part.indices) indices.push_back(static_cast<uint32_t>(base + i));
    treebatch::Record r;
    // The record names the chunk it will land in, since groupCount only rises in Close.
    r.group = file.groupCount;
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 4; ++col) r.transform[row * 4 + col] = m[row][col];
    Ogre::AxisAlignedBox world;
    // The world box is built from the eight transformed corners of the local box, so it bounds the
    // part after rotation.
    for (const Ogre::Vector3& corner : local.getAllCorners()) world.merge(m * corner);
    for (int i = 0; i < 3; ++i) {
      r.localMin[i] = local.getMinimum()[i];
      r.localMax[i] = local.getMaximum()[i];
      r.worldMin[i] = world.getMinimum()[i];
      r.worldMax[i] = world.getMaximum()[i];
    }
    for (const auto& list : lists) {
      std::vector<uint16_t> shifted;
      // The lists are relative to the part; adding `base` moves them into the batch's index space.
      for (uint16_t i : list) shifted.push_back(static_cast<uint16_t>(base + i));
      r.lists.push_back(std::move(shifted));
    }
    records.push_back(std::move(r));
  }

  void Close() {
    // An empty builder writes no chunk and leaves the group number unchanged.
    if (records.empty()) return;
    BlobSubMesh s;
    s.operation = 4;
    s.indexSize = 2;
    s.indices = indices;
    s.elements = {{0, 0, 2 /* float3 */, 1 /* position */, 0},
                  {12, 0, 2 /* float3 */, 4 /* normal */, 0},
                  {24, 0, 1 /* float2 */, 7 /* texture coordinates */, 0}};
    s.vertexCount = vertexCount;
    s.buffers = {{32, bytes}};
    treebatch::Chunk chunk;
    chunk.meshName = prefix + std::to_string(file.groupCount);
    chunk.overrides = {{"Diffuse", texture}};
    chunk.alphaFunction = alphaFunction;
    chunk.alphaValue = alphaValue;
    // The bounds cover the batch's world positions, not its local ones.
    AppendMeshBlob(chunk.blob, {s}, bounds);
    file.chunks.push_back(std::move(chunk));
    file.records.push_back(std::move(records));
    ++file.groupCount;
    // Everything is reset for the next batch; `file` keeps the chunks and records already closed.
    bytes.clear();
    indices.clear();
    records.clear();
    vertexCount = 0;
    for (int i = 0; i < 3; ++i) bounds[i] = 1e30f, bounds[3 + i] = -1e30f;
  }
};

// Flattens the local positions to x,y,z triples for ThinCrown.
std::vector<float> LocalXyz(const Part& part) {
  std::vector<float> out;
  for (const Vertex& v : part.vertices) out.insert(out.end(), {v.position.x, v.position.y, v.position.z});
  return out;
}

}  // namespace

std::vector<uint16_t> ThinCrown(const std::vector<uint16_t>& list, const std::vector<float>& xyz, uint16_t base,
                                const float mn[3], const float mx[3], float f) {
  // The ellipsoid is centred on the box in x and y but on its floor in z, with radii of f times
  // half the width and f times the full height. With f=2, even a box corner gives
  // 0.25+0.25+0.25=0.75, so every triangle is dropped.
  const float s[3] = {mx[0] - mn[0], mx[1] - mn[1], mx[2] - mn[2]};
  const float centre[3] = {mn[0] + s[0] / 2, mn[1] + s[1] / 2, mn[2]};
  const float radii[3] = {f * s[0] / 2, f * s[1] / 2, f * s[2]};
  std::vector<uint16_t> kept;
  // A trailing incomplete triangle is ignored.
  for (size_t t = 0; t + 2 < list.size(); t += 3) {
    float m = 0;
    for (int i = 0; i < 3; ++i) {
      float c = 0;
      // `base` is subtracted so that batch-relative indices can address the part's own positions.
      for (int k = 0; k < 3; ++k) c += xyz[3 * static_cast<size_t>(list[t + k] - base) + i];
      const float q = (c / 3 - centre[i]) / radii[i];
      m += q * q;
    }
    // The test is written as !(m <= 1) so that a NaN distance keeps the triangle.
    if (!(m <= 1.0f)) kept.insert(kept.end(), list.begin() + static_cast<std::ptrdiff_t>(t),
                                  list.begin() + static_cast<std::ptrdiff_t>(t + 3));
  }
  return kept;
}

Forest BuildForest(const std::vector<Placement>& placements) {
  // Neighbours share batches: trees ordered by tiles.
  std::vector<size_t> order(placements.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto tile = [&](size_t i) {
    const Placement& p = placements[i];
    // floor makes negative coordinates fall in the tile below: latitude -5 is tile -1.
    return std::make_pair(static_cast<int>(std::floor(p.lat / kBatchTileDegrees)),
                          static_cast<int>(std::floor(p.lon / kBatchTileDegrees)));
  };
  // Stable, so trees with equal tile and longitude keep their input order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (tile(a) != tile(b)) return tile(a) < tile(b);
    return placements[a].lon < placements[b].lon;
  });

  Builder crowns("Trees_leaves_EEM_", "TreeLeaves.png", 7, 128);
  Builder sorted("Trees_leaves_EEM_", "TreeLeaves.png", 7, 128);
  Builder branches("Trees_braches_EEM_", "TreeBark.png", 1, 0);
  Builder trunks("Trees_trunks_EEM_", "TreeBark.png", 1, 0);
  uint32_t inBatch = 0;
  std::pair<int, int> lastTile{INT32_MIN, INT32_MIN};
  for (size_t i : order) {
    // A batch is closed when it is full or the next tree is in another tile; the check on inBatch
    // means the sentinel tile never closes an empty batch.
    if (inBatch == kTreesPerBatch || (inBatch && tile(i) != lastTile)) {
      for (Builder* b : {&crowns, &sorted, &branches, &trunks}) b->Close();
      inBatch = 0;
    }
    lastTile = tile(i);
    const Placement& p = placements[i];
    const float lat = static_cast<float>(p.lat) * kPi / 180, lon = static_cast<float>(p.lon) * kPi / 180;
    // Longitude 0 lies toward -Y, Z is the pole (as the globe).
    const Ogre::Vector3 up(std::cos(lat) * std::sin(lon), -std::cos(lat) * std::cos(lon), std::sin(lat));
    // The yaw turns the model about its own Z first, then Z is turned onto `up`; UNIT_X is the
    // fallback axis when `up` is opposite Z.
    const Ogre::Quaternion q = Ogre::Vector3::UNIT_Z.getRotationTo(up, Ogre::Vector3::UNIT_X) *
                               Ogre::Quaternion(Ogre::Radian(static_cast<float>(p.yaw)), Ogre::Vector3::UNIT_Z);
    Ogre::Matrix4 m;
    // The tree's foot is placed at `radius` along `up`, with a uniform scale.
    m.makeTransform(up * static_cast<float>(p.radius), Ogre::Vector3(static_cast<float>(p.scale)), q);

    const TreeParts t = MakeTree(p);
    // Crowns: every level from the full list, thinned by the crown's box.
    Ogre::AxisAlignedBox box;
    for (const Vertex& v : t.crown.vertices) box.merge(v.position);
    const float mn[3] = {box.getMinimum().x, box.getMinimum().y, box.getMinimum().z};
    const float mx[3] = {box.getMaximum().x, box.getMaximum().y, box.getMaximum().z};
    const std::vector<float> xyz = LocalXyz(t.crown);
    // Level 0 is the full list; the thinned lists are computed in model space with base 0.
    std::vector<std::vector<uint16_t>> crownLists{t.crown.indices};
    for (int level = 1; level < 3; ++level)
      crownLists.push_back(ThinCrown(t.crown.indices, xyz, 0, mn, mx, kCrownRadiusFactor[level]));
    crowns.Add(t.crown, m, q, crownLists);

    // The same crown drawn from the inside out.
    std::vector<std::pair<float, size_t>> byDistance;
    // Triangles are ranked by the squared distance of their centroid from the model origin at the
    // trunk's foot, not from the crown's centre.
    for (size_t k = 0; k + 2 < t.crown.indices.size(); k += 3) {
      Ogre::Vector3 c = Ogre::Vector3::ZERO;
      for (int j = 0; j < 3; ++j) c += t.crown.vertices[t.crown.indices[k + j]].position;
      byDistance.emplace_back((c / 3).squaredLength(), k);
    }
    // Ties in distance keep their original order, because the pairs compare on k next.
    std::stable_sort(byDistance.begin(), byDistance.end());
    std::vector<uint16_t> outward;
    for (const auto& [d, k] : byDistance)
      outward.insert(outward.end(), t.crown.indices.begin() + static_cast<std::ptrdiff_t>(k),
                     t.crown.indices.begin() + static_cast<std::ptrdiff_t>(k + 3));
    std::vector<std::vector<uint16_t>> sortedLists{outward};
    for (int level = 1; level < 3; ++level)
      sortedLists.push_back(ThinCrown(outward, xyz, 0, mn, mx, kCrownRadiusFactor[level]));
    sorted.Add(t.crown, m, q, sortedLists);

    // Branches are drawn in full at levels 0 and 1 and not at all at level 2.
    branches.Add(t.branches, m, q, {t.branches.indices, t.branches.indices, {}});
    // Far trunks keep three of their five sides; at the farthest level, as
    // the crowns and branches, they are not drawn.
    std::vector<uint16_t> three(t.trunk.indices.begin(), t.trunk.indices.begin() + 18);
    trunks.Add(t.trunk, m, q, {t.trunk.indices, three, {}});
    ++inBatch;
  }
  // Flushes the last, partly filled batch.
  for (Builder* b : {&crowns, &sorted, &branches, &trunks}) b->Close();
  return Forest{crowns.file, sorted.file, branches.file, trunks.file};
}

}  // namespace trees
