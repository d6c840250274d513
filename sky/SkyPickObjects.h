// The pickable objects of the sky seen from the ground: the stars of the
// figures, the constellations (through CConstellation), the Sun, the Moon and
// the planets. Objects whose geometry lies in the sky's own frame (the frame
// of "StarrySky_node", which turns with the sidereal time) turn the pick ray
// into that frame first; the bodies are spheres around their scene nodes in
// world space, and they also hide the sky names behind their discs.
#pragma once

#include <OgreRay.h>
#include <OgreSphere.h>
#include <OgreVector.h>

#include <unordered_set>

#include "Engine/Picker/ObjectPicker.h"
#include "earth/overlays/EarthObjectsGroup.h"

namespace Ogre {
class Camera;
class SceneNode;
class Viewport;
}  // namespace Ogre

class CPlanet;
struct StarEntry;

// A pick object whose geometry lies in the sky frame.
class CStarrySkyPickObject : public CObjectPicker::CObject {
 public:
  explicit CStarrySkyPickObject(const std::unordered_set<int>& ids) : CObject(ids) {}

  // The ray turned by g_SkyRotation, then the local tests.
  bool IsNearCursor(const Ogre::Ray& ray, float x, float y) override;
  // The local hit mapped back to the world ray: the point at the distance
  // of the local hit from the sky's centre, measured along the turned
  // direction's length.
  CObjectPicker::HitResult Intersect(const Ogre::Ray& ray, float x, float y) override;

  virtual bool IsNearCursorLocal(const Ogre::Ray& ray, float x, float y) = 0;
  virtual CObjectPicker::HitResult IntersectLocal(const Ogre::Ray& ray, float x, float y) = 0;

  // The ray in the sky frame.
  static Ogre::Ray ToSkyFrame(const Ogre::Ray& ray);
};

// The same for objects fixed to the observer: the ray is not turned.
class CStarrySkyNoRotationPickObject : public CStarrySkyPickObject {
 public:
  explicit CStarrySkyNoRotationPickObject(const std::unordered_set<int>& ids) : CStarrySkyPickObject(ids) {}

  bool IsNearCursor(const Ogre::Ray& ray, float x, float y) override;
  CObjectPicker::HitResult Intersect(const Ogre::Ray& ray, float x, float y) override;
};

// One figure star: a sphere around its sky point, in the sky frame.
class CStarPickObject : public CStarrySkyPickObject {
 public:
  static constexpr float kRadius = 3.0e6f;

  CStarPickObject() : CStarrySkyPickObject({}) {}

  Ogre::Vector3 GetPosition() override { return m_Sphere.getCenter(); }
  bool IsNearCursorLocal(const Ogre::Ray&, float, float) override { return true; }
  CObjectPicker::HitResult IntersectLocal(const Ogre::Ray& ray, float x, float y) override;

  Ogre::Sphere m_Sphere{Ogre::Vector3::ZERO, 1.0f};
  const StarEntry* m_pStar = nullptr;  // in the starry sky's star table
};

// A sphere around a scene node, in world space; it hides the names whose
// rectangle its projected disc covers.
class CSpherePickObject : public CObjectPicker::CObject, public CEarthObjectsGroup::CCoveringObject {
 public:
  CSpherePickObject(const std::unordered_set<int>& ids, Ogre::SceneNode* node) : CObject(ids), m_pNode(node) {}

  bool IsNearCursor(const Ogre::Ray&, float, float) override { return true; }
  CObjectPicker::HitResult Intersect(const Ogre::Ray& ray, float x, float y) override;
  Ogre::Vector3 GetPosition() override;
  bool IsCovering(const Ogre::Vector4& rect) override;

  virtual float GetRadius() = 0;

  // The covering rule on the screen: the disc of radius `radius` around
  // (sx, sy) against the rectangle (x, y, w, h), all in pixels.
  static bool DiscCovers(float sx, float sy, float radius, const Ogre::Vector4& rect);
  // The pixel position of a world point in the viewport seen by the camera;
  // false for a point at or behind the camera's plane (clip-space w not
  // positive) or in front of the near plane's far side (z < 0).
  static bool ScreenPoint(Ogre::Camera* camera, float width, float height, const Ogre::Vector3& p,
                          Ogre::Vector2& out);

  Ogre::SceneNode* m_pNode;  // not owned
};

// The Moon or a planet: 30 times the product that scales its node.
class CPlanetPickObject : public CSpherePickObject {
 public:
  CPlanetPickObject(const std::unordered_set<int>& ids, Ogre::SceneNode* node, CPlanet* body)
      : CSpherePickObject(ids, node), m_pBody(body) {}
  float GetRadius() override;

  CPlanet* m_pBody;  // not owned
};

// The Sun: a radius set by "Sun.ObjectRadius".
class CSunPickObject : public CSpherePickObject {
 public:
  CSunPickObject(const std::unordered_set<int>& ids, Ogre::SceneNode* node) : CSpherePickObject(ids, node) {}
  float GetRadius() override { return m_Radius; }

  float m_Radius = 1.0f;
};
