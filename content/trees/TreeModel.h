// The trees of the tree generator: a low-poly tree model (trunk, three
// branches, a crown of leaf cards) and the forest of such trees merged into
// the batches of the tree batch files.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Entities/TreeBatchFile.h"

namespace trees {

// One tree on the globe.
struct Placement {
  double lat = 0, lon = 0;  // degrees
  double radius = 0;        // of the ground under it
  double yaw = 0;           // radians about its up axis
  double scale = 1;
  bool conifer = false;
  uint32_t seed = 1;
};

// The crown thinning of the reduced levels, as the viewer's tuning sets it
// ("Trees.LOD.<level>.RadiusFactor", reduce by centres). A factor of 2
// takes in the whole crown: the farthest level draws no crowns at all (a
// tree that far would be a speck of a pixel or two).
constexpr float kCrownRadiusFactor[3] = {0.0f, 0.75f, 2.0f};

// Trees of one tile of this many degrees share a batch, up to this many
// trees (a batch of crowns then holds at most 22,400 vertices, far below
// what 16-bit indices reach); each tree is culled on its own. The closest
// zoom sees a few hundred batches then, not a thousand: a batch costs the
// processor far more than its few trees do.
constexpr double kBatchTileDegrees = 12.0;
constexpr uint32_t kTreesPerBatch = 400;

// The model is some 35 units high; the globe's trees are drawn this many
// times larger, so that a forest shows as trees at the closest zoom.
constexpr double kTreeSize = 8.0;

struct Forest {
  treebatch::File crowns;        // shared levels; reduced crowns at levels 1 and 2
  treebatch::File crownsSorted;  // the same with each crown's triangles from its centre out
  treebatch::File branches;      // shared levels; none at level 2
  treebatch::File trunks;        // shared levels; three sides at level 2
};

Forest BuildForest(const std::vector<Placement>& placements);

// Indices of a tree's triangles (level-0 list, local positions) that stay
// at a level thinned by the radius factor: those whose centroid lies outside
// the ellipsoid over the bottom of the local box.
std::vector<uint16_t> ThinCrown(const std::vector<uint16_t>& list, const std::vector<float>& localXyz,
                                uint16_t base, const float boxMin[3], const float boxMax[3], float factor);

}  // namespace trees
