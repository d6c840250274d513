// The pickable objects: the base class, mesh triangles and place spheres.
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMath.h>
#include <OgreMatrix4.h>
#include <OgreMesh.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>

#include <cmath>

#include "Engine/Picker/ObjectPicker.h"
#include "Engine/Picker/PickerMath.h"

namespace {

// Height reduction is skipped when the factor lies within this of 1.
const float kEpsilon = 1.1920929e-7f;

// Appends the positions of one vertex data block.
void CopyPositions(const Ogre::VertexData* data, std::vector<Ogre::Vector3>& out, size_t offset) {
  // Only float3 positions in a bound buffer are read; any other layout leaves the zeros
  // ReadGeometry filled in.
  const Ogre::VertexElement* element =
      data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
  if (!element || element->getType() != Ogre::VET_FLOAT3 ||
      !data->vertexBufferBinding->isBufferBound(element->getSource())) {
    return;
  }
  const Ogre::HardwareVertexBufferSharedPtr buffer =
      data->vertexBufferBinding->getBuffer(element->getSource());
  const size_t vertexSize = buffer->getVertexSize();
  const size_t available = buffer->getNumVertices();
  const unsigned char* base =
      static_cast<const unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
  // out must already hold offset + vertexCount entries; a block claiming more vertices than its
  // buffer holds leaves the rest zero.
  for (size_t i = 0; i < data->vertexCount && data->vertexStart + i < available; ++i) {
    const unsigned char* vertex = base + (data->vertexStart + i) * vertexSize;
    float* position = nullptr;
    element->baseVertexPointerToElement(const_cast<unsigned char*>(vertex), &position);
    out[offset + i] = Ogre::Vector3(position[0], position[1], position[2]);
  }
  buffer->unlock();
}

}  // namespace

// ---- CObject ----

CObjectPicker::CObject::CObject(const std::unordered_set<int>& ids) : m_IDs(ids) { UpdateTypes(); }

// Types resolve at construction; after changing m_IDs call UpdateTypes.
CObjectPicker::CObject::CObject(int id) : m_IDs({id}) { UpdateTypes(); }

CObjectPicker::CObject::~CObject() = default;

void CObjectPicker::CObject::SetHeightReduction(float, float) {}

int CObjectPicker::CObject::GetKind() { return KIND_OBJECT; }

void CObjectPicker::CObject::DrawDebugGeometry() {}

void CObjectPicker::CObject::UpdateTypes() {
  m_Types.clear();
  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  // Ids unknown to the database, or all ids without one, map to 0.
  for (int id : m_IDs) m_Types[id] = db ? db->GetObjectType(id) : 0;
}

// ---- CGeomObject ----

CObjectPicker::CGeomObject::CGeomObject(Ogre::Entity* entity, const std::unordered_set<int>& ids)
    : CObject(ids) {
  // Snapshot of the parent's derived transform; without a parent it stays at the origin with
  // identity.
  m_EntityName = entity->getName();
  ReadGeometry(entity);
  if (Ogre::Node* parent = entity->getParentNode()) {
    m_Position = parent->_getDerivedPosition();
    m_Scale = parent->_getDerivedScale();
    m_Orientation = parent->_getDerivedOrientation();
  }
}

CObjectPicker::CGeomObject::CGeomObject(Ogre::SceneNode* node, const std::unordered_set<int>& ids)
    : CObject(ids), m_pNode(node) {
  // Only the first attached entity is read; a node without one keeps a null bounding box, so
  // IsNearCursor always refuses it.
  for (unsigned short i = 0; i < node->numAttachedObjects(); ++i) {
    Ogre::MovableObject* attached = node->getAttachedObject(i);
    if (attached->getMovableType() == "Entity") {
      ReadGeometry(static_cast<Ogre::Entity*>(attached));
      break;
    }
  }
}

void CObjectPicker::CGeomObject::ReadGeometry(Ogre::Entity* entity) {
  // Bounds in mesh space; IsNearCursor moves the ray into this space instead.
  m_Bounds = entity->getBoundingBox();
  const Ogre::MeshPtr& mesh = entity->getMesh();
  if (!mesh) return;

  // Counts first: every own vertex block, the shared block once.
  bool usesShared = false;
  m_VertexCount = 0;
  m_IndexCount = 0;
  // Sizing pass, so m_Vertices is allocated once before any copy.
  for (unsigned short i = 0; i < mesh->getNumSubMeshes(); ++i) {
    const Ogre::SubMesh* sub = mesh->getSubMesh(i);
    if (sub->useSharedVertices) {
      usesShared = true;
    } else if (sub->vertexData) {
      m_VertexCount += sub->vertexData->vertexCount;
    }
    if (sub->indexData && sub->indexData->indexBuffer) m_IndexCount += sub->indexData->indexCount;
  }
  if (usesShared && mesh->sharedVertexData) m_VertexCount += mesh->sharedVertexData->vertexCount;

  m_Vertices.assign(m_VertexCount, Ogre::Vector3::ZERO);
  m_Indices.clear();
  m_Indices.reserve(m_IndexCount);

  // Own blocks go in submesh order; the shared block is copied once at its first use. Own 4,
  // shared 10, own 6 land at 0..3, 4..13, 14..19, so index 2 of the shared submesh becomes 6.
  size_t nextOffset = 0;
  size_t sharedOffset = 0;
  bool sharedCopied = false;
  for (unsigned short i = 0; i < mesh->getNumSubMeshes(); ++i) {
    const Ogre::SubMesh* sub = mesh->getSubMesh(i);
    size_t blockOffset = 0;
    size_t blockCount = 0;
    if (sub->useSharedVertices) {
      // A submesh without vertex data contributes no indices.
      if (!mesh->sharedVertexData) continue;
      if (!sharedCopied) {
        sharedOffset = nextOffset;
        CopyPositions(mesh->sharedVertexData, m_Vertices, sharedOffset);
        nextOffset += mesh->sharedVertexData->vertexCount;
        sharedCopied = true;
      }
      blockOffset = sharedOffset;
      blockCount = mesh->sharedVertexData->vertexCount;
    } else {
      if (!sub->vertexData) continue;
      blockOffset = nextOffset;
      blockCount = sub->vertexData->vertexCount;
      CopyPositions(sub->vertexData, m_Vertices, blockOffset);
      nextOffset += blockCount;
    }

    const Ogre::IndexData* indexData = sub->indexData;
    if (!indexData || !indexData->indexBuffer) continue;
    const Ogre::HardwareIndexBufferSharedPtr& buffer = indexData->indexBuffer;
    // Both 16-bit and 32-bit index buffers are read.
    const bool wide = buffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT;
    const void* data = buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY);
    const size_t available = buffer->getNumIndexes();
    for (size_t k = 0; k < indexData->indexCount; ++k) {
      const size_t at = indexData->indexStart + k;
      uint32_t index = 0;
      // Indices past the buffer's end read as 0.
      if (at < available) {
        index = wide ? static_cast<const uint32_t*>(data)[at] : static_cast<const uint16_t*>(data)[at];
      }
      // An index outside its block cannot name a vertex of this mesh; it is
      // pointed at the block's first vertex so no triangle reads past the copy.
      if (index >= blockCount) index = 0;
      m_Indices.push_back(static_cast<uint32_t>(blockOffset + index));
    }
    buffer->unlock();
  }
}

// Scale, then rotation, then translation; a live node is read again on each call.
std::vector<Ogre::Vector3> CObjectPicker::CGeomObject::WorldVertices() const {
  Ogre::Vector3 position = m_Position;
  Ogre::Vector3 scale = m_Scale;
  Ogre::Quaternion orientation = m_Orientation;
  if (m_pNode) {
    position = m_pNode->_getDerivedPosition();
    scale = m_pNode->_getDerivedScale();
    orientation = m_pNode->_getDerivedOrientation();
  }
  // Unlike GetPosition, which always calls HeightReduced, a factor of 1 skips the reduction here.
  const bool reduce = std::fabs(m_HeightFactor - 1.0f) > kEpsilon;
  std::vector<Ogre::Vector3> world(m_Vertices.size());
  for (size_t i = 0; i < m_Vertices.size(); ++i) {
    world[i] = orientation * (scale * m_Vertices[i]) + position;
    if (reduce) world[i] = picker_math::HeightReduced(world[i], m_EarthRadius, m_HeightFactor);
  }
  return world;
}

bool CObjectPicker::CGeomObject::IsNearCursor(const Ogre::Ray& ray, float, float) {
  // Null bounds, meaning no geometry, never count as near; infinite bounds always do.
  if (m_Bounds.isNull()) return false;
  if (m_Bounds.isInfinite()) return true;
  Ogre::Matrix4 world;
  if (m_pNode) {
    world = m_pNode->_getFullTransform();
  } else {
    world.makeTransform(m_Position, m_Scale, m_Orientation);
  }
  // The ray goes into mesh space; its direction comes from two transformed points, so scale
  // reaches it.
  const Ogre::Matrix4 inverse = world.inverse();
  const Ogre::Vector3 origin = inverse * ray.getOrigin();
  const Ogre::Vector3 ahead = inverse * (ray.getOrigin() + ray.getDirection());
  return Ogre::Math::intersects(Ogre::Ray(origin, ahead - origin), m_Bounds).first;
}

CObjectPicker::HitResult CObjectPicker::CGeomObject::Intersect(const Ogre::Ray& ray, float, float) {
  HitResult result;
  const std::vector<Ogre::Vector3> world = WorldVertices();
  // A trailing incomplete triangle is ignored.
  for (size_t i = 0; i + 2 < m_Indices.size(); i += 3) {
    const Ogre::Vector3& a = world[m_Indices[i]];
    const Ogre::Vector3& b = world[m_Indices[i + 1]];
    const Ogre::Vector3& c = world[m_Indices[i + 2]];
    const Ogre::Vector3 normal = Ogre::Math::calculateBasicFaceNormal(a, b, c);
    // Both faces count, so winding order does not matter.
    const auto hit = Ogre::Math::intersects(ray, a, b, c, normal, true, true);
    if (hit.first) {
      // The first triangle in index order, not the nearest.
      result.hit = true;
      result.point = ray.getOrigin() + ray.getDirection() * hit.second;
      break;
    }
  }
  return result;
}

Ogre::Vector3 CObjectPicker::CGeomObject::GetPosition() {
  const Ogre::Vector3 position = m_pNode ? m_pNode->_getDerivedPosition() : m_Position;
  return picker_math::HeightReduced(position, m_EarthRadius, m_HeightFactor);
}

void CObjectPicker::CGeomObject::SetHeightReduction(float earthRadius, float factor) {
  m_EarthRadius = earthRadius;
  m_HeightFactor = factor;
}

int CObjectPicker::CGeomObject::GetKind() { return KIND_GEOM; }

// ---- CSphereObject ----

CObjectPicker::CSphereObject::CSphereObject(int id, EarthObject* record, float radius,
                                            const Ogre::Vector3& centre)
    : CObject(id), m_pRecord(record), m_Sphere(centre, radius) {}

// The ray is ignored: any marked or caption-showing place gets the exact test.
bool CObjectPicker::CSphereObject::IsNearCursor(const Ogre::Ray&, float, float) {
  return m_pRecord->marked || m_pRecord->captionShown;
}

CObjectPicker::HitResult CObjectPicker::CSphereObject::Intersect(const Ogre::Ray& ray, float, float) {
  HitResult result;
  // Only a sphere ahead of the origin (positive distance) counts; the point reported is the
  // centre, not where the ray enters.
  const auto hit = Ogre::Math::intersects(ray, m_Sphere, false);
  result.hit = hit.first && hit.second > 0.0f;
  result.point = GetPosition();
  return result;
}

Ogre::Vector3 CObjectPicker::CSphereObject::GetPosition() { return m_Sphere.getCenter(); }

void CObjectPicker::CSphereObject::SetHeightReduction(float earthRadius, float factor) {
  // Starts from the record each time, so repeated calls do not compound.
  Ogre::Vector3 centre = m_pRecord->position;
  if (std::fabs(factor - 1.0f) > kEpsilon) {
    centre = picker_math::HeightReduced(centre, earthRadius, factor);
  }
  m_Sphere.setCenter(centre);
}

int CObjectPicker::CSphereObject::GetKind() { return KIND_SPHERE; }
