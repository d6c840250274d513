// The globe's texture bases: every globe texture is "<base>_<map letter>.dds"
// (G geographical, P political, N vegetation) and shows one box of the
// world in plate carrée: u runs east from lonWest to lonEast, v runs south
// from latNorth to latSouth. Boxes may reach past the antimeridian
// (lonEast > 180 or lonWest < -180): a mesh of such a base carries its
// longitudes on one continuous side, and the image wraps. The meshes and the
// images are both made from this one table.
#pragma once

#include <array>

namespace globe {

struct TextureBase {
  const char* name;
  double lonWest, lonEast;    // degrees, lonWest < lonEast
  double latSouth, latNorth;  // degrees
};

// In the order the scene registers them with the globe map.
inline constexpr std::array<TextureBase, 7> kTextureBases = {{
    {"Africa", -26.0, 64.0, -40.0, 40.0},
    {"Australia", 110.0, 235.0, -56.0, 30.0},
    {"Eurasia", -32.0, 192.0, -12.0, 84.0},
    {"North_America", -190.0, -10.0, 5.0, 84.0},
    {"S_Am_Euro_Islands", -95.0, -25.0, -57.0, 14.0},
    {"Ocean_Poles", -180.0, 180.0, -90.0, 90.0},
    {"Crimea", 32.0, 37.0, 44.0, 46.5},
}};

// Texels per degree of the geographical map at full size: the whole world
// is 4096 x 2048.
inline constexpr double kTexelsPerDegree = 4096.0 / 360.0;

}  // namespace globe
