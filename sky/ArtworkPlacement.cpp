/*
 * Computes where a constellation's artwork sits: SkyPoint turns a box corner into a point on the
 * sphere, PlaceOverStars derives the frame's centre and scale from three corners of the figure
 * stars' box, and Axes gives the quad's in-plane directions at that centre.
 */
#include "sky/ArtworkPlacement.h"

#include <algorithm>
#include <cmath>

#include "Engine/Astro/AstroClock.h"

namespace artwork {

Ogre::Vector3 SkyPoint(float rightAscension, float declination) {
  float latitude = 0.0f, longitude = 0.0f;
  // Converts at clock time 0 so the point belongs to the fixed sky frame, then places it on a
  // sphere of radius 3e8.
  CelestialToGeographic(latitude, longitude, rightAscension, declination, 0.0);
  Ogre::Vector3 p;
  return LatLongToSpherePoint(p, latitude, 3.0e8f, longitude);
}

bool PlaceOverStars(const std::vector<std::pair<float, float>>& stars, Frame& frame) {
  if (stars.empty()) return false;
  float minA = stars[0].first, maxA = minA, minD = stars[0].second, maxD = minD;
  for (const auto& [a, d] : stars) {
    minA = std::min(minA, a);
    maxA = std::max(maxA, a);
    minD = std::min(minD, d);
    maxD = std::max(maxD, d);
  }
  // a and c are opposite corners of the box and b is the corner they share a side with, so c-b and
  // a-b are the box's two sides.
  const Ogre::Vector3 a = SkyPoint(minA, maxD), b = SkyPoint(maxA, maxD), c = SkyPoint(maxA, minD);
  frame.centre = a + (c - a) * 0.5f;
  // 0.001953125 is 1/512; sides of 1024 and 512 units give a size of 2.
  frame.size = std::max((c - b).length(), (a - b).length()) * 0.001953125f;
  return true;
}

void Axes(const Ogre::Vector3& centre, Ogre::Vector3& right, Ogre::Vector3& up) {
  const Ogre::Vector3 n = centre.normalisedCopy();
  // Near a pole the centre is almost parallel to Z, so the cross product below would vanish; fixed
  // axes are used instead.
  if (std::fabs(n.z) > 0.99999f) {
    right = Ogre::Vector3::UNIT_X;
    up = Ogre::Vector3::UNIT_Y;
    return;
  }
  // right is the centre crossed with Z, and up is the centre crossed with right, so the two are
  // perpendicular to each other and to the centre.
  right = n.crossProduct(Ogre::Vector3::UNIT_Z).normalisedCopy();
  up = n.crossProduct(right).normalisedCopy();
}

}  // namespace artwork
