// The grass regions of the globe and the grass blade, shared by the grass
// generator and its tests.
#pragma once

#include <OgreImage.h>

#include <string>
#include <vector>

#include "earth/environment/GrassCore.h"

namespace grassregions {

struct Region {
  std::string name;  // the suffix of "Grass_surface_"
  double minLon, minLat, maxLon, maxLat;  // degrees
  int grassCount;    // blades, as "Grass.<area>.GrassCount" sets them
};

// In the order the viewer builds them.
const std::vector<Region>& Regions();

// Two crossed quads, 2.4 high, standing along +Z; v = 1 at the root.
grass::Sample BladeSample();
// Blades of grass drawn into an RGBA picture, transparent between them.
Ogre::Image BladeImage();

}  // namespace grassregions
