// Mesh building for the scene loader: vertex layouts, index parts, tangents,
// skins and morph animation.
#include <Ogre.h>
#include "Engine/util/Log.h"

#include <cstring>
#include <limits>

#include "Engine/Scene/ScenePack.pb.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/SceneLoader/TangentSpace.h"
#include "shared/Format.h"

// Set to false before any scene loads on hardware without 32-bit indices. MeshSplitter::Split
// reads it: while it is true, no part is ever cut into pieces.
bool Use32BitIndices = true;
// Keyed by mesh name. CreateSubMesh adds bone names under the mesh being built, and
// CreateStaticMesh builds the skeleton once every part of that mesh is made.
std::map<std::string, std::shared_ptr<CSkeleton>> SkeletonRegistry;

namespace {

// Without bit 0x2, any of these bits selects the skinned record: a position, three blend weights
// and four bone bytes, 28 bytes in all.
constexpr uint32_t kSkinBits = 0x4 | 0x8 | 0x1000;
// These are the bits FromFlags understands. Any other bit is kept in VertexLayout::unresolved. The
// nibble 0xF00 holds the number of texture coordinate sets.
constexpr uint32_t kKnownBits = 0x2 | 0x10 | 0x40 | 0xF00 | kSkinBits;

// memcpy reads the float from a byte pointer that may not be aligned for a float.
float ReadFloat(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

// Reads index i of a little-endian index blob, 4 bytes per index when wide and 2 otherwise. For
// example, narrow bytes 01 02 at i=0 give 0x0201 = 513. The blob must hold at least i+1 indices of
// that width.
uint32_t ReadIndex(const std::string& indices, size_t i, bool wide) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(indices.data());
  if (wide) return uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
                   uint32_t(p[4 * i + 3]) << 24;
  return uint32_t(p[2 * i]) | uint32_t(p[2 * i + 1]) << 8;
}

// The colour as the vertex element receives it: bytes red, green, blue, alpha.
uint32_t ConvertColour(uint32_t stored) {
  // Scales the byte to 0..1 and back again. The 0.0001 bias keeps truncation from dropping a value
  // that lands just under its whole number.
  auto channel = [&](int shift) {
    float f = ((stored >> shift) & 0xFF) / 255.0f;
    return static_cast<uint32_t>(f * 255.0f + 0.0001f) & 0xFF;  // each byte maps to itself
  };
  // Red comes from the low byte and goes back to the low byte, so the stored byte order is kept.
  uint32_t r = channel(0), g = channel(8), b = channel(16), a = channel(24);
  return r | g << 8 | b << 16 | a << 24;
}

// Grows the box [mn, mx] to take in p, one component at a time.
void Widen(Ogre::Vector3& mn, Ogre::Vector3& mx, const Ogre::Vector3& p) {
  mn.makeFloor(p);
  mx.makeCeil(p);
}

// With no point seen, a zero box at the origin replaces the inverted start values. Otherwise the
// radius is half the box diagonal: box (0,0,0)-(2,2,1) gives a diagonal of 3 and a radius of 1.5.
void SetBounds(Ogre::Mesh* mesh, bool any, const Ogre::Vector3& mn, const Ogre::Vector3& mx) {
  if (!any) {
    mesh->_setBounds(Ogre::AxisAlignedBox(Ogre::Vector3::ZERO, Ogre::Vector3::ZERO), true);
    mesh->_setBoundingSphereRadius(0);
    return;
  }
  mesh->_setBounds(Ogre::AxisAlignedBox(mn, mx), true);
  mesh->_setBoundingSphereRadius((mx - mn).length() / 2);
}

}  // namespace

// Fields follow one another in record order: position (plus skin data when skinned), then normal,
// colour and texture sets. For example, flags 0x212 give position 0, normal 12, two texture sets
// at 24, and a size of 40.
VertexLayout VertexLayout::FromFlags(uint32_t flags) {
  VertexLayout l;
  // Bit 0x2 wins over the skin bits. With neither set, position stays -1 and the size starts at 0.
  if (flags & 0x2) {
    l.position = 0;
    l.size = 12;
  } else if (flags & kSkinBits) {
    l.position = 0;
    l.blendWeights = 12;
    l.blendIndices = 24;
    l.size = 28;
  }
  if (flags & 0x10) {
    l.normal = static_cast<int>(l.size);
    l.size += 12;
  }
  if (flags & 0x40) {
    l.colour = static_cast<int>(l.size);
    l.size += 4;
  }
  // Bits 8 to 11 give the number of two-float texture sets, 0 to 15.
  l.texCoordCount = (flags >> 8) & 0xF;
  if (l.texCoordCount) l.texCoords = static_cast<int>(l.size);
  l.size += 8 * l.texCoordCount;
  l.unresolved = flags & ~kKnownBits;
  return l;
}

// The fourth weight is 1 minus the used weights before it. Slots with bone 255 get weight 0 and
// stay out of the sum, then the used weights are divided by the sum. Example: weights 0.5, 0.3,
// 0.1 with bones 3, 255, 7, 9 give sum 0.6 before slot 4, a fourth weight of 0.4 and a total of
// 1.0. The output is bones 3, 0, 7, 9 with weights 0.5, 0, 0.1, 0.4.
void ComputeBoneInfluences(const float weights[3], const uint8_t bones[4], unsigned short outBones[4],
                           float outWeights[4]) {
  float w[4];
  float sum = 0;
  for (int j = 0; j < 4; ++j) {
    w[j] = j < 3 ? weights[j] : 1.0f - sum;
    if (bones[j] == 255)
      w[j] = 0;
    else
      sum += w[j];
  }
  // An unused slot becomes bone 0 with weight 0. A zero sum gives all-zero weights instead of
  // dividing by zero.
  for (int j = 0; j < 4; ++j) {
    if (bones[j] == 255) {
      outBones[j] = 0;
      outWeights[j] = 0;
    } else {
      outBones[j] = bones[j];
      outWeights[j] = sum != 0 ? w[j] / sum : 0.0f;
    }
  }
}

// Resets the splitter to this mesh. Parts are made only when 32-bit indices are unavailable and
// the mesh has more than 65535 vertices; otherwise m_Parts stays empty and IsSplit is false.
void MeshSplitter::Split(const ScenePack::Mesh& mesh) {
  m_Mesh = &mesh;
  m_Parts.clear();
  m_Current = nullptr;
  if (Use32BitIndices || mesh.vertex_count() <= 65535) return;
  // The record size comes from the blob length, so the blob must be a whole multiple of
  // vertex_count.
  const size_t record = mesh.vertices().size() / static_cast<size_t>(mesh.vertex_count());
  const uint8_t* source = reinterpret_cast<const uint8_t*>(mesh.vertices().data());

  // Maps a file vertex to its index inside the current piece. A vertex used by two pieces is
  // copied into each.
  std::map<uint32_t, uint16_t> renumber;
  Part piece;
  auto start = [&]() {
    renumber.clear();
    piece = Part();
    // Reserves room for 65535 records and 196605 (3 × 65535) indices.
    piece.vertices.reserve(65535 * record);
    piece.indices.reserve(196605);
  };
  auto close = [&]() {
    piece.vertexCount = static_cast<uint32_t>(renumber.size());
    piece.indexCount = static_cast<uint32_t>(piece.indices.size());
    m_Parts.push_back(std::move(piece));
  };
  start();
  const size_t count = static_cast<size_t>(mesh.index_count());
  for (size_t i = 0; i < count; ++i) {
    // Reads 32 bits, which is the file's width, because only meshes over 65535 vertices reach this
    // loop.
    uint32_t old = ReadIndex(mesh.indices(), i, true);
    auto it = renumber.find(old);
    uint16_t index;
    if (it == renumber.end()) {
      index = static_cast<uint16_t>(renumber.size());
      renumber[old] = index;
      piece.vertices.insert(piece.vertices.end(), source + old * record, source + (old + 1) * record);
    } else {
      index = it->second;
    }
    piece.indices.push_back(index);
    // A piece closes only at a triangle boundary once it holds more than 0xFFFB vertices. The
    // worst case is 65531 vertices at a boundary plus three new ones, which gives 65534. So every
    // local index fits in 16 bits.
    if (renumber.size() > 0xFFFB && piece.indices.size() % 3 == 0) {
      close();
      start();
    }
  }
  // Keeps the last unfinished piece. With no indices at all, no part is made, IsSplit stays false,
  // and the caller builds from the file data.
  if (!renumber.empty() && !piece.indices.empty()) close();
}

// Bone handles are the positions in m_Bones, and the extra root takes the next handle: with three
// bones the root is handle 3. Every listed bone needs a scene node of its name, because that node
// is dereferenced below.
void CSkeleton::Build(Ogre::SceneManager* sceneManager) {
  m_Skeleton = Ogre::SkeletonManager::getSingleton().create(m_Name, "General", true);
  const unsigned short rootHandle = static_cast<unsigned short>(m_Bones.size());
  Ogre::Bone* root = m_Skeleton->createBone("Root_bone", rootHandle);
  for (size_t i = 0; i < m_Bones.size(); ++i) {
    m_Bones[i].bone = m_Skeleton->createBone(m_Bones[i].name, static_cast<unsigned short>(i));
    m_Bones[i].node = sceneManager->getSceneNode(m_Bones[i].name);
  }
  // A bone's parent is the bone whose node is its node's parent, matched by node name. A bone
  // whose node has no parent, or whose parent node is not a bone, hangs from the root.
  for (BoneEntry& entry : m_Bones) {
    Ogre::Bone* parent = root;
    Ogre::Node* parentNode = entry.node->getParent();
    if (parentNode) {
      for (const BoneEntry& other : m_Bones)
        if (other.node && other.node->getName() == parentNode->getName()) {
          parent = other.bone;
          break;
        }
    }
    parent->addChild(entry.bone);
    // The node's local transform becomes the bone's, so the binding pose set below is the scene's
    // current pose. Manual control keeps skeleton resets from overwriting it.
    entry.bone->setPosition(entry.node->getPosition());
    entry.bone->setOrientation(entry.node->getOrientation());
    entry.bone->setScale(entry.node->getScale());
    entry.bone->setManuallyControlled(true);
  }
  m_Skeleton->setBindingPose();
  // A skeleton frees its bones when it is unloaded, and its destructor only
  // unloads a skeleton that counts as prepared or loaded; a manual one that
  // is neither would keep its bones for ever. Prepared rather than loaded: a
  // prepared skeleton does not report to its manager on the way out, which
  // may be gone by the time the last reference goes.
  m_Skeleton->prepare();
}

// Returns false while the material manager does not exist or the name is unknown, so such
// sub-meshes get no tangents.
bool MaterialHasBumpUnit(const std::string& materialName) {
  Ogre::MaterialManager* materials = Ogre::MaterialManager::getSingletonPtr();
  if (!materials) return false;
  Ogre::MaterialPtr material = materials->getByName(materialName);
  if (!material) return false;
  for (Ogre::Technique* t : material->getTechniques())
    for (Ogre::Pass* p : t->getPasses())
      if (p->getTextureUnitState("Bump")) return true;
  return false;
}

// Needs a position, a normal and at least one texture set; the UV comes from the first set. It
// works on the current piece, or else on the file data, whose indices are 32-bit exactly when the
// mesh has more than 65535 vertices. On true, the scratch members hold the records, tangents,
// binormals and 16-bit indices that CreateSubMesh then uses.
bool CSceneLoader::GenerateTangents(MeshSplitter& splitter) {
  const ScenePack::Mesh& mesh = *splitter.m_Mesh;
  const VertexLayout layout = VertexLayout::FromFlags(static_cast<uint32_t>(mesh.vertex_flags()));
  if (layout.position < 0 || layout.normal < 0 || layout.texCoordCount == 0) return false;

  const uint8_t* records;
  size_t vertexCount, recordSize;
  std::vector<uint32_t> indices;
  if (splitter.m_Current) {
    const MeshSplitter::Part& part = *splitter.m_Current;
    records = part.vertices.data();
    vertexCount = part.vertexCount;
    recordSize = part.vertices.size() / vertexCount;
    indices.assign(part.indices.begin(), part.indices.end());
  } else {
    records = reinterpret_cast<const uint8_t*>(mesh.vertices().data());
    vertexCount = static_cast<size_t>(mesh.vertex_count());
    recordSize = mesh.vertices().size() / vertexCount;
    const bool wide = mesh.vertex_count() > 65535;
    indices.resize(static_cast<size_t>(mesh.index_count()));
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = ReadIndex(mesh.indices(), i, wide);
  }

  std::vector<tangent_space::Vertex> vertices(vertexCount);
  for (size_t v = 0; v < vertexCount; ++v) {
    const uint8_t* r = records + v * recordSize;
    tangent_space::Vertex& out = vertices[v];
    for (int k = 0; k < 3; ++k) out.position[k] = ReadFloat(r + layout.position + 4 * k);
    // A zero-length normal becomes +Z, so the generator never gets a zero vector.
    Ogre::Vector3 n(ReadFloat(r + layout.normal), ReadFloat(r + layout.normal + 4), ReadFloat(r + layout.normal + 8));
    float length = n.length();
    if (length > 0) n /= length;
    if (n.squaredLength() < 1e-12f) n = Ogre::Vector3::UNIT_Z;
    out.normal[0] = n.x;
    out.normal[1] = n.y;
    out.normal[2] = n.z;
    out.uv[0] = ReadFloat(r + layout.texCoords);
    out.uv[1] = ReadFloat(r + layout.texCoords + 4);
  }

  std::vector<uint32_t> sourceOf;
  // The generator may split vertices. sourceOf maps each output vertex back to the record it
  // copies.
  if (!tangent_space::Generate(vertices, indices, sourceOf)) return false;
  // The generated indices are stored 16 bits wide.
  if (vertices.size() > 65535) return false;

  // A false return above leaves the scratch data of an earlier call in place. CreateSubMesh reads
  // the scratch data only after true.
  m_VertexCount = static_cast<uint32_t>(vertices.size());
  m_Vertices.resize(vertices.size() * recordSize);
  m_Tangents.resize(vertices.size() * 3);
  m_Binormals.resize(vertices.size() * 3);
  m_SourceVertex = sourceOf;
  for (size_t i = 0; i < vertices.size(); ++i) {
    // Whole records are copied, so skin and colour bytes follow their vertex. A zero tangent or
    // binormal is left unnormalised.
    std::memcpy(&m_Vertices[i * recordSize], records + sourceOf[i] * recordSize, recordSize);
    Ogre::Vector3 t(vertices[i].tangent[0], vertices[i].tangent[1], vertices[i].tangent[2]);
    Ogre::Vector3 b(vertices[i].binormal[0], vertices[i].binormal[1], vertices[i].binormal[2]);
    if (t.length() > 0) t.normalise();
    if (b.length() > 0) b.normalise();
    std::memcpy(&m_Tangents[3 * i], t.ptr(), 12);
    std::memcpy(&m_Binormals[3 * i], b.ptr(), 12);
  }
  m_Indices.assign(indices.begin(), indices.end());
  return true;
}

// Builds one sub-mesh from the splitter's current piece, or from the whole part when no piece is
// current. Stream 0 holds position, normal, colour and texture sets without the skin bytes; stream
// 1 holds the tangent and binormal when the material has a Bump unit. The skin bytes (12 of
// weights and 4 of bones per vertex) go out in `skin`, and bone names go into SkeletonRegistry
// under the mesh's name. With no vertices or no indices it creates nothing and returns null.
Ogre::SubMesh* CSceneLoader::CreateSubMesh(const std::string& name, Ogre::Mesh* mesh, MeshSplitter& splitter,
                                           Ogre::Vector3& boundsMin, Ogre::Vector3& boundsMax,
                                           std::vector<uint8_t>& skin) {
  const ScenePack::Mesh& part = *splitter.m_Mesh;
  const uint32_t flags = static_cast<uint32_t>(part.vertex_flags());
  const VertexLayout layout = VertexLayout::FromFlags(flags);

  // The vertex records and indices this sub-mesh is built from.
  const uint8_t* records;
  uint32_t vertexCount, indexCount;
  size_t recordSize;
  bool wideIndices;
  const std::string* fileIndices = nullptr;
  const std::vector<uint16_t>* pieceIndices = nullptr;
  if (splitter.m_Current) {
    const MeshSplitter::Part& piece = *splitter.m_Current;
    records = piece.vertices.data();
    vertexCount = piece.vertexCount;
    indexCount = piece.indexCount;
    recordSize = vertexCount ? piece.vertices.size() / vertexCount : 0;
    pieceIndices = &piece.indices;
    wideIndices = false;
  } else {
    records = reinterpret_cast<const uint8_t*>(part.vertices().data());
    // Negative counts in the file count as zero.
    vertexCount = part.vertex_count() > 0 ? static_cast<uint32_t>(part.vertex_count()) : 0;
    indexCount = part.index_count() > 0 ? static_cast<uint32_t>(part.index_count()) : 0;
    recordSize = vertexCount ? part.vertices().size() / vertexCount : 0;
    fileIndices = &part.indices();
    wideIndices = vertexCount > 65535;
  }
  if (vertexCount == 0 || indexCount == 0) return nullptr;

  Ogre::SubMesh* sub = mesh->createSubMesh(name);
  sub->setMaterialName(part.material());
  sub->useSharedVertices = false;
  sub->vertexData = new Ogre::VertexData();
  sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;

  Ogre::VertexDeclaration* decl = sub->vertexData->vertexDeclaration;
  // The output vertex follows the layout minus the skin data. For example, flags 0x4|0x10|0x100
  // give a 48-byte file record but a 32-byte output vertex (12+12+8).
  size_t offset = 0;
  decl->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  offset += 12;
  if (layout.normal >= 0) {
    decl->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
    offset += 12;
  }
  if (layout.colour >= 0) {
    // The colour is four normalised bytes, taken in the order ConvertColour leaves them.
    decl->addElement(0, offset, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE);
    offset += 4;
  }
  for (unsigned t = 0; t < layout.texCoordCount; ++t) {
    decl->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, static_cast<unsigned short>(t));
    offset += 8;
  }
  const size_t vertexSize = offset;
  if (layout.unresolved)
    LogLine(FormatString("Mesh %s have unresolved vertex data: 0x%x", name.c_str(),
                         flags & ~uint32_t(0x2 | 0x10 | 0x40 | 0xF00)));

  bool tangents = false;
  // On success, the re-ordered scratch copies replace the records, and their indices are 16-bit.
  // On failure, the file or piece data is used unchanged.
  if (MaterialHasBumpUnit(part.material()) && GenerateTangents(splitter)) {
    tangents = true;
    records = m_Vertices.data();
    vertexCount = m_VertexCount;
    indexCount = static_cast<uint32_t>(m_Indices.size());
    pieceIndices = &m_Indices;
    fileIndices = nullptr;
    wideIndices = false;
  }
  if (tangents) {
    decl->addElement(1, 0, Ogre::VET_FLOAT3, Ogre::VES_TANGENT);
    decl->addElement(1, 12, Ogre::VET_FLOAT3, Ogre::VES_BINORMAL);
  }

  std::vector<uint8_t> buffer0(vertexSize * vertexCount);
  std::vector<float> buffer1(tangents ? 6 * vertexCount : 0);
  // skin is sized by the final vertex count, after any tangent re-ordering, so its entries line up
  // with the sub-mesh's vertices.
  if (layout.HasSkin()) skin.assign(16 * static_cast<size_t>(vertexCount), 0);
  for (uint32_t v = 0; v < vertexCount; ++v) {
    const uint8_t* r = records + v * recordSize;
    uint8_t* out = &buffer0[v * vertexSize];
    std::memcpy(out, r + layout.position, 12);
    Widen(boundsMin, boundsMax, Ogre::Vector3(ReadFloat(r), ReadFloat(r + 4), ReadFloat(r + 8)));
    size_t o = 12;
    if (layout.normal >= 0) {
      std::memcpy(out + o, r + layout.normal, 12);
      o += 12;
    }
    if (layout.colour >= 0) {
      uint32_t stored;
      std::memcpy(&stored, r + layout.colour, 4);
      uint32_t converted = ConvertColour(stored);
      std::memcpy(out + o, &converted, 4);
      o += 4;
    }
    if (layout.texCoordCount) std::memcpy(out + o, r + layout.texCoords, 8 * layout.texCoordCount);
    if (tangents) {
      std::memcpy(&buffer1[6 * v], &m_Tangents[3 * v], 12);
      std::memcpy(&buffer1[6 * v + 3], &m_Binormals[3 * v], 12);
    }
    if (layout.HasSkin()) {
      std::memcpy(&skin[16 * v], r + layout.blendWeights, 12);
      std::memcpy(&skin[16 * v + 12], r + layout.blendIndices, 4);
    }
  }
  // Positions are read through the layout's offset; bounds use offset 0, which
  // is where every layout keeps the position.

  Ogre::HardwareBufferManager& hbm = Ogre::HardwareBufferManager::getSingleton();
  Ogre::HardwareVertexBufferSharedPtr vb0 =
      hbm.createVertexBuffer(vertexSize, vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, m_ReadableMeshes);
  vb0->writeData(0, buffer0.size(), buffer0.data(), true);
  sub->vertexData->vertexBufferBinding->setBinding(0, vb0);
  if (tangents) {
    Ogre::HardwareVertexBufferSharedPtr vb1 =
        hbm.createVertexBuffer(24, vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, m_ReadableMeshes);
    vb1->writeData(0, buffer1.size() * sizeof(float), buffer1.data(), true);
    sub->vertexData->vertexBufferBinding->setBinding(1, vb1);
  }
  sub->vertexData->vertexStart = 0;
  sub->vertexData->vertexCount = vertexCount;

  // The index width follows the final vertex count. Pieces and tangent results never exceed 65535
  // vertices, so they always get a 16-bit buffer.
  const bool wideBuffer = vertexCount > 65535;
  Ogre::HardwareIndexBufferSharedPtr ib =
      hbm.createIndexBuffer(wideBuffer ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT,
                            indexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, m_ReadableMeshes);
  if (wideBuffer) {
    std::vector<uint32_t> data(indexCount);
    for (uint32_t i = 0; i < indexCount; ++i)
      data[i] = fileIndices ? ReadIndex(*fileIndices, i, wideIndices) : (*pieceIndices)[i];
    ib->writeData(0, data.size() * 4, data.data(), true);
  } else {
    std::vector<uint16_t> data(indexCount);
    for (uint32_t i = 0; i < indexCount; ++i)
      data[i] = static_cast<uint16_t>(fileIndices ? ReadIndex(*fileIndices, i, wideIndices) : (*pieceIndices)[i]);
    ib->writeData(0, data.size() * 2, data.data(), true);
  }
  sub->indexData->indexBuffer = ib;
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = indexCount;

  // Every skinned part of this mesh adds to one skeleton, with Bone.index choosing the slot. A
  // later part naming the same index overwrites that slot's name, and slots between indices stay
  // unnamed until some part fills them.
  if (flags & kSkinBits) {
    std::shared_ptr<CSkeleton>& skeleton = SkeletonRegistry[mesh->getName()];
    if (!skeleton) skeleton = std::make_shared<CSkeleton>(mesh->getName());
    for (const auto& bone : part.bones()) {
      size_t index = static_cast<size_t>(bone.index());
      if (skeleton->m_Bones.size() <= index) skeleton->m_Bones.resize(index + 1);
      skeleton->m_Bones[index].name = bone.name();
    }
  }
  return sub;
}

// Each part k becomes one sub-mesh per piece, named meshName followed by k, and the bounds span
// all of them. The skeleton is built only after every part has added its bones. It is set on the
// mesh before any bone assignment is added.
Ogre::MeshPtr CSceneLoader::CreateStaticMesh(Ogre::SceneManager* sceneManager, const std::string& meshName,
                                             const ScenePack::MeshFrame& frame) {
  // Skin data of every sub-mesh made, by its position in the mesh: a part may
  // give no sub-mesh or several, so the data travels with the sub-mesh.
  std::vector<std::pair<unsigned short, std::vector<uint8_t>>> skins;
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(meshName, m_ResourceGroup);
  // Starts with an inverted box so the first point sets both corners. mn.x <= mx.x afterwards
  // shows that some point was seen.
  const float big = std::numeric_limits<float>::max();
  Ogre::Vector3 mn(big, big, big), mx(-big, -big, -big);

  for (int k = 0; k < frame.meshes_size(); ++k) {
    const std::string name = meshName + std::to_string(k);
    MeshSplitter splitter;
    splitter.Split(frame.meshes(k));
    auto build = [&]() {
      std::vector<uint8_t> skin;
      // The sub-mesh just created is the last one, so its index is the count minus one; getSubMesh
      // takes that index later.
      if (CreateSubMesh(name, mesh.get(), splitter, mn, mx, skin) && !skin.empty())
        skins.emplace_back(static_cast<unsigned short>(mesh->getNumSubMeshes() - 1), std::move(skin));
    };
    if (splitter.IsSplit()) {
      for (const MeshSplitter::Part& piece : splitter.m_Parts) {
        splitter.m_Current = &piece;
        build();
      }
    } else {
      build();
    }
  }
  SetBounds(mesh.get(), frame.meshes_size() > 0 && mn.x <= mx.x, mn, mx);

  // A registry entry under this name makes the mesh skinned. Its skeleton is built from the
  // scene's nodes here, so those nodes must already exist.
  auto registered = SkeletonRegistry.find(meshName);
  if (registered != SkeletonRegistry.end()) {
    CSkeleton& skeleton = *registered->second;
    skeleton.Build(sceneManager);
    mesh->_notifySkeleton(skeleton.m_Skeleton);
    for (const auto& entry : skins) {
      Ogre::SubMesh* sub = mesh->getSubMesh(entry.first);
      const std::vector<uint8_t>& skin = entry.second;
      // Each vertex gets four assignments, counting the zero-weight ones for unused slots.
      for (size_t v = 0; v < skin.size() / 16; ++v) {
        float weights[3];
        std::memcpy(weights, &skin[16 * v], 12);
        unsigned short bones[4];
        float w[4];
        ComputeBoneInfluences(weights, &skin[16 * v + 12], bones, w);
        for (int j = 0; j < 4; ++j) {
          Ogre::VertexBoneAssignment assignment;
          assignment.vertexIndex = static_cast<unsigned int>(v);
          assignment.boneIndex = bones[j];
          assignment.weight = w[j];
          sub->addBoneAssignment(assignment);
        }
      }
    }
  }
  mesh->load();
  return mesh;
}

// Copies 24 bytes from the position offset as position then normal, so the normal must directly
// follow the position (as with flags 0x2|0x10). Texture sets go to stream 1, so stream 0 holds
// just what each morph key replaces. Colour and skin bytes are dropped.
Ogre::SubMesh* CSceneLoader::CreateMorphSubMesh(const std::string& name, Ogre::Mesh* mesh,
                                                const ScenePack::Mesh& part, Ogre::Vector3& boundsMin,
                                                Ogre::Vector3& boundsMax) {
  if (part.vertex_count() <= 0 || part.index_count() <= 0) return nullptr;
  const uint32_t vertexCount = static_cast<uint32_t>(part.vertex_count());
  const uint32_t indexCount = static_cast<uint32_t>(part.index_count());
  const VertexLayout layout = VertexLayout::FromFlags(static_cast<uint32_t>(part.vertex_flags()));
  const size_t recordSize = part.vertices().size() / vertexCount;
  const uint8_t* records = reinterpret_cast<const uint8_t*>(part.vertices().data());

  Ogre::SubMesh* sub = mesh->createSubMesh(name);
  sub->setMaterialName(part.material());
  sub->useSharedVertices = false;
  sub->vertexData = new Ogre::VertexData();
  sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  Ogre::VertexDeclaration* decl = sub->vertexData->vertexDeclaration;
  decl->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  decl->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
  for (unsigned t = 0; t < layout.texCoordCount; ++t)
    decl->addElement(1, 8 * t, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, static_cast<unsigned short>(t));

  std::vector<uint8_t> b0(24 * static_cast<size_t>(vertexCount));
  std::vector<uint8_t> b1(8 * layout.texCoordCount * static_cast<size_t>(vertexCount));
  for (uint32_t v = 0; v < vertexCount; ++v) {
    const uint8_t* r = records + v * recordSize;
    std::memcpy(&b0[24 * v], r + layout.position, 24);
    Widen(boundsMin, boundsMax,
          Ogre::Vector3(ReadFloat(r + layout.position), ReadFloat(r + layout.position + 4),
                        ReadFloat(r + layout.position + 8)));
    if (layout.texCoordCount)
      std::memcpy(&b1[8 * layout.texCoordCount * v], r + layout.texCoords, 8 * layout.texCoordCount);
  }
  Ogre::HardwareBufferManager& hbm = Ogre::HardwareBufferManager::getSingleton();
  auto vb0 = hbm.createVertexBuffer(24, vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, m_ReadableMeshes);
  vb0->writeData(0, b0.size(), b0.data(), true);
  sub->vertexData->vertexBufferBinding->setBinding(0, vb0);
  if (layout.texCoordCount) {
    auto vb1 = hbm.createVertexBuffer(8 * layout.texCoordCount, vertexCount,
                                      Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, m_ReadableMeshes);
    vb1->writeData(0, b1.size(), b1.data(), true);
    sub->vertexData->vertexBufferBinding->setBinding(1, vb1);
  }
  sub->vertexData->vertexStart = 0;
  sub->vertexData->vertexCount = vertexCount;

  const bool wide = vertexCount > 65535;
  auto ib = hbm.createIndexBuffer(wide ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT,
                                  indexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, m_ReadableMeshes);
  // Copies the file's index blob as it is. It must be 32-bit exactly when the part has more than
  // 65535 vertices, and hold at least indexCount entries.
  ib->writeData(0, indexCount * (wide ? 4u : 2u), part.indices().data(), true);
  sub->indexData->indexBuffer = ib;
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = indexCount;
  return sub;
}

// The first frame gives the sub-meshes, so at least one frame must exist. Each later frame becomes
// a morph key at its time in seconds; file times are in milliseconds, so 500 becomes 0.5 s. The
// animation's length is the last frame's time.
Ogre::MeshPtr CSceneLoader::CreateMorphMesh(const std::string& meshName, const ScenePack::GeomObject& object) {
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(meshName, m_ResourceGroup);
  const float big = std::numeric_limits<float>::max();
  Ogre::Vector3 mn(big, big, big), mx(-big, -big, -big);
  const ScenePack::MeshFrame& first = object.mesh_frames(0);
  for (int k = 0; k < first.meshes_size(); ++k)
    CreateMorphSubMesh(meshName + std::to_string(k), mesh.get(), first.meshes(k), mn, mx);
  SetBounds(mesh.get(), mesh->getNumSubMeshes() > 0, mn, mx);
  mesh->load();

  const int frames = object.mesh_frames_size();
  Ogre::Animation* animation = mesh->createAnimation("Animation", object.mesh_frames(frames - 1).time() / 1000.0f);
  // The animation already exists at this point, so a mesh with no sub-meshes keeps an empty
  // "Animation".
  if (mesh->getNumSubMeshes() == 0) return mesh;  // nothing to animate
  Ogre::VertexData* base = mesh->getSubMesh(0)->vertexData;
  // Track handle 1 is sub-mesh 0, because OGRE keeps handle 0 for shared geometry. Only sub-mesh 0
  // is animated, fed from part 0 of each frame.
  Ogre::VertexAnimationTrack* track = animation->createVertexTrack(1, base, Ogre::VAT_MORPH);
  const size_t vertexCount = base->vertexCount;
  for (int f = 1; f < frames; ++f) {
    const ScenePack::MeshFrame& frame = object.mesh_frames(f);
    Ogre::VertexMorphKeyFrame* key = track->createVertexMorphKeyFrame(frame.time() / 1000.0f);
    auto buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
        24, vertexCount, Ogre::HardwareBuffer::HBU_STATIC, true);
    const ScenePack::Mesh& part = frame.meshes(0);
    const VertexLayout layout = VertexLayout::FromFlags(static_cast<uint32_t>(part.vertex_flags()));
    const uint8_t* records = reinterpret_cast<const uint8_t*>(part.vertices().data());
    {
      Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_DISCARD);
      uint8_t* out = static_cast<uint8_t*>(lock.pData);
      for (size_t v = 0; v < vertexCount; ++v) {
        // Records are stepped by the size the frame's flags imply.
        const uint8_t* r = records + v * layout.size;
        std::memcpy(out + 24 * v, r + layout.position, 12);
        std::memcpy(out + 24 * v + 12, r + layout.normal, 12);
      }
    }
    key->setVertexBuffer(buffer);
  }
  return mesh;
}
