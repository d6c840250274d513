/*
 * Draws large numbers of tree instances as a few merged batches per material and level of detail.
 * Batches come either from scene entities or from tree batch files. For entities, AddEntity
 * collects them and CreateGeometry merges them into world-space meshes through BuildBatches, with
 * PrepareLODs building the reduced levels; for files, Load and LoadFromMemory read ready-made
 * batches. Group g has its batch per level in m_LODEntities[level][g], that batch's index capacity
 * in m_Capacity, and its instances in m_Instances[g], each instance holding one 16-bit index list
 * per level. Every Update culls groups and instances, picks levels, writes the chosen lists into
 * each batch's index buffer, and shows only the batches that draw something, ordered by distance.
 */
#include "Engine/Entities/EarthEntitiesManager.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreRenderQueue.h>
#include <OgreRenderQueueSortingGrouping.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <unordered_set>

#include "Engine/Entities/TreeBatchFile.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "FileUtils/FileUtils.h"
#include "shared/Format.h"

namespace {

// True when the box lies wholly on the inner side of every plane that the
// camera culls with: every box inside it is then in view as well.
bool WhollyInView(const Ogre::Camera& camera, const Ogre::AxisAlignedBox& box) {
  // A null or infinite box never passes.
  if (!box.isFinite()) return false;
  const Ogre::Frustum& frustum =
      camera.getCullingFrustum() ? *camera.getCullingFrustum() : static_cast<const Ogre::Frustum&>(camera);
  const Ogre::Plane* planes = frustum.getFrustumPlanes();
  const Ogre::Vector3 centre = box.getCenter(), half = box.getHalfSize();
  for (int i = 0; i < 6; ++i) {
    if (i == Ogre::FRUSTUM_PLANE_FAR && frustum.getFarClipDistance() == 0) continue;  // infinitely far
    // With the half size, getSide returns POSITIVE_SIDE only when the whole box lies on the inner
    // side, so a box straddling any plane fails.
    if (planes[i].getSide(centre, half) != Ogre::Plane::POSITIVE_SIDE) return false;
  }
  return true;
}

// A batch holds at most 20 entities. Its vertex total stays below 65536, so every offset index
// (the batch base plus the source index) still fits in 16 bits.
constexpr size_t kMaxBatchEntities = 20;
constexpr size_t kMaxBatchVertices = 65536;

Ogre::VertexData* VertexDataOf(Ogre::SubMesh* sub) {
  return sub->useSharedVertices ? sub->parent->sharedVertexData : sub->vertexData;
}

size_t VertexCountOf(Ogre::Entity* entity) {
  // Only the first submesh counts, as everywhere else in this manager.
  if (entity->getNumSubEntities() == 0) return 0;
  Ogre::VertexData* vd = VertexDataOf(entity->getMesh()->getSubMesh(0));
  return vd ? vd->vertexCount : 0;
}

Ogre::Vector3 ToVector(const float* v) { return Ogre::Vector3(v[0], v[1], v[2]); }

}  // namespace

EarthEntitiesManager::EarthEntitiesManager(Ogre::SceneManager* sceneManager, TuningControl* tuning,
                                           const std::string& name, unsigned lodCount)
    : CTuningControlListener(tuning), m_pSceneManager(sceneManager), m_Name(name), m_LODCount(lodCount) {
  // There is one slot per level. m_LODDistances[0] stays 0, because LevelForDistance starts its
  // thresholds at level 1.
  m_LODEntities.resize(lodCount);
  m_Capacity.resize(lodCount);
  m_LODDistances.assign(lodCount, 0.0f);
  for (unsigned i = 1; i < lodCount; ++i) {
    // For a manager named "Trees" with three levels, "Trees.LOD.1.Distance" defaults to 30000 and
    // "Trees.LOD.2.Distance" to 45000.
    const std::string key = FormatString("%s.LOD.%i.", name.c_str(), static_cast<int>(i)) + "Distance";
    GetParameter(key, static_cast<float>(i + 1) * 15000.0f);
    AddParameterLink(key, [this, i](float value) { m_LODDistances[i] = value; });
  }
  const std::string overrideKey = FormatString("%s.LOD.Override", name.c_str());
  // A negative override, such as the default -1, leaves levels to the distance.
  GetParameter(overrideKey, -1.0f);
  AddParameterLink(overrideKey, [this](float value) { m_LODOverride = value; });
  const std::string nearestKey = FormatString("%s.DrawNearestFirst", name.c_str());
  GetParameter(nearestKey, 1.0f);
  AddParameterLink(nearestKey, [this](float value) { m_DrawNearestFirst = value > 0.1f; });
  // The globe's radius is linked only when a tuning control is present; otherwise m_EarthRadius
  // keeps the value it has.
  if (tuning) {
    GetParameter("EarthRadius", 18531.689f);
    AddParameterLink("EarthRadius", [this](float value) { m_EarthRadius = value; });
  }
}

EarthEntitiesManager::~EarthEntitiesManager() {
  // A level may share the entities of another: each goes once.
  std::unordered_set<Ogre::Entity*> destroyed;
  for (auto& level : m_LODEntities) {
    for (Ogre::Entity* entity : level)
      if (entity && destroyed.insert(entity).second) DestroyBatchEntity(entity);
    level.clear();
  }
  ReleaseDeclaration();
}

void EarthEntitiesManager::ReleaseDeclaration() {
  // Declarations belong to the buffer manager, which keeps a list of them.
  if (m_pVertexDeclaration && Ogre::HardwareBufferManager::getSingletonPtr())
    Ogre::HardwareBufferManager::getSingleton().destroyVertexDeclaration(m_pVertexDeclaration);
  m_pVertexDeclaration = nullptr;
}

void EarthEntitiesManager::DestroySourceEntity(Ogre::Entity* entity) {
  if (!entity || !m_pSceneManager) return;
  Ogre::SceneNode* node = entity->getParentSceneNode();
  // The mesh name is read first, because the entity is gone after destroyEntity.
  const std::string meshName = entity->getMesh() ? entity->getMesh()->getName() : std::string();
  if (node) node->detachObject(entity);
  m_pSceneManager->destroyEntity(entity);
  // A node of its own goes with it; the root stays.
  if (node && node != m_pSceneManager->getRootSceneNode() && node->numAttachedObjects() == 0 &&
      node->numChildren() == 0)
    m_pSceneManager->destroySceneNode(node);
  // Removing the manual mesh frees it and its name in the mesh manager.
  if (!meshName.empty() && Ogre::MeshManager::getSingleton().resourceExists(meshName))
    Ogre::MeshManager::getSingleton().remove(meshName);
}

void EarthEntitiesManager::DestroyBatchEntity(Ogre::Entity* entity) { DestroySourceEntity(entity); }

void EarthEntitiesManager::AddEntity(Ogre::Entity* entity) {
  if (!entity || entity->getNumSubEntities() == 0) return;
  Ogre::VertexData* vd = VertexDataOf(entity->getMesh()->getSubMesh(0));
  if (!vd) return;
  // The first entity's vertex layout becomes the layout that every merged entity must match in
  // Mergeable and that every batch is built with.
  if (!m_pVertexDeclaration) m_pVertexDeclaration = vd->vertexDeclaration->clone();
  // Brings the node's world transform up to date for the transforms that BuildBatches reads later.
  if (Ogre::SceneNode* node = entity->getParentSceneNode()) node->_updateBounds();
  // Entities are grouped by the material of submesh 0, and each material's entities are merged
  // separately.
  m_EntitiesByMaterial[entity->getSubEntity(0)->getMaterialName()].push_back(entity);
}

// Whether a source entity can be merged; a reason is logged when not.
static bool Mergeable(Ogre::Entity* entity, const Ogre::VertexDeclaration* declaration, const char* where) {
  // An entity without submeshes adds nothing but still gets an empty instance, which keeps the
  // instances in step with the batch order.
  if (entity->getNumSubEntities() == 0) return true;  // an empty instance
  Ogre::SubMesh* sub = entity->getMesh()->getSubMesh(0);
  Ogre::VertexData* vd = VertexDataOf(sub);
  const size_t vertices = vd ? vd->vertexCount : 0;
  // A batch holds fewer than 65536 vertices, so a single entity of 65536 or more can never fit.
  if (vertices >= kMaxBatchVertices) {
    LogLine(FormatString("%s: Entity \"%s\" has too many vertices (%lu).", where, entity->getName().c_str(),
                         static_cast<unsigned long>(vertices)));
    return false;
  }
  if (!sub->indexData->indexBuffer ||
      sub->indexData->indexBuffer->getType() != Ogre::HardwareIndexBuffer::IT_16BIT) {
    LogLine(FormatString("%s: Entity \"%s\" has no 16-bit indices.", where, entity->getName().c_str()));
    return false;
  }
  // The layouts must be equal, because BuildBatches copies each vertex into the batch's one
  // declaration.
  if (!vd || !declaration || !(*vd->vertexDeclaration == *declaration)) {
    LogLine(FormatString("%s: Entity \"%s\" has another vertex layout.", where, entity->getName().c_str()));
    return false;
  }
  // The node's transform is what moves the vertices into world space, so an entity without a node
  // cannot be merged.
  if (!entity->getParentSceneNode()) {
    LogLine(FormatString("%s: Entity \"%s\" has no scene node.", where, entity->getName().c_str()));
    return false;
  }
  return true;
}

void EarthEntitiesManager::CreateGeometry(const std::string& namePrefix) {
  m_NamePrefix = namePrefix;
  for (auto& [material, entities] : m_EntitiesByMaterial) {
    std::vector<Ogre::Entity*> rest;
    // Entities that cannot be merged stay in the scene as they are.
    for (Ogre::Entity* e : entities)
      if (Mergeable(e, m_pVertexDeclaration, __PRETTY_FUNCTION__)) rest.push_back(e);
    while (!rest.empty()) {
      // Batches are built greedily. The last remaining entity seeds a batch, the rest are sorted
      // by squared distance from it, and the nearest join until 20 entities or the vertex limit is
      // reached.
      Ogre::Entity* seed = rest.back();
      rest.pop_back();
      const Ogre::Vector3 seedPosition =
          seed->getParentSceneNode() ? seed->getParentSceneNode()->getPosition() : Ogre::Vector3::ZERO;
      auto distance = [&](Ogre::Entity* e) {
        return e->getParentSceneNode() ? e->getParentSceneNode()->getPosition().squaredDistance(seedPosition) : 0.0f;
      };
      std::stable_sort(rest.begin(), rest.end(),
                       [&](Ogre::Entity* a, Ogre::Entity* b) { return distance(a) < distance(b); });
      std::vector<Ogre::Entity*> batch{seed};
      size_t total = VertexCountOf(seed);
      size_t taken = 0;
      while (batch.size() < kMaxBatchEntities && taken < rest.size()) {
        const size_t v = VertexCountOf(rest[taken]);
        // Suppose the seed has 1000 vertices and the nearest others have 30000, 30000 and 10000.
        // The total reaches 61000, and adding 10000 would make 71000, so the batch stops at three
        // entities even if a smaller one farther away would still fit.
        if (total + v >= kMaxBatchVertices) break;
        total += v;
        batch.push_back(rest[taken++]);
      }
      // The taken entities are always a prefix of the sorted rest, so erasing that prefix removes
      // exactly them.
      rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(taken));

      std::vector<Instance> instances;
      std::vector<Ogre::Vector3> positions;
      Ogre::Entity* entity = BuildBatches(batch, material, instances, &positions);
      // The group index is the batch's position in level 0. PrepareLODs reads it back as size() -
      // 1, so it has to run before the next push.
      const uint32_t group = static_cast<uint32_t>(m_LODEntities[0].size());
      m_LODEntities[0].push_back(entity);
      // The capacity is the size of the batch's index buffer, which ChooseBatches never writes
      // beyond.
      m_Capacity[0].push_back(static_cast<uint32_t>(entity->getMesh()->getSubMesh(0)->indexData->indexBuffer->getNumIndexes()));
      for (Instance& instance : instances) instance.group = group;
      m_Instances.push_back(std::move(instances));
      m_GroupPositions.push_back(std::move(positions));
      if (m_LODEnabled) PrepareLODs(batch);
      // The sources are destroyed only after PrepareLODs, which still reads their names and their
      // entities.
      for (Ogre::Entity* source : batch) DestroySourceEntity(source);
    }
  }
  m_EntitiesByMaterial.clear();
  // Invalidates the cached group bounds and the record of the index lists written.
  InstancesChanged();
  if (m_LODEnabled) BuildLODIndices();
  for (auto& level : m_LODEntities)
    for (Ogre::Entity* entity : level)
      if (entity && entity->getParentSceneNode()) entity->getParentSceneNode()->_updateBounds();
}

Ogre::Entity* EarthEntitiesManager::BuildBatches(const std::vector<Ogre::Entity*>& entities,
                                                 const std::string& materialName,
                                                 std::vector<Instance>& outInstances,
                                                 std::vector<Ogre::Vector3>* positions) {
  size_t vertexTotal = 0, indexTotal = 0;
  Ogre::RenderOperation::OperationType operation = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  bool first = true;
  // The first pass sums vertices and indices, and the operation type of the first non-empty entity
  // is taken for the whole batch.
  for (Ogre::Entity* e : entities) {
    if (e->getNumSubEntities() == 0) continue;
    Ogre::SubMesh* sub = e->getMesh()->getSubMesh(0);
    if (first) operation = sub->operationType;
    first = false;
    vertexTotal += VertexCountOf(e);
    indexTotal += sub->indexData->indexCount;
  }

  const std::string meshName = MakeUniqueName(m_NamePrefix);
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(meshName, "General");
  Ogre::SubMesh* sub = mesh->createSubMesh();
  // The batches of one source material share one copy of it.
  std::string& clone = m_SharedMaterials[materialName];
  // A clone recorded earlier but since removed from the material manager is made again under a new
  // name.
  if (clone.empty() || !Ogre::MaterialManager::getSingleton().resourceExists(clone, "General")) {
    clone = MakeUniqueName(materialName);
    CloneMaterial(materialName, clone, "General");
  }
  sub->setMaterialName(clone, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  sub->operationType = operation;
  sub->useSharedVertices = false;
  sub->vertexData = OGRE_NEW Ogre::VertexData();
  sub->vertexData->vertexStart = 0;
  sub->vertexData->vertexCount = vertexTotal;
  Ogre::VertexDeclaration* declaration = m_pVertexDeclaration->clone();
  // VertexData creates its own declaration, which is handed back to the buffer manager before the
  // clone replaces it.
  Ogre::HardwareBufferManager::getSingleton().destroyVertexDeclaration(sub->vertexData->vertexDeclaration);
  sub->vertexData->vertexDeclaration = declaration;
  // One vertex buffer is made for every source index from 0 to maxSource.
  const unsigned short maxSource = declaration->getElementCount() ? declaration->getMaxSource() : 0;
  const Ogre::VertexElement* positionElement = declaration->findElementBySemantic(Ogre::VES_POSITION, 0);
  const Ogre::VertexElement* normalElement = declaration->findElementBySemantic(Ogre::VES_NORMAL, 0);
  std::vector<Ogre::HardwareVertexBufferSharedPtr> buffers;
  std::vector<uint8_t*> targets;
  for (unsigned short s = 0; s <= maxSource; ++s) {
    // At least one vertex and three indices are allocated, so a batch whose entities are all empty
    // still gets buffers.
    auto buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
        declaration->getVertexSize(s), std::max<size_t>(vertexTotal, 1), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY,
        false);
    sub->vertexData->vertexBufferBinding->setBinding(s, buffer);
    buffers.push_back(buffer);
    // Each buffer stays locked with discard for the whole build and is unlocked once every entity
    // has been copied.
    targets.push_back(static_cast<uint8_t*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD)));
  }
  // The index buffer is dynamic and discardable because ChooseBatches rewrites it with the visible
  // instances' lists; nothing is written to it here.
  sub->indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      Ogre::HardwareIndexBuffer::IT_16BIT, std::max<size_t>(indexTotal, 3),
      Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE, false);
  sub->indexData->indexStart = 0;
  // The count stays zero during the build and becomes indexTotal at the end.
  sub->indexData->indexCount = 0;

  Ogre::AxisAlignedBox bounds;
  size_t base = 0;
  for (Ogre::Entity* e : entities) {
    Instance instance;
    instance.indexLists.resize(m_LODCount);
    // A name containing "_noLOD" marks an instance that keeps its level-0 list when levels are
    // chosen per instance.
    instance.noLOD = e->getName().find("_noLOD") != std::string::npos;
    if (e->getNumSubEntities() == 0) {
      // An empty entity still gets an instance with empty lists, so that instance j matches entity
      // j in PrepareLODs.
      outInstances.push_back(std::move(instance));
      continue;
    }
    Ogre::SubMesh* source = e->getMesh()->getSubMesh(0);
    Ogre::VertexData* vd = VertexDataOf(source);
    const size_t count = vd->vertexCount;
    {
      Ogre::IndexData* id = source->indexData;
      const auto* indices = static_cast<const uint16_t*>(id->indexBuffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
      // Source indices are offset by base, the number of vertices of the earlier entities in this
      // batch. Index 5 of a third entity after entities of 1200 and 800 vertices becomes 2005.
      std::vector<uint16_t>& list = instance.indexLists[0];
      list.reserve(id->indexCount);
      for (size_t i = 0; i < id->indexCount; ++i)
        list.push_back(static_cast<uint16_t>(indices[id->indexStart + i] + base));
      id->indexBuffer->unlock();
    }
    Ogre::SceneNode* node = e->getParentSceneNode();
    node->_updateBounds();
    const Ogre::Matrix4 m = node->_getFullTransform();
    Ogre::Matrix3 linear;
    // The upper 3×3 part holds rotation and scale; the translation only moves positions.
    linear = m.linear();
    // Normals turn with the inverse transpose, so that scaled objects keep
    // normals at right angles to their surfaces.
    const Ogre::Matrix3 normalMatrix = linear.Inverse().Transpose();
    instance.transform = m;
    instance.worldBounds = e->getWorldBoundingBox(true);
    instance.localBounds = e->getBoundingBox();

    // Every source buffer of the batch receives this entity's vertices starting at vertex base.
    for (unsigned short s = 0; s <= maxSource; ++s) {
      const size_t size = declaration->getVertexSize(s);
      uint8_t* target = targets[s] + base * size;
      if (!vd->vertexBufferBinding->isBufferBound(s)) {
        // A source the entity does not have is filled with zeros for its vertices.
        std::memset(target, 0, count * size);
        continue;
      }
      auto in = vd->vertexBufferBinding->getBuffer(s);
      const auto* src = static_cast<const uint8_t*>(in->lock(Ogre::HardwareBuffer::HBL_READ_ONLY)) +
                        vd->vertexStart * in->getVertexSize();
      const size_t stride = in->getVertexSize();
      for (size_t v = 0; v < count; ++v) {
        uint8_t* out = target + v * size;
        // Copies as many bytes as both vertex sizes allow.
        std::memcpy(out, src + v * stride, std::min(size, stride));
        if (positionElement && positionElement->getSource() == s &&
            positionElement->getType() == Ogre::VET_FLOAT3) {
          float* p = reinterpret_cast<float*>(out + positionElement->getOffset());
          // Positions move into world space through the full transform. They feed the mesh bounds
          // and, when positions is given (level 0 only), the group's position list.
          const Ogre::Vector3 world = m * Ogre::Vector3(p[0], p[1], p[2]);
          p[0] = world.x, p[1] = world.y, p[2] = world.z;
          bounds.merge(world);
          if (positions) positions->push_back(world);
          // Normals are turned only when they are FLOAT3 in the same source buffer as the
          // positions.
          if (normalElement && normalElement->getSource() == s && normalElement->getType() == Ogre::VET_FLOAT3) {
            float* n = reinterpret_cast<float*>(out + normalElement->getOffset());
            Ogre::Vector3 turned = normalMatrix * Ogre::Vector3(n[0], n[1], n[2]);
            // A zero normal stays zero instead of being normalised.
            if (turned.squaredLength() > 0.0f) turned.normalise();
            n[0] = turned.x, n[1] = turned.y, n[2] = turned.z;
          }
        }
      }
      in->unlock();
    }
    base += count;
    outInstances.push_back(std::move(instance));
  }
  for (auto& buffer : buffers) buffer->unlock();
  sub->indexData->indexCount = indexTotal;
  // The mesh bounds are the union of all world-space positions.
  mesh->_setBounds(bounds, false);
  mesh->load();
  Ogre::Entity* entity = m_pSceneManager->createEntity(meshName, meshName);
  entity->setRenderQueueGroup(m_RenderQueueGroup);
  // The vertices are in world space: the batch hangs from the root.
  m_pSceneManager->getRootSceneNode()->attachObject(entity);
  return entity;
}

void EarthEntitiesManager::PrepareLODs(const std::vector<Ogre::Entity*>& batchEntities) {
  // Nothing is built for an empty batch. The reduced batches all use the material of the first
  // entity.
  if (batchEntities.empty() || batchEntities[0]->getNumSubEntities() == 0) return;
  const std::string baseMaterial = batchEntities[0]->getSubEntity(0)->getMaterialName();
  // This is the last group of level 0, the one CreateGeometry has just pushed.
  const size_t group = m_LODEntities[0].size() - 1;
  for (unsigned level = 1; level < m_LODCount; ++level) {
    std::vector<Ogre::Entity*> levelEntities;
    std::vector<Ogre::Entity*> found;
    for (Ogre::Entity* e : batchEntities) {
      const std::string& name = e->getName();
      Ogre::Entity* use = e;
      if (name.find("LOD") != std::string::npos) {
        // The name's last character is replaced by the level, so "Oak_LOD0" at level 2 looks for
        // "Oak_LOD2".
        const std::string candidate = name.substr(0, name.size() - 1) + std::to_string(level);
        // The candidate must exist, have exactly one submesh and pass Mergeable; otherwise the
        // level-0 entity stands in and a line is logged.
        if (m_pSceneManager->hasEntity(candidate) && m_pSceneManager->getEntity(candidate)->getNumSubEntities() == 1 &&
            Mergeable(m_pSceneManager->getEntity(candidate), m_pVertexDeclaration, __PRETTY_FUNCTION__)) {
          use = m_pSceneManager->getEntity(candidate);
          found.push_back(use);
        } else {
          LogLine(FormatString("%s: Can't find %s or it isn't valid.", __PRETTY_FUNCTION__, candidate.c_str()));
        }
      }
      // Names without "LOD" reuse the level-0 entity, so its full geometry goes into the reduced
      // batch as well.
      levelEntities.push_back(use);
    }
    std::vector<Instance> levelInstances;
    Ogre::Entity* entity = BuildBatches(levelEntities, baseMaterial, levelInstances, nullptr);
    // Each level is grown to the group's index, so that it stays indexed like level 0.
    m_LODEntities[level].resize(group + 1, nullptr);
    m_LODEntities[level][group] = entity;
    m_Capacity[level].resize(group + 1, 0);
    m_Capacity[level][group] =
        static_cast<uint32_t>(entity->getMesh()->getSubMesh(0)->indexData->indexBuffer->getNumIndexes());
    std::vector<Instance>& instances = m_Instances[group];
    // Each instance takes the list of its counterpart in the level batch. These lists index that
    // level's own vertex buffer.
    for (size_t j = 0; j < instances.size() && j < levelInstances.size(); ++j)
      instances[j].indexLists[level] = levelInstances[j].indexLists[0];
    // Only the candidate entities are destroyed here; CreateGeometry destroys the level-0 sources.
    for (Ogre::Entity* e : found) DestroySourceEntity(e);
  }
}

void EarthEntitiesManager::SetRenderQueueGroup(uint8_t group) {
  m_RenderQueueGroup = group;
  // Makes TrimQueuePriorities count the new group on the next update.
  m_PrioritiesCounted = false;
  for (auto& level : m_LODEntities)
    for (Ogre::Entity* entity : level)
      if (entity) entity->setRenderQueueGroup(group);
}

unsigned EarthEntitiesManager::ChooseLOD(const Ogre::Vector3& position, const Ogre::Vector3& cameraPosition,
                                         float zoom) const {
  return LevelForDistance((cameraPosition - position).length(), zoom);
}

unsigned EarthEntitiesManager::LevelForDistance(float d, float zoom) const {
  if (!m_LODEnabled) return 0;
  // The override counts as set for any value from -1.19e-7 upward. It is truncated, so 1.7 selects
  // level 1, and a level beyond the level count falls back to 0.
  if (m_LODOverride > -1.1920929e-7f) {
    const unsigned level = static_cast<unsigned>(static_cast<int>(m_LODOverride));
    return level < m_LODCount ? level : 0;
  }
  // A zoom in (0, 1) shortens the distance: 0.5 halves it, which keeps finer levels out to greater
  // distances.
  if (zoom > 0.0f) d *= 1.0f - zoom;
  // Zero, negative and NaN distances give level 0.
  if (!(d > 0.0f)) return 0;
  unsigned level = 0;
  const unsigned count = std::min<unsigned>(m_LODCount, static_cast<unsigned>(m_LODDistances.size()));
  for (unsigned i = 1; i < count; ++i) {
    // The loop stops at the first threshold not passed. With thresholds of 30000 and 45000, a
    // distance of 40000 gives level 1 and 50000 gives level 2.
    if (d > m_LODDistances[i])
      level = i;
    else
      break;
  }
  return level;
}

bool EarthEntitiesManager::IsAboveHorizon(const Instance& instance, const Ogre::Vector3& p) const {
  const Ogre::Vector3 centre = instance.worldBounds.getCenter();
  // An instance whose centre is nearer to the camera than the globe's centre counts as visible at
  // once.
  if (p.length() > (centre - p).length()) return true;
  const float r2 = m_EarthRadius * m_EarthRadius;
  if (p.squaredLength() <= r2) return false;  // inside the globe every line meets it
  const Ogre::Vector3 corners[8] = {
      instance.localBounds.getCorner(Ogre::AxisAlignedBox::FAR_LEFT_BOTTOM),
      instance.localBounds.getCorner(Ogre::AxisAlignedBox::FAR_LEFT_TOP),
      instance.localBounds.getCorner(Ogre::AxisAlignedBox::FAR_RIGHT_TOP),
      instance.localBounds.getCorner(Ogre::AxisAlignedBox::FAR_RIGHT_BOTTOM),
      instance.localBounds.getCorner(Ogre::AxisAlignedBox::NEAR_RIGHT_BOTTOM),
      instance.localBounds.getCorner(Ogre::AxisAlignedBox::NEAR_LEFT_BOTTOM),
      instance.localBounds.getCorner(Ogre::AxisAlignedBox::NEAR_LEFT_TOP),
      instance.localBounds.getCorner(Ogre::AxisAlignedBox::NEAR_RIGHT_TOP)};
  for (const Ogre::Vector3& corner : corners) {
    // Each world-space corner defines the line p + t d. Putting it into |x|² = r² gives a t² + b t
    // + c = 0.
    const Ogre::Vector3 d = instance.transform * corner - p;
    const float a = d.dotProduct(d);
    const float b = 2.0f * p.dotProduct(d);
    const float c = p.dotProduct(p) - r2;
    // A negative discriminant means the line misses the globe, so that corner is visible and the
    // instance counts as above the horizon.
    if (b * b - 4.0f * a * c < 0.0f) return true;
  }
  // The instance is hidden only when the line to every corner meets the globe.
  return false;
}

void EarthEntitiesManager::InstancesChanged() {
  // A new version makes UpdateGroupBounds rebuild. Clearing m_Written makes the next ChooseBatches
  // rewrite every index buffer.
  ++m_InstancesVersion;
  m_Written.clear();
}

void EarthEntitiesManager::UpdateGroupBounds() {
  // The bounds are rebuilt only after InstancesChanged, or when the number of groups has changed.
  if (m_GroupBoundsVersion == m_InstancesVersion && m_GroupBounds.size() == m_Instances.size()) return;
  m_GroupBoundsVersion = m_InstancesVersion;
  m_GroupBounds.assign(m_Instances.size(), GroupBounds());
  // Levels per instance apply only when the manager does not choose per group and its levels share
  // geometry. ChooseBatches uses the same rule.
  const bool perInstance = !m_PerGroupLOD && m_LevelsShareGeometry;
  for (size_t g = 0; g < m_Instances.size(); ++g) {
    GroupBounds& bounds = m_GroupBounds[g];
    // levelEmpty[l] stays true as long as no instance of the group draws any indices at level l.
    bounds.levelEmpty.assign(std::max<size_t>(m_LODCount, 1), true);
    for (const Instance& instance : m_Instances[g]) {
      const auto& levels = instance.indexLists;
      for (size_t l = 0; l < bounds.levelEmpty.size() && !levels.empty(); ++l) {
        // The list that Update draws for the instance at level l.
        const size_t used = (l < levels.size() && !(instance.noLOD && perInstance)) ? l : 0;
        if (!levels[used].empty()) bounds.levelEmpty[l] = false;
      }
      // An instance with null bounds still counts toward levelEmpty but adds nothing to the boxes.
      if (instance.worldBounds.isNull()) continue;
      bounds.box.merge(instance.worldBounds);
      bounds.lodBox.merge(instance.worldBounds);
      // lodBox also holds each instance's origin, the point from which per-instance levels are
      // measured.
      bounds.lodBox.merge(instance.transform.getTrans());
      bounds.empty = false;
    }
    if (bounds.empty || bounds.box.isInfinite()) continue;
    // A margin far above the rounding of the instances' own corner
    // transforms, so that every corner they test lies inside.
    const Ogre::Vector3 mn = bounds.box.getMinimum(), mx = bounds.box.getMaximum();
    float extent = 0.0f;
    for (int i = 0; i < 3; ++i) extent = std::max({extent, std::fabs(mn[i]), std::fabs(mx[i])});
    // A box reaching 20000 from the origin is padded by 20000 × 1e-4 + 0.01 = 2.01 on every side.
    const Ogre::Vector3 pad(extent * 1e-4f + 0.01f);
    bounds.box.setExtents(mn - pad, mx + pad);
    if (bounds.lodBox.isFinite())
      bounds.lodBox.setExtents(bounds.lodBox.getMinimum() - pad, bounds.lodBox.getMaximum() + pad);
  }
}

bool EarthEntitiesManager::GroupBehindHorizon(const GroupBounds& bounds, const Ogre::Vector3& p) const {
  // An empty or infinite box is never culled here.
  if (bounds.empty || !bounds.box.isFinite()) return false;
  const float p2 = p.squaredLength();
  // r is slightly smaller than the radius, so a box that only grazes the globe is not culled.
  const float r = m_EarthRadius * (1.0f - 1e-4f);
  // A camera on or inside the globe never culls. The negated comparison also returns false for
  // NaN.
  if (!(p2 > m_EarthRadius * m_EarthRadius)) return false;
  // Every instance's centre lies no nearer to the camera than the globe's
  // centre ...
  if (!(bounds.box.squaredDistance(p) >= p2 * (1.0f + 1e-3f))) return false;
  // ... and every corner lies in the cone that the globe fills as seen from
  // the camera (a convex cone: the box's corners inside mean all of it), so
  // that the line to each meets the globe.
  const float cos2 = p2 - r * r;  // |p|^2 cos^2 of the cone's half angle
  for (const Ogre::Vector3& corner : bounds.box.getAllCorners()) {
    const Ogre::Vector3 d = corner - p;
    // along is |d||p| times the cosine of the angle between d and the direction to the centre, and
    // it must be positive. along² ≥ |d|²(|p|² − r²) then holds exactly when that angle lies within
    // the cone's half angle, whose sine is r/|p|.
    const float along = -d.dotProduct(p);
    if (!(along > 0.0f) || !(along * along >= d.squaredLength() * cos2)) return false;
  }
  return true;
}

void EarthEntitiesManager::Update(Ogre::Camera* camera, float zoom) {
  // The statistics count only this update.
  m_LastTriangleCount = 0;
  m_LastGroupsExamined = 0;
  std::vector<std::pair<float, Ogre::Entity*>> shown;
  // While hidden or without a camera, shown stays empty and ShowOnly hides every batch.
  if (m_Visible && camera) ChooseBatches(camera, zoom, shown);
  std::stable_sort(shown.begin(), shown.end(), [this](const auto& a, const auto& b) {
    return m_DrawNearestFirst ? a.first < b.first : a.first > b.first;
  });
  ShowOnly(shown);
  // Each batch takes its rank in the sorted list as its priority within the queue group, capped at
  // 65535, so drawing follows the sorted order.
  for (size_t i = 0; i < shown.size(); ++i)
    shown[i].second->setRenderQueueGroupAndPriority(m_RenderQueueGroup,
                                                    static_cast<Ogre::ushort>(std::min<size_t>(i, 65535)));

  TrimQueuePriorities(shown.size());
}

void EarthEntitiesManager::TrimQueuePriorities(size_t used) {
  // A priority that no batch takes any more stays in the render queue as an
  // empty group that every frame clears and sorts (a close view of a forest
  // leaves hundreds, also to the batches loaded after): the queue group is
  // counted at the first update and whenever far fewer batches show than
  // did, and once it holds far more than the batches take it starts afresh.
  constexpr size_t kSparePriorities = 32;
  // With 10 batches shown, enough is 52. A peak of 200 priorities since the last count then leads
  // to a recount, and the peak restarts at 10.
  const size_t enough = 2 * used + kSparePriorities;
  m_PrioritiesUsed = std::max(m_PrioritiesUsed, used);
  if (m_PrioritiesCounted && m_PrioritiesUsed <= enough) return;
  m_PrioritiesCounted = true;
  m_PrioritiesUsed = used;
  Ogre::RenderQueue* queue = m_pSceneManager->getRenderQueue();
  if (!queue) return;
  Ogre::RenderQueueGroup* group = queue->getQueueGroup(m_RenderQueueGroup);
  size_t count = 0;
  for (auto it = group->getIterator(); it.hasMoreElements(); it.moveNext()) ++count;
  // clear(true) destroys the priority groups themselves, not only their contents.
  if (count > enough) group->clear(true);
}

void EarthEntitiesManager::ShowOnly(const std::vector<std::pair<float, Ogre::Entity*>>& shown) {
  // Every batch, each once (levels may draw level 0's batches).
  std::vector<Ogre::Entity*>& all = m_AllScratch;
  all.clear();
  for (size_t l = 0; l < m_LODEntities.size(); ++l) {
    // A level that is the same list as level 0 (a shared level) is skipped, so each batch appears
    // once.
    if (l > 0 && m_LODEntities[l] == m_LODEntities[0]) continue;
    all.insert(all.end(), m_LODEntities[l].begin(), m_LODEntities[l].end());
  }
  // Once the batches changed, all of them are hidden; after that, those
  // shown the frame before.
  const bool changed = all != m_AllHidden;
  if (changed) m_AllHidden = all;
  std::vector<Ogre::Entity*> keep;
  keep.reserve(shown.size());
  for (const auto& entry : shown) keep.push_back(entry.second);
  // Sorted for the binary_search below.
  std::sort(keep.begin(), keep.end());
  for (Ogre::Entity* entity : changed ? m_AllHidden : m_Shown) {
    if (!entity || std::binary_search(keep.begin(), keep.end(), entity)) continue;
    entity->setVisible(false);
    // Detaching as well as hiding takes the batch out of the scene graph until it is shown again.
    if (Ogre::SceneNode* node = entity->getParentSceneNode()) node->detachObject(entity);
  }
  m_Shown.clear();
  Ogre::SceneNode* root = m_pSceneManager->getRootSceneNode();
  for (const auto& entry : shown) {
    Ogre::Entity* entity = entry.second;
    // Batches are reattached to the root, where BuildBatches and LoadFromMemory hang them.
    if (!entity->isAttached()) root->attachObject(entity);
    entity->setVisible(true);
    m_Shown.push_back(entity);
  }
}

void EarthEntitiesManager::ChooseBatches(Ogre::Camera* camera, float zoom,
                                         std::vector<std::pair<float, Ogre::Entity*>>& shown) {
  UpdateGroupBounds();
  const Ogre::Vector3 p = camera->getDerivedPosition();
  const bool perInstance = !m_PerGroupLOD && m_LevelsShareGeometry;

  struct Candidate {
    float distance;
    uint32_t index;
  };
  std::vector<Candidate> candidates;
  std::vector<std::pair<uint32_t, uint32_t>> lists;
  // A group whose trees all stand at levels that draw nothing (the far
  // levels of the small kinds) is not looked into.
  auto drawsNothing = [&](size_t g) {
    // A group without a finite lodBox is always looked into.
    if (g >= m_GroupBounds.size() || !m_GroupBounds[g].lodBox.isFinite()) return false;
    const GroupBounds& bounds = m_GroupBounds[g];
    size_t from = 0;
    if (perInstance) {
      // Levels grow with the distance: the nearest point of the group
      // gives the lowest level any of its trees can take.
      from = LevelForDistance(std::sqrt(bounds.lodBox.squaredDistance(p)), zoom);
    } else if (m_LODEntities[0][g]) {
      // Per group, the level is that of the level-0 batch's centre, as in the drawing below.
      from = ChooseLOD(m_LODEntities[0][g]->getWorldBoundingBox(true).getCenter(), p, zoom);
    }
    // Per instance, every level from the nearest onward must be empty; per group, only the one
    // chosen level is tested. With levelEmpty {false, false, true}, starting from level 2 draws
    // nothing, while starting from level 1 does not.
    const size_t to = perInstance ? bounds.levelEmpty.size() : std::min(from + 1, bounds.levelEmpty.size());
    bool nothing = from < to;
    for (size_t l = from; l < to && nothing; ++l) nothing = bounds.levelEmpty[l];
    return nothing;
  };
  for (size_t g = 0; g < m_Instances.size() && g < m_LODEntities[0].size(); ++g) {
    // Nor is a group out of view or behind the globe as a whole. With levels
    // per tree the distance test is the cheaper one: it comes first.
    if (g < m_GroupBounds.size() && m_GroupBounds[g].empty) continue;
    if (perInstance && drawsNothing(g)) continue;
    if (g < m_GroupBounds.size() &&
        (!camera->isVisible(m_GroupBounds[g].box) || GroupBehindHorizon(m_GroupBounds[g], p)))
      continue;
    if (!perInstance && drawsNothing(g)) continue;
    ++m_LastGroupsExamined;
    // Inside a group wholly in view every tree is in view.
    const bool wholeGroupInView = g < m_GroupBounds.size() && WhollyInView(*camera, m_GroupBounds[g].box);
    const std::vector<Instance>& instances = m_Instances[g];
    candidates.clear();
    for (size_t i = 0; i < instances.size(); ++i) {
      const Instance& instance = instances[i];
      // In a group wholly in view, only instances with null bounds drop out.
      const bool inView = wholeGroupInView ? !instance.worldBounds.isNull() : camera->isVisible(instance.worldBounds);
      if (!inView || !IsAboveHorizon(instance, p)) continue;
      // The squared distance to each instance's centre orders the lists within the batch.
      candidates.push_back({p.squaredDistance(instance.worldBounds.getCenter()), static_cast<uint32_t>(i)});
    }
    if (candidates.empty()) continue;
    std::stable_sort(candidates.begin(), candidates.end(), [this](const Candidate& a, const Candidate& b) {
      return m_DrawNearestFirst ? a.distance < b.distance : a.distance > b.distance;
    });
    Ogre::Entity* level0 = m_LODEntities[0][g];
    if (!level0) continue;
    // A batch missing at the chosen level falls back to level 0.
    unsigned level = ChooseLOD(level0->getWorldBoundingBox(true).getCenter(), p, zoom);
    if (level >= m_LODEntities.size() || g >= m_LODEntities[level].size() || !m_LODEntities[level][g]) level = 0;
    Ogre::Entity* draw = m_LODEntities[level][g];
    Ogre::IndexData* id = draw->getMesh()->getSubMesh(0)->indexData;
    // The buffer's size caps how many indices this frame can draw.
    const size_t capacity = id->indexBuffer->getNumIndexes();
    // The lists to draw, in order: the buffer is written only when they
    // differ from what it holds.
    lists.clear();
    size_t total = 0;
    for (const Candidate& c : candidates) {
      const Instance& instance = instances[c.index];
      // In per-instance mode each instance takes its own level from its origin; otherwise all take
      // the group's level.
      const unsigned l = perInstance ? ChooseLOD(instance.transform.getTrans(), p, zoom) : level;
      const auto& levels = instance.indexLists;
      if (levels.empty()) continue;
      // As in UpdateGroupBounds, a level past the instance's lists, or a noLOD instance in
      // per-instance mode, uses list 0.
      const unsigned used = (l < levels.size() && !(instance.noLOD && perInstance)) ? l : 0;
      const size_t size = levels[used].size();
      // A list that would overflow the buffer is skipped, but smaller ones later in candidate
      // order may still fit.
      if (total + size > capacity) continue;
      total += size;
      lists.emplace_back(c.index, used);
    }
    WrittenLists& written = m_Written[draw];
    // The lists are compared as (instance, level) pairs together with the total, so an unchanged
    // view writes nothing.
    if (written.instances != lists || written.indexCount != total) {
      // Discard replaces the whole buffer, and the lists are copied back to back from its start.
      auto* out = static_cast<uint16_t*>(id->indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
      size_t at = 0;
      for (const auto& [index, used] : lists) {
        const std::vector<uint16_t>& list = instances[index].indexLists[used];
        if (!list.empty()) std::memcpy(out + at, list.data(), list.size() * sizeof(uint16_t));
        at += list.size();
      }
      id->indexBuffer->unlock();
      written.instances = lists;
      written.indexCount = total;
      ++m_IndexBufferWrites;
    }
    id->indexStart = 0;
    // The draw range is set every frame, including frames where the buffer was not written.
    id->indexCount = total;
    // A batch with nothing to draw costs no draw call.
    if (total == 0) continue;
    // Triangles are counted as total / 3, one per three indices.
    m_LastTriangleCount += total / 3;
    // Update orders the batches by this squared distance to each batch's centre.
    shown.emplace_back(p.squaredDistance(draw->getWorldBoundingBox(true).getCenter()), draw);
  }
}

// ---- tree batch files ------------------------------------------------------------------

bool EarthEntitiesManager::Load(const std::string& fileName, const std::string& baseMaterial,
                                CSceneLoader* sceneLoader) {
  // A path of the file system (a resolved resource) is read from there,
  // anything else through the resource system.
  if (fileName.find('/') != std::string::npos) {
    // The whole file is read into memory and parsed from there.
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return LoadFromMemory(bytes.data(), bytes.size(), fileName, baseMaterial, sceneLoader);
  }
  auto file = TFile::Create(fileName);
  // A resource shorter than four bytes cannot hold the magic number.
  if (!file->data || file->size < 4) return false;
  return LoadFromMemory(file->data, file->size, fileName, baseMaterial, sceneLoader);
}

Ogre::Entity* EarthEntitiesManager::CreateChunkEntity(const treebatch::File& file, size_t chunkIndex,
                                                      const std::string& baseMaterial, CSceneLoader* sceneLoader) {
  const treebatch::Chunk& chunk = file.chunks[chunkIndex];
  // The overrides are copied into a map so that the key below lists them sorted by unit name,
  // whatever their order in the chunk.
  std::map<std::string, std::string> overrides;
  for (const auto& [unit, texture] : chunk.overrides) overrides[unit] = texture;
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(chunk.meshName, "General");
  ReadMeshBlob(mesh, chunk.blob.data(), chunk.blob.size());
  // Chunks that ask for the same material (base, alpha test, textures) draw
  // with one copy of it: the per-frame constants are then written once, and
  // the renderer does not switch materials between them.
  std::string key = FormatString("%s|%u|%u", baseMaterial.c_str(), static_cast<unsigned>(chunk.alphaFunction),
                                 static_cast<unsigned>(chunk.alphaValue));
  // The key is the base material, the alpha function and value, and each unit=texture pair, joined
  // by "|". Chunks with equal keys share one clone.
  for (const auto& [unit, texture] : overrides) key += "|" + unit + "=" + texture;
  std::string& clone = m_SharedMaterials[key];
  // A clone is made and set up only when the key is new or its material has been removed.
  if (clone.empty() || !Ogre::MaterialManager::getSingleton().resourceExists(clone, "General")) {
    clone = MakeUniqueName(baseMaterial);
    CloneMaterial(baseMaterial, clone, "General");
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(clone, "General");
    if (material && material->getNumTechniques() && material->getTechnique(0)->getNumPasses()) {
      Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
      // Only the low byte of alphaValue becomes the reject threshold.
      pass->setAlphaRejectSettings(static_cast<Ogre::CompareFunction>(chunk.alphaFunction),
                                   static_cast<unsigned char>(chunk.alphaValue & 0xFF), false);
      // The programs do the test that the render system's fixed function would.
      SetAlphaRejectConstant(pass);
      for (unsigned short u = 0; u < pass->getNumTextureUnitStates(); ++u) {
        Ogre::TextureUnitState* unit = pass->getTextureUnitState(u);
        auto it = overrides.find(unit->getName());
        // Overrides need the scene loader to resolve texture names; without it the clone keeps the
        // base material's textures.
        if (it == overrides.end() || !sceneLoader) continue;
        std::string resolved;
        // A texture that fails to load leaves the unit's texture as it was.
        if (sceneLoader->LoadTexture(it->second, resolved)) unit->setTextureName(resolved, Ogre::TEX_TYPE_2D);
      }
    }
  }
  for (unsigned short s = 0; s < mesh->getNumSubMeshes(); ++s)
    mesh->getSubMesh(s)->setMaterialName(clone, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  mesh->load();
  // The entity takes the mesh's name, which LoadFromMemory has checked is free.
  return m_pSceneManager->createEntity(chunk.meshName, chunk.meshName);
}

bool EarthEntitiesManager::LoadFromMemory(const void* data, size_t size, const std::string& what,
                                          const std::string& baseMaterial, CSceneLoader* sceneLoader) {
  uint32_t magic = 0;
  if (!data || size < 4) return false;
  std::memcpy(&magic, data, 4);
  // A different magic number rejects the data without logging.
  if (magic != treebatch::kMagic) return false;
  treebatch::File file;
  std::string why;
  const bool requireShared = !m_PerGroupLOD;  // a manager that chooses levels per instance
  if (!treebatch::Parse(data, size, m_LODCount, requireShared, file, why)) {
    LogLine(FormatString("%s: \"%s\" refused: %s", __PRETTY_FUNCTION__, what.c_str(), why.c_str()));
    return false;
  }
  // Names the scene already has would make the engine throw half-way.
  for (const treebatch::Chunk& chunk : file.chunks) {
    // All names are checked before anything is created, so a refused file leaves the manager and
    // scene unchanged.
    if (m_pSceneManager->hasEntity(chunk.meshName) ||
        Ogre::MeshManager::getSingleton().resourceExists(chunk.meshName)) {
      LogLine(FormatString("%s: \"%s\" refused: the name %s is taken", __PRETTY_FUNCTION__, what.c_str(),
                           chunk.meshName.c_str()));
      return false;
    }
  }

  // From here on, the file's level count and sharing mode replace the manager's own.
  m_LODCount = file.levelCount;
  m_PerGroupLOD = !file.shared;
  m_LevelsShareGeometry = file.shared;
  m_LODEntities.assign(file.levelCount, {});
  m_Capacity.assign(file.levelCount, {});
  if (m_LODDistances.size() < m_LODCount) m_LODDistances.resize(m_LODCount, 0.0f);
  Ogre::SceneNode* root = m_pSceneManager->getRootSceneNode();
  for (uint32_t level = 0; level < file.levelCount; ++level) {
    if (!file.shared || level == 0) {
      for (uint32_t g = 0; g < file.groupCount; ++g) {
        // Chunks are stored level by level: with 4 groups, level 2, group 1 is chunk 9.
        const size_t index = static_cast<size_t>(level) * file.groupCount + g;
        Ogre::Entity* entity = CreateChunkEntity(file, index, baseMaterial, sceneLoader);
        entity->setRenderQueueGroup(m_RenderQueueGroup);
        root->attachObject(entity);
        m_LODEntities[level].push_back(entity);
        // The capacity is the index count recorded in the chunk.
        m_Capacity[level].push_back(file.chunks[index].info.indexCount);
      }
    } else {
      // Shared levels hold copies of level 0's entity pointers, which is why the destructor and
      // ShowOnly skip duplicates.
      m_LODEntities[level] = m_LODEntities[0];
      m_Capacity[level] = m_Capacity[0];
    }
  }
  root->_updateBounds();

  m_Instances.assign(file.groupCount, {});
  for (uint32_t g = 0; g < file.groupCount; ++g) {
    for (const treebatch::Record& r : file.records[g]) {
      Instance instance;
      instance.group = r.group;
      instance.noLOD = r.noLOD;
      instance.transform = Ogre::Matrix4(r.transform[0], r.transform[1], r.transform[2], r.transform[3],
                                         r.transform[4], r.transform[5], r.transform[6], r.transform[7],
                                         r.transform[8], r.transform[9], r.transform[10], r.transform[11],
                                         r.transform[12], r.transform[13], r.transform[14], r.transform[15]);
      instance.localBounds = Ogre::AxisAlignedBox(ToVector(r.localMin), ToVector(r.localMax));
      instance.worldBounds = Ogre::AxisAlignedBox(ToVector(r.worldMin), ToVector(r.worldMax));
      // The records carry their own per-level index lists, so no reduced lists are built here.
      instance.indexLists = r.lists;
      m_Instances[g].push_back(std::move(instance));
    }
  }

  // The level-0 positions, kept for rebuilding the reduced lists.
  m_GroupPositions.assign(file.groupCount, {});
  for (uint32_t g = 0; g < file.groupCount; ++g) {
    // Chunk g is level 0 of group g, since the level-0 chunks come first.
    const std::vector<float> xyz = treebatch::FirstSubMeshPositions(file.chunks[g]);
    std::vector<Ogre::Vector3>& out = m_GroupPositions[g];
    out.resize(xyz.size() / 3);
    // The flat x, y, z floats become vectors, and any trailing partial triple is dropped.
    for (size_t v = 0; v < out.size(); ++v) out[v] = Ogre::Vector3(xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2]);
  }

  // The vertex layout of the loaded batches replaces any earlier one.
  ReleaseDeclaration();
  if (!m_LODEntities[0].empty())
    m_pVertexDeclaration = m_LODEntities[0][0]->getMesh()->getSubMesh(0)->vertexData->vertexDeclaration->clone();
  // Levels are chosen only when the file has more than one.
  m_LODEnabled = file.levelCount > 1;
  InstancesChanged();
  return true;
}
