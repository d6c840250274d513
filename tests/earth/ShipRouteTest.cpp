// Where a ship stands along its route: a route that has length gives its
// points; a route of one point, or of points that coincide, has none and
// keeps its ship at that point, wherever that is on the globe.
#include <gtest/gtest.h>

#include <vector>

#include "earth/environment/ShipControl.h"

namespace {

// A closed route through the points, as the fleet builds it from the scene.
void MakeRoute(CShipControl::ShipRoute& route, const std::vector<Ogre::Vector3>& points, bool forward) {
  route.forward = forward;
  for (const Ogre::Vector3& p : points) route.path.AddPoint(p.normalisedCopy());
  route.path.AddPoint(points.front().normalisedCopy(), true);
}

TEST(ShipRoute, ARouteWithoutLengthKeepsItsShipAtItsPoint) {
  const Ogre::Vector3 gulf = Ogre::Vector3(0.3f, -0.8f, 0.5f).normalisedCopy();
  const Ogre::Vector3 south = Ogre::Vector3(0.1f, 0.2f, -0.97f).normalisedCopy();
  struct Case {
    const char* what;
    std::vector<Ogre::Vector3> points;
  };
  const Case cases[] = {{"one point", {gulf}},
                        {"three equal points", {gulf, gulf, gulf}},
                        {"one point in the south", {south}}};
  for (const Case& c : cases) {
    for (bool forward : {true, false}) {
      CShipControl::ShipRoute route;
      MakeRoute(route, c.points, forward);
      ASSERT_EQ(route.Length(), 0.0f) << c.what;
      for (float distance : {0.0f, 0.25f, 3.0f}) {
        const Ogre::Vector3 p = CShipControl::PointAt(route, distance);
        EXPECT_LT(p.distance(c.points.front().normalisedCopy()), 1e-5f)
            << c.what << (forward ? " forward" : " backward") << " at " << distance << ": " << p;
      }
    }
  }
}

TEST(ShipRoute, ARouteWithLengthGivesItsPointsAndClosesItsLoop) {
  const std::vector<Ogre::Vector3> points = {Ogre::Vector3(1, 0, 0), Ogre::Vector3(0, 1, 0),
                                             Ogre::Vector3(-1, 0, 0)};
  CShipControl::ShipRoute route;
  MakeRoute(route, points, true);
  ASSERT_GT(route.Length(), 0.0f);
  EXPECT_LT(CShipControl::PointAt(route, 0.0f).distance(points[0]), 1e-4f);
  // The end of the loop is its start.
  EXPECT_LT(CShipControl::PointAt(route, route.Length()).distance(points[0]), 1e-4f);
  const Ogre::Vector3 middle = CShipControl::PointAt(route, route.Length() * 0.4f);
  EXPECT_NEAR(middle.length(), 1.0f, 0.2f);
  EXPECT_LT(middle.z, 0.5f) << "the loop lies on the equator, far from the pole";
}

}  // namespace
