/*
 * Writes the mesh blob and blob strings in the layout that MeshBlob.cpp reads, appending to a
 * caller's byte vector. Every number goes out byte by byte, lowest byte first, so the output is
 * little-endian on any host.
 */
#include "FileUtils/MeshBlobWriter.h"

#include <cstring>

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void AppendU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendF32(std::vector<uint8_t>& out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  AppendU32(out, bits);
}

void AppendBlobString(std::vector<uint8_t>& out, const std::string& text) {
  AppendU32(out, static_cast<uint32_t>(text.size()));
  // For example "abcde" gives 4 length bytes, 5 text bytes and 3 zeros, the 12 bytes
  // ReadBlobString takes.
  out.insert(out.end(), text.begin(), text.end());
  // The string's own length is padded, wherever it starts.
  for (size_t n = text.size(); n % 4; ++n) out.push_back(0);
}

void AppendMeshBlob(std::vector<uint8_t>& out, const std::vector<BlobSubMesh>& subMeshes, const float bounds[6]) {
  AppendU32(out, static_cast<uint32_t>(subMeshes.size()));
  for (const BlobSubMesh& s : subMeshes) {
    AppendU32(out, s.operation);
    AppendU32(out, s.indexSize);
    AppendU32(out, static_cast<uint32_t>(s.indices.size()));
    for (uint32_t i : s.indices) {
      // With index size 2 each index keeps only its low 16 bits; any other size writes all 4
      // bytes.
      if (s.indexSize == 2)
        AppendU16(out, static_cast<uint16_t>(i));
      else
        AppendU32(out, i);
    }
    AppendU32(out, static_cast<uint32_t>(s.elements.size()));
    for (const BlobVertexElement& e : s.elements) {
      AppendU32(out, e.offset);
      AppendU16(out, e.source);
      AppendU16(out, e.type);
      AppendU16(out, e.semantic);
      AppendU16(out, e.index);
    }
    AppendU32(out, s.vertexCount);
    AppendU32(out, static_cast<uint32_t>(s.buffers.size()));
    // Each buffer's vertex size is written, then its bytes exactly as given.
    for (const auto& buffer : s.buffers) {
      AppendU32(out, buffer.first);
      out.insert(out.end(), buffer.second.begin(), buffer.second.end());
    }
  }
  for (int i = 0; i < 6; ++i) AppendF32(out, bounds[i]);
}
