// Shared pieces of the scene-loader tests: base materials made in code, scene
// files written by the scene tool into resource folders, small meshes.
#pragma once

#include <Ogre.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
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

// A DXT1 DDS file of one colour with a full mip chain.
inline std::string Dxt1File(uint32_t size) {
  std::string h(128, '\0');
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&h[at], &v, 4); };
  uint32_t levels = 0;
  std::string data;
  for (uint32_t s = size; s >= 1; s /= 2) {
    ++levels;
    const uint32_t blocks = std::max(1u, s / 4) * std::max(1u, s / 4);
    for (uint32_t b = 0; b < blocks; ++b) data += std::string("\x00\xf8\x00\xf8\0\0\0\0", 8);
    if (s == 1) break;
  }
  std::memcpy(&h[0], "DDS ", 4);
  put(4, 124);
  put(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);
  put(12, size);
  put(16, size);
  put(20, std::max(1u, size / 4) * std::max(1u, size / 4) * 8);
  put(28, levels);
  put(76, 32);
  put(80, 0x4);
  std::memcpy(&h[84], "DXT1", 4);
  put(108, 0x1000 | 0x400000 | 0x8);
  return h + data;
}

// A copy of `original` with one to four random edits: a byte replaced, a bit
// flipped, the bytes cut short or one inserted, and with `words` also a
// 32-bit word overwritten (sizes and counts are words). Never empty.
inline std::string Mutate(const std::string& original, std::mt19937& random, bool words) {
  std::string bytes = original;
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int e = 0; e < edits; ++e) {
    const size_t at = random() % bytes.size();
    switch (random() % (words ? 5 : 4)) {
      case 0:
        bytes[at] = static_cast<char>(random());
        break;
      case 1:
        bytes[at] ^= static_cast<char>(1 << (random() % 8));
        break;
      case 2:
        bytes.resize(at);
        break;
      case 3:
        bytes.insert(at, 1, static_cast<char>(random()));
        break;
      default: {
        const uint32_t word = random() % 2 ? random() : (1u << (random() % 32));
        for (size_t k = 0; k < 4 && at + k < bytes.size(); ++k)
          bytes[at + k] = static_cast<char>(word >> (8 * k));
        break;
      }
    }
    if (bytes.empty()) bytes = original;
  }
  return bytes;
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
