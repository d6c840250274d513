// Entity batches: many small scene objects of one kind (tree parts, animals,
// buildings) merged by material into a few batch meshes of at most 20
// objects and fewer than 65536 vertices each. Every merged object stays an
// instance with its transform, bounds and, per level of detail, the
// triangle indices that draw it inside its batch. Once a frame every batch
// draws the instances that the camera sees and the globe does not hide, at
// the level their distance calls for: a batch whose bounds are out of view
// or behind the globe is passed over whole, and an index buffer is
// rewritten only when the instances, their order or their levels changed.
// A batch hangs from the root scene node only while it draws: the scene's
// own walk over its nodes (bounds, culling, levels) then costs the batches
// drawn, not every batch of the globe.
#pragma once

#include <OgreAxisAlignedBox.h>
#include <OgreMatrix4.h>
#include <OgreVector.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Engine/TuningControl/TuningControlListener.h"

namespace Ogre {
class Camera;
class Entity;
class SceneManager;
class VertexDeclaration;
}  // namespace Ogre

class CSceneLoader;

namespace treebatch {
struct File;
}

class EarthEntitiesManager : public CTuningControlListener {
 public:
  struct Instance {
    uint32_t group = 0;
    bool noLOD = false;
    Ogre::Matrix4 transform = Ogre::Matrix4::IDENTITY;
    Ogre::AxisAlignedBox localBounds{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    Ogre::AxisAlignedBox worldBounds{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    std::vector<std::vector<uint16_t>> indexLists;  // one a level
  };

  EarthEntitiesManager(Ogre::SceneManager* sceneManager, TuningControl* tuning, const std::string& name,
                       unsigned lodCount);
  ~EarthEntitiesManager() override;

  virtual void BuildLODIndices() {}
  virtual void PrepareLODs(const std::vector<Ogre::Entity*>& batchEntities);

  // Files a source entity (one sub-entity, 16-bit indices, the vertex
  // layout of the first one, hanging from its final node) under its
  // material.
  void AddEntity(Ogre::Entity* entity);
  // Code that changes the instances' index lists or bounds calls this: the
  // index buffers and group bounds are then made again from them.
  void InstancesChanged();
  // Merges the filed entities into batches and destroys them.
  void CreateGeometry(const std::string& namePrefix);
  void SetRenderQueueGroup(uint8_t group);
  // Chooses what every batch draws; the batches that draw nothing are
  // hidden and leave the scene graph until they draw again.
  void Update(Ogre::Camera* camera, float zoom);
  // The batches that the last Update showed, in their drawing order.
  const std::vector<Ogre::Entity*>& ShownBatches() const { return m_Shown; }

  // Fills an empty manager from a tree batch file; false, with one log
  // line when the file is there but not valid, and the manager unchanged.
  bool Load(const std::string& fileName, const std::string& baseMaterial, CSceneLoader* sceneLoader);
  // The same from bytes in memory.
  bool LoadFromMemory(const void* data, size_t size, const std::string& what, const std::string& baseMaterial,
                      CSceneLoader* sceneLoader);

  unsigned ChooseLOD(const Ogre::Vector3& position, const Ogre::Vector3& cameraPosition, float zoom) const;
  // The level for a distance from the camera (ChooseLOD without the points).
  unsigned LevelForDistance(float distance, float zoom) const;
  bool IsAboveHorizon(const Instance& instance, const Ogre::Vector3& cameraPosition) const;

  // Public settings of the mode loaders.
  bool m_Visible = true;
  bool m_LODEnabled = false;

  // State, read by the scene and tests.
  Ogre::SceneManager* m_pSceneManager;
  std::vector<std::vector<Ogre::Entity*>> m_LODEntities;  // [level][group]
  std::vector<std::vector<Instance>> m_Instances;         // [group]
  std::map<std::string, std::vector<Ogre::Entity*>> m_EntitiesByMaterial;
  Ogre::VertexDeclaration* m_pVertexDeclaration = nullptr;
  std::string m_Name;
  std::string m_NamePrefix;
  uint8_t m_RenderQueueGroup = 50;
  unsigned m_LODCount;
  bool m_PerGroupLOD = true;
  float m_LODOverride = -1.0f;
  std::vector<float> m_LODDistances;
  bool m_DrawNearestFirst = true;
  float m_EarthRadius = 18531.689f;
  // True when every level draws the level-0 batches (the levels then only
  // differ in their index lists, and a level may be chosen per instance).
  bool m_LevelsShareGeometry = false;
  // Level-0 vertex positions of every group, kept from building or loading
  // so that the level lists can be rebuilt without reading vertex buffers.
  std::vector<std::vector<Ogre::Vector3>> m_GroupPositions;
  // Index capacity of every batch entity's buffer, [level][group].
  std::vector<std::vector<uint32_t>> m_Capacity;
  // Triangles written by the last Update (all batches).
  size_t m_LastTriangleCount = 0;
  // Groups whose instances the last Update looked at one by one (a group
  // out of view, behind the globe, or at levels that draw nothing is not).
  size_t m_LastGroupsExamined = 0;
  // Index buffers written by Update (a buffer is rewritten only when what it
  // should draw changed).
  size_t m_IndexBufferWrites = 0;
  // The material copies the batches draw with, by what they were made from
  // (base material, alpha test, texture overrides): batches that ask for the
  // same share one.
  std::map<std::string, std::string> m_SharedMaterials;

 protected:
  // What an index buffer holds: the instances (index in their group) and
  // the level of the list written for each, in drawing order.
  struct WrittenLists {
    std::vector<std::pair<uint32_t, uint32_t>> instances;
    size_t indexCount = 0;
  };
  // A group's instances' world bounds, merged, a little larger.
  struct GroupBounds {
    Ogre::AxisAlignedBox box;
    // The box with the instances' own origins, whose distances choose their
    // levels.
    Ogre::AxisAlignedBox lodBox;
    bool empty = true;
    // Per level: no instance of the group has a triangle to draw there.
    std::vector<bool> levelEmpty;
  };
  void UpdateGroupBounds();
  // True when every instance inside the box fails IsAboveHorizon as seen
  // from p (conservatively: false when unsure).
  bool GroupBehindHorizon(const GroupBounds& bounds, const Ogre::Vector3& p) const;

  unsigned m_InstancesVersion = 1;
  unsigned m_GroupBoundsVersion = 0;
  std::vector<GroupBounds> m_GroupBounds;
  std::map<const Ogre::Entity*, WrittenLists> m_Written;

  // Chooses the batches to draw and writes their index buffers: each with
  // its distance from the camera.
  void ChooseBatches(Ogre::Camera* camera, float zoom, std::vector<std::pair<float, Ogre::Entity*>>& shown);
  // Shows the batches (in the scene graph, visible) and hides the others.
  void ShowOnly(const std::vector<std::pair<float, Ogre::Entity*>>& shown);
  std::vector<Ogre::Entity*> m_Shown;
  // Every batch as ShowOnly last hid them all: while the batches stay the
  // same, only those shown the frame before need hiding.
  std::vector<Ogre::Entity*> m_AllHidden;
  std::vector<Ogre::Entity*> m_AllScratch;
  // Empties the batches' render-queue group of the priorities that no batch
  // takes when there are far more of them than `used`.
  void TrimQueuePriorities(size_t used);
  // The most render-queue priorities that the batches took since their
  // queue group was last counted.
  size_t m_PrioritiesUsed = 0;
  bool m_PrioritiesCounted = false;

  Ogre::Entity* BuildBatches(const std::vector<Ogre::Entity*>& entities, const std::string& materialName,
                             std::vector<Instance>& outInstances, std::vector<Ogre::Vector3>* positions);
  void DestroySourceEntity(Ogre::Entity* entity);
  void ReleaseDeclaration();
  void DestroyBatchEntity(Ogre::Entity* entity);
  Ogre::Entity* CreateChunkEntity(const struct treebatch::File& file, size_t chunkIndex,
                                  const std::string& baseMaterial, CSceneLoader* sceneLoader);
};
