/*
 * Builds and drives one constellation's artwork quad. Create makes a mesh of four corners and six
 * 16-bit indices, gives it a clone of the "ConstellationImage" material that carries the source
 * artwork's texture, and attaches it to the given node. SetPlacement registers the tuning links
 * and stores the centre, the size and the corners and indices that ReadSourceQuad took from a
 * source quad. UpdateVertices lays those corners on the sky around the centre, applying the tuned
 * offsets, rotation, scale and mirroring, and writes both buffers. UpdateBrightness steps the pass
 * brightness toward the in-view or out-of-view level each frame, and the destructor removes the
 * entity, node, mesh and material.
 */
#include "sky/ConstellationImage.h"

#include <OgreEntity.h>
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
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "sky/ArtworkPlacement.h"
#include "sky/Constellation.h"
#include "sky/StarrySky.h"

namespace {

// The mesh and the material clone are created in this resource group, and the destructor removes
// the mesh from the same group.
const char* const kGroup = "Stellbrook";
// Bytes per vertex: 12 for the float3 position, 8 for the float2 uv at offset 12 and 4 for the
// colour at offset 20, 24 in all. UpdateVertices packs vertices at this stride.
const size_t kVertexSize = 3 * 4 + 2 * 4 + 4;

// Reads the first `count` floats of an element of every vertex.
bool ReadElement(const Ogre::VertexData* data, Ogre::VertexElementSemantic semantic, size_t count,
                 std::vector<float>& out) {
  // Only element index 0 of the semantic is read. It must have at least `count` components with a
  // float base type, so a float3 position can serve a request for two floats.
  const Ogre::VertexElement* element = data->vertexDeclaration->findElementBySemantic(semantic, 0);
  if (!element || Ogre::VertexElement::getTypeCount(element->getType()) < count ||
      Ogre::VertexElement::getBaseType(element->getType()) != Ogre::VET_FLOAT1)
    return false;
  const Ogre::HardwareVertexBufferSharedPtr& buffer = data->vertexBufferBinding->getBuffer(element->getSource());
  if (!buffer) return false;
  const size_t stride = buffer->getVertexSize();
  // The buffer is read once, from vertexStart over vertexCount vertices at the buffer's stride.
  // Each vertex's leading floats are then copied from the element offset, so `out` holds `count`
  // floats per vertex, back to back.
  std::vector<uint8_t> bytes(stride * data->vertexCount);
  buffer->readData(stride * data->vertexStart, bytes.size(), bytes.data());
  out.resize(count * data->vertexCount);
  for (size_t v = 0; v < data->vertexCount; ++v)
    std::memcpy(&out[count * v], &bytes[v * stride + element->getOffset()], count * sizeof(float));
  return true;
}

}  // namespace

CConstellationImage::CConstellationImage(Ogre::SceneManager* sceneManager) : m_pSceneManager(sceneManager) {}

CConstellationImage::~CConstellationImage() {
  // The mesh name is taken while the entity still exists, because it is needed to remove the mesh
  // after the entity has been destroyed.
  if (m_pEntity) {
    const std::string mesh = m_pEntity->getMesh()->getName();
    m_pEntity->detachFromParent();
    if (m_pSceneManager) m_pSceneManager->destroyEntity(m_pEntity);
    Ogre::MeshManager::getSingleton().remove(mesh, kGroup);
    m_pEntity = nullptr;
  }
  // The node is unhooked from its parent first. Without a scene manager the node is not destroyed
  // and the pointer is only cleared.
  if (m_pNode) {
    if (Ogre::SceneNode* parent = m_pNode->getParentSceneNode()) parent->removeChild(m_pNode);
    if (m_pSceneManager) m_pSceneManager->destroySceneNode(m_pNode);
    m_pNode = nullptr;
  }
  // The clone made by Create is removed from the material manager, and the reset drops this
  // object's own reference to it.
  if (m_Material) Ogre::MaterialManager::getSingleton().remove(m_Material);
  m_Material.reset();
}

// Drops the first four characters of the key, then every whitespace character. A key of four
// characters or fewer yields an empty name, so "CON_" gives "StarrySky.Images.Constellations..".
std::string CConstellationImage::TuningPrefix(const std::string& key) {
  std::string name = key.size() > 4 ? key.substr(4) : std::string();
  name.erase(std::remove_if(name.begin(), name.end(), [](unsigned char c) { return std::isspace(c); }), name.end());
  return "StarrySky.Images.Constellations." + name + ".";
}

bool CConstellationImage::ReadSourceQuad(Ogre::Entity* source, std::vector<Corner>& corners,
                                         std::vector<uint16_t>& indices) {
  corners.clear();
  indices.clear();
  // Only the first submesh is read. It uses the mesh's shared vertex data when the submesh is
  // flagged to use it.
  if (!source || !source->getMesh() || source->getMesh()->getNumSubMeshes() == 0) return false;
  const Ogre::SubMesh* sub = source->getMesh()->getSubMesh(0);
  const Ogre::VertexData* data = sub->useSharedVertices ? source->getMesh()->sharedVertexData : sub->vertexData;
  const Ogre::IndexData* indexData = sub->indexData;
  // Anything other than exactly four vertices and six 16-bit indices is refused before any buffer
  // is read.
  if (!data || !indexData || !indexData->indexBuffer || data->vertexCount != kCorners ||
      indexData->indexCount != kIndices || indexData->indexBuffer->getType() != Ogre::HardwareIndexBuffer::IT_16BIT)
    return false;
  std::vector<float> positions, uvs;
  // Positions keep only x and y, because corners are used as offsets within the quad's own plane.
  // Any z component is ignored.
  if (!ReadElement(data, Ogre::VES_POSITION, 2, positions) || !ReadElement(data, Ogre::VES_TEXTURE_COORDINATES, 2, uvs))
    return false;
  std::vector<uint16_t> read(kIndices);
  indexData->indexBuffer->readData(indexData->indexStart * sizeof(uint16_t), kIndices * sizeof(uint16_t), read.data());
  // Each index must name one of the four corners, so UpdateVertices can write the indices
  // unchanged. A single index outside that range refuses the whole quad.
  for (uint16_t i : read)
    if (i >= kCorners) return false;
  // The outputs are filled only after every check has passed, so a false return leaves both
  // vectors empty.
  for (size_t v = 0; v < kCorners; ++v) corners.push_back({positions[2 * v], positions[2 * v + 1], uvs[2 * v], uvs[2 * v + 1]});
  indices = std::move(read);
  return true;
}

void CConstellationImage::Create(CConstellation* owner, const std::string& sourceMaterial, Ogre::SceneNode* node) {
  m_pOwner = owner;
  m_pNode = node;
  // The mesh, material and entity names all derive from the owner's key, so each live image needs
  // a distinct key.
  const std::string base = owner->m_Key + "_image";
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(base + "_mesh", kGroup);
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  // The vertex buffer is sized for four 24-byte vertices but left unwritten here. UpdateVertices
  // fills it, together with the index buffer.
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexStart = 0;
  sub->vertexData->vertexCount = kCorners;
  Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
  declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  declaration->addElement(0, 12, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
  declaration->addElement(0, 20, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE);
  sub->vertexData->vertexBufferBinding->setBinding(
      0, Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
             kVertexSize, kCorners, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY));
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = kIndices;
  sub->indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      Ogre::HardwareIndexBuffer::IT_16BIT, kIndices, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);

  const std::string material = base + "_material";
  // If the clone cannot be made, the submesh gets no material name here and m_Material stays
  // empty, so the destructor has nothing to remove.
  if (CloneMaterial("ConstellationImage", material, kGroup)) {
    m_Material = Ogre::MaterialManager::getSingleton().getByName(material, kGroup);
    Ogre::Pass* pass = FirstPass(m_Material);
    Ogre::Pass* from = FirstPass(Ogre::MaterialManager::getSingleton().getByName(
        sourceMaterial, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME));
    // Only texture unit 0 of the source's first pass is copied, into unit 0 of the clone; that
    // unit is created if the clone has none. A texture that is already loaded is shared directly;
    // otherwise its name is set as a 2D texture.
    if (pass && from && from->getNumTextureUnitStates() > 0) {
      Ogre::TextureUnitState* unit =
          pass->getNumTextureUnitStates() > 0 ? pass->getTextureUnitState(0) : pass->createTextureUnitState();
      const Ogre::TextureUnitState* source = from->getTextureUnitState(0);
      if (source->_getTexturePtr()) {
        unit->setTexture(source->_getTexturePtr());
      } else if (!source->getTextureName().empty()) {
        unit->setTextureName(source->getTextureName(), Ogre::TEX_TYPE_2D);
      }
    }
    sub->setMaterialName(material, kGroup);
  }
  // The bounds start empty. UpdateVertices replaces them with the box around the placed corners.
  mesh->_setBounds(Ogre::AxisAlignedBox::BOX_NULL, false);
  mesh->load();
  m_pEntity = m_pSceneManager->createEntity(base, base + "_mesh", kGroup);
  m_pEntity->setRenderQueueGroup(42);
  // The pass blends additively, weighted by source alpha, and neither tests nor writes depth, so
  // the artwork adds light and leaves the depth buffer untouched.
  if (Ogre::Pass* pass = FirstPass(m_pEntity)) {
    pass->setSceneBlending(Ogre::SBF_SOURCE_ALPHA, Ogre::SBF_ONE);
    pass->setDepthCheckEnabled(false);
    pass->setDepthWriteEnabled(false);
  }
  if (m_pNode) m_pNode->attachObject(m_pEntity);
  // This call returns at once unless m_bCreated is set and a full quad has been stored. The
  // buffers therefore hold data only after both conditions are met.
  UpdateVertices();
  ApplyBrightnessParams();
}

void CConstellationImage::SetPlacement(TuningControl* tuning, const Ogre::Vector3& centre, float size,
                                       std::vector<Corner> corners, std::vector<uint16_t> indices) {
  // The links are registered before the placement is stored. The new centre, size and corners take
  // effect at the next UpdateVertices call.
  ListenParameters(tuning);
  m_Centre = centre;
  m_Size = size;
  m_Corners = std::move(corners);
  m_Indices = std::move(indices);
}

void CConstellationImage::ListenParameters(TuningControl* tuning) {
  SetTuningControl(tuning);
  if (!tuning || !m_pOwner) return;
  const std::string p = TuningPrefix(m_pOwner->m_Key);
  // Defaults are zero for the offsets, the rotation and the reflection, and one for both scales.
  for (const auto& [key, value] : {std::pair<const char*, float>{"LatitudeOffset", 0.0f},
                                   {"LongitudeOffset", 0.0f}, {"Rotation", 0.0f}, {"ScaleX", 1.0f},
                                   {"ScaleY", 1.0f}, {"Reflect", 0.0f}})
    GetParameter(p + key, value);
  // The two offsets, the rotation and both scales arrive together through one link and trigger a
  // single rebuild.
  AddParameterLink(p + "LatitudeOffset", p + "LongitudeOffset", p + "Rotation", p + "ScaleX", p + "ScaleY",
                   [this](float latitude, float longitude, float rotation, float sx, float sy) {
                     m_LatitudeOffset = latitude;
                     m_LongitudeOffset = longitude;
                     m_Rotation = rotation;
                     m_ScaleX = sx;
                     m_ScaleY = sy;
                     UpdateVertices();
                   });
  AddParameterLink(p + "Reflect", [this](float value) {
    // Reflection is on when a finite value truncates to an odd integer. For example, 1.0 and -1.0
    // reflect, while 2.7 (truncated to 2) does not; NaN and infinity never reflect.
    m_bReflect = std::isfinite(value) && (static_cast<long long>(std::trunc(value)) & 1) != 0;
    UpdateVertices();
  });
}

void CConstellationImage::UpdateVertices() {
  // Nothing is written until the image is created, has an entity and holds exactly four corners
  // and six indices.
  if (!m_bCreated || !m_pEntity || m_Corners.size() != kCorners || m_Indices.size() != kIndices) return;
  Ogre::Vector3 c = m_Centre, r, v;
  // r and v start as the two axes that artwork::Axes gives for the centre.
  artwork::Axes(c, r, v);
  // The offsets apply in a fixed order, all in radians. First the whole frame turns about Z by the
  // longitude offset. Then c and v turn about r by the latitude offset. Finally r and v spin about
  // the centre's direction by the rotation.
  const Ogre::Quaternion q1(Ogre::Radian(m_LongitudeOffset), Ogre::Vector3::UNIT_Z);
  c = q1 * c;
  r = q1 * r;
  v = q1 * v;
  const Ogre::Quaternion q2(Ogre::Radian(m_LatitudeOffset), r);
  c = q2 * c;
  v = q2 * v;
  const Ogre::Quaternion q3(Ogre::Radian(m_Rotation), c.normalisedCopy());
  r = q3 * r;
  v = q3 * v;
  // Each corner is placed at c + sx·x·r + sy·y·v. For example, size 2, unit scales and corner
  // (0.5, -0.5) give c + r - v.
  const float sx = m_Size * m_ScaleX, sy = m_Size * m_ScaleY;
  // The colour is white unless the owner's sky supplies an image colour. Its four bytes fill the
  // UBYTE4_NORM element at offset 20.
  uint32_t colour = 0xFFFFFFFFu;
  if (m_pOwner && m_pOwner->m_pSky) colour = m_pOwner->m_pSky->m_ImageColour;
  Ogre::SubMesh* sub = m_pEntity->getMesh()->getSubMesh(0);
  Ogre::AxisAlignedBox box;
  uint8_t bytes[kCorners * kVertexSize];
  for (size_t k = 0; k < kCorners; ++k) {
    const Corner& corner = m_Corners[k];
    const Ogre::Vector3 p = c + sx * corner.x * r + sy * corner.y * v;
    // Reflection mirrors u only, so a corner with u 0.2 gets 0.8. The artwork flips left to right
    // while the quad itself stays in place.
    const float values[5] = {p.x, p.y, p.z, m_bReflect ? 1.0f - corner.u : corner.u, corner.v};
    std::memcpy(bytes + k * kVertexSize, values, sizeof(values));
    std::memcpy(bytes + k * kVertexSize + 20, &colour, 4);
    // The first corner seeds the box and the others grow it, so the mesh bounds cover exactly the
    // four placed points.
    if (k == 0) {
      box.setExtents(p, p);
    } else {
      box.merge(p);
    }
  }
  sub->vertexData->vertexBufferBinding->getBuffer(0)->writeData(0, sizeof(bytes), bytes, true);
  // The six indices accepted by ReadSourceQuad are rewritten on every rebuild along with the
  // vertices.
  sub->indexData->indexBuffer->writeData(0, kIndices * sizeof(uint16_t), m_Indices.data(), true);
  m_pEntity->getMesh()->_setBounds(box, false);
  // The node is flagged so its world bounds pick up the new mesh bounds.
  if (m_pNode) m_pNode->needUpdate();
}

// Moves m_Brightness toward the high level while m_InView is nonzero, and toward the low level
// otherwise.
void CConstellationImage::UpdateBrightness(float frameSeconds) {
  if (!m_pOwner || !m_pOwner->m_pSky) return;
  const float lo = m_pOwner->m_pSky->m_ImageBrightness[0], hi = m_pOwner->m_pSky->m_ImageBrightness[1];
  const float target = m_InView != 0.0f ? hi : lo;
  // Once the value has reached its target, the pass constant is left alone.
  if (m_Brightness == target) return;
  const float time = m_pOwner->m_pSky->m_ImageAnimationTime;
  // An animation time of 0 (or less) jumps to the target.
  const float step = time > 0.0f ? frameSeconds * m_Timer.m_Speed / time * (hi - lo) : std::fabs(hi - lo) + 1.0f;
  // The step crosses the whole lo-to-hi range within the animation time, scaled by the timer
  // speed. For example, lo 0.2, hi 1.0, a time of 2 s, speed 1 and 0.5 s frames give steps of 0.2,
  // so the target is reached in four frames.
  m_Brightness += m_InView != 0.0f ? step : -step;
  // The clamp stops the value at the target from either side, which is what makes an oversized
  // step land exactly on it.
  m_Brightness = std::clamp(m_Brightness, std::min(lo, hi), std::max(lo, hi));
  SetPassConstant(FirstPass(m_pEntity), "fixedBrightness", m_Brightness);
}

void CConstellationImage::ApplyBrightnessParams() {
  if (!m_pOwner || !m_pOwner->m_pSky) return;
  const CStarrySky& sky = *m_pOwner->m_pSky;
  // Both brightness levels and the sky's second and third image angles reach the shader together
  // in one vector.
  SetPassConstant(FirstPass(m_pEntity), "brightnessParams",
                  Ogre::Vector4(sky.m_ImageBrightness[0], sky.m_ImageBrightness[1], sky.m_ImageAngles[1],
                                sky.m_ImageAngles[2]));
}

void CConstellationImage::SetCameraDirection(const Ogre::Vector3& direction) {
  SetPassConstant(FirstPass(m_pEntity), "v3CameraDir", direction);
}
