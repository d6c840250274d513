/*
 * Keeps the added points with their cumulative straight-line distance and a guard entry at each
 * end, so every segment between added points has four control points. GetPointAt finds the segment
 * holding a distance, loads its controls into m_Control, builds an arc-length table with
 * UpdateSegment and inverts it in Interpolate, so equal distance steps move at roughly even speed
 * along the curve. The file also builds a perpendicular vector and flattens a placed mesh into
 * world-space triangles.
 */
#include "Engine/util/SplinePath.h"

#include <OgreHardwareBufferManager.h>
#include <OgreSubMesh.h>

#include <cmath>

// After the first point the list is [guard p0, p0 at 0, guard p0]; a second point 5 away pops the
// end guard and gives [guard p0, p0 at 0, p1 at 5, guard p1].
void CSplinePath::AddPoint(const Ogre::Vector3& point, bool closed) {
  if (m_Points.empty())
    m_Points.push_back({0.0f, point});
  else
    m_Points.pop_back();  // the old end guard

  const PathPoint& last = m_Points.back();
  m_Points.push_back({last.distance + (point - last.position).length(), point});
  m_Points.push_back(m_Points.back());

  if (closed) {
    // The guards continue the curve across the seam: the start guard takes
    // the next-to-last added point, the end guard the second one.
    const size_t n = m_Points.size();  // at least 3 here
    m_Points.front().position = m_Points[n - 3].position;
    m_Points.back().position = m_Points[2].position;
  }
}

// Segment k runs from entry k-1 to entry k with controls k-2 .. k+1. With distances 0, 4, 10, a
// distance of 6 picks k = 3 and local (6 - 4) / 6 = 1/3. A zero-length segment never matches, so
// it is never divided by, and fewer than two added points give false.
bool CSplinePath::GetPointAt(float distance, Ogre::Vector3& out) {
  // Entries 1 .. n are the added points; the last entry is the end guard.
  const size_t lastAdded = m_Points.size() < 2 ? 0 : m_Points.size() - 2;
  for (size_t k = 2; k <= lastAdded; ++k) {
    if (m_Points[k - 1].distance <= distance && distance < m_Points[k].distance) {
      for (int c = 0; c < 4; ++c) m_Control[c] = m_Points[k - 2 + c].position;
      UpdateSegment();
      const float local =
          (distance - m_Points[k - 1].distance) / (m_Points[k].distance - m_Points[k - 1].distance);
      out = Interpolate(local);
      m_Direction = m_Tangent;
      return true;
    }
  }
  return false;
}

// Catmull-Rom with tension 0.5: t = 0 gives m_Control[1] and t = 1 gives m_Control[2], so
// consecutive segments join at the added points.
Ogre::Vector3 CSplinePath::CurvePoint(float t) const {
  const float t2 = t * t, t3 = t2 * t;
  return 0.5f * ((-t3 + 2.0f * t2 - t) * m_Control[0] + (3.0f * t3 - 5.0f * t2 + 2.0f) * m_Control[1] +
                 (-3.0f * t3 + 4.0f * t2 + t) * m_Control[2] + (t3 - t2) * m_Control[3]);
}

void CSplinePath::UpdateSegment() {
  // Length of the segment from 19 chords: C(0) to C(0.1), then steps of 0.05
  // up to about 1.0000001 (single-precision stepping).
  Ogre::Vector3 previous = CurvePoint(0.0f);
  float length = 0.0f;
  for (float t = 0.1f; t < 1.0000009536743164f; t += 0.05f) {
    const Ogre::Vector3 p = CurvePoint(t);
    length += (p - previous).length();
    previous = p;
  }
  m_SegmentLength = length;

  // Normalised cumulative arc length at the parameter steps; the last entry
  // is 1 by definition.
  m_ArcTable.clear();
  previous = CurvePoint(0.0f);
  float cumulative = 0.0f;
  // Entry 0 is always 0; entries are divided by the 19-chord length above rather than by this
  // loop's own total, which is why the last one is set to 1 directly.
  for (unsigned int i = 0; i <= m_SampleCount; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(m_SampleCount);
    const Ogre::Vector3 p = CurvePoint(t);
    cumulative += (p - previous).length();
    previous = p;
    m_ArcTable.push_back(i == m_SampleCount ? 1.0f : cumulative / m_SegmentLength);
  }
}

// Returns the end control point, leaving m_Tangent as it was, when there are no samples or local
// exceeds every table entry. With 10 samples, table[3] = 0.28, table[4] = 0.38 and local 0.33 give
// i = 4 and t = (0.5 + 3) / 10 = 0.35.
Ogre::Vector3 CSplinePath::Interpolate(float local) {
  if (m_SampleCount == 0) return m_Control[2];
  size_t i = 1;
  while (i <= m_SampleCount && i < m_ArcTable.size() && m_ArcTable[i] < local) ++i;
  if (i > m_SampleCount || i >= m_ArcTable.size()) return m_Control[2];

  // Piecewise-linear inverse of the arc-length table.
  const float t = ((local - m_ArcTable[i - 1]) / (m_ArcTable[i] - m_ArcTable[i - 1]) +
                   static_cast<float>(i - 1)) /
                  static_cast<float>(m_SampleCount);
  const Ogre::Vector3 point = CurvePoint(t);
  // Backward difference over 0.01 of the parameter; near t = 0 it samples the same cubic just
  // before the segment start.
  m_Tangent = point - CurvePoint(t - 0.01f);
  if (m_Tangent.length() > 0.0f) m_Tangent.normalise();
  return point;
}

// Both candidates have a zero dot product with v; the test picks the one that cannot vanish, so
// the result is a unit vector for every nonzero v.
Ogre::Vector3 GetPerpendicular(const Ogre::Vector3& v) {
  Ogre::Vector3 w = std::fabs(v.x) > std::fabs(v.z) ? Ogre::Vector3(-v.y, v.x, 0.0f)
                                                    : Ogre::Vector3(0.0f, -v.z, v.y);
  if (w.length() > 0.0f) w.normalise();
  return w;
}

// Two passes: counting sizes the vertex array, filling copies positions and offset indices. With a
// sub-mesh of 100 own vertices followed by shared ones, the shared block lands at 100 and every
// sub-mesh using it adds 100 to its indices.
void GetMeshVerticesAndIndices(const Ogre::Vector3& position, const Ogre::Quaternion& orientation,
                               const Ogre::Vector3& scale, const Ogre::MeshPtr& mesh,
                               std::vector<Ogre::Vector3>& vertices, std::vector<uint32_t>& indices) {
  const unsigned short subMeshes = mesh->getNumSubMeshes();

  // Counts; shared vertices count once.
  size_t vertexCount = 0, indexCount = 0;
  bool sharedCounted = false;
  for (unsigned short s = 0; s < subMeshes; ++s) {
    const Ogre::SubMesh* sub = mesh->getSubMesh(s);
    if (sub->useSharedVertices) {
      if (!sharedCounted && mesh->sharedVertexData) {
        vertexCount += mesh->sharedVertexData->vertexCount;
        sharedCounted = true;
      }
    } else if (sub->vertexData) {
      vertexCount += sub->vertexData->vertexCount;
    }
    if (sub->indexData) indexCount += sub->indexData->indexCount;
  }

  std::vector<Ogre::Vector3> outVertices(vertexCount);
  std::vector<uint32_t> outIndices;
  outIndices.reserve(indexCount);

  size_t next = 0;           // where the next vertices go
  size_t sharedOffset = 0;   // where the shared vertices went
  bool sharedTaken = false;
  for (unsigned short s = 0; s < subMeshes; ++s) {
    const Ogre::SubMesh* sub = mesh->getSubMesh(s);
    const Ogre::VertexData* vertexData = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
    size_t offset = next;
    bool take = vertexData != nullptr;
    if (sub->useSharedVertices) {
      if (sharedTaken) {
        offset = sharedOffset;
        take = false;
      } else if (vertexData) {
        sharedTaken = true;
        sharedOffset = next;
      }
    }

    if (take) {
      const Ogre::VertexElement* element =
          vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
      if (element) {
        Ogre::HardwareVertexBufferSharedPtr buffer =
            vertexData->vertexBufferBinding->getBuffer(element->getSource());
        const auto* bytes = static_cast<const unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
        bytes += vertexData->vertexStart * buffer->getVertexSize();
        for (size_t j = 0; j < vertexData->vertexCount; ++j, bytes += buffer->getVertexSize()) {
          float* p = nullptr;
          element->baseVertexPointerToElement(const_cast<unsigned char*>(bytes), &p);
          const Ogre::Vector3 local(p[0], p[1], p[2]);
          // Scale first, then rotate, then translate into the world.
          outVertices[next + j] = orientation * (local * scale) + position;
        }
        buffer->unlock();
      }
      // Advances even when no position element was found, which keeps later offsets aligned with
      // the counting pass.
      next += vertexData->vertexCount;
    }

    const Ogre::IndexData* indexData = sub->indexData;
    if (!indexData || !indexData->indexBuffer || indexData->indexCount == 0) continue;
    Ogre::HardwareIndexBufferSharedPtr indexBuffer = indexData->indexBuffer;
    // Drops a trailing partial triangle: 8 indices give 6.
    const size_t triangleIndices = indexData->indexCount / 3 * 3;
    const void* raw = indexBuffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY);
    if (indexBuffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT) {
      const uint32_t* in = static_cast<const uint32_t*>(raw) + indexData->indexStart;
      for (size_t j = 0; j < triangleIndices; ++j) outIndices.push_back(in[j] + static_cast<uint32_t>(offset));
    } else {
      const uint16_t* in = static_cast<const uint16_t*>(raw) + indexData->indexStart;
      for (size_t j = 0; j < triangleIndices; ++j) outIndices.push_back(in[j] + static_cast<uint32_t>(offset));
    }
    indexBuffer->unlock();
  }

  // The outputs are replaced only at the end, so an exception thrown earlier leaves the caller's
  // vectors as they were.
  vertices.swap(outVertices);
  indices.swap(outIndices);
}
