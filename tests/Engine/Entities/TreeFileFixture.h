// Small tree batch files made in the tests.
#pragma once

#include <OgreHardwareVertexBuffer.h>
#include <OgreRenderOperation.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Entities/TreeBatchFile.h"
#include "FileUtils/MeshBlobWriter.h"

namespace treefile_test {

// A batch mesh blob: a triangle list over the given positions with a normal
// behind each position, 16-bit (or 32-bit) indices.
inline std::vector<uint8_t> MakeBlob(const std::vector<float>& xyz, const std::vector<uint32_t>& indices,
                                     uint32_t indexSize = 2) {
  BlobSubMesh s;
  s.operation = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  s.indexSize = indexSize;
  s.indices = indices;
  s.elements = {{0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION, 0}, {12, 0, Ogre::VET_FLOAT3, Ogre::VES_NORMAL, 0}};
  s.vertexCount = static_cast<uint32_t>(xyz.size() / 3);
  std::vector<uint8_t> bytes;
  float bounds[6] = {1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f};
  for (size_t v = 0; v < s.vertexCount; ++v) {
    const float vertex[6] = {xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2], 0, 0, 1};
    const auto* b = reinterpret_cast<const uint8_t*>(vertex);
    bytes.insert(bytes.end(), b, b + sizeof vertex);
    for (int i = 0; i < 3; ++i) {
      bounds[i] = std::min(bounds[i], xyz[3 * v + i]);
      bounds[3 + i] = std::max(bounds[3 + i], xyz[3 * v + i]);
    }
  }
  if (s.vertexCount == 0)
    for (float& b : bounds) b = 0;
  s.buffers = {{24, bytes}};
  std::vector<uint8_t> out;
  AppendMeshBlob(out, {s}, bounds);
  return out;
}

// One tree: a record at `at` whose box is 2 wide around it, drawing the
// given lists.
inline treebatch::Record Tree(uint32_t group, float x, float y, float z, std::vector<std::vector<uint16_t>> lists) {
  treebatch::Record r;
  r.group = group;
  r.transform[3] = x, r.transform[7] = y, r.transform[11] = z;
  for (int i = 0; i < 3; ++i) r.localMin[i] = -1, r.localMax[i] = 1;
  r.localMin[2] = 0, r.localMax[2] = 2;
  r.worldMin[0] = x - 1, r.worldMin[1] = y - 1, r.worldMin[2] = z;
  r.worldMax[0] = x + 1, r.worldMax[1] = y + 1, r.worldMax[2] = z + 2;
  r.lists = std::move(lists);
  return r;
}

// A shared-geometry file of three levels with one group: two trees of one
// triangle each (vertices 0-2 and 3-5), the first at (0, 0, 100), the
// second at (10, 0, 100).
inline treebatch::File SmallFile(const std::string& meshName = "TestTrees_0") {
  treebatch::File f;
  f.levelCount = 3;
  f.shared = true;
  f.groupCount = 1;
  treebatch::Chunk c;
  c.meshName = meshName;
  c.overrides = {{"Diffuse", "Leaves.png"}};
  c.alphaFunction = 7;
  c.alphaValue = 128;
  c.blob = MakeBlob({-1, 0, 100, 1, 0, 100, 0, 0, 102, 9, 0, 100, 11, 0, 100, 10, 0, 102}, {0, 1, 2, 3, 4, 5});
  f.chunks = {c};
  f.records = {{Tree(0, 0, 0, 100, {{0, 1, 2}, {0, 1, 2}, {}}), Tree(0, 10, 0, 100, {{3, 4, 5}, {3, 4, 5}, {}})}};
  return f;
}

// The small file's batch in `groups` groups named prefix + the group's
// number, each with the small file's two trees.
inline treebatch::File GroupedFile(uint32_t groups, const std::string& prefix) {
  const treebatch::File one = SmallFile();
  treebatch::File f = one;
  f.groupCount = groups;
  f.chunks.clear();
  f.records.clear();
  for (uint32_t g = 0; g < groups; ++g) {
    treebatch::Chunk c = one.chunks[0];
    c.meshName = prefix + std::to_string(g);
    f.chunks.push_back(c);
    std::vector<treebatch::Record> trees = one.records[0];
    for (treebatch::Record& r : trees) r.group = g;
    f.records.push_back(trees);
  }
  return f;
}

}  // namespace treefile_test
