/*
 * Picks sky objects with a world-space ray. Objects in the sky frame turn the ray by
 * g_SkyRotation, run their local tests and map any local hit back onto the world ray. The bodies
 * are spheres around their scene node's derived position, tested in world space. To hide sky
 * names, a body's sphere is projected into the current viewport as a pixel disc and checked
 * against each name's rectangle. A planet's sphere radius follows the scale of its body, so it
 * tracks the animated size.
 */
#include "sky/SkyPickObjects.h"

#include <OgreCamera.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <cmath>

#include "Engine/util/EngineUtils.h"
#include "sky/Planet.h"
#include "sky/StarrySky.h"

// ---- objects in the sky frame ----

Ogre::Ray CStarrySkyPickObject::ToSkyFrame(const Ogre::Ray& ray) {
  // Both the origin and the direction are turned, so a ray that starts away from the sky's centre
  // keeps its offset in the sky frame.
  return Ogre::Ray(g_SkyRotation * ray.getOrigin(), g_SkyRotation * ray.getDirection());
}

bool CStarrySkyPickObject::IsNearCursor(const Ogre::Ray& ray, float x, float y) {
  return IsNearCursorLocal(ToSkyFrame(ray), x, y);
}

CObjectPicker::HitResult CStarrySkyPickObject::Intersect(const Ogre::Ray& ray, float x, float y) {
  const Ogre::Ray local = ToSkyFrame(ray);
  const CObjectPicker::HitResult r = IntersectLocal(local, x, y);
  const float turned = local.getDirection().length();
  // The local hit's distance from the sky frame's origin, divided by the turned direction's
  // length, becomes the parameter along the world ray. For example, a local hit 3e8 from the
  // centre with a direction of length 1 gives t = 3e8. A zero-length direction gives t = 0, which
  // is the ray's origin.
  const float t = turned > 0.0f ? r.point.length() / turned : 0.0f;
  CObjectPicker::HitResult out;
  out.hit = r.hit;
  out.point = ray.getOrigin() + t * ray.getDirection();
  return out;
}

bool CStarrySkyNoRotationPickObject::IsNearCursor(const Ogre::Ray& ray, float x, float y) {
  return IsNearCursorLocal(ray, x, y);
}

CObjectPicker::HitResult CStarrySkyNoRotationPickObject::Intersect(const Ogre::Ray& ray, float x, float y) {
  return IntersectLocal(ray, x, y);
}

CObjectPicker::HitResult CStarPickObject::IntersectLocal(const Ogre::Ray& ray, float, float) {
  CObjectPicker::HitResult out;
  const auto hit = IntersectSphereAhead(ray, m_Sphere);
  // The point is filled in even on a miss; only `hit` tells whether it counts.
  out.point = ray.getPoint(hit.second);
  // A hit counts only when the sphere lies ahead of the origin, at a positive distance.
  out.hit = hit.first && hit.second > 0.0f;
  return out;
}

// ---- spheres around the bodies ----

Ogre::Vector3 CSpherePickObject::GetPosition() {
  // Without a node the sphere sits at the world origin.
  return m_pNode ? m_pNode->_getDerivedPosition() : Ogre::Vector3::ZERO;
}

CObjectPicker::HitResult CSpherePickObject::Intersect(const Ogre::Ray& ray, float, float) {
  CObjectPicker::HitResult out;
  const auto hit = IntersectSphereAhead(ray, Ogre::Sphere(GetPosition(), GetRadius()));
  out.hit = hit.first && hit.second > 0.0f;
  out.point = ray.getPoint(hit.second);
  return out;
}

bool CSpherePickObject::ScreenPoint(Ogre::Camera* camera, float width, float height, const Ogre::Vector3& p,
                                    Ogre::Vector2& out) {
  const Ogre::Matrix4 m = camera->getProjectionMatrix() * camera->getViewMatrix();
  const Ogre::Vector4 clip = m * Ogre::Vector4(p.x, p.y, p.z, 1.0f);
  // Depth is compared in clip space: a point behind the camera has w <= 0,
  // one nearer than the near plane z < -w.
  if (!(clip.w > 0.0f) || clip.z < -clip.w) return false;
  // Normalised x and y run from -1 to 1, and y is flipped so that pixel row 0 is at the top. For
  // example, x/w = 0 gives width/2, and y/w = 1 gives row 0.
  out.x = width * (clip.x / clip.w * 0.5f + 0.5f);
  out.y = height * (0.5f - clip.y / clip.w * 0.5f);
  return true;
}

bool CSpherePickObject::DiscCovers(float sx, float sy, float radius, const Ogre::Vector4& rect) {
  const float x = rect.x, y = rect.y, w = rect.z, h = rect.w;
  const Ogre::Vector2 centre(sx, sy);
  for (const Ogre::Vector2& corner : {Ogre::Vector2(x, y), Ogre::Vector2(x + w, y), Ogre::Vector2(x, y + h),
                                      Ogre::Vector2(x + w, y + h)}) {
    // A corner strictly inside the disc counts as covered.
    if (radius > centre.distance(corner)) return true;
  }
  // Otherwise the centre must lie in the rectangle grown by the radius either vertically or
  // horizontally. For example, with rect (0, 0, 10, 10), centre (5, -3) and radius 4, no corner is
  // within 4 (the nearest is 5.83 away), but x is in [0, 10] and y lies in [-4, 14], so the disc
  // covers.
  if (x <= sx && sx <= x + w && y - radius <= sy && sy <= y + h + radius) return true;
  return x - radius <= sx && sx <= x + w + radius && y <= sy && sy <= y + h;
}

bool CSpherePickObject::IsCovering(const Ogre::Vector4& rect) {
  Ogre::SceneManager* scene = GetMainSceneManager();
  Ogre::Viewport* viewport = scene ? scene->getCurrentViewport() : nullptr;
  Ogre::Camera* camera = viewport ? viewport->getCamera() : nullptr;
  if (!camera) return false;
  const float width = static_cast<float>(viewport->getActualWidth());
  const float height = static_cast<float>(viewport->getActualHeight());
  const Ogre::Vector3 c = GetPosition();
  Ogre::Vector2 centre, edge;
  if (!ScreenPoint(camera, width, height, c, centre)) return false;
  // A point one world radius along the camera's up, once projected, gives the disc's radius in
  // pixels. If either point cannot be projected, nothing is covered.
  if (!ScreenPoint(camera, width, height, c + GetRadius() * camera->getDerivedUp(), edge)) return false;
  return DiscCovers(centre.x, centre.y, centre.distance(edge), rect);
}

// A missing body gives radius zero.
float CPlanetPickObject::GetRadius() { return m_pBody ? 30.0f * m_pBody->GetScale() : 0.0f; }
