// Writing the program's binary mesh blob and its strings (the layout is
// described in MeshBlob.h), for the tools that make data files and for tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct BlobVertexElement {
  uint32_t offset = 0;
  uint16_t source = 0, type = 0, semantic = 0, index = 0;
};

struct BlobSubMesh {
  uint32_t operation = 4;  // triangle list
  uint32_t indexSize = 2;  // 2 or 4
  std::vector<uint32_t> indices;
  std::vector<BlobVertexElement> elements;
  uint32_t vertexCount = 0;
  // One entry a buffer: its vertex size and vertexCount x size bytes.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> buffers;
};

// Little-endian appenders.
void AppendU32(std::vector<uint8_t>& out, uint32_t value);
void AppendU16(std::vector<uint8_t>& out, uint16_t value);
void AppendF32(std::vector<uint8_t>& out, float value);
// Length, text, zero bytes up to a multiple of four.
void AppendBlobString(std::vector<uint8_t>& out, const std::string& text);
// A whole blob: the sub-meshes, then the bounds (min x, y, z, max x, y, z).
void AppendMeshBlob(std::vector<uint8_t>& out, const std::vector<BlobSubMesh>& subMeshes, const float bounds[6]);
