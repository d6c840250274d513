/*
 * Generates per-vertex tangents and binormals for indexed triangles. Generate first derives each
 * triangle's texture-space directions from its edges and UV deltas. Then, for each input vertex,
 * it sorts the triangle corners that use it into groups whose directions agree within the crease
 * cosines. Each group becomes one output vertex, carrying the group's summed directions made
 * perpendicular to the normal, and the corners' indices are rewritten to point at it. Output
 * vertices keep input order with each vertex's copies together, and sourceOf records which input
 * each one copies.
 */
#include "Engine/SceneLoader/TangentSpace.h"

#include <cmath>

namespace tangent_space {
namespace {

struct V3 {
  float x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length(V3 a) { return std::sqrt(Dot(a, a)); }
V3 Normalised(V3 a) {
  float l = Length(a);
  return l > 0 ? a * (1.0f / l) : a;
}
V3 Load(const float* p) { return {p[0], p[1], p[2]}; }
void Store(float* p, V3 v) {
  p[0] = v.x;
  p[1] = v.y;
  p[2] = v.z;
}

// Tangent space of one triangle, unnormalised (length ~ area in texture space
// terms), before weighting.
struct Face {
  V3 tangent{0, 0, 0};
  V3 binormal{0, 0, 0};
  bool valid = false;
};

// The vertices a source vertex is split into, each gathering its corners.
struct Group {
  V3 tangent{0, 0, 0};
  V3 binormal{0, 0, 0};
  uint32_t newIndex = 0;
};

}  // namespace

bool Generate(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices,
              std::vector<uint32_t>& sourceOf, const Options& options) {
  const size_t vertexCount = vertices.size();
  // Validation comes before any change, so a failed call leaves all three vectors untouched.
  if (indices.size() % 3 != 0) return false;
  for (uint32_t i : indices)
    if (i >= vertexCount) return false;

  const size_t faceCount = indices.size() / 3;
  std::vector<Face> faces(faceCount);
  for (size_t f = 0; f < faceCount; ++f) {
    const Vertex& a = vertices[indices[3 * f]];
    const Vertex& b = vertices[indices[3 * f + 1]];
    const Vertex& c = vertices[indices[3 * f + 2]];
    V3 e1 = Load(b.position) - Load(a.position);
    V3 e2 = Load(c.position) - Load(a.position);
    float du1 = b.uv[0] - a.uv[0], dv1 = b.uv[1] - a.uv[1];
    float du2 = c.uv[0] - a.uv[0], dv2 = c.uv[1] - a.uv[1];
    // With UVs (0,0), (1,0) and (0,1), det is 1, and the tangent and binormal are the edges e1 and
    // e2.
    float det = du1 * dv2 - du2 * dv1;
    if (std::fabs(det) < 1e-20f) continue;  // no texture-space extent
    float r = 1.0f / det;
    V3 t = (e1 * dv2 - e2 * dv1) * r;
    V3 bn = (e2 * du1 - e1 * du2) * r;
    float weight = 1.0f;
    if (options.weightByArea > 0.0f) {
      float area = 0.5f * Length(Cross(e1, e2));
      // weightByArea blends between 1 and the area, so at 0.5 a triangle of area 2 weighs 1.5.
      weight = (1.0f - options.weightByArea) + options.weightByArea * area;
    }
    faces[f].tangent = Normalised(t) * weight;
    faces[f].binormal = Normalised(bn) * weight;
    faces[f].valid = Length(t) > 0 && Length(bn) > 0;
  }

  // Corners by source vertex.
  std::vector<std::vector<uint32_t>> corners(vertexCount);
  for (size_t k = 0; k < indices.size(); ++k) corners[indices[k]].push_back(static_cast<uint32_t>(k));

  std::vector<Vertex> outVertices;
  std::vector<uint32_t> outSource;
  std::vector<uint32_t> outIndices(indices.size());
  outVertices.reserve(vertexCount);
  for (size_t v = 0; v < vertexCount; ++v) {
    std::vector<Group> groups;
    std::vector<size_t> groupOfCorner(corners[v].size());
    for (size_t c = 0; c < corners[v].size(); ++c) {
      const Face& face = faces[corners[v][c] / 3];
      size_t chosen = groups.size();
      for (size_t g = 0; g < groups.size(); ++g) {
        // A face without usable directions joins the first existing group, or starts one when none
        // exists. A face skipped for its determinant adds zero vectors.
        if (!face.valid) {
          chosen = g;
          break;
        }
        V3 gt = Normalised(groups[g].tangent), gb = Normalised(groups[g].binormal);
        V3 ft = Normalised(face.tangent), fb = Normalised(face.binormal);
        // A group whose tangent sum is still zero takes the next face whatever its direction. With
        // the default cosines of 0, faces join only while both angles stay under 90 degrees, so
        // mirrored UVs, whose tangents point opposite ways, split the vertex.
        bool emptyGroup = Length(groups[g].tangent) == 0.0f;
        if (emptyGroup || (Dot(gt, ft) > options.tangentCreaseCos &&
                           Dot(gb, fb) > options.binormalCreaseCos)) {
          chosen = g;
          break;
        }
      }
      if (chosen == groups.size()) groups.push_back(Group());
      groups[chosen].tangent = groups[chosen].tangent + face.tangent;
      groups[chosen].binormal = groups[chosen].binormal + face.binormal;
      groupOfCorner[c] = chosen;
    }
    if (groups.empty()) groups.push_back(Group());  // unreferenced vertex: kept
    for (Group& g : groups) {
      g.newIndex = static_cast<uint32_t>(outVertices.size());
      Vertex out = vertices[v];
      V3 n = Normalised(Load(out.normal));
      // Tangent and binormal perpendicular to the vertex normal.
      V3 t = g.tangent - n * Dot(n, g.tangent);
      V3 b = g.binormal - n * Dot(n, g.binormal);
      if (Length(t) == 0.0f || Length(b) == 0.0f) {
        // No usable texture direction: any frame around the normal.
        V3 axis = std::fabs(n.x) < 0.9f ? V3{1, 0, 0} : V3{0, 1, 0};
        t = Normalised(Cross(axis, n));
        b = Cross(n, t);
      }
      Store(out.tangent, Normalised(t));
      Store(out.binormal, Normalised(b));
      outVertices.push_back(out);
      outSource.push_back(static_cast<uint32_t>(v));
    }
    // Each corner gets its group's new index, in the original corner order of the index list.
    for (size_t c = 0; c < corners[v].size(); ++c) outIndices[corners[v][c]] = groups[groupOfCorner[c]].newIndex;
  }

  vertices.swap(outVertices);
  indices.swap(outIndices);
  sourceOf.swap(outSource);
  return true;
}

}  // namespace tangent_space
