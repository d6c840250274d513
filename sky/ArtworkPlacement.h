// Where a constellation's artwork lies on the sky: a plane frame around the
// box of its figure stars, shared by the sky (which lays the artwork quad in
// it) and the content tool (which draws the artwork to fit it).
#pragma once

#include <OgreVector.h>

#include <utility>
#include <vector>

namespace artwork {

// The sky sphere's point (sky frame) at a right ascension and a declination
// (degrees), at the radius of the sky.
Ogre::Vector3 SkyPoint(float rightAscension, float declination);

struct Frame {
  Ogre::Vector3 centre = Ogre::Vector3::ZERO;  // inside the sky sphere
  float size = 1.0f;  // sky units per unit of the artwork quad's x and y
};

// The frame over figure stars given as (right ascension, declination): the
// middle of the chord between the box's corners (lowest right ascension,
// highest declination) and (highest, lowest), sized by the longer side of
// the box over 512. False without a star.
bool PlaceOverStars(const std::vector<std::pair<float, float>>& stars, Frame& frame);

// The quad's axes at a centre: right along the sky's east (+X and +Y at the
// poles), up toward the north.
void Axes(const Ogre::Vector3& centre, Ogre::Vector3& right, Ogre::Vector3& up);

}  // namespace artwork
