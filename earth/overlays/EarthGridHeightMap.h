// The distance from the globe's centre to the outer surface of the ocean and
// continent meshes on a regular latitude/longitude raster, for laying grid
// captions above the relief. Computed once by casting rays from the centre
// and kept in the cache file "GridHeightMap.bin" (little-endian: u32 width,
// u32 0, u32 height, u32 0, f32 step, 4 reserved bytes, then width x height
// f32 cells, row by row from latitude -90, each row eastward from longitude
// 0).
#pragma once

#include <OgreVector.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Ogre {
class SceneManager;
}

class CEarthGridHeightMap {
 public:
  struct MeshData {
    std::vector<Ogre::Vector3> vertices;  // world space
    std::vector<uint32_t> indices;        // three per triangle
  };

  // The entities whose meshes make the surface, in the order they are read.
  static const char* const kMeshNames[10];

  CEarthGridHeightMap() = default;

  // Reads the cache through the resource system. False (and nothing
  // changed) when the resource is missing or unreadable, or when its header
  // and size do not describe a whole raster of positive heights.
  bool Load(const std::string& fileName);
  // Parses the bytes of a cache file as Load does.
  bool LoadFromBytes(const std::vector<char>& bytes);
  // Collects the meshes from the scene manager and casts the rays.
  void Compute(float step, Ogre::SceneManager* sceneManager);
  // Casts the rays against the collected meshes.
  void ComputeFromMeshes(float step);
  // Writes "Resources/<fileName>". A raster that is empty or has a cell at
  // or below 0 (a direction that missed every mesh) is not written; false
  // then or when the file cannot be written.
  bool Save(const std::string& fileName) const;
  bool SaveToPath(const std::string& path) const;
  // The bytes Save writes.
  std::vector<char> ToBytes() const;
  // The interpolated radius at a latitude and longitude (degrees); 0 while
  // the raster is empty.
  float GetHeight(float latitude, float longitude) const;

  // True when every cell is a positive finite radius.
  bool IsUsable() const;
  bool IsEmpty() const { return m_Cells.empty(); }

  void CollectMeshes(Ogre::SceneManager* sceneManager);
  // Casts the rays of the raster's cells not yet hit against the mesh's
  // triangles in index order; the first triangle a ray meets gives its
  // distance.
  void CastRays(const MeshData& mesh, const std::vector<Ogre::Vector3>& directions, std::vector<char>& hit);

  std::map<std::string, MeshData> m_Meshes;
  float m_Step = 0.0f;
  uint32_t m_Width = 0;
  uint32_t m_Height = 0;
  std::vector<float> m_Cells;
};
