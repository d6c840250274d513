// Damaged scene files on the OpenGL 3+ render system: a small scene with a
// skinned mesh, a morph, embedded DDS, PNG and TGA textures, animated node
// transforms, a camera and a light is mutated byte by byte with a fixed seed.
// Every mutant loads, is refused with a log line, or fails with a standard
// exception the caller can catch; none crashes, asserts or hangs, and each one
// that loads is drawn once.
#include <gtest/gtest.h>

#include <Ogre.h>

#include <cstring>
#include <random>
#include <set>

#include "Engine/SceneLoader/SceneLoader.h"
#include "content/scenetool/SceneWriter.h"
#include "support/OgreFixtures.h"

namespace {

using namespace scenetool;

// A DXT1 DDS image of one colour with every mip level.
std::string Dxt1Image(uint32_t size) {
  std::string h(128, '\0');
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&h[at], &v, 4); };
  std::string data;
  uint32_t levels = 0;
  for (uint32_t s = size;; s /= 2) {
    ++levels;
    const uint32_t blocks = std::max(1u, (s + 3) / 4) * std::max(1u, (s + 3) / 4);
    for (uint32_t b = 0; b < blocks; ++b) data += std::string("\x1f\x00\x00\xf8\x55\xaa\x55\xaa", 8);
    if (s == 1) break;
  }
  std::memcpy(&h[0], "DDS ", 4);
  put(4, 124);
  put(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);
  put(12, size);
  put(16, size);
  put(28, levels);
  put(76, 32);
  put(80, 0x4);
  std::memcpy(&h[84], "DXT1", 4);
  put(108, 0x1000 | 0x400000 | 0x8);
  return h + data;
}

// An uncompressed 32-bit TGA.
std::string TgaImage(unsigned w, unsigned h) {
  std::string header(18, '\0');
  header[2] = 2;
  header[12] = static_cast<char>(w);
  header[14] = static_cast<char>(h);
  header[16] = 32;
  header[17] = 8;
  return header + std::string(static_cast<size_t>(w) * h * 4, '\x40');
}

MeshPart Quad(const std::string& material, float size = 1.0f) {
  MeshPart p;
  p.material = material;
  p.positions = {{0, 0, 0}, {size, 0, 0}, {size, size, 0}, {0, size, 0}};
  p.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  p.texCoords = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  p.indices = {0, 1, 2, 0, 2, 3};
  return p;
}

Transform At(float x, float y, float z) {
  Transform t;
  t.position = {x, y, z};
  return t;
}

class SceneFuzzGLTest : public qmtest::OgreGLTest {
 protected:
  void SetUp() override {
    qmtest::OgreGLTest::SetUp();
    if (IsSkipped()) return;
    ogre().root()->loadPlugin(std::string(QM_OGRE_PLUGIN_DIR) + "/Codec_STBI");
    for (const char* name : {"Diffuse", "DiffuseAlpha"}) {
      Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, "General");
      m->getTechnique(0)->getPass(0)->createTextureUnitState()->setName("Diffuse");
    }
  }

  // Removes what a mutant made, so that the next starts from an empty scene.
  void ClearScene(CSceneLoader& loader, const std::set<std::string>& texturesBefore) {
    Ogre::SceneManager* sm = ogre().sceneManager();
    sm->clearScene();
    sm->destroyAllAnimations();
    sm->destroyAllAnimationStates();
    std::vector<Ogre::Camera*> cameras;
    for (const auto& entry : sm->getCameras())
      if (entry.second != m_Eye) cameras.push_back(entry.second);
    for (Ogre::Camera* c : cameras) sm->destroyCamera(c);
    loader.m_Meshes.clear();
    Ogre::MeshManager::getSingleton().removeAll();
    SkeletonRegistry.clear();
    Ogre::SkeletonManager::getSingleton().removeAll();
    for (Ogre::MaterialPtr& m : loader.m_Materials) Ogre::MaterialManager::getSingleton().remove(m);
    loader.m_Materials.clear();
    std::vector<Ogre::ResourcePtr> textures;
    for (const auto& entry : Ogre::TextureManager::getSingleton().getResourceIterator())
      if (!texturesBefore.count(entry.second->getName())) textures.push_back(entry.second);
    for (Ogre::ResourcePtr& t : textures) Ogre::TextureManager::getSingleton().remove(t);
  }

  Ogre::Camera* m_Eye = nullptr;
};

TEST_F(SceneFuzzGLTest, MutatedScenesLoadOrAreRefused) {
  TempDir dir;
  ScenePack::Scene scene;
  {
    Ogre::Image png(Ogre::PF_BYTE_RGBA, 4, 4);
    for (unsigned y = 0; y < 4; ++y)
      for (unsigned x = 0; x < 4; ++x) png.setColourAt(Ogre::ColourValue(0.2f, 0.4f, 0.6f), x, y, 0);
    png.save(dir / "image.png");
    std::string pngBytes;
    ASSERT_TRUE(ReadFile(dir / "image.png", pngBytes));
    std::remove((dir / "image.png").c_str());
    *scene.add_texture_images() = MakeImage("Skin.dds", Dxt1Image(16));
    *scene.add_texture_images() = MakeImage("Face.png", pngBytes);
    *scene.add_texture_images() = MakeImage("Cloth.tga", TgaImage(4, 4));
  }
  *scene.add_materials() = MakeMaterial("SkinMat", {{"Diffuse", {"Skin.dds"}, 0, 0, 16, 16}});
  *scene.add_materials() = MakeMaterial("FaceMat", {{"Diffuse", {"Face.png"}, 0, 0, 4, 4}});
  *scene.add_materials() = MakeMaterial("ClothMat", {{"Diffuse", {"Cloth.tga"}, 0, 0, 4, 4}});

  Transform turned = At(0, 1, 0);
  turned.rotation = AxisAngle({0, 0, 1}, 0.5f);
  turned.scale = {1, 2, 1};
  *scene.add_geom_objects() =
      MakeObject(MakeProperties("Hip", "", {{0, At(0, 1, 0)}, {500, turned}, {1000, At(0, 2, 0)}}), {});
  *scene.add_geom_objects() = MakeObject(MakeProperties("Knee", "Hip", {{0, At(0, -0.5f, 0)}}), {});
  MeshPart leg = Quad("SkinMat");
  leg.blendWeights = {{1, 0, 0}, {0.5f, 0.5f, 0}, {0.7f, 0.2f, 0.1f}, {0.2f, 0.2f, 0.2f}};
  leg.blendBones = {{0, 255, 255, 255}, {0, 1, 255, 255}, {1, 255, 255, 255}, {0, 1, 255, 255}};
  leg.bones = {{"Hip", 0}, {"Knee", 1}};
  *scene.add_geom_objects() = MakeObject(MakeProperties("Leg", "", {{0, At(0, 0, -5)}}), {{0, {leg}}});
  *scene.add_geom_objects() = MakeObject(MakeProperties("Head", "Hip", {{0, At(0, 0.5f, 0)}}),
                                         {{0, {Quad("FaceMat")}}, {100, {Quad("FaceMat", 2)}}});
  *scene.add_geom_objects() = MakeObject(MakeProperties("Coat", "Leg", {{0, At(1, 0, 0)}}), {{0, {Quad("ClothMat")}}});
  ScenePack::Camera* camera = scene.add_cameras();
  *camera->mutable_properties() = MakeProperties("View", "", {{0, At(0, 0, 5)}});
  *camera->mutable_projection() = MakeProjection(1, 1, 1, 100);
  *scene.add_lights() = MakeLight(MakeProperties("Lamp", "Hip", {{0, At(0, 3, 0)}}), ScenePack::Light::SPOT,
                                  MakeColor(1, 1, 1), MakeColor(1, 1, 1));
  std::string original;
  scene.SerializeToString(&original);

  Ogre::SceneManager* sm = ogre().sceneManager();
  m_Eye = sm->createCamera("FuzzEye");
  m_Eye->setNearClipDistance(0.1f);
  Ogre::SceneNode* eyeNode = sm->getRootSceneNode()->createChildSceneNode("FuzzEyeNode");
  eyeNode->attachObject(m_Eye);
  eyeNode->setPosition(0, 0, 10);
  ogre().window()->addViewport(m_Eye);
  std::set<std::string> texturesBefore;
  for (const auto& entry : Ogre::TextureManager::getSingleton().getResourceIterator())
    texturesBefore.insert(entry.second->getName());

  std::mt19937 random(20260412);
  const int kMutants = 400;
  for (int i = 0; i < kMutants; ++i) {
    std::string bytes = original;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % bytes.size();
      switch (random() % 5) {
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
          // Four bytes at once: sizes and counts are 32-bit words.
          const uint32_t word = random() % 2 ? random() : (1u << (random() % 32));
          for (size_t k = 0; k < 4 && at + k < bytes.size(); ++k) bytes[at + k] = static_cast<char>(word >> (8 * k));
          break;
        }
      }
      if (bytes.empty()) bytes = original;
    }
    FILE* f = std::fopen((dir / ("mutant" + std::to_string(i) + ".SSS")).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  ASSERT_TRUE(WriteScene(scene, dir / "original.SSS"));
  ogre().addFolder(dir.path());

  // The undamaged scene loads every part.
  {
    CSceneLoader loader;
    loader.Load("original.SSS", sm);
    ASSERT_TRUE(sm->hasEntity("Leg"));
    EXPECT_TRUE(sm->getEntity("Leg")->hasSkeleton());
    EXPECT_TRUE(sm->hasAnimation("Hip_anim"));
    EXPECT_TRUE(sm->hasCamera("View"));
    for (const char* name : {"Skin.dds", "Face.png", "Cloth.tga"})
      EXPECT_TRUE(Ogre::TextureManager::getSingleton().getByName(name)) << name;
    ogre().renderFrame();
    ClearScene(loader, texturesBefore);
  }

  int loaded = 0, refused = 0, raised = 0;
  for (int i = 0; i < kMutants; ++i) {
    const std::string file = "mutant" + std::to_string(i) + ".SSS";
    const size_t failed = ogre().log().countPrefix("FAILED to parse scene file: : ");
    CSceneLoader loader;
    try {
      loader.Load(file.c_str(), sm);
      if (ogre().log().countPrefix("FAILED to parse scene file: : ") > failed) {
        ++refused;
      } else {
        ++loaded;
        ogre().renderFrame();
      }
    } catch (const std::exception& e) {
      EXPECT_STRNE(e.what(), "") << file;
      ++raised;
    }
    ClearScene(loader, texturesBefore);
  }
  EXPECT_EQ(loaded + refused + raised, kMutants);
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
  std::printf("mutants: %d loaded, %d refused, %d raised\n", loaded, refused, raised);
}

}  // namespace
