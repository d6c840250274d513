#include "sky/Constellation.h"

#include <OgreEntity.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>

#include <algorithm>
#include <cmath>

#include "Engine/Astro/AstroClock.h"
#include "Engine/util/Log.h"
#include "ObjectsDB/ObjectsDB.h"
#include "sky/ArtworkPlacement.h"
#include "sky/ConstellationImage.h"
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

// ---- the artwork ----

CConstellation::~CConstellation() = default;

bool CConstellation::AttachImage(TuningControl* tuning, Ogre::Entity* source, Ogre::SceneNode* parent) {
  std::vector<CConstellationImage::Corner> corners;
  std::vector<uint16_t> indices;
  if (!CConstellationImage::ReadSourceQuad(source, corners, indices)) {
    LogLine("StarrySky: the artwork of " + m_Key + " is not one quad of four corners and six indices; skipped.");
    return false;
  }
  std::vector<std::pair<float, float>> figureStars;
  const size_t stars = m_pSky ? m_pSky->m_Stars.size() : 0;
  for (const auto& set : m_Figures)
    for (const Polyline& line : set)
      for (uint32_t index : line)
        if (index < stars)
          figureStars.emplace_back(m_pSky->m_Stars[index].RightAscension(), m_pSky->m_Stars[index].Declination());
  artwork::Frame frame;
  if (!artwork::PlaceOverStars(figureStars, frame)) {
    LogLine("StarrySky: " + m_Key + " has no figure star to lay its artwork over; skipped.");
    return false;
  }
  ComputeCentre();
  Ogre::SceneNode* node =
      parent ? parent->createChildSceneNode(Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY) : nullptr;
  m_pImage = std::make_unique<CConstellationImage>(m_pSceneManager);
  std::string material;
  if (source->getNumSubEntities() > 0) material = source->getSubEntity(0)->getMaterialName();
  m_pImage->m_pOwner = this;
  m_pImage->SetPlacement(tuning, frame.centre, frame.size, std::move(corners), std::move(indices));
  m_pImage->Create(this, material, node);
  m_pImage->m_bCreated = true;
  m_pImage->UpdateVertices();
  m_bImageAttached = true;
  return true;
}

bool CConstellation::IsImageInView(const Ogre::Vector3& position, const Ogre::Vector3& direction,
                                   const Ogre::Quaternion& rotation) const {
  if (!m_pSky) return false;
  const float limit = m_pSky->m_ImageAngles[0];
  for (const Polyline& line : m_Figures[1]) {
    for (uint32_t index : line) {
      if (index >= m_pSky->m_Stars.size()) continue;
      const StarEntry& star = m_pSky->m_Stars[index];
      Ogre::Vector3 u = rotation * SkyPoint(star.RightAscension(), star.Declination()) - position;
      if (!u.isZeroLength()) u.normalise();
      if (std::acos(std::clamp(u.dotProduct(direction), -1.0f, 1.0f)) < limit) return true;
    }
  }
  return false;
}

void CConstellation::UpdateImage(const Ogre::Vector3& position, const Ogre::Vector3& direction,
                                 const Ogre::Quaternion& rotation, float frameSeconds) {
  if (!m_bImageAttached || !m_pImage) return;
  bool inView = IsImageInView(position, direction, rotation);
  for (size_t k = 0; !inView && k < m_LinkedConstellations.size(); ++k)
    if (m_LinkedConstellations[k]) inView = m_LinkedConstellations[k]->IsImageInView(position, direction, rotation);
  m_pImage->m_InView = inView ? 1.0f : 0.0f;
  m_pImage->SetCameraDirection(direction);
  m_pImage->UpdateBrightness(frameSeconds);
}
