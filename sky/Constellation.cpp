/*
 * Implements the constellation's geometry, picking and artwork. Sky points come from right
 * ascension and declination shifted by SkyLongitudeOffset, so the boundary, the centre and the
 * view test share one sky frame. Picking projects the boundary along the ray and runs a
 * point-in-polygon test. AttachImage reads the source quad, frames it over the figure stars of
 * both sets and builds a CConstellationImage; UpdateImage then drives that image's view flag,
 * camera direction and brightness once per frame. Indices into the sky's star table are
 * bounds-checked wherever they are read.
 */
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
  // fmod can return a negative angle, so the next line folds the result into 0 to 360.
  double angle = std::fmod(0.7790572732500001 * 360.0, 360.0);
  if (angle < 0.0) angle += 360.0;
  return angle;
}

Ogre::Vector3 CConstellation::SkyPoint(float rightAscension, float declination) {
  Ogre::Vector3 p;
  // Declination acts as latitude and right ascension minus the offset as longitude.
  return LatLongToSpherePoint(p, declination, CStarrySky::kSkyRadius,
                              static_cast<float>(rightAscension - SkyLongitudeOffset()));
}

namespace {

std::unordered_set<int> SceneObjectIDs(const std::string& key) {
  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  // Without an objects database the pick object starts with no scene object IDs.
  return db ? db->GetSceneObjectIDs(key) : std::unordered_set<int>();
}

}  // namespace

CConstellation::CConstellation(const std::string& key, Ogre::SceneManager* sceneManager, CStarrySky* sky)
    : CStarrySkyPickObject(SceneObjectIDs(key)), m_pSceneManager(sceneManager), m_pSky(sky), m_Key(key) {}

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
        // Indices outside the sky's star table are skipped rather than read.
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
  // Summing unit vectors keeps figures that wrap around right ascension 0 together: stars at 359
  // and 1 degrees on the equator sum to about (2, 0, 0), giving 0 rather than the plain average of
  // 180.
  if (length > 1e-9) {
    alpha = std::atan2(y, x) * 180.0 / M_PI;
    if (alpha < 0.0) alpha += 360.0;
    delta = std::asin(std::clamp(z / length, -1.0, 1.0)) * 180.0 / M_PI;
  }
  // SkyPoint subtracts the offset itself, so it gets the raw alpha while the stored longitude is
  // already shifted.
  m_CentreLongitude = static_cast<float>(alpha - SkyLongitudeOffset());
  m_CentreDeclination = static_cast<float>(delta);
  m_CentrePoint = SkyPoint(static_cast<float>(alpha), static_cast<float>(delta));
}

// Rotates the stored sky-frame centre by the inverse of g_SkyRotation.
Ogre::Vector3 CConstellation::GetPosition() { return g_SkyRotation.Inverse() * m_CentrePoint; }

bool CConstellation::InsidePolygon(const std::vector<Ogre::Vector2>& ring, float x, float y) {
  const size_t n = ring.size();
  if (n < 3) return false;
  bool inside = false;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const Ogre::Vector2& a = ring[i];
    const Ogre::Vector2& b = ring[j];
    // On an edge: outside.
    const double cross = double(b.x - a.x) * (y - a.y) - double(b.y - a.y) * (x - a.x);
    // The cross product is near zero when the point is on the edge's line; the tolerance grows
    // with the edge's extent, and the box check limits it to the segment itself.
    if (std::fabs(cross) <= 1e-9 * (std::fabs(b.x - a.x) + std::fabs(b.y - a.y) + 1.0) &&
        x >= std::min(a.x, b.x) && x <= std::max(a.x, b.x) && y >= std::min(a.y, b.y) && y <= std::max(a.y, b.y))
      return false;
    // Even-odd rule: counts edges crossing the horizontal line through the point to its right. For
    // the unit square and (0.5, 0.5) only the edge at x=1 lies to the right, so one crossing gives
    // inside. A crossing edge has differing y values, so the division below never divides by zero.
    if ((a.y > y) != (b.y > y)) {
      const double crossX = a.x + double(y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (x < crossX) inside = !inside;
    }
  }
  return inside;
}

CObjectPicker::HitResult CConstellation::IntersectLocal(const Ogre::Ray& ray, float, float) {
  CObjectPicker::HitResult out;
  const Ogre::Vector3 origin = ray.getOrigin(), direction = ray.getDirection();
  Ogre::Vector3 u = m_CentrePoint - origin;
  if (u.length() > 0.0f) u.normalise();
  // Tests the direction to the centre, not to the boundary, so an area whose centre is behind the
  // viewer is never hit.
  if (direction.dotProduct(u) < 0.0f) return out;  // behind the viewer
  // Turning the ray onto -Z makes x and y the coordinates across the ray, so the boundary is
  // projected along the ray's direction.
  const Ogre::Quaternion q = direction.getRotationTo(Ogre::Vector3::NEGATIVE_UNIT_Z, Ogre::Vector3::ZERO);
  std::vector<Ogre::Vector2> ring;
  ring.reserve(m_BoundaryPoints.size());
  for (const Ogre::Vector3& p : m_BoundaryPoints) {
    const Ogre::Vector3 turned = q * p;
    ring.emplace_back(turned.x, turned.y);
  }
  // The rotated direction is -Z, so only the origin's rotated x and y decide the test point.
  const Ogre::Vector3 test = q * origin + CStarrySky::kSkyRadius * (q * direction).normalisedCopy();
  if (InsidePolygon(ring, test.x, test.y)) {
    out.hit = true;
    out.point = origin + CStarrySky::kSkyRadius * direction;
  }
  return out;
}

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
  // Collects stars of both figure sets for the frame, skipping indices outside the star table.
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
  // Runs after the frame is known and before the image is made, so the centre is current when the
  // image is built.
  ComputeCentre();
  Ogre::SceneNode* node =
      parent ? parent->createChildSceneNode(Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY) : nullptr;
  // A second call replaces the earlier image, and the unique pointer frees it.
  m_pImage = std::make_unique<CConstellationImage>(m_pSceneManager);
  std::string material;
  // The material of the first sub-entity is used; a source with none leaves it empty.
  if (source->getNumSubEntities() > 0) material = source->getSubEntity(0)->getMaterialName();
  m_pImage->m_pOwner = this;
  m_pImage->SetPlacement(tuning, frame.centre, frame.size, std::move(corners), std::move(indices));
  m_pImage->Create(this, material, node);
  m_pImage->m_bCreated = true;
  // m_bCreated is set before the first vertex update.
  m_pImage->UpdateVertices();
  m_bImageAttached = true;
  return true;
}

bool CConstellation::IsImageInView(const Ogre::Vector3& position, const Ogre::Vector3& direction,
                                   const Ogre::Quaternion& rotation) const {
  if (!m_pSky) return false;
  // acos below returns radians, so this limit is compared as an angle in radians.
  const float limit = m_pSky->m_ImageAngles[0];
  // Only the second figure set counts for the view test.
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
  // The loop stops at the first linked constellation in view; null links are skipped.
  for (size_t k = 0; !inView && k < m_LinkedConstellations.size(); ++k)
    if (m_LinkedConstellations[k]) inView = m_LinkedConstellations[k]->IsImageInView(position, direction, rotation);
  // The image receives only fully in view or out of view, never a value in between.
  m_pImage->m_InView = inView ? 1.0f : 0.0f;
  m_pImage->SetCameraDirection(direction);
  m_pImage->UpdateBrightness(frameSeconds);
}
