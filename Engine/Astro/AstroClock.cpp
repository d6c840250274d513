/*
 * Keeps the simulated present as a Julian date and turns it into points and directions of the
 * globe. CAstroClock is a singleton made on first use. It reads a tick count, either from a
 * replaced source or from the system clock, converts it to a Julian date and adds m_DayOffset.
 * GetDaysSinceJ2000, ComputeSubsolarPoint and GetEclipticPoleDirection all read that one clock
 * through Instance(). ComputeSubsolarPoint sums the periodic-term tables into the Earth's
 * position, corrects it for nutation, obliquity and sidereal time, and returns the latitude and
 * longitude under the Sun. LatLongToSpherePoint and GetRotationAngles convert between such angles
 * and vectors of the globe's frame.
 */
#include "Engine/Astro/AstroClock.h"

#include <OgreQuaternion.h>

#include <chrono>
#include <cmath>

#include "Engine/Astro/SolarTerms.h"
#include "Engine/TuningControl/TuningControl.h"

namespace {

constexpr double kUnixEpochJulianDate = 2440587.5;
constexpr double kJ2000 = 2451545.0;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kDeltaTDays = 0.0007775925925925925;  // 67.184 s
constexpr double kSiderealAtJ2000 = 280.46061837;      // degrees
constexpr double kSiderealAtJ2000Fraction = 0.7790572732500001;
constexpr double kSiderealRate = 360.98564736629;  // degrees per day
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;

// Microseconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochMicroseconds = 11644473600000000LL;

// Degrees brought into [0, 360).
double ReduceDegrees(double degrees) {
  const double turns = degrees / 360.0;
  // This takes the fractional part of the turns. For -30 degrees, turns is -0.0833 and its floor
  // is -1, so 0.9167 × 360 = 330; the check below only guards against a tiny negative product.
  double reduced = (turns - std::floor(turns)) * 360.0;
  if (reduced < 0.0) reduced += 360.0;
  return reduced;
}

// One table's sum of A cos(B + C t).
double SumTerms(const double (*terms)[3], int count, double t) {
  double sum = 0.0;
  // Each row is {A, B, C}, and B + C t is in radians, as std::cos expects.
  for (int i = 0; i < count; ++i) sum += terms[i][0] * std::cos(terms[i][1] + terms[i][2] * t);
  return sum;
}

// Sum over the tables of a group, each weighted by t to the table's index,
// over 1e8.
template <size_t Tables, size_t Rows>
double SeriesValue(const double (&tables)[Tables][Rows][3], const int (&counts)[Tables],
                   double t) {
  double value = 0.0;
  double power = 1.0;
  // Table i is weighted by t to the power i. With t = 0.02, table 0 counts fully, table 1 by 0.02
  // and table 2 by 0.0004, so the higher tables matter only far from J2000.
  for (size_t i = 0; i < Tables; ++i) {
    value += SumTerms(tables[i], counts[i], t) * power;
    power *= t;
  }
  // The tables hold amplitudes scaled by 1e8. Dividing here gives radians for longitude and
  // latitude (the callers convert them to degrees) and the radius vector in the tables' own unit.
  return value / 1e8;
}

Ogre::Vector3 Normalised(const Ogre::Vector3& v) {
  Ogre::Vector3 n = v;
  n.normalise();  // leaves a zero vector unchanged
  return n;
}

}  // namespace

// A function-local static is built on the first call, and the private constructor keeps any other
// instance from being made.
CAstroClock& CAstroClock::Instance() {
  static CAstroClock clock;
  return clock;
}

int64_t CAstroClock::SystemTime() {
  const auto since1970 = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // Adds the 1601-to-1970 microseconds to the Unix count and multiplies by 10, giving the
  // 100-nanosecond ticks that TimeSource also returns.
  return (static_cast<int64_t>(since1970.count()) + kUnixEpochMicroseconds) * 10;
}

void CAstroClock::SetTimeSource(TimeSource source) { m_TimeSource = std::move(source); }

double CAstroClock::GetJulianDate() const {
  // An empty m_TimeSource (the default, or after SetTimeSource was given an empty function) falls
  // back to SystemTime.
  const int64_t ticks = m_TimeSource ? m_TimeSource() : SystemTime();
  // Undoes SystemTime's scale and epoch shift, so u is in microseconds since 1970-01-01.
  const int64_t u = ticks / 10 - kUnixEpochMicroseconds;
  // Whole seconds and their fraction are kept apart. For u = 1 500 000, the fraction is 0.5 and
  // whole is 1, so 1.5 s, or 1.5 / 86400 days, is added to the epoch's Julian date. A negative u
  // of -1 500 000 gives -0.5 and -1, the same -1.5 s, because % and the cast both truncate toward
  // zero.
  const double fraction = static_cast<double>(u % 1000000) / 1000000.0;
  const int64_t whole = static_cast<int64_t>(static_cast<double>(u) * 1e-6);
  // m_DayOffset is added after the conversion, so it counts in days.
  return (fraction + static_cast<double>(whole)) / kSecondsPerDay + kUnixEpochJulianDate +
         m_DayOffset;
}

double GetDaysSinceJ2000() { return CAstroClock::Instance().GetJulianDate() - kJ2000; }

void RegisterTimeOffsetParameters(TuningControl* tuning) {
  tuning->GetOrCreateParameter("TimeOffset.Hours", 0.0f);
  tuning->GetOrCreateParameter("TimeOffset.Days", 0.0f);
  tuning->GetOrCreateParameter("TimeOffset.Months", 0.0f);
}

void CelestialToGeographic(float& latitude, float& longitude, double rightAscension,
                           double declination, double days) {
  // t is the mean sidereal angle in turns: the rate per day times the days, plus the angle at
  // J2000, all over 360. Its fractional part times 360 is the Greenwich angle in [0, 360).
  const double t = ((days + kJ2000 - kJ2000) * kSiderealRate + kSiderealAtJ2000 + 0.0) / 360.0;
  double gmst = (t - std::floor(t)) * 360.0;
  if (gmst < 0.0) gmst += 360.0;
  // The result is not reduced: right ascension 10 with a sidereal angle of 350 gives -340, the
  // same meridian as 20.
  longitude = static_cast<float>(rightAscension - gmst);
  latitude = static_cast<float>(declination);
}

void ComputeSubsolarPoint(float& latitude, float& longitude, double dayOffset) {
  using namespace solar_terms;

  const double jd = CAstroClock::Instance().GetJulianDate() + dayOffset;
  // jde adds the fixed delta T of 67.184 s to jd. jc and jce are Julian centuries since J2000, and
  // jme is Julian millennia.
  const double jde = jd + kDeltaTDays;
  const double jc = (jd - kJ2000) / 36525.0;
  const double jce = (jde - kJ2000) / 36525.0;
  const double jme = jce / 10.0;

  // The Earth's heliocentric position.
  const double l = ReduceDegrees(SeriesValue(kLongitude, kLongitudeCounts, jme) *
                                 kDegreesPerRadian);
  // The latitude is small and stays unreduced. Both l and b come out of SeriesValue in radians,
  // while r stays in the tables' unit.
  const double b = SeriesValue(kLatitude, kLatitudeCounts, jme) * kDegreesPerRadian;
  const double r = SeriesValue(kRadius, kRadiusCounts, jme);

  // Geocentric.
  double theta = l + 180.0;
  // The geocentric longitude is the heliocentric one turned by 180 degrees. Because l lies in [0,
  // 360), one subtraction brings theta back below 360, and the latitude changes sign.
  if (theta >= 360.0) theta -= 360.0;
  const double beta = -b;

  // Nutation in longitude and obliquity.
  const double t = jce;
  double x[5];
  // These are the five arguments X0..X4, in degrees, as cubic polynomials in jce. Each row of
  // kNutationArguments gives its integer multipliers of them.
  x[0] = ((t * 5.277768981496142e-06 - 0.0019142) * t + 445267.11148) * t + 297.85036;
  x[1] = ((-0.0001603 - t * 3.3333333333333333e-06) * t + 35999.05034) * t + 357.52772;
  x[2] = ((t * 1.7777777777777777e-05 + 0.0086972) * t + 477198.867398) * t + 134.96298;
  x[3] = ((t * 3.0555810187307116e-06 - 0.0036825) * t + 483202.017538) * t + 93.27191;
  x[4] = ((t * 2.222222222222222e-06 + 0.0020708) * t - 1934.136261) * t + 125.04452;
  double deltaPsi = 0.0;
  double deltaEpsilon = 0.0;
  for (int i = 0; i < kNutationRows; ++i) {
    const int* y = kNutationArguments[i];
    const double* k = kNutationCoefficients[i];
    const double argument =
        (y[0] * x[0] + y[1] * x[1] + y[2] * x[2] + y[3] * x[3] + y[4] * x[4]) * kRadiansPerDegree;
    // Each row adds (a + b jce) sin(arg) to the longitude nutation and (c + d jce) cos(arg) to the
    // obliquity nutation.
    deltaPsi += (k[0] + k[1] * jce) * std::sin(argument);
    deltaEpsilon += (k[2] + k[3] * jce) * std::cos(argument);
  }
  // The coefficients are in 0.0001 arcseconds, so dividing by 3600 × 10000 = 36 000 000 gives
  // degrees.
  deltaPsi /= 36000000.0;
  deltaEpsilon /= 36000000.0;

  // Obliquity of the ecliptic.
  const double u = jme / 10.0;
  // The mean obliquity is a polynomial in u (units of ten millennia) that comes out in arcseconds.
  // It is divided by 3600 before deltaEpsilon, which is in degrees, is added.
  const double epsilon0 =
      ((((((((((2.45 * u + 5.79) * u + 27.87) * u + 7.12) * u - 39.05) * u - 249.67) * u -
           51.38) * u + 1999.25) * u - 1.55) * u - 4680.93) * u) + 84381.448;
  const double epsilon = epsilon0 / 3600.0 + deltaEpsilon;

  // Apparent solar longitude.
  const double deltaTau = -20.4898 / (3600.0 * r);
  // deltaTau is -20.4898 arcseconds divided by r and converted to degrees, so it shrinks as the
  // distance grows. The apparent longitude adds it and the nutation to theta.
  const double lambda = theta + deltaPsi + deltaTau;

  // Mean sidereal time at Greenwich.
  const double nu0 = ReduceDegrees(kSiderealAtJ2000 + kSiderealRate * (jd - kJ2000) +
                                   jc * jc * (0.000387933 - jc / 38710000.0));

  // Right ascension and declination.
  const double lambdaRad = lambda * kRadiansPerDegree;
  const double betaRad = beta * kRadiansPerDegree;
  const double epsilonRad = epsilon * kRadiansPerDegree;
  // Converts ecliptic to equatorial coordinates. atan2 keeps alpha in the right quadrant, and
  // ReduceDegrees puts it in [0, 360).
  const double alpha = ReduceDegrees(
      std::atan2(std::sin(lambdaRad) * std::cos(epsilonRad) -
                     std::tan(betaRad) * std::sin(epsilonRad),
                 std::cos(lambdaRad)) *
      kDegreesPerRadian);
  // asin yields the declination in [-90, 90] degrees, which is the subsolar latitude as it stands.
  const double delta = std::asin(std::sin(betaRad) * std::cos(epsilonRad) +
                                 std::cos(betaRad) * std::sin(epsilonRad) * std::sin(lambdaRad)) *
                       kDegreesPerRadian;

  latitude = static_cast<float>(delta);
  // alpha and nu0 both lie in [0, 360), so the longitude lies in (-360, 360). nu0 is the reduced
  // Greenwich mean sidereal angle, taken from jd rather than jde.
  longitude = static_cast<float>(alpha - nu0);
}

Ogre::Vector3& LatLongToSpherePoint(Ogre::Vector3& out, float latitude, float radius,
                                    float longitude) {
  // The point starts at latitude 0, longitude 0 on -Y, at the given radius. Turning about -X by
  // the latitude lifts it toward +Z, and turning about Z by the longitude then swings it east
  // toward +X. For example, latitude 0 and longitude 90 at radius 1 give (1, 0, 0), and latitude
  // 90 gives (0, 0, 1).
  const Ogre::Vector3 v(0.0f, -radius, 0.0f);
  const Ogre::Quaternion q1(Ogre::Radian(latitude * Ogre::Math::PI / 180.0f),
                            Ogre::Vector3(-1.0f, 0.0f, 0.0f));
  const Ogre::Quaternion q2(Ogre::Radian(longitude * Ogre::Math::PI / 180.0f),
                            Ogre::Vector3(0.0f, 0.0f, 1.0f));
  // q2 * q1 applies q1 first, so the tilt along the meridian happens before the swing about the
  // polar axis.
  out = (q2 * q1) * v;
  return out;
}

void GetRotationAngles(const Ogre::Vector3& a, Ogre::Vector3& b, Ogre::Vector3& c, float& angle1,
                       float& angle2) {
  // For axis b, (a × b) × b = b(a·b) − a|b|², which is the part of a at right angles to b,
  // reversed. Normalised leaves it zero when a lies along b.
  const Ogre::Vector3 p = Normalised(a.crossProduct(b).crossProduct(b));
  // This is the signed angle from c to p about b: atan2 of (c × p)·b over c·p.
  angle1 = std::atan2(c.crossProduct(p).dotProduct(b), c.dotProduct(p));
  // The second axis b × p and the once-turned reference p are written back through the references,
  // and the same construction then gives the second angle.
  b = b.crossProduct(p);
  c = p;
  const Ogre::Vector3 q = Normalised(a.crossProduct(b).crossProduct(b));
  angle2 = std::atan2(c.crossProduct(q).dotProduct(b), c.dotProduct(q));
}

Ogre::Vector3 GetEclipticPoleDirection() {
  // g0 is the fractional part of the constant times 360, in [0, 360), and the equinox point lies
  // on the equator at longitude -g0.
  double g0 = (kSiderealAtJ2000Fraction - std::floor(kSiderealAtJ2000Fraction)) * 360.0;
  if (g0 < 0.0) g0 += 360.0;
  Ogre::Vector3 equinox;
  LatLongToSpherePoint(equinox, 0.0f, 1.0f, static_cast<float>(0.0 - g0));
  const double t = (CAstroClock::Instance().GetJulianDate() - kJ2000) / 36525.0;
  // The obliquity is in degrees at the clock's current date. The arcsecond polynomial in Julian
  // centuries is divided by 3600.
  const double epsilon =
      23.43929111111111 - (46.815 * t + 0.00059 * t * t - 0.001813 * t * t * t) / 3600.0;
  Ogre::Vector3 solstice;
  // The solstice lies 90 degrees east of the equinox at latitude epsilon. The two unit points are
  // at right angles, so their cross product already has length close to 1 and is the normal of the
  // ecliptic plane.
  LatLongToSpherePoint(solstice, static_cast<float>(epsilon), 1.0f, static_cast<float>(90.0 - g0));
  return Normalised(equinox.crossProduct(solstice));
}
