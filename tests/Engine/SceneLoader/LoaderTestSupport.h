// Shared pieces of the scene-loader tests: base materials made in code, scene
// files written by the scene tool into resource folders, small meshes.
#pragma once

#include <Ogre.h>

#include <string>
#include <vector>

#include "Engine/SceneLoader/SceneLoader.h"
#include "content/scenetool/SceneWriter.h"
#include "support/OgreFixtures.h"

namespace loadertest {

using namespace scenetool;

// A base material whose first pass carries texture units of these names.
inline void MakeBaseMaterial(const std::string& name, const std::vector<std::string>& units) {
  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, "General");
  Ogre::Pass* pass = m->getTechnique(0)->getPass(0);
  for (const std::string& u : units) pass->createTextureUnitState()->setName(u);
}

// A triangle fan quad in the XY plane: 4 vertices, 2 triangles.
inline MeshPart Quad(const std::string& material, float size = 1.0f) {
  MeshPart p;
  p.material = material;
  p.positions = {{0, 0, 0}, {size, 0, 0}, {size, size, 0}, {0, size, 0}};
  p.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  p.texCoords = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  p.indices = {0, 1, 2, 0, 2, 3};
  return p;
}

inline Transform At(float x, float y, float z) {
  Transform t;
  t.position = {x, y, z};
  return t;
}

inline ScenePack::GeomObject Object(const std::string& name, const std::string& parent,
                                    const std::vector<MeshPart>& parts, const Transform& t = Transform()) {
  return MakeObject(MakeProperties(name, parent, {{0, t}}), {{0, parts}});
}

class LoaderFixture : public qmtest::OgreHeadlessTest {
 protected:
  void SetUp() override {
    qmtest::OgreHeadlessTest::SetUp();
    for (const char* name : {"Diffuse", "DiffuseAlpha"}) MakeBaseMaterial(name, {"Diffuse"});
    MakeBaseMaterial("Diffuse-Bump", {"Diffuse", "Bump"});
    MakeBaseMaterial("Currents-Diffuse-Bump", {"Diffuse", "Bump"});
  }

  // Writes the scene as `fileName` into a resource folder of its own.
  void Publish(const ScenePack::Scene& scene, const std::string& fileName) {
    std::string bytes;
    scene.SerializeToString(&bytes);
    PublishBytes(bytes, fileName);
  }
  void PublishBytes(const std::string& bytes, const std::string& fileName) {
    const std::string dir = m_Files / std::to_string(m_Folders++);
    std::filesystem::create_directories(dir);
    FILE* f = std::fopen((dir + "/" + fileName).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ogre().addFolder(dir);
  }
  Ogre::SceneManager* sm() { return ogre().sceneManager(); }
  bool Logged(const std::string& line) { return ogre().log().contains(line); }

  TempDir m_Files;
  int m_Folders = 0;
};

}  // namespace loadertest
