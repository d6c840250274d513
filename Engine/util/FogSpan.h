// Linear fog between two distances as the programs take it.
#pragma once

#include <OgreVector.h>

// (0, start, end, 1 / (end - start)). A span that float cannot divide by
// (start and end equal, or so close at the scene's distances of tens of
// thousands that their difference is 0 or its inverse overflows) is a step
// at start: (0, start, start, 0), which the programs read as no fog before
// start and full fog from start on. Never an infinity or a NaN from the
// division.
Ogre::Vector4 LinearFogParameters(float start, float end);

// Whether the parameters are the step of a span of zero.
inline bool IsFogStep(const Ogre::Vector4& fog) { return fog.w == 0.0f; }
