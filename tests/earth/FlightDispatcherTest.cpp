// The airplanes' rules without a scene: the zone table, the choice of the
// next zone, the legs and the turns; the plane's turn steps and names; the
// contrail segment count; the zoom fade.
#include <gtest/gtest.h>

#include <OgreMath.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Engine/Astro/AstroClock.h"
#include "earth/environment/FlightDispatcher.h"
#include "earth/environment/Planes.h"

namespace {

using Lines = std::vector<std::vector<std::string>>;

Ogre::Vector3 Point(float lat, float lon, float radius = 1.0f) {
  Ogre::Vector3 p;
  return LatLongToSpherePoint(p, lat, radius, lon);
}

// A dispatcher of zones at the given places, each reaching the listed
// zones.
CDispatcher ZonesAt(const std::vector<std::pair<float, float>>& places, const std::vector<std::vector<int>>& reach) {
  CDispatcher d;
  for (size_t i = 0; i < places.size(); ++i) {
    TargetZone z;
    z.latitude = places[i].first;
    z.longitude = places[i].second;
    z.reachable = i < reach.size() ? reach[i] : std::vector<int>{};
    d.m_Zones.push_back(z);
  }
  return d;
}

// The forward axis of a plane at the place heading north.
Ogre::Vector3 North(float lat, float lon) { return (Point(lat + 0.01f, lon) - Point(lat, lon)).normalisedCopy(); }

TEST(FlightZones, TheTableIsReadLineByLine) {
  struct Case {
    const char* what;
    Lines lines;
    size_t zones;
    float lon, lat, spread;  // of the first zone
    std::vector<int> reachable;
  } cases[] = {
      {"a whole zone", {{"Z:", "Paris"}, {"2.5", "48.5", "1"}, {"1", "-2", "+3"}}, 1, 2.5f, 48.5f, 1.0f, {1, -2, 3}},
      {"Z: as the last line adds none", {{"x", "y"}, {"Z:", "Paris"}}, 0, 0, 0, 0, {}},
      {"a zone without its reachable line", {{"Z:", "Paris"}, {"2", "48", "1"}}, 1, 2.0f, 48.0f, 1.0f, {}},
      {"one field is not a zone start", {{"Z:"}, {"2", "48", "1"}, {"1"}}, 0, 0, 0, 0, {}},
      {"a trailing blank is not a zone start", {{"Z: ", "Paris"}, {"2", "48", "1"}, {"1"}}, 0, 0, 0, 0, {}},
      {"lower case is not a zone start", {{"z:", "Paris"}, {"2", "48", "1"}, {"1"}}, 0, 0, 0, 0, {}},
      {"two coordinates keep what was read", {{"Z:", "A"}, {"10", "20"}, {"Z:", "B"}, {"1", "2", "3"}, {"0"}},
       2, 10.0f, 20.0f, 0.0f, {}},
      {"a float must fill its field", {{"Z:", "A"}, {"10", "20x", "1"}, {"0"}}, 1, 10.0f, 0.0f, 0.0f, {}},
      {"a leading blank does not convert", {{"Z:", "A"}, {" 10", "20", "1"}, {"0"}}, 1, 0.0f, 0.0f, 0.0f, {}},
      {"an index must be digits only", {{"Z:", "A"}, {"1", "2", "3"}, {"4", "5.0", "6"}}, 1, 1.0f, 2.0f, 3.0f, {4}},
  };
  for (const Case& c : cases) {
    CDispatcher d;
    d.ReadTargetZones(c.lines);
    ASSERT_EQ(d.m_Zones.size(), c.zones) << c.what;
    if (c.zones == 0) continue;
    const TargetZone& z = d.m_Zones[0];
    EXPECT_FLOAT_EQ(z.longitude, c.lon) << c.what;
    EXPECT_FLOAT_EQ(z.latitude, c.lat) << c.what;
    EXPECT_FLOAT_EQ(z.spread, c.spread) << c.what;
    EXPECT_EQ(z.reachable, c.reachable) << c.what;
  }
}

// Coordinates are decimal numbers: names of infinities and NaNs and
// hexadecimal numbers end the zone's reading as any field that does not
// convert (the zone keeps what was read before); a number too small for a
// normal float is a number.
TEST(FlightZones, CoordinatesAreDecimalNumbersOnly) {
  struct Case {
    const char* lon;
    bool read;
    float value;
  } cases[] = {
      {"nan", false, 0}, {"NAN", false, 0},  {"-nan", false, 0}, {"inf", false, 0},   {"-Infinity", false, 0},
      {"0x10", false, 0}, {"0x1p3", false, 0}, {"1e39", false, 0}, {"-1e39", false, 0}, {".", false, 0},
      {"1e", false, 0},   {"e5", false, 0},   {"+", false, 0},    {"1.5.", false, 0},  {"1e-40", true, 1e-40f},
      {"-2.5e1", true, -25.0f}, {".5", true, 0.5f}, {"5.", true, 5.0f}, {"+7", true, 7.0f}, {"1E2", true, 100.0f},
  };
  for (const Case& c : cases) {
    CDispatcher d;
    d.ReadTargetZones({{"Z:", "A"}, {"9", "20", "1"}, {"0"}, {"Z:", "B"}, {c.lon, "20", "1"}, {"0"}});
    ASSERT_EQ(d.m_Zones.size(), 2u) << c.lon;
    const TargetZone& z = d.m_Zones[1];
    for (float v : {z.longitude, z.latitude, z.spread}) EXPECT_TRUE(std::isfinite(v)) << c.lon;
    if (c.read) {
      EXPECT_FLOAT_EQ(z.longitude, c.value) << c.lon;
      EXPECT_FLOAT_EQ(z.latitude, 20.0f) << c.lon;
      EXPECT_EQ(z.reachable, std::vector<int>{0}) << c.lon;
    } else {
      EXPECT_EQ(z.longitude, 0.0f) << c.lon;
      EXPECT_EQ(z.latitude, 0.0f) << c.lon << ": the zone's reading ends at the field";
    }
  }
  // A plane that heads for a zone read from such a table turns by a number.
  CDispatcher d;
  d.ReadTargetZones({{"Z:", "A"}, {"nan", "nan", "nan"}, {"0"}});
  ASSERT_EQ(d.m_Zones.size(), 1u);
  const Ogre::Vector3 p = Point(20.0f, 60.0f) * 100.0f;
  const Ogre::Vector3 f = North(20.0f, 60.0f);
  d.StartRoute(&d, p, f);
  EXPECT_TRUE(std::isfinite(d.GetTurnAngle(&d, p, f)));
}

TEST(FlightZones, ALongZoneLabelIsCutToItsField) {
  CDispatcher d;
  const std::string label(500, 'L');
  d.ReadTargetZones({{"Z:", label}, {"1", "2", "3"}, {"0"}});
  ASSERT_EQ(d.m_Zones.size(), 1u);
  EXPECT_EQ(std::string(d.m_Zones[0].label), label.substr(0, TargetZone::kLabelSize - 1));
}

TEST(FlightZones, CandidatesLieBetweenTwentyAndAHundredDegreesLeastTurnFirst) {
  // A plane on the equator at longitude 0 heading north; zones at known
  // angles and bearings.
  const Ogre::Vector3 p = Point(0, 0, 19000.0f), f = North(0, 0);
  {
    CDispatcher d = ZonesAt({{0, 20.1f}, {0, 100.1f}, {0, 19.9f}, {0, 99.9f}, {50, 0}}, {});
    const std::vector<int> got = d.ChooseTarget(p, f, -1);
    // Only zones more than 20 and less than 100 degrees away; north (zone
    // 4) turns least, then the two that lie 90 degrees to the side.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], 4);
    EXPECT_EQ(std::set<int>(got.begin() + 1, got.end()), (std::set<int>{0, 3}));
  }
  {
    // Turns of 50, 10, 30, 20 and 40 degrees: the three least in order.
    const Ogre::Vector3 up = p.normalisedCopy();
    std::vector<std::pair<float, float>> places;
    for (float bearing : {50.0f, 10.0f, 30.0f, 20.0f, 40.0f}) {
      const Ogre::Vector3 dir = Ogre::Quaternion(Ogre::Degree(-bearing), up) * f;
      const Ogre::Vector3 z = Ogre::Quaternion(Ogre::Degree(50.0f), up.crossProduct(dir)) * up;
      const float lat = std::asin(std::clamp(z.z, -1.0f, 1.0f)) * 180.0f / Ogre::Math::PI;
      const float lon = std::atan2(z.x, -z.y) * 180.0f / Ogre::Math::PI;
      ASSERT_LT(Point(lat, lon).distance(z), 1e-4f);
      places.emplace_back(lat, lon);
    }
    CDispatcher d = ZonesAt(places, {});
    EXPECT_EQ(d.ChooseTarget(p, f, -1), (std::vector<int>{1, 3, 2}));
  }
}

TEST(FlightZones, NothingToChooseFromChangesNoRoute) {
  const Ogre::Vector3 p = Point(0, 0, 19000.0f), f = North(0, 0);
  int key = 0;
  {
    // No zones: no candidate, no target, no turn, no remainder by zero.
    CDispatcher d;
    EXPECT_TRUE(d.ChooseTarget(p, f, -1).empty());
    d.StartRoute(&key, p, f);
    ASSERT_EQ(d.m_Routes[&key].size(), 1u);
    d.UpdateRoute(&key, p, f);
    EXPECT_EQ(d.m_Routes[&key].size(), 1u);
    EXPECT_EQ(d.GetTurnAngle(&key, p, f), 0.0f);
  }
  {
    // Arrived at a zone whose reachable list is empty, with no zone in
    // range: the route stays.
    CDispatcher d = ZonesAt({{0, 0.001f}, {0, 1}}, {{}, {0}});
    EXPECT_TRUE(d.ChooseTarget(p, f, 0).empty());
    d.m_Routes[&key] = {{-1, Point(0, -10, 19000.0f)}, {0, p}};
    d.UpdateRoute(&key, p, f);
    EXPECT_EQ(d.m_Routes[&key][1].zone, 0);
    EXPECT_EQ(d.m_Routes[&key][0].zone, -1);
  }
  {
    // A reachable list naming zones the table lacks offers only real zones.
    CDispatcher d = ZonesAt({{0, 0.001f}, {0, 1}}, {{7, 1, -3}, {}});
    EXPECT_EQ(d.ChooseTarget(p, f, 0), std::vector<int>{1});
  }
}

TEST(FlightZones, APlaneRetargetsWithinAThousandUnits) {
  CDispatcher d = ZonesAt({{0, 40}, {0, 80}}, {{1}, {0}});
  int key = 0;
  const Ogre::Vector3 target = Point(0, 40, 19000.0f);
  const Ogre::Vector3 tangent = North(0, 40);
  for (const auto& [distance, retargets] : {std::pair<float, bool>{998.0f, true}, {1002.0f, false}}) {
    const Ogre::Vector3 p = target + tangent * distance;
    d.m_Routes[&key] = {{-1, Point(0, 0, 19000.0f)}, {0, target}};
    d.UpdateRoute(&key, p, North(0, 40));
    EXPECT_EQ(d.m_Routes[&key][0].zone, retargets ? 0 : -1) << distance;
  }
}

TEST(FlightZones, TheTurnAngleIsSignedAndIgnoresTwoDegrees) {
  int key = 0;
  const Ogre::Vector3 p = Point(0, 0, 19000.0f);
  const Ogre::Vector3 up = p.normalisedCopy();
  CDispatcher d;
  // A target straight ahead (north) along the great circle.
  d.m_Routes[&key] = {{-1, p}, {0, Point(30, 0, 19000.0f)}};
  struct Case {
    float heading;  // degrees counter-clockwise about up from north
    float expected;
  } cases[] = {{0.0f, 0.0f}, {1.99f, 0.0f}, {-1.99f, 0.0f}, {2.1f, -2.1f}, {-30.0f, 30.0f}, {90.0f, -90.0f}};
  for (const Case& c : cases) {
    const Ogre::Vector3 f = Ogre::Quaternion(Ogre::Degree(c.heading), up) * North(0, 0);
    EXPECT_NEAR(d.GetTurnAngle(&key, p, f), c.expected, 0.01f) << c.heading;
  }
}

TEST(PlaneRules, ATurnYawsInStepsAndBanksLikeASine) {
  // 90 degrees at 30 degrees a second, one second a frame.
  float total = 90.0f, remaining = 90.0f;
  const float roll = 10.0f;
  const float expectedRoll[3] = {0.0f, std::sin(2.0f * Ogre::Math::PI / 3.0f) * 90.0f / 360.0f * roll,
                                 std::sin(Ogre::Math::PI / 3.0f) * 90.0f / 360.0f * roll};
  for (int frame = 0; frame < 3; ++frame) {
    const CPlane::TurnStep step = CPlane::StepTurn(total, remaining, 1.0f, 30.0f, roll);
    EXPECT_FLOAT_EQ(step.yaw, 30.0f) << frame;
    EXPECT_NEAR(step.roll, -expectedRoll[frame], 1e-4f) << frame;
  }
  EXPECT_EQ(total, 0.0f);
  EXPECT_EQ(remaining, 0.0f);
  // A remaining 20 degrees with a step of 30 yaws 30 and ends.
  total = remaining = -20.0f;
  const CPlane::TurnStep last = CPlane::StepTurn(total, remaining, 1.0f, 30.0f, roll);
  EXPECT_FLOAT_EQ(last.yaw, -30.0f);
  EXPECT_GE(last.roll, 0.0f);
  EXPECT_EQ(remaining, 0.0f);
}

TEST(PlaneRules, NamesLoseTheirSuffixAndCountOn) {
  struct Case {
    const char* in;
    const char* base;
    const char* next;
  } cases[] = {{"Plane_Jet_07", "Plane_Jet", "Plane_Jet_08"}, {"Plane_Jet_99", "Plane_Jet", "Plane_Jet_100"},
               {"Plane_Jet7", "Plane_Jet7", "Plane_Jet7_01"},    {"Lamp", "Lamp", "Lamp_01"},
               {"a07", "a07", "a07_01"},                           {"_07", "", "_07_01"}};
  for (const Case& c : cases) {
    EXPECT_EQ(CPlane::BaseName(c.in), c.base) << c.in;
    EXPECT_EQ(CPlane::MakeNextName(c.in), c.next) << c.in;
  }
}

TEST(PlaneRules, TheSegmentCountIsBoundedAtBothEnds) {
  struct Case {
    float value;
    unsigned count;
  } cases[] = {{1.0f, 2u}, {2.9f, 2u}, {40.9f, 40u}, {-5.0f, 2u}, {-1e9f, 2u}, {NAN, 2u}, {1e12f, 4096u}};
  for (const Case& c : cases) EXPECT_EQ(CPlaneGroup::SegmentCountFrom(c.value), c.count) << c.value;
}

TEST(PlaneRules, PlanesFadeWithTheZoom) {
  struct Case {
    float zoom, alpha;
  } cases[] = {{-0.75f, 0.0f}, {-1.0f, 0.0f}, {-0.625f, 0.5f}, {-0.5f, 1.0f}, {0.3f, 1.0f}};
  for (const Case& c : cases) EXPECT_NEAR(CPlanes::AlphaForZoom(c.zoom, -0.5f, 0.25f), c.alpha, 1e-5f) << c.zoom;
  // A fade without a length is a step, never a division by zero.
  EXPECT_EQ(CPlanes::AlphaForZoom(-0.6f, -0.5f, 0.0f), 0.0f);
  EXPECT_EQ(CPlanes::AlphaForZoom(-0.4f, -0.5f, 0.0f), 1.0f);
}

}  // namespace
