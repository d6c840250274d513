// Spline paths, perpendiculars and mesh triangle soups.
#include <gtest/gtest.h>

#include <OgreHardwareBufferManager.h>
#include <OgreMeshManager.h>
#include <OgreSubMesh.h>

#include <cstring>
#include <vector>

#include "Engine/util/SplinePath.h"
#include "support/OgreFixtures.h"

namespace {

using Ogre::Vector3;

// Compares each axis on its own against an absolute tolerance, so a failure names the axis that is
// off; the 1e-4 default suits positions of a few units.
void ExpectNear(const Vector3& got, const Vector3& want, float tolerance = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

// AddPoint keeps a guard entry at each end that repeats the first or last position, so three added
// points give five entries, and each entry stores the running chord length.
TEST(CSplinePath, GuardPointsRepeatTheEndsAndDistancesAccumulate) {
  CSplinePath path;
  path.AddPoint(Vector3(0, 0, 0));
  path.AddPoint(Vector3(3, 4, 0));
  path.AddPoint(Vector3(3, 4, 12));

  const auto& p = path.GetPoints();
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0].position, Vector3(0, 0, 0));
  EXPECT_FLOAT_EQ(p[0].distance, 0.0f);
  EXPECT_FLOAT_EQ(p[1].distance, 0.0f);
  // 5 is the length of (3, 4, 0), and 17 adds the 12 units of the rise along z; the end guards
  // carry the distances of the points they repeat, 0 and 17.
  EXPECT_FLOAT_EQ(p[2].distance, 5.0f);
  EXPECT_FLOAT_EQ(p[3].distance, 17.0f);
  EXPECT_EQ(p[4].position, Vector3(3, 4, 12));
  EXPECT_FLOAT_EQ(p[4].distance, 17.0f);
  EXPECT_FLOAT_EQ(path.GetLength(), 17.0f);
}

// With one point there are three entries (the point and its two guards), but no segment to run
// along, so every distance is refused.
TEST(CSplinePath, APathOfOnePointAnswersNothing) {
  CSplinePath path;
  path.AddPoint(Vector3(1, 2, 3));
  EXPECT_EQ(path.GetPoints().size(), 3u);

  Vector3 out(7, 7, 7);
  for (float d : {-1.0f, 0.0f, 0.5f, 10.0f}) {
    EXPECT_FALSE(path.GetPointAt(d, out)) << d;
    // A refused query must leave the output exactly as it was.
    EXPECT_EQ(out, Vector3(7, 7, 7));
  }
}

// No points at all: the length is 0 and even distance 0 is refused.
TEST(CSplinePath, AnEmptyPathAnswersNothing) {
  CSplinePath path;
  Vector3 out;
  EXPECT_FALSE(path.GetPointAt(0.0f, out));
  EXPECT_FLOAT_EQ(path.GetLength(), 0.0f);
}

// The valid range is half-open, [0, length): 0 and 5 give the linear positions, while 10 (the
// length itself) and any negative distance are refused.
TEST(CSplinePath, TwoPointsRunAlongTheStraightLine) {
  CSplinePath path;
  path.AddPoint(Vector3(0, 0, 0));
  path.AddPoint(Vector3(10, 0, 0));

  Vector3 out;
  ASSERT_TRUE(path.GetPointAt(0.0f, out));
  ExpectNear(out, Vector3(0, 0, 0));
  ASSERT_TRUE(path.GetPointAt(5.0f, out));
  ExpectNear(out, Vector3(5, 0, 0));
  // GetDirection is read after a query and here follows the query at 5, pointing along +x.
  EXPECT_GT(path.GetDirection().x, 0.999f);

  Vector3 before = out;
  EXPECT_FALSE(path.GetPointAt(10.0f, out));
  EXPECT_FALSE(path.GetPointAt(-0.001f, out));
  // Neither refused query wrote to out, so it still holds the answer for 5.
  EXPECT_EQ(out, before);

  // Every answer lies on the line, and later distances lie further along.
  float last = -1.0f;
  // Forty samples 0.25 apart, all below 10: y stays 0 and x strictly rises, so the curve neither
  // leaves the line nor turns back.
  for (float d = 0.0f; d < 10.0f; d += 0.25f) {
    ASSERT_TRUE(path.GetPointAt(d, out));
    EXPECT_NEAR(out.y, 0.0f, 1e-5f);
    EXPECT_GT(out.x, last);
    last = out.x;
  }
}

TEST(CSplinePath, TheCurvePassesThroughEveryPointAndFollowsThePath) {
  CSplinePath path;
  const Vector3 points[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 5}};
  for (const Vector3& p : points) path.AddPoint(p);

  Vector3 out;
  for (int i = 0; i < 3; ++i) {
    // Index i + 1 skips the leading guard; only the first three points are checked because the
    // fourth one's distance equals the length, which the half-open range refuses.
    ASSERT_TRUE(path.GetPointAt(path.GetPoints()[i + 1].distance, out));
    ExpectNear(out, points[i]);
  }
  // Halfway along the second leg the path runs toward +Y.
  ASSERT_TRUE(path.GetPointAt(15.0f, out));
  EXPECT_GT(path.GetDirection().y, 0.9f);
  // The direction is a unit vector, not the raw tangent.
  EXPECT_NEAR(path.GetDirection().length(), 1.0f, 1e-5f);

  // The arc table of the last segment: 11 entries rising to exactly 1.
  ASSERT_EQ(path.m_ArcTable.size(), 11u);
  EXPECT_FLOAT_EQ(path.m_ArcTable.front(), 0.0f);
  // The last entry is compared exactly, not within a few ulps, so it must be exactly 1; the loop
  // below checks that the entries never decrease.
  EXPECT_EQ(path.m_ArcTable.back(), 1.0f);
  for (size_t i = 1; i < path.m_ArcTable.size(); ++i) EXPECT_GE(path.m_ArcTable[i], path.m_ArcTable[i - 1]);
  // The segment length must exceed 10 units.
  EXPECT_GT(path.m_SegmentLength, 10.0f);
}

TEST(CSplinePath, AClosedPathIsSmoothAcrossTheSeam) {
  CSplinePath path;
  const Vector3 square[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  for (const Vector3& p : square) path.AddPoint(p);
  // Closing adds the first point again as a fifth point, and the guards then wrap around: the
  // front guard is square[3] and the back guard is square[1], so the seam has neighbours on both
  // sides.
  path.AddPoint(square[0], true);

  const auto& p = path.GetPoints();
  ASSERT_EQ(p.size(), 7u);
  EXPECT_EQ(p.front().position, square[3]);  // the next-to-last added point
  EXPECT_EQ(p.back().position, square[1]);   // the second added point
  // Four sides of 10 give 40.
  EXPECT_FLOAT_EQ(path.GetLength(), 40.0f);

  Vector3 out;
  // Samples 0.01 before the end and 0.01 after the start; a dot product over 0.99 means the
  // tangent barely turns across the seam.
  ASSERT_TRUE(path.GetPointAt(path.GetLength() - 0.01f, out));
  const Vector3 arriving = path.GetDirection();
  ASSERT_TRUE(path.GetPointAt(0.01f, out));
  const Vector3 leaving = path.GetDirection();
  EXPECT_GT(arriving.dotProduct(leaving), 0.99f);
  // Both point along the bisector of the corner at the seam.
  ExpectNear(leaving, Vector3(1, -1, 0).normalisedCopy(), 0.05f);
}

// a holds 2 points plus 2 guards; after the copy, b grows to 5 while a stays at 4, and assignment
// then gives a the 5 entries of b.
TEST(CSplinePath, CopiesAreIndependent) {
  CSplinePath a;
  a.AddPoint(Vector3(0, 0, 0));
  a.AddPoint(Vector3(1, 0, 0));
  CSplinePath b = a;
  b.AddPoint(Vector3(2, 0, 0));
  EXPECT_EQ(a.GetPoints().size(), 4u);
  EXPECT_EQ(b.GetPoints().size(), 5u);
  a = b;
  EXPECT_EQ(a.GetPoints().size(), 5u);
}

// Each case checks a unit result at right angles to its input, for example (1, 0, 0) to (0, 1, 0)
// and (-3, 0, 1) to (0, -1, 0); the zero vector gives zero rather than a unit vector.
TEST(GetPerpendicular, GivesAUnitVectorAtRightAngles) {
  struct Case {
    Vector3 in, want;
  };
  for (const Case& c : {Case{{1, 0, 0}, {0, 1, 0}}, Case{{0, 0, 1}, {0, -1, 0}}, Case{{0, 0, 0}, {0, 0, 0}},
                        Case{{0, 2, 0}, {0, 0, 1}}, Case{{-3, 0, 1}, {0, -1, 0}}}) {
    SCOPED_TRACE(testing::Message() << c.in);
    ExpectNear(GetPerpendicular(c.in), c.want, 1e-6f);
  }
  // An input off every axis still gives a unit vector with a zero dot product.
  const Vector3 v(0.3f, -2.0f, 0.7f);
  const Vector3 w = GetPerpendicular(v);
  EXPECT_NEAR(w.dotProduct(v), 0.0f, 1e-6f);
  EXPECT_NEAR(w.length(), 1.0f, 1e-6f);
}

// ---------------------------------------------------------------- meshes

class MeshSoupTest : public qmtest::OgreHeadlessTest {};

// A vertex buffer whose vertices hold a normal first and the position
// behind it, so the position element sits at offset 12.
Ogre::VertexData* MakeVertices(const std::vector<Vector3>& positions) {
  // The VertexData is allocated with new and handed to the caller, here to the mesh it is stored
  // in.
  auto* data = new Ogre::VertexData();
  data->vertexCount = positions.size();
  Ogre::VertexDeclaration* decl = data->vertexDeclaration;
  decl->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
  decl->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  // 24 bytes per vertex, two float3 elements; the final true asks for a shadow buffer, a
  // system-memory copy of the data.
  auto buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      24, positions.size(), Ogre::HardwareBuffer::HBU_STATIC, true);
  std::vector<float> raw;
  // Each normal is filled with 9s, so a reader that took offset 0 instead of the position element
  // would produce wrong positions.
  for (const Vector3& p : positions) raw.insert(raw.end(), {9, 9, 9, p.x, p.y, p.z});
  buffer->writeData(0, raw.size() * sizeof(float), raw.data());
  data->vertexBufferBinding->setBinding(0, buffer);
  return data;
}

// The index type follows sizeof(T): 2 bytes selects IT_16BIT and any other size IT_32BIT;
// indexCount is the full vector length, even when that is no multiple of three.
template <typename T>
void SetIndices(Ogre::SubMesh* sub, const std::vector<T>& indices) {
  auto buffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      sizeof(T) == 2 ? Ogre::HardwareIndexBuffer::IT_16BIT : Ogre::HardwareIndexBuffer::IT_32BIT, indices.size(),
      Ogre::HardwareBuffer::HBU_STATIC, true);
  buffer->writeData(0, indices.size() * sizeof(T), indices.data());
  sub->indexData->indexBuffer = buffer;
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = indices.size();
}

// The sub-mesh with its own vertices gives entries 0 to 2, and the four shared vertices are
// appended once as entries 3 to 6; both shared sub-meshes index into them with an offset of 3.
TEST_F(MeshSoupTest, SharedVerticesComeOnceAndIndicesReferToTheCombinedList) {
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual("Soup", "General");
  mesh->sharedVertexData = MakeVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});

  Ogre::SubMesh* own = mesh->createSubMesh();
  own->useSharedVertices = false;
  own->vertexData = MakeVertices({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}});
  // Four indices: the last one is no whole triangle and is left out.
  SetIndices<uint32_t>(own, {0, 1, 2, 1});

  Ogre::SubMesh* first = mesh->createSubMesh();
  first->useSharedVertices = true;
  SetIndices<uint16_t>(first, {0, 1, 2});
  Ogre::SubMesh* second = mesh->createSubMesh();
  second->useSharedVertices = true;
  SetIndices<uint16_t>(second, {1, 3, 2});

  std::vector<Vector3> vertices;
  std::vector<uint32_t> indices;
  const Ogre::Quaternion quarterTurn(Ogre::Degree(90), Vector3::UNIT_Z);
  GetMeshVerticesAndIndices(Vector3(10, 0, 0), quarterTurn, Vector3(2, 2, 2), mesh, vertices, indices);

  // 3 own vertices plus 4 shared vertices, with the shared ones not repeated for the second
  // sub-mesh.
  ASSERT_EQ(vertices.size(), 7u);
  // World = turn(p x 2) + (10, 0, 0); the quarter turn maps x to y.
  ExpectNear(vertices[1], Vector3(10, 2, 2));   // own (1, 0, 1)
  ExpectNear(vertices[3], Vector3(10, 0, 0));   // shared (0, 0, 0)
  // (1, 1, 0) × 2 = (2, 2, 0), turned to (-2, 2, 0), plus (10, 0, 0) gives (8, 2, 0).
  ExpectNear(vertices[6], Vector3(8, 2, 0));    // shared (1, 1, 0)
  // Own {0, 1, 2, 1} keeps only 0 1 2; shared {0, 1, 2} + 3 gives 3 4 5; shared {1, 3, 2} + 3
  // gives 4 6 5.
  EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 4, 6, 5}));
  // Drops the test's reference to the manual mesh before the fixture tears down.
  mesh.reset();
}

}  // namespace
