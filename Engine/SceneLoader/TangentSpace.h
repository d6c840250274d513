// Tangent-space generation for bump-mapped meshes: per-vertex tangents and
// binormals from positions, normals and the first texture-coordinate set.
#pragma once

#include <cstdint>
#include <vector>

namespace tangent_space {

struct Vertex {
  float position[3] = {0, 0, 0};
  float normal[3] = {0, 0, 1};
  float uv[2] = {0, 0};
  float tangent[3] = {0, 0, 0};
  float binormal[3] = {0, 0, 0};
};

struct Options {
  // A vertex is shared by two triangles only while the angle between their
  // tangents (and between their binormals) has a cosine above these values;
  // otherwise it is split.
  float tangentCreaseCos = 0.0f;
  float binormalCreaseCos = 0.0f;
  // 1: each triangle contributes in proportion to its area; 0: equally.
  float weightByArea = 1.0f;
};

// Fills tangent and binormal of every resulting vertex. Vertices are
// duplicated where the tangent space must split (mirrored or folded texture
// mapping); `indices` is rewritten for the new list, and `sourceOf` gives for
// every resulting vertex the number of the input vertex it copies.
// Fails (and changes nothing) when the index count is not a multiple of 3 or
// an index is outside the vertex list.
bool Generate(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices,
              std::vector<uint32_t>& sourceOf, const Options& options = Options());

}  // namespace tangent_space
