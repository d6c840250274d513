// The ScenePack schema as the lite runtime decodes it: type names, required
// fields, unknown fields, the packed matrix form and where a zero tag ends a
// scene.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Scene/ScenePack.pb.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "content/scenetool/SceneWriter.h"

namespace {

using namespace scenetool;

// Wire-format pieces.
std::string Varint(uint64_t v) {
  // Base-128 varint with the low seven bits first and the high bit marking that more bytes follow.
  // For example, 300 becomes 0xAC 0x02.
  std::string s;
  while (v >= 0x80) {
    s += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  s += static_cast<char>(v);
  return s;
}
// Field number shifted left by 3, with the wire type in the low bits. Field 3 with wire type 2
// gives 26.
std::string Tag(int field, int wire) { return Varint(static_cast<uint64_t>(field) << 3 | wire); }
// A length-delimited field (wire type 2): tag, varint length, then the payload.
std::string Bytes(int field, const std::string& payload) { return Tag(field, 2) + Varint(payload.size()) + payload; }
// Wire type 5, followed by the float's four raw bytes.
std::string Fixed32(int field, float f) {
  std::string s = Tag(field, 5);
  s.append(reinterpret_cast<const char*>(&f), 4);
  return s;
}
// Wire type 0. A negative v becomes a ten-byte varint through the unsigned cast.
std::string Int(int field, int64_t v) { return Tag(field, 0) + Varint(static_cast<uint64_t>(v)); }

// Fields 1 to 3, plus 4 when withAlpha is set. The cases below show that a colour without field 4
// fails to parse.
std::string ColorBytes(bool withAlpha = true) {
  std::string c = Fixed32(1, 1) + Fixed32(2, 0.5f) + Fixed32(3, 0.25f);
  if (withAlpha) c += Fixed32(4, 1);
  return c;
}
// Sixteen separate fixed32 entries of field 1, with the values 0 to 15: the unpacked form.
std::string MatrixBytes() {
  std::string m;
  for (int i = 0; i < 16; ++i) m += Fixed32(1, static_cast<float>(i));
  return m;
}
// The name is at field 1, and field 5 holds Int(1, 0) with the matrix at field 2.
std::string PropertiesBytes(const std::string& name) {
  return Bytes(1, name) + Bytes(5, Int(1, 0) + Bytes(2, MatrixBytes()));
}
std::string MeshBytes(bool withVertices = true) {
  // Three vertices of 12 bytes each, all zero, matching vertex flags 0x2 and count 3.
  std::string vertices(36, '\0');
  std::string m = Int(2, 0x2) + Int(3, 3);
  if (withVertices) m += Bytes(4, vertices);
  // Field 6 holds three 16-bit little-endian indices: 0, 1 and 2.
  return m + Int(5, 3) + Bytes(6, std::string("\0\0\1\0\2\0", 6));
}
std::string ObjectBytes(const std::string& name, const std::string& mesh) {
  // Field 3 wraps Int(1, 0) with the mesh at field 2.
  return Bytes(1, PropertiesBytes(name)) + Bytes(3, Int(1, 0) + Bytes(2, mesh));
}
std::string LightBytes(int type) {
  // The light type is at field 2, followed by three complete colours at fields 3 to 5.
  return Bytes(1, PropertiesBytes("Sun")) + Int(2, type) + Bytes(3, ColorBytes()) + Bytes(4, ColorBytes()) +
         Bytes(5, ColorBytes());
}

bool Parse(const std::string& bytes, ScenePack::Scene& scene) {
  return ParseSceneBuffer(bytes.data(), bytes.size(), scene);
}

TEST(ScenePackTest, TypeNamesAreThoseOfThePackage) {
  const std::pair<std::string, std::string> names[] = {
      {ScenePack::Scene().GetTypeName(), "ScenePack.Scene"},
      {ScenePack::Environment().GetTypeName(), "ScenePack.Environment"},
      {ScenePack::Material().GetTypeName(), "ScenePack.Material"},
      {ScenePack::TextureMap().GetTypeName(), "ScenePack.TextureMap"},
      {ScenePack::TextureImage().GetTypeName(), "ScenePack.TextureImage"},
      {ScenePack::GeomObject().GetTypeName(), "ScenePack.GeomObject"},
      {ScenePack::Matrix().GetTypeName(), "ScenePack.Matrix"},
      {ScenePack::ObjectProperties().GetTypeName(), "ScenePack.ObjectProperties"},
      {ScenePack::MatrixFrame().GetTypeName(), "ScenePack.MatrixFrame"},
      {ScenePack::MeshFrame().GetTypeName(), "ScenePack.MeshFrame"},
      {ScenePack::Mesh().GetTypeName(), "ScenePack.Mesh"},
      {ScenePack::Bone().GetTypeName(), "ScenePack.Bone"},
      {ScenePack::Light().GetTypeName(), "ScenePack.Light"},
      {ScenePack::Camera().GetTypeName(), "ScenePack.Camera"},
      {ScenePack::Color().GetTypeName(), "ScenePack.Color"},
  };
  for (const auto& n : names) EXPECT_EQ(n.first, n.second);
}

TEST(ScenePackTest, EmptyFileIsAnEmptyScene) {
  ScenePack::Scene scene;
  // An empty buffer decodes to a scene with no entries and no environment.
  ASSERT_TRUE(Parse("", scene));
  EXPECT_EQ(scene.texture_images_size() + scene.materials_size() + scene.geom_objects_size() +
                scene.lights_size() + scene.cameras_size(),
            0);
  EXPECT_FALSE(scene.has_environment());
}

struct ParseCase {
  const char* what;
  std::string bytes;
  bool parses;
};

// The table pairs hand-built encodings with the expected result. A zero tag or an end-group tag at
// the top level ends the scene with success, leaving the trailing junk unread. A zero tag inside a
// nested message fails, as do a length past the buffer, a varint of eleven 0xff bytes (longer than
// the ten-byte maximum) and an inner length of 200 inside a parent of a few bytes.
TEST(ScenePackTest, RequiredFieldsAndDecodingFailures) {
  const ParseCase cases[] = {
      {"complete object", Bytes(3, ObjectBytes("A", MeshBytes())), true},
      {"light of type 2", Bytes(4, LightBytes(2)), true},
      {"light of type 3", Bytes(4, LightBytes(3)), false},
      {"mesh without vertices", Bytes(3, ObjectBytes("A", MeshBytes(false))), false},
      {"material colour without alpha",
       Bytes(2, Bytes(1, "M") + Bytes(2, ColorBytes(false)) + Bytes(3, ColorBytes()) + Bytes(4, ColorBytes()) +
                    Bytes(5, ColorBytes()) + Fixed32(6, 0) + Int(7, 0)),
       false},
      {"environment without alpha", Bytes(6, Bytes(1, ColorBytes(false))), false},
      {"zero tag at the top ends the scene", Bytes(3, ObjectBytes("A", MeshBytes())) + std::string(1, '\0') + "junk",
       true},
      {"end-group tag at the top ends the scene", Bytes(3, ObjectBytes("A", MeshBytes())) + Tag(9, 4) + "junk", true},
      {"zero tag inside a mesh", Bytes(3, ObjectBytes("A", MeshBytes() + std::string(1, '\0'))), false},
      {"length past the end", Tag(3, 2) + Varint(1000) + "abc", false},
      {"malformed varint", Tag(5, 0) + std::string(11, '\xff'), false},
      {"sub-message longer than its parent",
       Bytes(3, Bytes(1, Bytes(1, "A") + Tag(5, 2) + Varint(200) + "x")), false},
  };
  for (const ParseCase& c : cases) {
    ScenePack::Scene scene;
    EXPECT_EQ(Parse(c.bytes, scene), c.parses) << c.what;
  }
}

TEST(ScenePackTest, ZeroTagKeepsWhatWasReadBeforeIt) {
  const std::string bytes = Bytes(3, ObjectBytes("First", MeshBytes())) + std::string(1, '\0') +
                            Bytes(3, ObjectBytes("Second", MeshBytes()));
  ScenePack::Scene scene;
  ASSERT_TRUE(Parse(bytes, scene));
  // The second object after the zero tag is dropped, and the first is kept.
  ASSERT_EQ(scene.geom_objects_size(), 1);
  EXPECT_EQ(scene.geom_objects(0).properties().name(), "First");
}

TEST(ScenePackTest, NestingDepthIsLimited) {
  // Unknown group fields nest without a schema behind them.
  auto nested = [](int depth) {
    std::string s;
    // The start-group tags (wire type 3) of the undeclared field 15 open every level first. The
    // end-group tags (wire type 4) then close them from the innermost out.
    for (int i = 0; i < depth; ++i) s += Tag(15, 3);
    for (int i = 0; i < depth; ++i) s += Tag(15, 4);
    return s;
  };
  ScenePack::Scene scene;
  EXPECT_TRUE(Parse(nested(50), scene));
  // 50 levels pass and 101 fail. Protobuf's default recursion limit is 100.
  EXPECT_FALSE(Parse(nested(101), scene));
}

TEST(ScenePackTest, PackedAndUnpackedMatrixAgree) {
  std::string packed;
  for (int i = 0; i < 16; ++i) {
    // Multiples of 1.5 up to 22.5 are exact in a float, so the comparison below can be exact.
    float f = static_cast<float>(i) * 1.5f;
    packed.append(reinterpret_cast<const char*>(&f), 4);
  }
  std::string unpacked;
  for (int i = 0; i < 16; ++i) unpacked += Fixed32(1, static_cast<float>(i) * 1.5f);
  ScenePack::Matrix a, b;
  // The packed form is one length-delimited field 1 holding all 64 bytes. Both forms must yield
  // the same 16 values.
  ASSERT_TRUE(a.ParseFromString(Bytes(1, packed)));
  ASSERT_TRUE(b.ParseFromString(unpacked));
  ASSERT_EQ(a.values_size(), 16);
  ASSERT_EQ(b.values_size(), 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.values(i), b.values(i));
}

TEST(ScenePackTest, UnknownFieldsAreKeptAndIgnored) {
  // Field 2 of GeomObject is not declared; a name of the wrong wire type is
  // unknown as well.
  const std::string extra = Bytes(2, "carried");
  ScenePack::Scene scene;
  ASSERT_TRUE(Parse(Bytes(3, ObjectBytes("A", MeshBytes()) + extra), scene));
  // The unknown field's raw bytes are kept, so the payload text shows up in unknown_fields.
  EXPECT_NE(scene.geom_objects(0).unknown_fields().find("carried"), std::string::npos);

  ScenePack::Scene wrongType;
  // Here the name is given as a varint.
  EXPECT_FALSE(Parse(Bytes(3, Bytes(1, Int(1, 7) + Bytes(5, Int(1, 0) + Bytes(2, MatrixBytes())))), wrongType))
      << "a name of the wrong wire type leaves the required name absent";
}

TEST(ScenePackTest, RepeatedSingularFieldKeepsTheLastValue) {
  const std::string material = Bytes(1, "First") + Bytes(2, ColorBytes()) + Bytes(3, ColorBytes()) +
                               Bytes(4, ColorBytes()) + Bytes(5, ColorBytes()) + Fixed32(6, 0) + Int(7, 1) +
                               Bytes(1, "Second");
  ScenePack::Scene scene;
  ASSERT_TRUE(Parse(Bytes(2, material), scene));
  // The later name wins over the earlier one. Int(7, 1) is read as two_sided.
  EXPECT_EQ(scene.materials(0).name(), "Second");
  EXPECT_TRUE(scene.materials(0).two_sided());
}

TEST(ScenePackTest, IndexWidthFollowsTheVertexCount) {
  for (uint32_t count : {65535u, 65536u}) {
    MeshPart part;
    part.positions.assign(count, Vec3{0, 0, 0});
    part.indices = {0, 1, count - 1};
    ScenePack::Mesh mesh = part.Build();
    // Up to 65535 vertices the three indices take 2 bytes each, giving 6 bytes; from 65536 they
    // take 4 bytes each, giving 12. Positions alone take 12 bytes per vertex.
    EXPECT_EQ(mesh.indices().size(), count > 65535 ? 12u : 6u) << count;
    EXPECT_EQ(mesh.vertices().size(), 12u * count);
  }
}

TEST(ScenePackTest, WrittenSceneReadsBack) {
  ScenePack::Scene scene;
  *scene.add_materials() = MakeMaterial("Rock", {{"Diffuse", {"Rock.png"}}});
  MeshPart part;
  part.material = "Rock";
  part.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  part.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  part.texCoords = {{{0, 0}, {1, 0}, {0, 1}}};
  part.indices = {0, 1, 2};
  *scene.add_geom_objects() = MakeObject(MakeProperties("Rock01", "Scene Root", {{0, Transform()}}), {{0, {part}}});
  std::string bytes;
  ASSERT_TRUE(scene.SerializeToString(&bytes));
  ScenePack::Scene back;
  ASSERT_TRUE(Parse(bytes, back));
  const ScenePack::Mesh& mesh = back.geom_objects(0).mesh_frames(0).meshes(0);
  // Positions, normals and one texture-coordinate set give three flags. The next line expects 32
  // bytes per vertex, 12 + 12 + 8.
  EXPECT_EQ(mesh.vertex_flags(), 0x2 | 0x10 | 0x100);
  EXPECT_EQ(mesh.vertices().size(), 3u * 32u);
  EXPECT_EQ(back.materials(0).texture_maps(0).textures(0), "Rock.png");
}

}  // namespace
