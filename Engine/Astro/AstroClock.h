// The clock of the simulated present and the conversions between the sky
// and the globe.
//
// The globe's frame: origin at the globe's centre, +Z toward the North Pole,
// latitude 0 and longitude 0 on -Y, longitude 90 degrees east on +X.
// Latitudes and longitudes are degrees (north and east positive) unless a
// function says radians.
#pragma once

#include <OgreVector.h>

#include <cstdint>
#include <functional>

class TuningControl;

class CAstroClock {
 public:
  // The system time as 100-nanosecond intervals since 1601-01-01 00:00 UTC.
  using TimeSource = std::function<int64_t()>;

  // The one clock, made on the first call (safe against concurrent first
  // calls).
  static CAstroClock& Instance();

  // The Julian date of the simulated present, from the system time read
  // afresh.
  double GetJulianDate() const;

  // Replaces the system time (tests); an empty source restores it.
  void SetTimeSource(TimeSource source);
  // The system's own time source.
  static int64_t SystemTime();

  double m_DayOffset = 0.0;  // days added to the system time

 private:
  CAstroClock() = default;
  TimeSource m_TimeSource;
};

// Days since the epoch J2000.0 (Julian date 2451545.0).
double GetDaysSinceJ2000();

// Creates "TimeOffset.Hours", "TimeOffset.Days" and "TimeOffset.Months" with
// the default 0; the clock does not follow them.
void RegisterTimeOffsetParameters(TuningControl* tuning);

// The geographic point below an object of the celestial sphere (right
// ascension and declination in degrees) at a time given in days since
// J2000.0. The longitude is not reduced: it lies between -360 and +360.
void CelestialToGeographic(float& latitude, float& longitude, double rightAscension,
                           double declination, double days);

// The point where the Sun stands in the zenith, for the simulated present
// shifted by dayOffset days. The longitude is not reduced.
void ComputeSubsolarPoint(float& latitude, float& longitude, double dayOffset);

// The point of a sphere of the given radius at a latitude and longitude;
// also returned.
Ogre::Vector3& LatLongToSpherePoint(Ogre::Vector3& out, float latitude, float radius,
                                    float longitude);

// The two angles (radians) that turn the reference direction c, first about
// the axis b and then about the second axis that this turn yields, onto the
// direction opposite to a; b and c are replaced by that second axis and the
// once-turned reference. With b = +Z and c = +Y the angles are the longitude
// and the latitude of a.
void GetRotationAngles(const Ogre::Vector3& a, Ogre::Vector3& b, Ogre::Vector3& c, float& angle1,
                       float& angle2);

// Unit normal of the ecliptic plane in the globe's frame at the sidereal
// orientation of J2000.0.
Ogre::Vector3 GetEclipticPoleDirection();
