/*
 * Computes where the planets, the Moon and Pluto stand on the sky, and drives their scene
 * entities. ComputeOrbit turns orbital elements into an ecliptic longitude, latitude and distance;
 * the Moon then adds ApplyPerturbations, and Pluto's place comes from ComputeSeries.
 * ComputeEquatorial turns that place into right ascension, declination and distance as seen from
 * Earth, and SkyPoint maps them onto the sky sphere, turned by the time since J2000. Each frame,
 * UpdatePosition moves, scales and orients the node; the entity functions take the scene's
 * "PLANET_" entity, give it a material and link its size to tuning.
 */
#include "sky/Planet.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <cmath>

#include "Engine/Astro/AstroClock.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/MaterialUtils.h"
#include "sky/Sun.h"

namespace {

constexpr double kEarthRadiiToAU = 4.25875044705683e-05;

// A zero vector is returned as it is instead of being normalised.
Ogre::Vector3 NormalisedOrSame(Ogre::Vector3 v) {
  if (v.length() > 0.0f) v.normalise();
  return v;
}

double SinD(double degrees) { return std::sin(degrees * kDegToRad); }
double CosD(double degrees) { return std::cos(degrees * kDegToRad); }

}  // namespace

// Brings any angle into 0 to 360. For example, 725 gives 5, and -30 gives 330, because trunc
// rounds toward zero and a negative remainder is lifted by one turn.
double ReduceAngle(double degrees) {
  double x = degrees - 360.0 * std::trunc(degrees / 360.0);
  if (x < 0.0) x += 360.0;
  return x;
}

// ---- the orbit ----

void CSolarSystemObject::ComputeOrbit(double e, double N, double i, double a, double longitudeOffset) {
  // m_M and m_W enter in degrees and leave in radians, so they must be set again in degrees before
  // each call.
  m_M = ReduceAngle(m_M);
  m_W = ReduceAngle(m_W);
  N = ReduceAngle(N);
  const double M = m_M;
  // Solves Kepler's equation M = E - e·sin E in degrees, hence the kRadToDeg factor on e. The
  // starting estimate is used as it is for e up to 0.05. Above that, Newton's method refines it
  // for at most 100 steps, until a step changes E by less than 1e-6 degrees.
  double E = M + kRadToDeg * e * std::sin(M * kDegToRad) * (1.0 + e * std::cos(M * kDegToRad));
  if (e > 0.05) {
    double E0 = E;
    for (int step = 0; step < 100; ++step) {
      // With M 90° and e 0.1, the estimate is 95.7296°, and one step gives about 95.7012°.
      const double E1 = E0 - (E0 - kRadToDeg * e * std::sin(E0 * kDegToRad) - M) / (1.0 - e * std::cos(E0 * kDegToRad));
      E = E1;
      if (std::fabs(E1 - E0) < 1e-6) break;
      E0 = E1;
    }
  }
  // These are coordinates in the orbit's plane, with x toward the orbit's nearest point. r is the
  // distance and v the angle from that point, in radians.
  const double xv = a * (std::cos(E * kDegToRad) - e);
  const double yv = a * std::sqrt(1.0 - e * e) * std::sin(E * kDegToRad);
  const double r = std::sqrt(xv * xv + yv * yv);
  const double v = std::atan2(yv, xv);
  // L is measured from the ascending node. m_W is still in degrees here, hence the conversion.
  const double L = v + m_W * kDegToRad;
  const double n = N * kDegToRad, inc = i * kDegToRad;
  // The node angle N about the ecliptic pole and the inclination i rotate the orbit-plane position
  // into ecliptic rectangular coordinates.
  const double xh = r * (std::cos(n) * std::cos(L) - std::sin(n) * std::sin(L) * std::cos(inc));
  const double yh = r * (std::sin(n) * std::cos(L) + std::cos(n) * std::sin(L) * std::cos(inc));
  const double zh = r * std::sin(L) * std::sin(inc);
  m_Latitude = std::atan2(zh, std::sqrt(xh * xh + yh * yh));
  // longitudeOffset is in radians and is added after the rotation.
  m_Longitude = std::atan2(yh, xh) + longitudeOffset;
  m_Distance = r;
  m_M *= kDegToRad;
  m_W *= kDegToRad;
}

// ---- geocentric places ----

void CPlanet::ComputeEquatorial(double sunLongitude, double sunDistance, double obliquity, double* rightAscension,
                                double* declination, double* distance) {
  const double r = m_Distance;
  // Adding the Sun's place, at sunLongitude and sunDistance with zero latitude, to the orbit place
  // gives the vector from Earth.
  const double xg = r * std::cos(m_Longitude) * std::cos(m_Latitude) + sunDistance * std::cos(sunLongitude);
  const double yg = r * std::sin(m_Longitude) * std::cos(m_Latitude) + sunDistance * std::sin(sunLongitude);
  const double zg = r * std::sin(m_Latitude);
  const double xe = xg;
  // Turning about x by the obliquity converts ecliptic coordinates to equatorial ones, with x
  // unchanged.
  const double ye = yg * std::cos(obliquity) - zg * std::sin(obliquity);
  const double ze = yg * std::sin(obliquity) + zg * std::cos(obliquity);
  *rightAscension = std::atan2(ye, xe);
  *declination = std::atan2(ze, std::sqrt(xe * xe + ye * ye));
  *distance = std::sqrt(xe * xe + ye * ye + ze * ze);
}

// The Sun's longitude and distance are not used, because the Moon's orbit place is already
// measured from Earth.
void CMoon::ComputeEquatorial(double, double, double obliquity, double* rightAscension, double* declination,
                              double* distance) {
  const double r = m_Distance;  // Earth radii
  const double xg = r * std::cos(m_Longitude) * std::cos(m_Latitude);
  const double yg = r * std::sin(m_Longitude) * std::cos(m_Latitude);
  const double zg = r * std::sin(m_Latitude);
  const double ye = yg * std::cos(obliquity) - zg * std::sin(obliquity);
  const double ze = yg * std::sin(obliquity) + zg * std::cos(obliquity);
  const double ra = std::atan2(ye, xg) * kRadToDeg;
  const double dec = std::atan2(ze, std::sqrt(xg * xg + ye * ye)) * kRadToDeg;

  // The observer's place, in degrees throughout.
  const double d0 = GetDaysSinceJ2000();
  const double T = d0 / 36525.0;
  const double gmst = ReduceAngle(280.46061837 + 360.98564736629 * d0 + (0.000387933 - T / 38710000.0) * T * T);
  // The parallax in degrees comes from the distance in Earth radii; for example, 60 radii give
  // asin(1/60), about 0.955°.
  const double mpar = std::asin(1.0 / r) * kRadToDeg;
  const double phi = m_ObserverLatitude;
  // At an observer latitude of 45°, gclat is 44.8076° and rho is 0.99833.
  const double gclat = phi - 0.1924 * SinD(2.0 * phi);
  const double rho = 0.99833 + 0.00167 * CosD(2.0 * phi);
  // The hour angle uses the sidereal angle from the day count d0 and its centuries T, all in
  // degrees.
  const double ha = gmst + m_ObserverLongitude - ra;
  const double g = std::atan(std::tan(gclat * kDegToRad) / CosD(ha)) * kRadToDeg;
  const double topRa = ra - mpar * rho * CosD(gclat) * SinD(ha) / CosD(dec);
  double topDec;
  // Near the equator, g and SinD(g) approach zero. Below 0.001°, a second formula without that
  // division is used.
  if (std::fabs(gclat) >= 0.001)
    topDec = dec - mpar * rho * SinD(gclat) * SinD(g - dec) / SinD(g);
  else
    topDec = dec - mpar * rho * SinD(-dec) * CosD(ha);
  *rightAscension = topRa * kDegToRad;
  *declination = topDec * kDegToRad;
  *distance = r * kEarthRadiiToAU;
}

void CMoon::ApplyPerturbations(double Ms, double ws) {
  // Uses m_M and m_W in radians, so ComputeOrbit must run first. m_N is still in degrees and is
  // converted here; Ms and ws are taken in radians.
  const double Mm = m_M, wm = m_W, Nm = m_N * kDegToRad;
  const double Ls = Ms + ws, Lm = Mm + wm + Nm;
  // D is the Moon's mean longitude minus the Sun's, and F is the Moon's mean longitude minus its
  // node angle.
  const double D = Lm - Ls, F = Lm - Nm;
  using std::cos;
  using std::sin;
  // The periodic terms are in degrees and converted to radians before they adjust the longitude
  // and latitude from ComputeOrbit. The distance terms use m_Distance's own units.
  m_Longitude += (-1.274 * sin(Mm - 2 * D) + 0.658 * sin(2 * D) - 0.186 * sin(Ms) - 0.059 * sin(2 * Mm - 2 * D) -
                  0.057 * sin(Mm - 2 * D + Ms) + 0.053 * sin(Mm + 2 * D) + 0.046 * sin(2 * D - Ms) +
                  0.041 * sin(Mm - Ms) - 0.035 * sin(D) - 0.031 * sin(Mm + Ms) - 0.015 * sin(2 * F - 2 * D) +
                  0.011 * sin(Mm - 4 * D)) *
                 kDegToRad;
  m_Latitude += (-0.173 * sin(F - 2 * D) - 0.055 * sin(Mm - F - 2 * D) - 0.046 * sin(Mm + F - 2 * D) +
                 0.033 * sin(F + 2 * D) + 0.017 * sin(2 * Mm + F)) *
                kDegToRad;
  m_Distance += -0.58 * cos(Mm - 2 * D) - 0.46 * cos(2 * D);
}

// Sets longitude, latitude and distance directly for `d` days, through two angles that grow
// linearly with d. The angle series are in degrees and converted to radians, while the distance is
// kept as computed.
void CPluto::ComputeSeries(double d) {
  const double S = (50.03 + 0.033459652 * d) * kDegToRad;
  const double P = (238.95 + 0.003968789 * d) * kDegToRad;
  using std::cos;
  using std::sin;
  const double lon = 238.9508 + 0.00400703 * d - 19.799 * sin(P) + 19.848 * cos(P) + 0.897 * sin(2 * P) -
                     4.956 * cos(2 * P) + 0.610 * sin(3 * P) + 1.211 * cos(3 * P) - 0.341 * sin(4 * P) -
                     0.190 * cos(4 * P) + 0.128 * sin(5 * P) - 0.034 * cos(5 * P) - 0.038 * sin(6 * P) +
                     0.031 * cos(6 * P) + 0.020 * sin(S - P) - 0.010 * cos(S - P);
  const double lat = -3.9082 - 5.453 * sin(P) - 14.975 * cos(P) + 3.527 * sin(2 * P) + 1.673 * cos(2 * P) -
                     1.051 * sin(3 * P) + 0.328 * cos(3 * P) + 0.179 * sin(4 * P) - 0.292 * cos(4 * P) +
                     0.019 * sin(5 * P) + 0.100 * cos(5 * P) - 0.031 * sin(6 * P) - 0.026 * cos(6 * P) +
                     0.011 * cos(S - P);
  m_Longitude = lon * kDegToRad;
  m_Latitude = lat * kDegToRad;
  m_Distance = 40.72 + 6.68 * sin(P) + 6.90 * cos(P) - 1.18 * sin(2 * P) - 0.03 * cos(2 * P) + 0.15 * sin(3 * P) -
               0.14 * cos(3 * P);
}

// rightAscension is lifted into 0..2π and converted to degrees. The sphere longitude is right
// ascension minus an angle that grows by 360.98564736629 degrees per day since J2000.
Ogre::Vector3 CPlanet::SkyPoint(double rightAscension, double declination, double d0) {
  if (rightAscension < 0.0) rightAscension += 2.0 * kSkyPi;
  const float ra = static_cast<float>(rightAscension * kRadToDeg);
  const float dec = static_cast<float>(declination * kRadToDeg);
  // The angle is reduced through its fraction of whole turns, which keeps precision for large day
  // counts. For example, d0 = 1 gives 641.446°, or 1.78179 turns, so theta is about 281.44°.
  const double turns = (280.46061837 + 360.98564736629 * d0) / 360.0;
  const double theta = ReduceAngle(360.0 * (turns - std::floor(turns)));
  Ogre::Vector3 p;
  return LatLongToSpherePoint(p, dec, kSkyRadius, static_cast<float>(ra - theta));
}

// ---- the entities ----

void CPlanet::BindEntity(Ogre::SceneManager* sceneManager, TuningControl* tuning, const char* baseMaterial,
                         bool depth) {
  SetTuningControl(tuning);
  // getEntity throws when no entity of that name exists, so the scene must provide "PLANET_" plus
  // the name.
  m_pEntity = sceneManager->getEntity("PLANET_" + GetName());
  m_pNode = m_pEntity->getParentSceneNode();
  const std::string material = GetName() + "_material";
  // The base material is cloned as "<name>_material" and takes the properties of the material the
  // scene gave the entity. That scene material's name is kept for LoadMaps.
  CloneMaterial(baseMaterial, material, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
  if (m_pEntity->getNumSubEntities() > 0) {
    m_SceneMaterial = m_pEntity->getSubEntity(0)->getMaterialName();
    CopyMaterialProperties(m_SceneMaterial, material);
  }
  m_pEntity->setMaterialName(material, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  m_pEntity->setRenderQueueGroupAndPriority(46, static_cast<Ogre::ushort>(m_BasePriority));
  // Infinite bounds stop the camera from culling the planet wherever its node is moved.
  m_pEntity->getMesh()->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE), true);
  if (Ogre::Pass* pass = FirstPass(m_pEntity)) {
    // Depth test and depth writes are on only for CPlanetWithRings, which passes true.
    pass->setDepthCheckEnabled(depth);
    pass->setDepthWriteEnabled(depth);
  }
  ListenParameters();
}

void CPlanet::CreateEntity(Ogre::SceneManager* sceneManager, TuningControl* tuning) {
  BindEntity(sceneManager, tuning, "Planets", false);
}

void CPlanetWithRings::CreateEntity(Ogre::SceneManager* sceneManager, TuningControl* tuning) {
  BindEntity(sceneManager, tuning, "PlanetsWithRings", true);
}

void CMoon::CreateEntity(Ogre::SceneManager* sceneManager, TuningControl* tuning) {
  SetTuningControl(tuning);
  // The Moon uses the shared "Moon" material directly, without cloning it, and the scene
  // material's properties are copied into it.
  m_pEntity = sceneManager->getEntity("PLANET_Moon");
  m_pNode = m_pEntity->getParentSceneNode();
  if (m_pEntity->getNumSubEntities() > 0) {
    m_SceneMaterial = m_pEntity->getSubEntity(0)->getMaterialName();
    CopyMaterialProperties(m_SceneMaterial, "Moon");
  }
  m_pEntity->setMaterialName("Moon");
  m_pEntity->getMesh()->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE), true);
  if (Ogre::Pass* pass = FirstPass(m_pEntity)) {
    pass->setDepthCheckEnabled(false);
    pass->setDepthWriteEnabled(false);
  }
  m_pEntity->setRenderQueueGroupAndPriority(47, 70);
  ListenParameters();
}

void CPlanet::LoadMaps(CSceneLoader& loader) {
  // Runs at most once per planet. The flag is set before loading, so a failed load is not retried.
  if (m_MapsLoaded || !m_pEntity || m_SceneMaterial.empty() || m_pEntity->getNumSubEntities() == 0) return;
  m_MapsLoaded = true;
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  loader.LoadDeferredTextures(
      materials.getByName(m_SceneMaterial, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME),
      m_pEntity->getSubEntity(0)->getMaterial());
}

void CPlanet::ListenParameters() {
  const std::string key = "StarrySky.Planets." + GetName() + ".size";
  GetParameter(key, 1.0f);
  // The tuned size is multiplied by 100000 before it scales the node.
  AddParameterLink(key, [this](float value) { m_Size = value * 100000.0f; });
}

void CMoon::ListenParameters() {
  CPlanet::ListenParameters();
  const std::string prefix = "StarrySky.Planets.Moon.";
  GetParameter(prefix + "Ambient.r", 0.0f);
  GetParameter(prefix + "Ambient.g", 0.0f);
  GetParameter(prefix + "Ambient.b", 0.0f);
  GetParameter(prefix + "power", 1.0f);
  // The three ambient channels and the power reach the fragment program together.
  AddParameterLink(prefix + "Ambient.r", prefix + "Ambient.g", prefix + "Ambient.b", prefix + "power",
                   [this](float r, float g, float b, float power) { SetMaterialParameters(r, g, b, power); });
}

void CMoon::SetMaterialParameters(float r, float g, float b, float power) {
  Ogre::Pass* pass = FirstPass(m_pEntity);
  if (!pass || !pass->hasFragmentProgram()) return;
  const Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
  if (params->_findNamedConstantDefinition("ambient")) params->setNamedConstant("ambient", Ogre::Vector3(r, g, b));
  SetGpuParameterIfPresent(params, "power", power);
}

// ---- the frame ----

void CPlanet::UpdatePosition(CSun* sun, double sunLongitude, double sunDistance, double obliquity) {
  if (!m_pNode) return;
  double ra = 0.0, dec = 0.0, delta = 0.0;
  // ComputeEquatorial reads m_Distance as the orbit distance, so it must run before m_Distance is
  // replaced with the distance from Earth.
  ComputeEquatorial(sunLongitude, sunDistance, obliquity, &ra, &dec, &delta);
  m_Distance = delta;
  const Ogre::Vector3 p = SkyPoint(ra, dec, GetDaysSinceJ2000());
  m_pNode->setPosition(p);
  // The node scale is the animated scale times the tuned size. The distance scale stays 1 for
  // planets.
  m_DistanceScale = 1.0f;
  m_pNode->setScale(Ogre::Vector3(m_AnimatedScale * m_Size));
  // The orientation target is the sky-sphere point stretched by the distance from Earth.
  UpdateOrientation(sun, p * static_cast<float>(delta));
}

void CUranus::UpdatePosition(CSun* sun, double sunLongitude, double sunDistance, double obliquity) {
  CPlanet::UpdatePosition(sun, sunLongitude, sunDistance, obliquity);
  if (!m_pNode) return;
  // Uranus is moved in to half the sky radius along the same direction.
  m_pNode->setPosition(NormalisedOrSame(m_pNode->getPosition()) * (kSkyRadius * 0.5f));
}

void CMoon::UpdatePosition(CSun* sun, double sunLongitude, double sunDistance, double obliquity) {
  if (!m_pNode) return;
  CPlanet::UpdatePosition(sun, sunLongitude, sunDistance, obliquity);
  // The size follows m_MeanDistance over the current distance, so a nearer Moon is drawn larger.
  m_DistanceScale = static_cast<float>(m_MeanDistance / m_Distance);
  m_pNode->setScale(Ogre::Vector3(m_DistanceScale * m_Size * m_AnimatedScale));
  if (Ogre::Pass* pass = FirstPass(m_pEntity)) {
    // The vertex program receives the node's position as "moonPos".
    if (pass->hasVertexProgram()) pass->getVertexProgramParameters()->setNamedConstant("moonPos", m_pNode->getPosition());
  }
}

// Builds the node's frame with y along v, x perpendicular to both v and the ecliptic pole, and z
// completing the frame. If v is parallel to the pole, x and z are zero.
void CPlanet::Orient(Ogre::Vector3 v) {
  v = NormalisedOrSame(v);
  const Ogre::Vector3 n = GetEclipticPoleDirection();
  const Ogre::Vector3 x = NormalisedOrSame(v.crossProduct(n));
  const Ogre::Vector3 z = x.crossProduct(v);
  m_pNode->setOrientation(Ogre::Quaternion(x, v, z));
}

void CPlanet::UpdateOrientation(CSun* sun, const Ogre::Vector3& q) {
  Ogre::Vector3 s = Ogre::Vector3::UNIT_Y;
  if (sun && sun->m_pNode) s = NormalisedOrSame(sun->m_pNode->getPosition());
  // Points the y axis from the sky-radius point in the Sun's direction toward q. Without a Sun
  // node, the Sun direction is taken as unit Y.
  Orient(q - kSkyRadius * s);
}

// The Moon's y axis points from the Moon toward the scene origin.
void CMoon::UpdateOrientation(CSun*, const Ogre::Vector3&) { Orient(-m_pNode->getPosition()); }

// ---- names ----

#define QM_PLANET_NAME(Class, Name)               \
  const std::string& Class::GetName() const {     \
    static const std::string name(Name);          \
    return name;                                  \
  }
// Each name string is built once, on the first call, and the returned reference stays valid for
// the rest of the run. It feeds the entity, material and tuning names.
QM_PLANET_NAME(CMoon, "Moon")
QM_PLANET_NAME(CMercury, "Mercury")
QM_PLANET_NAME(CVenus, "Venus")
QM_PLANET_NAME(CMars, "Mars")
QM_PLANET_NAME(CJupiter, "Jupiter")
QM_PLANET_NAME(CSaturn, "Saturn")
QM_PLANET_NAME(CUranus, "Uranus")
QM_PLANET_NAME(CNeptune, "Neptune")
QM_PLANET_NAME(CPluto, "Pluto")
#undef QM_PLANET_NAME
