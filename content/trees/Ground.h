// The ground of the globe as the content tools need it: images read through
// the engine's codecs, and the relief that lifts the globe's land.
#pragma once

#include <OgreImage.h>
#include <OgreMatrix3.h>
#include <OgreVector.h>

#include <string>
#include <vector>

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

// The ground's radius as the globe scene lifts it (3 units above the sea,
// the relief exaggerated twice, no higher than 18595).
double GroundRadius(const Relief& relief, double lat, double lon);

// The local frame of a point of the globe: east, north and up as columns.
Ogre::Matrix3 LocalAxes(double lat, double lon);

// An invisible box for picking: `half` scene units to every side of `base`
// and `height` up along the frame's up, its six faces seen from outside.
scenetool::MeshPart PickBox(const Ogre::Vector3& base, const Ogre::Matrix3& axes, float half, float height);

}  // namespace trees
