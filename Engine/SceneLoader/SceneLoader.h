// CSceneLoader: turns a ScenePack scene file (".SSS") into OGRE objects:
// textures from embedded images, materials cloned from the base materials,
// scene nodes with their node animations, entities with their meshes (static,
// morph-animated or skinned), cameras and lights. It is also the texture
// lookup under the current map and mode letters.
#pragma once

#include <OgreDataStream.h>
#include <OgreMaterial.h>
#include <OgreMesh.h>
#include <OgreSkeleton.h>
#include <OgreTexture.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Ogre {
class SceneManager;
class SceneNode;
class SubMesh;
class Bone;
}  // namespace Ogre

namespace ScenePack {
class Scene;
class Material;
class TextureImage;
class GeomObject;
class ObjectProperties;
class MeshFrame;
class Mesh;
class Camera;
class Light;
}  // namespace ScenePack

// Whether index buffers may be 32 bits wide. True at start; scene creation
// clears it on hardware without 32-bit indices, before any scene is loaded.
extern bool Use32BitIndices;

// Vertex record layout selected by Mesh.vertex_flags. Offsets are -1 for
// items the record does not hold.
struct VertexLayout {
  int position = -1;
  int blendWeights = -1;
  int blendIndices = -1;
  int normal = -1;
  int colour = -1;
  int texCoords = -1;  // offset of the first set
  unsigned texCoordCount = 0;
  unsigned size = 0;  // record size the flags imply
  uint32_t unresolved = 0;  // unknown bits, 0 when none

  static VertexLayout FromFlags(uint32_t flags);
  bool HasSkin() const { return blendWeights >= 0 && blendIndices >= 0; }
};

// One skeleton built from the scene nodes named by a mesh's bones.
class CSkeleton {
 public:
  struct BoneEntry {
    std::string name;
    Ogre::SceneNode* node = nullptr;
    Ogre::Bone* bone = nullptr;
  };

  explicit CSkeleton(const std::string& name) : m_Name(name) {}

  // Builds the OGRE skeleton (named after the mesh, group "General") from the
  // scene nodes of the listed bones.
  void Build(Ogre::SceneManager* sceneManager);

  std::vector<BoneEntry> m_Bones;  // position = bone handle = Bone.index
  std::string m_Name;
  Ogre::SkeletonPtr m_Skeleton;
};

// Mesh name -> its skeleton; process-wide, filled by the scene loader and
// never cleared.
extern std::map<std::string, std::shared_ptr<CSkeleton>> SkeletonRegistry;

// The four bone influences of one skinned vertex: three stored weights (the
// fourth is what they leave of 1) and four bone bytes, 255 = no influence.
void ComputeBoneInfluences(const float weights[3], const uint8_t bones[4], unsigned short outBones[4],
                           float outWeights[4]);

// Cuts a part whose indices need 32 bits into pieces that fit 16-bit indices
// (only while 32-bit indices are unavailable).
class MeshSplitter {
 public:
  struct Part {
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
  };

  void Split(const ScenePack::Mesh& mesh);
  bool IsSplit() const { return !m_Parts.empty(); }

  const ScenePack::Mesh* m_Mesh = nullptr;
  std::vector<Part> m_Parts;
  const Part* m_Current = nullptr;  // the piece being turned into a sub-mesh
};

// The largest texture side for the render system's hardware class.
uint32_t MaxTextureSizeForCurrentDevice();

// Number of top mip levels to drop for a texture of the given size.
struct TextureReduction {
  uint32_t skip = 0;
  bool reduced = false;
};
TextureReduction ComputeTextureReduction(uint32_t width, uint32_t height, bool reduceTextures,
                                         uint32_t reduceThreshold, uint32_t maxTextureSize);

// Copies of DDS / PVR3 data without their `skip` largest mip levels.
Ogre::DataStreamPtr removeTopMipMapsFromDDS(const Ogre::DataStreamPtr& stream, uint32_t skip);
Ogre::DataStreamPtr removeTopMipMapsFromPVR3(const Ogre::DataStreamPtr& stream, uint32_t skip);

// Checks the header of DDS or PVR3 data against the data that follows it and
// against the largest texture side (0: the largest hardware class), so that
// decoding neither reads past the data nor allocates more than it describes.
// Data of other codecs passes. On failure `reason` says what is wrong.
bool CheckTextureData(const Ogre::DataStreamPtr& stream, const std::string& codec, uint32_t maxTextureSize,
                      std::string& reason);

// True when any pass of the material has a texture unit named "Bump".
bool MaterialHasBumpUnit(const std::string& materialName);

// Clears `scene` and decodes a whole scene file from one buffer (total size
// limit 512 MiB), then checks that every required field is present.
bool ParseSceneBuffer(const void* data, size_t size, ScenePack::Scene& scene);

// Checks every count, length and index of a parsed scene against the data
// that carries it, so that building never reads outside a field. On failure
// `reason` says what is wrong.
bool CheckSceneBounds(const ScenePack::Scene& scene, std::string& reason);

class CSceneLoader {
 public:
  CSceneLoader();
  ~CSceneLoader();
  CSceneLoader(const CSceneLoader&) = delete;
  CSceneLoader& operator=(const CSceneLoader&) = delete;

  void SetResourceGroup(const std::string& group);
  void SetMapLetter(const std::string& letter) { m_MapLetter = letter; }
  void SetModeLetter(const std::string& letter) { m_ModeLetter = letter; }

  void Load(const char* fileName, Ogre::SceneManager* sceneManager);
  Ogre::SceneNode* GetNode(unsigned index) const;

  bool LoadTexture(const std::string& name, std::string& resolvedName);
  // The lookup of LoadTexture without loading: the first candidate file that
  // exists, in LoadTexture's order.
  bool FindTexture(const std::string& name, std::string& resolvedName) const;
  Ogre::TexturePtr LoadTextureResource(const std::string& fileName);
  // Loads, with this loader's settings, the textures that a material loaded
  // with m_DeferTextures left waiting (the units' aliases) and gives them to
  // the units of the same name in `to` (the material itself or a copy).
  void LoadDeferredTextures(const Ogre::MaterialPtr& from, const Ogre::MaterialPtr& to);
  Ogre::TexturePtr CreateTextureFromImage(const ScenePack::TextureImage& image, uint16_t width,
                                          uint16_t height);

  // Loader steps, public for the components and tests that use them alone.
  void InitKindTables();
  std::string GetBaseMaterialName(const std::vector<std::string>& kinds) const;
  void CreateMaterial(const ScenePack::Material& material,
                      const std::map<std::string, const ScenePack::TextureImage*>& images);
  Ogre::SceneNode* CreateGeomNode(Ogre::SceneManager* sceneManager,
                                  const std::map<std::string, const ScenePack::GeomObject*>& objects,
                                  const ScenePack::GeomObject& object);
  Ogre::SceneNode* CreateNode(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                              const ScenePack::ObjectProperties& properties);
  Ogre::SceneNode* CreateCamera(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                                const ScenePack::Camera& camera);
  Ogre::SceneNode* CreateLight(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                               const ScenePack::Light& light);
  void CreateEntity(Ogre::SceneManager* sceneManager, Ogre::SceneNode* node, const ScenePack::GeomObject& object);
  Ogre::MeshPtr CreateStaticMesh(Ogre::SceneManager* sceneManager, const std::string& meshName,
                                 const ScenePack::MeshFrame& frame);
  Ogre::MeshPtr CreateMorphMesh(const std::string& meshName, const ScenePack::GeomObject& object);

  // Settings (callers set the last three directly).
  uint32_t m_MaxTextureSize;
  std::map<std::string, Ogre::SceneNode*> m_Nodes;
  std::vector<Ogre::MeshPtr> m_Meshes;
  std::vector<Ogre::MaterialPtr> m_Materials;
  std::string m_MapLetter;
  std::string m_ModeLetter;
  bool m_ReduceTextures = false;
  uint32_t m_ReduceThreshold = 2048;
  std::string m_ResourceGroup;
  std::vector<std::pair<std::string, unsigned>> m_KindBits;
  std::map<unsigned, std::string> m_BaseNameParts;
  std::string m_MaterialPrefix;
  // Whether the meshes' vertex and index buffers keep a copy in memory, so
  // that components can read them back (height rays, mesh extraction,
  // picking). Scenes that nothing reads back leave it off and keep only the
  // render system's copy.
  bool m_ReadableMeshes = true;
  // Texture maps of one texture are looked up but not loaded: the unit stays
  // blank and keeps the file found as its alias, until the owner shows the
  // object and calls LoadDeferredTextures. For objects that start hidden.
  bool m_DeferTextures = false;

 private:
  Ogre::SubMesh* CreateSubMesh(const std::string& name, Ogre::Mesh* mesh, MeshSplitter& splitter,
                               Ogre::Vector3& boundsMin, Ogre::Vector3& boundsMax, std::vector<uint8_t>& skin);
  Ogre::SubMesh* CreateMorphSubMesh(const std::string& name, Ogre::Mesh* mesh, const ScenePack::Mesh& part,
                                    Ogre::Vector3& boundsMin, Ogre::Vector3& boundsMax);
  bool GenerateTangents(MeshSplitter& splitter);
  Ogre::TexturePtr MakeTexture(const std::string& name, const Ogre::DataStreamPtr& data, const std::string& codec,
                               uint32_t width, uint32_t height);

  // Mesh-building scratch space, reused by every sub-mesh.
  uint32_t m_VertexCount = 0;
  std::vector<uint8_t> m_Vertices;       // re-ordered records after tangent generation
  std::vector<float> m_Tangents;         // 3 floats a vertex
  std::vector<float> m_Binormals;        // 3 floats a vertex
  std::vector<uint32_t> m_SourceVertex;  // generated vertex -> file vertex
  std::vector<uint16_t> m_Indices;       // indices after tangent generation
};
