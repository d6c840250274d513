// Building blocks for writing ScenePack scene files from generated geometry:
// vertex records from attribute arrays, transforms, materials, objects,
// lights, cameras and embedded images.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Scene/ScenePack.pb.h"

namespace scenetool {

using Vec2 = std::array<float, 2>;
using Vec3 = std::array<float, 3>;

// Vertex-flag bits of a mesh part.
enum VertexFlags : uint32_t {
  kPosition = 0x2,
  kSkin = 0x1000,  // position, three blend weights, four bone bytes
  kNormal = 0x10,
  kColour = 0x40,
};
inline uint32_t TexCoordSets(unsigned n) { return (n & 0xF) << 8; }

// One mesh part described by attribute arrays; Build() packs the records in
// the order the format lays them out and the indices at the width the vertex
// count requires.
struct MeshPart {
  std::string material;
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;                    // empty or one per vertex
  std::vector<uint32_t> colours;                // 0xAABBGGRR, empty or one per vertex
  std::vector<std::vector<Vec2>> texCoords;     // sets, each one per vertex
  std::vector<Vec3> blendWeights;               // with skin: three weights a vertex
  std::vector<std::array<uint8_t, 4>> blendBones;  // with skin: four bone bytes, 255 = none
  std::vector<std::pair<std::string, int>> bones;  // bone name and index
  std::vector<uint32_t> indices;                // triangle list
  uint32_t extraFlags = 0;                      // further bits carried as they are

  uint32_t Flags() const;
  ScenePack::Mesh Build() const;
};

// Position, rotation (quaternion w, x, y, z) and scale as a column-major 4x4.
struct Transform {
  Vec3 position{0, 0, 0};
  std::array<float, 4> rotation{1, 0, 0, 0};
  Vec3 scale{1, 1, 1};
};
ScenePack::Matrix MakeMatrix(const Transform& t);
ScenePack::Matrix MakeMatrix(const std::array<float, 16>& columnMajor);
std::array<float, 4> AxisAngle(const Vec3& axis, float radians);

ScenePack::Color MakeColor(float r, float g, float b, float a = 1.0f);

// Node properties with one frame per (time in ms, transform).
ScenePack::ObjectProperties MakeProperties(const std::string& name, const std::string& parent,
                                           const std::vector<std::pair<int, Transform>>& frames);

struct MapSpec {
  std::string kind;
  std::vector<std::string> textures;
  int texcoordSet = 0;
  int flags = 0;
  int width = 0;
  int height = 0;
};
ScenePack::Material MakeMaterial(const std::string& name, const std::vector<MapSpec>& maps,
                                 bool twoSided = false);

ScenePack::GeomObject MakeObject(const ScenePack::ObjectProperties& properties,
                                 const std::vector<std::pair<int, std::vector<MeshPart>>>& meshFrames);

ScenePack::Light MakeLight(const ScenePack::ObjectProperties& properties, ScenePack::Light::LightType type,
                           const ScenePack::Color& diffuse, const ScenePack::Color& specular);

// A perspective projection as the format stores it.
ScenePack::Matrix MakeProjection(float fovYRadians, float aspect, float nearClip, float farClip);

ScenePack::TextureImage MakeImage(const std::string& name, const std::string& bytes);

// A globe: a UV sphere of `radius` around the origin, Z the polar axis and
// longitude 0 toward -Y, with normals and an equirectangular texture set
// (u from 0 at 180 W to 1 at 180 E, v from 0 at the north pole);
// front faces are clockwise seen from outside.
MeshPart MakeUvSphere(float radius, unsigned segments, unsigned rings, const std::string& material);

bool ReadFile(const std::string& path, std::string& bytes);
bool WriteScene(const ScenePack::Scene& scene, const std::string& path);

}  // namespace scenetool
