// Scripted clicks through a camera with a viewport: the ordered selection.
// The viewport needs a render system, so these run with OpenGL.
#include "PickerScene.h"

namespace {

using namespace fixture_db;
using namespace picker_scene;
using Picker = CObjectPicker;

class ObjectPickerSelectTest : public PickerScene<qmtest::OgreGLTest> {
 protected:
  void AttachViewport() override {
    this->ogre().renderTexture("PickTarget", 800, 600)->addViewport(camera);
  }
};

TEST_F(ObjectPickerSelectTest, PickRadiusFollowsZoom) {
  std::vector<EarthObject> records(1);
  records[0].id = kBern;
  records[0].position = Ogre::Vector3(0, 0, 7000);
  auto made = m_pPicker->CreateSphereObjects(records);
  ASSERT_EQ(made.size(), 1u);
  auto* sphere = static_cast<Picker::CSphereObject*>(made[0].get());
  EXPECT_FLOAT_EQ(sphere->GetRadius(), 200.0f);  // "ObjectPicker.Radius" created with 200
  m_pPicker->m_RadiusFactor = 1.5f;
  struct Case {
    float zoom, radius;
  };
  for (const Case& c : {Case{0.0f, 300.0f}, Case{1.0f, 75.0f}, Case{0.5f, 187.5f}}) {
    Click(0.1f, 0.1f, c.zoom);
    EXPECT_FLOAT_EQ(m_pPicker->m_PickRadius, c.radius) << c.zoom;
    EXPECT_FLOAT_EQ(sphere->GetRadius(), c.radius) << c.zoom;
  }
  tuning.SetParameterValue("ObjectPicker.Radius", 100.0f);  // linked
  Click(0.1f, 0.1f, 0.0f);
  EXPECT_FLOAT_EQ(m_pPicker->m_PickRadius, 150.0f);
}

TEST_F(ObjectPickerSelectTest, EmptySpaceGivesNothing) {
  GeomPick("Hotel", kHotel, Ogre::Vector3(0, 0, 7000));
  EXPECT_TRUE(Click(0.05f, 0.05f).empty());
  EXPECT_TRUE(m_pPicker->m_RememberedCandidates.empty());
}

TEST_F(ObjectPickerSelectTest, WeightsThenSizeThenDistance) {
  // Countries of one weight: the smaller size first although it lies deeper.
  GeomPick("West", kAfricaA, Ogre::Vector3(0, 0, 6500));  // size 0
  GeomPick("East", kAfricaB, Ogre::Vector3(0, 0, 6600));  // size 1
  // Weight 0 types, different types, both sizes 0: the nearer first.
  GeomPick("Grid", kEquator, Ogre::Vector3(0, 0, 6700));
  // A city outweighs them all.
  GeomPick("City", kBern, Ogre::Vector3(0, 0, 6400));
  EXPECT_EQ(Click(0.5f, 0.5f), (std::vector<int>{kBern, kAfricaA, kAfricaB, kEquator}));
}

TEST_F(ObjectPickerSelectTest, DistanceDecidesWithoutSizes) {
  GeomPick("Far", kEquator, Ogre::Vector3(0, 0, 6500));    // GRIDOBJECT, weight 0, size 0
  GeomPick("Near", kBadText, Ogre::Vector3(0, 0, 6900));   // OCEAN, weight 0, raw size 1
  GeomPick("Nearer", kSirius, Ogre::Vector3(0, 0, 7100));  // STAR, weight 2
  EXPECT_EQ(Click(0.5f, 0.5f), (std::vector<int>{kSirius, kBadText, kEquator}));
}

TEST_F(ObjectPickerSelectTest, CaptionsWinAndDuplicatesMerge) {
  GeomPick("City", kBern, Ogre::Vector3(0, 0, 7000));  // city, weight 10
  // An island caption (priority 100) over a city.
  m_pPicker->AddObject(std::make_shared<StandIn>(kNoProps, Picker::KIND_TEXT, Ogre::Vector3(0, 0, 6900)));
  // A 3D caption of an archipelago: its spline weight delta (16) counts.
  m_pPicker->AddObject(
      std::make_shared<StandIn>(kAzores, Picker::KIND_STATIC_TEXT_3D, Ogre::Vector3(0, 0, 6800)));
  // The same city again as a caption: the higher total replaces the mesh hit.
  m_pPicker->AddObject(std::make_shared<StandIn>(kBern, Picker::KIND_TEXT, Ogre::Vector3(0, 0, 6400)));
  std::vector<Picker::SelectionResult> out;
  m_pPicker->Select(0.5f, 0.5f, out, 0.0f, true);
  ASSERT_EQ(Ids(out), (std::vector<int>{kBern, kNoProps, kAzores}));
  EXPECT_EQ(out[0].priority, 100);
  EXPECT_EQ(out[0].object->GetKind(), Picker::KIND_TEXT);
  EXPECT_EQ(out[0].typeID, kCity);
  EXPECT_FLOAT_EQ(out[0].point.z, 6400.0f);
  EXPECT_EQ(out[1].priority, 100);
  EXPECT_EQ(out[2].priority, 16);
}

TEST_F(ObjectPickerSelectTest, FarSideAndSkyAreNotVisible) {
  m_pPicker->AddObject(std::make_shared<StandIn>(kBern, Picker::KIND_OBJECT, Ogre::Vector3(0, 0, -6400)));
  m_pPicker->AddObject(std::make_shared<StandIn>(kSydney, Picker::KIND_OBJECT, Ogre::Vector3(0, 0, 6400)));
  m_pPicker->AddObject(std::make_shared<StandIn>(kSirius, Picker::KIND_OBJECT, Ogre::Vector3(0, 0, -8e7f)));
  EXPECT_EQ(Click(0.5f, 0.5f), (std::vector<int>{kSydney}));
  m_pPicker->m_SkyPicking = true;
  EXPECT_EQ(Click(0.5f, 0.5f), (std::vector<int>{kSirius}));
}

TEST_F(ObjectPickerSelectTest, DisabledTypesAreNotPicked) {
  GeomPick("City", kBern, Ogre::Vector3(0, 0, 7000));
  GeomPick("Country", kAfricaA, Ogre::Vector3(0, 0, 6800));
  m_pPicker->SetTypeEnabled(kCity, false);
  EXPECT_EQ(Click(0.5f, 0.5f), (std::vector<int>{kAfricaA}));
  m_pPicker->SetTypeEnabled(kCity, true);
  EXPECT_EQ(Click(0.5f, 0.5f), (std::vector<int>{kBern, kAfricaA}));
}

TEST_F(ObjectPickerSelectTest, OverlappingHitBoxesTakeTurns) {
  GeomPick("Hotel", kHotel, Ogre::Vector3(0, 0, 7200));    // nearest
  GeomPick("Hotel2", kHotel2, Ogre::Vector3(0, 0, 7000));
  GeomPick("Hotel3", kHotel3, Ogre::Vector3(0, 0, 6800));  // farthest
  std::vector<Picker::SelectionResult> out;
  const float step = 1.0f / 800.0f;  // within 2 pixels of the previous click
  m_pPicker->Select(0.5f, 0.5f, out, 0.0f, true);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].id, kHotel);
  EXPECT_EQ(out[0].priority, 100);
  EXPECT_EQ(Click(0.5f + step, 0.5f).front(), kHotel2);
  EXPECT_EQ(Click(0.5f, 0.5f).front(), kHotel3);
  EXPECT_EQ(Click(0.5f + step, 0.5f).front(), kHotel);
  EXPECT_EQ(Click(0.5f + step, 0.5f).front(), kHotel2);
  // A click farther away starts again with the nearest.
  EXPECT_EQ(Click(0.5f + 4 * step, 0.5f).front(), kHotel);
  // Removing an object ends the turns.
  auto removed = GeomPick("Fox", kFox, Ogre::Vector3(0, 0, 6600));
  m_pPicker->RemoveObject(removed);
  EXPECT_TRUE(m_pPicker->m_RememberedCandidates.empty());
  EXPECT_EQ(Click(0.5f + 4 * step, 0.5f).front(), kHotel);
}

TEST_F(ObjectPickerSelectTest, BermudaTriangleIsNoHitBox) {
  GeomPick("Triangle", kTriangle, Ogre::Vector3(0, 0, 7200));
  GeomPick("Hotel", kHotel, Ogre::Vector3(0, 0, 7000));  // size 0
  std::vector<Picker::SelectionResult> out;
  m_pPicker->Select(0.5f, 0.5f, out, 0.0f, true);
  ASSERT_EQ(Ids(out), (std::vector<int>{kHotel, kTriangle}));
  EXPECT_EQ(out[0].priority, 100);
  EXPECT_EQ(out[1].priority, 0);
  // Only the hotel is remembered, so nothing takes turns.
  ASSERT_EQ(m_pPicker->m_RememberedCandidates.size(), 1u);
  EXPECT_EQ(Click(0.5f, 0.5f), (std::vector<int>{kHotel, kTriangle}));
}

TEST_F(ObjectPickerSelectTest, ClickNearAPointIsAimedAtThePoint) {
  std::vector<EarthObject> records(1);
  records[0].id = kBern;
  records[0].position = Ogre::Vector3(150, 0, 6400);
  records[0].captionShown = true;
  m_pPicker->CreateSphereObjects(records);
  GeomPick("Hotel", kHotel, Ogre::Vector3(0, 0, 7000));      // under the click and the point
  GeomPick("Fox", kFox, Ogre::Vector3(0, 0, 6900));          // an animal as well
  GeomPick("Station", kVostok, Ogre::Vector3(0, 0, 6800));   // stations stay
  const Ogre::Vector2 point = Screen(records[0].position);
  std::vector<Picker::SelectionResult> out;
  m_pPicker->Select(0.5f, 0.5f, out, 0.0f, true);
  EXPECT_NEAR(m_pPicker->m_LastCursor.x, point.x, 1e-5);
  EXPECT_NEAR(m_pPicker->m_LastCursor.y, point.y, 1e-5);
  ASSERT_EQ(Ids(out), (std::vector<int>{kBern, kVostok}));
  EXPECT_EQ(out[0].point, records[0].position);
  EXPECT_TRUE(m_pPicker->m_RememberedCandidates.empty());
  // Without retargeting the click stays where it was.
  m_pPicker->Select(0.5f, 0.5f, out, 0.0f, false);
  EXPECT_FLOAT_EQ(m_pPicker->m_LastCursor.x, 0.5f);
  // Spheres that may not be picked are not tested at all.
  m_pPicker->m_SpheresPickable = false;
  EXPECT_EQ(Click(0.5f, 0.5f).front(), kHotel);
}

TEST_F(ObjectPickerSelectTest, IslandCaptionSphereGetsPriority) {
  std::vector<EarthObject> records(2);
  records[0].id = kTwoBars;  // island
  records[0].position = Ogre::Vector3(0, 0, 6400);
  records[0].captionShown = true;
  records[1].id = kBern;  // city, weight 10
  records[1].position = Ogre::Vector3(0, 0, 6450);
  records[1].captionShown = true;
  m_pPicker->CreateSphereObjects(records);
  std::vector<Picker::SelectionResult> out;
  m_pPicker->Select(0.5f, 0.5f, out, 0.0f, true);
  ASSERT_EQ(Ids(out), (std::vector<int>{kTwoBars, kBern}));
  EXPECT_EQ(out[0].priority, 100);
}

}  // namespace
