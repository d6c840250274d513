// Scenes written by the scene tool load into nodes, entities, materials,
// cameras, lights and node animations.
#include <gtest/gtest.h>

#include <cmath>

#include "LoaderTestSupport.h"

namespace {

using namespace loadertest;

class SceneLoaderTest : public LoaderFixture {};

// Each object names its parent by string, and the expected parents show the rules the loader
// keeps. A geometry object may hang under another object of the file, even one listed later or one
// with no mesh ("Marker"). An unknown name, an empty name, "Scene Root" or a camera's name puts it
// under the root. A camera may hang under an object. A light naming an unknown node goes to the
// root.
TEST_F(SceneLoaderTest, NodesGetTheirParentsAndFirstFrameTransforms) {
  ScenePack::Scene scene;
  // The parent's first frame carries a translation, a quarter turn about Z and a scale of 2, so
  // that all three parts can be checked after loading.
  Transform parentT = At(1, 2, 3);
  parentT.rotation = AxisAngle({0, 0, 1}, Ogre::Math::HALF_PI);
  parentT.scale = {2, 2, 2};
  // The child comes first in the file: parents are placed before children.
  *scene.add_geom_objects() = Object("Child", "Parent", {Quad("Diffuse")}, At(0, 1, 0));
  *scene.add_geom_objects() = Object("Parent", "Scene Root", {Quad("Diffuse")}, parentT);
  *scene.add_geom_objects() = Object("Orphan", "Nobody", {Quad("Diffuse")});
  *scene.add_geom_objects() = Object("Unparented", "", {Quad("Diffuse")});
  *scene.add_geom_objects() = Object("UnderCamera", "Cam", {Quad("Diffuse")});
  *scene.add_geom_objects() = MakeObject(MakeProperties("Marker", "Parent", {{0, At(5, 0, 0)}}), {});
  // The camera's parent is the object "Child", so the camera node ends two levels below the root.
  ScenePack::Camera* cam = scene.add_cameras();
  *cam->mutable_properties() = MakeProperties("Cam", "Child", {{0, At(0, 0, 10)}});
  *cam->mutable_projection() = MakeProjection(1.0f, 1.5f, 1, 100);
  *scene.add_lights() = MakeLight(MakeProperties("Lamp", "Unknown", {{0, At(0, 0, 50)}}), ScenePack::Light::POINT,
                                  MakeColor(1, 1, 1), MakeColor(1, 1, 1));
  // The scene is serialized and made available under the name that Load is given next.
  Publish(scene, "nodes.SSS");

  CSceneLoader loader;
  // Load fills the fixture's scene manager; the expected parents below are looked up only after
  // this call, when the nodes exist.
  loader.Load("nodes.SSS", sm());
  Ogre::SceneNode* root = sm()->getRootSceneNode();
  // Pairs a node name with the node it must hang under; a null parent pointer here would mean a
  // lookup failed.
  struct Expect {
    const char* node;
    Ogre::Node* parent;
  } expects[] = {
      {"Parent", root},
      {"Child", sm()->getSceneNode("Parent")},
      {"Orphan", root},
      {"Unparented", root},
      {"UnderCamera", root},
      {"Marker", sm()->getSceneNode("Parent")},
      {"Cam", sm()->getSceneNode("Child")},
      {"Lamp", root},
  };
  // ASSERT before getSceneNode, so that a missing node ends the test instead of throwing from the
  // lookup.
  for (const Expect& e : expects) {
    ASSERT_TRUE(sm()->hasSceneNode(e.node)) << e.node;
    EXPECT_EQ(sm()->getSceneNode(e.node)->getParent(), e.parent) << e.node;
  }
  // The first frame becomes the node's local position, scale and orientation, unchanged by the
  // parent lookup.
  Ogre::SceneNode* parent = sm()->getSceneNode("Parent");
  EXPECT_TRUE(parent->getPosition().positionEquals(Ogre::Vector3(1, 2, 3), 1e-5f));
  EXPECT_TRUE(parent->getScale().positionEquals(Ogre::Vector3(2, 2, 2), 1e-5f));
  EXPECT_TRUE(parent->getOrientation().equals(Ogre::Quaternion(Ogre::Radian(Ogre::Math::HALF_PI), Ogre::Vector3::UNIT_Z),
                                              Ogre::Radian(1e-4f)));
  // The child's world position goes through the parent's rotation and scale.
  parent->_update(true, false);
  // Child's local (0,1,0) is scaled by 2 to (0,2,0), turned a quarter about Z to (-2,0,0) and
  // moved by (1,2,3) to (-1,2,3).
  EXPECT_TRUE(sm()->getSceneNode("Child")->_getDerivedPosition().positionEquals(Ogre::Vector3(-1, 2, 3), 1e-4f));

  // Entities and meshes for objects with geometry only.
  for (const char* name : {"Parent", "Child", "Orphan", "Unparented", "UnderCamera"}) {
    EXPECT_TRUE(sm()->hasEntity(name)) << name;
    EXPECT_TRUE(Ogre::MeshManager::getSingleton().resourceExists(std::string(name) + "_mesh")) << name;
  }
  EXPECT_FALSE(sm()->hasEntity("Marker"));
  EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists("Marker_mesh"));
  EXPECT_EQ(loader.m_Meshes.size(), 5u);

  // m_Nodes in name order, reachable by index.
  ASSERT_EQ(loader.m_Nodes.size(), 8u);
  std::vector<std::string> names;
  // GetNode(i) walks m_Nodes in name order, whatever the order of the file.
  for (unsigned i = 0; i < loader.m_Nodes.size(); ++i) names.push_back(loader.GetNode(i)->getName());
  EXPECT_EQ(names, (std::vector<std::string>{"Cam", "Child", "Lamp", "Marker", "Orphan", "Parent", "UnderCamera",
                                             "Unparented"}));
  // Index 8 is one past the last of eight nodes and yields nullptr instead of throwing.
  EXPECT_EQ(loader.GetNode(8), nullptr);
}

// A node named "App", made before loading, carries 42 in its user Any; the node the loader creates
// must carry the same value.
TEST_F(SceneLoaderTest, NodesCarryTheApplicationPointer) {
  Ogre::SceneNode* app = sm()->getRootSceneNode()->createChildSceneNode("App");
  app->getUserObjectBindings().setUserAny(Ogre::Any(42));
  ScenePack::Scene scene;
  *scene.add_geom_objects() = Object("Thing", "Scene Root", {Quad("Diffuse")});
  Publish(scene, "app.SSS");
  CSceneLoader loader;
  loader.Load("app.SSS", sm());
  const Ogre::Any& any = sm()->getSceneNode("Thing")->getUserObjectBindings().getUserAny();
  // An empty Any would make the any_cast below throw, so its presence is checked first.
  ASSERT_TRUE(any.has_value());
  EXPECT_EQ(Ogre::any_cast<int>(any), 42);
}

// Frame times in the file are milliseconds. Mover's keys at 0, 500 and 1500 give a 1.5-second
// linear animation named "Mover_anim", with one node track at handle 0 that drives the node. A
// node with only one frame gets no animation.
TEST_F(SceneLoaderTest, SeveralFramesMakeANodeAnimation) {
  ScenePack::Scene scene;
  *scene.add_geom_objects() = MakeObject(
      MakeProperties("Mover", "Scene Root", {{0, At(0, 0, 0)}, {500, At(5, 0, 0)}, {1500, At(5, 5, 0)}}), {});
  *scene.add_geom_objects() =
      MakeObject(MakeProperties("Known", "Scene Root", {{0, At(1, 1, 1)}, {1000, At(2, 2, 2)}}), {});
  Publish(scene, "anim.SSS");
  // Making "Known_anim" beforehand forces the path where the animation name is already taken.
  sm()->createAnimation("Known_anim", 9);

  CSceneLoader loader;
  loader.Load("anim.SSS", sm());
  ASSERT_TRUE(sm()->hasAnimation("Mover_anim"));
  Ogre::Animation* anim = sm()->getAnimation("Mover_anim");
  EXPECT_FLOAT_EQ(anim->getLength(), 1.5f);
  EXPECT_EQ(anim->getInterpolationMode(), Ogre::Animation::IM_LINEAR);
  ASSERT_TRUE(anim->hasNodeTrack(0));
  Ogre::NodeAnimationTrack* track = anim->getNodeTrack(0);
  EXPECT_EQ(track->getAssociatedNode(), sm()->getSceneNode("Mover"));
  // One key frame per file frame, including the first one at time 0.
  ASSERT_EQ(track->getNumKeyFrames(), 3u);
  EXPECT_FLOAT_EQ(track->getNodeKeyFrame(1)->getTime(), 0.5f);
  // The third key holds the third frame's translation, unchanged; times are divided by 1000, so
  // 500 ms becomes key time 0.5.
  EXPECT_TRUE(track->getNodeKeyFrame(2)->getTranslate().positionEquals(Ogre::Vector3(5, 5, 0), 1e-5f));
  // Key frames are absolute: the node's initial state is the identity.
  EXPECT_EQ(sm()->getSceneNode("Mover")->getInitialPosition(), Ogre::Vector3::ZERO);

  // An animation of that name existed already: left as it was, yet the node
  // still takes its first frame.
  EXPECT_FLOAT_EQ(sm()->getAnimation("Known_anim")->getLength(), 9.0f);
  // The existing animation keeps its 9-second length and gets no node track for Known.
  EXPECT_EQ(sm()->getAnimation("Known_anim")->getNumNodeTracks(), 0u);
  EXPECT_TRUE(sm()->getSceneNode("Known")->getPosition().positionEquals(Ogre::Vector3(1, 1, 1), 1e-5f));
}

// The projection is given as 16 raw values. With a vertical field of view of pi/2, tan(pi/4) is 1,
// which matches the 1 in the second column, and 0.75 equals 1 divided by the 4/3 aspect ratio. The
// two depth terms, -1/999 and 1000/999, are the ones for which the test expects near 1 and far
// 1000.
TEST_F(SceneLoaderTest, CameraTakesItsProjection) {
  ScenePack::Scene scene;
  ScenePack::Camera* cam = scene.add_cameras();
  *cam->mutable_properties() = MakeProperties("View", "", {{0, At(0, 0, 10)}});
  *cam->mutable_projection() =
      MakeMatrix(std::array<float, 16>{0.75f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.0f / 999, 1, 0, 0, 1000.0f / 999, 0});
  ScenePack::Camera* again = scene.add_cameras();
  *again = *cam;
  again->mutable_properties()->set_name("Existing");
  // A camera already named "Existing" makes the loader skip the copy entirely: it logs the clash
  // and creates no node and no m_Nodes entry.
  sm()->createCamera("Existing");
  Publish(scene, "camera.SSS");

  CSceneLoader loader;
  loader.Load("camera.SSS", sm());
  Ogre::Camera* c = sm()->getCamera("View");
  EXPECT_NEAR(c->getAspectRatio(), 4.0f / 3.0f, 1e-5f);
  EXPECT_NEAR(c->getNearClipDistance(), 1.0f, 1e-4f);
  EXPECT_NEAR(c->getFarClipDistance(), 1000.0f, 1e-2f);
  EXPECT_NEAR(c->getFOVy().valueRadians(), Ogre::Math::HALF_PI, 1e-5f);
  EXPECT_EQ(c->getParentSceneNode(), sm()->getSceneNode("View"));
  EXPECT_TRUE(Logged("Already has camera: Existing"));
  EXPECT_FALSE(sm()->hasSceneNode("Existing"));
  EXPECT_EQ(loader.m_Nodes.count("Existing"), 0u);
}

// The three file light types map to the three engine types, and diffuse and specular colours are
// copied. The attenuation values are applied only when all four (range, constant, linear,
// quadratic) are present. With the quadratic term missing, even the three values that are set are
// dropped.
TEST_F(SceneLoaderTest, LightsTakeTypeColoursAndCompleteAttenuation) {
  ScenePack::Scene scene;
  struct Case {
    const char* name;
    ScenePack::Light::LightType type;
    Ogre::Light::LightTypes expected;
    bool allAttenuation;
  } cases[] = {
      {"PointLight", ScenePack::Light::POINT, Ogre::Light::LT_POINT, true},
      {"SpotLight", ScenePack::Light::SPOT, Ogre::Light::LT_SPOTLIGHT, false},
      {"SunLight", ScenePack::Light::DIRECTIONAL, Ogre::Light::LT_DIRECTIONAL, false},
  };
  for (const Case& c : cases) {
    // Every light sits 10 units up under the root with the same colours; only the type and the
    // attenuation fields differ from case to case.
    ScenePack::Light l = MakeLight(MakeProperties(c.name, "", {{0, At(0, 10, 0)}}), c.type, MakeColor(0.5f, 0.25f, 1),
                                   MakeColor(0.1f, 0.2f, 0.3f));
    l.set_range(500);
    l.set_attenuation_constant(0.5f);
    l.set_attenuation_linear(0.01f);
    // Only the point light gets the quadratic term and with it a complete set.
    if (c.allAttenuation) l.set_attenuation_quadratic(0.001f);
    *scene.add_lights() = l;
  }
  Publish(scene, "lights.SSS");
  CSceneLoader loader;
  loader.Load("lights.SSS", sm());
  for (const Case& c : cases) {
    Ogre::Light* l = sm()->getLight(c.name);
    EXPECT_EQ(l->getType(), c.expected) << c.name;
    EXPECT_EQ(l->getDiffuseColour(), Ogre::ColourValue(0.5f, 0.25f, 1)) << c.name;
    EXPECT_EQ(l->getSpecularColour(), Ogre::ColourValue(0.1f, 0.2f, 0.3f)) << c.name;
    EXPECT_EQ(l->getParentSceneNode(), sm()->getSceneNode(c.name));
    if (c.allAttenuation) {
      EXPECT_FLOAT_EQ(l->getAttenuationRange(), 500);
      EXPECT_FLOAT_EQ(l->getAttenuationQuadric(), 0.001f);
    } else {
      // A default-constructed engine light supplies the default attenuation to compare against.
      Ogre::Light defaults;
      EXPECT_FLOAT_EQ(l->getAttenuationRange(), defaults.getAttenuationRange()) << c.name;
      EXPECT_FLOAT_EQ(l->getAttenuationConstant(), defaults.getAttenuationConstant()) << c.name;
    }
  }
}

// The base name joins the recognised kinds with "-" in a fixed order, whatever the input order:
// {"Bump","Diffuse"} gives "Diffuse-Bump". "Light" becomes "Lightmap" and "EnvAlpha" becomes
// "EnvironmentAlpha". Matching is case-sensitive, so "diffuse" is dropped. An empty list or one
// with only unrecognised kinds falls back to "Diffuse", but {"diffuse","Bump"} gives just "Bump",
// with no fallback.
TEST_F(SceneLoaderTest, BaseMaterialNameFollowsTheKinds) {
  CSceneLoader loader;
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "Diffuse"},
      {{"Diffuse"}, "Diffuse"},
      {{"Unknown"}, "Diffuse"},
      {{"Diffuse", "Bump"}, "Diffuse-Bump"},
      {{"Bump", "Diffuse"}, "Diffuse-Bump"},
      {{"Light"}, "Lightmap"},
      {{"DiffuseAlpha"}, "DiffuseAlpha"},
      {{"Diffuse", "Light", "EnvAlpha", "Environment"}, "Diffuse-Lightmap-EnvironmentAlpha-Environment"},
      {{"Alpha", "Diffuse"}, "Diffuse-Alpha"},
      {{"diffuse", "Bump"}, "Bump"},
  };
  for (const auto& c : cases) EXPECT_EQ(loader.GetBaseMaterialName(c.first), c.second);
}

// Each file material is cloned from the base material that GetBaseMaterialName picks for its
// kinds. If the name is already taken, nothing is made and the existing material keeps its group.
// If the base cannot be found, a log line is written and nothing is made. Only clones go into
// m_Materials.
TEST_F(SceneLoaderTest, MaterialsAreClonedFromTheirBase) {
  Ogre::MaterialManager::getSingleton().create("Kept", "General");
  ScenePack::Scene scene;
  ScenePack::Material plain = MakeMaterial("Plain", {});
  *plain.mutable_diffuse() = MakeColor(0.5f, 0.6f, 0.7f, 0.8f);
  *plain.mutable_ambient() = MakeColor(0.1f, 0.2f, 0.3f, 0.4f);
  *plain.mutable_specular() = MakeColor(0.9f, 0.8f, 0.7f, 0.6f);
  *plain.mutable_self_illumination() = MakeColor(0.3f, 0.2f, 0.1f, 1);
  // 128 fits a byte and becomes a greater-than alpha test at 128.
  plain.set_alpha_reject(128);
  *scene.add_materials() = plain;
  // The third argument, true here, is what the test expects to turn culling off.
  ScenePack::Material twoSided = MakeMaterial("TwoSided", {}, true);
  // 256 is outside the byte range; it ends up as an always-pass test with value 0, the same result
  // as 0 below.
  twoSided.set_alpha_reject(256);
  *scene.add_materials() = twoSided;
  ScenePack::Material zero = MakeMaterial("ZeroReject", {});
  zero.set_alpha_reject(0);
  *scene.add_materials() = zero;
  *scene.add_materials() = MakeMaterial("Kept", {});
  *scene.add_materials() = MakeMaterial("NoBase", {{"Light", {}}});
  *scene.add_materials() = MakeMaterial("Bumpy", {{"Diffuse", {}}, {"Bump", {}}, {"Alpha", {}}});
  // The materials "Kept", "NoBase" and "Bumpy" are each expected to produce nothing: the first
  // because its name exists, the last two because their bases are missing.
  Publish(scene, "materials.SSS");

  CSceneLoader loader;
  // The group set before Load is the group of every material cloned during it.
  loader.SetResourceGroup("SceneGroup");
  loader.Load("materials.SSS", sm());
  std::vector<std::string> created;
  for (const auto& m : loader.m_Materials) created.push_back(m->getName());
  EXPECT_EQ(created, (std::vector<std::string>{"Plain", "TwoSided", "ZeroReject"}));
  // "Light" alone maps to base "Lightmap", which does not exist here.
  EXPECT_TRUE(Logged("FAILED to find material Lightmap"));
  // Diffuse, Bump and Alpha give "Diffuse-Alpha-Bump", so Alpha is placed before Bump.
  EXPECT_TRUE(Logged("FAILED to find material Diffuse-Alpha-Bump"));

  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName("Plain");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->getGroup(), "SceneGroup");
  Ogre::Pass* p = m->getTechnique(0)->getPass(0);
  // A three-argument ColourValue has alpha 1, so the ambient and self-illumination alphas from the
  // file are not carried; diffuse and specular keep theirs.
  EXPECT_EQ(p->getAmbient(), Ogre::ColourValue(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(p->getDiffuse(), Ogre::ColourValue(0.5f, 0.6f, 0.7f, 0.8f));
  EXPECT_EQ(p->getSpecular(), Ogre::ColourValue(0.9f, 0.8f, 0.7f, 0.6f));
  EXPECT_EQ(p->getSelfIllumination(), Ogre::ColourValue(0.3f, 0.2f, 0.1f));
  EXPECT_TRUE(p->getLightingEnabled());
  // Anticlockwise culling is the engine's default; only two-sided materials change it.
  EXPECT_EQ(p->getCullingMode(), Ogre::CULL_ANTICLOCKWISE);
  EXPECT_EQ(p->getAlphaRejectFunction(), Ogre::CMPF_GREATER);
  EXPECT_EQ(p->getAlphaRejectValue(), 128);

  Ogre::Pass* t = Ogre::MaterialManager::getSingleton().getByName("TwoSided")->getTechnique(0)->getPass(0);
  EXPECT_EQ(t->getCullingMode(), Ogre::CULL_NONE);
  EXPECT_EQ(t->getAlphaRejectFunction(), Ogre::CMPF_ALWAYS_PASS);
  EXPECT_EQ(t->getAlphaRejectValue(), 0);
  Ogre::Pass* z = Ogre::MaterialManager::getSingleton().getByName("ZeroReject")->getTechnique(0)->getPass(0);
  EXPECT_EQ(z->getAlphaRejectFunction(), Ogre::CMPF_ALWAYS_PASS);

  // An existing material is left alone.
  EXPECT_EQ(Ogre::MaterialManager::getSingleton().getByName("Kept")->getGroup(), "General");
}

// A second object with an existing name is skipped with exactly one warning. The first object's
// transform and mesh stay as they were.
TEST_F(SceneLoaderTest, DuplicateObjectsKeepTheFirst) {
  ScenePack::Scene scene;
  *scene.add_geom_objects() = Object("Twin", "", {Quad("Diffuse", 1)});
  // The second Twin differs in size, position and index count, so any of these would reveal it if
  // it replaced the first.
  MeshPart triangle = Quad("Diffuse", 2);
  triangle.indices = {0, 1, 2};
  *scene.add_geom_objects() = Object("Twin", "", {triangle}, At(9, 9, 9));
  Publish(scene, "dup.SSS");
  CSceneLoader loader;
  loader.Load("dup.SSS", sm());
  EXPECT_EQ(ogre().log().count("Warning: Already has Twin when loading dup.SSS"), 1u);
  EXPECT_EQ(loader.m_Nodes.size(), 1u);
  EXPECT_EQ(sm()->getSceneNode("Twin")->getPosition(), Ogre::Vector3::ZERO);
  // Six indices are the first quad's two triangles; the replacement would have had three.
  EXPECT_EQ(sm()->getEntity("Twin")->getMesh()->getSubMesh(0)->indexData->indexCount, 6u);
}

// A and B name each other and Self names itself. Parent resolution must end instead of looping,
// and each cycle is broken at the root.
TEST_F(SceneLoaderTest, ParentCyclesEndAtTheRoot) {
  ScenePack::Scene scene;
  *scene.add_geom_objects() = Object("A", "B", {});
  *scene.add_geom_objects() = Object("B", "A", {});
  *scene.add_geom_objects() = Object("Self", "Self", {});
  Publish(scene, "cycle.SSS");
  CSceneLoader loader;
  loader.Load("cycle.SSS", sm());
  ASSERT_EQ(loader.m_Nodes.size(), 3u);
  EXPECT_EQ(sm()->getSceneNode("Self")->getParent(), sm()->getRootSceneNode());
  // One of the pair closes the cycle at the root; the other hangs below it.
  Ogre::Node* a = sm()->getSceneNode("A");
  Ogre::Node* b = sm()->getSceneNode("B");
  EXPECT_TRUE((a->getParent() == b && b->getParent() == sm()->getRootSceneNode()) ||
              (b->getParent() == a && a->getParent() == sm()->getRootSceneNode()));
}

// One loader used for two files: m_Nodes grows across loads to three nodes.
TEST_F(SceneLoaderTest, LaterFilesUseNodesOfEarlierOnes) {
  ScenePack::Scene first;
  *first.add_geom_objects() = Object("Base", "", {Quad("Diffuse")}, At(1, 0, 0));
  Publish(first, "first.SSS");
  ScenePack::Scene second;
  // The parent of an object must be an object of the same file; cameras and
  // lights may name a node of an earlier file.
  *second.add_geom_objects() = Object("Rider", "Base", {Quad("Diffuse")});
  *second.add_lights() = MakeLight(MakeProperties("BaseLight", "Base", {{0, Transform()}}), ScenePack::Light::POINT,
                                   MakeColor(1, 1, 1), MakeColor(1, 1, 1));
  Publish(second, "second.SSS");
  CSceneLoader loader;
  loader.Load("first.SSS", sm());
  loader.Load("second.SSS", sm());
  // An object's parent is looked up only among the objects of its own file, so "Base" from the
  // first file is not found and Rider goes to the root.
  EXPECT_EQ(sm()->getSceneNode("Rider")->getParent(), sm()->getRootSceneNode());
  // A light's parent may be any node already in the scene manager, including one from an earlier
  // load.
  EXPECT_EQ(sm()->getSceneNode("BaseLight")->getParent(), sm()->getSceneNode("Base"));
  EXPECT_EQ(loader.m_Nodes.size(), 3u);
}

// A scene with nothing in it creates no node. Bytes that cannot be parsed are logged with the file
// name and create nothing either.
TEST_F(SceneLoaderTest, UnparsableFileLoadsNothing) {
  Publish(ScenePack::Scene(), "empty.SSS");
  // Four raw bytes, written without going through Publish's serializer; the loader must refuse
  // them.
  PublishBytes(std::string("\x1a\x05\x0a\x03", 4), "bad.SSS");
  CSceneLoader loader;
  loader.Load("empty.SSS", sm());
  EXPECT_TRUE(loader.m_Nodes.empty());
  loader.Load("bad.SSS", sm());
  // The log line must match exactly, including the doubled ": " before the file name.
  EXPECT_TRUE(Logged("FAILED to parse scene file: : bad.SSS"));
  EXPECT_TRUE(loader.m_Nodes.empty());
  // Nothing was attached to the root by either load.
  EXPECT_EQ(sm()->getRootSceneNode()->numChildren(), 0u);
}

// Bytes that decode to no image, material, object, light or camera are no
// scene, and are refused as a file that does not parse is.
TEST_F(SceneLoaderTest, AFileWithNothingToCreateIsRefused) {
  // Each entry pairs a label, shown when an expectation fails, with the raw bytes of one file.
  const struct {
    const char* what;
    std::string bytes;
  } files[] = {
      {"empty", ""},
      {"a zero tag before garbage", std::string("\x00\x13\x99\xfe\x01", 5)},
      {"unknown fields only", std::string("\xa0\x01\x05\x3d\x01\x02\x03\x04", 8)},
      {"an environment only", std::string("\x32\x03\x12\x01x", 5)},
  };
  int n = 0;
  for (const auto& f : files) {
    // A counter gives each case its own file name: nothing0.SSS to nothing3.SSS.
    const std::string file = "nothing" + std::to_string(n++) + ".SSS";
    PublishBytes(f.bytes, file);
    // A fresh loader per file, so m_Nodes only ever reflects that file.
    CSceneLoader loader;
    ASSERT_NO_THROW(loader.Load(file.c_str(), sm())) << f.what;
    EXPECT_TRUE(Logged("FAILED to parse scene file: : " + file)) << f.what;
    EXPECT_TRUE(loader.m_Nodes.empty()) << f.what;
  }
  EXPECT_EQ(sm()->getRootSceneNode()->numChildren(), 0u);
}

// A file that cannot be opened raises the engine's file-not-found exception. Its source is
// "CSceneLoader::Load()" and its description contains the file name.
TEST_F(SceneLoaderTest, MissingFileRaisesFileNotFound) {
  CSceneLoader loader;
  try {
    loader.Load("nowhere.SSS", sm());
    // Reached only if Load returns normally.
    FAIL() << "no exception";
  } catch (const Ogre::Exception& e) {
    // The dynamic_cast checks the exact exception subtype, which the base Ogre::Exception handler
    // alone would not reveal.
    EXPECT_NE(dynamic_cast<const Ogre::FileNotFoundException*>(&e), nullptr);
    EXPECT_EQ(e.getSource(), "CSceneLoader::Load()");
    EXPECT_NE(e.getDescription().find("nowhere.SSS"), std::string::npos);
  }
}

// Creating the node "Taken", whose name already exists, makes the engine throw. Load must turn
// that into a standard exception that is not an engine one, with the name in its message.
TEST_F(SceneLoaderTest, EngineErrorsWhileBuildingBecomeStandardExceptions) {
  sm()->getRootSceneNode()->createChildSceneNode("Taken");
  ScenePack::Scene scene;
  *scene.add_geom_objects() = Object("Before", "", {});
  *scene.add_geom_objects() = Object("Taken", "", {});
  Publish(scene, "taken.SSS");
  CSceneLoader loader;
  try {
    loader.Load("taken.SSS", sm());
    FAIL() << "no exception";
  } catch (const Ogre::Exception&) {
    FAIL() << "an engine exception passed through";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Taken"), std::string::npos);
  }
  // Nodes built before the failure stay in the scene; nothing is rolled back.
  EXPECT_TRUE(sm()->hasSceneNode("Before"));
}

}  // namespace
