// Pick objects and the picker's registration on scenes built in the test,
// with a root that has no render system.
#include "PickerScene.h"

namespace {

using namespace fixture_db;
using namespace picker_scene;
using Picker = CObjectPicker;

class PickObjectsTest : public PickerScene<qmtest::OgreHeadlessTest> {};

// UpdateTypes rebuilds m_Types from the current m_IDs. kBern drops out, which leaves two entries,
// and an id with no type in the fixture database maps to 0 instead of being left out.
TEST_F(PickObjectsTest, ObjectTypesComeFromTheDatabase) {
  StandIn object(kBern, Picker::KIND_OBJECT, Ogre::Vector3::ZERO);
  EXPECT_EQ(object.m_Types.at(kBern), kCity);
  object.m_IDs = {kAzores, 999};
  object.UpdateTypes();
  EXPECT_EQ(object.m_Types.size(), 2u);
  EXPECT_EQ(object.m_Types.at(kAzores), kArchipelago);
  EXPECT_EQ(object.m_Types.at(999), 0);
}

// The second triangle sits 50 higher, at world z 7050, so a ray coming down from 20000 reaches it
// first. The expected hit at 7000 shows that Intersect returns the first crossed triangle in index
// order, not the nearest one.
TEST_F(PickObjectsTest, FirstTriangleInIndexOrderNotTheNearest) {
  // Far triangle first, a nearer one over it second.
  MakeMesh("Layers", {{{-100, -100, 0}, {100, -100, 0}, {0, 100, 0}},
                      {{-100, -100, 50}, {100, -100, 50}, {0, 100, 50}}});
  Ogre::Entity* entity = sm->createEntity("LayersEntity", "Layers");
  Ogre::SceneNode* node = sm->getRootSceneNode()->createChildSceneNode();
  node->attachObject(entity);
  // With this offset the two layers lie at world z 7000 and 7050, well below the camera height of
  // 20000.
  node->setPosition(0, 0, 7000);
  Picker::CGeomObject object(entity, {kBern});
  EXPECT_EQ(object.GetKind(), Picker::KIND_GEOM);
  const Picker::HitResult hit = object.Intersect(DownRay(), 0, 0);
  ASSERT_TRUE(hit.hit);
  EXPECT_NEAR(hit.point.z, 7000.0f, 1e-3);
  // From below, through the back of both triangles: still a hit, still the first.
  const Ogre::Ray up(Ogre::Vector3(0, 0, 0), Ogre::Vector3::UNIT_Z);
  // The ray starts at the origin and passes through 7000 before 7050. This checks that back faces
  // are not culled.
  const Picker::HitResult back = object.Intersect(up, 0, 0);
  ASSERT_TRUE(back.hit);
  EXPECT_NEAR(back.point.z, 7000.0f, 1e-3);
  // At y 0 the triangles span only x from -50 to 50, so x 500 misses both.
  EXPECT_FALSE(object.Intersect(DownRay(500, 0), 0, 0).hit);
}

// The local square has half size 100. Scaled by 4 it is 400, and rolled 45° its corner lies 400·√2
// ≈ 566 from the centre along x. So 500 is inside and 600 is outside, while the unscaled local
// bounds would reject both.
TEST_F(PickObjectsTest, NearTestUsesTheTransformedBounds) {
  Ogre::Entity* entity = Box("Scaled", Ogre::Vector3(3000, 0, 7000), 100.0f);
  entity->getParentSceneNode()->setScale(4, 4, 4);  // 800 wide in the world
  entity->getParentSceneNode()->roll(Ogre::Degree(45));
  Picker::CGeomObject object(entity, {kBern});
  EXPECT_TRUE(object.IsNearCursor(DownRay(3000 + 500, 0), 0, 0));   // inside the turned square
  EXPECT_FALSE(object.IsNearCursor(DownRay(3000 + 600, 0), 0, 0));  // beyond its corner
  EXPECT_FALSE(object.IsNearCursor(DownRay(0, 0), 0, 0));
  EXPECT_TRUE(object.Intersect(DownRay(3000 + 500, 0), 0, 0).hit);
}

TEST_F(PickObjectsTest, LiveNodeIsFollowed) {
  Ogre::Entity* entity = Box("Mover", Ogre::Vector3(0, 0, 7000), 100.0f);
  Ogre::SceneNode* node = entity->getParentSceneNode();
  // This object is built from the entity. After the node moves it still hits at the old place, so
  // its geometry is fixed when it is made.
  Picker::CGeomObject fixed(entity, {kBern});
  // This object is built from the node. It reads the node's current transform at each test, for
  // hits, the near test and GetPosition alike.
  Picker::CGeomObject live(node, {kBern});
  node->setPosition(2000, 0, 7000);
  EXPECT_TRUE(fixed.Intersect(DownRay(0, 0), 0, 0).hit);
  EXPECT_FALSE(fixed.Intersect(DownRay(2000, 0), 0, 0).hit);
  EXPECT_FALSE(live.Intersect(DownRay(0, 0), 0, 0).hit);
  EXPECT_TRUE(live.Intersect(DownRay(2000, 0), 0, 0).hit);
  EXPECT_TRUE(live.IsNearCursor(DownRay(2000, 0), 0, 0));
  EXPECT_TRUE(live.GetPosition().positionEquals(Ogre::Vector3(2000, 0, 7000), 1e-2f));
}

TEST_F(PickObjectsTest, SharedAndOwnVerticesKeepTheirIndices) {
  // Sub-mesh 0 uses its own vertices, sub-mesh 1 the shared ones, sub-mesh 2
  // its own again: every block's indices address its own vertices.
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual("Blocks", "General");
  // Each block starts its own indices at 0. A hit on all three therefore needs every sub-mesh's
  // indices to be read against the vertex data it really uses.
  const std::vector<Triangle> left = {{{-3000, -100, 0}, {-2800, -100, 0}, {-2900, 100, 0}}};
  const std::vector<Triangle> middle = {{{-100, -100, 0}, {100, -100, 0}, {0, 100, 0}}};
  const std::vector<Triangle> right = {{{2800, -100, 0}, {3000, -100, 0}, {2900, 100, 0}}};
  Ogre::SubMesh* a = mesh->createSubMesh();
  a->useSharedVertices = false;
  a->vertexData = new Ogre::VertexData();
  FillVertices(a->vertexData, left);
  FillIndices(a, 3, 0);
  Ogre::SubMesh* b = mesh->createSubMesh();
  b->useSharedVertices = true;
  // The shared vertex data belongs to the mesh, not to sub-mesh b. Only b's useSharedVertices flag
  // points at it.
  mesh->sharedVertexData = new Ogre::VertexData();
  FillVertices(mesh->sharedVertexData, middle);
  FillIndices(b, 3, 0);
  Ogre::SubMesh* c = mesh->createSubMesh();
  c->useSharedVertices = false;
  c->vertexData = new Ogre::VertexData();
  FillVertices(c->vertexData, right);
  FillIndices(c, 3, 0);
  // The bounds come from the two outer triangles only. The middle one lies between them, so the
  // box still covers it.
  Bound(mesh, {left[0], right[0]});
  Ogre::Entity* entity = sm->createEntity("BlocksEntity", "Blocks");
  sm->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 0, 7000))->attachObject(entity);
  Picker::CGeomObject object(entity, {kBern});
  for (float x : {-2900.0f, 0.0f, 2900.0f}) EXPECT_TRUE(object.Intersect(DownRay(x, -50), 0, 0).hit) << x;
  // x 1500 falls inside the bounds but between the blocks. A miss here shows that the test goes
  // down to the triangles and does not stop at the box.
  EXPECT_FALSE(object.Intersect(DownRay(1500, 0), 0, 0).hit);
}

TEST_F(PickObjectsTest, HeightReductionOfMeshes) {
  Ogre::Entity* entity = Box("High", Ogre::Vector3(0, 0, 7000), 100.0f);
  Picker::CGeomObject object(entity, {kBern});
  // A factor of 1 leaves the height as built.
  object.SetHeightReduction(kEarthRadius, 1.0f);
  EXPECT_TRUE(object.GetPosition().positionEquals(Ogre::Vector3(0, 0, 7000), 1e-2f));
  EXPECT_NEAR(object.Intersect(DownRay(), 0, 0).point.z, 7000.0f, 1e-2);
  object.SetHeightReduction(kEarthRadius, 0.0f);
  EXPECT_TRUE(object.GetPosition().positionEquals(Ogre::Vector3(0, 0, kEarthRadius), 1e-2f));
  const Picker::HitResult hit = object.Intersect(DownRay(), 0, 0);
  ASSERT_TRUE(hit.hit);
  EXPECT_NEAR(hit.point.z, kEarthRadius, 2.0);  // every corner moved onto the globe
  // The height is scaled above the radius: 6400 + 0.5 × (7000 − 6400) = 6700.
  object.SetHeightReduction(kEarthRadius, 0.5f);
  EXPECT_TRUE(object.GetPosition().positionEquals(Ogre::Vector3(0, 0, 6700), 1e-2f));
}

TEST_F(PickObjectsTest, SphereObjects) {
  EarthObject record;
  record.id = kBern;
  record.position = Ogre::Vector3(0, 0, 7000);
  // The sphere keeps a pointer to record. That is why later edits to captionShown and marked
  // change its near test without any call on the sphere.
  Picker::CSphereObject sphere(kBern, &record, 100.0f, record.position);
  EXPECT_EQ(sphere.GetKind(), Picker::KIND_SPHERE);
  EXPECT_FALSE(sphere.IsNearCursor(DownRay(), 0, 0));  // neither marked nor captioned
  record.captionShown = true;
  EXPECT_TRUE(sphere.IsNearCursor(DownRay(), 0, 0));
  record.captionShown = false;
  record.marked = true;
  EXPECT_TRUE(sphere.IsNearCursor(DownRay(), 0, 0));

  // The radius is 100, so a ray 50 off the centre hits and one 150 off misses.
  const Picker::HitResult hit = sphere.Intersect(DownRay(50, 0), 0, 0);
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(hit.point, Ogre::Vector3(0, 0, 7000));  // the centre, not the surface
  EXPECT_FALSE(sphere.Intersect(DownRay(150, 0), 0, 0).hit);
  // Behind the ray's origin: no hit.
  EXPECT_FALSE(sphere.Intersect(Ogre::Ray(Ogre::Vector3(0, 0, 9000), Ogre::Vector3::UNIT_Z), 0, 0).hit);

  // Height reduction on a sphere acts on the position it was given. With factor 1 it returns
  // exactly that position.
  sphere.SetHeightReduction(kEarthRadius, 0.0f);
  EXPECT_TRUE(sphere.GetPosition().positionEquals(Ogre::Vector3(0, 0, kEarthRadius), 1e-2f));
  sphere.SetHeightReduction(kEarthRadius, 1.0f);
  EXPECT_EQ(sphere.GetPosition(), record.position);
}

// ---- registration ----

TEST_F(PickObjectsTest, SpheresOnlyWhereNoMeshStandsForThePlace) {
  GeomPick("City", kBern, Ogre::Vector3(0, 0, 7000));
  m_pPicker->AddObject(std::make_shared<StandIn>(kSydney, Picker::KIND_TEXT, Ogre::Vector3::ZERO));
  // CreateSphereObjects is expected to keep pointers into this vector, so it must not reallocate
  // after the call.
  std::vector<EarthObject> records(4);
  records[0].id = kBern;  // a mesh object, no point: none
  records[1].id = kBern;  // a mesh object and a point: made
  records[1].hasPoint = true;
  records[2].id = kSydney;  // a caption object: none, point or not
  records[2].hasPoint = true;
  // kQuote has no point either. With no registered object, a sphere is made regardless of
  // hasPoint.
  records[3].id = kQuote;  // nothing registered: made
  const auto made = m_pPicker->CreateSphereObjects(records);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(static_cast<Picker::CSphereObject*>(made[0].get())->GetRecord(), &records[1]);
  EXPECT_EQ(static_cast<Picker::CSphereObject*>(made[1].get())->GetRecord(), &records[3]);
  EXPECT_EQ(m_pPicker->GetObjectsByID(kBern).size(), 2u);
  EXPECT_EQ(m_pPicker->m_Objects.size(), 4u);
}

TEST_F(PickObjectsTest, PrepareObjectsTurnsEntitiesIntoPickMeshes) {
  Box("HB_Hotel01", Ogre::Vector3(0, 0, 7000));  // a numbered copy of "HB_Hotel"
  Box("HB_Hotel2", Ogre::Vector3(0, 0, 6900));   // linked under its own name
  // The name has no match in the database once its trailing digits are stripped. It is logged
  // under the stripped name and skipped.
  Box("HB_Nowhere7", Ogre::Vector3(0, 0, 6800));
  Box("Other", Ogre::Vector3(0, 0, 6700));
  // With true, the matched entities are removed from the scene together with the "Node" and "Mesh"
  // names that Box gave them.
  const auto made = m_pPicker->PrepareObjects("HB_.*", sm, true);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0]->m_IDs, std::unordered_set<int>({kHotel}));
  EXPECT_EQ(made[1]->m_IDs, std::unordered_set<int>({kHotel2}));
  EXPECT_EQ(m_pPicker->m_Objects.size(), 2u);
  EXPECT_FALSE(sm->hasEntity("HB_Hotel01"));
  EXPECT_FALSE(sm->hasSceneNode("HB_Hotel01Node"));
  EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists("HB_Hotel01Mesh", "General"));
  EXPECT_TRUE(sm->hasEntity("HB_Nowhere7"));  // left in the scene
  EXPECT_TRUE(sm->hasEntity("Other"));
  EXPECT_TRUE(ogre().log().contains(
      "std::vector<std::shared_ptr<CObjectPicker::CObject> > CObjectPicker::PrepareObjects(const "
      "std::string&, Ogre::SceneManager*, bool): HB_Nowhere not found in DB."));
  // The geometry survived its entity.
  EXPECT_TRUE(made[0]->Intersect(DownRay(), 0, 0).hit);
  // Without a scene manager nothing is prepared, even though the pattern would match.
  EXPECT_EQ(m_pPicker->PrepareObjects("HB_.*", nullptr, true).size(), 0u);
}

TEST_F(PickObjectsTest, PrepareObjectsWithLiveNodes) {
  Ogre::Entity* entity = Box("HA_Fox", Ogre::Vector3(0, 0, 7000));
  Ogre::SceneNode* node = entity->getParentSceneNode();
  // With false the scene node is kept and the object follows it, as the live CGeomObject does.
  const auto made = m_pPicker->PrepareObjects("HA_.+", sm, false);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(sm->hasSceneNode("HA_FoxNode"));  // the node stays and is followed
  node->setPosition(3000, 0, 7000);
  EXPECT_FALSE(made[0]->Intersect(DownRay(), 0, 0).hit);
  EXPECT_TRUE(made[0]->Intersect(DownRay(3000, 0), 0, 0).hit);
}

TEST_F(PickObjectsTest, HeightReductionReachesEveryObject) {
  auto box = GeomPick("High", kBern, Ogre::Vector3(0, 0, 8000), 100.0f);
  // Factor 0 moves the object down to the tuning value EarthRadius, which is 6400 from SetUp,
  // starting here from 8000.
  m_pPicker->SetHeightReduction(0.0f);
  EXPECT_TRUE(box->GetPosition().positionEquals(Ogre::Vector3(0, 0, kEarthRadius), 1e-2f));
  // Objects added later get the current factor.
  auto later = GeomPick("Higher", kSydney, Ogre::Vector3(0, 0, 9000), 100.0f);
  EXPECT_TRUE(later->GetPosition().positionEquals(Ogre::Vector3(0, 0, kEarthRadius), 1e-2f));
}

}  // namespace
