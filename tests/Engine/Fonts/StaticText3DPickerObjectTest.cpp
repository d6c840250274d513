/*
 * Tests CStaticText3DPickerObject, which takes one item of a built CStaticText3D and turns its run
 * into a strip of points along the item's path. IsNearCursor tests a ray against the item's box,
 * and also needs the text visible and its alpha above a faint level. Intersect tests the strip's
 * triangles, and still hits for a faint item. Each test adds text on FarPath, calls Build and only
 * then makes the picker, because the picker reads the built batches, anchors and boxes.
 */
#include "Engine/Fonts/StaticText3DPickerObject.h"

#include <gtest/gtest.h>

#include <OgreSceneNode.h>
#include <OgreTextureManager.h>

#include "Engine/Fonts/TextTestFont.h"
#include "support/OgreFixtures.h"

namespace {

// A straight path along +x at height 1000 above the origin's plane, length
// 1000: seen from the origin "up" is about +z, so the strip lies in the
// plane z = 1000 and grows towards -y.
CSplinePath FarPath() {
  // 21 points, 50 units apart, give the 1000-unit length.
  CSplinePath path;
  for (int i = 0; i <= 20; ++i) path.AddPoint(Ogre::Vector3(50.0f * i, 0, 1000));
  return path;
}

const Ogre::ColourValue kWhite(1, 1, 1, 1);

class PickerObjectTest : public TextFontTest<CStaticText3D> {
 protected:
  void SetUp() override {
    SetUpWithMaterial("StaticText3D");
    text = std::make_unique<CStaticText3D>(ogre().sceneManager(), &font, nullptr, "", "StaticText3D");
  }

  // Adds one white item with zero offset and up +z on the given path; start and end are fractions
  // of the path length.
  TextID Add(const std::wstring& s, bool centred, float start, float end, float size,
             const CSplinePath& path = FarPath()) {
    return text->AddText(path, Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Z, s, kWhite, centred, start,
                         end, size);
  }
};

}  // namespace

TEST_F(PickerObjectTest, StripHasTwoPointsPerHalfCharacterAndTwoMore) {
  // AVA has 3 characters, so 6 halves give 12 points, and 2 more make 14.
  const TextID id = Add(L"AVA", false, 0, 1, 1);
  text->Build();
  CStaticText3DPickerObject pick(text.get(), id, "HG_Equator", 42);
  EXPECT_EQ(pick.m_Points.size(), 14u);
  EXPECT_EQ(pick.GetKind(), 4);
  EXPECT_EQ(pick.GetName(), "HG_Equator");
  EXPECT_EQ(pick.m_IDs.count(42), 1u);
  EXPECT_EQ(pick.GetPosition(), text->m_Batches[0].anchors[0]);
  EXPECT_FLOAT_EQ(pick.m_PreparedScale, 1);
  // The strip is 122 x size scene units high, across the path.
  EXPECT_NEAR((pick.m_Points[1] - pick.m_Points[0]).length(), 122, 1e-3);
}

TEST_F(PickerObjectTest, StripSpansTheScaledRunAndStopsShortOfItsEnd) {
  struct Case {
    bool centred;
    float first;
    float last;
  };
  // With text scale 0.5 and size 0, the run fills half of the 1000-unit path. Centred, it starts
  // at 250, otherwise at 0. In both cases the last two points sit 0.1 before x = 750.
  for (const Case& c : {Case{true, 250, 750 - 0.1f}, Case{false, 0, 750 - 0.1f}}) {
    text = std::make_unique<CStaticText3D>(ogre().sceneManager(), &font, nullptr, "", "StaticText3D");
    text->m_TextScale = 0.5f;
    const TextID id = Add(L"AV", c.centred, 0, 1, 0);
    text->Build();
    CStaticText3DPickerObject pick(text.get(), id, "caption", 1);
    ASSERT_EQ(pick.m_Points.size(), 10u);
    EXPECT_NEAR(pick.m_Points.front().x, c.first, 0.01f) << c.centred;
    EXPECT_NEAR(pick.m_Points.back().x, c.last, 0.01f) << c.centred;
    EXPECT_NEAR(pick.m_Points[pick.m_Points.size() - 2].x, c.last, 0.01f) << c.centred;
  }
}

TEST_F(PickerObjectTest, FaintItemsAreNeverNearTheCursorButStillIntersect) {
  const TextID id = Add(L"AV", false, 0.2f, 0.8f, 1);
  text->Build();
  CStaticText3DPickerObject pick(text.get(), id, "caption", 1);
  const Ogre::Vector3 inside = text->GetTextCorners(id).getCenter();
  // A ray straight down from z = 5000 through the middle of the item's box.
  const Ogre::Ray down(Ogre::Vector3(inside.x, inside.y, 5000), Ogre::Vector3::NEGATIVE_UNIT_Z);

  // At alpha 0.1 the item is too faint to count as near the cursor, yet its strip still
  // intersects.
  text->SetTextAlpha(0.1f, id);
  EXPECT_FALSE(pick.IsNearCursor(down, 0, 0));
  EXPECT_TRUE(pick.Intersect(down, 0, 0).hit);

  text->SetTextAlpha(0.5f, id);
  EXPECT_TRUE(pick.IsNearCursor(down, 0, 0));
  text->m_bVisible = false;
  EXPECT_FALSE(pick.IsNearCursor(down, 0, 0));
  text->m_bVisible = true;

  // Shifted 5000 in y, the ray misses both the box and the strip.
  const Ogre::Ray away(Ogre::Vector3(inside.x, inside.y + 5000, 5000), Ogre::Vector3::NEGATIVE_UNIT_Z);
  EXPECT_FALSE(pick.IsNearCursor(away, 0, 0));
  EXPECT_FALSE(pick.Intersect(away, 0, 0).hit);
}

TEST_F(PickerObjectTest, TrianglesCountFromBothSides) {
  const TextID id = Add(L"AV", false, 0.2f, 0.8f, 1);
  text->Build();
  CStaticText3DPickerObject pick(text.get(), id, "caption", 1);
  // Points 2, 3 and 4 form one strip triangle. Its centroid is hit from above and from below, so
  // the triangle test does not depend on which way the triangle faces, and the hit lies on the
  // plane z = 1000.
  const Ogre::Vector3 target = (pick.m_Points[2] + pick.m_Points[3] + pick.m_Points[4]) / 3;
  for (float side : {1.0f, -1.0f}) {
    const Ogre::Ray ray(target + Ogre::Vector3(0, 0, 500 * side), Ogre::Vector3(0, 0, -side));
    const CObjectPicker::HitResult hit = pick.Intersect(ray, 0, 0);
    ASSERT_TRUE(hit.hit) << side;
    EXPECT_NEAR(hit.point.x, target.x, 1e-2);
    EXPECT_NEAR(hit.point.y, target.y, 1e-2);
    EXPECT_NEAR(hit.point.z, 1000, 1e-2);
  }
}

TEST_F(PickerObjectTest, HeightReductionBeyondOnePercentOnly) {
  const TextID id = Add(L"AV", false, 0.2f, 0.8f, 1);
  text->Build();
  CStaticText3DPickerObject pick(text.get(), id, "caption", 1);
  const Ogre::Vector3 p = pick.m_Points[0];

  // A factor within 1% of 1 leaves points unchanged. At 0.5, a point r from the origin moves to
  // 900 + (r - 900) x 0.5 along the same direction, so r = 1100 gives 1000.
  pick.SetHeightReduction(900, 1.005f);
  EXPECT_EQ(pick.TransformPoint(p), p);

  pick.SetHeightReduction(900, 0.5f);
  const float r = p.length();
  const Ogre::Vector3 reduced = pick.TransformPoint(p);
  EXPECT_NEAR(reduced.length(), (r - 900) * 0.5f + 900, 1e-2);
  EXPECT_NEAR(reduced.normalisedCopy().dotProduct(p.normalisedCopy()), 1, 1e-5);

  // The box test follows the reduced caption.
  text->SetTextAlpha(1, id);
  const Ogre::Vector3 centre = text->GetTextCorners(id).getCenter();
  const Ogre::Vector3 lowered = centre.normalisedCopy() * ((centre.length() - 900) * 0.5f + 900);
  const Ogre::Ray ray(Ogre::Vector3::ZERO, lowered.normalisedCopy());
  // The near test runs against the box reduced the same way, so a ray from the origin towards the
  // lowered centre finds it.
  EXPECT_TRUE(pick.IsNearCursor(ray, 0, 0));
}

TEST_F(PickerObjectTest, ParentTransformPlacesTheStrip) {
  Ogre::SceneNode* node = ogre().sceneManager()->getRootSceneNode()->createChildSceneNode();
  node->setPosition(0, 300, 0);
  text = std::make_unique<CStaticText3D>(ogre().sceneManager(), &font, node, "", "StaticText3D");
  const TextID id = Add(L"A", false, 0.2f, 0.8f, 1);
  text->Build();
  CStaticText3DPickerObject pick(text.get(), id, "caption", 1);
  // The parent node at y = 300 shifts every transformed point by +300 in y.
  EXPECT_EQ(pick.TransformPoint(pick.m_Points[0]), pick.m_Points[0] + Ogre::Vector3(0, 300, 0));
}

TEST_F(PickerObjectTest, UnknownItemHasTheZeroAnchorAndIsNeverNear) {
  Add(L"A", false, 0, 1, 1);
  text->Build();
  // Batch 4 does not exist, so the picker falls back to the zero anchor and is never near.
  CStaticText3DPickerObject pick(text.get(), TextID{4, 0}, "caption", 1);
  EXPECT_EQ(pick.GetPosition(), Ogre::Vector3::ZERO);
  EXPECT_FALSE(pick.IsNearCursor(Ogre::Ray(Ogre::Vector3(0, 0, 5000), Ogre::Vector3::NEGATIVE_UNIT_Z), 0, 0));
}

TEST_F(PickerObjectTest, FailedPathLookupsAreLoggedAndPreparationGoesOn) {
  // A one-point path gives the spline nothing to look up. Each failed lookup logs the function and
  // the picker's name, four lines in all. The 10 points are still made, but a ray through them
  // does not hit.
  CSplinePath single;
  single.AddPoint(Ogre::Vector3(0, 0, 1000));
  const TextID id = Add(L"AV", false, 0, 1, 1, single);
  text->Build();
  CStaticText3DPickerObject pick(text.get(), id, "HCUR_Gulf", 7);
  EXPECT_EQ(pick.m_Points.size(), 10u);
  EXPECT_EQ(ogre().log().count(
                "void CStaticText3DPickerObject::PreparePoints(): Failed to get position from spline. "
                "(HCUR_Gulf)"),
            4u);
  EXPECT_FALSE(pick.Intersect(Ogre::Ray(Ogre::Vector3(0, 0, 5000), Ogre::Vector3::NEGATIVE_UNIT_Z), 0, 0).hit);
}
