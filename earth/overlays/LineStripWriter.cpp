/*
 * Builds line strips from 3D points. CreateLineRenderOperation sizes a two-stream vertex layout
 * and a 16-bit index buffer for a point count. CLineStripWriter locks those buffers, turns each
 * accepted point into four vertices, and on Finish unlocks them and records how much was written.
 * Each vertex carries its position, the segment direction with a side sign in the normal and
 * tangent slots, an (end, side) pair and a packed colour. MoveTo starts a new run, and a run that
 * doesn't continue the last one is joined by two degenerate bridge indices.
 */
#include "earth/overlays/LineStripWriter.h"

#include <OgreHardwareBufferManager.h>
#include <OgreHardwareIndexBuffer.h>
#include <OgreHardwareVertexBuffer.h>
#include <OgrePass.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cstring>

#include "Engine/util/MaterialUtils.h"

namespace {

constexpr size_t kFloatsPerVertex = 12;  // 48 bytes: 11 floats and a packed colour
// These indices go beyond the four per point and are reserved for the two-index bridges between
// runs.
constexpr size_t kBridgeIndices = 1002;
constexpr size_t kMaxVertices = 65536;   // reach of 16-bit indices

}  // namespace

// Vertex buffers get at least one vertex even for zero points, while vertexCount is four per
// point, so 0 points yields a one-vertex buffer with count 0.
void CreateLineRenderOperation(Ogre::RenderOperation& op, int pointCount) {
  const size_t points = static_cast<size_t>(std::max(pointCount, 0));
  const size_t vertices = std::max<size_t>(4 * points, 1);
  Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();

  op.vertexData = new Ogre::VertexData();
  op.vertexData->vertexStart = 0;
  op.vertexData->vertexCount = 4 * points;
  Ogre::VertexDeclaration* decl = op.vertexData->vertexDeclaration;
  size_t offset = 0;
  // The stream 0 layout matches kFloatsPerVertex: position, normal and tangent of three floats
  // each, two uv floats, then the colour as four normalised bytes in the twelfth float.
  offset += decl->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_POSITION).getSize();
  offset += decl->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_NORMAL).getSize();
  offset += decl->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_TANGENT).getSize();
  offset += decl->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0).getSize();
  decl->addElement(0, offset, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE);
  // Stream 1 carries a separate texture coordinate per vertex, which the writer fills from each
  // point's uv.
  decl->addElement(1, 0, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 1);

  auto vb0 = buffers.createVertexBuffer(kFloatsPerVertex * sizeof(float), vertices,
                                        Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
  auto vb1 = buffers.createVertexBuffer(2 * sizeof(float), vertices,
                                        Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
  op.vertexData->vertexBufferBinding->setBinding(0, vb0);
  op.vertexData->vertexBufferBinding->setBinding(1, vb1);

  op.indexData = new Ogre::IndexData();
  op.indexData->indexStart = 0;
  op.indexData->indexCount = 0;
  op.indexData->indexBuffer =
      buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, 4 * points + kBridgeIndices,
                                Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
  // Everything is drawn as one triangle strip; runs are joined by repeated indices rather than by
  // separate draws.
  op.operationType = Ogre::RenderOperation::OT_TRIANGLE_STRIP;
  op.useIndexes = true;
}

CLineStripRenderable::CLineStripRenderable(const std::string& baseName, int pointCount)
    : CLineRenderable(baseName) {
  CreateLineRenderOperation(mRenderOp, pointCount);
}

// Locks the buffers only when stream 0 has the 48-byte stride; otherwise m_pVertex stays null and
// AddPoint refuses every point. Vertex capacity is capped at 65536 and also by stream 1's size.
CLineStripWriter::CLineStripWriter(CLineRenderable* renderable, float minSegmentLength)
    : m_MinSegmentLength(minSegmentLength) {
  if (renderable) renderable->getRenderOperation(m_Op);
  Ogre::VertexData* vertexData = m_Op.vertexData;
  if (!vertexData) return;
  Ogre::VertexBufferBinding* binding = vertexData->vertexBufferBinding;
  if (!binding->isBufferBound(0)) return;
  const Ogre::HardwareVertexBufferSharedPtr& vb0 = binding->getBuffer(0);
  if (vb0->getVertexSize() != kFloatsPerVertex * sizeof(float)) return;
  m_VertexCapacity = std::min(vb0->getNumVertices(), kMaxVertices);
  m_pVertex = static_cast<float*>(vb0->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  // Indices are written only into a 16-bit buffer; without one, vertices are still written.
  if (m_Op.indexData && m_Op.indexData->indexBuffer &&
      m_Op.indexData->indexBuffer->getType() == Ogre::HardwareIndexBuffer::IT_16BIT) {
    m_IndexCapacity = m_Op.indexData->indexBuffer->getNumIndexes();
    m_pIndexStart = static_cast<uint16_t*>(m_Op.indexData->indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    m_pIndex = m_pIndexStart;
  }
  if (binding->getBufferCount() > 1 && binding->isBufferBound(1)) {
    const Ogre::HardwareVertexBufferSharedPtr& vb1 = binding->getBuffer(1);
    m_VertexCapacity = std::min(m_VertexCapacity, vb1->getNumVertices());
    m_pTexCoords = static_cast<float*>(vb1->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  }
}

// Unlocks whatever is still locked.
CLineStripWriter::~CLineStripWriter() { Finish(); }

// Starts a new run without writing anything; the next point far enough away draws from here.
void CLineStripWriter::MoveTo(const Ogre::Vector3& point, const Ogre::Vector2& uv) {
  m_PrevPoint = point;
  m_PrevUV = uv;
}

// m_LastIndex + 1 is the number of vertices written so far.
bool CLineStripWriter::HasRoom(size_t vertices, size_t indices) const {
  const size_t written = static_cast<size_t>(m_LastIndex + 1);
  if (written + vertices > m_VertexCapacity) return false;
  if (m_pIndexStart && IndicesWritten() + indices > m_IndexCapacity) return false;
  return true;
}

// Points within m_MinSegmentLength of the previous one are dropped but still count as success.
// Example: the first segment writes vertices 0 to 3 at the previous point and 4 to 7 at the new
// one. A following point that continues the run bends vertices 4 to 7 toward the new direction and
// appends 8 to 11. Returns false and sets m_Overflow when the buffers lack room.
bool CLineStripWriter::AddPoint(const Ogre::Vector3& point, const uint32_t& colour, const Ogre::Vector2& uv) {
  if (!m_pVertex) return false;
  if (point.distance(m_PrevPoint) <= m_MinSegmentLength) return true;

  if (m_LastIndex < 0) {
    if (!HasRoom(8, 8)) {
      m_Overflow = true;
      return false;
    }
    EmitVertices(colour, point, m_PrevPoint, false, m_PrevUV);
    EmitVertices(colour, point, point, false, uv);
  } else {
    const float* last = m_pVertex + static_cast<size_t>(m_LastIndex) * kFloatsPerVertex;
    const Ogre::Vector3 lastPosition(last[0], last[1], last[2]);
    // After a MoveTo, the previous point lies away from the last written vertex, so a new run
    // starts. It is bridged by repeating the last index and the new run's first index, which
    // yields degenerate triangles.
    if (m_PrevPoint.distance(lastPosition) > m_MinSegmentLength) {
      if (!HasRoom(8, 10)) {
        m_Overflow = true;
        return false;
      }
      if (m_pIndex) {
        *m_pIndex++ = static_cast<uint16_t>(m_LastIndex);
        *m_pIndex++ = static_cast<uint16_t>(m_LastIndex + 1);
      }
      EmitVertices(colour, point, m_PrevPoint, false, m_PrevUV);
      EmitVertices(colour, point, point, false, uv);
    } else {
      if (!HasRoom(4, 4)) {
        m_Overflow = true;
        return false;
      }
      EmitVertices(colour, point, point, true, uv);
    }
  }
  m_PrevPoint = point;
  m_PrevUV = uv;
  return true;
}

// d is the segment direction from the previous point to the target. Corners with side 1 get -d and
// corners with side 0 get +d, in both the normal and tangent slots, and the (end, side) pair goes
// to the uv slots.
void CLineStripWriter::EmitVertices(const uint32_t& colour, const Ogre::Vector3& target,
                                    const Ogre::Vector3& position, bool join, const Ogre::Vector2& uv) {
  const Ogre::Vector3 d = target - m_PrevPoint;
  // When continuing a run, the last four vertices' tangents are rewritten to the new segment's
  // direction with their side signs kept, so those corners hold the old direction in the normal
  // and the new one in the tangent.
  if (join && m_LastIndex > 0) {
    for (int k = 0; k < 4; ++k) {
      float* v = m_pVertex + static_cast<size_t>(m_LastIndex - 3 + k) * kFloatsPerVertex;
      const float sign = (k % 2 == 0) ? -1.0f : 1.0f;  // side 1 first
      v[6] = sign * d.x;
      v[7] = sign * d.y;
      v[8] = sign * d.z;
    }
  }
  const int first = m_LastIndex + 1;
  if (m_pTexCoords) {
    for (int k = 0; k < 4; ++k) {
      float* t = m_pTexCoords + static_cast<size_t>(first + k) * 2;
      t[0] = uv.x;
      t[1] = uv.y;
    }
  }
  if (m_pIndex) {
    for (int k = 0; k < 4; ++k) *m_pIndex++ = static_cast<uint16_t>(first + k);
  }
  static const float kCorners[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};  // (end, side)
  for (int k = 0; k < 4; ++k) {
    float* v = m_pVertex + static_cast<size_t>(first + k) * kFloatsPerVertex;
    const float sign = kCorners[k][1] > 0 ? -1.0f : 1.0f;
    v[0] = position.x;
    v[1] = position.y;
    v[2] = position.z;
    v[3] = v[6] = sign * d.x;
    v[4] = v[7] = sign * d.y;
    v[5] = v[8] = sign * d.z;
    v[9] = kCorners[k][0];
    v[10] = kCorners[k][1];
    // The colour's bytes are copied unchanged into the twelfth float slot.
    std::memcpy(&v[11], &colour, sizeof(uint32_t));
  }
  m_LastIndex += 4;
}

// Calling this twice does no harm: pointers are cleared after unlocking, and the recorded counts
// are those actually written.
void CLineStripWriter::Finish() {
  if (m_pVertex) {
    Ogre::VertexBufferBinding* binding = m_Op.vertexData->vertexBufferBinding;
    binding->getBuffer(0)->unlock();
    if (m_pTexCoords) binding->getBuffer(1)->unlock();
    m_Op.vertexData->vertexCount = static_cast<size_t>(m_LastIndex + 1);
    m_pVertex = nullptr;
    m_pTexCoords = nullptr;
  }
  if (m_pIndexStart) {
    m_Op.indexData->indexBuffer->unlock();
    m_Op.indexData->indexCount = IndicesWritten();
    m_pIndexStart = nullptr;
    m_pIndex = nullptr;
  }
}

// Uses the first texture unit, or creates one, for Dash.png with no filtering and wrapped
// addressing. Colour comes from the vertex diffuse, and alpha is the texture's alpha times the
// current alpha. dashLength goes to the vertex program as tc_scale.
void ApplyDashPattern(Ogre::Pass* pass, float dashLength) {
  if (!pass) return;
  Ogre::TextureUnitState* unit =
      pass->getNumTextureUnitStates() > 0 ? pass->getTextureUnitState(0) : pass->createTextureUnitState();
  if (unit->getTextureName() != "Dash.png") unit->setTextureName("Dash.png", Ogre::TEX_TYPE_2D);
  unit->setTextureFiltering(Ogre::TFO_NONE);
  unit->setTextureAddressingMode(Ogre::TextureUnitState::TAM_WRAP);
  unit->setColourOperationEx(Ogre::LBX_SOURCE1, Ogre::LBS_DIFFUSE);
  unit->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_CURRENT);
  if (pass->hasVertexProgram()) SetGpuParameterIfPresent(pass->getVertexProgramParameters(), "tc_scale", dashLength);
}
