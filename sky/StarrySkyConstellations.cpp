// The constellations of the starry sky: loading them from the constellation
// file, and the three objects built of all of them together (the figure
// stars, the figure lines and the boundary lines), each one static buffer
// and one draw.
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "Engine/Fonts/LineRenderable.h"
#include "Engine/Picker/ObjectPicker.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "sky/Constellation.h"
#include "sky/ConstellationImage.h"
#include "sky/ConstellationFile.h"
#include "sky/StarrySky.h"

namespace {

const char* const kFile = "constellations.bin";
const char* const kFigureStarsName = "StarrySky_ConStars_SS";
const char* const kFigureStarTexture = "Star02.dds";
// Each object's quads are drawn with 16-bit indices.
const size_t kMaxQuads = 65536 / 4;

// Sets a vertex-program constant on the line material only when the pass exists, has a vertex
// program and declares the name. Null lines, a missing pass and an undeclared constant all make it
// do nothing.
void SetLineConstant(CLineRenderable* lines, const char* name, const float* values, size_t count) {
  Ogre::Pass* pass = lines ? FirstPass(lines->getMaterial()) : nullptr;
  if (!pass || !pass->hasVertexProgram()) return;
  const Ogre::GpuProgramParametersSharedPtr& params = pass->getVertexProgramParameters();
  if (params->_findNamedConstantDefinition(name)) params->setNamedConstant(name, values, count, 1);
}

void SetLineColour(CLineRenderable* lines, const Ogre::ColourValue& colour) {
  const float rgba[4] = {colour.r, colour.g, colour.b, colour.a};
  SetLineConstant(lines, "color", rgba, 4);
}

// Writes four corners, each a position followed by a direction: a and b carry +d, then b and a
// carry −d. That is 6 floats per vertex, matching the 24-byte position and normal layout of
// CreateLineRenderOperation.
void WriteQuad(float*& out, const Ogre::Vector3& a, const Ogre::Vector3& b, const Ogre::Vector3& d) {
  const Ogre::Vector3 corners[4][2] = {{a, d}, {b, d}, {b, -d}, {a, -d}};
  for (const auto& corner : corners) {
    for (const Ogre::Vector3& v : corner) {
      *out++ = v.x;
      *out++ = v.y;
      *out++ = v.z;
    }
  }
}

// Two triangles per quad: (k, k+1, k+2) and (k, k+2, k+3). Example: segment 5 gives k 20, so 20 21
// 22 20 22 23. Segments are capped at kMaxQuads so 4·segment + 3 fits 16 bits.
void WriteQuadIndices(uint16_t*& out, size_t segment) {
  const uint16_t k = static_cast<uint16_t>(4 * segment);
  const uint16_t pattern[6] = {k, uint16_t(k + 1), uint16_t(k + 2), k, uint16_t(k + 2), uint16_t(k + 3)};
  std::memcpy(out, pattern, sizeof(pattern));
  out += 6;
}

}  // namespace

// The stars must be set up first, since the figures index m_Stars. If the file fails to load, the
// objects are still created from an empty set, and each one then skips its buffers.
void CStarrySky::InitConstellations(Ogre::SceneManager* artworkScene) {
  if (!m_bStarsInitialised) {
    LogLine(std::string(__PRETTY_FUNCTION__) + ": CStarrySky::InitStars should be called first.");
    return;
  }
  // Without the file the sky goes on without constellations; there is then
  // no artwork to give either.
  if (LoadConstellations()) {
    // Constellations without artwork take their centre from their stars.
    AttachConstellationImages(artworkScene);
  }
  CreateStarrySkyModeStars();
  CreateConstellationStars();
  CreateConstellationLines();
  CreateConstellationBoundaries();
  // The boundary lines take the stored visibility; the figure lines and stars set theirs as they
  // are made.
  if (m_pBoundaryLines) m_pBoundaryLines->setVisible(m_BoundariesVisible);
  m_bConstellationsReady = true;
  UpdateVisibility();
}

void CStarrySky::ClearConstellations() {
  // The picker may still hold a constellation as a pick object: its artwork
  // and its links to other constellations go now, not with the last holder.
  for (auto& [key, constellation] : m_Constellations) {
    constellation->m_pImage.reset();
    constellation->m_bImageAttached = false;
    constellation->m_LinkedConstellations.clear();
  }
  // The map was emptied of artwork and links first, so a constellation the picker still holds
  // keeps no images or cross-links.
  m_Constellations.clear();
}

bool CStarrySky::LoadConstellations() {
  // Cleared before reading, so a failed read leaves no constellations rather than old ones.
  ClearConstellations();
  std::vector<char> bytes;
  try {
    bytes = LoadStringsFromFile(kFile, LoadAsBytes);
  } catch (const Ogre::Exception& e) {
    LogLine(std::string(kFile) + " not read (" + e.getDescription() + "): the sky goes on without constellations.");
    return false;
  }
  return LoadConstellations(bytes);
}

bool CStarrySky::LoadConstellations(const std::vector<char>& bytes) {
  ClearConstellations();
  std::vector<confile::Constellation> records;
  std::string error;
  // Read validates the star indices against m_Stars.size(); on failure nothing is added and the
  // reason is logged.
  if (!confile::Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), m_Stars.size(), records,
                     error)) {
    LogLine(std::string(kFile) + " refused (" + error + "): the sky goes on without constellations.");
    return false;
  }
  for (confile::Constellation& record : records) {
    // Keys get the "CON_" prefix; a later record with the same name is skipped.
    const std::string key = "CON_" + record.name;
    if (m_Constellations.count(key)) continue;  // the first record of a name holds
    auto constellation = std::make_shared<CConstellation>(key, m_pSceneManager, this);
    constellation->m_Figures[0] = std::move(record.figures[0]);
    constellation->m_Figures[1] = std::move(record.figures[1]);
    for (const auto& [ra, dec] : record.boundary) constellation->AddBoundaryPoint(ra, dec);
    m_Constellations.emplace(key, std::move(constellation));
  }
  return true;
}

// Builds one billboard quad per star used by the figure set of the current mode, taking each star
// once in index order. Mode 0 draws none. Star sizes scale between the brightest star of the sky
// and the faintest star of either figure set, so sizes do not change with the mode.
void CStarrySky::CreateConstellationStars() {
  DestroyStarEntity(m_pConstellationStars);
  if (!m_pSceneManager || !m_pSkyNode) return;
  float faintest = -10.0f, brightest = 40.0f;
  for (const StarEntry& star : m_Stars) brightest = std::min(brightest, star.Magnitude());
  std::set<uint32_t> shown;
  if (m_ConstellationsMode != 0) {
    const int set = FigureSetOfMode(m_ConstellationsMode);
    for (const auto& entry : m_Constellations) {
      for (int s = 0; s < 2; ++s) {
        for (const auto& line : entry.second->m_Figures[s]) {
          for (uint32_t index : line) {
            // Indices past the star list are skipped.
            if (index >= m_Stars.size()) continue;
            if (s == set) shown.insert(index);
            faintest = std::max(faintest, m_Stars[index].Magnitude());
          }
        }
      }
    }
  }
  if (shown.empty()) return;
  // Over kMaxQuads stars, the lowest indices are kept.
  const size_t n = std::min(shown.size(), kMaxQuads);

  const std::string meshName = kFigureStarsName;
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(meshName, "General");
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexStart = 0;
  sub->vertexData->vertexCount = 4 * n;
  Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
  size_t offset = 0;
  // The vertex is 36 bytes: a float4 holding position and size, a 4-byte colour, and two float2
  // texture coordinates; the loop below writes that layout by hand.
  offset += declaration->addElement(0, offset, Ogre::VET_FLOAT4, Ogre::VES_POSITION).getSize();
  offset += declaration->addElement(0, offset, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE).getSize();
  offset += declaration->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0).getSize();
  offset += declaration->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 1).getSize();
  Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      offset, 4 * n, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
  sub->vertexData->vertexBufferBinding->setBinding(0, buffer);
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = 6 * n;
  sub->indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      Ogre::HardwareIndexBuffer::IT_16BIT, 6 * n, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);

  const float span = faintest - brightest;
  const float smin = m_StellbrookParameters.minScale, smax = m_StellbrookParameters.maxScale;
  static const float kCorners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  auto* out = static_cast<uint8_t*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  auto* indices = static_cast<uint16_t*>(sub->indexData->indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  size_t quad = 0;
  for (auto it = shown.begin(); quad < n; ++it, ++quad) {
    const StarEntry& star = m_Stars[*it];
    // Brightest maps to 1 and faintest to 0. Example: brightest −1, faintest 5, a star of
    // magnitude 2 gives (5 − 2)/6 = 0.5, halfway between minScale and maxScale. With a span of 0
    // every star takes the largest size.
    const float share = span > 0.0f ? (faintest - star.Magnitude()) / span : 1.0f;
    const float size = (share * (smax - smin) + smin) * m_ConstellationStarsMultiplier;
    const Ogre::Vector3 p = StarPosition(star.RightAscension(), star.Declination());
    const uint32_t colour = star.Colour();
    for (const auto& corner : kCorners) {
      // Position and size fill the first 16 bytes, and the corner values at index 5 and 6 become
      // texture coordinate 0. Texture coordinate 1 is zeroed.
      const float values[8] = {p.x, p.y, p.z, size, 0.0f, corner[0], corner[1], 0.0f};
      std::memcpy(out, values, 16);
      std::memcpy(out + 16, &colour, 4);
      std::memcpy(out + 20, values + 5, 8);
      std::memset(out + 28, 0, 8);
      out += 36;
    }
    const uint16_t b = static_cast<uint16_t>(4 * quad);
    // Triangles (b, b+1, b+2) and (b+2, b+3, b) cover the quad.
    const uint16_t pattern[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 3), b};
    std::memcpy(indices, pattern, sizeof(pattern));
    indices += 6;
  }
  sub->indexData->indexBuffer->unlock();
  buffer->unlock();

  const std::string materialName = meshName + "_material";
  CloneMaterial("StarrySkyBB", materialName, "General");
  sub->setMaterialName(materialName, "General");
  ApplyStarTexture(materialName, kFigureStarTexture);
  // An infinite bound keeps the sky object from being culled.
  mesh->_setBounds(Ogre::AxisAlignedBox::BOX_INFINITE, true);
  mesh->load();

  m_pConstellationStars = CreateSkyEntity(kFigureStarsName, meshName, 100, Ogre::SBT_ADD);
  // Shown when either display flag is set or star names are on.
  m_pConstellationStars->setVisible(m_bDisplay[0] || m_bDisplay[1] || m_bShowStarNames);
}

// Sizes the operation for a number of segments, with 4 vertices of 24 bytes and 6 indices each.
// The new vertex and index data go into op for the renderable that takes it.
void CStarrySky::CreateLineRenderOperation(Ogre::RenderOperation& op, size_t segments) {
  op.operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  op.useIndexes = true;
  op.vertexData = new Ogre::VertexData();
  op.vertexData->vertexStart = 0;
  op.vertexData->vertexCount = 4 * segments;
  Ogre::VertexDeclaration* declaration = op.vertexData->vertexDeclaration;
  declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  declaration->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
  op.vertexData->vertexBufferBinding->setBinding(
      0, Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
             24, 4 * segments, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY));
  op.indexData = new Ogre::IndexData();
  op.indexData->indexStart = 0;
  op.indexData->indexCount = 6 * segments;
  op.indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      Ogre::HardwareIndexBuffer::IT_16BIT, 6 * segments, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
}

// A polyline of n points has n − 1 segments; lines of 0 or 1 point add none. Example: a 5-point
// line gives 4.
size_t CStarrySky::SegmentCount(const std::vector<const std::vector<uint32_t>*>& polylines) {
  size_t segments = 0;
  for (const auto* line : polylines)
    if (line->size() >= 2) segments += line->size() - 1;
  return segments;
}

// Turns each pair of neighbouring stars into a quad, pulled in at both ends by m_LineIndent so the
// line stops short of the stars. Example: a segment 10 long with an indent of 2 runs from p1 + 2d
// to p2 − 2d, 6 long. Writing stops once capacity is reached.
void CStarrySky::FillFigureLines(Ogre::RenderOperation& op,
                                 const std::vector<const std::vector<uint32_t>*>& polylines) {
  const size_t capacity = op.vertexData->vertexCount / 4;
  Ogre::HardwareVertexBufferSharedPtr vertices = op.vertexData->vertexBufferBinding->getBuffer(0);
  auto* out = static_cast<float*>(vertices->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  auto* indices = static_cast<uint16_t*>(op.indexData->indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  size_t segment = 0;
  for (const auto* line : polylines) {
    for (size_t k = 1; k < line->size() && segment < capacity; ++k) {
      const uint32_t i = (*line)[k - 1], j = (*line)[k];
      if (i >= m_Stars.size() || j >= m_Stars.size()) continue;
      const Ogre::Vector3 p1 = StarPosition(m_Stars[i].RightAscension(), m_Stars[i].Declination());
      const Ogre::Vector3 p2 = StarPosition(m_Stars[j].RightAscension(), m_Stars[j].Declination());
      Ogre::Vector3 d = p2 - p1;
      const float length = d.length();
      if (length > 0.0f) d /= length;
      const float g = std::min(length, m_LineIndent);
      WriteQuad(out, p2 - g * d, p1 + g * d, d);
      WriteQuadIndices(indices, segment++);
    }
  }
  // Quads left over (a segment whose star was out of range) draw nothing.
  for (; segment < capacity; ++segment) {
    WriteQuad(out, Ogre::Vector3::ZERO, Ogre::Vector3::ZERO, Ogre::Vector3::ZERO);
    WriteQuadIndices(indices, segment);
  }
  op.indexData->indexBuffer->unlock();
  vertices->unlock();
}

// Each constellation's boundary is a closed ring: every corner joins the one before it, and the
// first joins the last. n corners give n segments, which is the count
// CreateConstellationBoundaries reserved.
void CStarrySky::FillBoundaryLines(Ogre::RenderOperation& op) {
  const size_t capacity = op.vertexData->vertexCount / 4;
  Ogre::HardwareVertexBufferSharedPtr vertices = op.vertexData->vertexBufferBinding->getBuffer(0);
  auto* out = static_cast<float*>(vertices->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  auto* indices = static_cast<uint16_t*>(op.indexData->indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  size_t segment = 0;
  for (const auto& entry : m_Constellations) {
    const auto& points = entry.second->m_BoundaryPoints;
    for (size_t k = 0; k < points.size() && segment < capacity; ++k) {
      const Ogre::Vector3& c = points[k];
      const Ogre::Vector3& previous = points[k == 0 ? points.size() - 1 : k - 1];
      Ogre::Vector3 d = c - previous;
      if (d.length() > 0.0f) d.normalise();
      WriteQuad(out, c, previous, d);
      WriteQuadIndices(indices, segment++);
    }
  }
  op.indexData->indexBuffer->unlock();
  vertices->unlock();
}

namespace {

// A line renderable of the sky with its own clone of "StarrySkyLines".
CLineRenderable* MakeSkyLines(const std::string& baseName, const std::string& material, float width,
                              float widthScale, const Ogre::ColourValue& colour, Ogre::SceneNode* node,
                              Ogre::uint16 priority) {
  // Each width field is applied through UpdateLineWidth as it is set, and once more after the
  // material is in place.
  auto* lines = new CLineRenderable(baseName);
  lines->m_Width = width;
  lines->UpdateLineWidth();
  lines->m_WidthScale = widthScale;
  lines->UpdateLineWidth();
  CloneMaterial("StarrySkyLines", material, "General");
  lines->setMaterial(material);
  lines->UpdateLineWidth();
  lines->setBoundingBox(Ogre::AxisAlignedBox::BOX_INFINITE);
  node->attachObject(lines);
  // Group 43; the priority orders the figure lines (30) and boundary lines (10) within it.
  lines->setRenderQueueGroupAndPriority(43, priority);
  if (Ogre::Pass* pass = FirstPass(lines->getMaterial())) {
    pass->setSceneBlending(Ogre::SBT_TRANSPARENT_ALPHA);
    pass->setDepthCheckEnabled(false);
    pass->setDepthWriteEnabled(false);
  }
  SetLineColour(lines, colour);
  const float zero = 0.0f;
  // Lines start with alpha 0 and stay unseen until SetLinesAlpha raises it.
  SetLineConstant(lines, "alpha", &zero, 1);
  return lines;
}

void DestroyLines(Ogre::SceneNode* node, CLineRenderable*& lines) {
  if (!lines) return;
  // Detached only when attached to the given node; the pointer is cleared after the delete so it
  // can be tested later.
  if (node && lines->getParentSceneNode() == node) node->detachObject(lines);
  delete lines;
  lines = nullptr;
}

}  // namespace

// Only the figure set of the current mode is drawn, with one quad per star pair, capped at
// kMaxQuads. No segments or mode 0 leaves no object.
void CStarrySky::CreateConstellationLines() {
  DestroyLines(m_pSkyNode, m_pConstellationLines);
  if (m_ConstellationsMode == 0 || !m_pSkyNode) return;
  const int set = FigureSetOfMode(m_ConstellationsMode);
  std::vector<const std::vector<uint32_t>*> polylines;
  for (const auto& entry : m_Constellations)
    for (const auto& line : entry.second->m_Figures[set]) polylines.push_back(&line);
  const size_t segments = std::min(SegmentCount(polylines), kMaxQuads);
  if (segments == 0) return;
  m_pConstellationLines = MakeSkyLines("StarrySkyLine", "ConstellationsLines", m_LineWidth, m_LineWidthScale,
                                       m_LineColour, m_pSkyNode, 30);
  Ogre::RenderOperation op;
  CreateLineRenderOperation(op, segments);
  FillFigureLines(op, polylines);
  m_pConstellationLines->setRenderOperation(op);
  m_pConstellationLines->setVisible(m_bDisplay[1]);
}

// Boundaries do not depend on the mode and are drawn for every constellation; one segment per
// corner, capped at kMaxQuads.
void CStarrySky::CreateConstellationBoundaries() {
  DestroyLines(m_pSkyNode, m_pBoundaryLines);
  if (!m_pSkyNode) return;
  size_t segments = 0;
  for (const auto& entry : m_Constellations) segments += entry.second->m_BoundaryPoints.size();
  segments = std::min(segments, kMaxQuads);
  // Without a boundary corner there is nothing to draw: no buffers of size 0.
  if (segments == 0) return;
  m_pBoundaryLines = MakeSkyLines("BoundariesLine", "BoundariesLines", m_BoundaryLineWidth, m_LineWidthScale,
                                  m_BoundaryColour, m_pSkyNode, 10);
  Ogre::RenderOperation op;
  CreateLineRenderOperation(op, segments);
  FillBoundaryLines(op);
  m_pBoundaryLines->setRenderOperation(op);
}

void CStarrySky::DestroyConstellations() {
  // The ready flag is cleared and visibility updated before the objects go, so nothing is shown
  // from objects being destroyed.
  m_bConstellationsReady = false;
  UpdateVisibility();
  DestroyConstellationObjects();
}

void CStarrySky::DestroyConstellationObjects() {
  DestroyLines(m_pSkyNode, m_pBoundaryLines);
  DestroyLines(m_pSkyNode, m_pConstellationLines);
  DestroyStarEntity(m_pStellbrookStars);
  DestroyStarEntity(m_pConstellationStars);
  ClearConstellations();
}

// Rebuilds the mode's stars and lines when ready; the boundaries are left as they are, since they
// do not depend on the mode.
void CStarrySky::SetConstellationsMode(int mode) {
  m_ConstellationsMode = mode;
  if (m_bConstellationsReady) {
    CreateStarrySkyModeStars();
    CreateConstellationStars();
    CreateConstellationLines();
  }
  // The star pick objects and names follow the figure set on show.
  if (CObjectPicker* picker = m_pPicker) {
    // Old pick objects and names are removed even when not ready, and new ones are made only when
    // ready.
    DestroyPickObjects();
    DestroyNames(false);
    if (m_bConstellationsReady) {
      CreatePickObjects(picker);
      CreateNames();
    }
  }
}

void CStarrySky::SetLinesAlpha(float alpha) {
  // Null line objects are skipped by SetLineConstant.
  for (CLineRenderable* lines : {m_pConstellationLines, m_pBoundaryLines}) SetLineConstant(lines, "alpha", &alpha, 1);
}

// Reapplies width, width scale and colour to each line object that exists, then the boundary
// visibility.
void CStarrySky::ApplyLineStyle() {
  const std::pair<CLineRenderable*, std::pair<float, Ogre::ColourValue>> styles[] = {
      {m_pConstellationLines, {m_LineWidth, m_LineColour}}, {m_pBoundaryLines, {m_BoundaryLineWidth, m_BoundaryColour}}};
  for (const auto& [lines, style] : styles) {
    if (!lines) continue;
    lines->m_Width = style.first;
    lines->m_WidthScale = m_LineWidthScale;
    lines->UpdateLineWidth();
    SetLineColour(lines, style.second);
  }
  if (m_pBoundaryLines) m_pBoundaryLines->setVisible(m_BoundariesVisible);
}
