// The thick-line writer on buffers in memory: which points become vertices,
// how polylines are joined or bridged, the corner flags and directions of
// the four vertices of a point, and the refusal of points past capacity.
#include <gtest/gtest.h>

#include <OgreHardwareIndexBuffer.h>
#include <OgreHardwareVertexBuffer.h>

#include <cstring>
#include <memory>
#include <vector>

#include "earth/overlays/LineStripWriter.h"
#include "support/OgreFixtures.h"

namespace {

struct Vertex {
  Ogre::Vector3 position, arriving, leaving;
  float end, side;
  uint32_t colour;
};

class LineStripWriterTest : public qmtest::OgreHeadlessTest {
 protected:
  void TearDown() override {
    m_Line.reset();
    qmtest::OgreHeadlessTest::TearDown();
  }

  CLineRenderable* Make(int points) {
    m_Line = std::make_unique<CLineStripRenderable>("Test", points);
    return m_Line.get();
  }

  Ogre::RenderOperation Op() {
    Ogre::RenderOperation op;
    m_Line->getRenderOperation(op);
    return op;
  }

  std::vector<Vertex> Vertices() {
    Ogre::RenderOperation op = Op();
    auto vb = op.vertexData->vertexBufferBinding->getBuffer(0);
    std::vector<float> raw(vb->getNumVertices() * 12);
    vb->readData(0, raw.size() * sizeof(float), raw.data());
    std::vector<Vertex> out;
    for (size_t i = 0; i < op.vertexData->vertexCount; ++i) {
      const float* v = &raw[i * 12];
      Vertex x;
      x.position = Ogre::Vector3(v[0], v[1], v[2]);
      x.arriving = Ogre::Vector3(v[3], v[4], v[5]);
      x.leaving = Ogre::Vector3(v[6], v[7], v[8]);
      x.end = v[9];
      x.side = v[10];
      std::memcpy(&x.colour, &v[11], 4);
      out.push_back(x);
    }
    return out;
  }

  std::vector<uint16_t> Indices() {
    Ogre::RenderOperation op = Op();
    std::vector<uint16_t> out(op.indexData->indexCount);
    if (!out.empty()) op.indexData->indexBuffer->readData(0, out.size() * 2, out.data());
    return out;
  }

  std::vector<Ogre::Vector2> TexCoords() {
    Ogre::RenderOperation op = Op();
    auto vb = op.vertexData->vertexBufferBinding->getBuffer(1);
    std::vector<Ogre::Vector2> out(op.vertexData->vertexCount);
    if (!out.empty()) vb->readData(0, out.size() * 8, out.data());
    return out;
  }

  std::unique_ptr<CLineStripRenderable> m_Line;
};

const Ogre::Vector2 kUV(0, 0);
const uint32_t kRed = 0xFF0000FFu;

TEST_F(LineStripWriterTest, BuffersHoldFourVerticesAPointAndRoomForBridges) {
  Make(10);
  Ogre::RenderOperation op = Op();
  EXPECT_EQ(Ogre::RenderOperation::OT_TRIANGLE_STRIP, op.operationType);
  EXPECT_EQ(40u, op.vertexData->vertexBufferBinding->getBuffer(0)->getNumVertices());
  EXPECT_EQ(48u, op.vertexData->vertexBufferBinding->getBuffer(0)->getVertexSize());
  EXPECT_EQ(8u, op.vertexData->vertexBufferBinding->getBuffer(1)->getVertexSize());
  EXPECT_EQ(40u + 1002u, op.indexData->indexBuffer->getNumIndexes());
  EXPECT_EQ(Ogre::HardwareIndexBuffer::IT_16BIT, op.indexData->indexBuffer->getType());
}

TEST_F(LineStripWriterTest, OnePointOrPointsCloserThanTheMinimumWriteNothing) {
  CLineRenderable* line = Make(10);
  {
    CLineStripWriter writer(line, 0.001f);
    writer.MoveTo(Ogre::Vector3(1, 2, 3), kUV);
    writer.AddPoint(Ogre::Vector3(1, 2, 3.0005f), kRed, kUV);  // within 0.001: dropped
  }
  EXPECT_EQ(0u, Op().vertexData->vertexCount);
  EXPECT_EQ(0u, Op().indexData->indexCount);
}

TEST_F(LineStripWriterTest, ASegmentsPointsCarryItsDirectionSignedBySide) {
  CLineRenderable* line = Make(10);
  {
    CLineStripWriter writer(line, 0.001f);
    writer.MoveTo(Ogre::Vector3(0, 0, 0), Ogre::Vector2(0, 0));
    writer.AddPoint(Ogre::Vector3(2, 0, 0), kRed, Ogre::Vector2(2, 0));
    writer.AddPoint(Ogre::Vector3(2, 3, 0), kRed, Ogre::Vector2(5, 0));
  }
  const std::vector<Vertex> v = Vertices();
  ASSERT_EQ(12u, v.size());
  const float flags[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  for (size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(flags[i % 4][0], v[i].end) << i;
    EXPECT_EQ(flags[i % 4][1], v[i].side) << i;
    EXPECT_EQ(kRed, v[i].colour) << i;
  }
  const Ogre::Vector3 first(2, 0, 0), second(0, 3, 0);
  // The first point: the first segment in both directions.
  EXPECT_EQ(-first, v[0].arriving);
  EXPECT_EQ(first, v[1].leaving);
  // The middle point arrives along the first segment and leaves along the
  // second; the last point carries the second in both.
  EXPECT_EQ(-first, v[4].arriving);
  EXPECT_EQ(-second, v[4].leaving);
  EXPECT_EQ(first, v[5].arriving);
  EXPECT_EQ(second, v[5].leaving);
  EXPECT_EQ(second, v[9].arriving);
  EXPECT_EQ(second, v[11].leaving);
  EXPECT_EQ(Ogre::Vector3(2, 3, 0), v[8].position);
  // One strip, no bridge; each point's texture coordinate.
  EXPECT_EQ(12u, Indices().size());
  EXPECT_EQ(Ogre::Vector2(5, 0), TexCoords()[11]);
  EXPECT_EQ(Ogre::Vector2(0, 0), TexCoords()[0]);
}

TEST_F(LineStripWriterTest, PolylinesJoinWhereTheyMeetAndAreBridgedElsewhere) {
  struct Case {
    const char* what;
    Ogre::Vector3 secondStart;
    size_t vertices;
    size_t indices;
  };
  const Case cases[] = {
      {"continues at the end", Ogre::Vector3(1, 0, 0.0005f), 12, 12},
      {"starts elsewhere", Ogre::Vector3(5, 5, 5), 16, 18},
  };
  for (const Case& c : cases) {
    CLineRenderable* line = Make(10);
    {
      CLineStripWriter writer(line, 0.001f);
      writer.MoveTo(Ogre::Vector3(0, 0, 0), kUV);
      writer.AddPoint(Ogre::Vector3(1, 0, 0), kRed, kUV);
      writer.MoveTo(c.secondStart, kUV);
      writer.AddPoint(c.secondStart + Ogre::Vector3(0, 1, 0), kRed, kUV);
    }
    EXPECT_EQ(c.vertices, Op().vertexData->vertexCount) << c.what;
    const std::vector<uint16_t> indices = Indices();
    EXPECT_EQ(c.indices, indices.size()) << c.what;
    if (c.indices == 18) {
      // The bridge repeats the last vertex of the first strip and the first
      // of the second: degenerate triangles.
      EXPECT_EQ(7, indices[8]);
      EXPECT_EQ(8, indices[9]);
      EXPECT_EQ(8, indices[10]);
    }
  }
}

TEST_F(LineStripWriterTest, PointsPastTheBuffersAreRefused) {
  // Room for three points: the fourth does not fit.
  CLineRenderable* line = Make(3);
  {
    CLineStripWriter writer(line, 0.001f);
    writer.MoveTo(Ogre::Vector3(0, 0, 0), kUV);
    EXPECT_TRUE(writer.AddPoint(Ogre::Vector3(1, 0, 0), kRed, kUV));
    EXPECT_TRUE(writer.AddPoint(Ogre::Vector3(2, 0, 0), kRed, kUV));
    EXPECT_FALSE(writer.Overflowed());
    EXPECT_FALSE(writer.AddPoint(Ogre::Vector3(3, 0, 0), kRed, kUV));
    EXPECT_TRUE(writer.Overflowed());
    // A new polyline needs two points' room at once.
    writer.MoveTo(Ogre::Vector3(9, 9, 9), kUV);
    EXPECT_FALSE(writer.AddPoint(Ogre::Vector3(9, 8, 9), kRed, kUV));
  }
  EXPECT_EQ(12u, Op().vertexData->vertexCount);
  EXPECT_EQ(12u, Op().indexData->indexCount);
}

TEST_F(LineStripWriterTest, BridgesPastTheIndexRoomAreRefused) {
  // Two-point polylines take 8 indices each and 2 more for the bridge
  // before them: 4 x 1200 + 1002 indices hold 580 of them, fewer than the
  // 600 that the vertices would hold.
  CLineRenderable* line = Make(1200);
  int written = 0;
  {
    CLineStripWriter writer(line, 0.001f);
    for (int k = 0; k < 600; ++k) {
      writer.MoveTo(Ogre::Vector3(static_cast<float>(k), 0, 0), kUV);
      if (writer.AddPoint(Ogre::Vector3(static_cast<float>(k), 1, 0), kRed, kUV)) ++written;
    }
    EXPECT_TRUE(writer.Overflowed());
  }
  EXPECT_EQ(580, written);
  EXPECT_EQ(580u * 8, Op().vertexData->vertexCount);
  EXPECT_EQ(580u * 8 + 579u * 2, Op().indexData->indexCount);
}

TEST_F(LineStripWriterTest, SixteenBitIndicesLimitTheVertices) {
  // Room for 20000 points, but 16-bit indices reach only 65536 vertices.
  CLineRenderable* line = Make(20000);
  {
    CLineStripWriter writer(line, 0.001f);
    writer.MoveTo(Ogre::Vector3(0, 0, 0), kUV);
    for (int k = 1; k < 20000; ++k) writer.AddPoint(Ogre::Vector3(static_cast<float>(k), 0, 0), kRed, kUV);
    EXPECT_TRUE(writer.Overflowed());
  }
  EXPECT_EQ(65536u, Op().vertexData->vertexCount);
  for (uint16_t index : Indices()) ASSERT_LT(index, 65536u);
}

}  // namespace
