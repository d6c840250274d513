/*
 * Turns the tool's in-memory scene pieces into ScenePack messages and writes them out.
 * MeshPart::Build checks a part's per-vertex lists and packs them into interleaved vertex records
 * plus 16- or 32-bit indices. The Make* helpers fill in properties, materials, lights, matrices
 * and a UV sphere, and ReadFile and WriteScene move bytes between files and strings. Matrices are
 * 16 floats in column-major order, so row r, column c is value 4c + r.
 */
#include "content/scenetool/SceneWriter.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace scenetool {
namespace {

// Copies raw bytes, so values are stored in the host's byte order.
void Append(std::string& out, const void* data, size_t n) { out.append(static_cast<const char*>(data), n); }

}  // namespace

// Skinned parts use kSkin in place of kPosition; the count of texture sets is passed through
// TexCoordSets, and extraFlags is ORed in last.
uint32_t MeshPart::Flags() const {
  uint32_t flags = blendWeights.empty() ? kPosition : kSkin;
  if (!normals.empty()) flags |= kNormal;
  if (!colours.empty()) flags |= kColour;
  flags |= TexCoordSets(static_cast<unsigned>(texCoords.size()));
  return flags | extraFlags;
}

ScenePack::Mesh MeshPart::Build() const {
  const size_t n = positions.size();
  // Each optional attribute list must be empty or hold one entry per position; e.g. 8 positions
  // with 8 normals pass, while 8 with 7 throw.
  auto check = [&](size_t size, const char* what) {
    if (size != 0 && size != n) throw std::invalid_argument(std::string("vertex attribute count: ") + what);
  };
  check(normals.size(), "normals");
  check(colours.size(), "colours");
  check(blendWeights.size(), "blend weights");
  check(blendBones.size(), "blend bones");
  for (const auto& set : texCoords) check(set.size() == 0 ? n : set.size(), "texture coordinates");
  // Weights and bones must come as a pair.
  if (blendWeights.size() != blendBones.size()) throw std::invalid_argument("blend weights without bones");

  ScenePack::Mesh mesh;
  if (!material.empty()) mesh.set_material(material);
  mesh.set_vertex_flags(static_cast<int32_t>(Flags()));
  mesh.set_vertex_count(static_cast<int32_t>(n));
  std::string records;
  // One record per vertex, with fields in a fixed order that matches Flags: position 12 bytes,
  // weights 12 and bone indices 4 when skinned, normal 12, colour 4, then 8 per texture set. E.g.
  // position, normal and one set give 32 bytes a vertex.
  for (size_t v = 0; v < n; ++v) {
    Append(records, positions[v].data(), 12);
    if (!blendWeights.empty()) {
      Append(records, blendWeights[v].data(), 12);
      Append(records, blendBones[v].data(), 4);
    }
    if (!normals.empty()) Append(records, normals[v].data(), 12);
    if (!colours.empty()) Append(records, &colours[v], 4);
    for (const auto& set : texCoords) Append(records, set[v].data(), 8);
  }
  mesh.set_vertices(records);
  if (!indices.empty()) {
    mesh.set_index_count(static_cast<int32_t>(indices.size()));
    std::string packed;
    // Uses 16-bit indices whenever the vertex count fits, e.g. 65535 vertices take 2 bytes an
    // index and 65536 take 4.
    const bool wide = n > 65535;
    for (uint32_t i : indices) {
      if (wide) {
        Append(packed, &i, 4);
      } else {
        uint16_t s = static_cast<uint16_t>(i);
        Append(packed, &s, 2);
      }
    }
    mesh.set_indices(packed);
  }
  for (const auto& bone : bones) {
    ScenePack::Bone* b = mesh.add_bones();
    b->set_name(bone.first);
    b->set_index(bone.second);
  }
  return mesh;
}

ScenePack::Matrix MakeMatrix(const std::array<float, 16>& columnMajor) {
  ScenePack::Matrix m;
  for (float v : columnMajor) m.add_values(v);
  return m;
}

// rotation is a quaternion stored as w, x, y, z; each rotation column c is scaled by scale[c],
// which gives rotation times scale, and the position fills the fourth column.
ScenePack::Matrix MakeMatrix(const Transform& t) {
  const float w = t.rotation[0], x = t.rotation[1], y = t.rotation[2], z = t.rotation[3];
  // Rotation matrix rows.
  const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                         {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                         {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  std::array<float, 16> m{};
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row) m[4 * c + row] = r[row][c] * t.scale[c];
  m[12] = t.position[0];
  m[13] = t.position[1];
  m[14] = t.position[2];
  m[15] = 1;
  return MakeMatrix(m);
}

// Builds a half-angle quaternion with the axis divided by its length; e.g. 180 degrees about (0,
// 0, 2) gives about (0, 0, 0, 1). A zero axis is divided by 1 and yields (cos, 0, 0, 0).
std::array<float, 4> AxisAngle(const Vec3& axis, float radians) {
  const float len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const float s = std::sin(radians / 2) / (len > 0 ? len : 1);
  return {std::cos(radians / 2), axis[0] * s, axis[1] * s, axis[2] * s};
}

ScenePack::Color MakeColor(float r, float g, float b, float a) {
  ScenePack::Color c;
  c.set_r(r);
  c.set_g(g);
  c.set_b(b);
  c.set_a(a);
  return c;
}

ScenePack::ObjectProperties MakeProperties(const std::string& name, const std::string& parent,
                                           const std::vector<std::pair<int, Transform>>& frames) {
  ScenePack::ObjectProperties p;
  p.set_name(name);
  p.set_parent(parent);
  for (const auto& f : frames) {
    ScenePack::MatrixFrame* frame = p.add_frames();
    frame->set_time(f.first);
    *frame->mutable_matrix() = MakeMatrix(f.second);
  }
  return p;
}

// Starts from white diffuse and ambient and black specular and self-illumination, with the maps
// added in the order given.
ScenePack::Material MakeMaterial(const std::string& name, const std::vector<MapSpec>& maps, bool twoSided) {
  ScenePack::Material m;
  m.set_name(name);
  *m.mutable_diffuse() = MakeColor(1, 1, 1, 1);
  *m.mutable_ambient() = MakeColor(1, 1, 1, 1);
  *m.mutable_specular() = MakeColor(0, 0, 0, 1);
  *m.mutable_self_illumination() = MakeColor(0, 0, 0, 1);
  m.set_float_6(0);
  m.set_two_sided(twoSided);
  for (const MapSpec& spec : maps) {
    ScenePack::TextureMap* map = m.add_texture_maps();
    map->set_kind(spec.kind);
    map->set_texcoord_set(spec.texcoordSet);
    // Optional map fields are set only when nonzero, so a zero leaves them absent from the
    // message.
    if (spec.flags) map->set_flags(spec.flags);
    if (spec.width) map->set_width(spec.width);
    if (spec.height) map->set_height(spec.height);
    for (const std::string& t : spec.textures) map->add_textures(t);
  }
  return m;
}

ScenePack::GeomObject MakeObject(const ScenePack::ObjectProperties& properties,
                                 const std::vector<std::pair<int, std::vector<MeshPart>>>& meshFrames) {
  ScenePack::GeomObject o;
  *o.mutable_properties() = properties;
  // Every part is built here, so a malformed part throws std::invalid_argument from this call.
  for (const auto& f : meshFrames) {
    ScenePack::MeshFrame* frame = o.add_mesh_frames();
    frame->set_time(f.first);
    for (const MeshPart& part : f.second) *frame->add_meshes() = part.Build();
  }
  return o;
}

ScenePack::Light MakeLight(const ScenePack::ObjectProperties& properties, ScenePack::Light::LightType type,
                           const ScenePack::Color& diffuse, const ScenePack::Color& specular) {
  ScenePack::Light l;
  *l.mutable_properties() = properties;
  l.set_type(type);
  *l.mutable_diffuse() = diffuse;
  *l.mutable_specular() = specular;
  *l.mutable_color_5() = MakeColor(0, 0, 0, 0);
  return l;
}

ScenePack::Matrix MakeProjection(float fovYRadians, float aspect, float nearClip, float farClip) {
  // Row r, column c is value 4c + r. The reader takes aspect = M[1][1] / M[0][0],
  // near = M[2][3] / (1 - M[2][2]), far = (1 - 1 / M[2][2]) near and
  // fov = 2 atan(1 / M[1][1]).
  const float yScale = 1.0f / std::tan(fovYRadians / 2);
  // E.g. a fov of 90 degrees gives yScale 1; near 1 and far 1001 give m22 -0.001 and M[2][3]
  // 1.001, from which the reader gets near 1.001 / 1.001 = 1 and far (1 + 1000) x 1 = 1001.
  const float m22 = -nearClip / (farClip - nearClip);
  std::array<float, 16> m{};
  m[0] = yScale / aspect;           // M[0][0]
  m[5] = yScale;                    // M[1][1]
  m[10] = m22;                      // M[2][2]
  m[14] = nearClip * (1 - m22);     // M[2][3]
  m[11] = 1;                        // M[3][2]
  return MakeMatrix(m);
}

ScenePack::TextureImage MakeImage(const std::string& name, const std::string& bytes) {
  ScenePack::TextureImage image;
  image.set_name(name);
  image.set_data(bytes);
  return image;
}

// Makes a grid of rings + 1 rows by segments + 1 columns; the last column repeats the first
// position so that u reaches exactly 1 across the seam. Row 0 is the +Z pole and the last row the
// -Z pole, each a row of coincident vertices.
MeshPart MakeUvSphere(float radius, unsigned segments, unsigned rings, const std::string& material) {
  MeshPart part;
  part.material = material;
  part.texCoords.resize(1);
  const float pi = 3.14159265358979f;
  for (unsigned r = 0; r <= rings; ++r) {
    const float v = static_cast<float>(r) / rings;
    const float lat = pi / 2 - v * pi;
    for (unsigned s = 0; s <= segments; ++s) {
      const float u = static_cast<float>(s) / segments;
      const float lon = -pi + u * 2 * pi;
      // The unit normal doubles as the direction: longitude 0 points to -Y and latitude +90
      // degrees to +Z.
      const Vec3 n{std::cos(lat) * std::sin(lon), -std::cos(lat) * std::cos(lon), std::sin(lat)};
      part.positions.push_back({n[0] * radius, n[1] * radius, n[2] * radius});
      part.normals.push_back(n);
      part.texCoords[0].push_back({u, v});
    }
  }
  // For each quad, a and b lie on row r and c and d on row r + 1; the triangle with two vertices
  // on a pole row is left out, e.g. 4 segments and 2 rings give 15 vertices and 8 triangles.
  const unsigned row = segments + 1;
  for (unsigned r = 0; r < rings; ++r)
    for (unsigned s = 0; s < segments; ++s) {
      const uint32_t a = r * row + s, b = a + 1, c = a + row, d = c + 1;
      // Clockwise seen from outside: the loader culls anticlockwise faces.
      if (r != 0) part.indices.insert(part.indices.end(), {a, b, c});
      if (r != rings - 1) part.indices.insert(part.indices.end(), {b, d, c});
    }
  return part;
}

// Reads the whole file in binary; returns false only when it cannot be opened.
bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  bytes = s.str();
  return true;
}

bool WriteScene(const ScenePack::Scene& scene, const std::string& path) {
  std::string bytes;
  if (!scene.SerializeToString(&bytes)) return false;
  // Writes to a sibling .tmp file and renames it onto path only after the whole message has been
  // written, so a failed write leaves an existing scene at path untouched.
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream is closed at the end of this block, before the rename.
    if (!out) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace scenetool
