#include "sky/Constellation.h"

#include <algorithm>
#include <cmath>

#include "Engine/Astro/AstroClock.h"
#include "ObjectsDB/ObjectsDB.h"
#include "sky/StarrySky.h"

double CConstellation::SkyLongitudeOffset() {
  double angle = std::fmod(0.7790572732500001 * 360.0, 360.0);
  if (angle < 0.0) angle += 360.0;
  return angle;
}

Ogre::Vector3 CConstellation::SkyPoint(float rightAscension, float declination) {
  Ogre::Vector3 p;
  return LatLongToSpherePoint(p, declination, CStarrySky::kSkyRadius,
                              static_cast<float>(rightAscension - SkyLongitudeOffset()));
}

CConstellation::CConstellation(const std::string& key, Ogre::SceneManager* sceneManager, CStarrySky* sky)
    : m_pSceneManager(sceneManager), m_pSky(sky), m_Key(key) {
  if (CObjectsDB* db = CObjectsDB::getSingletonPtr()) m_ObjectIDs = db->GetSceneObjectIDs(key);
}

void CConstellation::AddBoundaryPoint(float rightAscension, float declination) {
  m_BoundaryPoints.push_back(SkyPoint(rightAscension, declination));
}

void CConstellation::ComputeCentre() {
  // Unit vectors in the equatorial frame (x towards right ascension 0).
  double x = 0.0, y = 0.0, z = 0.0;
  const size_t stars = m_pSky ? m_pSky->m_Stars.size() : 0;
  for (const auto& set : m_Figures) {
    for (const Polyline& line : set) {
      for (uint32_t index : line) {
        if (index >= stars) continue;
        const StarEntry& star = m_pSky->m_Stars[index];
        const double a = star.RightAscension() * M_PI / 180.0, d = star.Declination() * M_PI / 180.0;
        x += std::cos(d) * std::cos(a);
        y += std::cos(d) * std::sin(a);
        z += std::sin(d);
      }
    }
  }
  double alpha = 0.0, delta = 0.0;
  const double length = std::sqrt(x * x + y * y + z * z);
  if (length > 1e-9) {
    alpha = std::atan2(y, x) * 180.0 / M_PI;
    if (alpha < 0.0) alpha += 360.0;
    delta = std::asin(std::clamp(z / length, -1.0, 1.0)) * 180.0 / M_PI;
  }
  m_CentreLongitude = static_cast<float>(alpha - SkyLongitudeOffset());
  m_CentreDeclination = static_cast<float>(delta);
  m_CentrePoint = SkyPoint(static_cast<float>(alpha), static_cast<float>(delta));
}

Ogre::Vector3 CConstellation::GetPosition() const { return g_SkyRotation.Inverse() * m_CentrePoint; }
