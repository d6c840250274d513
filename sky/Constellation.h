// One constellation of the sky seen from the ground: two alternative figure
// sets of polylines over the star table of the starry sky, the corners of
// its boundary on the sky sphere and a centre. The starry sky owns the
// constellations and builds the figure stars, figure lines and boundary
// lines of all of them together. A constellation is also the pick object of
// its area: a click inside its boundary picks it.
#pragma once

#include <OgreVector.h>

#include <OgreQuaternion.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "sky/SkyPickObjects.h"

namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
}  // namespace Ogre

class CStarrySky;
class CConstellationImage;
class TuningControl;

class CConstellation : public CStarrySkyPickObject {
 public:
  using Polyline = std::vector<uint32_t>;

  // The sidereal angle at day 0 of the astronomical clock (degrees): the
  // sky frame's longitude of right ascension 0 is minus this.
  static double SkyLongitudeOffset();
  // The point of the sky sphere (sky frame) at a right ascension and a
  // declination, degrees.
  static Ogre::Vector3 SkyPoint(float rightAscension, float declination);

  CConstellation(const std::string& key, Ogre::SceneManager* sceneManager, CStarrySky* sky);
  ~CConstellation() override;

  void AddBoundaryPoint(float rightAscension, float declination);
  // The centre of the figures' stars (both sets): the direction of the sum
  // of their unit vectors, so that figures across right ascension 0 get a
  // centre among their stars. Without a figure star (or with stars that
  // cancel out) the centre is right ascension 0, declination 0.
  void ComputeCentre();
  // The centre's world position: the sky node's rotation applied.
  Ogre::Vector3 GetPosition() override;

  bool IsNearCursorLocal(const Ogre::Ray&, float, float) override { return true; }
  // A hit when the ray, seen along itself, passes strictly inside the
  // boundary polygon (a point on an edge is outside) and the centre lies
  // ahead of the viewer; the point is origin + 3e8 x direction.
  CObjectPicker::HitResult IntersectLocal(const Ogre::Ray& ray, float x, float y) override;
  // Whether (x, y) lies strictly inside the closed ring of points (the last
  // joins the first); fewer than three corners enclose nothing.
  static bool InsidePolygon(const std::vector<Ogre::Vector2>& ring, float x, float y);

  // ---- the artwork ----
  // Lays the source quad's artwork over the figure stars, on a node under
  // the parent; false (nothing made) without figure stars or for a source
  // that is not one quad of four corners and six 16-bit indices.
  bool AttachImage(TuningControl* tuning, Ogre::Entity* source, Ogre::SceneNode* parent);
  // Whether the camera looks within the fixed maximum-brightness angle of a
  // star of the second figure set (rotation: sky frame to world).
  bool IsImageInView(const Ogre::Vector3& position, const Ogre::Vector3& direction,
                     const Ogre::Quaternion& rotation) const;
  // Once a frame: the view test (also through the linked constellations),
  // the camera direction and one step of the brightness.
  void UpdateImage(const Ogre::Vector3& position, const Ogre::Vector3& direction, const Ogre::Quaternion& rotation,
                   float frameSeconds);
  std::unique_ptr<CConstellationImage> m_pImage;
  bool m_bImageAttached = false;
  // Constellations whose view lights this one's artwork too.
  std::vector<std::shared_ptr<CConstellation>> m_LinkedConstellations;

  Ogre::SceneManager* m_pSceneManager = nullptr;
  CStarrySky* m_pSky = nullptr;
  std::vector<Polyline> m_Figures[2];
  std::vector<Ogre::Vector3> m_BoundaryPoints;
  Ogre::Vector3 m_CentrePoint = Ogre::Vector3::ZERO;
  float m_CentreLongitude = 0.0f;    // degrees: centre right ascension minus the offset
  float m_CentreDeclination = 0.0f;  // degrees
  std::string m_Key;                 // "CON_" and the name
};
