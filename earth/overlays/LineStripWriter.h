// Thick lines of constant screen width. Every point of a polyline becomes
// four vertices at the same position that carry the directions of the
// segments arriving at and leaving the point and two corner flags; the
// vertex program of the line material pushes them apart across the line by
// "line_width". CreateLineRenderOperation makes the buffers of one
// CLineRenderable; CLineStripWriter fills them from polylines.
#pragma once

#include <OgreRenderOperation.h>
#include <OgreVector.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/Fonts/LineRenderable.h"

// Buffers for pointCount points: an indexed triangle strip with 16-bit
// indices (room for 4 x pointCount + 1002), vertex source 0 (position,
// arriving direction as normal, leaving direction as tangent, corner flags
// as texture set 0, packed colour) and source 1 (texture set 1), each with
// room for 4 x pointCount vertices. A negative count is taken as 0.
void CreateLineRenderOperation(Ogre::RenderOperation& op, int pointCount);

// A line renderable that owns the buffers of CreateLineRenderOperation for
// pointCount points.
class CLineStripRenderable : public CLineRenderable {
 public:
  CLineStripRenderable(const std::string& baseName, int pointCount);
};

namespace Ogre {
class Pass;
}

// Dashes the lines of a pass: "Dash.png" on its first texture unit (point
// sampled, wrapped), the unit's alpha times the vertex colour's, and the
// dash length as "tc_scale" where the vertex program declares it.
void ApplyDashPattern(Ogre::Pass* pass, float dashLength);

class CLineStripWriter {
 public:
  // Locks the renderable's buffers for writing (discarding their content).
  CLineStripWriter(CLineRenderable* renderable, float minSegmentLength);
  ~CLineStripWriter();
  CLineStripWriter(const CLineStripWriter&) = delete;
  CLineStripWriter& operator=(const CLineStripWriter&) = delete;

  // Starts a polyline at the point; writes nothing.
  void MoveTo(const Ogre::Vector3& point, const Ogre::Vector2& uv);
  // Adds the segment from the previous point. A point closer than the
  // minimum segment length is dropped. A point that would not fit into the
  // buffers (or past the reach of 16-bit indices) is refused: nothing is
  // written, Overflowed() becomes true and false is returned.
  bool AddPoint(const Ogre::Vector3& point, const uint32_t& colour, const Ogre::Vector2& uv);
  // Unlocks the buffers and stores the vertex and index counts written.
  void Finish();

  bool Overflowed() const { return m_Overflow; }
  int VerticesWritten() const { return m_LastIndex + 1; }
  size_t IndicesWritten() const { return m_pIndexStart ? static_cast<size_t>(m_pIndex - m_pIndexStart) : 0; }

 private:
  void EmitVertices(const uint32_t& colour, const Ogre::Vector3& target, const Ogre::Vector3& position,
                    bool join, const Ogre::Vector2& uv);
  bool HasRoom(size_t vertices, size_t indices) const;

  Ogre::RenderOperation m_Op;
  float* m_pVertex = nullptr;
  uint16_t* m_pIndexStart = nullptr;
  uint16_t* m_pIndex = nullptr;
  float* m_pTexCoords = nullptr;
  float m_MinSegmentLength;
  int m_LastIndex = -1;
  Ogre::Vector2 m_PrevUV = Ogre::Vector2::ZERO;
  Ogre::Vector3 m_PrevPoint = Ogre::Vector3::ZERO;
  size_t m_VertexCapacity = 0;
  size_t m_IndexCapacity = 0;
  bool m_Overflow = false;
};
