/*
 * Reads, checks and writes tree batch files. Parse moves one bounds-checked Reader through the
 * header, then calls ReadChunk for every stored chunk in level-major order, then ReadRecord for
 * each record of each group. Any failure goes through Fail, which records the reason, and the
 * parse stops at once. ReadRecord needs the chunks already in place, because it checks indices and
 * list totals against their mesh info, and it shares a per-group tally of index counts with Parse.
 * Write emits the same layout from a File, and FirstSubMeshPositions walks an accepted chunk's
 * blob for its vertex positions.
 */
#include "Engine/Entities/TreeBatchFile.h"

#include <cmath>
#include <cstring>

#include "FileUtils/MeshBlobWriter.h"

namespace treebatch {
namespace {

// Cursor over a byte range. Every advance is checked against left() first, so m_Offset never
// passes m_Size and left() cannot wrap; a null data pointer gives an empty range, so the first
// read fails.
class Reader {
 public:
  Reader(const void* data, size_t size) : m_Data(static_cast<const uint8_t*>(data)), m_Size(data ? size : 0) {}
  size_t left() const { return m_Size - m_Offset; }
  const uint8_t* here() const { return m_Data + m_Offset; }
  bool bytes(void* out, size_t n) {
    if (n > left()) return false;
    std::memcpy(out, here(), n);
    m_Offset += n;
    return true;
  }
  bool u32(uint32_t& v) { return bytes(&v, 4); }
  bool u16(uint16_t& v) { return bytes(&v, 2); }
  bool f32(float& v) { return bytes(&v, 4); }
  bool skip(uint64_t n) {
    if (n > left()) return false;
    m_Offset += static_cast<size_t>(n);
    return true;
  }
  // Reads a u32 length, then the text and the zero padding that rounds it up to four bytes, e.g.
  // length 5 consumes 4 + 8 bytes. The rounding is done in 64 bits so a length near 2^32 cannot
  // wrap, and the padding must be present or the read fails.
  bool string(std::string& out) {
    uint32_t length = 0;
    if (!u32(length)) return false;
    const uint64_t padded = (static_cast<uint64_t>(length) + 3) & ~static_cast<uint64_t>(3);
    if (padded > left()) return false;
    out.assign(reinterpret_cast<const char*>(here()), length);
    m_Offset += static_cast<size_t>(padded);
    return true;
  }

 private:
  const uint8_t* m_Data;
  size_t m_Size;
  size_t m_Offset = 0;
};

// Stores the reason and returns false, so callers can fail with a single return statement.
bool Fail(std::string& why, const std::string& text) {
  why = text;
  return false;
}

bool Finite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Reads one chunk in file order: name, overrides, the alpha-reject pair, then the mesh blob.
// DescribeMeshBlob measures the blob in place, so the bytes are copied only after its info passes
// the batch rules.
bool ReadChunk(Reader& in, Chunk& chunk, std::string& why) {
  if (!in.string(chunk.meshName)) return Fail(why, "mesh name cut off");
  if (chunk.meshName.empty()) return Fail(why, "empty mesh name");
  uint32_t overrides = 0;
  if (!in.u32(overrides)) return Fail(why, "override count cut off");
  // Each override is two strings of at least four bytes each, so a count above left/8 cannot fit;
  // checking before the loop keeps a huge count from running long.
  if (overrides > in.left() / 8) return Fail(why, "override count larger than the file");
  for (uint32_t i = 0; i < overrides; ++i) {
    std::pair<std::string, std::string> o;
    if (!in.string(o.first) || !in.string(o.second)) return Fail(why, "texture override cut off");
    chunk.overrides.push_back(std::move(o));
  }
  if (!in.u16(chunk.alphaFunction) || !in.u16(chunk.alphaValue)) return Fail(why, "alpha rejection cut off");
  // Functions 0 to 7 are accepted; Chunk's default is 1.
  if (chunk.alphaFunction > 7) return Fail(why, "unknown alpha-reject function");
  std::string blobWhy;
  if (!DescribeMeshBlob(in.here(), in.left(), chunk.info, blobWhy)) return Fail(why, "mesh blob: " + blobWhy);
  if (chunk.info.subMeshCount == 0) return Fail(why, "batch mesh without sub-mesh");
  if (chunk.info.operation != 4) return Fail(why, "batch mesh is not a triangle list");
  if (chunk.info.indexSize != 2) return Fail(why, "batch mesh indices are not 16-bit");
  // info.length is the blob's byte size as DescribeMeshBlob measured it; the reader moves past
  // exactly that many bytes to the next chunk.
  chunk.blob.assign(in.here(), in.here() + chunk.info.length);
  in.skip(chunk.info.length);
  return true;
}

// Reads one record of group `group` and checks it against the chunks. `used` holds the index total
// of this group's records read so far, one slot per level plus a last slot for shared files; it
// carries over between records, so all of a group's lists together must fit its batch.
bool ReadRecord(Reader& in, const File& file, uint32_t group, std::vector<uint32_t>& used, Record& r,
                std::string& why) {
  uint32_t noLOD = 0, listCount = 0;
  if (!in.u32(r.group) || !in.u32(noLOD)) return Fail(why, "tree record cut off");
  r.noLOD = noLOD != 0;
  bool ok = true;
  for (float& f : r.transform) ok = ok && in.f32(f);
  for (float* v : {r.localMin, r.localMax, r.worldMin, r.worldMax})
    for (int i = 0; i < 3; ++i) ok = ok && in.f32(v[i]);
  if (!ok || !in.u32(listCount)) return Fail(why, "tree record cut off");
  if (r.group != group) return Fail(why, "tree record filed under another group");
  // Finiteness is tested before the box order, because a NaN compares false and would otherwise
  // pass the inverted-box test.
  if (!Finite(r.transform, 16) || !Finite(r.localMin, 3) || !Finite(r.localMax, 3) || !Finite(r.worldMin, 3) ||
      !Finite(r.worldMax, 3))
    return Fail(why, "tree record with a value that is not finite");
  for (int i = 0; i < 3; ++i)
    if (r.localMin[i] > r.localMax[i] || r.worldMin[i] > r.worldMax[i]) return Fail(why, "inverted tree box");
  if (listCount != file.levelCount) return Fail(why, "tree record's list count differs from the level count");
  r.lists.resize(listCount);
  uint32_t longest = 0;
  for (uint32_t level = 0; level < listCount; ++level) {
    uint32_t k = 0;
    if (!in.u32(k)) return Fail(why, "index list cut off");
    // Each index takes two bytes, so a k above left/2 cannot be present.
    if (k > in.left() / 2) return Fail(why, "index list longer than the file");
    if (k % 3) return Fail(why, "index list is not whole triangles");
    // With shared geometry every level resolves to the group's level-0 chunk.
    const Chunk& chunk = file.ChunkFor(level, group);
    used[level] += k;
    if (used[level] > chunk.info.indexCount) return Fail(why, "index lists exceed their batch's index buffer");
    std::vector<uint16_t>& list = r.lists[level];
    list.resize(k);
    // The check above gives 2k <= left, so this read cannot run short.
    if (k) in.bytes(list.data(), static_cast<size_t>(k) * 2);
    for (uint16_t index : list)
      if (index >= chunk.info.vertexCount) return Fail(why, "index past its batch's vertices");
    if (k > longest) longest = k;
  }
  // With shared geometry each tree may draw at any level in the same buffer.
  if (file.shared) {
    // The last slot sums each record's longest list. Example: records with lists of 6 and 3
    // indices, then 9 and 12, add 6 + 12 = 18, and that sum alone is compared with the group's
    // index buffer.
    used.back() += longest;
    if (used.back() > file.chunks[group].info.indexCount)
      return Fail(why, "index lists exceed their batch's index buffer");
  }
  return true;
}

}  // namespace

// out is reset first, so after a failure it holds only what was read before that point.
bool Parse(const void* data, size_t size, uint32_t maxLevels, bool requireShared, File& out, std::string& why) {
  out = File();
  Reader in(data, size);
  uint32_t magic = 0, shared = 0;
  if (!in.u32(magic)) return Fail(why, "no header");
  if (magic != kMagic) return Fail(why, "not a tree batch file");
  if (!in.u32(out.levelCount) || !in.u32(shared) || !in.u32(out.groupCount)) return Fail(why, "header cut off");
  out.shared = shared != 0;
  if (out.levelCount == 0 || out.levelCount > maxLevels) return Fail(why, "level count out of range");
  if (requireShared && !out.shared) return Fail(why, "levels do not share their geometry");
  // Every chunk takes at least 16 bytes and every group a count.
  if (out.groupCount > in.left() / 16) return Fail(why, "group count larger than the file");
  const uint32_t stored = out.StoredLevels();
  // One chunk per stored level and group, in the order ChunkFor indexes them.
  out.chunks.resize(static_cast<size_t>(stored) * out.groupCount);
  for (Chunk& chunk : out.chunks)
    if (!ReadChunk(in, chunk, why)) return false;
  out.records.resize(out.groupCount);
  for (uint32_t g = 0; g < out.groupCount; ++g) {
    uint32_t count = 0;
    if (!in.u32(count)) return Fail(why, "tree count cut off");
    // kRecordFixedBytes is a record's fixed part before its lists: 4 + 4 + 64 + 48 + 4 = 124
    // bytes.
    if (count > in.left() / kRecordFixedBytes) return Fail(why, "tree count larger than the file");
    std::vector<uint32_t> used(out.levelCount + 1, 0);  // per level, then the longest lists
    out.records[g].resize(count);
    for (Record& r : out.records[g])
      if (!ReadRecord(in, out, g, used, r, why)) return false;
  }
  return true;
}

// Walks the vertex declaration that follows the index data: a u32 element count and 12-byte
// elements, then a u32 vertex count, a u32 buffer count, and for each buffer a u32 vertex size
// followed by vertices × size bytes. The first matching element picks the buffer and the offset
// inside each vertex. The blob is read without range checks, so the chunk must be one Parse
// accepted.
std::vector<float> FirstSubMeshPositions(const Chunk& chunk) {
  std::vector<float> out;
  if (chunk.info.subMeshCount == 0) return out;
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, chunk.blob.data() + at, 4);
    return v;
  };
  auto u16 = [&](size_t at) {
    uint16_t v;
    std::memcpy(&v, chunk.blob.data() + at, 2);
    return v;
  };
  // The declaration starts right after the index buffer.
  size_t at = chunk.info.indexOffset + static_cast<size_t>(chunk.info.indexCount) * chunk.info.indexSize;
  const uint32_t elements = u32(at);
  at += 4;
  int source = -1;
  uint32_t offset = 0;
  for (uint32_t e = 0; e < elements; ++e, at += 12) {
    // offset, source, type, semantic, index
    if (source < 0 && u16(at + 8) == 1 /* position */ && u16(at + 10) == 0 && u16(at + 6) == 2 /* 3 floats */) {
      source = u16(at + 4);
      offset = u32(at);
    }
  }
  const uint32_t vertices = u32(at);
  const uint32_t buffers = u32(at + 4);
  at += 8;
  for (uint32_t b = 0; b < buffers; ++b) {
    const uint32_t size = u32(at);
    at += 4;
    // Example: with source 1, buffer 0's vertices × size bytes are skipped, then vertex v yields
    // 12 bytes at at + v × size + offset.
    if (static_cast<int>(b) == source) {
      out.resize(static_cast<size_t>(vertices) * 3);
      for (uint32_t v = 0; v < vertices; ++v)
        std::memcpy(&out[3 * static_cast<size_t>(v)], chunk.blob.data() + at + static_cast<size_t>(v) * size + offset,
                    12);
      return out;
    }
    at += static_cast<size_t>(vertices) * size;
  }
  // Empty when no element matched or the chosen buffer index is never reached.
  return out;
}

// Emits the layout Parse reads, in the vectors' order, so chunks must already be level-major.
// Counts come from the vector sizes, each record's own group field is written as stored, and none
// of Parse's checks are applied.
std::vector<uint8_t> Write(const File& file) {
  std::vector<uint8_t> out;
  AppendU32(out, kMagic);
  AppendU32(out, file.levelCount);
  AppendU32(out, file.shared ? 1 : 0);
  AppendU32(out, file.groupCount);
  for (const Chunk& chunk : file.chunks) {
    AppendBlobString(out, chunk.meshName);
    AppendU32(out, static_cast<uint32_t>(chunk.overrides.size()));
    for (const auto& [unit, texture] : chunk.overrides) {
      AppendBlobString(out, unit);
      AppendBlobString(out, texture);
    }
    AppendU16(out, chunk.alphaFunction);
    AppendU16(out, chunk.alphaValue);
    out.insert(out.end(), chunk.blob.begin(), chunk.blob.end());
  }
  for (const auto& group : file.records) {
    AppendU32(out, static_cast<uint32_t>(group.size()));
    for (const Record& r : group) {
      AppendU32(out, r.group);
      AppendU32(out, r.noLOD ? 1 : 0);
      for (float f : r.transform) AppendF32(out, f);
      for (const float* v : {r.localMin, r.localMax, r.worldMin, r.worldMax})
        for (int i = 0; i < 3; ++i) AppendF32(out, v[i]);
      AppendU32(out, static_cast<uint32_t>(r.lists.size()));
      for (const auto& list : r.lists) {
        AppendU32(out, static_cast<uint32_t>(list.size()));
        for (uint16_t i : list) AppendU16(out, i);
      }
    }
  }
  return out;
}

}  // namespace treebatch
