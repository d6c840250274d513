// The batches of tree crowns and branches: every level draws the level-0
// geometry, and a reduced level keeps only the triangles of a tree that lie
// outside an ellipsoid around its trunk, so that distant trees lose their
// hidden inner leaves. The level is chosen for each tree.
#pragma once

#include "Engine/Entities/EarthEntitiesManager.h"

class TreesEntityManager : public EarthEntitiesManager {
 public:
  struct Thinning {
    float radiusFactor = 0.0f;
    bool reduceByCenters = false;
  };

  TreesEntityManager(Ogre::SceneManager* sceneManager, TuningControl* tuning, const std::string& name);
  ~TreesEntityManager() override;

  void BuildLODIndices() override;
  void PrepareLODs(const std::vector<Ogre::Entity*>&) override {}

  void SetDepthWriteDisabled(bool disabled);
  void BuildInstanceLOD(Instance& instance, unsigned level);
  void SortTrianglesByCenter();

  std::vector<Thinning> m_Thinning;
  bool m_DepthWriteDisabled = false;
  // Number of times the reduced lists were rebuilt.
  unsigned m_Rebuilds = 0;

 private:
  void ApplyDepthWrite();
};
