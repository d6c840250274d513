// The mesh blob and its strings: layout, buffers, and malformed input.
#include <gtest/gtest.h>

#include <OgreHardwareBufferManager.h>
#include <OgreMeshManager.h>
#include <OgreSubMesh.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "FileUtils/MeshBlob.h"
#include "support/OgreFixtures.h"

namespace {

// Writes the blob format.
class BlobWriter {
 public:
  // Values are appended in host byte order, with no alignment between fields.
  BlobWriter& u32(uint32_t v) { return raw(&v, 4); }
  BlobWriter& u16(uint16_t v) { return raw(&v, 2); }
  BlobWriter& f32(float v) { return raw(&v, 4); }
  BlobWriter& raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
    return *this;
  }
  // Writes a u32 length, then the bytes, then 0xEE padding until the whole buffer is a multiple of
  // four; "abcde" written at offset 0 takes 4 + 5 = 9 bytes and is padded to 12.
  BlobWriter& string(const std::string& s) {
    u32(static_cast<uint32_t>(s.size())).raw(s.data(), s.size());
    while (bytes.size() % 4) bytes.push_back(0xEE);
    return *this;
  }
  std::vector<uint8_t> bytes;
};

// One element is written as 12 bytes: a u32 offset, then four u16 fields in this order.
struct Element {
  uint32_t offset;
  uint16_t source, type, semantic, index;
};

// A sub-mesh record: indices, elements, vertex count, buffers (vertex size
// and bytes).
struct SubMeshRecord {
  // Defaults to a triangle list with 16-bit indices.
  uint32_t operation = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  uint32_t indexSize = 2;
  std::vector<uint32_t> indices;
  std::vector<Element> elements;
  uint32_t vertexCount = 0;
  // Each pair is a vertex size in bytes and the floats of that buffer; no byte length is written
  // for a buffer.
  std::vector<std::pair<uint32_t, std::vector<float>>> buffers;
};

// Layout: element count, 12-byte elements, vertex count, buffer count, then for each buffer its
// vertex size and its raw floats.
void WriteVertexPart(BlobWriter& w, const SubMeshRecord& r) {
  w.u32(static_cast<uint32_t>(r.elements.size()));
  for (const Element& e : r.elements) w.u32(e.offset).u16(e.source).u16(e.type).u16(e.semantic).u16(e.index);
  w.u32(r.vertexCount).u32(static_cast<uint32_t>(r.buffers.size()));
  for (const auto& buffer : r.buffers) {
    w.u32(buffer.first);
    w.raw(buffer.second.data(), buffer.second.size() * sizeof(float));
  }
}

// Layout: sub-mesh count, then per record the operation, index size, index count, indices at 2 or
// 4 bytes each (with no padding after them) and the vertex part; six bounds floats end the blob.
std::vector<uint8_t> MakeBlob(const std::vector<SubMeshRecord>& records, const float bounds[6]) {
  BlobWriter w;
  w.u32(static_cast<uint32_t>(records.size()));
  for (const SubMeshRecord& r : records) {
    w.u32(r.operation).u32(r.indexSize).u32(static_cast<uint32_t>(r.indices.size()));
    for (uint32_t i : r.indices) {
      if (r.indexSize == 2)
        w.u16(static_cast<uint16_t>(i));
      else
        w.u32(i);
    }
    WriteVertexPart(w, r);
  }
  // Minimum x, y, z first, then maximum x, y, z, as the box check in the bounds test reads them.
  for (int i = 0; i < 6; ++i) w.f32(bounds[i]);
  return w.bytes;
}

const float kBounds[6] = {-1, -2, -3, 1, 2, 3};

// A triangle with positions in buffer 0 and texture coordinates in buffer 1.
SubMeshRecord Triangle(uint32_t indexSize) {
  // Buffer 0 has vertex size 12 and 9 floats, three positions; buffer 1 has vertex size 8 and 6
  // floats, three coordinate pairs.
  SubMeshRecord r;
  r.indexSize = indexSize;
  r.indices = {0, 1, 2};
  r.elements = {{0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION, 0},
                {0, 1, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0}};
  r.vertexCount = 3;
  r.buffers = {{12, {0, 0, 0, 1, 0, 0, 0, 1, 0}}, {8, {0, 0, 1, 0, 0, 1}}};
  return r;
}

// A line list of two lines sharing four vertices of one buffer (position
// and a normal behind it).
SubMeshRecord Lines() {
  SubMeshRecord r;
  r.operation = Ogre::RenderOperation::OT_LINE_LIST;
  r.indexSize = 4;
  r.indices = {0, 1, 2, 3};
  r.elements = {{0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION, 0}, {12, 0, Ogre::VET_FLOAT3, Ogre::VES_NORMAL, 0}};
  r.vertexCount = 4;
  // 24 floats are 96 bytes, four vertices of 24 bytes each: a position, then a normal at offset
  // 12.
  r.buffers = {{24, std::vector<float>(24, 0.5f)}};
  return r;
}

class MeshBlobTest : public qmtest::OgreHeadlessTest {
 protected:
  void TearDown() override {
    // Removing the mesh from the manager as well as resetting the pointer frees the name "Blob"
    // for the next test.
    if (m_Mesh) Ogre::MeshManager::getSingleton().remove(m_Mesh);
    m_Mesh.reset();
    qmtest::OgreHeadlessTest::TearDown();
  }

  Ogre::MeshPtr& NewMesh() {
    // Each call drops the previous mesh first, because the manager holds one resource per name and
    // every call uses "Blob".
    if (m_Mesh) Ogre::MeshManager::getSingleton().remove(m_Mesh);
    m_Mesh = Ogre::MeshManager::getSingleton().createManual("Blob", "General");
    return m_Mesh;
  }

  Ogre::MeshPtr m_Mesh;
};

// Reads count values of T from the start of the buffer.
template <typename T, typename Buffer>
std::vector<T> ReadBuffer(const Buffer& buffer, size_t count) {
  std::vector<T> out(count);
  buffer->readData(0, count * sizeof(T), out.data());
  return out;
}

// The returned count is the 4-byte length plus the text rounded up to four: "" → 4, "ab" → 8,
// "abcd" → 8, "abcde" → 12; the u32 that follows is not consumed.
TEST(ReadBlobString, TakesTheLengthRoundedUpToFourBytes) {
  struct Case {
    std::string text;
    int taken;
  };
  for (const Case& c : {Case{"", 4}, Case{"abcd", 8}, Case{"abcde", 12}, Case{"ab", 8}}) {
    BlobWriter w;
    w.string(c.text).u32(0xDEADBEEF);
    std::string out = "old";
    EXPECT_EQ(ReadBlobString(out, w.bytes.data(), w.bytes.size()), c.taken) << c.text;
    EXPECT_EQ(out, c.text);
  }
}

TEST_F(MeshBlobTest, AStringLongerThanItsBytesIsRefused) {
  BlobWriter w;
  w.u32(10).raw("abcd", 4);
  std::string out = "old";
  // A length of 10 with only 4 bytes behind it returns 0, leaves the output unchanged and logs one
  // line.
  EXPECT_EQ(ReadBlobString(out, w.bytes.data(), w.bytes.size()), 0);
  EXPECT_EQ(out, "old");
  EXPECT_EQ(ogre().log().countPrefix("Malformed blob string"), 1u);
  // The padding of the last string belongs to it as well.
  BlobWriter padded;
  padded.u32(5).raw("abcde", 5);
  // Length 5 and 5 bytes give 9 bytes in all, short of the 12 that the padding needs, so this
  // string is refused too.
  EXPECT_EQ(ReadBlobString(out, padded.bytes.data(), padded.bytes.size()), 0);
}

TEST_F(MeshBlobTest, ABlobWithoutSubMeshesStillReadsItsBounds) {
  const std::vector<uint8_t> blob = MakeBlob({}, kBounds);
  Ogre::MeshPtr& mesh = NewMesh();
  // 4 bytes of sub-mesh count plus 6 × 4 bytes of bounds give 28.
  EXPECT_EQ(ReadMeshBlob(mesh, blob.data(), blob.size()), 28);
  EXPECT_EQ(mesh->getNumSubMeshes(), 0u);
  // OGRE pads the bounds a little.
  const Ogre::AxisAlignedBox& box = mesh->getBounds();
  EXPECT_TRUE(box.contains(Ogre::AxisAlignedBox(-1, -2, -3, 1, 2, 3)));
  // The bounds padding is small: the maximum z of 3 stays below 3.5.
  EXPECT_LT(box.getMaximum().z, 3.5f);
}

TEST_F(MeshBlobTest, SubMeshesGetTheirOwnBuffersAsStored) {
  // Three 16-bit indices end two bytes past a multiple of four: the element
  // count follows directly.
  BlobWriter tail;
  tail.u32(0xCAFEF00D);
  // Triangle(2) writes its three indices in 6 bytes with no padding after them, and the extra u32
  // appended later must not be consumed.
  std::vector<uint8_t> blob = MakeBlob({Triangle(2), Lines()}, kBounds);
  const int length = static_cast<int>(blob.size());
  blob.insert(blob.end(), tail.bytes.begin(), tail.bytes.end());

  Ogre::MeshPtr& mesh = NewMesh();
  // The return value is the blob length without the tail.
  ASSERT_EQ(ReadMeshBlob(mesh, blob.data(), blob.size()), length);
  ASSERT_EQ(mesh->getNumSubMeshes(), 2u);

  Ogre::SubMesh* triangle = mesh->getSubMesh(0);
  // Each sub-mesh gets its own vertex data rather than the shared data.
  EXPECT_FALSE(triangle->useSharedVertices);
  EXPECT_EQ(triangle->operationType, Ogre::RenderOperation::OT_TRIANGLE_LIST);
  EXPECT_EQ(triangle->indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_16BIT);
  EXPECT_EQ(triangle->indexData->indexStart, 0u);
  EXPECT_EQ(triangle->indexData->indexCount, 3u);
  EXPECT_EQ(ReadBuffer<uint16_t>(triangle->indexData->indexBuffer, 3), (std::vector<uint16_t>{0, 1, 2}));
  Ogre::VertexData* vd = triangle->vertexData;
  EXPECT_EQ(vd->vertexStart, 0u);
  EXPECT_EQ(vd->vertexCount, 3u);
  ASSERT_EQ(vd->vertexDeclaration->getElementCount(), 2u);
  const Ogre::VertexElement* uv = vd->vertexDeclaration->getElement(1);
  EXPECT_EQ(uv->getSource(), 1u);
  EXPECT_EQ(uv->getType(), Ogre::VET_FLOAT2);
  EXPECT_EQ(uv->getSemantic(), Ogre::VES_TEXTURE_COORDINATES);
  ASSERT_EQ(vd->vertexBufferBinding->getBufferCount(), 2u);
  // The vertex size of each buffer is taken from the record, here 8 for the coordinates.
  EXPECT_EQ(vd->vertexBufferBinding->getBuffer(1)->getVertexSize(), 8u);
  EXPECT_EQ(ReadBuffer<float>(vd->vertexBufferBinding->getBuffer(1), 6), (std::vector<float>{0, 0, 1, 0, 0, 1}));

  Ogre::SubMesh* lines = mesh->getSubMesh(1);
  EXPECT_EQ(lines->operationType, Ogre::RenderOperation::OT_LINE_LIST);
  EXPECT_EQ(lines->indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_32BIT);
  EXPECT_EQ(ReadBuffer<uint32_t>(lines->indexData->indexBuffer, 4), (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(lines->vertexData->vertexDeclaration->getElement(1)->getOffset(), 12u);
  // 96 bytes at 24 bytes per vertex give 4 vertices.
  EXPECT_EQ(lines->vertexData->vertexBufferBinding->getBuffer(0)->getNumVertices(), 4u);
}

TEST_F(MeshBlobTest, TheVertexPartReadsOnItsOwn) {
  BlobWriter w;
  WriteVertexPart(w, Lines());
  auto vd = std::make_unique<Ogre::VertexData>();
  // 4 (element count) + 24 (two elements) + 4 (vertex count) + 4 (buffer count) + 4 (vertex size)
  // + 96 (data) = 136.
  EXPECT_EQ(ReadBlobVertexDeclaration(vd.get(), w.bytes.data(), w.bytes.size()), 12 + 24 + 4 + 4 * 24);
  EXPECT_EQ(vd->vertexCount, 4u);
  EXPECT_EQ(vd->vertexDeclaration->getElementCount(), 2u);
  // One byte short is refused, and the declaration keeps the two elements of the first read, with
  // none added.
  EXPECT_EQ(ReadBlobVertexDeclaration(vd.get(), w.bytes.data(), w.bytes.size() - 1), 0);
  EXPECT_EQ(vd->vertexDeclaration->getElementCount(), 2u);
}

TEST_F(MeshBlobTest, ABlobCutShortAnywhereCreatesNothing) {
  const std::vector<uint8_t> blob = MakeBlob({Triangle(2), Lines()}, kBounds);
  // Every length from 0 to one byte short gives 0 and no sub-mesh, and each cut logs exactly one
  // line, so the log count equals the blob size.
  for (size_t cut = 0; cut < blob.size(); ++cut) {
    Ogre::MeshPtr& mesh = NewMesh();
    ASSERT_EQ(ReadMeshBlob(mesh, blob.data(), cut), 0) << "cut at " << cut;
    ASSERT_EQ(mesh->getNumSubMeshes(), 0u) << "cut at " << cut;
  }
  EXPECT_EQ(ogre().log().countPrefix("Malformed mesh blob: "), blob.size());
}

TEST_F(MeshBlobTest, MalformedRecordsAreRefused) {
  struct Case {
    const char* what;
    std::function<void(SubMeshRecord&)> spoil;
  };
  const Case cases[] = {
      {"index size 8", [](SubMeshRecord& r) { r.indexSize = 8; }},
      {"index size 1", [](SubMeshRecord& r) { r.indexSize = 1; }},
      {"operation 0", [](SubMeshRecord& r) { r.operation = 0; }},
      {"operation 7", [](SubMeshRecord& r) { r.operation = 7; }},
      {"missing buffer", [](SubMeshRecord& r) { r.elements[1].source = 2; }},
      {"element past its vertex", [](SubMeshRecord& r) { r.elements[1].offset = 4; }},
      {"unknown type", [](SubMeshRecord& r) { r.elements[0].type = 99; }},
      {"semantic 0", [](SubMeshRecord& r) { r.elements[0].semantic = 0; }},
      {"semantic 10", [](SubMeshRecord& r) { r.elements[0].semantic = 10; }},
      {"vertex size 0", [](SubMeshRecord& r) { r.buffers[1].first = 0; }},
      {"more vertices than bytes", [](SubMeshRecord& r) { r.vertexCount = 4; }},
  };
  {
    // The same blob unspoilt reads.
    const std::vector<uint8_t> blob = MakeBlob({Triangle(4), Triangle(2)}, kBounds);
    // The unspoilt pair reads to its full length, so each failure below comes from the single
    // spoilt field.
    EXPECT_EQ(ReadMeshBlob(NewMesh(), blob.data(), blob.size()), static_cast<int>(blob.size()));
  }
  // Only the second record is spoilt, yet the valid first one is not kept either. "element past
  // its vertex" puts the 8-byte pair at offset 4 in an 8-byte vertex; "more vertices than bytes"
  // needs 48 bytes of positions where 36 are stored.
  for (const Case& c : cases) {
    SubMeshRecord bad = Triangle(2);
    c.spoil(bad);
    const std::vector<uint8_t> blob = MakeBlob({Triangle(4), bad}, kBounds);
    Ogre::MeshPtr& mesh = NewMesh();
    EXPECT_EQ(ReadMeshBlob(mesh, blob.data(), blob.size()), 0) << c.what;
    EXPECT_EQ(mesh->getNumSubMeshes(), 0u) << c.what;
    EXPECT_EQ(ogre().log().countPrefix("Malformed mesh blob: "), 1u) << c.what;
    ogre().log().clear();
  }
}

TEST_F(MeshBlobTest, CountsTooLargeForTheBlobAreRefused) {
  BlobWriter w;
  // One sub-mesh declaring 0xFFFFFFFF indices of 4 bytes each, about 16 GiB, in a 20-byte blob.
  w.u32(1).u32(Ogre::RenderOperation::OT_TRIANGLE_LIST).u32(4).u32(0xFFFFFFFFu).u32(0);
  Ogre::MeshPtr& mesh = NewMesh();
  EXPECT_EQ(ReadMeshBlob(mesh, w.bytes.data(), w.bytes.size()), 0);

  BlobWriter many;
  many.u32(0xFFFFFFFFu);
  // 0xFFFFFFFF sub-meshes with nothing behind the count.
  EXPECT_EQ(ReadMeshBlob(mesh, many.bytes.data(), many.bytes.size()), 0);

  BlobWriter vertices;
  // 0x10000000 vertices of 0x100 bytes make 2^36 bytes, a size that does not fit in 32 bits, so
  // the check must compare it with the blob without wrapping.
  vertices.u32(0).u32(0x10000000u).u32(1).u32(0x100);
  auto vd = std::make_unique<Ogre::VertexData>();
  EXPECT_EQ(ReadBlobVertexDeclaration(vd.get(), vertices.bytes.data(), vertices.bytes.size()), 0);
  EXPECT_EQ(mesh->getNumSubMeshes(), 0u);
}

// Bounds the engine cannot take (it asserts on a box whose corners are not
// ordered, and padding an infinite side gives NaN) refuse the blob.
TEST_F(MeshBlobTest, InvertedOrNonFiniteBoundsAreRefused) {
  // Each case keeps a valid triangle, so only the bounds decide the refusal.
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    float bounds[6];
  } cases[] = {
      {"inverted", {1, 0, 0, -1, 0, 0}},
      {"NaN minimum", {nan, 0, 0, 1, 1, 1}},
      {"NaN maximum", {0, 0, 0, 1, 1, nan}},
      {"infinite on both corners", {0, inf, 0, 1, inf, 1}},
      {"negative infinity", {-inf, 0, 0, 1, 1, 1}},
      {"infinite maximum", {0, 0, 0, 1, 1, inf}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> blob = MakeBlob({Triangle(2)}, c.bounds);
    Ogre::MeshPtr& mesh = NewMesh();
    EXPECT_EQ(ReadMeshBlob(mesh, blob.data(), blob.size()), 0) << c.what;
    EXPECT_EQ(mesh->getNumSubMeshes(), 0u) << c.what;
    EXPECT_EQ(ogre().log().countPrefix("Malformed mesh blob: "), 1u) << c.what;
    ogre().log().clear();
  }
  // Large but finite bounds are kept.
  const float wide[6] = {-3e38f, -1, -1, 3e38f, 1, 1};
  // ±3e38 lies just below the largest float, about 3.4e38, and is read in full.
  const std::vector<uint8_t> blob = MakeBlob({Triangle(2)}, wide);
  EXPECT_EQ(ReadMeshBlob(NewMesh(), blob.data(), blob.size()), static_cast<int>(blob.size()));
}

}  // namespace
