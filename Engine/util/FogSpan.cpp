/*
 * Falls back to a step at start when the span is zero or its inverse is not finite.
 */
#include "Engine/util/FogSpan.h"

#include <cmath>

Ogre::Vector4 LinearFogParameters(float start, float end) {
  const float span = end - start;
  const float inverse = span != 0.0f ? 1.0f / span : 0.0f;
  if (span == 0.0f || !std::isfinite(inverse)) return Ogre::Vector4(0.0f, start, start, 0.0f);
  return Ogre::Vector4(0.0f, start, end, inverse);
}
