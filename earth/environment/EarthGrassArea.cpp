/*
 * Builds, shows and removes the grass patch meshes of one area. One constructor reads the surface
 * mesh into world-space triangles, takes the density and light map textures from the surface
 * material, reads the blade sample mesh and calls Rebuild, which scatters blades and merges them
 * into one mesh per cell. The other takes the light map, blade texture and cells from a cache
 * record and makes patches from them directly. Both clone a grass material and push the wave
 * constants into it. Tuning links update those constants or, when a sample was read, rebuild;
 * Record hands the cells back out.
 */
#include "earth/environment/EarthGrassArea.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreImage.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "platform/Random.h"
#include "shared/Format.h"

namespace {

Ogre::TextureUnitState* Unit(Ogre::Pass* pass, unsigned short index) {
  // A null pass or an index past the last unit gives null.
  return pass && pass->getNumTextureUnitStates() > index ? pass->getTextureUnitState(index) : nullptr;
}

void SetVector(const Ogre::GpuProgramParametersSharedPtr& params, const char* name, const Ogre::Vector4& v) {
  // Only constants the vertex program declares are set; a missing name is skipped, not an error.
  if (params && params->_findNamedConstantDefinition(name, false)) params->setNamedConstant(name, v);
}

// Clamped to 1..10, then truncated: 2.7 gives 2, 0 gives 1, 15 gives 10.
int ClampSubdivs(float value) { return static_cast<int>(std::clamp(value, 1.0f, 10.0f)); }

// The first sub-mesh's positions and first texture coordinates, and its
// triangle-list indices.
bool ReadSubMesh(Ogre::SubMesh* sub, std::vector<Ogre::Vector3>& positions, std::vector<Ogre::Vector2>& uvs,
                 std::vector<uint32_t>& indices) {
  // The sub-mesh may use the mesh's shared vertex data.
  Ogre::VertexData* vd = sub->useSharedVertices ? sub->parent->sharedVertexData : sub->vertexData;
  if (!vd || !sub->indexData->indexBuffer) return false;
  const Ogre::VertexElement* pos = vd->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION, 0);
  const Ogre::VertexElement* tex = vd->vertexDeclaration->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES, 0);
  // Positions must be three floats; a missing texture coordinate element is allowed.
  if (!pos || pos->getType() != Ogre::VET_FLOAT3) return false;
  // Reads positions, then texture coordinates, each from the buffer its element is bound to.
  for (const Ogre::VertexElement* e : {pos, tex}) {
    if (!e) continue;
    auto buffer = vd->vertexBufferBinding->getBuffer(e->getSource());
    std::vector<uint8_t> bytes(buffer->getSizeInBytes());
    buffer->readData(0, bytes.size(), bytes.data());
    const size_t stride = buffer->getVertexSize();
    for (size_t v = 0; v < vd->vertexCount; ++v) {
      float f[3] = {0, 0, 0};
      // Example: vertexStart 0, stride 20, offset 12, vertex 2 gives byte 52.
      const size_t at = (vd->vertexStart + v) * stride + e->getOffset();
      // A vertex past the buffer's end rejects the whole mesh.
      if (at + (e == pos ? 12 : 8) > bytes.size()) return false;
      std::memcpy(f, bytes.data() + at, e == pos ? 12 : 8);
      if (e == pos)
        positions.emplace_back(f[0], f[1], f[2]);
      else
        uvs.emplace_back(f[0], f[1]);
    }
  }
  // Without texture coordinates every vertex gets a zero uv, so both arrays have one entry a
  // vertex.
  if (uvs.size() != positions.size()) uvs.assign(positions.size(), Ogre::Vector2::ZERO);
  Ogre::IndexData* id = sub->indexData;
  // Indices are 16 or 32 bits wide.
  const bool wide = id->indexBuffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT;
  std::vector<uint8_t> bytes(id->indexBuffer->getSizeInBytes());
  id->indexBuffer->readData(0, bytes.size(), bytes.data());
  for (size_t i = 0; i < id->indexCount; ++i) {
    const size_t at = (id->indexStart + i) * (wide ? 4 : 2);
    if (at + (wide ? 4 : 2) > bytes.size()) return false;
    uint32_t index = 0;
    std::memcpy(&index, bytes.data() + at, wide ? 4 : 2);
    // An index naming no vertex rejects the mesh, so callers can index positions and uvs freely.
    if (index >= positions.size()) return false;
    indices.push_back(index);
  }
  return true;
}

}  // namespace

CEarthGrassArea::CEarthGrassArea(TuningControl* tuning, Ogre::SceneManager* sceneManager, Ogre::Entity* surface,
                                 Ogre::Entity* sample, CSceneLoader* loader)
    : CTuningControlListener(tuning), m_pSceneManager(sceneManager) {
  // Set before ListenParameters, which builds the per-area tuning keys from it.
  m_Name = surface->getName() + "_" + sample->getName();
  // m_HasSample is still false here, so a link callback run now only stores the values without
  // rebuilding.
  ListenParameters();
  CollectSurfaceTriangles(surface);
  // The surface material's first pass holds the density map in unit 0 and the light map in unit 1.
  Ogre::Pass* surfacePass = surface->getNumSubEntities() ? FirstPass(surface->getSubEntity(0)->getMaterial()) : nullptr;
  if (Ogre::TextureUnitState* u = Unit(surfacePass, 0)) m_Density = u->_getTexturePtr();
  if (Ogre::TextureUnitState* u = Unit(surfacePass, 1)) m_LightMap = u->_getTexturePtr();
  if (sample->getNumSubEntities()) {
    std::vector<uint32_t> indices;
    if (ReadSubMesh(sample->getMesh()->getSubMesh(0), m_Sample.positions, m_Sample.uvs, indices)) {
      // Indices are below the position count, so when that count is under 65536 the narrowing
      // keeps every value.
      for (uint32_t i : indices) m_Sample.indices.push_back(static_cast<uint16_t>(i));
      // Only then do tuning changes rebuild this area.
      m_HasSample = m_Sample.positions.size() < 65536;
    }
  }
  CreateMaterial(sample->getNumSubEntities() ? sample->getSubEntity(0)->getMaterialName() : std::string(), loader);
  Rebuild();
}

CEarthGrassArea::CEarthGrassArea(TuningControl* tuning, Ogre::SceneManager* sceneManager,
                                 const grass::AreaRecord& record, CSceneLoader* loader)
    : CTuningControlListener(tuning), m_pSceneManager(sceneManager) {
  // Nothing sets m_HasSample on this path, so tuning changes keep the cached patches.
  m_Name = record.name;
  ListenParameters();
  Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
  if (!record.lightMap.empty()) {
    // A texture already loaded is taken as it is; otherwise the loader may load it and report the
    // name it was loaded under.
    m_LightMap = textures.getByName(record.lightMap, Ogre::RGN_AUTODETECT);
    std::string resolved;
    if (!m_LightMap && loader && loader->LoadTexture(record.lightMap, resolved))
      m_LightMap = textures.getByName(resolved, Ogre::RGN_AUTODETECT);
  }
  CreateMaterial(record.bladeTexture, loader);
  m_PatchData = record.cells;
  CreatePatches();
}

CEarthGrassArea::~CEarthGrassArea() {
  // Entities and their meshes are removed from the scene and the mesh manager before the textures
  // and material are released.
  DestroyPatches();
  m_Material.reset();
  m_Density.reset();
  m_LightMap.reset();
}

void CEarthGrassArea::ListenParameters() {
  // The wave keys are shared by all areas; the keys after the prefix below are per area.
  GetParameter("Grass.WaveDistort.X", 5.0f);
  GetParameter("Grass.WaveDistort.Y", 5.0f);
  GetParameter("Grass.WaveDistort.Z", 0.0f);
  AddParameterLink("Grass.WaveDistort.X", "Grass.WaveDistort.Y", "Grass.WaveDistort.Z", [this](float x, float y, float z) {
    m_WaveDistort = Ogre::Vector4(x, y, z, 0);
    UpdateWaveParameters();
  });
  // Reads key.X to key.W with defaults from d and links them into the member given as a pointer to
  // member, for example "Grass.WaveSpeed.Z".
  auto four = [this](const std::string& key, Ogre::Vector4 CEarthGrassArea::*field, const Ogre::Vector4& d) {
    for (int i = 0; i < 4; ++i) GetParameter(key + "." + "XYZW"[i], d[i]);
    AddParameterLink(key + ".X", key + ".Y", key + ".Z", key + ".W", [this, field](float x, float y, float z, float w) {
      this->*field = Ogre::Vector4(x, y, z, w);
      UpdateWaveParameters();
    });
  };
  four("Grass.WaveDirX", &CEarthGrassArea::m_WaveDirX, Ogre::Vector4(-0.004f, 0.001f, 0.005f, 0.008f));
  four("Grass.WaveDirY", &CEarthGrassArea::m_WaveDirY, Ogre::Vector4(0.004f, 0.001f, 0.005f, -0.002f));
  four("Grass.WaveSpeed", &CEarthGrassArea::m_WaveSpeed, Ogre::Vector4(0.3f, 0.3f, 0.3f, 0.3f));

  const std::string prefix = "Grass." + m_Name + ".";
  GetParameter(prefix + "GrassCount", 10000.0f);
  AddParameterLink(prefix + "GrassCount", [this](float v) {
    // Truncated; a negative or huge value is clamped where it is used.
    m_Params.grassCount = v > 2e9f ? grass::kMaxGrassCount : static_cast<int>(std::max(v, -1.0f));
    if (m_HasSample) Rebuild();
  });
  GetParameter(prefix + "VerticalSubdivs", 2.0f);
  GetParameter(prefix + "HorizontalSubdivs", 3.0f);
  AddParameterLink(prefix + "VerticalSubdivs", prefix + "HorizontalSubdivs", [this](float v, float h) {
    m_Params.verticalSubdivs = ClampSubdivs(v);
    m_Params.horizontalSubdivs = ClampSubdivs(h);
    if (m_HasSample) Rebuild();
  });
  GetParameter(prefix + "MinScale", 0.5f);
  GetParameter(prefix + "ScaleDelta", 0.15f);
  GetParameter(prefix + "TotalScale", 100.0f);
  AddParameterLink(prefix + "MinScale", prefix + "ScaleDelta", prefix + "TotalScale", [this](float mn, float d, float t) {
    // The scale values are stored as given, without clamping.
    m_Params.minScale = mn;
    m_Params.scaleDelta = d;
    m_Params.totalScale = t;
    if (m_HasSample) Rebuild();
  });
}

void CEarthGrassArea::CollectSurfaceTriangles(Ogre::Entity* surface) {
  m_Triangles.clear();
  if (!surface || surface->getNumSubEntities() == 0) return;
  std::vector<Ogre::Vector3> positions;
  std::vector<Ogre::Vector2> uvs;
  std::vector<uint32_t> indices;
  // On failure the triangle list stays empty, so Rebuild returns before building anything.
  if (!ReadSubMesh(surface->getMesh()->getSubMesh(0), positions, uvs, indices)) {
    LogLine(FormatString("%s: the surface of %s cannot be read.", __PRETTY_FUNCTION__, m_Name.c_str()));
    return;
  }
  Ogre::Quaternion q = Ogre::Quaternion::IDENTITY;
  Ogre::Vector3 scale = Ogre::Vector3::UNIT_SCALE, move = Ogre::Vector3::ZERO;
  if (Ogre::SceneNode* node = surface->getParentSceneNode()) {
    // Refreshes the node's derived transform so the values read below are current.
    node->_update(true, false);
    q = node->_getDerivedOrientation();
    scale = node->_getDerivedScale();
    move = node->_getDerivedPosition();
  }
  // Indices are read three at a time as a triangle list; a trailing incomplete triple is dropped.
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    Ogre::Vector3 p[3];
    Ogre::Vector2 uv[3];
    for (int k = 0; k < 3; ++k) {
      p[k] = (q * positions[indices[t + k]]) * scale + move;
      uv[k] = uvs[indices[t + k]];
    }
    // m_Rect is passed by reference to every MakeTriangle call.
    m_Triangles.push_back(grass::MakeTriangle(p, uv, m_Rect));
  }
}

void CEarthGrassArea::CreateMaterial(const std::string& name, CSceneLoader* loader) {
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  Ogre::TexturePtr blade;
  // The name may be a material, whose first unit gives the blade texture, or otherwise a texture
  // name that the loader may resolve.
  if (!name.empty() && materials.resourceExists(name, Ogre::RGN_AUTODETECT)) {
    if (Ogre::TextureUnitState* u = Unit(FirstPass(materials.getByName(name, Ogre::RGN_AUTODETECT)), 0))
      blade = u->_getTexturePtr();
  } else if (!name.empty()) {
    std::string resolved = name;
    if (loader) loader->LoadTexture(name, resolved);
    blade = Ogre::TextureManager::getSingleton().getByName(resolved, Ogre::RGN_AUTODETECT);
  }
  // When no texture was found the given name is kept, so Record still writes it.
  m_BladeTexture = blade ? blade->getName() : name;
  const std::string unique = MakeUniqueName("grassMaterial");
  // Each area gets its own clone so its wave and alpha constants don't touch other areas. If the
  // clone fails m_Material stays null and the later calls find no pass.
  if (!CloneMaterial("Grass", unique, "General")) return;
  m_Material = materials.getByName(unique, "General");
  Ogre::Pass* pass = FirstPass(m_Material);
  if (!pass) return;
  for (unsigned short i = 0; i < pass->getNumTextureUnitStates(); ++i) {
    Ogre::TextureUnitState* u = pass->getTextureUnitState(i);
    // Units are matched by name, so their order in the cloned material doesn't matter.
    if (u->getName() == "Diffuse" && blade) u->setTexture(blade);
    if (u->getName() == "Lightmap" && m_LightMap) u->setTexture(m_LightMap);
  }
  SetAlphaRejectConstant(pass);
  UpdateWaveParameters();
}

void CEarthGrassArea::UpdateWaveParameters() {
  Ogre::Pass* pass = FirstPass(m_Material);
  // Does nothing until CreateMaterial has made a material with a vertex program.
  if (!pass || !pass->hasVertexProgram()) return;
  const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
  SetVector(params, "waveDistort", m_WaveDistort);
  // m_LightDistort has no tuning key and keeps its initial value.
  SetVector(params, "lightDistort", m_LightDistort);
  SetVector(params, "waveDirx", m_WaveDirX);
  SetVector(params, "waveDiry", m_WaveDirY);
  SetVector(params, "waveSpeed", m_WaveSpeed);
}

float CEarthGrassArea::SampleDensity(float u, float v) const {
  // No density map or pixels means zero density everywhere.
  if (m_DensityRed.empty()) return 0.0f;
  // Example: width 256 and u 0.5 give pixel 128; u 1.0 gives 256, clamped to 255; a negative u
  // gives 0.
  const uint32_t x = std::min(static_cast<uint32_t>(std::max(m_DensityWidth * u, 0.0f)), m_DensityWidth - 1);
  const uint32_t y = std::min(static_cast<uint32_t>(std::max(m_DensityHeight * v, 0.0f)), m_DensityHeight - 1);
  return m_DensityRed[static_cast<size_t>(y) * m_DensityWidth + x];
}

void CEarthGrassArea::Rebuild() {
  DestroyPatches();
  m_PatchData.clear();
  // No blades asked for or no surface leaves the area with no patches.
  if (m_Params.grassCount <= 0 || m_Triangles.empty()) return;
  // The density map's pixels in whatever format and row pitch it has.
  m_DensityRed.clear();
  if (m_Density) {
    Ogre::Image image;
    // Read through an Image so any pixel format is turned into colours; only red is kept.
    m_Density->convertToImage(image);
    m_DensityWidth = static_cast<uint32_t>(image.getWidth());
    m_DensityHeight = static_cast<uint32_t>(image.getHeight());
    m_DensityRed.resize(static_cast<size_t>(m_DensityWidth) * m_DensityHeight);
    for (uint32_t y = 0; y < m_DensityHeight; ++y)
      for (uint32_t x = 0; x < m_DensityWidth; ++x)
        m_DensityRed[static_cast<size_t>(y) * m_DensityWidth + x] = image.getColourAt(x, y, 0).r;
  }
  const std::vector<grass::Blade> blades = grass::ScatterBlades(
      m_Triangles, m_Rect, m_Params, [this](float u, float v) { return SampleDensity(u, v); },
      [] { return static_cast<float>(plat::rand()) / static_cast<float>(plat::kRandMax); }, &m_ScatterExhausted);
  if (m_ScatterExhausted)
    LogLine(FormatString("%s: %s: only %u of %d blades found room.", __PRETTY_FUNCTION__, m_Name.c_str(),
                         static_cast<unsigned>(blades.size()), m_Params.grassCount));
  // Example: 2 vertical and 3 horizontal subdivisions give 6 cells and so up to 6 patch meshes.
  const int cells = m_Params.verticalSubdivs * m_Params.horizontalSubdivs;
  m_PatchData.resize(static_cast<size_t>(cells));
  for (int cell = 0; cell < cells; ++cell) {
    m_PatchData[cell] = grass::BuildPatch(blades, cell, m_Sample, m_Triangles);
    // Logs each cell's blade count as its vertex count over the sample's: 600 vertices with a
    // 12-vertex sample gives 50.
    LogLine(FormatString("%i: %i", cell,
                         static_cast<int>(m_Sample.positions.empty() ? 0
                                                                     : m_PatchData[cell].VertexCount() /
                                                                           m_Sample.positions.size())));
  }
  // The pixels are needed only during the scatter.
  m_DensityRed.clear();
  CreatePatches();
}

void CEarthGrassArea::CreatePatches() {
  // Used by both constructors: from rebuilt cells and from cached ones.
  m_Patches.assign(m_PatchData.size(), nullptr);
  for (size_t cell = 0; cell < m_PatchData.size(); ++cell)
    if (!m_PatchData[cell].Empty()) m_Patches[cell] = CreatePatchEntity(m_PatchData[cell]);
}

Ogre::Entity* CEarthGrassArea::CreatePatchEntity(const grass::Patch& patch) {
  const std::string name = MakeUniqueName("GrassArea");
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, "General");
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  sub->vertexData = OGRE_NEW Ogre::VertexData();
  sub->vertexData->vertexCount = patch.VertexCount();
  Ogre::VertexDeclaration* d = sub->vertexData->vertexDeclaration;
  // Layout of 28 bytes a vertex: position at 0, first uv at 12 and second uv at 20, so seven
  // floats a vertex.
  d->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  d->addElement(0, 12, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
  d->addElement(0, 20, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 1);
  auto& buffers = Ogre::HardwareBufferManager::getSingleton();
  auto vb = buffers.createVertexBuffer(28, patch.VertexCount(), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  vb->writeData(0, patch.vertices.size() * sizeof(float), patch.vertices.data(), true);
  sub->vertexData->vertexBufferBinding->setBinding(0, vb);
  // The buffer holds at least three indices so it is never empty, while indexCount below stays the
  // real count.
  auto ib = buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_32BIT, std::max<size_t>(patch.indices.size(), 3),
                                      Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  if (!patch.indices.empty()) ib->writeData(0, patch.indices.size() * 4, patch.indices.data(), true);
  sub->indexData->indexBuffer = ib;
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = patch.indices.size();
  if (m_Material) sub->setMaterialName(m_Material->getName(), m_Material->getGroup());
  Ogre::AxisAlignedBox box = patch.Bounds();
  // Example: an extent of 200 on an axis gives a pad of 3 on each side of it.
  const Ogre::Vector3 pad = (box.getMaximum() - box.getMinimum()) * 0.01f + Ogre::Vector3(1.0f);
  box.setExtents(box.getMinimum() - pad, box.getMaximum() + pad);
  mesh->_setBounds(box, false);
  mesh->load();
  // The mesh's unique name is also used as the entity's name.
  Ogre::Entity* entity = m_pSceneManager->createEntity(name, name);
  m_pSceneManager->getRootSceneNode()->attachObject(entity);
  entity->setRenderQueueGroup(100);
  entity->setVisible(true);
  // The per-frame culling reads the world bounds as last derived.
  entity->getWorldBoundingBox(true);
  return entity;
}

void CEarthGrassArea::DestroyPatches() {
  for (Ogre::Entity* entity : m_Patches) {
    if (!entity) continue;
    // Read before the entity is destroyed, since the name is taken from it.
    const std::string mesh = entity->getMesh()->getName();
    if (entity->getParentSceneNode()) entity->getParentSceneNode()->detachObject(entity);
    m_pSceneManager->destroyEntity(entity);
    Ogre::MeshManager::getSingleton().remove(mesh);
  }
  m_Patches.clear();
}

grass::AreaRecord CEarthGrassArea::Record() const {
  grass::AreaRecord r;
  r.name = m_Name;
  r.bladeTexture = m_BladeTexture;
  r.lightMap = m_LightMap ? m_LightMap->getName() : std::string();
  // The cells are copied, so an area built from a record writes back the same cells.
  r.cells = m_PatchData;
  return r;
}

void CEarthGrassArea::SetAlpha(float alpha) {
  Ogre::Pass* pass = FirstPass(m_Material);
  // Only the fragment program's "alpha" constant is set; without such a program nothing changes.
  if (pass && pass->hasFragmentProgram())
    SetGpuParameterIfPresent(pass->getFragmentProgramParameters(), "alpha", alpha);
}
