// Small vector and rotation helpers the globe's cameras share.
#pragma once

#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <cmath>

namespace camera_math {

inline float Lerp(float a, float b, float t) { return (1.0f - t) * a + t * b; }

inline bool IsAllZero(const float (&v)[4]) {
  return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f && v[3] == 0.0f;
}

inline void SetAllZero(float (&v)[4]) { v[0] = v[1] = v[2] = v[3] = 0.0f; }

inline bool IsFinite(const Ogre::Vector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool IsFinite(const Ogre::Quaternion& q) {
  return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// The signed angle about axis (a unit vector) from u to v, both taken
// perpendicular to axis.
inline float SignedAngleAbout(const Ogre::Vector3& axis, Ogre::Vector3 u, Ogre::Vector3 v) {
  u -= axis * u.dotProduct(axis);
  v -= axis * v.dotProduct(axis);
  return std::atan2(u.crossProduct(v).dotProduct(axis), u.dotProduct(v));
}

// The angle (0 to 2 pi) and axis of a unit quaternion, also for turns so
// small that the cosine of their half angle rounds to 1; a turn of nothing
// has the axis +X.
inline float AngleOf(const Ogre::Quaternion& q, Ogre::Vector3* axis = nullptr) {
  const Ogre::Vector3 v(q.x, q.y, q.z);
  const float sine = v.length();
  if (axis) *axis = sine > 0.0f ? v / sine : Ogre::Vector3::UNIT_X;
  return 2.0f * std::atan2(sine, q.w);
}

// What a drag step of dt seconds leaves to coast with: per axis (the two
// angles a1 and a2 as speeds) or as one turn (its angle as a speed and its
// axis).
inline void StoreDragInertia(float (&inertia)[4], bool perAxis, float a1, float a2,
                             const Ogre::Quaternion& turn, float dt) {
  if (perAxis) {
    inertia[0] = 0.0f;
    inertia[1] = a1 / dt;
    inertia[2] = a2 / dt;
    inertia[3] = 0.0f;
    return;
  }
  Ogre::Vector3 axis;
  const float angle = AngleOf(turn, &axis);
  inertia[0] = angle / dt;
  inertia[1] = axis.x;
  inertia[2] = axis.y;
  inertia[3] = axis.z;
}

}  // namespace camera_math
