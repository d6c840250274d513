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
#include "LoaderTestSupport.h"
#include "content/scenetool/SceneWriter.h"
#include "support/OgreFixtures.h"

namespace {

using namespace scenetool;
using loadertest::At;
using loadertest::Dxt1File;
using loadertest::Mutate;
using loadertest::Quad;

// An uncompressed 32-bit TGA.
std::string TgaImage(unsigned w, unsigned h) {
  // The header marks the image as uncompressed true colour with 32 bits per pixel and 8 alpha
  // bits. Only the low bytes of width and height are written, so w and h must stay below 256.
  std::string header(18, '\0');
  header[2] = 2;
  header[12] = static_cast<char>(w);
  header[14] = static_cast<char>(h);
  header[16] = 32;
  header[17] = 8;
  // Every pixel byte is the same value, so the image has one colour.
  return header + std::string(static_cast<size_t>(w) * h * 4, '\x40');
}

// Each mutant is loaded and drawn on the GL window, and this fixture wipes what it made before the
// next one.
class SceneFuzzGLTest : public qmtest::OgreGLTest {
 protected:
  void SetUp() override {
    qmtest::OgreGLTest::SetUp();
    // When the GL fixture is skipped there is no root to load plugins into, so setup stops here.
    if (IsSkipped()) return;
    ogre().root()->loadPlugin(std::string(QM_OGRE_PLUGIN_DIR) + "/Codec_STBI");
    // The scene's materials clone these bases by name. Each base has a single texture unit named
    // Diffuse for the maps to fill.
    for (const char* name : {"Diffuse", "DiffuseAlpha"}) {
      Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, "General");
      m->getTechnique(0)->getPass(0)->createTextureUnitState()->setName("Diffuse");
    }
  }

  // Removes what a mutant made, so that the next starts from an empty scene.
  void ClearScene(CSceneLoader& loader, const std::set<std::string>& texturesBefore) {
    Ogre::SceneManager* sm = ogre().sceneManager();
    // clearScene removes entities, nodes and lights; animations and their states need their own
    // calls.
    sm->clearScene();
    sm->destroyAllAnimations();
    sm->destroyAllAnimationStates();
    // Cameras are gathered first and destroyed afterwards, so the camera map is not changed while
    // it is being iterated. m_Eye is kept because the window's viewport uses it.
    std::vector<Ogre::Camera*> cameras;
    for (const auto& entry : sm->getCameras())
      if (entry.second != m_Eye) cameras.push_back(entry.second);
    for (Ogre::Camera* c : cameras) sm->destroyCamera(c);
    // Each mutant reuses the same mesh, skeleton and material names, so any leftovers would clash
    // with the next load.
    loader.m_Meshes.clear();
    Ogre::MeshManager::getSingleton().removeAll();
    SkeletonRegistry.clear();
    Ogre::SkeletonManager::getSingleton().removeAll();
    for (Ogre::MaterialPtr& m : loader.m_Materials) Ogre::MaterialManager::getSingleton().remove(m);
    loader.m_Materials.clear();
    // Only textures created after setup are removed; textures listed in texturesBefore stay. They
    // are gathered first for the same reason as the cameras.
    std::vector<Ogre::ResourcePtr> textures;
    for (const auto& entry : Ogre::TextureManager::getSingleton().getResourceIterator())
      if (!texturesBefore.count(entry.second->getName())) textures.push_back(entry.second);
    for (Ogre::ResourcePtr& t : textures) Ogre::TextureManager::getSingleton().remove(t);
  }

  // The single camera that survives ClearScene and draws every mutant that loads.
  Ogre::Camera* m_Eye = nullptr;
};

TEST_F(SceneFuzzGLTest, MutatedScenesLoadOrAreRefused) {
  TempDir dir;
  ScenePack::Scene scene;
  {
    // The PNG is saved, read back as bytes and deleted, so Face.png can only come from the
    // embedded image and never from a file on disk.
    Ogre::Image png(Ogre::PF_BYTE_RGBA, 4, 4);
    for (unsigned y = 0; y < 4; ++y)
      for (unsigned x = 0; x < 4; ++x) png.setColourAt(Ogre::ColourValue(0.2f, 0.4f, 0.6f), x, y, 0);
    png.save(dir / "image.png");
    std::string pngBytes;
    ASSERT_TRUE(ReadFile(dir / "image.png", pngBytes));
    std::remove((dir / "image.png").c_str());
    *scene.add_texture_images() = MakeImage("Skin.dds", Dxt1File(16));
    *scene.add_texture_images() = MakeImage("Face.png", pngBytes);
    *scene.add_texture_images() = MakeImage("Cloth.tga", TgaImage(4, 4));
  }
  *scene.add_materials() = MakeMaterial("SkinMat", {{"Diffuse", {"Skin.dds"}, 0, 0, 16, 16}});
  *scene.add_materials() = MakeMaterial("FaceMat", {{"Diffuse", {"Face.png"}, 0, 0, 4, 4}});
  *scene.add_materials() = MakeMaterial("ClothMat", {{"Diffuse", {"Cloth.tga"}, 0, 0, 4, 4}});

  // Hip's keyframe at 500 adds a rotation of 0.5 about Z and a Y scale of 2, so the animation
  // carries rotation and scale as well as translation.
  Transform turned = At(0, 1, 0);
  turned.rotation = AxisAngle({0, 0, 1}, 0.5f);
  turned.scale = {1, 2, 1};
  *scene.add_geom_objects() =
      MakeObject(MakeProperties("Hip", "", {{0, At(0, 1, 0)}, {500, turned}, {1000, At(0, 2, 0)}}), {});
  *scene.add_geom_objects() = MakeObject(MakeProperties("Knee", "Hip", {{0, At(0, -0.5f, 0)}}), {});
  MeshPart leg = Quad("SkinMat");
  // Each of the four vertices gets three weights, and blendBones gives the bone indices in the
  // same slot order.
  leg.blendWeights = {{1, 0, 0}, {0.5f, 0.5f, 0}, {0.7f, 0.2f, 0.1f}, {0.2f, 0.2f, 0.2f}};
  leg.blendBones = {{0, 255, 255, 255}, {0, 1, 255, 255}, {1, 255, 255, 255}, {0, 1, 255, 255}};
  // These entries tie the names Hip and Knee to the indices 0 and 1 used in blendBones.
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
  // Every mutant is derived from these serialized bytes.
  std::string original;
  scene.SerializeToString(&original);

  Ogre::SceneManager* sm = ogre().sceneManager();
  // The fixed eye sits at z = 10, looking back toward the origin where the scene is built.
  m_Eye = sm->createCamera("FuzzEye");
  m_Eye->setNearClipDistance(0.1f);
  Ogre::SceneNode* eyeNode = sm->getRootSceneNode()->createChildSceneNode("FuzzEyeNode");
  eyeNode->attachObject(m_Eye);
  eyeNode->setPosition(0, 0, 10);
  // Attaching the eye to the window's viewport is what lets renderFrame draw each mutant that
  // loads.
  ogre().window()->addViewport(m_Eye);
  std::set<std::string> texturesBefore;
  for (const auto& entry : Ogre::TextureManager::getSingleton().getResourceIterator())
    texturesBefore.insert(entry.second->getName());

  // A fixed seed makes the same 400 mutants each run, so a failing mutantN.SSS can be reproduced.
  std::mt19937 random(20260412);
  const int kMutants = 400;
  for (int i = 0; i < kMutants; ++i) {
    // Passing true also allows overwriting a 32-bit word, which reaches the size and count fields.
    // Each mutant gets one to four edits.
    const std::string bytes = Mutate(original, random, true);
    FILE* f = std::fopen((dir / ("mutant" + std::to_string(i) + ".SSS")).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // The folder is added once, after every file in it has been written.
  ASSERT_TRUE(WriteScene(scene, dir / "original.SSS"));
  ogre().addFolder(dir.path());

  // The undamaged scene loads every part.
  {
    // The undamaged scene must load fully first; otherwise the mutant counts below would prove
    // nothing.
    CSceneLoader loader;
    loader.Load("original.SSS", sm);
    ASSERT_TRUE(sm->hasEntity("Leg"));
    EXPECT_TRUE(sm->getEntity("Leg")->hasSkeleton());
    EXPECT_TRUE(sm->hasAnimation("Hip_anim"));
    EXPECT_TRUE(sm->hasCamera("View"));
    for (const char* name : {"Skin.dds", "Face.png", "Cloth.tga"})
      EXPECT_TRUE(Ogre::TextureManager::getSingleton().getByName(name)) << name;
    ogre().renderFrame();
    // Clearing here leaves the first mutant the same empty starting scene as every later one.
    ClearScene(loader, texturesBefore);
  }

  int loaded = 0, refused = 0, raised = 0;
  for (int i = 0; i < kMutants; ++i) {
    const std::string file = "mutant" + std::to_string(i) + ".SSS";
    // The count is taken before each load, so a refusal is recognised by the count growing rather
    // than by older log lines.
    const size_t failed = ogre().log().countPrefix("FAILED to parse scene file: : ");
    CSceneLoader loader;
    try {
      loader.Load(file.c_str(), sm);
      if (ogre().log().countPrefix("FAILED to parse scene file: : ") > failed) {
        ++refused;
      } else {
        ++loaded;
        // A mutant that loads is drawn once, so damage that only shows while rendering also comes
        // out here.
        ogre().renderFrame();
      }
    } catch (const std::exception& e) {
      // A thrown exception must at least carry a message.
      EXPECT_STRNE(e.what(), "") << file;
      ++raised;
    }
    // The scene is cleared whatever the outcome, including after an exception, so no partial state
    // carries over.
    ClearScene(loader, texturesBefore);
  }
  // Each mutant falls into exactly one outcome.
  EXPECT_EQ(loaded + refused + raised, kMutants);
  // Both outcomes must occur; otherwise the mutations would be too weak or too strong to test both
  // paths.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
  std::printf("mutants: %d loaded, %d refused, %d raised\n", loaded, refused, raised);
}

}  // namespace
