/*
 * Computes, once a frame, the angle by which geographic north is turned on the screen and leaves
 * it in m_Angle. Update tries the sky view first, then the tour, and otherwise uses the user's
 * orbit. Each of the three projects the +Z north axis and a direction taken from the camera onto
 * one plane, then takes the signed angle between them with atan2. The user view also needs three
 * tuning values linked in the constructor: the globe radius for its ray casts, and the compass
 * background size and bottom margin, which set the probe point.
 */
#include "earth/Compass.h"

#include <OgreCamera.h>
#include <OgreMath.h>
#include <OgreRay.h>
#include <OgreSphere.h>
#include <OgreViewport.h>

#include "Engine/util/EngineUtils.h"

#include <algorithm>
#include <cmath>

namespace {

const Ogre::Vector3 kNorth(0.0f, 0.0f, 1.0f);

Ogre::Vector3 Unit(const Ogre::Vector3& v) {
  const float length = v.length();
  // A zero vector comes back unchanged instead of being divided by zero, and SignedAngle then
  // gives atan2(0, 0), which is 0.
  return length > 0.0f ? v / length : v;
}

// v without its component along the unit vector n.
Ogre::Vector3 Perpendicular(const Ogre::Vector3& v, const Ogre::Vector3& n) {
  return v - v.dotProduct(n) * n;
}

// The signed angle that turns the direction a into b about the axis,
// counter-clockwise when the axis points at the viewer.
float SignedAngle(const Ogre::Vector3& a, const Ogre::Vector3& b, const Ogre::Vector3& axis) {
  return std::atan2(a.crossProduct(b).dotProduct(axis), a.dotProduct(b));
}

bool NearPoint(const Ogre::Vector3& a, const Ogre::Vector3& b) {
  return std::fabs(a.x - b.x) <= 0.001f && std::fabs(a.y - b.y) <= 0.001f &&
         std::fabs(a.z - b.z) <= 0.001f;
}

}  // namespace

CCompass::CCompass(TuningControl* tuning) : CTuningControlListener(tuning) {
  AddParameterLink("EarthRadius", [this](float value) { m_EarthRadius = value; });
  AddParameterLink("Compass.BottomMargin", [this](float value) { m_BottomMargin = value; });
  AddParameterLink("Compass.BackgroundSize", [this](float value) { m_BackgroundSize = value; });
}

Ogre::Vector2 CCompass::GetProbePoint(const Ogre::Viewport* viewport) const {
  // Example: scale 0.34 gives t = 0.5. With a 1000-pixel viewport, background 60 and margin 18, y0
  // = 1 - 48/1000 = 0.952, so y = 0.5 * 0.952 + 0.5 * 0.5 = 0.726.
  const float t = std::clamp((m_Scale - 0.29f) / 0.1f, 0.0f, 1.0f);
  float y0 = 0.951823f;
  if (viewport && viewport->getActualHeight() > 0) {
    y0 = 1.0f - (m_BackgroundSize * 0.5f + m_BottomMargin) /
                    static_cast<float>(viewport->getActualHeight());
  }
  return Ogre::Vector2(0.5f, t * y0 + (1.0f - t) * 0.5f);
}

void CCompass::Update(Ogre::Camera* camera) {
  if (!camera || !m_Enabled) return;
  if (m_SkyMode) {
    UpdateSky(camera);
  } else if (m_TourMode) {
    UpdateTour(camera);
  } else {
    UpdateUser(camera);
  }
}

void CCompass::UpdateSky(Ogre::Camera* camera) {
  const Ogre::Vector3 p = Unit(camera->getDerivedPosition());
  const Ogre::Vector3 north = Unit(Perpendicular(kNorth, p));
  Ogre::Vector3 heading = Perpendicular(camera->getDerivedDirection(), p);
  // Looking nearly straight up or down: the camera's right side tells.
  if (heading.length() < 0.1f) heading = p.crossProduct(camera->getDerivedRight());
  heading = Unit(heading);
  // Negating swaps the order, so this is the angle from north to the heading about the outward
  // vertical p.
  m_Angle = -SignedAngle(heading, north, p);
}

void CCompass::UpdateTour(Ogre::Camera* camera) {
  const Ogre::Vector3 d = camera->getDerivedDirection();
  // The globe's axis as seen in the image; along the view it is a point,
  // and the angle is 0.
  const Ogre::Vector3 n = Unit(Perpendicular(kNorth, d));
  // d points away from the viewer, so the negation measures the angle about the axis that faces
  // the viewer.
  m_Angle = -SignedAngle(n, camera->getDerivedUp(), d);
}

void CCompass::UpdateUser(Ogre::Camera* camera) {
  const Ogre::Sphere sphere(Ogre::Vector3::ZERO, m_EarthRadius);
  const Ogre::Vector2 probe = GetProbePoint(camera->getViewport());

  Ogre::Vector3 a;
  const Ogre::Ray probeRay = camera->getCameraToViewportRay(probe.x, probe.y);
  const auto probeHit = IntersectSphereAhead(probeRay, sphere);
  if (probeHit.first) {
    a = Unit(probeRay.getPoint(probeHit.second));
  } else {
    // If the probe misses the globe, minus the camera's up is used in place of the point under the
    // compass.
    a = -camera->getDerivedUp();
  }

  const Ogre::Ray centreRay = camera->getCameraToViewportRay(0.5f, 0.5f);
  const auto centreHit = IntersectSphereAhead(centreRay, sphere);
  // If the screen centre misses the globe, m_Angle keeps the previous frame's value.
  if (!centreHit.first) return;
  const Ogre::Vector3 c = Unit(centreRay.getPoint(centreHit.second));

  Ogre::Vector3 v = c - a;
  // At small scales the probe is the screen centre, so c and a coincide and the camera's up gives
  // the direction.
  if (v.length() < 1.1920929e-7f) v = camera->getDerivedUp();
  const Ogre::Vector3 up = Unit(Perpendicular(v, a));
  const Ogre::Vector3 north = Unit(Perpendicular(kNorth - a, a));

  // Near a pole, within 0.001 on each component, north has no usable direction on the tangent
  // plane, so the angle is pinned to 0.
  if (NearPoint(a, kNorth) || NearPoint(a, -kNorth)) {
    m_Angle = 0.0f;
    return;
  }
  m_Angle = SignedAngle(north, up, a);
}
