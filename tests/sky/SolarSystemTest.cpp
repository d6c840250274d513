// The solar system's ephemeris against an independent one: the planets'
// geocentric places (mean equator and equinox of date, light time included)
// and the Moon's topocentric place at three dates, computed once offline
// with a full planetary theory and pasted below; the Sun's own orbit at the
// elements' epoch; the names the sky looks bodies up by.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Engine/Astro/AstroClock.h"
#include "sky/SolarSystem.h"

namespace {

int64_t FileTime(double unixSeconds) { return static_cast<int64_t>((unixSeconds + 11644473600.0) * 1e7); }

void SetClock(double unixSeconds) {
  const int64_t t = FileTime(unixSeconds);
  CAstroClock::Instance().SetTimeSource([t] { return t; });
}

// Great-circle distance in arc minutes between two places in degrees.
double SeparationArcmin(double ra1, double dec1, double ra2, double dec2) {
  const double k = M_PI / 180.0;
  const double c = std::sin(dec1 * k) * std::sin(dec2 * k) +
                   std::cos(dec1 * k) * std::cos(dec2 * k) * std::cos((ra1 - ra2) * k);
  return std::acos(std::min(1.0, std::max(-1.0, c))) / k * 60.0;
}

class SolarSystemEphemeris : public ::testing::Test {
 protected:
  void TearDown() override { CAstroClock::Instance().SetTimeSource(nullptr); }
  CSolarSystem m_System;
};

struct Place {
  const char* body;
  double ra, dec;  // degrees
};

struct Moment {
  double unixSeconds;
  double latitude, longitude;  // the observer, degrees (east positive)
  Place planets[8];
  Place moon;  // topocentric for the observer
  double moonEarthRadii;  // geocentric distance
};

// 2024-04-08 18:17 UT seen from the centre line of that day's total
// eclipse, 2010-01-01 00:00 UT from central Europe, 2030-06-15 12:00 UT from
// the south-east of Australia.
const Moment kMoments[] = {
    {1712600220.0, 25.29, -104.14,
     {{"Mercury", 21.91900, 12.24174},
      {"Venus", 4.67680, 0.39410},
      {"Mars", 344.86359, -7.80601},
      {"Jupiter", 46.82654, 16.71060},
      {"Saturn", 346.34324, -7.67028},
      {"Uranus", 48.82267, 17.78987},
      {"Neptune", 358.83190, -1.83808},
      {"Pluto", 304.94183, -22.60638}},
     {"Moon", 17.90266, 7.58930},
     56.412},
    {1262304000.0, 52.0, 13.0,
     {{"Mercury", 290.32369, -20.47247},
      {"Venus", 278.57541, -23.64116},
      {"Mars", 142.46670, 18.75489},
      {"Jupiter", 328.92063, -13.60874},
      {"Saturn", 185.03896, 0.31148},
      {"Uranus", 353.94816, -3.42927},
      {"Neptune", 327.02048, -13.72168},
      {"Pluto", 273.47112, -18.29867}},
     {"Moon", 104.35673, 23.00727},
     56.343},
    {1907755200.0, -30.0, 150.0,
     {{"Mercury", 72.60407, 22.15223},
      {"Venus", 49.72193, 16.44531},
      {"Mars", 77.97105, 23.45768},
      {"Jupiter", 226.90317, -16.41548},
      {"Saturn", 60.09953, 18.71843},
      {"Uranus", 78.05066, 23.03951},
      {"Neptune", 12.65426, 3.79485},
      {"Pluto", 316.11134, -23.10840}},
     {"Moon", 260.13542, -22.54833},
     56.198},
};

TEST_F(SolarSystemEphemeris, PlanetsStandWithinThreeArcMinutesOfTheReference) {
  for (const Moment& m : kMoments) {
    SetClock(m.unixSeconds);
    const double obliquity = m_System.ComputeEphemeris(CSolarSystem::DayNumber());
    for (const Place& p : m.planets) {
      CPlanet* planet = m_System.GetObject(p.body);
      ASSERT_NE(nullptr, planet) << p.body;
      double ra = 0, dec = 0, distance = 0;
      planet->ComputeEquatorial(m_System.m_Sun.m_Longitude, m_System.m_Sun.m_Distance, obliquity, &ra, &dec,
                                &distance);
      const double error = SeparationArcmin(ra * 180.0 / M_PI, dec * 180.0 / M_PI, p.ra, p.dec);
      EXPECT_LT(error, 3.0) << p.body << " at " << m.unixSeconds;
    }
  }
}

TEST_F(SolarSystemEphemeris, TheMoonStandsWithinFiveArcMinutesOfTheReferenceSeenFromTheObserver) {
  for (const Moment& m : kMoments) {
    SetClock(m.unixSeconds);
    const double obliquity = m_System.ComputeEphemeris(CSolarSystem::DayNumber());
    m_System.m_Moon.m_ObserverLatitude = m.latitude;
    m_System.m_Moon.m_ObserverLongitude = m.longitude < 0 ? m.longitude + 360.0 : m.longitude;
    double ra = 0, dec = 0, distance = 0;
    m_System.m_Moon.ComputeEquatorial(0, 0, obliquity, &ra, &dec, &distance);
    const double error = SeparationArcmin(ra * 180.0 / M_PI, dec * 180.0 / M_PI, m.moon.ra, m.moon.dec);
    EXPECT_LT(error, 5.0) << m.unixSeconds;
    // The distance in astronomical units.
    EXPECT_NEAR(m.moonEarthRadii, distance / 4.25875044705683e-05, 0.3) << m.unixSeconds;
  }
}

TEST_F(SolarSystemEphemeris, TheObserversPlaceShiftsTheMoonByItsParallax) {
  // The same moment from the two poles: the Moon's declination differs by
  // about two parallaxes (near two degrees), not by two radian-sized slips.
  SetClock(1712600220.0);
  const double obliquity = m_System.ComputeEphemeris(CSolarSystem::DayNumber());
  double ra = 0, north = 0, south = 0, distance = 0;
  m_System.m_Moon.m_ObserverLatitude = 89.0;
  m_System.m_Moon.ComputeEquatorial(0, 0, obliquity, &ra, &north, &distance);
  m_System.m_Moon.m_ObserverLatitude = -89.0;
  m_System.m_Moon.ComputeEquatorial(0, 0, obliquity, &ra, &south, &distance);
  const double shift = (south - north) * 180.0 / M_PI;
  EXPECT_GT(shift, 1.5);
  EXPECT_LT(shift, 2.1);
}

TEST_F(SolarSystemEphemeris, TheSunsOrbitAtTheElementsEpoch) {
  m_System.ComputeEphemeris(0.0);
  EXPECT_NEAR(m_System.m_Sun.m_M * 180.0 / M_PI, 356.0470, 1e-4);
  EXPECT_NEAR(m_System.m_Sun.m_W * 180.0 / M_PI, 282.9404, 1e-4);
  double longitude = std::fmod(m_System.m_Sun.m_Longitude * 180.0 / M_PI + 720.0, 360.0);
  EXPECT_NEAR(longitude, 278.85262, 1e-3);
  EXPECT_NEAR(m_System.m_Sun.m_Distance, 0.98333, 1e-5);
}

TEST_F(SolarSystemEphemeris, BodiesAreFoundByTheirExactNames) {
  EXPECT_EQ(&m_System.m_Moon, m_System.GetObject("Moon"));
  EXPECT_EQ(&m_System.m_Pluto, m_System.GetObject("Pluto"));
  for (const char* name : {"moon", "Sun", ""}) EXPECT_EQ(nullptr, m_System.GetObject(name)) << name;
  ASSERT_EQ(9u, m_System.m_Bodies.size());
  const char* order[] = {"Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto"};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(order[i], m_System.m_Bodies[i]->GetName());
}

TEST(SkyPoint, ANegativeRightAscensionIsTakenOnceRoundTheCircle) {
  const Ogre::Vector3 a = CPlanet::SkyPoint(-0.1, 0.2, 1234.5);
  const Ogre::Vector3 b = CPlanet::SkyPoint(2 * M_PI - 0.1, 0.2, 1234.5);
  EXPECT_LT(a.distance(b), 1.0f);
  EXPECT_NEAR(a.length(), 3e8f, 1e3f);
}

}  // namespace
