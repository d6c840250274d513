/*
 * Computes each body's ecliptic place from elements that change linearly with the day number.
 * Pluto's series, the Moon's perturbations and the Jupiter, Saturn and Uranus terms are then added
 * on top. Update must run the ephemeris before the positions, because each body's UpdatePosition
 * reads the orbit fields. It then gives the planets, farthest first, rising render priorities,
 * blends the animated scale and places every body.
 */
#include "sky/SolarSystem.h"

#include <OgreEntity.h>

#include <algorithm>
#include <cmath>

#include "Engine/Astro/AstroClock.h"

CSolarSystem::CSolarSystem() {
  // The Moon is left out of m_Planets, so only the planets are depth-ordered. GetObject searches
  // m_Bodies, where the Moon comes first.
  m_Planets = {&m_Mercury, &m_Venus, &m_Mars, &m_Jupiter, &m_Saturn, &m_Uranus, &m_Neptune, &m_Pluto};
  m_Bodies = {&m_Moon, &m_Mercury, &m_Venus, &m_Mars, &m_Jupiter, &m_Saturn, &m_Uranus, &m_Neptune, &m_Pluto};
  // The scale animation starts finished.
  m_ScaleTimer.m_Time = 1.0f;
}

CSolarSystem::~CSolarSystem() = default;

void CSolarSystem::Init(Ogre::SceneManager* sceneManager, TuningControl* tuning) {
  SetTuningControl(tuning);
  GetParameter("StarrySky.Planets.ScaleAnimationSpeed", 3.0f);
  AddParameterLink("StarrySky.Planets.ScaleAnimationSpeed", [this](float speed) { m_ScaleTimer.SetSpeed(speed); });
  for (CPlanet* body : m_Bodies) body->CreateEntity(sceneManager, tuning);
  // Only the Moon is made visible here; the planets keep whatever visibility their CreateEntity
  // left.
  if (m_Moon.m_pEntity) m_Moon.m_pEntity->setVisible(true);
}

// J2000.0 falls on day 1.5 of January 2000, so adding 1.5 counts days from January 0.0.
double CSolarSystem::DayNumber() { return GetDaysSinceJ2000() + 1.5; }

double CSolarSystem::ComputeEphemeris(double d) {
  // The Sun.
  {
    const double w = ReduceAngle(282.9404 + 4.70935e-5 * d);
    const double e = 0.016709 - 1.151e-9 * d;
    const double M = ReduceAngle(356.0470 + 0.9856002585 * d);
    // The eccentric anomaly E comes from one approximation step of Kepler's equation, converted to
    // degrees. This is adequate for the Sun's small e of about 0.0167.
    const double E = M + kRadToDeg * e * std::sin(M * kDegToRad) * (1.0 + e * std::cos(M * kDegToRad));
    // xv and yv are the place in the orbit plane with a = 1. atan2 gives the true anomaly, and
    // their length gives the distance.
    const double xv = std::cos(E * kDegToRad) - e;
    const double yv = std::sqrt(1.0 - e * e) * std::sin(E * kDegToRad);
    m_Sun.m_W = w * kDegToRad;
    m_Sun.m_M = M * kDegToRad;
    m_Sun.m_Longitude = std::atan2(yv, xv) + w * kDegToRad;
    m_Sun.m_Latitude = 0.0;
    m_Sun.m_Distance = std::sqrt(xv * xv + yv * yv);
  }
  // The elements are referred to the equinox of date, like the Sun's, so no
  // body gets a longitude offset: every geocentric sum adds vectors of one
  // frame.
  struct Elements {
    CSolarSystemObject* body;
    double N, N1, i, i1, w, w1, a, a1, e, e1, M, M1;
  };
  // Each row holds the value at d = 0 and a rate per day for every element.
  const Elements elements[] = {
      {&m_Moon, 125.1228, -0.0529538083, 5.1454, 0, 318.0634, 0.1643573223, 60.2666, 0, 0.054900, 0, 115.3654,
       13.0649929509},
      {&m_Mercury, 48.3313, 3.24587e-5, 7.0047, 5.00e-8, 29.1241, 1.01444e-5, 0.387098, 0, 0.205635, 5.59e-10,
       168.6562, 4.0923344368},
      {&m_Venus, 76.6799, 2.46590e-5, 3.3946, 2.75e-8, 54.8910, 1.38374e-5, 0.723330, 0, 0.006773, -1.302e-9, 48.0052,
       1.6021302244},
      {&m_Mars, 49.5574, 2.11081e-5, 1.8497, -1.78e-8, 286.5016, 2.92961e-5, 1.523688, 0, 0.093405, 2.516e-9, 18.6021,
       0.5240207766},
      {&m_Jupiter, 100.4542, 2.76854e-5, 1.3030, -1.557e-7, 273.8777, 1.64505e-5, 5.20256, 0, 0.048498, 4.469e-9,
       19.8950, 0.0830853001},
      {&m_Saturn, 113.6634, 2.38980e-5, 2.4886, -1.081e-7, 339.3939, 2.97661e-5, 9.55475, 0, 0.055546, -9.499e-9,
       316.9670, 0.0334442282},
      {&m_Uranus, 74.0005, 1.3978e-5, 0.7733, 1.9e-8, 96.6612, 3.0565e-5, 19.18171, -1.55e-8, 0.047318, 7.45e-9,
       142.5905, 0.011725806},
      {&m_Neptune, 131.7806, 3.0173e-5, 1.7700, -2.55e-7, 272.8461, -6.027e-6, 30.05826, 3.313e-8, 0.008606, 2.15e-9,
       260.2471, 0.005995147},
  };
  for (const Elements& el : elements) {
    // w and M are set in degrees before ComputeOrbit, which leaves them in radians.
    el.body->m_W = el.w + el.w1 * d;
    el.body->m_M = el.M + el.M1 * d;
    const double N = el.N + el.N1 * d;
    // The Moon's node is kept in degrees for its own later use.
    if (el.body == &m_Moon) m_Moon.m_N = N;
    el.body->ComputeOrbit(el.e + el.e1 * d, N, el.i + el.i1 * d, el.a + el.a1 * d, 0.0);
  }
  // Pluto has no row in the table; its series sets its record.
  m_Pluto.ComputeSeries(d);
  // This needs the Sun's M and w in radians, so the Sun block has to come first.
  m_Moon.ApplyPerturbations(m_Sun.m_M, m_Sun.m_W);

  const double k = kDegToRad;
  // These mean anomalies are read after ComputeOrbit, so they are in radians. The degree phases
  // and coefficients are multiplied by k to bring them into radians.
  const double Mj = m_Jupiter.m_M, Ms = m_Saturn.m_M, Mu = m_Uranus.m_M;
  using std::cos;
  using std::sin;
  m_Jupiter.m_Longitude += (-0.332 * sin(2 * Mj - 5 * Ms - 67.6 * k) - 0.056 * sin(2 * Mj - 2 * Ms + 21 * k) +
                            0.042 * sin(3 * Mj - 5 * Ms + 21 * k) - 0.036 * sin(Mj - 2 * Ms) + 0.022 * cos(Mj - Ms) +
                            0.023 * sin(2 * Mj - 3 * Ms + 52 * k) - 0.016 * sin(Mj - 5 * Ms - 69 * k)) *
                           k;
  m_Saturn.m_Longitude += (0.812 * sin(2 * Mj - 5 * Ms - 67.6 * k) - 0.229 * cos(2 * Mj - 4 * Ms - 2 * k) +
                           0.119 * sin(Mj - 2 * Ms - 3 * k) + 0.046 * sin(2 * Mj - 6 * Ms - 69 * k) +
                           0.014 * sin(Mj - 3 * Ms + 32 * k)) *
                          k;
  m_Saturn.m_Latitude += (-0.020 * cos(2 * Mj - 4 * Ms - 2 * k) + 0.018 * sin(2 * Mj - 6 * Ms - 49 * k)) * k;
  m_Uranus.m_Longitude += (0.040 * sin(Ms - 2 * Mu + 6 * k) + 0.035 * sin(Ms - 3 * Mu + 33 * k) -
                           0.015 * sin(Mj - Mu + 20 * k)) *
                          k;
  return (23.4393 - 3.563e-7 * d) * k;
}

void CSolarSystem::Update(CSun* sun) {
  const double obliquity = ComputeEphemeris(DayNumber());

  // Sorting farthest first and adding the index to the base priority gives the farthest planet
  // base + 0 and, of eight, the nearest base + 7.
  std::sort(m_Planets.begin(), m_Planets.end(), [](const CPlanet* a, const CPlanet* b) {
    return static_cast<float>(a->m_Distance) > static_cast<float>(b->m_Distance);
  });
  for (size_t i = 0; i < m_Planets.size(); ++i) {
    CPlanet* planet = m_Planets[i];
    if (planet->m_pEntity)
      planet->m_pEntity->setRenderQueueGroupAndPriority(46, static_cast<Ogre::ushort>(planet->m_BasePriority + i));
  }

  const float t = m_ScaleTimer.GetElapsed();
  if (t >= 1.0f) {
    m_PlanetScale = m_PlanetScaleTarget;
    m_MoonScale = m_MoonScaleTarget;
  } else {
    // t runs linearly from 0 to 1. For example, t = 0.25 with start 1 and target 3 gives 1.5.
    m_PlanetScale = t * m_PlanetScaleTarget + (1.0f - t) * m_PlanetScaleStart;
    m_MoonScale = t * m_MoonScaleTarget + (1.0f - t) * m_MoonScaleStart;
  }

  for (CPlanet* body : m_Bodies) {
    // The Moon takes its own scale; every other body takes the planet scale.
    body->m_AnimatedScale = body == &m_Moon ? m_MoonScale : m_PlanetScale;
    body->UpdatePosition(sun, m_Sun.m_Longitude, m_Sun.m_Distance, obliquity);
  }
}

CPlanet* CSolarSystem::GetObject(const std::string& name) {
  for (CPlanet* body : m_Bodies)
    if (body->GetName() == name) return body;
  return nullptr;
}
