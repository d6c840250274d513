/*
 * Tests the astronomical clock singleton and the helpers built on it: sidereal conversion, the
 * subsolar point, sphere points, rotation angles, the ecliptic pole and the time-offset tuning
 * parameters. The clock reads a replaceable time source that returns 100-ns ticks since 1601. The
 * fixture pins that source to a chosen Julian date, and TearDown hands it back to the system
 * clock. Tests that use the clock's date therefore run as TEST_F, while the pure geometry tests
 * need no fixture.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Astro/AstroClock.h"
#include "Engine/TuningControl/TuningControl.h"

namespace {

// 100-ns ticks since 1601 of a Julian date (whole milliseconds).
int64_t TicksOfJulianDate(double jd) {
  // Julian date 2440587.5 is the Unix epoch, as the second check of JulianDatesOfKnownInstants
  // confirms; J2000 (2451545.0) gives 10957.5 days, or 946728000 seconds.
  const double unixSeconds = (jd - 2440587.5) * 86400.0;
  // Rounding to whole milliseconds keeps the tick count a multiple of 10000, so dates built here
  // survive the round trip exactly.
  const int64_t ms = static_cast<int64_t>(std::llround(unixSeconds * 1000.0));
  // The offset is the milliseconds from 1601 to 1970; times 10000 ticks per millisecond it gives
  // 116444736000000000, the raw epoch value used further down.
  return (ms + 11644473600000LL) * 10000;
}

// Sets the clock to a Julian date for the length of a test.
class AstroTest : public ::testing::Test {
 protected:
  // Without this reset the singleton would keep the last test's fixed time, and
  // TheSystemClockIsTheDefaultSource would fail.
  void TearDown() override { CAstroClock::Instance().SetTimeSource(nullptr); }
  void At(double jd) {
    const int64_t ticks = TicksOfJulianDate(jd);
    // The lambda captures the tick count by value, so the source stays valid after At returns.
    CAstroClock::Instance().SetTimeSource([ticks] { return ticks; });
  }
};

TEST_F(AstroTest, JulianDatesOfKnownInstants) {
  At(2451545.0);  // 2000-01-01 12:00:00 UTC
  EXPECT_EQ(CAstroClock::Instance().GetJulianDate(), 2451545.0);
  // Days since J2000 are counted from Julian date 2451545.0, so this instant gives exactly zero.
  EXPECT_EQ(GetDaysSinceJ2000(), 0.0);

  CAstroClock::Instance().SetTimeSource([] { return int64_t{116444736000000000}; });
  EXPECT_EQ(CAstroClock::Instance().GetJulianDate(), 2440587.5);  // the Unix epoch

  // Microseconds are kept: 1970-01-01 00:00:00.5 is half a second later.
  CAstroClock::Instance().SetTimeSource([] { return int64_t{116444736000000000 + 5000000}; });
  EXPECT_DOUBLE_EQ(CAstroClock::Instance().GetJulianDate(), 2440587.5 + 0.5 / 86400.0);
}

TEST_F(AstroTest, TheSystemClockIsTheDefaultSource) {
  const double jd = CAstroClock::Instance().GetJulianDate();
  EXPECT_GT(jd, 2459945.5);  // after 2023-01-01
  EXPECT_LT(jd, 2488069.5);  // before 2100-01-01
  // With no offset set, the clock adds nothing to the date.
  EXPECT_EQ(CAstroClock::Instance().m_DayOffset, 0.0);
  EXPECT_EQ(&CAstroClock::Instance(), &CAstroClock::Instance());
}

TEST(CelestialToGeographic, SiderealTimeWithoutReduction) {
  float latitude = 1.0f, longitude = 1.0f;
  // Latitude takes the declination unchanged, and longitude comes from the right ascension and the
  // sidereal angle at the given days since J2000.
  CelestialToGeographic(latitude, longitude, 0.0, 0.0, 0.0);
  EXPECT_EQ(longitude, static_cast<float>(-280.46061837));
  EXPECT_EQ(latitude, 0.0f);

  CelestialToGeographic(latitude, longitude, 120.0, -12.5, 0.5);
  EXPECT_FLOAT_EQ(longitude, static_cast<float>(120.0 - 100.95344205314503));
  EXPECT_EQ(latitude, -12.5f);
}

TEST_F(AstroTest, SubsolarPointAtTwoKnownInstants) {
  struct Case {
    double jd;
    float latitude;
    float longitude;
  };
  // The second instant is 80 days after J2000; its longitude of about -358 shows the result is not
  // wrapped into ±180.
  for (const Case& c : {Case{2451545.0, -23.0325f, 0.8178f}, Case{2451625.0, 0.4675f, -358.2342f}}) {
    SCOPED_TRACE(c.jd);
    At(c.jd);
    float latitude = 0, longitude = 0;
    ComputeSubsolarPoint(latitude, longitude, 0.0);
    EXPECT_NEAR(latitude, c.latitude, 0.00005);
    EXPECT_NEAR(longitude, c.longitude, 0.00005);
  }
}

TEST_F(AstroTest, SubsolarPointLooksAheadByTheDayOffset) {
  At(2451625.0 - 0.25);
  float latitude = 0, longitude = 0;
  // A clock a quarter day early plus a 0.25-day offset gives the second case above, so the offset
  // is added to the clock's date.
  ComputeSubsolarPoint(latitude, longitude, 0.25);
  EXPECT_NEAR(latitude, 0.4675f, 0.00005);
  EXPECT_NEAR(longitude, -358.2342f, 0.00005);
}

TEST(LatLongToSpherePoint, PointsOfTheGlobeFrame) {
  struct Case {
    float latitude, radius, longitude;
    Ogre::Vector3 expected;
  };
  // Longitude 0 maps to -Y and longitude 90 to +X; latitude ±90 maps to ±Z whatever the longitude,
  // and radius scales the point.
  for (const Case& c : {Case{0, 2, 0, {0, -2, 0}}, Case{0, 3, 90, {3, 0, 0}},
                        Case{90, 4, 37, {0, 0, 4}}, Case{-90, 1, 0, {0, 0, -1}},
                        Case{0, 1, 180, {0, 1, 0}}}) {
    Ogre::Vector3 out;
    // The function returns its output argument, so it can be chained.
    Ogre::Vector3& result = LatLongToSpherePoint(out, c.latitude, c.radius, c.longitude);
    EXPECT_EQ(&result, &out);
    EXPECT_TRUE(out.positionEquals(c.expected, 1e-5f)) << out;
  }
  // The closed form at a general point.
  const float lat = 30.0f * Ogre::Math::PI / 180.0f, lon = 45.0f * Ogre::Math::PI / 180.0f;
  Ogre::Vector3 out;
  LatLongToSpherePoint(out, 30.0f, 5.0f, 45.0f);
  EXPECT_TRUE(out.positionEquals(Ogre::Vector3(5 * std::cos(lat) * std::sin(lon),
                                               -5 * std::cos(lat) * std::cos(lon),
                                               5 * std::sin(lat)),
                                 1e-5f));
}

TEST(GetRotationAngles, LongitudeAndLatitudeOfAPoint) {
  Ogre::Vector3 a;
  LatLongToSpherePoint(a, 30.0f, 5.0f, 45.0f);
  Ogre::Vector3 b = Ogre::Vector3::UNIT_Z, c = Ogre::Vector3::UNIT_Y;
  float angle1 = 0, angle2 = 0;
  // angle1 is the point's longitude and angle2 its latitude, both in radians; b and c are replaced
  // by axes in the XY plane turned by that longitude.
  GetRotationAngles(a, b, c, angle1, angle2);
  EXPECT_NEAR(angle1, Ogre::Math::PI / 4, 1e-6);
  EXPECT_NEAR(angle2, Ogre::Math::PI / 6, 1e-6);
  const float lon = Ogre::Math::PI / 4;
  EXPECT_TRUE(b.positionEquals(Ogre::Vector3(-std::cos(lon), -std::sin(lon), 0), 1e-6f)) << b;
  EXPECT_TRUE(c.positionEquals(Ogre::Vector3(-std::sin(lon), std::cos(lon), 0), 1e-6f)) << c;

  // Western and southern points give negative angles.
  LatLongToSpherePoint(a, -20.0f, 1.0f, -120.0f);
  b = Ogre::Vector3::UNIT_Z;
  c = Ogre::Vector3::UNIT_Y;
  GetRotationAngles(a, b, c, angle1, angle2);
  EXPECT_NEAR(angle1, -120.0f * Ogre::Math::PI / 180, 1e-5);
  EXPECT_NEAR(angle2, -20.0f * Ogre::Math::PI / 180, 1e-5);
}

TEST(GetRotationAngles, APoleGivesZeroAnglesAndZeroAxes) {
  Ogre::Vector3 a(0, 0, 7);
  Ogre::Vector3 b = Ogre::Vector3::UNIT_Z, c = Ogre::Vector3::UNIT_Y;
  float angle1 = 1, angle2 = 1;
  // A point on the Z axis has no defined longitude, so both angles and both axes come back zero.
  GetRotationAngles(a, b, c, angle1, angle2);
  EXPECT_EQ(angle1, 0.0f);
  EXPECT_EQ(angle2, 0.0f);
  EXPECT_EQ(b, Ogre::Vector3::ZERO);
  EXPECT_EQ(c, Ogre::Vector3::ZERO);
}

TEST_F(AstroTest, EclipticPoleAtJ2000) {
  At(2451545.0);
  const Ogre::Vector3 pole = GetEclipticPoleDirection();
  EXPECT_NEAR(pole.x, -0.07222, 0.000005);
  EXPECT_NEAR(pole.y, -0.391166, 0.0000005);
  EXPECT_NEAR(pole.z, 0.917482, 0.0000005);
  // The pole's z component is the cosine of the ecliptic's tilt at J2000.
  EXPECT_NEAR(pole.z, std::cos(23.43929111111111 * Ogre::Math::PI / 180), 1e-6);
  EXPECT_NEAR(pole.length(), 1.0f, 1e-6);
}

TEST(TimeOffsetParameters, CreatedAtZeroAndNotFollowed) {
  TuningControl tree;
  tree.GetOrCreateParameter("TimeOffset.Days", 3.0f);
  // The existing Days value of 3 is kept, missing parameters are created at 0, and no links are
  // made to the clock.
  RegisterTimeOffsetParameters(&tree);
  for (const char* name : {"TimeOffset.Hours", "TimeOffset.Days", "TimeOffset.Months"})
    EXPECT_TRUE(tree.HasParameter(name)) << name;
  EXPECT_EQ(tree.GetOrCreateParameter("TimeOffset.Hours", 9.0f).m_Value, 0.0f);
  EXPECT_EQ(tree.GetOrCreateParameter("TimeOffset.Days", 9.0f).m_Value, 3.0f);
  EXPECT_TRUE(tree.GetLinks1().empty());
  EXPECT_EQ(CAstroClock::Instance().m_DayOffset, 0.0);
}

}  // namespace
