/*
 * Builds reduced per-tree index lists for tree batches. BuildLODIndices is the rebuild entry
 * point. When depth writing is off, it first orders each tree's level-0 triangles by distance from
 * the tree's origin. It then derives every higher level from level 0 with BuildInstanceLOD, makes
 * all levels share level 0's entities, and pushes the depth-write state to their materials. The
 * constructor links tuning parameters for levels 1 and 2 to m_Thinning, so a changed setting
 * triggers a rebuild.
 */
#include "Engine/Entities/TreesEntityManager.h"

#include <OgreEntity.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>

#include "shared/Format.h"

TreesEntityManager::TreesEntityManager(Ogre::SceneManager* sceneManager, TuningControl* tuning,
                                       const std::string& name)
    : EarthEntitiesManager(sceneManager, tuning, name, 3) {
  m_PerGroupLOD = false;
  m_Thinning.assign(m_LODCount, Thinning());
  for (unsigned i = 1; i <= 2; ++i) {
    const std::string prefix = FormatString("%s.LOD.%i.", name.c_str(), static_cast<int>(i));
    // A factor change of 0.01 or less with the same flag is ignored and causes no rebuild; a
    // reduce value above 0.5 counts as true.
    AddParameterLink(prefix + "RadiusFactor", prefix + "ReduceByCenters", [this, i](float factor, float reduce) {
      Thinning& t = m_Thinning[i];
      if (std::fabs(factor - t.radiusFactor) > 0.01f || (reduce > 0.5f) != t.reduceByCenters) {
        t.radiusFactor = factor;
        t.reduceByCenters = reduce > 0.5f;
        BuildLODIndices();
      }
    });
  }
}

TreesEntityManager::~TreesEntityManager() {
  // Levels 1 and up hold level 0's entities.
  for (size_t level = 1; level < m_LODEntities.size(); ++level) m_LODEntities[level].clear();
}

void TreesEntityManager::BuildLODIndices() {
  // The sort runs first so the reduced lists, which keep level 0's triangle order, inherit it.
  if (m_DepthWriteDisabled) SortTrianglesByCenter();
  if (m_LODEnabled) {
    for (auto& group : m_Instances)
      for (Instance& instance : group)
        for (unsigned level = 1; level < m_LODCount; ++level) BuildInstanceLOD(instance, level);
    for (size_t level = 1; level < m_LODEntities.size(); ++level) {
      // Every level gets level 0's entity pointers, which is why the destructor clears these
      // copies.
      m_LODEntities[level] = m_LODEntities[0];
      if (level < m_Capacity.size() && !m_Capacity.empty()) m_Capacity[level] = m_Capacity[0];
    }
    m_LevelsShareGeometry = true;
  }
  if (m_DepthWriteDisabled) ApplyDepthWrite();
  InstancesChanged();
  ++m_Rebuilds;
}

void TreesEntityManager::BuildInstanceLOD(Instance& instance, unsigned level) {
  if (level == 0 || level >= m_LODCount) return;
  // The resize comes before `full` is bound, since growing the vector could move level 0's list.
  if (instance.indexLists.size() < m_LODCount) instance.indexLists.resize(m_LODCount);
  const std::vector<uint16_t>& full = instance.indexLists[0];
  if (instance.noLOD) {
    instance.indexLists[level] = full;
    return;
  }
  const float f = level < m_Thinning.size() ? m_Thinning[level].radiusFactor : 0.0f;
  const bool byCentres = level < m_Thinning.size() && m_Thinning[level].reduceByCenters;
  const Ogre::Vector3 mn = instance.localBounds.getMinimum();
  const Ogre::Vector3 s = instance.localBounds.getMaximum() - mn;
  // The ellipsoid sits at the box's x-y centre and at its bottom z. Its x and y radii are f times
  // the half-widths, and its z radius is f times the full height. Example: box (0,0,0)–(4,4,10)
  // with f = 0.5 gives centre (2,2,0) and radii (1,1,5); the point (2,2,3) measures 0.36 and lies
  // inside.
  const Ogre::Vector3 centre(mn.x + s.x / 2, mn.y + s.y / 2, mn.z);
  const Ogre::Vector3 radii(f * s.x / 2, f * s.y / 2, f * s.z);
  const Ogre::Matrix4 inverse = instance.transform.inverse();
  const std::vector<Ogre::Vector3>* positions =
      instance.group < m_GroupPositions.size() ? &m_GroupPositions[instance.group] : nullptr;
  auto local = [&](uint16_t index) {
    if (!positions || index >= positions->size()) return Ogre::Vector3::ZERO;
    // Positions are held per group and brought into the tree's local frame by the inverse of its
    // transform; an index out of range maps to the origin.
    return inverse * (*positions)[index];
  };
  // A measure that is not a number (a radius of 0) counts as outside.
  auto outside = [&](const Ogre::Vector3& p) {
    const Ogre::Vector3 q = (p - centre) / radii;
    const float m = q.dotProduct(q);
    return !(m <= 1.0f);
  };
  std::vector<uint16_t> kept;
  kept.reserve(full.size());
  // Trailing indices that do not form a whole triangle are dropped.
  for (size_t t = 0; t + 2 < full.size(); t += 3) {
    const Ogre::Vector3 a = local(full[t]), b = local(full[t + 1]), c = local(full[t + 2]);
    // By centres, a triangle survives only if its centroid is outside; otherwise it survives if
    // any vertex is outside. With the default factor 0 every radius is 0, every measure is
    // infinite or NaN, and all triangles are kept.
    const bool keep = byCentres ? outside((a + b + c) / 3.0f) : (outside(a) || outside(b) || outside(c));
    if (keep) kept.insert(kept.end(), full.begin() + static_cast<std::ptrdiff_t>(t),
                          full.begin() + static_cast<std::ptrdiff_t>(t + 3));
  }
  instance.indexLists[level] = std::move(kept);
}

void TreesEntityManager::SortTrianglesByCenter() {
  for (auto& group : m_Instances) {
    for (Instance& instance : group) {
      if (instance.indexLists.empty()) continue;
      std::vector<uint16_t>& list = instance.indexLists[0];
      const Ogre::Matrix4 inverse = instance.transform.inverse();
      const std::vector<Ogre::Vector3>* positions =
          instance.group < m_GroupPositions.size() ? &m_GroupPositions[instance.group] : nullptr;
      struct Tri {
        float d;
        uint16_t i[3];
      };
      std::vector<Tri> tris;
      for (size_t t = 0; t + 2 < list.size(); t += 3) {
        Ogre::Vector3 sum = Ogre::Vector3::ZERO;
        for (int k = 0; k < 3; ++k)
          if (positions && list[t + k] < positions->size()) sum += inverse * (*positions)[list[t + k]];
        // The key is the squared distance of the triangle's local centroid from the origin;
        // indices out of range add nothing to the sum.
        tris.push_back({(sum / 3.0f).squaredLength(), {list[t], list[t + 1], list[t + 2]}});
      }
      // Nearest centroids come first; the sort is stable, so equal distances keep their order.
      // Trailing indices that do not form a whole triangle are not written back.
      std::stable_sort(tris.begin(), tris.end(), [](const Tri& a, const Tri& b) { return a.d < b.d; });
      list.clear();
      for (const Tri& tri : tris) list.insert(list.end(), tri.i, tri.i + 3);
    }
  }
}

void TreesEntityManager::ApplyDepthWrite() {
  if (m_LODEntities.empty()) return;
  // Only level 0 is visited, since the other levels hold the same entities; only pass 0 of
  // technique 0 of the first sub-entity's material is changed.
  for (Ogre::Entity* entity : m_LODEntities[0]) {
    if (!entity || entity->getNumSubEntities() == 0) continue;
    const Ogre::MaterialPtr& material = entity->getSubEntity(0)->getMaterial();
    if (!material || !material->getNumTechniques() || !material->getTechnique(0)->getNumPasses()) continue;
    material->getTechnique(0)->getPass(0)->setDepthWriteEnabled(!m_DepthWriteDisabled);
  }
}

void TreesEntityManager::SetDepthWriteDisabled(bool disabled) {
  // The triangle sort is not redone here; it takes effect at the next BuildLODIndices.
  m_DepthWriteDisabled = disabled;
  ApplyDepthWrite();
}
