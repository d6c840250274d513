// Entity batches on a root without a render system: merging scene entities
// into batches, loading tree files, levels of detail, culling behind the
// globe and the thinning of distant crowns.
#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreRenderQueue.h>
#include <OgreRenderQueueSortingGrouping.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <cmath>
#include <memory>

#include "Engine/Entities/EarthEntitiesManager.h"
#include "Engine/Entities/TreesEntityManager.h"
#include "Engine/TuningControl/TuningControl.h"
#include "TreeFileFixture.h"
#include "support/OgreFixtures.h"

namespace {

using namespace treefile_test;

constexpr float kR = 18531.689f;

class EntityBatches : public qmtest::OgreHeadlessTest {
 protected:
  void SetUp() override {
    OgreHeadlessTest::SetUp();
    sm = ogre().sceneManager();
    // Without a render system there are no textures: the materials have none.
    for (const char* name : {"TreeCrown", "TreeTrunk", "Bark"}) Ogre::MaterialManager::getSingleton().create(name, "General");
    camera = sm->createCamera("TestCamera");
    camera->setNearClipDistance(10);
    camera->setFarClipDistance(200000);
    camera->setAspectRatio(1);
    cameraNode = sm->getRootSceneNode()->createChildSceneNode();
    cameraNode->attachObject(camera);
  }
  void TearDown() override {
    managers.clear();
    OgreHeadlessTest::TearDown();
  }

  template <typename T, typename... Args>
  T* Make(Args&&... args) {
    auto m = std::make_unique<T>(sm, &tuning, std::forward<Args>(args)...);
    T* raw = m.get();
    managers.push_back(std::move(m));
    return raw;
  }

  // Puts the camera at `at`, looking at `target`.
  void Look(const Ogre::Vector3& at, const Ogre::Vector3& target) {
    cameraNode->setPosition(at);
    cameraNode->lookAt(target, Ogre::Node::TS_WORLD);
    cameraNode->_update(true, false);
  }

  // A mesh of `vertices` vertices (positions and normals), `triangles`
  // triangles over the first ones, 16-bit indices unless `wide`.
  Ogre::MeshPtr MakeMesh(const std::string& name, size_t vertices, size_t triangles, bool wide = false) {
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, "General");
    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = false;
    sub->vertexData = OGRE_NEW Ogre::VertexData();
    sub->vertexData->vertexCount = vertices;
    Ogre::VertexDeclaration* d = sub->vertexData->vertexDeclaration;
    d->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    d->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
    auto vb = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(24, vertices,
                                                                             Ogre::HardwareBuffer::HBU_STATIC);
    std::vector<float> data(vertices * 6, 0.0f);
    for (size_t v = 0; v < vertices; ++v) {
      data[6 * v + 0] = static_cast<float>(v % 3 == 1);
      data[6 * v + 1] = static_cast<float>(v % 3 == 2);
      data[6 * v + 2] = 0.0f;
      data[6 * v + 5] = 1.0f;  // normal along z, facing the triangle's side
    }
    vb->writeData(0, data.size() * 4, data.data());
    sub->vertexData->vertexBufferBinding->setBinding(0, vb);
    const size_t count = triangles * 3;
    auto ib = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
        wide ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT, count,
        Ogre::HardwareBuffer::HBU_STATIC);
    if (wide) {
      std::vector<uint32_t> idx(count);
      for (size_t i = 0; i < count; ++i) idx[i] = static_cast<uint32_t>(i % vertices);
      ib->writeData(0, count * 4, idx.data());
    } else {
      std::vector<uint16_t> idx(count);
      for (size_t i = 0; i < count; ++i) idx[i] = static_cast<uint16_t>(i % vertices);
      ib->writeData(0, count * 2, idx.data());
    }
    sub->indexData->indexBuffer = ib;
    sub->indexData->indexCount = count;
    sub->setMaterialName("Bark");
    mesh->_setBounds(Ogre::AxisAlignedBox(0, 0, 0, 1, 1, 1));
    mesh->load();
    return mesh;
  }

  Ogre::Entity* Place(const std::string& name, const std::string& mesh, const Ogre::Vector3& at,
                      const Ogre::Vector3& scale = Ogre::Vector3::UNIT_SCALE) {
    Ogre::Entity* e = sm->createEntity(name, mesh);
    Ogre::SceneNode* node = sm->getRootSceneNode()->createChildSceneNode(name + "_node", at);
    node->setScale(scale);
    node->attachObject(e);
    node->_update(true, false);
    return e;
  }

  bool LoadFile(EarthEntitiesManager* m, const treebatch::File& f) {
    const std::vector<uint8_t> bytes = treebatch::Write(f);
    return m->LoadFromMemory(bytes.data(), bytes.size(), "test.bin", "TreeCrown", nullptr);
  }

  size_t Drawn(EarthEntitiesManager* m, size_t group = 0) {
    Ogre::Entity* e = m->m_LODEntities[0][group];
    return e->isVisible() ? e->getMesh()->getSubMesh(0)->indexData->indexCount : 0;
  }

  Ogre::SceneManager* sm = nullptr;
  Ogre::Camera* camera = nullptr;
  Ogre::SceneNode* cameraNode = nullptr;
  TuningControl tuning;
  std::vector<std::unique_ptr<EarthEntitiesManager>> managers;
};

TEST_F(EntityBatches, LevelFollowsDistanceZoomAndOverride) {
  EarthEntitiesManager* m = Make<EarthEntitiesManager>("Trunks", 3u);
  m->m_LODEnabled = true;
  const Ogre::Vector3 camera(0, 0, 0);
  struct Case {
    float distance, zoom, override_;
    unsigned level;
  } cases[] = {{29999, 0, -1, 0}, {30001, 0, -1, 1}, {45001, 0, -1, 2}, {59999, 0.5f, -1, 0},
               {60001, -0.5f, -1, 2}, {100, 0, 1.7f, 1}, {100, 0, 5, 0}, {0, 0, -1, 0}};
  for (const Case& c : cases) {
    tuning.SetParameterValue("Trunks.LOD.Override", c.override_);
    EXPECT_EQ(m->ChooseLOD(Ogre::Vector3(c.distance, 0, 0), camera, c.zoom), c.level)
        << c.distance << " zoom " << c.zoom << " override " << c.override_;
  }
  m->m_LODEnabled = false;
  tuning.SetParameterValue("Trunks.LOD.Override", 2);
  EXPECT_EQ(m->ChooseLOD(Ogre::Vector3(90000, 0, 0), camera, 0), 0u);
}

TEST_F(EntityBatches, HorizonHidesTheFarSideOnly) {
  EarthEntitiesManager* m = Make<EarthEntitiesManager>("Trunks", 3u);
  tuning.SetParameterValue("EarthRadius", kR);
  auto at = [](const Ogre::Vector3& p) {
    EarthEntitiesManager::Instance i;
    i.transform.makeTrans(p);
    i.localBounds = Ogre::AxisAlignedBox(-20, -20, 0, 20, 20, 60);
    i.worldBounds = Ogre::AxisAlignedBox(p - Ogre::Vector3(20), p + Ogre::Vector3(60));
    return i;
  };
  const Ogre::Vector3 eye(0, -56000, 0);
  EXPECT_TRUE(m->IsAboveHorizon(at(Ogre::Vector3(0, -kR, 0)), eye));       // facing the camera
  EXPECT_FALSE(m->IsAboveHorizon(at(Ogre::Vector3(0, kR, 0)), eye));       // behind the globe
  EXPECT_FALSE(m->IsAboveHorizon(at(Ogre::Vector3(kR * 0.6f, kR * 0.8f, 0)), eye));
  // Far beyond the globe's edge: its outline rises above the silhouette.
  EXPECT_TRUE(m->IsAboveHorizon(at(Ogre::Vector3(kR * 1.5f, kR * 0.5f, 0)), eye));
}

TEST_F(EntityBatches, ALoadedTreeFileSharesLevelZeroAndDrawsWhatTheCameraSees) {
  TreesEntityManager* m = Make<TreesEntityManager>("Trees");
  ASSERT_TRUE(LoadFile(m, SmallFile()));
  ASSERT_EQ(m->m_LODEntities.size(), 3u);
  EXPECT_EQ(m->m_LODEntities[1], m->m_LODEntities[0]);
  EXPECT_EQ(m->m_LODEntities[2], m->m_LODEntities[0]);
  ASSERT_EQ(m->m_Instances.size(), 1u);
  EXPECT_EQ(m->m_Instances[0].size(), 2u);
  EXPECT_TRUE(m->m_LODEnabled);
  const Ogre::Pass* pass = m->m_LODEntities[0][0]->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
  EXPECT_EQ(pass->getAlphaRejectFunction(), Ogre::CMPF_GREATER);
  EXPECT_EQ(pass->getAlphaRejectValue(), 128);

  // Both trees in view, near: two triangles at level 0.
  Look(Ogre::Vector3(5, -200, 101), Ogre::Vector3(5, 0, 101));
  m->Update(camera, 0.0f);
  EXPECT_EQ(Drawn(m), 6u);
  // Level 2 lists are empty: forcing it draws nothing of these trees.
  tuning.SetParameterValue("Trees.LOD.Override", 2);
  m->Update(camera, 0.0f);
  EXPECT_EQ(Drawn(m), 0u);
  tuning.SetParameterValue("Trees.LOD.Override", -1);
  // Looking away: nothing.
  Look(Ogre::Vector3(5, -200, 101), Ogre::Vector3(5, -400, 101));
  m->Update(camera, 0.0f);
  EXPECT_EQ(Drawn(m), 0u);
  EXPECT_EQ(m->m_LastTriangleCount, 0u);
}

// Where every tree of a group stands at levels without triangles (the far
// level of the small file), the group draws nothing and its trees are not
// looked at one by one; nearer, zoomed in or at a level that draws, they
// are.
TEST_F(EntityBatches, AGroupAtLevelsThatDrawNothingIsPassedOverWhole) {
  TreesEntityManager* m = Make<TreesEntityManager>("Trees");
  ASSERT_TRUE(LoadFile(m, SmallFile()));
  struct Case {
    float distance, zoom, override_;
    size_t drawn, examined;
  } cases[] = {{200, 0, -1, 6, 1},      {35000, 0, -1, 6, 1}, {50000, 0, -1, 0, 0},
               {50000, 0.9f, -1, 6, 1}, {200, 0, 2, 0, 0},     {50000, 0, 1, 6, 1}};
  for (const Case& c : cases) {
    tuning.SetParameterValue("Trees.LOD.Override", c.override_);
    Look(Ogre::Vector3(5, -c.distance, 101), Ogre::Vector3(5, 0, 101));
    m->Update(camera, c.zoom);
    EXPECT_EQ(Drawn(m), c.drawn) << c.distance << " zoom " << c.zoom << " override " << c.override_;
    EXPECT_EQ(m->m_LastGroupsExamined, c.examined) << c.distance << " zoom " << c.zoom << " override " << c.override_;
    EXPECT_EQ(m->m_LODEntities[0][0]->isVisible(), c.drawn > 0) << "no draw without triangles";
  }
}

TEST_F(EntityBatches, BatchesAskingForTheSameMaterialShareOneCopy) {
  // Four groups; the last one asks for another alpha test.
  auto file = [](const std::string& prefix) {
    treebatch::File f = GroupedFile(4, prefix);
    f.chunks[3].alphaValue = 64;
    return f;
  };
  TreesEntityManager* m = Make<TreesEntityManager>("Trees");
  ASSERT_TRUE(LoadFile(m, file("TestTrees_")));
  auto material = [](EarthEntitiesManager* manager, size_t g) {
    return manager->m_LODEntities[0][g]->getSubEntity(0)->getMaterial();
  };
  EXPECT_EQ(material(m, 0), material(m, 1));
  EXPECT_EQ(material(m, 0), material(m, 2));
  ASSERT_NE(material(m, 0), material(m, 3));
  EXPECT_NE(material(m, 0)->getName(), "TreeCrown") << "the base material itself is never drawn";
  EXPECT_EQ(material(m, 0)->getTechnique(0)->getPass(0)->getAlphaRejectValue(), 128);
  EXPECT_EQ(material(m, 3)->getTechnique(0)->getPass(0)->getAlphaRejectValue(), 64);
  // Another manager's batches have copies of their own: the pass state
  // (depth writes) is the manager's.
  TreesEntityManager* other = Make<TreesEntityManager>("Trees");
  ASSERT_TRUE(LoadFile(other, file("OtherTrees_")));
  other->SetDepthWriteDisabled(true);
  EXPECT_NE(material(other, 0), material(m, 0));
  EXPECT_TRUE(material(m, 0)->getTechnique(0)->getPass(0)->getDepthWriteEnabled());
}

TEST_F(EntityBatches, AnIndexBufferIsRewrittenOnlyWhenWhatItDrawsChanges) {
  TreesEntityManager* m = Make<TreesEntityManager>("Trees");
  ASSERT_TRUE(LoadFile(m, SmallFile()));
  Ogre::IndexData* id = m->m_LODEntities[0][0]->getMesh()->getSubMesh(0)->indexData;
  auto indices = [&] {
    std::vector<uint16_t> out(id->indexCount);
    if (!out.empty()) id->indexBuffer->readData(0, out.size() * 2, out.data());
    return out;
  };
  // Nearer to the first tree: it is drawn first.
  Look(Ogre::Vector3(3, -200, 101), Ogre::Vector3(3, 0, 101));
  m->Update(camera, 0.0f);
  EXPECT_EQ(indices(), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
  const size_t writes = m->m_IndexBufferWrites;
  // The same trees in the same order: nothing is written, the same is drawn.
  m->Update(camera, 0.0f);
  Look(Ogre::Vector3(4, -190, 101), Ogre::Vector3(4, 0, 101));
  m->Update(camera, 0.0f);
  EXPECT_EQ(m->m_IndexBufferWrites, writes);
  EXPECT_EQ(Drawn(m), 6u);
  // Nearer to the second tree: the order changes.
  Look(Ogre::Vector3(8, -200, 101), Ogre::Vector3(8, 0, 101));
  m->Update(camera, 0.0f);
  EXPECT_EQ(m->m_IndexBufferWrites, writes + 1);
  EXPECT_EQ(indices(), (std::vector<uint16_t>{3, 4, 5, 0, 1, 2}));
  // Another level for every tree.
  tuning.SetParameterValue("Trees.LOD.Override", 1);
  m->Update(camera, 0.0f);
  EXPECT_EQ(m->m_IndexBufferWrites, writes + 2);
  // The lists of that level rebuilt under the same trees: written again.
  tuning.SetParameterValue("Trees.LOD.1.RadiusFactor", 100.0f);
  m->Update(camera, 0.0f);
  EXPECT_EQ(m->m_IndexBufferWrites, writes + 3);
  EXPECT_EQ(Drawn(m), 0u) << "a crown ellipsoid this wide keeps no triangle";
  // Hidden and shown again: the buffer still holds what it drew.
  m->m_Visible = false;
  m->Update(camera, 0.0f);
  m->m_Visible = true;
  m->Update(camera, 0.0f);
  EXPECT_EQ(m->m_IndexBufferWrites, writes + 3);
}

// A batch hangs in the scene graph only while it draws, so that the scene's
// own walk over its nodes (bounds, culling, levels) costs the batches drawn
// and not every batch there is.
TEST_F(EntityBatches, ABatchIsInTheSceneGraphOnlyWhileItDraws) {
  // Two groups of two trees, 1000 apart.
  treebatch::File f = GroupedFile(2, "TestTrees_");
  for (uint32_t g = 0; g < 2; ++g) {
    const float x = 1000.0f * static_cast<float>(g);
    f.records[g] = {Tree(g, x, 0, 100, {{0, 1, 2}, {0, 1, 2}, {}}), Tree(g, x + 10, 0, 100, {{3, 4, 5}, {3, 4, 5}, {}})};
  }
  TreesEntityManager* m = Make<TreesEntityManager>("Trees");
  ASSERT_TRUE(LoadFile(m, f));
  Ogre::SceneNode* root = sm->getRootSceneNode();
  const std::vector<Ogre::Entity*> batches = m->m_LODEntities[0];
  ASSERT_EQ(batches.size(), 2u);
  struct Case {
    const char* what;
    float x;           // the camera looks at x from 200 away
    bool lookAway;
    bool visible;      // the manager's switch
    std::vector<bool> drawn;
  } cases[] = {{"the first group", 5, false, true, {true, false}},
               {"the second group", 1005, false, true, {false, true}},
               {"the first again", 5, false, true, {true, false}},
               {"away", 5, true, true, {false, false}},
               {"the first, switched off", 5, false, false, {false, false}},
               {"the first, switched on", 5, false, true, {true, false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Look(Ogre::Vector3(c.x, -200, 101), Ogre::Vector3(c.x, c.lookAway ? -400.0f : 0.0f, 101));
    m->m_Visible = c.visible;
    m->Update(camera, 0.0f);
    std::vector<Ogre::Entity*> shown;
    for (size_t g = 0; g < batches.size(); ++g) {
      EXPECT_EQ(batches[g]->getParentSceneNode() == root, c.drawn[g]) << "batch " << g;
      EXPECT_EQ(batches[g]->isAttached(), c.drawn[g]) << "batch " << g;
      EXPECT_EQ(batches[g]->isVisible(), c.drawn[g]) << "batch " << g;
      if (c.drawn[g]) shown.push_back(batches[g]);
    }
    EXPECT_EQ(m->ShownBatches(), shown);
    EXPECT_EQ(root->numAttachedObjects(), shown.size()) << "the root holds the batches drawn only";
  }
}

// A close view of a forest leaves a render-queue priority for each batch it
// drew. Priorities that no batch takes any more leave the queue (also those
// that the batches of an earlier load left), so that the frames after do not
// go on clearing and sorting hundreds of empty ones.
TEST_F(EntityBatches, PrioritiesThatNoBatchTakesLeaveTheRenderQueue) {
  TreesEntityManager* m = Make<TreesEntityManager>("Trees");
  ASSERT_TRUE(LoadFile(m, SmallFile()));
  m->SetRenderQueueGroup(98);
  Ogre::RenderQueue* queue = sm->getRenderQueue();
  Ogre::RenderQueueGroup* group = queue->getQueueGroup(98);
  auto priorities = [group] {
    size_t n = 0;
    for (auto it = group->getIterator(); it.hasMoreElements(); it.moveNext()) ++n;
    return n;
  };
  // What the frames of a close view leave behind: 400 priorities, emptied.
  Ogre::Entity* batch = m->m_LODEntities[0][0];
  Ogre::Technique* technique = batch->getSubEntity(0)->getMaterial()->getTechnique(0);
  for (Ogre::ushort p = 0; p < 400; ++p) group->addRenderable(batch->getSubEntity(0), technique, p);
  queue->clear();
  ASSERT_EQ(priorities(), 400u);
  Look(Ogre::Vector3(5, -200, 101), Ogre::Vector3(5, 0, 101));
  m->Update(camera, 0.0f);
  ASSERT_EQ(m->ShownBatches().size(), 1u);
  EXPECT_LT(priorities(), 40u);
}

TEST_F(EntityBatches, BatchesPassedOverWholeAreOnlyThoseNoTreeOfWouldShow) {
  // One group a tree, on a half circle around the globe's limb as seen from
  // the camera, on the ground and high above it: a group shows exactly when
  // its tree is in view and above the horizon.
  treebatch::File f;
  f.levelCount = 3;
  f.shared = true;
  std::vector<Ogre::Vector3> places;
  for (float height : {0.0f, 300.0f, 3000.0f})
    for (int degrees = 0; degrees <= 180; degrees += 3) {
      const float a = Ogre::Degree(static_cast<float>(degrees)).valueRadians();
      places.push_back(Ogre::Vector3(std::sin(a), -std::cos(a), 0.3f) .normalisedCopy() * (kR + height));
    }
  for (const Ogre::Vector3& p : places) {
    const uint32_t g = f.groupCount++;
    treebatch::Chunk c = SmallFile().chunks[0];
    c.meshName = "LimbTrees_" + std::to_string(g);
    c.blob = MakeBlob({p.x - 1, p.y, p.z, p.x + 1, p.y, p.z, p.x, p.y, p.z + 2}, {0, 1, 2});
    f.chunks.push_back(c);
    f.records.push_back({Tree(g, p.x, p.y, p.z, {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}})});
  }
  TreesEntityManager* m = Make<TreesEntityManager>("Trees");
  tuning.SetParameterValue("EarthRadius", kR);
  ASSERT_TRUE(LoadFile(m, f));
  for (const Ogre::Vector3& eye : {Ogre::Vector3(0, -56000, 0), Ogre::Vector3(0, -kR * 1.05f, 2000)}) {
    Look(eye, Ogre::Vector3::ZERO);
    camera->setFOVy(Ogre::Degree(120));
    m->Update(camera, 0.0f);
    size_t shown = 0, hidden = 0;
    for (size_t g = 0; g < places.size(); ++g) {
      const EarthEntitiesManager::Instance& tree = m->m_Instances[g][0];
      const bool expected = camera->isVisible(tree.worldBounds) && m->IsAboveHorizon(tree, eye);
      EXPECT_EQ(Drawn(m, g) > 0, expected) << "tree " << g << " at " << places[g] << " from " << eye;
      (expected ? shown : hidden) += 1;
    }
    EXPECT_GT(shown, 0u);
    EXPECT_GT(hidden, 0u);
  }
}

TEST_F(EntityBatches, AGroupDrawsTheTreesInViewWhetherItIsInViewWholeOrInPart) {
  // One group of 11 x 11 trees, one triangle each, on the ground below the
  // camera; the view takes all of them, then its edge runs through them.
  treebatch::File f;
  f.levelCount = 3;
  f.shared = true;
  f.groupCount = 1;
  std::vector<float> xyz;
  std::vector<uint32_t> indices;
  std::vector<treebatch::Record> trees;
  for (int row = -5; row <= 5; ++row)
    for (int column = -5; column <= 5; ++column) {
      const float x = column * 300.0f, y = -kR - 10.0f, z = row * 300.0f;
      const auto first = static_cast<uint16_t>(xyz.size() / 3);
      xyz.insert(xyz.end(), {x - 1, y, z, x + 1, y, z, x, y, z + 2});
      const std::vector<uint16_t> list = {first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2)};
      indices.insert(indices.end(), list.begin(), list.end());
      trees.push_back(Tree(0, x, y, z, {list, list, list}));
    }
  treebatch::Chunk c = SmallFile().chunks[0];
  c.meshName = "GridTrees_0";
  c.blob = MakeBlob(xyz, indices);
  f.chunks = {c};
  f.records = {trees};
  TreesEntityManager* m = Make<TreesEntityManager>("Trees");
  tuning.SetParameterValue("EarthRadius", kR);
  ASSERT_TRUE(LoadFile(m, f));
  const Ogre::Vector3 eye(0, -kR - 20000, 0);
  const float across = 20000.0f * std::tan(Ogre::Degree(22.5f).valueRadians());  // half the view at the ground
  std::vector<size_t> shown;
  for (const Ogre::Vector3& target : {Ogre::Vector3(0, -kR, 0), Ogre::Vector3(-across, -kR, 0),
                                      Ogre::Vector3(-across + 700, -kR, -across + 1000)}) {
    Look(eye, target);
    camera->setFOVy(Ogre::Degree(45));
    m->Update(camera, 0.0f);
    size_t expected = 0;
    for (const EarthEntitiesManager::Instance& tree : m->m_Instances[0])
      if (camera->isVisible(tree.worldBounds) && m->IsAboveHorizon(tree, eye)) expected += 3;
    EXPECT_EQ(Drawn(m), expected) << "looking at " << target;
    shown.push_back(expected / 3);
  }
  EXPECT_EQ(shown[0], 121u);
  EXPECT_GT(shown[1], 0u);
  EXPECT_LT(shown[1], 121u);
  EXPECT_GT(shown[2], 0u);
  EXPECT_LT(shown[2], shown[1]);
}

TEST_F(EntityBatches, TreesBehindTheGlobeCostNoTriangles) {
  // One tree on the near side, one on the far side of the globe, both in
  // the frustum.
  treebatch::File f = SmallFile();
  f.chunks[0].blob = MakeBlob({-1, -kR, 0, 1, -kR, 0, 0, -kR, 2, -1, kR, 0, 1, kR, 0, 0, kR, 2}, {0, 1, 2, 3, 4, 5});
  f.records[0][0] = Tree(0, 0, -kR, 0, {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}});
  f.records[0][1] = Tree(0, 0, kR, 0, {{3, 4, 5}, {3, 4, 5}, {3, 4, 5}});
  TreesEntityManager* m = Make<TreesEntityManager>("Trees");
  ASSERT_TRUE(LoadFile(m, f));
  Look(Ogre::Vector3(0, -56000, 0), Ogre::Vector3::ZERO);
  m->Update(camera, 0.0f);
  EXPECT_EQ(Drawn(m), 3u);
  EXPECT_EQ(m->m_LastTriangleCount, 1u);
}

TEST_F(EntityBatches, ARefusedFileLeavesTheManagerAsItWasWithOneLogLine) {
  TreesEntityManager* m = Make<TreesEntityManager>("Trees");
  treebatch::File f = SmallFile();
  f.records[0][1].lists[0] = {3, 4, 9};
  ogre().log().clear();
  EXPECT_FALSE(LoadFile(m, f));
  EXPECT_EQ(ogre().log().countPrefix("bool EarthEntitiesManager::LoadFromMemory"), 1u);
  EXPECT_TRUE(m->m_Instances.empty());
  EXPECT_TRUE(m->m_LODEntities[0].empty());
  EXPECT_EQ(sm->getMovableObjects("Entity").size(), 0u);
  // A wrong magic number is refused without a word, a good file then loads.
  std::vector<uint8_t> bytes = treebatch::Write(SmallFile());
  bytes[0] = 124;
  ogre().log().clear();
  EXPECT_FALSE(m->LoadFromMemory(bytes.data(), bytes.size(), "x", "TreeCrown", nullptr));
  EXPECT_EQ(ogre().log().countPrefix("bool EarthEntitiesManager::LoadFromMemory"), 0u);
  EXPECT_TRUE(LoadFile(m, SmallFile()));
}

TEST_F(EntityBatches, SeparateLevelMeshesAreChosenPerGroup) {
  treebatch::File f = SmallFile();
  f.shared = false;
  treebatch::Chunk small = f.chunks[0];
  small.meshName = "TestTrees_1";
  small.blob = MakeBlob({9, 0, 100, 11, 0, 100, 10, 0, 102}, {0, 1, 2});
  treebatch::Chunk smaller = small;
  smaller.meshName = "TestTrees_2";
  f.chunks = {f.chunks[0], small, smaller};
  f.records[0][0].lists = {{0, 1, 2}, {}, {}};
  f.records[0][1].lists = {{3, 4, 5}, {0, 1, 2}, {0, 1, 2}};
  EarthEntitiesManager* m = Make<EarthEntitiesManager>("Trunks", 3u);
  ASSERT_TRUE(LoadFile(m, f));
  EXPECT_TRUE(m->m_PerGroupLOD);
  Look(Ogre::Vector3(5, -200, 101), Ogre::Vector3(5, 0, 101));
  tuning.SetParameterValue("Trunks.LOD.Override", 1);
  m->Update(camera, 0.0f);
  // The level-1 batch draws, with indices into its own three vertices.
  EXPECT_FALSE(m->m_LODEntities[0][0]->isVisible());
  Ogre::Entity* level1 = m->m_LODEntities[1][0];
  ASSERT_TRUE(level1->isVisible());
  EXPECT_EQ(level1->getMesh()->getSubMesh(0)->indexData->indexCount, 3u);
}

TEST_F(EntityBatches, ThinningDropsTrianglesInsideTheCrownAndRebuildsOnRealChanges) {
  // One tree: a box 2 x 2 x 2 from z = 0; one triangle near the trunk, one
  // with a corner outside the crown ellipsoid.
  treebatch::File f = SmallFile();
  f.chunks[0].blob = MakeBlob({0, 0, 0.5f, 0.1f, 0, 0.5f, 0, 0.1f, 0.5f, 0, 0, 0.5f, 0.1f, 0, 0.5f, 0, 0.1f, 2.5f},
                              {0, 1, 2, 3, 4, 5});
  f.records[0] = {Tree(0, 0, 0, 0, {{0, 1, 2, 3, 4, 5}, {}, {}})};
  TreesEntityManager* m = Make<TreesEntityManager>("Trees");
  ASSERT_TRUE(LoadFile(m, f));
  // Unset tuning reads 0: every triangle stays.
  m->BuildLODIndices();
  EXPECT_EQ(m->m_Instances[0][0].indexLists[1].size(), 6u);
  const unsigned before = m->m_Rebuilds;
  tuning.SetParameterValue("Trees.LOD.1.RadiusFactor", 1.0f);
  EXPECT_EQ(m->m_Rebuilds, before + 1);
  EXPECT_EQ(m->m_Instances[0][0].indexLists[1], (std::vector<uint16_t>{3, 4, 5}));
  tuning.SetParameterValue("Trees.LOD.1.RadiusFactor", 1.005f);
  EXPECT_EQ(m->m_Rebuilds, before + 1);
  // By centres the second triangle's centroid (z 1.17) is inside too.
  tuning.SetParameterValue("Trees.LOD.1.ReduceByCenters", 1.0f);
  EXPECT_EQ(m->m_Rebuilds, before + 2);
  EXPECT_TRUE(m->m_Instances[0][0].indexLists[1].empty());
}

TEST_F(EntityBatches, DepthWriteOffSortsCrownsFromTheOriginOut) {
  treebatch::File f = SmallFile();
  f.chunks[0].blob = MakeBlob({0, 0, 5, 1, 0, 5, 0, 1, 5, 0, 0, 1, 1, 0, 1, 0, 1, 1}, {0, 1, 2, 3, 4, 5});
  f.records[0] = {Tree(0, 0, 0, 0, {{0, 1, 2, 3, 4, 5}, {}, {}})};
  TreesEntityManager* m = Make<TreesEntityManager>("Trees");
  ASSERT_TRUE(LoadFile(m, f));
  m->SetDepthWriteDisabled(true);
  m->BuildLODIndices();
  EXPECT_EQ(m->m_Instances[0][0].indexLists[0], (std::vector<uint16_t>{3, 4, 5, 0, 1, 2}));
  EXPECT_FALSE(m->m_LODEntities[0][0]->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0)->getDepthWriteEnabled());
}

TEST_F(EntityBatches, TwentyFiveEntitiesMakeTwoBatchesNearestFirst) {
  MakeMesh("Bark1000", 1000, 10);
  for (int i = 0; i < 25; ++i) Place("Trees_barks" + std::to_string(i), "Bark1000", Ogre::Vector3(i * 10.0f, 0, 0));
  EarthEntitiesManager* m = Make<EarthEntitiesManager>("Trunks", 3u);
  for (int i = 0; i < 25; ++i) m->AddEntity(sm->getEntity("Trees_barks" + std::to_string(i)));
  m->CreateGeometry("Test_EEM_");
  ASSERT_EQ(m->m_LODEntities[0].size(), 2u);
  ASSERT_EQ(m->m_Instances.size(), 2u);
  EXPECT_EQ(m->m_Instances[0].size(), 20u);
  EXPECT_EQ(m->m_Instances[1].size(), 5u);
  // The last entity was the seed: the first batch covers x 50 .. 240.
  EXPECT_FLOAT_EQ(m->m_Instances[0][0].transform.getTrans().x, 240.0f);
  EXPECT_FLOAT_EQ(m->m_LODEntities[0][0]->getBoundingBox().getMinimum().x, 50.0f);
  EXPECT_EQ(m->m_LODEntities[0][0]->getMesh()->getSubMesh(0)->vertexData->vertexCount, 20000u);
  // The sources are gone.
  EXPECT_FALSE(sm->hasEntity("Trees_barks0"));
  // Index lists of the second instance point at its own vertices.
  EXPECT_EQ(m->m_Instances[0][1].indexLists[0][0], 1000u);
}

TEST_F(EntityBatches, ScaledNormalsStayPerpendicularAndUnitLength) {
  // The tilted triangle (0,0,0) (1,0,1) (0,1,0) with its normal, stretched
  // four times along x: the stretched triangle's normal is not the
  // unstretched one turned.
  Ogre::MeshPtr tri = MakeMesh("Tri", 3, 1);
  const float h = std::sqrt(0.5f);
  const float data[18] = {0, 0, 0, -h, 0, h, 1, 0, 1, -h, 0, h, 0, 1, 0, -h, 0, h};
  tri->getSubMesh(0)->vertexData->vertexBufferBinding->getBuffer(0)->writeData(0, sizeof data, data);
  Ogre::SceneNode* node = sm->getRootSceneNode()->createChildSceneNode("Stretched");
  node->setScale(4, 1, 1);
  node->yaw(Ogre::Degree(30));
  Ogre::Entity* e = sm->createEntity("Trees_leaves_x", "Tri");
  node->attachObject(e);
  node->_update(true, false);
  EarthEntitiesManager* m = Make<EarthEntitiesManager>("Trunks", 3u);
  m->AddEntity(e);
  m->CreateGeometry("Test_EEM_");
  ASSERT_EQ(m->m_LODEntities[0].size(), 1u);
  auto vb = m->m_LODEntities[0][0]->getMesh()->getSubMesh(0)->vertexData->vertexBufferBinding->getBuffer(0);
  std::vector<float> v(18);
  vb->readData(0, 72, v.data());
  const Ogre::Vector3 p0(v[0], v[1], v[2]), p1(v[6], v[7], v[8]), p2(v[12], v[13], v[14]);
  for (int k = 0; k < 3; ++k) {
    const Ogre::Vector3 n(v[6 * k + 3], v[6 * k + 4], v[6 * k + 5]);
    EXPECT_NEAR(n.length(), 1.0f, 1e-5f);
    EXPECT_NEAR(n.dotProduct((p1 - p0).normalisedCopy()), 0.0f, 1e-5f);
    EXPECT_NEAR(n.dotProduct((p2 - p0).normalisedCopy()), 0.0f, 1e-5f);
  }
  EXPECT_GT((p1 - p0).length(), 4.0f) << "the triangle is stretched";
}

TEST_F(EntityBatches, OversizedAndWideIndexedEntitiesAreLeftOutWithALogLine) {
  MakeMesh("Huge", 70000, 2);
  MakeMesh("Wide", 30, 2, true);
  MakeMesh("Small", 30, 2);
  Place("Trees_huge", "Huge", Ogre::Vector3::ZERO);
  Place("Trees_wide", "Wide", Ogre::Vector3::ZERO);
  Place("Trees_small", "Small", Ogre::Vector3::ZERO);
  EarthEntitiesManager* m = Make<EarthEntitiesManager>("Trunks", 3u);
  m->AddEntity(sm->getEntity("Trees_small"));
  m->AddEntity(sm->getEntity("Trees_huge"));
  m->AddEntity(sm->getEntity("Trees_wide"));
  ogre().log().clear();
  m->CreateGeometry("Test_EEM_");
  ASSERT_EQ(m->m_Instances.size(), 1u);
  EXPECT_EQ(m->m_Instances[0].size(), 1u);
  bool tooMany = false;
  for (const std::string& line : ogre().log().lines())
    if (line.find("Entity \"Trees_huge\" has too many vertices (70000).") != std::string::npos) tooMany = true;
  EXPECT_TRUE(tooMany);
  EXPECT_EQ(ogre().log().countPrefix("void EarthEntitiesManager::CreateGeometry"), 2u);
  // They stay in the scene as they were.
  EXPECT_TRUE(sm->hasEntity("Trees_huge"));
  EXPECT_TRUE(sm->hasEntity("Trees_wide"));
  EXPECT_FALSE(sm->hasEntity("Trees_small"));
}

}  // namespace
