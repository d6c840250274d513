// Counts, lengths and indices in a scene file are outside input: a file whose
// numbers do not fit its data is refused with a log line and builds nothing,
// and mutated files never make the loader read or write out of bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "LoaderTestSupport.h"

namespace {

using namespace loadertest;

// Gives this suite its own name over LoaderFixture, adding no members.
class SceneMalformedTest : public LoaderFixture {};

// One damage: a label for failure messages and a change applied to a fresh copy of GoodScene.
struct Damage {
  const char* what;
  std::function<void(ScenePack::Scene&)> apply;
};

// GoodScene has exactly one object with one frame and one mesh, so index 0 at each level exists.
ScenePack::Mesh& FirstMesh(ScenePack::Scene& s) {
  return *s.mutable_geom_objects(0)->mutable_mesh_frames(0)->mutable_meshes(0);
}

// Returns a reference to value i of the first object's first-frame matrix, so a damage can assign
// to it. As the damage labels show, values 12 to 14 are the translation, values 3, 7 and 11 the
// unused bottom row, and each column takes four values.
float& FirstMatrixValue(ScenePack::Scene& s, int i) {
  return *s.mutable_geom_objects(0)->mutable_properties()->mutable_frames(0)->mutable_matrix()->mutable_values()->Mutable(i);
}

// Both kinds of non-finite float the validation must catch.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A single object "Good" with one quad; this alone loads, so any refusal comes from the damage.
ScenePack::Scene GoodScene() {
  ScenePack::Scene scene;
  *scene.add_geom_objects() = Object("Good", "", {Quad("Diffuse")});
  return scene;
}

// Every damage must make the whole file refused before anything is built. Load does not throw, the
// parse failure is logged, exactly one "malformed" line explains it, and not even the undamaged
// object "Good" appears.
TEST_F(SceneMalformedTest, NumbersThatDoNotFitTheirDataRefuseTheFile) {
  const Damage damages[] = {
      {"index beyond the vertices", [](ScenePack::Scene& s) { FirstMesh(s).mutable_indices()->at(2) = 9; }},
      {"fewer index bytes than indices", [](ScenePack::Scene& s) { FirstMesh(s).set_index_count(9); }},
      {"fewer vertex bytes than records", [](ScenePack::Scene& s) { FirstMesh(s).set_vertex_count(40); }},
      {"negative vertex count", [](ScenePack::Scene& s) { FirstMesh(s).set_vertex_count(-4); }},
      {"negative index count", [](ScenePack::Scene& s) { FirstMesh(s).set_index_count(-6); }},
      {"records without a position", [](ScenePack::Scene& s) { FirstMesh(s).set_vertex_flags(0x110); }},
      {"record shorter than its flags", [](ScenePack::Scene& s) { FirstMesh(s).set_vertex_flags(0x2 | 0x10 | 0x300); }},
      {"matrix of 15 values",
       [](ScenePack::Scene& s) {
         // Leaves 15 matrix values instead of 16.
         s.mutable_geom_objects(0)->mutable_properties()->mutable_frames(0)->mutable_matrix()->mutable_values()->RemoveLast();
       }},
      {"object without a frame",
       [](ScenePack::Scene& s) { s.mutable_geom_objects(0)->mutable_properties()->clear_frames(); }},
      {"camera projection of 4 values",
       [](ScenePack::Scene& s) {
         // The camera needs a valid first frame, so that only its projection is damaged.
         ScenePack::Camera* c = s.add_cameras();
         *c->mutable_properties() = MakeProperties("C", "", {{0, Transform()}});
         *c->mutable_projection() = MakeMatrix(std::array<float, 16>{});
         // Keeps only the first 4 of the 16 projection values.
         c->mutable_projection()->mutable_values()->Truncate(4);
       }},
      {"light without a frame",
       [](ScenePack::Scene& s) {
         *s.add_lights() = MakeLight(MakeProperties("L", "", {}), ScenePack::Light::POINT, MakeColor(1, 1, 1),
                                     MakeColor(1, 1, 1));
       }},
      {"bone byte beyond the bones",
       [](ScenePack::Scene& s) {
         // Skin data for four vertices; 255 in the other slots marks an empty influence.
         MeshPart p = Quad("Diffuse");
         p.blendWeights.assign(4, {1, 0, 0});
         p.blendBones.assign(4, {0, 255, 255, 255});
         // Bone byte 7 is out of range, since only one bone is listed.
         p.blendBones[3] = {7, 255, 255, 255};
         p.bones = {{"Good", 0}};
         *s.add_geom_objects() = Object("Skinned", "", {p});
       }},
      {"bone indices with a gap",
       [](ScenePack::Scene& s) {
         MeshPart p = Quad("Diffuse");
         p.blendWeights.assign(4, {1, 0, 0});
         p.blendBones.assign(4, {0, 255, 255, 255});
         // The listed indices are 0 and 2, with nothing at 1.
         p.bones = {{"Good", 0}, {"Other", 2}};
         *s.add_geom_objects() = Object("Skinned", "", {p});
       }},
      {"morph frame with fewer vertices",
       [](ScenePack::Scene& s) {
         // Two vertices instead of the base frame's four; the indices stay below 2, so only the
         // vertex count disagrees with the first frame.
         MeshPart small = Quad("Diffuse");
         small.positions.resize(2);
         small.normals.resize(2);
         small.texCoords[0].resize(2);
         small.indices = {0, 1, 1};
         *s.add_geom_objects() =
             MakeObject(MakeProperties("Morph", "", {{0, Transform()}}), {{0, {Quad("Diffuse")}}, {100, {small}}});
       }},
      {"morph frame without normals",
       [](ScenePack::Scene& s) {
         MeshPart flat = Quad("Diffuse");
         // The second frame keeps positions but loses normals, unlike the first.
         flat.normals.clear();
         *s.add_geom_objects() =
             MakeObject(MakeProperties("Morph", "", {{0, Transform()}}), {{0, {Quad("Diffuse")}}, {100, {flat}}});
       }},
      {"morph frame without parts",
       [](ScenePack::Scene& s) {
         *s.add_geom_objects() =
             MakeObject(MakeProperties("Morph", "", {{0, Transform()}}), {{0, {Quad("Diffuse")}}, {100, {}}});
       }},
      // Values the engine asserts on once they reach a node, a key frame or
      // the mesh bounds.
      {"NaN in a matrix", [](ScenePack::Scene& s) { FirstMatrixValue(s, 12) = kNaN; }},
      {"infinite translation", [](ScenePack::Scene& s) { FirstMatrixValue(s, 13) = kInf; }},
      {"infinite rotation value", [](ScenePack::Scene& s) { FirstMatrixValue(s, 1) = -kInf; }},
      {"NaN in the unused bottom row", [](ScenePack::Scene& s) { FirstMatrixValue(s, 3) = kNaN; }},
      {"zero column",
       [](ScenePack::Scene& s) {
         // Zeroes the second column's three axis values.
         for (int r = 0; r < 3; ++r) FirstMatrixValue(s, 4 + r) = 0;
       }},
      {"all-zero matrix",
       [](ScenePack::Scene& s) {
         // Every value is zero, translation included.
         for (int i = 0; i < 16; ++i) FirstMatrixValue(s, i) = 0;
       }},
      {"two equal columns",
       [](ScenePack::Scene& s) {
         // Copies the first column into the third.
         for (int r = 0; r < 3; ++r) FirstMatrixValue(s, 8 + r) = FirstMatrixValue(s, r);
       }},
      {"NaN in an animation key",
       [](ScenePack::Scene& s) {
         // A second frame makes the object animated, so the NaN sits in an animation key rather
         // than in the first frame.
         Transform bad = At(1, 0, 0);
         bad.scale = {1, kNaN, 1};
         *s.add_geom_objects() = MakeObject(MakeProperties("Moving", "", {{0, Transform()}, {500, bad}}), {});
       }},
      {"zero scale in an animation key",
       [](ScenePack::Scene& s) {
         Transform flat;
         // A zero scale on one axis in the second key.
         flat.scale = {0, 1, 1};
         *s.add_geom_objects() = MakeObject(MakeProperties("Moving", "", {{0, Transform()}, {500, flat}}), {});
       }},
      {"camera matrix with NaN",
       [](ScenePack::Scene& s) {
         ScenePack::Camera* c = s.add_cameras();
         Transform t;
         // The NaN is in the camera's position; its projection is valid.
         t.position = {kNaN, 0, 0};
         *c->mutable_properties() = MakeProperties("C", "", {{0, t}});
         *c->mutable_projection() = MakeProjection(1, 1, 1, 100);
       }},
      {"camera projection with infinity",
       [](ScenePack::Scene& s) {
         ScenePack::Camera* c = s.add_cameras();
         *c->mutable_properties() = MakeProperties("C", "", {{0, Transform()}});
         *c->mutable_projection() = MakeProjection(1, 1, 1, 100);
         // Only value 10 of an otherwise valid projection becomes infinite.
         c->mutable_projection()->set_values(10, kInf);
       }},
      {"light matrix with infinity",
       [](ScenePack::Scene& s) {
         Transform t;
         // An infinite rotation value for a light.
         t.rotation = {kInf, 0, 0, 0};
         *s.add_lights() = MakeLight(MakeProperties("L", "", {{0, t}}), ScenePack::Light::POINT, MakeColor(1, 1, 1),
                                     MakeColor(1, 1, 1));
       }},
      {"NaN vertex position",
       [](ScenePack::Scene& s) {
         float nan = kNaN;
         // The plain Quad record is 32 bytes, so four vertices take 128 bytes. The offset is
         // 128/4*2+4 = 68, which is 4 bytes into vertex 2's record: the second float of its
         // position, which comes first. Only bytes are written, so the vertex and index counts
         // stay valid.
         std::memcpy(&(*FirstMesh(s).mutable_vertices())[FirstMesh(s).vertices().size() / 4 * 2 + 4], &nan, 4);
       }},
      {"infinite position in a morph base",
       [](ScenePack::Scene& s) {
         MeshPart far = Quad("Diffuse");
         // The bad position is in the base frame of a morphing object, not in a later frame.
         far.positions[1] = {kInf, 0, 0};
         *s.add_geom_objects() =
             MakeObject(MakeProperties("Morph", "", {{0, Transform()}}), {{0, {far}}, {100, {Quad("Diffuse")}}});
       }},
      {"NaN positions in a skinned part",
       [](ScenePack::Scene& s) {
         MeshPart p = Quad("Diffuse");
         // Every position of a skinned part is NaN, while the skin data itself is valid.
         p.positions.assign(4, {kNaN, kNaN, kNaN});
         p.blendWeights.assign(4, {1, 0, 0});
         p.blendBones.assign(4, {0, 255, 255, 255});
         p.bones = {{"Good", 0}};
         *s.add_geom_objects() = Object("Skinned", "", {p});
       }},
  };
  // The counter gives each damage its own file, so log lines and files of different cases cannot
  // be mixed up.
  int n = 0;
  for (const Damage& d : damages) {
    ScenePack::Scene scene = GoodScene();
    d.apply(scene);
    const std::string file = "bad" + std::to_string(n++) + ".SSS";
    Publish(scene, file);
    CSceneLoader loader;
    // A new loader per damage; the scene manager is not cleared, which is why "Good" must not
    // appear after any of them.
    ASSERT_NO_THROW(loader.Load(file.c_str(), sm())) << d.what;
    EXPECT_TRUE(Logged("FAILED to parse scene file: : " + file)) << d.what;
    // Counts lines by prefix, so the wording after it may vary while exactly one such line is
    // still required.
    EXPECT_EQ(ogre().log().countPrefix("Scene file " + file + " is malformed: "), 1u) << d.what;
    EXPECT_TRUE(loader.m_Nodes.empty()) << d.what;
    EXPECT_FALSE(sm()->hasEntity("Good")) << d.what;
  }
  // The undamaged scene loads.
  Publish(GoodScene(), "good.SSS");
  CSceneLoader loader;
  loader.Load("good.SSS", sm());
  EXPECT_TRUE(sm()->hasEntity("Good"));
}

// Decoding and building survive any damage to a file: every mutant either
// loads, is refused with a log line, or fails with an exception the caller
// can catch.
TEST_F(SceneMalformedTest, MutatedFilesNeverBreakTheLoader) {
  // Every kind of record is present (a material, a parent link, colours, a morph and a light), so
  // the mutations reach each decoding path.
  ScenePack::Scene scene;
  // No texture maps: this root has no texture manager.
  *scene.add_materials() = MakeMaterial("Skin", {});
  *scene.add_geom_objects() = Object("Root", "", {Quad("Skin")}, At(1, 2, 3));
  MeshPart coloured = Quad("Diffuse");
  // Gives one part a colour, so vertex layouts with colour are among those mutated.
  coloured.colours.assign(4, 0xFF00FF00);
  *scene.add_geom_objects() = Object("Child", "Root", {coloured, Quad("Skin")});
  *scene.add_geom_objects() = MakeObject(MakeProperties("Morph", "", {{0, Transform()}, {50, At(1, 0, 0)}}),
                                         {{0, {Quad("Diffuse")}}, {100, {Quad("Diffuse", 2)}}});
  *scene.add_lights() = MakeLight(MakeProperties("Lamp", "Root", {{0, Transform()}}), ScenePack::Light::SPOT,
                                  MakeColor(1, 1, 1), MakeColor(1, 1, 1));
  std::string original;
  scene.SerializeToString(&original);

  // A fixed seed makes the same 600 mutants on every run, so a failure can be reproduced.
  std::mt19937 random(20261213);
  const int kMutants = 600;
  std::vector<std::string> files;
  for (int i = 0; i < kMutants; ++i) {
    // Each mutant is derived from the same undamaged bytes, never from an earlier mutant.
    const std::string bytes = Mutate(original, random, false);
    files.push_back("mutant" + std::to_string(i) + ".SSS");
    PublishBytes(bytes, files.back());
  }
  int loaded = 0, refused = 0, raised = 0;
  for (const std::string& file : files) {
    // Each mutant into a clean scene.
    sm()->clearScene();
    sm()->destroyAllAnimations();
    Ogre::MeshManager::getSingleton().removeAll();
    // The loader clones "Skin" into General; left in place, the next load would find the name
    // taken and skip it.
    if (Ogre::MaterialManager::getSingleton().resourceExists("Skin", "General"))
      Ogre::MaterialManager::getSingleton().remove("Skin", "General");
    SkeletonRegistry.clear();
    // The parse-failure lines counted before the load; a rise afterwards means this mutant was
    // refused.
    const size_t logged = ogre().log().countPrefix("FAILED to parse scene file: : ");
    CSceneLoader loader;
    try {
      loader.Load(file.c_str(), sm());
      if (ogre().log().countPrefix("FAILED to parse scene file: : ") > logged)
        ++refused;
      else
        ++loaded;
    } catch (const std::exception&) {
      ++raised;
    }
  }
  // Every mutant falls into exactly one outcome.
  EXPECT_EQ(loaded + refused + raised, kMutants);
  // Refused and loaded both happen; whether any mutant raises is left open.
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded, 0);
}

}  // namespace
