// A smooth path through points (Catmull-Rom, sampled by distance along the
// polyline of its points) and two geometry helpers.
#pragma once

#include <OgreMesh.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <cstdint>
#include <vector>

class CSplinePath {
 public:
  struct PathPoint {
    float distance;
    Ogre::Vector3 position;
  };

  CSplinePath() = default;

  // Appends a point. A caller that closes a path adds its first point again
  // as the last one, with closed = true.
  void AddPoint(const Ogre::Vector3& point, bool closed = false);

  // The point at a distance along the path; false (out unchanged) when the
  // distance lies outside [0, length).
  bool GetPointAt(float distance, Ogre::Vector3& out);

  // Length of the path: the distance of the last added point (0 when empty).
  float GetLength() const { return m_Points.empty() ? 0.0f : m_Points.back().distance; }
  // Direction of travel at the last point answered by GetPointAt.
  const Ogre::Vector3& GetDirection() const { return m_Direction; }
  // The added points with a guard at each end (none while empty).
  const std::vector<PathPoint>& GetPoints() const { return m_Points; }
  // How many points were added, the guards not counted.
  size_t GetPointCount() const { return m_Points.empty() ? 0 : m_Points.size() - 2; }

  // Steps of GetPointAt: the arc-length table of the segment in m_Control,
  // and the point at a fraction of the segment's length.
  void UpdateSegment();
  Ogre::Vector3 Interpolate(float local);

  unsigned int m_SampleCount = 10;
  Ogre::Vector3 m_Control[4];
  float m_SegmentLength = 0.0f;
  std::vector<float> m_ArcTable;
  Ogre::Vector3 m_Tangent = Ogre::Vector3::ZERO;
  std::vector<PathPoint> m_Points;
  Ogre::Vector3 m_Direction = Ogre::Vector3::ZERO;

 private:
  Ogre::Vector3 CurvePoint(float t) const;
};

// A unit vector perpendicular to v (the zero vector for a zero v).
Ogre::Vector3 GetPerpendicular(const Ogre::Vector3& v);

// The world-space triangle soup of a mesh placed at position, orientation and
// scale: every vertex of the mesh (shared vertices once) and the indices of
// every sub-mesh, offset to that vertex list. The mesh's buffers must be
// readable.
void GetMeshVerticesAndIndices(const Ogre::Vector3& position, const Ogre::Quaternion& orientation,
                               const Ogre::Vector3& scale, const Ogre::MeshPtr& mesh,
                               std::vector<Ogre::Vector3>& vertices, std::vector<uint32_t>& indices);
