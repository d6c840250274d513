// The solar system of the sky: the Sun's orbit record, the Moon and the
// planets Mercury to Pluto. Once a frame it computes every body's place from
// simplified orbital elements with linear time terms, orders the planets for
// drawing and lets each body place, scale and turn its entity on the sky
// sphere. The Sun itself is drawn by CSun; here it only supplies the orbit
// record that the planets' geocentric sums need.
//
// All bodies are computed in the ecliptic and equator of date, the frame in
// which the Sun stands where the lighting puts it: the planets' heliocentric
// vectors and the Sun's geocentric vector are summed in that one frame.
#pragma once

#include <string>
#include <vector>

#include "Engine/Power/ScaledTimer.h"
#include "Engine/TuningControl/TuningControlListener.h"
#include "sky/Planet.h"

namespace Ogre {
class SceneManager;
}

class CSun;

class CSunObject : public CSolarSystemObject {};

class CSolarSystem : public CTuningControlListener {
 public:
  CSolarSystem();
  virtual ~CSolarSystem();
  CSolarSystem(const CSolarSystem&) = delete;
  CSolarSystem& operator=(const CSolarSystem&) = delete;

  // Binds the tuning tree and every body to its entity "PLANET_<name>".
  void Init(Ogre::SceneManager* sceneManager, TuningControl* tuning);
  // The frame: the ephemeris of now, the drawing order and every body's place.
  void Update(CSun* sun);
  // The body of that exact name, or null.
  CPlanet* GetObject(const std::string& name);

  // The heliocentric part of the ephemeris at day number d (days since
  // 2000 January 0.0 UT): the Sun's record, the orbits, Pluto's series and
  // the perturbations; returns the obliquity of the ecliptic (radians).
  double ComputeEphemeris(double d);
  // Day number of the astronomical clock's present.
  static double DayNumber();

  CSunObject m_Sun;
  CMoon m_Moon;
  CMercury m_Mercury;
  CVenus m_Venus;
  CMars m_Mars;
  CJupiter m_Jupiter;
  CSaturn m_Saturn;
  CUranus m_Uranus;
  CNeptune m_Neptune;
  CPluto m_Pluto;
  std::vector<CPlanet*> m_Planets;  // re-sorted every frame, farthest first
  std::vector<CPlanet*> m_Bodies;   // the Moon, then Mercury to Pluto

  float m_PlanetScale = 1.0f, m_MoonScale = 1.0f;
  float m_PlanetScaleTarget = 1.0f, m_MoonScaleTarget = 1.0f;
  float m_PlanetScaleStart = 1.0f, m_MoonScaleStart = 1.0f;
  CScaledTimer m_ScaleTimer;
};
