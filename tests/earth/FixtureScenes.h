// Small scene files for the layers that read their own scenes (currents,
// path captions): written by the scene tool into the test's temporary
// folder, which the engine searches as a resource group of its own until
// the object goes.
#pragma once

#include <OgreResourceGroupManager.h>
#include <OgreVector.h>

#include <string>
#include <vector>

#include "content/scenetool/SceneWriter.h"
#include "support/TempDir.h"

class FixtureScenes {
 public:
  FixtureScenes() = default;
  ~FixtureScenes() {
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    if (m_Published && groups.resourceGroupExists(kGroup)) groups.destroyResourceGroup(kGroup);
  }
  FixtureScenes(const FixtureScenes&) = delete;
  FixtureScenes& operator=(const FixtureScenes&) = delete;

  // A node without geometry at a position (the dummies that paths run through).
  static void AddDummy(ScenePack::Scene& scene, const std::string& name, const Ogre::Vector3& at) {
    scenetool::Transform t;
    t.position = {at.x, at.y, at.z};
    *scene.add_geom_objects() = scenetool::MakeObject(scenetool::MakeProperties(name, "Scene Root", {{0, t}}), {});
  }

  // A path of dummies "Dummy_<key>_<NN>" through the points, in order.
  static void AddPath(ScenePack::Scene& scene, const std::string& key, const std::vector<Ogre::Vector3>& points) {
    for (size_t m = 0; m < points.size(); ++m) {
      const std::string number = (m < 10 ? "0" : "") + std::to_string(m);
      AddDummy(scene, "Dummy_" + key + "_" + number, points[m]);
    }
  }

  // Three points a little above the globe, a path long enough for a name.
  static std::vector<Ogre::Vector3> Arc() { return {{-2000, -18500, 0}, {0, -18600, 0}, {2000, -18500, 0}}; }

  // A node with a small quad of the material (which the scene may lack).
  static void AddQuad(ScenePack::Scene& scene, const std::string& name, const std::string& material) {
    scenetool::MeshPart p;
    p.material = material;
    p.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    p.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    p.texCoords = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    p.indices = {0, 1, 2, 0, 2, 3};
    *scene.add_geom_objects() =
        scenetool::MakeObject(scenetool::MakeProperties(name, "Scene Root", {{0, scenetool::Transform()}}), {{0, {p}}});
  }

  // Writes the scene; the files written before Publish are what the engine finds.
  bool Write(const ScenePack::Scene& scene, const std::string& fileName) {
    return scenetool::WriteScene(scene, m_Dir / fileName);
  }
  void Publish() {
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.addResourceLocation(m_Dir.path(), "FileSystem", kGroup);
    groups.initialiseResourceGroup(kGroup);
    m_Published = true;
  }

 private:
  static constexpr const char* kGroup = "FixtureScenes";
  TempDir m_Dir;
  bool m_Published = false;
};
