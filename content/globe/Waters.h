// The world's water split among the oceans and the seas that the outline
// scenes name: the oceans by their conventional boundaries, the seas by
// authored boxes that take their cells out of the ocean.
#pragma once

#include <string>
#include <vector>

namespace globe {

enum Ocean { kPacific, kAtlantic, kIndian, kArcticOcean, kSouthern, kOceanCount };
const char* OceanName(Ocean ocean);  // "Pacific Ocean", ...

// The ocean of open water at a place (lon in -180..180).
Ocean OceanAt(double lat, double lon);

struct SeaBox {
  const char* name;
  double latSouth, latNorth;
  double lonWest, lonEast;  // lonEast may pass 180 to cross the antimeridian
  int ocean;                // the ocean whose water it takes, -1 any
};
// In the order they claim water: a cell goes to the first box that holds it.
const std::vector<SeaBox>& SeaBoxes();

// The sea of a water cell centred at (lat, lon), or "" when it stays with
// its ocean.
std::string SeaAt(double lat, double lon);

}  // namespace globe
