// The ground of the globe as the content tools need it: images read through
// the engine's codecs, and the relief that lifts the globe's land.
#pragma once

#include <OgreImage.h>
#include <OgreMatrix3.h>
#include <OgreVector.h>

#include <cstdint>
#include <string>
#include <vector>

#include "content/globe/GlobeGeometry.h"
#include "content/scenetool/SceneWriter.h"

namespace trees {

Ogre::Image LoadImage(const std::string& path, const std::string& type);

// Marble's relief tiles as the globe tool reads them: grey levels, above
// grey 95 the height is 100 m (e^((g - 95) / 33) - 1).
class Relief {
 public:
  explicit Relief(const std::string& dir);
  double Metres(double lat, double lon) const;

 private:
  static std::string Tile(const std::string& dir, int row, int col);
  int m_Tile = 0, m_Width = 0, m_Height = 0;
  std::vector<float> m_Grey;
};

// The land of the globe as the globe tool finds it: Natural Earth's land
// polygons sampled at its density (20 samples a degree), the land that the
// continents' land mask shows.
class Land {
 public:
  static constexpr int kSamplesPerDegree = 20;
  explicit Land(const std::string& shapefile);
  bool IsLand(double lat, double lon) const;
  // Whether all of the ground within `radius` scene units of the place is
  // land: something of that radius standing there stands on land only.
  bool IsLandAround(double lat, double lon, double radius) const;

 private:
  size_t Sample(double lat, double lon, bool& inside) const;
  globe::Raster m_Land;
  // Of every sample, the distance over the ground to the nearest sea
  // sample, in scene units (at most 65535): an eight-neighbour chamfer,
  // which may take up to 8 % more than the straight distance.
  std::vector<uint16_t> m_SeaDistance;
};

// The ground's radius as the globe scene lifts it (3 units above the sea,
// the relief exaggerated twice, no higher than 18595).
double GroundRadius(const Relief& relief, double lat, double lon);

// The local frame of a point of the globe: east, north and up as columns.
Ogre::Matrix3 LocalAxes(double lat, double lon);

// An invisible box for picking: `half` scene units to every side of `base`
// and `height` up along the frame's up, its six faces seen from outside.
scenetool::MeshPart PickBox(const Ogre::Vector3& base, const Ogre::Matrix3& axes, float half, float height);

}  // namespace trees
