/*
 * Checks and reads the mesh blob laid out in MeshBlob.h, building Ogre sub-meshes, vertex
 * declarations and hardware buffers from it. Each public reader makes two passes over the same
 * bytes. The first is a scan with the bounds-checked BlobReader that validates every count, type,
 * semantic, index size, element placement and the bounds, and creates nothing. The second is a
 * build with the unchecked U32At and U16At that copies the data into Ogre buffers. The build has
 * no bounds of its own, so it may only walk bytes the scan accepted from the same start.
 * DescribeMeshBlob runs the scan alone.
 */
#include "FileUtils/MeshBlob.h"
#include "Engine/util/Log.h"

#include <OgreHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreSubMesh.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "shared/Format.h"

namespace {

// Bounded little-endian reading of a block of bytes.
class BlobReader {
 public:
  // A null data pointer gives a reader of size 0, so every read fails. The offset only grows after
  // a check against the bytes left, so m_Size - m_Offset cannot wrap.
  BlobReader(const void* data, size_t size) : m_Data(static_cast<const uint8_t*>(data)), m_Size(data ? size : 0) {}

  size_t offset() const { return m_Offset; }
  const uint8_t* here() const { return m_Data + m_Offset; }

  bool u32(uint32_t& value) { return read(&value, 4); }
  bool u16(uint16_t& value) { return read(&value, 2); }
  bool f32(float& value) { return read(&value, 4); }
  // Steps over n bytes when they are there.
  bool skip(uint64_t n) {
    // n is 64-bit so callers can pass a product of two u32 counts unwrapped; comparing with the
    // bytes left rather than m_Offset + n avoids overflow.
    if (n > m_Size - m_Offset) return false;
    m_Offset += static_cast<size_t>(n);
    return true;
  }

 private:
  bool read(void* out, size_t n) {
    if (n > m_Size - m_Offset) return false;
    std::memcpy(out, m_Data + m_Offset, n);
    m_Offset += n;
    return true;
  }

  const uint8_t* m_Data;
  size_t m_Size;
  size_t m_Offset = 0;
};

struct BlobElement {
  uint32_t offset;
  uint16_t source, type, semantic, index;
};

bool Fail(std::string& why, const char* text) {
  why = text;
  return false;
}

// Checks the vertex part at the reader's position and steps over it.
bool ScanVertexPart(BlobReader& in, std::string& why) {
  uint32_t elementCount = 0;
  if (!in.u32(elementCount)) return Fail(why, "element count cut off");
  std::vector<BlobElement> elements;
  for (uint32_t e = 0; e < elementCount; ++e) {
    BlobElement el{};
    if (!in.u32(el.offset) || !in.u16(el.source) || !in.u16(el.type) || !in.u16(el.semantic) ||
        !in.u16(el.index))
      return Fail(why, "vertex element cut off");
    if (el.type > Ogre::VET_USHORT4_NORM) return Fail(why, "unknown vertex element type");
    if (el.semantic < Ogre::VES_POSITION || el.semantic > Ogre::VES_TANGENT)
      return Fail(why, "unknown vertex element semantic");
    // Elements are collected one at a time as they are read, so a huge count fails at the first
    // missing 12 bytes instead of reserving memory up front.
    elements.push_back(el);
  }
  uint32_t vertexCount = 0, bufferCount = 0;
  if (!in.u32(vertexCount) || !in.u32(bufferCount)) return Fail(why, "vertex counts cut off");
  std::vector<uint32_t> vertexSizes;
  for (uint32_t b = 0; b < bufferCount; ++b) {
    uint32_t vertexSize = 0;
    if (!in.u32(vertexSize)) return Fail(why, "vertex size cut off");
    // A vertex count of 0 is still allowed: the skip below is then 0 bytes.
    if (vertexSize == 0) return Fail(why, "vertex size 0");
    // For example V = 100 vertices of Z = 32 bytes step over 3200 bytes; the product is taken in
    // 64 bits.
    if (!in.skip(static_cast<uint64_t>(vertexCount) * vertexSize)) return Fail(why, "vertex data cut off");
    vertexSizes.push_back(vertexSize);
  }
  // Every element must lie inside a vertex of the buffer it names.
  for (const BlobElement& el : elements) {
    if (el.source >= bufferCount) return Fail(why, "vertex element names a missing buffer");
    const size_t typeSize = Ogre::VertexElement::getTypeSize(static_cast<Ogre::VertexElementType>(el.type));
    // For example a 12-byte three-float element at offset 12 fits a 24-byte vertex (12 + 12 = 24),
    // while at offset 16 it would end at 28 and is refused.
    if (static_cast<uint64_t>(el.offset) + typeSize > vertexSizes[el.source])
      return Fail(why, "vertex element lies outside its vertex");
  }
  return true;
}

// Checks one sub-mesh record and steps over it.
bool ScanSubMesh(BlobReader& in, std::string& why) {
  uint32_t operation = 0, indexSize = 0, indexCount = 0;
  if (!in.u32(operation) || !in.u32(indexSize) || !in.u32(indexCount))
    return Fail(why, "sub-mesh header cut off");
  if (operation < Ogre::RenderOperation::OT_POINT_LIST || operation > Ogre::RenderOperation::OT_TRIANGLE_FAN)
    return Fail(why, "unknown operation type");
  if (indexSize != 2 && indexSize != 4) return Fail(why, "index size is neither 2 nor 4");
  // For example 6 indices of 2 bytes step over 12 bytes; the vertex part starts right after them.
  if (!in.skip(static_cast<uint64_t>(indexCount) * indexSize)) return Fail(why, "indices cut off");
  return ScanVertexPart(in, why);
}

bool ScanMeshBlob(BlobReader& in, std::string& why) {
  uint32_t subMeshes = 0;
  if (!in.u32(subMeshes)) return Fail(why, "sub-mesh count cut off");
  for (uint32_t s = 0; s < subMeshes; ++s)
    if (!ScanSubMesh(in, why)) return false;
  float bounds[6];
  for (float& f : bounds) {
    if (!in.f32(f)) return Fail(why, "bounds cut off");
    if (!std::isfinite(f)) return Fail(why, "bounds not finite");
  }
  if (!(bounds[0] <= bounds[3] && bounds[1] <= bounds[4] && bounds[2] <= bounds[5]))
    return Fail(why, "bounds inverted");
  return true;
}

uint32_t U32At(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint16_t U16At(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Builds a vertex part that ScanVertexPart accepted; returns its length.
size_t BuildVertexPart(Ogre::VertexData* vertexData, const uint8_t* data) {
  // Walks the part in the same order as ScanVertexPart; within each 12-byte element the offset is
  // at 0, source at 4, type at 6, semantic at 8 and index at 10.
  const uint8_t* p = data;
  const uint32_t elementCount = U32At(p);
  p += 4;
  for (uint32_t e = 0; e < elementCount; ++e, p += 12) {
    vertexData->vertexDeclaration->addElement(
        U16At(p + 4), U32At(p), static_cast<Ogre::VertexElementType>(U16At(p + 6)),
        static_cast<Ogre::VertexElementSemantic>(U16At(p + 8)), U16At(p + 10));
  }
  const uint32_t vertexCount = U32At(p);
  const uint32_t bufferCount = U32At(p + 4);
  p += 8;
  vertexData->vertexStart = 0;
  vertexData->vertexCount = vertexCount;
  for (uint32_t b = 0; b < bufferCount; ++b) {
    const uint32_t vertexSize = U32At(p);
    p += 4;
    // One static hardware buffer per blob buffer, bound at the buffer's own index b, which is the
    // source the elements name.
    Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
        vertexSize, vertexCount, Ogre::HardwareBuffer::HBU_STATIC, false);
    vertexData->vertexBufferBinding->setBinding(static_cast<unsigned short>(b), buffer);
    const size_t bytes = static_cast<size_t>(vertexCount) * vertexSize;
    if (bytes) {
      void* target = buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD);
      std::memcpy(target, p, bytes);
      buffer->unlock();
    }
    p += bytes;
  }
  return static_cast<size_t>(p - data);
}

}  // namespace

bool DescribeMeshBlob(const void* data, size_t size, MeshBlobInfo& info, std::string& why) {
  // Reset first so nothing from an earlier call survives; on failure the fields read so far stay
  // set.
  info = MeshBlobInfo();
  BlobReader in(data, size);
  if (!in.u32(info.subMeshCount)) return Fail(why, "sub-mesh count cut off");
  for (uint32_t s = 0; s < info.subMeshCount; ++s) {
    // ScanSubMesh is run per record here instead of ScanMeshBlob so the first record's start is
    // known; its header is read from raw bytes only after the scan accepted it.
    const size_t start = in.offset();
    if (!ScanSubMesh(in, why)) return false;
    if (s == 0) {
      const uint8_t* p = static_cast<const uint8_t*>(data) + start;
      info.operation = U32At(p);
      info.indexSize = U32At(p + 4);
      info.indexCount = U32At(p + 8);
      info.indexOffset = start + 12;
      // For example index size 2 and 3 indices put the vertex part at start + 18; with 2 elements
      // the vertex count sits 4 + 24 = 28 bytes further on.
      const uint8_t* vertexPart = p + 12 + static_cast<size_t>(info.indexCount) * info.indexSize;
      const uint32_t elementCount = U32At(vertexPart);
      info.vertexCount = U32At(vertexPart + 4 + static_cast<size_t>(elementCount) * 12);
    }
  }
  float bounds[6];
  for (float& f : bounds) {
    if (!in.f32(f)) return Fail(why, "bounds cut off");
    if (!std::isfinite(f)) return Fail(why, "bounds not finite");
  }
  if (!(bounds[0] <= bounds[3] && bounds[1] <= bounds[4] && bounds[2] <= bounds[5]))
    return Fail(why, "bounds inverted");
  info.length = in.offset();
  return true;
}

int ReadBlobString(std::string& out, const void* data, size_t size) {
  BlobReader in(data, size);
  uint32_t length = 0;
  if (!in.u32(length)) {
    LogLine("Malformed blob string: length cut off");
    return 0;
  }
  // Length field plus text rounded up to four: L = 5 takes 4 + 8 = 12 bytes, L = 8 takes 12. The
  // sum is 64-bit so L near 2^32 cannot wrap.
  const uint64_t taken = 4 + ((static_cast<uint64_t>(length) + 3) & ~static_cast<uint64_t>(3));
  // The padding must be present too, and the count must fit the int result, where 0 stands for
  // failure.
  if (taken > size || taken > static_cast<uint64_t>(INT_MAX)) {
    LogLine("Malformed blob string: text cut off");
    return 0;
  }
  out.assign(reinterpret_cast<const char*>(in.here()), length);
  return static_cast<int>(taken);
}

int ReadBlobVertexDeclaration(Ogre::VertexData* vertexData, const void* data, size_t size) {
  BlobReader in(data, size);
  std::string why;
  // why stays empty only when the scan passed, so an empty reason means the length did not fit in
  // int.
  if (!ScanVertexPart(in, why) || in.offset() > static_cast<size_t>(INT_MAX)) {
    LogLine(FormatString("Malformed mesh blob: %s", why.empty() ? "too long" : why.c_str()));
    return 0;
  }
  return static_cast<int>(BuildVertexPart(vertexData, static_cast<const uint8_t*>(data)));
}

int ReadMeshBlob(Ogre::MeshPtr& mesh, const void* data, size_t size) {
  // The whole blob is checked before anything is created.
  BlobReader scan(data, size);
  std::string why;
  if (!ScanMeshBlob(scan, why) || scan.offset() > static_cast<size_t>(INT_MAX)) {
    LogLine(FormatString("Malformed mesh blob: %s", why.empty() ? "too long" : why.c_str()));
    return 0;
  }

  const uint8_t* p = static_cast<const uint8_t*>(data);
  const uint32_t subMeshes = U32At(p);
  p += 4;
  for (uint32_t s = 0; s < subMeshes; ++s) {
    const uint32_t operation = U32At(p);
    const uint32_t indexSize = U32At(p + 4);
    const uint32_t indexCount = U32At(p + 8);
    p += 12;

    // Each record adds a new sub-mesh to whatever the mesh already holds, with vertex data of its
    // own instead of the mesh's shared vertices.
    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = false;
    sub->operationType = static_cast<Ogre::RenderOperation::OperationType>(operation);
    sub->vertexData = OGRE_NEW Ogre::VertexData();

    Ogre::HardwareIndexBufferSharedPtr indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
        indexSize == 2 ? Ogre::HardwareIndexBuffer::IT_16BIT : Ogre::HardwareIndexBuffer::IT_32BIT, indexCount,
        Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE, false);
    sub->indexData->indexBuffer = indexBuffer;
    sub->indexData->indexStart = 0;
    sub->indexData->indexCount = indexCount;
    const size_t indexBytes = static_cast<size_t>(indexCount) * indexSize;
    if (indexBytes) {
      void* target = indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD);
      std::memcpy(target, p, indexBytes);
      indexBuffer->unlock();
    }
    p += indexBytes;
    p += BuildVertexPart(sub->vertexData, p);
  }

  float bounds[6];
  // The scan already required these six floats to be finite and ordered.
  std::memcpy(bounds, p, sizeof bounds);
  p += sizeof bounds;
  mesh->_setBounds(Ogre::AxisAlignedBox(bounds[0], bounds[1], bounds[2], bounds[3], bounds[4], bounds[5]), true);
  return static_cast<int>(p - static_cast<const uint8_t*>(data));
}
