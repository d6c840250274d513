// Bounds check of a parsed scene: every count, length and index that mesh and
// node building relies on is compared with the data that carries it.
#include <OgreMatrix4.h>
#include <OgreQuaternion.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "Engine/Scene/ScenePack.pb.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "shared/Format.h"

namespace {

// Blend index bytes of 255 are skipped as empty slots, and bone indices must lie in 0..254.
constexpr int kMaxBones = 255;  // bone handles 0..254, the root bone after them

bool AllFinite(const ScenePack::Matrix& m) {
  for (float v : m.values())
    if (!std::isfinite(v)) return false;
  return true;
}

// Whether the engine can decompose the transform without dividing by zero,
// and a node can take the position, scale and orientation it gives. The
// decomposition orthogonalises the three columns one after the other and
// divides each by its length: every column must have a length whose square
// is a normal float, and keep a fair part of it once the columns before it
// are taken out (parallel columns, or a column of zeros, leave nothing).
bool Decomposable(const ScenePack::Matrix& m) {
  // Filled column-major, the same way the loader's ToMatrix does, so the test sees the matrix that
  // decomposition will receive.
  Ogre::Matrix4 matrix;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) matrix[r][c] = m.values(4 * c + r);
  Ogre::Vector3 q[3];
  for (int c = 0; c < 3; ++c) {
    const Ogre::Vector3 column(matrix[0][c], matrix[1][c], matrix[2][c]);
    const float square = column.squaredLength();
    // Squared lengths below the smallest normal float fail: a column (1e-20, 0, 0) squares to
    // 1e-40 and is rejected like a zero column; an overflowing square fails as infinite.
    if (!std::isfinite(square) || square < std::numeric_limits<float>::min()) return false;
    Ogre::Vector3 rest = column;
    for (int k = 0; k < c; ++k) rest -= q[k] * q[k].dotProduct(column);
    const float length = rest.length();
    // Negated, so a NaN length fails too. Columns (1, 0, 0) and (1, 1e-5, 0) leave a rest of
    // length 1e-5, below 1e-4 times about 1, so the pair counts as parallel.
    if (!(length > 1e-4f * std::sqrt(square))) return false;
    q[c] = rest / length;
  }
  Ogre::Vector3 position, scale;
  Ogre::Quaternion orientation;
  // Once the columns pass, the engine's own decomposition runs, and its results must be finite,
  // with no zero scale on any axis.
  Ogre::Affine3(matrix).decomposition(position, scale, orientation);
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(position[i]) || !std::isfinite(scale[i]) || scale[i] == 0) return false;
  for (float v : {orientation.w, orientation.x, orientation.y, orientation.z})
    if (!std::isfinite(v)) return false;
  return orientation.Norm() > 0;
}

bool CheckProperties(const ScenePack::ObjectProperties& p, std::string& reason) {
  if (p.frames_size() == 0) {
    reason = FormatString("object %s has no transform frame", p.name().c_str());
    return false;
  }
  for (int f = 0; f < p.frames_size(); ++f) {
    const ScenePack::Matrix& matrix = p.frames(f).matrix();
    // Sixteen values are read by index when the matrix is converted. The count is tested first,
    // then finiteness, then decomposition, so each test sees only input the earlier ones allowed.
    if (matrix.values_size() < 16) {
      reason = FormatString("object %s has a matrix of %d values", p.name().c_str(), matrix.values_size());
      return false;
    }
    if (!AllFinite(matrix)) {
      reason = FormatString("object %s has a matrix with a value that is not finite in frame %d", p.name().c_str(), f);
      return false;
    }
    if (!Decomposable(matrix)) {
      reason = FormatString("object %s has a matrix that does not decompose in frame %d", p.name().c_str(), f);
      return false;
    }
  }
  return true;
}

// Positions give the mesh bounds, which must be finite.
bool CheckPositions(const ScenePack::Mesh& m, const std::string& object, int position, size_t record,
                    std::string& reason) {
  // Each position float is read at vertex * record + position offset + 4k; e.g. record 32, offset
  // 0, vertex 2, k = 1 reads bytes 68..71. memcpy avoids unaligned float reads.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(m.vertices().data());
  for (int v = 0; v < m.vertex_count(); ++v)
    for (int k = 0; k < 3; ++k) {
      float f;
      std::memcpy(&f, p + static_cast<size_t>(v) * record + position + 4 * k, 4);
      if (!std::isfinite(f)) {
        reason = FormatString("vertex %d of %s has a position that is not finite", v, object.c_str());
        return false;
      }
    }
  return true;
}

bool CheckIndices(const ScenePack::Mesh& m, const std::string& object, std::string& reason) {
  const uint64_t vertexCount = static_cast<uint64_t>(m.vertex_count());
  const uint64_t indexCount = static_cast<uint64_t>(m.index_count());
  // Meshes of more than 65535 vertices use 32-bit indices and others 16-bit, so at exactly 65536
  // vertices each index takes 4 bytes.
  const bool wide = vertexCount > 65535;
  const uint64_t width = wide ? 4 : 2;
  // Counts are widened to 64 bits so the byte product cannot overflow; e.g. 10 indices of 2 bytes
  // need at least 20 bytes.
  if (m.indices().size() < indexCount * width) {
    reason = FormatString("mesh of %s holds %zu index bytes for %d indices", object.c_str(), m.indices().size(),
                          m.index_count());
    return false;
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(m.indices().data());
  for (uint64_t i = 0; i < indexCount; ++i) {
    uint32_t index = wide ? (uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
                             uint32_t(p[4 * i + 3]) << 24)
                          : (uint32_t(p[2 * i]) | uint32_t(p[2 * i + 1]) << 8);
    // An index equal to the vertex count is already out of range.
    if (index >= vertexCount) {
      reason = FormatString("mesh of %s has index %u for %d vertices", object.c_str(), index, m.vertex_count());
      return false;
    }
  }
  return true;
}

// Common checks of a part; `drawn` tells whether the part becomes a sub-mesh.
bool CheckPart(const ScenePack::Mesh& m, const std::string& object, size_t minRecord, bool& drawn,
               std::string& reason) {
  drawn = false;
  if (m.vertex_count() < 0 || m.index_count() < 0) {
    reason = FormatString("mesh of %s has a negative count", object.c_str());
    return false;
  }
  // An empty part passes but is not drawn, and its other data is not examined.
  if (m.vertex_count() == 0 || m.index_count() == 0) return true;
  const VertexLayout layout = VertexLayout::FromFlags(static_cast<uint32_t>(m.vertex_flags()));
  if (layout.position < 0) {
    reason = FormatString("mesh of %s has no vertex position (flags 0x%x)", object.c_str(),
                          static_cast<unsigned>(m.vertex_flags()));
    return false;
  }
  // The record stride is the vertex byte count divided by the vertex count, with the remainder
  // dropped; e.g. 100 bytes for 3 vertices give 33-byte records.
  const size_t record = m.vertices().size() / static_cast<size_t>(m.vertex_count());
  // Each record must hold the layout and the caller's minimum, which keeps the later per-vertex
  // reads inside the vertex bytes.
  if (record < layout.size || record < minRecord) {
    reason = FormatString("mesh of %s holds %zu vertex bytes for %d records of %u bytes", object.c_str(),
                          m.vertices().size(), m.vertex_count(),
                          static_cast<unsigned>(std::max<size_t>(layout.size, minRecord)));
    return false;
  }
  if (!CheckIndices(m, object, reason)) return false;
  if (!CheckPositions(m, object, layout.position, record, reason)) return false;
  drawn = true;
  return true;
}

bool CheckStaticFrame(const ScenePack::MeshFrame& frame, const std::string& object, std::string& reason) {
  // Bones of the frame: handles must run from 0 without gaps.
  std::set<int> handles;
  for (const auto& m : frame.meshes())
    for (const auto& bone : m.bones()) {
      if (bone.index() < 0 || bone.index() >= kMaxBones) {
        reason = FormatString("bone %s of %s has index %d", bone.name().c_str(), object.c_str(), bone.index());
        return false;
      }
      handles.insert(bone.index());
    }
  // The set is sorted and unique, so its largest handle plus one equals its size only for 0..n-1;
  // {0, 1, 3} gives 4 against 3 and fails.
  if (!handles.empty() && *handles.rbegin() + 1 != static_cast<int>(handles.size())) {
    reason = FormatString("bones of %s leave gaps", object.c_str());
    return false;
  }
  size_t boneCount = handles.size();
  // A skeleton already registered under the name CreateEntity gives this object's mesh may hold
  // more bones, and then raises the limit for blend indices.
  auto registered = SkeletonRegistry.find(object + "_mesh");
  if (registered != SkeletonRegistry.end()) boneCount = std::max(boneCount, registered->second->m_Bones.size());

  for (const auto& m : frame.meshes()) {
    bool drawn;
    if (!CheckPart(m, object, 0, drawn, reason)) return false;
    if (!drawn) continue;
    const VertexLayout layout = VertexLayout::FromFlags(static_cast<uint32_t>(m.vertex_flags()));
    if (!layout.HasSkin()) continue;
    const size_t record = m.vertices().size() / static_cast<size_t>(m.vertex_count());
    const uint8_t* p = reinterpret_cast<const uint8_t*>(m.vertices().data());
    for (int v = 0; v < m.vertex_count(); ++v)
      for (int j = 0; j < 4; ++j) {
        uint8_t b = p[v * record + layout.blendIndices + j];
        // With 3 bones, a blend index of 3 fails while 255 passes as an empty slot.
        if (b != 255 && b >= boneCount) {
          reason = FormatString("vertex %d of %s names bone %u of %zu", v, object.c_str(), b, boneCount);
          return false;
        }
      }
  }
  return true;
}

bool CheckMorph(const ScenePack::GeomObject& object, std::string& reason) {
  const std::string& name = object.properties().name();
  int baseCount = -1;
  // Parts of frame 0 are checked with records of at least 24 bytes.
  for (const auto& m : object.mesh_frames(0).meshes()) {
    bool drawn;
    if (!CheckPart(m, name, 24, drawn, reason)) return false;
    // The first drawn part of frame 0 sets the vertex count that every later frame must cover.
    if (drawn && baseCount < 0) baseCount = m.vertex_count();
  }
  if (baseCount < 0) return true;  // nothing is animated
  for (int f = 1; f < object.mesh_frames_size(); ++f) {
    const ScenePack::MeshFrame& frame = object.mesh_frames(f);
    if (frame.meshes_size() == 0) {
      reason = FormatString("morph frame %d of %s has no geometry", f, name.c_str());
      return false;
    }
    const ScenePack::Mesh& m = frame.meshes(0);
    const VertexLayout layout = VertexLayout::FromFlags(static_cast<uint32_t>(m.vertex_flags()));
    // Only the first part of each later frame is examined. It needs positions, normals, the base
    // vertex count and enough bytes at its own layout size; e.g. 100 base vertices with a 24-byte
    // layout need 2400 bytes.
    if (layout.position < 0 || layout.normal < 0 || m.vertex_count() < baseCount ||
        m.vertices().size() < static_cast<size_t>(baseCount) * layout.size) {
      reason = FormatString("morph frame %d of %s does not cover the %d base vertices with positions and normals",
                            f, name.c_str(), baseCount);
      return false;
    }
  }
  return true;
}

}  // namespace

// Geometry objects, then cameras, then lights are checked, stopping at the first failure with
// reason set; camera and light transforms are checked too, since each becomes a node.
bool CheckSceneBounds(const ScenePack::Scene& scene, std::string& reason) {
  for (const auto& object : scene.geom_objects()) {
    if (!CheckProperties(object.properties(), reason)) return false;
    // One mesh frame means a static mesh and more frames a morph; with none, only the transform
    // frames are checked.
    if (object.mesh_frames_size() == 1) {
      if (!CheckStaticFrame(object.mesh_frames(0), object.properties().name(), reason)) return false;
    } else if (object.mesh_frames_size() > 1) {
      if (!CheckMorph(object, reason)) return false;
    }
  }
  for (const auto& camera : scene.cameras()) {
    if (!CheckProperties(camera.properties(), reason)) return false;
    // The projection needs 16 finite values, since clip planes and field of view are derived from
    // it; it need not decompose.
    if (camera.projection().values_size() < 16) {
      reason = FormatString("camera %s has a projection of %d values", camera.properties().name().c_str(),
                            camera.projection().values_size());
      return false;
    }
    if (!AllFinite(camera.projection())) {
      reason = FormatString("camera %s has a projection with a value that is not finite",
                            camera.properties().name().c_str());
      return false;
    }
  }
  for (const auto& light : scene.lights())
    if (!CheckProperties(light.properties(), reason)) return false;
  return true;
}
