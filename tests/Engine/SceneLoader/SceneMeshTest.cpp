// Meshes built from scene files: vertex layouts, index widths and the 16-bit
// split, tangents for bump materials, skins and morph animation.
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/SceneLoader/TangentSpace.h"
#include "LoaderTestSupport.h"

namespace {

using namespace loadertest;

// Some tests switch the global Use32BitIndices off; TearDown sets it back to true so that the next
// test does not inherit the change.
class SceneMeshTest : public LoaderFixture {
 protected:
  void TearDown() override {
    Use32BitIndices = true;
    LoaderFixture::TearDown();
  }
  // Publishes a scene holding only this object and loads it with a fresh loader. It returns the
  // last mesh created, or a null MeshPtr when none was made.
  Ogre::MeshPtr LoadOne(const ScenePack::GeomObject& object, const std::string& file) {
    ScenePack::Scene scene;
    *scene.add_geom_objects() = object;
    Publish(scene, file);
    CSceneLoader loader;
    loader.Load(file.c_str(), sm());
    return loader.m_Meshes.empty() ? Ogre::MeshPtr() : loader.m_Meshes.back();
  }
};

// Reads the whole hardware buffer into a byte vector so its contents can be checked directly.
template <class BufferPtr>
std::vector<uint8_t> ReadBuffer(const BufferPtr& buffer) {
  std::vector<uint8_t> data(buffer->getSizeInBytes());
  buffer->readData(0, data.size(), data.data());
  return data;
}

// The name a sub-mesh was given ("" when none).
std::string NameOf(const Ogre::MeshPtr& mesh, unsigned index) {
  // Searches the name map linearly, since it maps names to indices and not the other way round.
  for (const auto& entry : mesh->getSubMeshNameMap())
    if (entry.second == index) return entry.first;
  return "";
}

TEST(VertexLayoutTest, FlagsSelectTheRecord) {
  // A field of -1 means that element is absent from the record. "unresolved" holds the flag bits
  // the layout does not use.
  struct Case {
    uint32_t flags;
    int position, weights, normal, colour, texCoords;
    unsigned sets, size;
    uint32_t unresolved;
  } cases[] = {
      {0x212, 0, -1, 12, -1, 24, 2, 40, 0},
      {0x101C, 0, 12, 28, -1, -1, 0, 40, 0},
      {0x2 | 0x8, 0, -1, -1, -1, -1, 0, 12, 0},
      {0x2 | 0x40 | 0x100, 0, -1, -1, 12, 16, 1, 24, 0},
      {0x3, 0, -1, -1, -1, -1, 0, 12, 0x1},
      {0x10, -1, -1, 0, -1, -1, 0, 12, 0},
      {0x2 | 0x20 | 0x2000, 0, -1, -1, -1, -1, 0, 12, 0x2020},
  };
  // The flags are printed in hex in failure messages, so a failing row can be identified.
  for (const Case& c : cases) {
    VertexLayout l = VertexLayout::FromFlags(c.flags);
    EXPECT_EQ(l.position, c.position) << std::hex << c.flags;
    EXPECT_EQ(l.blendWeights, c.weights) << std::hex << c.flags;
    EXPECT_EQ(l.normal, c.normal) << std::hex << c.flags;
    EXPECT_EQ(l.colour, c.colour) << std::hex << c.flags;
    EXPECT_EQ(l.texCoords, c.texCoords) << std::hex << c.flags;
    EXPECT_EQ(l.texCoordCount, c.sets) << std::hex << c.flags;
    EXPECT_EQ(l.size, c.size) << std::hex << c.flags;
    EXPECT_EQ(l.unresolved, c.unresolved) << std::hex << c.flags;
  }
}

// The expected values follow these rules. Bone byte 255 is an empty slot and yields bone 0 with
// weight 0. The fourth weight is 1 minus the kept first three: 1 - 0.5 - 0.3 = 0.2 in row two,
// where slot 2 is empty. A lone kept 0.7 comes out as 1.0, as row one shows. All-empty slots give
// all zeros.
TEST(BoneInfluenceTest, EmptyInfluencesAndTheFourthWeight) {
  struct Case {
    float weights[3];
    uint8_t bones[4];
    unsigned short outBones[4];
    float outWeights[4];
  } cases[] = {
      {{0.7f, 0.2f, 0.1f}, {3, 255, 255, 255}, {3, 0, 0, 0}, {1.0f, 0, 0, 0}},
      {{0.5f, 0.3f, 0.9f}, {1, 2, 255, 4}, {1, 2, 0, 4}, {0.5f, 0.3f, 0, 0.2f}},
      {{0.25f, 0.25f, 0.25f}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0.25f, 0.25f, 0.25f, 0.25f}},
      {{0.2f, 0.2f, 0.2f}, {255, 255, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    unsigned short bones[4];
    float weights[4];
    ComputeBoneInfluences(c.weights, c.bones, bones, weights);
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(bones[j], c.outBones[j]) << j;
      EXPECT_NEAR(weights[j], c.outWeights[j], 1e-6f) << j;
    }
  }
}

// The texture coordinates are the positions halved, so U runs along +x and V along +y. The tangent
// must be +x and the binormal +y, and no vertex is split: the source map stays the identity.
TEST(TangentSpaceTest, PlanarMappingGivesTextureAxes) {
  std::vector<tangent_space::Vertex> v(4);
  const float pos[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  for (int i = 0; i < 4; ++i) {
    v[i].position[0] = pos[i][0];
    v[i].position[1] = pos[i][1];
    v[i].uv[0] = pos[i][0] / 2;
    v[i].uv[1] = pos[i][1] / 2;
  }
  std::vector<uint32_t> idx{0, 1, 2, 0, 2, 3}, source;
  ASSERT_TRUE(tangent_space::Generate(v, idx, source));
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(source, (std::vector<uint32_t>{0, 1, 2, 3}));
  for (const auto& vertex : v) {
    EXPECT_NEAR(vertex.tangent[0], 1, 1e-5f);
    EXPECT_NEAR(vertex.binormal[1], 1, 1e-5f);
  }
}

// The left quad's U grows with x and the right one's shrinks. Vertices 1 and 4 on the shared edge
// therefore need two tangents each and are duplicated.
TEST(TangentSpaceTest, MirroredMappingSplitsSharedVertices) {
  // Two quads side by side share the middle edge; the right one mirrors U.
  std::vector<tangent_space::Vertex> v(6);
  const float p[6][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
  const float u[6] = {0, 1, 0, 0, 1, 0};
  for (int i = 0; i < 6; ++i) {
    v[i].position[0] = p[i][0];
    v[i].position[1] = p[i][1];
    v[i].uv[0] = u[i];
    v[i].uv[1] = p[i][1];
  }
  // Generate rewrites idx in place, so the right quad's indices point at the new copies
  // afterwards.
  std::vector<uint32_t> idx{0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4}, source;
  ASSERT_TRUE(tangent_space::Generate(v, idx, source));
  EXPECT_EQ(v.size(), 8u);  // vertices 1 and 4 split in two
  // Each corner is looked up through the rewritten indices: the first six belong to the left quad
  // (+x), the rest to the mirrored one (-x).
  for (size_t k = 0; k < idx.size(); ++k) {
    const auto& vertex = v[idx[k]];
    const float expected = k < 6 ? 1.0f : -1.0f;
    EXPECT_NEAR(vertex.tangent[0], expected, 1e-5f) << k;
  }
}

// An index count that is not a multiple of 3, or an index past the last vertex, is rejected. The
// vertex list is left at its original size.
TEST(TangentSpaceTest, RejectsBadIndexLists) {
  std::vector<tangent_space::Vertex> v(3);
  std::vector<uint32_t> source;
  std::vector<uint32_t> notTriangles{0, 1};
  EXPECT_FALSE(tangent_space::Generate(v, notTriangles, source));
  std::vector<uint32_t> outside{0, 1, 3};
  EXPECT_FALSE(tangent_space::Generate(v, outside, source));
  EXPECT_EQ(v.size(), 3u);
}

TEST_F(SceneMeshTest, StaticLayoutAndBounds) {
  // Quad of size 2 with a second texture set and per-vertex colours, so every optional element
  // appears in the record.
  MeshPart part = Quad("Diffuse", 2);
  part.texCoords.push_back({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
  part.colours = {0x44332211, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
  // Pulling one corner to z = -3 makes the bounds and the sphere radius depend on that vertex.
  part.positions[2] = {2, 2, -3};
  Ogre::MeshPtr mesh = LoadOne(Object("Tile", "", {part}), "tile.SSS");
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->getNumSubMeshes(), 1u);
  Ogre::SubMesh* sub = mesh->getSubMesh(0);
  EXPECT_EQ(NameOf(mesh, 0), "Tile_mesh0");
  EXPECT_FALSE(sub->useSharedVertices);
  EXPECT_EQ(sub->getMaterialName(), "Diffuse");
  const Ogre::VertexDeclaration* decl = sub->vertexData->vertexDeclaration;
  // All elements share buffer 0: position 12 bytes, normal 12, colour 4, then two texture sets of
  // 8 bytes each, 44 bytes per vertex.
  struct { Ogre::VertexElementSemantic semantic; unsigned short index; size_t offset; } elements[] = {
      {Ogre::VES_POSITION, 0, 0}, {Ogre::VES_NORMAL, 0, 12}, {Ogre::VES_DIFFUSE, 0, 24},
      {Ogre::VES_TEXTURE_COORDINATES, 0, 28}, {Ogre::VES_TEXTURE_COORDINATES, 1, 36}};
  for (const auto& e : elements) {
    const Ogre::VertexElement* found = decl->findElementBySemantic(e.semantic, e.index);
    ASSERT_NE(found, nullptr) << e.semantic;
    EXPECT_EQ(found->getSource(), 0u);
    EXPECT_EQ(found->getOffset(), e.offset) << e.semantic;
  }
  std::vector<uint8_t> vb = ReadBuffer(sub->vertexData->vertexBufferBinding->getBuffer(0));
  ASSERT_EQ(vb.size(), 4u * 44u);
  // The colour reaches the vertex as red, green, blue, alpha bytes.
  EXPECT_EQ(std::vector<uint8_t>(vb.begin() + 24, vb.begin() + 28), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  // Four vertices fit 16-bit indices, so the narrow type is chosen here.
  EXPECT_EQ(sub->indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_16BIT);
  EXPECT_EQ(sub->indexData->indexCount, 6u);
  const Ogre::AxisAlignedBox& box = mesh->getBounds();
  EXPECT_LE(box.getMinimum().z, -3.0f);
  EXPECT_GE(box.getMaximum().x, 2.0f);
  // The box spans (0,0,-3) to (2,2,0); the expected radius is half its diagonal, sqrt(17)/2, about
  // 2.06.
  EXPECT_NEAR(mesh->getBoundingSphereRadius(), Ogre::Vector3(2, 2, 3).length() / 2, 1e-4f);
}

TEST_F(SceneMeshTest, UnresolvedFlagsAreLoggedAndTheRestUsed) {
  MeshPart part = Quad("Diffuse");
  // Sets a flag bit the layout cannot place.
  part.extraFlags = 0x1;
  Ogre::MeshPtr mesh = LoadOne(Object("Odd", "", {part}), "odd.SSS");
  ASSERT_TRUE(mesh);
  // The unresolved bits are logged in hex under the sub-mesh name, and the rest of the layout is
  // still used.
  EXPECT_TRUE(Logged("Mesh Odd_mesh0 have unresolved vertex data: 0x1"));
  EXPECT_NE(mesh->getSubMesh(0)->vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_NORMAL), nullptr);
}

TEST_F(SceneMeshTest, EmptyFramesAndPartsWithoutTriangles) {
  ScenePack::Scene scene;
  *scene.add_geom_objects() = MakeObject(MakeProperties("Hollow", "", {{0, Transform()}}), {{0, {}}});
  MeshPart none = Quad("Diffuse");
  // A part with no indices has no triangles and is skipped.
  none.indices.clear();
  *scene.add_geom_objects() = Object("Partly", "", {none, Quad("Diffuse")});
  Publish(scene, "empty.SSS");
  CSceneLoader loader;
  loader.Load("empty.SSS", sm());
  Ogre::MeshPtr hollow = sm()->getEntity("Hollow")->getMesh();
  EXPECT_EQ(hollow->getNumSubMeshes(), 0u);
  EXPECT_EQ(hollow->getBounds().getMinimum(), Ogre::Vector3::ZERO);
  EXPECT_EQ(hollow->getBounds().getMaximum(), Ogre::Vector3::ZERO);
  Ogre::MeshPtr partly = sm()->getEntity("Partly")->getMesh();
  ASSERT_EQ(partly->getNumSubMeshes(), 1u);
  // The remaining sub-mesh keeps the index of its part in the frame (1), not its position among
  // the sub-meshes (0).
  EXPECT_EQ(NameOf(partly, 0), "Partly_mesh1");
}

// Vertices zigzag between y = 0 and y = 1 while x rises by 1 every two vertices. Triangle i uses
// vertices i to i+2, giving vertexCount - 2 triangles.
MeshPart Strip(uint32_t vertexCount) {
  // A long strip of triangles over vertexCount vertices.
  MeshPart p;
  p.material = "Diffuse";
  for (uint32_t i = 0; i < vertexCount; ++i)
    p.positions.push_back({static_cast<float>(i / 2), static_cast<float>(i % 2), 0});
  for (uint32_t i = 0; i + 2 < vertexCount; ++i) p.indices.insert(p.indices.end(), {i, i + 1, i + 2});
  return p;
}

// With Use32BitIndices off, 65535 vertices still fit in one 16-bit sub-mesh, while 70000 are cut
// into two 16-bit pieces. With it on, 65536 or more vertices get one 32-bit sub-mesh. The pieces
// together keep every index, in whole triangles.
TEST_F(SceneMeshTest, IndexWidthAndTheSixteenBitSplit) {
  struct Case {
    uint32_t vertices;
    bool use32;
    size_t subMeshes;
    Ogre::HardwareIndexBuffer::IndexType type;
  } cases[] = {
      {65535, false, 1, Ogre::HardwareIndexBuffer::IT_16BIT},
      {65536, true, 1, Ogre::HardwareIndexBuffer::IT_32BIT},
      {70000, true, 1, Ogre::HardwareIndexBuffer::IT_32BIT},
      {70000, false, 2, Ogre::HardwareIndexBuffer::IT_16BIT},
  };
  int n = 0;
  for (const Case& c : cases) {
    Use32BitIndices = c.use32;
    const MeshPart strip = Strip(c.vertices);
    const std::string name = "Strip" + std::to_string(n++);
    Ogre::MeshPtr mesh = LoadOne(Object(name, "", {strip}), name + ".SSS");
    ASSERT_TRUE(mesh) << c.vertices;
    ASSERT_EQ(mesh->getNumSubMeshes(), c.subMeshes) << c.vertices;
    size_t indices = 0;
    for (unsigned k = 0; k < mesh->getNumSubMeshes(); ++k) {
      Ogre::SubMesh* sub = mesh->getSubMesh(k);
      EXPECT_EQ(sub->indexData->indexBuffer->getType(), c.type);
      if (c.subMeshes > 1) {
        // Each piece of a split stays within 65534 vertices.
        EXPECT_LE(sub->vertexData->vertexCount, 65534u);
      }
      EXPECT_EQ(sub->indexData->indexCount % 3, 0u);
      indices += sub->indexData->indexCount;
    }
    EXPECT_EQ(indices, strip.indices.size()) << c.vertices;
    // Every piece of a part bears the part's name.
    ASSERT_EQ(mesh->getSubMeshNameMap().size(), 1u);
    EXPECT_EQ(mesh->getSubMeshNameMap().begin()->first, name + "_mesh0");
  }
}

TEST_F(SceneMeshTest, SplitPiecesKeepTheirTriangles) {
  // The split is forced by turning 32-bit indices off.
  Use32BitIndices = false;
  const MeshPart strip = Strip(70000);
  Ogre::MeshPtr mesh = LoadOne(Object("Long", "", {strip}), "long.SSS");
  ASSERT_EQ(mesh->getNumSubMeshes(), 2u);
  // Every triangle of every piece is a triangle of the strip: consecutive x.
  for (unsigned k = 0; k < 2; ++k) {
    Ogre::SubMesh* sub = mesh->getSubMesh(k);
    std::vector<uint8_t> vb = ReadBuffer(sub->vertexData->vertexBufferBinding->getBuffer(0));
    std::vector<uint8_t> ib = ReadBuffer(sub->indexData->indexBuffer);
    // The split pieces use 16-bit indices, so the index bytes are read as uint16_t.
    const uint16_t* idx = reinterpret_cast<const uint16_t*>(ib.data());
    for (size_t t = 0; t < sub->indexData->indexCount; t += 3) {
      float xs[3];
      // Strip parts have only positions, so each record is 12 bytes and x is its first float.
      for (int j = 0; j < 3; ++j) std::memcpy(&xs[j], &vb[idx[t + j] * 12], 4);
      // Strip triangles span at most 1 in x; a piece that remapped an index to the wrong vertex
      // would show a wider spread.
      EXPECT_LE(std::max({xs[0], xs[1], xs[2]}) - std::min({xs[0], xs[1], xs[2]}), 1.0f);
    }
  }
}

// Tangents are added only for bump materials with texture coordinates. They go into a second
// buffer (source 1), with the tangent at offset 0 and the binormal at 12, and the planar Quad
// mapping gives tangent +x and binormal +y.
TEST_F(SceneMeshTest, BumpMaterialsGetTangents) {
  ScenePack::Scene scene;
  *scene.add_geom_objects() = Object("Bumped", "", {Quad("Diffuse-Bump")});
  *scene.add_geom_objects() = Object("Flat", "", {Quad("Diffuse")});
  MeshPart noUv = Quad("Diffuse-Bump");
  // Without texture coordinates no tangent can be derived, even though the material is a bump
  // material.
  noUv.texCoords.clear();
  *scene.add_geom_objects() = Object("NoUv", "", {noUv});
  Publish(scene, "bump.SSS");
  CSceneLoader loader;
  loader.Load("bump.SSS", sm());
  auto tangentOf = [&](const char* name) {
    return sm()->getEntity(name)->getMesh()->getSubMesh(0)->vertexData->vertexDeclaration->findElementBySemantic(
        Ogre::VES_TANGENT);
  };
  const Ogre::VertexElement* t = tangentOf("Bumped");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->getSource(), 1u);
  Ogre::SubMesh* sub = sm()->getEntity("Bumped")->getMesh()->getSubMesh(0);
  const Ogre::VertexElement* b = sub->vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_BINORMAL);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->getOffset(), 12u);
  std::vector<uint8_t> data = ReadBuffer(sub->vertexData->vertexBufferBinding->getBuffer(1));
  float tangent[3], binormal[3];
  std::memcpy(tangent, data.data(), 12);
  std::memcpy(binormal, data.data() + 12, 12);
  EXPECT_NEAR(tangent[0], 1, 1e-5f);
  EXPECT_NEAR(binormal[1], 1, 1e-5f);
  EXPECT_EQ(tangentOf("Flat"), nullptr);
  EXPECT_EQ(tangentOf("NoUv"), nullptr);
}

// The two bones named in the skin become bones of a skeleton registered as "Leg_mesh" and follow
// the node hierarchy: Knee under Hip, Hip under an added "Root_bone" with handle 2. Each bone
// takes its node's local first-frame transform and is manually controlled.
TEST_F(SceneMeshTest, SkinsBecomeBoneAssignmentsOnASkeletonOfTheNodes) {
  ScenePack::Scene scene;
  *scene.add_geom_objects() = Object("Hip", "", {}, At(0, 1, 0));
  *scene.add_geom_objects() = Object("Knee", "Hip", {}, At(0, -0.5f, 0));
  MeshPart leg = Quad("Diffuse");
  leg.blendWeights = {{1, 0, 0}, {0.5f, 0.5f, 0}, {0.7f, 0.2f, 0.1f}, {0.2f, 0.2f, 0.2f}};
  // Vertex 2 lists only bone 1, with weights 0.7, 0.2 and 0.1.
  leg.blendBones = {{0, 255, 255, 255}, {0, 1, 255, 255}, {1, 255, 255, 255}, {0, 1, 255, 255}};
  leg.bones = {{"Hip", 0}, {"Knee", 1}};
  *scene.add_geom_objects() = Object("Leg", "", {leg});
  Publish(scene, "skin.SSS");
  CSceneLoader loader;
  loader.Load("skin.SSS", sm());

  // The skeleton is kept under the mesh name.
  ASSERT_EQ(SkeletonRegistry.count("Leg_mesh"), 1u);
  Ogre::Entity* entity = sm()->getEntity("Leg");
  ASSERT_TRUE(entity->hasSkeleton());
  Ogre::SkeletonInstance* skeleton = entity->getSkeleton();
  ASSERT_EQ(skeleton->getNumBones(), 3u);
  EXPECT_EQ(skeleton->getBone("Root_bone")->getHandle(), 2u);
  EXPECT_EQ(skeleton->getBone("Hip")->getHandle(), 0u);
  EXPECT_EQ(skeleton->getBone("Knee")->getParent()->getName(), "Hip");
  EXPECT_EQ(skeleton->getBone("Hip")->getParent()->getName(), "Root_bone");
  EXPECT_TRUE(skeleton->getBone("Knee")->getPosition().positionEquals(Ogre::Vector3(0, -0.5f, 0), 1e-5f));
  for (unsigned short i = 0; i < skeleton->getNumBones(); ++i)
    EXPECT_TRUE(skeleton->getBone(i)->isManuallyControlled()) << i;

  Ogre::SubMesh* sub = entity->getMesh()->getSubMesh(0);
  // Buffer 0 holds position and normal; the weights and bone bytes are no
  // vertex elements of ours.
  const Ogre::VertexElement* normal = sub->vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_NORMAL);
  ASSERT_NE(normal, nullptr);
  EXPECT_EQ(normal->getSource(), 0u);
  // The normal follows the 12-byte position. The blend data is not in the record, so the record
  // stays 24 bytes.
  EXPECT_EQ(normal->getOffset(), 12u);
  std::vector<uint8_t> vb = ReadBuffer(sub->vertexData->vertexBufferBinding->getBuffer(0));
  float nz;
  // Byte 20 is the normal's z of vertex 0 (12 + 8).
  std::memcpy(&nz, vb.data() + 20, 4);
  EXPECT_FLOAT_EQ(nz, 1.0f);
  const auto& assignments = sub->getBoneAssignments();
  // Four vertices with four influence slots each give 16 assignments, including the empty ones
  // with weight 0.
  EXPECT_EQ(assignments.size(), 16u);
  float kneeWeightOfVertex2 = 0;
  for (auto range = assignments.equal_range(2); range.first != range.second; ++range.first)
    if (range.first->second.boneIndex == 1) kneeWeightOfVertex2 += range.first->second.weight;
  EXPECT_NEAR(kneeWeightOfVertex2, 1.0f, 1e-5f);
}

// Counts the bones destroyed while it listens to them.
class BoneCounter : public Ogre::Node::Listener {
 public:
  void nodeDestroyed(const Ogre::Node*) override { ++destroyed; }
  int destroyed = 0;
};

// The bones of a skeleton built from the scene go when the last reference to
// the skeleton goes, as those of a skeleton loaded from a file.
TEST_F(SceneMeshTest, SkeletonBonesAreFreedWithTheSkeleton) {
  // Clearing the scene, the meshes and SkeletonRegistry does not destroy the bones; removing the
  // skeleton from the skeleton manager does.
  ScenePack::Scene scene;
  *scene.add_geom_objects() = Object("Hip", "", {}, At(0, 1, 0));
  *scene.add_geom_objects() = Object("Knee", "Hip", {}, At(0, -0.5f, 0));
  MeshPart leg = Quad("Diffuse");
  leg.blendWeights.assign(4, {0.5f, 0.5f, 0});
  leg.blendBones.assign(4, {0, 1, 255, 255});
  leg.bones = {{"Hip", 0}, {"Knee", 1}};
  *scene.add_geom_objects() = Object("Leg", "", {leg});
  Publish(scene, "bones.SSS");
  BoneCounter counter;
  {
    CSceneLoader loader;
    loader.Load("bones.SSS", sm());
    // The skeleton is found by the mesh name in the manager's "General" group.
    Ogre::SkeletonPtr skeleton = Ogre::SkeletonManager::getSingleton().getByName("Leg_mesh", "General");
    ASSERT_TRUE(skeleton);
    ASSERT_EQ(skeleton->getNumBones(), 3u);
    // Listeners go on the manager's skeleton and not on an entity's instance, so the count tracks
    // that skeleton's own bones.
    for (unsigned short i = 0; i < 3; ++i) skeleton->getBone(i)->setListener(&counter);
  }
  sm()->clearScene();
  Ogre::MeshManager::getSingleton().removeAll();
  SkeletonRegistry.clear();
  // No bone has gone yet, because the manager still holds a reference.
  EXPECT_EQ(counter.destroyed, 0);  // the skeleton manager still holds it
  Ogre::SkeletonManager::getSingleton().removeAll();
  EXPECT_EQ(counter.destroyed, 3);
}

// Four mesh frames at 0, 100, 200 and 300 ms with quads of size 1 to 4. The first frame becomes
// the base geometry and the other three become morph keys of a mesh animation named "Animation"
// lasting 0.3 seconds.
TEST_F(SceneMeshTest, SeveralMeshFramesMakeAMorphAnimation) {
  std::vector<std::pair<int, std::vector<MeshPart>>> frames;
  for (int f = 0; f < 4; ++f) {
    MeshPart p = Quad("Diffuse", 1.0f + f);
    frames.push_back({f * 100, {p}});
  }
  Ogre::MeshPtr mesh = LoadOne(MakeObject(MakeProperties("Blob", "", {{0, Transform()}}), frames), "morph.SSS");
  ASSERT_TRUE(mesh);
  ASSERT_TRUE(mesh->hasAnimation("Animation"));
  Ogre::Animation* anim = mesh->getAnimation("Animation");
  EXPECT_FLOAT_EQ(anim->getLength(), 0.3f);
  // The track for sub-mesh 0 has handle 1, since handle 0 is kept for shared geometry.
  ASSERT_TRUE(anim->hasVertexTrack(1));
  Ogre::VertexAnimationTrack* track = anim->getVertexTrack(1);
  EXPECT_EQ(track->getAnimationType(), Ogre::VAT_MORPH);
  // Three keys, because the frame at time 0 is the base geometry and not a key.
  ASSERT_EQ(track->getNumKeyFrames(), 3u);
  const float times[] = {0.1f, 0.2f, 0.3f};
  for (unsigned k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(track->getKeyFrame(k)->getTime(), times[k]);
  // Key frame 3 holds the last frame's positions and normals.
  auto* key = static_cast<Ogre::VertexMorphKeyFrame*>(track->getKeyFrame(2));
  // A morph key holds positions and normals only: 24 bytes per vertex.
  std::vector<uint8_t> data = ReadBuffer(key->getVertexBuffer());
  ASSERT_EQ(data.size(), 4u * 24u);
  float x;
  std::memcpy(&x, data.data() + 24, 4);  // vertex 1: (size, 0, 0)
  // The last frame's quad has size 4, so vertex 1 is (4,0,0).
  EXPECT_FLOAT_EQ(x, 4.0f);
  Ogre::SubMesh* base = mesh->getSubMesh(0);
  // The base splits its data: positions and normals, which the keys replace, in buffer 0, and
  // texture coordinates, which the keys leave alone, in buffer 1.
  EXPECT_EQ(base->vertexData->vertexDeclaration->getVertexSize(0), 24u);
  EXPECT_EQ(base->vertexData->vertexDeclaration->getVertexSize(1), 8u);
  // The entity can play it.
  EXPECT_TRUE(sm()->getEntity("Blob")->getAnimationState("Animation") != nullptr);
}

}  // namespace
