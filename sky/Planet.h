// The bodies of the solar system: their orbit records and their entities on
// the sky sphere. Each body takes over the entity "PLANET_<name>" of the
// scene "planets.SSS", draws it with a material of its own, and once a frame
// places it at its geocentric place, scales it and turns its lit side toward
// the Sun. The Moon keeps the shared material "Moon", faces the globe, grows
// and shrinks with its distance and is corrected for the observer's place.
#pragma once

#include <OgreVector.h>

#include <string>

#include "Engine/TuningControl/TuningControlListener.h"

namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class CSceneLoader;
class CSun;

// Angles: k = pi / 180 with pi in single precision, as the elements were fitted.
constexpr double kSkyPi = static_cast<double>(3.14159265f);
constexpr double kDegToRad = kSkyPi / 180.0;
constexpr double kRadToDeg = 180.0 / kSkyPi;
// Degrees brought into [0, 360).
double ReduceAngle(double degrees);

// The orbit record of one body.
class CSolarSystemObject {
 public:
  virtual ~CSolarSystemObject() = default;

  // Solves the orbit from the elements in w and M (degrees) with the
  // eccentricity e, node N and inclination i (degrees), semi-major axis a
  // and an offset (radians) added to the longitude. Leaves w and M in
  // radians.
  void ComputeOrbit(double e, double N, double i, double a, double longitudeOffset);

  double m_W = 0.0;          // argument of perihelion
  double m_M = 0.0;          // mean anomaly
  double m_Longitude = 0.0;  // ecliptic, radians
  double m_Latitude = 0.0;   // ecliptic, radians
  double m_Distance = 0.0;
};

class CPlanet : public CSolarSystemObject, public CTuningControlListener {
 public:
  static constexpr float kSkyRadius = 3.0e8f;

  virtual void ListenParameters();
  virtual void CreateEntity(Ogre::SceneManager* sceneManager, TuningControl* tuning);
  virtual void UpdateOrientation(CSun* sun, const Ogre::Vector3& scaledPosition);
  virtual void UpdatePosition(CSun* sun, double sunLongitude, double sunDistance, double obliquity);
  // Geocentric right ascension, declination (radians) and distance (AU).
  virtual void ComputeEquatorial(double sunLongitude, double sunDistance, double obliquity,
                                 double* rightAscension, double* declination, double* distance);
  virtual const std::string& GetName() const = 0;

  // The point of the sky sphere (radius 3e8, globe frame) for a right
  // ascension and declination (radians) at day d0 since J2000.0.
  static Ogre::Vector3 SkyPoint(double rightAscension, double declination, double d0);
  // The product that scales the node; the pick and covering spheres are 30
  // times it (the meshes have radius 30).
  float GetScale() const { return m_DistanceScale * m_Size * m_AnimatedScale; }
  // Loads the body's maps into its material the first time, with the
  // loader's settings (a scene loaded with deferred textures leaves them
  // waiting until the body is shown).
  void LoadMaps(CSceneLoader& loader);

  Ogre::Entity* m_pEntity = nullptr;
  Ogre::SceneNode* m_pNode = nullptr;
  float m_Size = 1.0f;
  float m_DistanceScale = 1.0f;
  float m_AnimatedScale = 1.0f;
  int m_BasePriority = 30;
  std::string m_SceneMaterial;  // the scene's material of the entity, which names the maps
  bool m_MapsLoaded = false;

 protected:
  // The body turned so its local +Y runs along v (away from the light) and
  // its +Z toward the ecliptic pole as far as that is square to v.
  void Orient(Ogre::Vector3 v);
  void BindEntity(Ogre::SceneManager* sceneManager, TuningControl* tuning, const char* baseMaterial,
                  bool depth);
};

class CPlanetWithRings : public CPlanet {
 public:
  void CreateEntity(Ogre::SceneManager* sceneManager, TuningControl* tuning) override;
};

class CMoon : public CPlanet {
 public:
  void ListenParameters() override;
  void CreateEntity(Ogre::SceneManager* sceneManager, TuningControl* tuning) override;
  void UpdateOrientation(CSun* sun, const Ogre::Vector3& scaledPosition) override;
  void UpdatePosition(CSun* sun, double sunLongitude, double sunDistance, double obliquity) override;
  // Topocentric for the observer at m_ObserverLatitude/Longitude; the Sun's
  // arguments are not used.
  void ComputeEquatorial(double sunLongitude, double sunDistance, double obliquity, double* rightAscension,
                         double* declination, double* distance) override;
  const std::string& GetName() const override;
  // The perturbation terms; the Sun's mean anomaly and perihelion in radians.
  void ApplyPerturbations(double sunMeanAnomaly, double sunPerihelion);
  void SetMaterialParameters(float r, float g, float b, float power);

  float m_MeanDistance = 0.0025695485f;  // AU
  double m_N = 0.0;                      // node, degrees
  double m_ObserverLatitude = 0.0;       // degrees
  double m_ObserverLongitude = 0.0;      // degrees east
};

#define QM_DECLARE_PLANET(Class, Base)                    \
  class Class : public Base {                             \
   public:                                                \
    const std::string& GetName() const override;         \
  };
QM_DECLARE_PLANET(CMercury, CPlanet)
QM_DECLARE_PLANET(CVenus, CPlanet)
QM_DECLARE_PLANET(CMars, CPlanet)
QM_DECLARE_PLANET(CJupiter, CPlanet)
QM_DECLARE_PLANET(CSaturn, CPlanetWithRings)
QM_DECLARE_PLANET(CNeptune, CPlanet)
#undef QM_DECLARE_PLANET

class CUranus : public CPlanetWithRings {
 public:
  const std::string& GetName() const override;
  // At half the sky's radius.
  void UpdatePosition(CSun* sun, double sunLongitude, double sunDistance, double obliquity) override;
};

class CPluto : public CPlanet {
 public:
  const std::string& GetName() const override;
  void ComputeSeries(double d);
};
