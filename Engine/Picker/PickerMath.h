// Geometry shared by the pickable objects.
#pragma once

#include <OgreVector.h>

namespace picker_math {

// The relief is drawn with its heights scaled by factor f around the globe
// radius R: a point moves along its direction from the centre to
// (|p| - R) * f + R. A point at the centre stays there.
inline Ogre::Vector3 HeightReduced(const Ogre::Vector3& p, float earthRadius, float factor) {
  const float length = p.length();
  const Ogre::Vector3 direction = length > 0.0f ? p / length : p;
  return direction * ((length - earthRadius) * factor + earthRadius);
}

}  // namespace picker_math
