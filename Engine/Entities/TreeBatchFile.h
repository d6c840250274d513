// The tree batch file: finished batch meshes of one kind of tree part with
// the records of the trees merged into them (little-endian):
//
//   header   u32 magic 123, u32 level count L, u32 shared geometry S,
//            u32 group count N
//   chunks   for every level whose meshes are stored (all L when S is 0,
//            only level 0 otherwise), N entity chunks in group order:
//            string mesh name; u32 override count P; P x (string texture
//            unit, string texture); u16 alpha-reject function; u16 value;
//            mesh blob (FileUtils/MeshBlob.h)
//   trees    for every group: u32 count, then that many records of
//            u32 group, u32 no-LOD, 16 f32 transform (row by row),
//            6 f32 local box, 6 f32 world box, u32 list count C (= L), and
//            C x (u32 k, k x u16 triangle-list indices)
//
// A string is a u32 length, the text, and zero bytes to a multiple of four.
// The reader checks every count against the bytes that are left and the
// geometry rules before anything is built from the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FileUtils/MeshBlob.h"

namespace treebatch {

constexpr uint32_t kMagic = 123;
constexpr size_t kRecordFixedBytes = 124;

struct Chunk {
  std::string meshName;
  std::vector<std::pair<std::string, std::string>> overrides;  // texture unit, texture
  uint16_t alphaFunction = 1;  // always pass
  uint16_t alphaValue = 0;
  std::vector<uint8_t> blob;
  MeshBlobInfo info;  // filled by the reader
};

struct Record {
  uint32_t group = 0;
  bool noLOD = false;
  float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float localMin[3] = {-0.5f, -0.5f, -0.5f}, localMax[3] = {0.5f, 0.5f, 0.5f};
  float worldMin[3] = {-0.5f, -0.5f, -0.5f}, worldMax[3] = {0.5f, 0.5f, 0.5f};
  std::vector<std::vector<uint16_t>> lists;  // one a level
};

struct File {
  uint32_t levelCount = 1;
  bool shared = true;
  uint32_t groupCount = 0;
  // Level-major: chunk (level, group) at level * groupCount + group.
  std::vector<Chunk> chunks;
  std::vector<std::vector<Record>> records;  // by group

  uint32_t StoredLevels() const { return shared ? 1 : levelCount; }
  // The chunk whose vertices the lists of a level index.
  const Chunk& ChunkFor(uint32_t level, uint32_t group) const {
    return chunks[static_cast<size_t>(shared ? 0 : level) * groupCount + group];
  }
};

// Reads and checks a whole file: at most maxLevels levels; with
// requireShared a file with S = 0 is refused. Every count must fit the
// bytes that are left, every mesh blob must be valid with a first sub-mesh
// that is a triangle list of 16-bit indices, every record must name its own
// group and carry one list a level, every index must lie below its batch's
// vertex count and the lists of one group at one level must fit that
// batch's index buffer. False, with the reason in `why`, otherwise.
bool Parse(const void* data, size_t size, uint32_t maxLevels, bool requireShared, File& out, std::string& why);

// The positions (x, y, z a vertex) of a checked chunk's first sub-mesh;
// empty when it has no 3-float position.
std::vector<float> FirstSubMeshPositions(const Chunk& chunk);

// The bytes of a file (the chunks' blobs are written as they are).
std::vector<uint8_t> Write(const File& file);

}  // namespace treebatch
