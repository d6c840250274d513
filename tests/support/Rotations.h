// Comparing orientations in tests.
//
// Ogre::Quaternion::equals measures the angle as acos(2·dot² − 1), which
// loses all precision near 1: an orientation compared with itself already
// reads as half a milliradian off when its length is a float step short of
// 1, as products of many turns are. RotationAngle measures the turn between
// two orientations from the vector part of their quotient instead, so equal
// orientations read 0 whatever their length.
#pragma once

#include <OgreQuaternion.h>

#include <algorithm>
#include <cmath>

namespace test_support {

// The angle in radians (0 to pi) of the turn that takes a to b.
inline float RotationAngle(Ogre::Quaternion a, Ogre::Quaternion b) {
  a.normalise();
  b.normalise();
  const Ogre::Quaternion d = a.Inverse() * b;
  const float v = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return 2.0f * std::atan2(v, std::fabs(d.w));
}

}  // namespace test_support
