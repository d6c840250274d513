// The geometry of the sky's pick objects without a render system: the
// covering rule of a body's disc, the constellation's boundary test, the
// star spheres and the way a hit in the turning sky frame comes back to the
// world ray.
#include <gtest/gtest.h>

#include <cmath>

#include "sky/Constellation.h"
#include "sky/SkyPickObjects.h"
#include "sky/StarrySky.h"

namespace {

TEST(SkyPickRules, ABodysDiscCoversTheRectanglesItReaches) {
  // A disc of radius 50 around (100, 100) and rectangles (x, y, w, h).
  struct Case {
    const char* what;
    Ogre::Vector4 rect;
    bool covered;
  } cases[] = {
      {"fully inside the disc", {90, 95, 20, 10}, true},
      {"a corner inside the disc", {130, 130, 40, 40}, true},
      {"only the bounding square's corner: outside the disc", {140, 140, 40, 40}, false},
      {"beside the disc, overlapping its height", {145, 80, 40, 40}, true},
      {"above the disc, overlapping its width", {80, 40, 40, 12}, true},
      {"far away", {300, 300, 10, 10}, false},
      {"a rectangle holding the whole disc", {0, 0, 300, 300}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.covered, CSpherePickObject::DiscCovers(100, 100, 50, c.rect)) << c.what;
}

TEST(SkyPickRules, TheBoundaryTestIsStrictAndIgnoresTheWinding) {
  const std::vector<Ogre::Vector2> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::vector<Ogre::Vector2> reversed(square.rbegin(), square.rend());
  struct Case {
    const char* what;
    float x, y;
    bool inside;
  } cases[] = {
      {"the middle", 5, 5, true},     {"near a corner", 0.01f, 9.99f, true}, {"on an edge", 10, 5, false},
      {"on a corner", 0, 0, false},   {"outside", 11, 5, false},             {"beyond a corner", -1, -1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.inside, CConstellation::InsidePolygon(square, c.x, c.y)) << c.what;
    EXPECT_EQ(c.inside, CConstellation::InsidePolygon(reversed, c.x, c.y)) << c.what << " (reversed)";
  }
  // Fewer than three corners enclose nothing.
  EXPECT_FALSE(CConstellation::InsidePolygon({{0, 0}, {10, 10}}, 5, 5));
  EXPECT_FALSE(CConstellation::InsidePolygon({}, 0, 0));
}

class SkyPickFrame : public ::testing::Test {
 protected:
  void TearDown() override { g_SkyRotation = Ogre::Quaternion::IDENTITY; }
};

// A constellation whose boundary is a box of +-5 degrees around a place.
std::shared_ptr<CConstellation> BoxConstellation(float ra, float dec) {
  auto c = std::make_shared<CConstellation>("CON_Test", nullptr, nullptr);
  for (const auto& [dr, dd] : {std::pair{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}) c->AddBoundaryPoint(ra + dr, dec + dd);
  c->m_CentrePoint = CConstellation::SkyPoint(ra, dec);
  return c;
}

TEST_F(SkyPickFrame, AConstellationIsHitInsideItsBoundaryAndNeverFromBehind) {
  auto c = BoxConstellation(80.0f, 10.0f);
  const Ogre::Vector3 centre = c->m_CentrePoint.normalisedCopy();
  const Ogre::Vector3 side = CConstellation::SkyPoint(80.0f, 13.0f).normalisedCopy();
  const Ogre::Vector3 outside = CConstellation::SkyPoint(80.0f, 16.0f).normalisedCopy();
  struct Case {
    const char* what;
    Ogre::Vector3 direction;
    bool hit;
  } cases[] = {
      {"through the centre", centre, true},
      {"inside near the edge", side, true},
      {"outside the boundary", outside, false},
      {"looking away: the centre is behind", -centre, false},
  };
  for (const Case& c2 : cases) {
    const Ogre::Ray ray(Ogre::Vector3::ZERO, c2.direction);
    const CObjectPicker::HitResult r = c->IntersectLocal(ray, 0, 0);
    EXPECT_EQ(c2.hit, r.hit) << c2.what;
    if (c2.hit) {
      EXPECT_LT((r.point - CStarrySky::kSkyRadius * c2.direction).length(), 1.0f) << c2.what;
    }
  }
  // No boundary: never hit.
  CConstellation empty("CON_Empty", nullptr, nullptr);
  empty.m_CentrePoint = c->m_CentrePoint;
  EXPECT_FALSE(empty.IntersectLocal(Ogre::Ray(Ogre::Vector3::ZERO, centre), 0, 0).hit);
}

TEST_F(SkyPickFrame, AStarHitInTheTurnedSkyComesBackOnTheWorldRay) {
  CStarPickObject star;
  const Ogre::Vector3 place = CStarrySky::StarPosition(80.0f, 10.0f);
  star.m_Sphere.setCenter(place);
  star.m_Sphere.setRadius(CStarPickObject::kRadius);
  // The sky turned by 30 degrees: the star stands in the world at the
  // inverse turn of its sky place.
  g_SkyRotation = Ogre::Quaternion(Ogre::Degree(-30), Ogre::Vector3::UNIT_Z);
  const Ogre::Vector3 world = g_SkyRotation.Inverse() * place;
  struct Case {
    const char* what;
    Ogre::Vector3 origin, target;
    bool hit;
  } cases[] = {
      {"from the sky's centre", Ogre::Vector3::ZERO, world, true},
      {"from beside the globe", Ogre::Vector3(0, 20000, 0), world, true},
      {"at the star's sky-frame place (not turned): a miss", Ogre::Vector3::ZERO, place, false},
      {"from inside the star's sphere", world, world * 2.0f, false},
  };
  for (const Case& c : cases) {
    const Ogre::Vector3 direction = (c.target - c.origin).normalisedCopy();
    const CObjectPicker::HitResult r = star.Intersect(Ogre::Ray(c.origin, direction), 0, 0);
    EXPECT_EQ(c.hit, r.hit) << c.what;
    if (!c.hit) continue;
    // The world point lies on the ray, at the sphere's near side.
    EXPECT_LT((r.point - c.origin).normalisedCopy().angleBetween(direction).valueDegrees(), 1e-3f) << c.what;
    // (within the origin's distance from the sky's centre, which the
    // mapping measures from)
    EXPECT_NEAR((r.point - c.origin).length(), (world - c.origin).length() - CStarPickObject::kRadius,
                25000.0f)
        << c.what;
  }
}

}  // namespace
