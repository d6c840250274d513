/*
 * Creates and destroys the OGRE resources of glyph-quad batches. CreateGlyphQuadMesh makes a
 * manual mesh with one sub-mesh whose index buffer is filled at once with two triangles per quad,
 * while the vertices are left to the caller. BatchTechnique finds the technique an entity built on
 * such a mesh draws with. DestroyBatchEntities releases each entity together with its mesh and the
 * material of its first sub-mesh, so a batch's mesh and material must not be shared with anything
 * else.
 */
#include "Engine/Fonts/GlyphQuadMesh.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterial.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <cstdint>

Ogre::MeshPtr CreateGlyphQuadMesh(const std::string& name, size_t glyphs, Ogre::VertexElementType position,
                                  Ogre::HardwareBuffer::Usage vertexUsage) {
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(
      name, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;

  // Four corners and two triangles per glyph: 100 glyphs need 400 vertices and 600 indices.
  const size_t vertices = 4 * glyphs;
  const size_t indices = 6 * glyphs;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexStart = 0;
  sub->vertexData->vertexCount = vertices;
  Ogre::VertexDeclaration* decl = sub->vertexData->vertexDeclaration;
  // Each added element's size is summed, so offset ends as the vertex stride; with a VET_FLOAT4
  // position that is 16 + 4 + 8 = 28 bytes.
  size_t offset = 0;
  offset += decl->addElement(0, offset, position, Ogre::VES_POSITION).getSize();
  offset += decl->addElement(0, offset, Ogre::VET_COLOUR_ABGR, Ogre::VES_DIFFUSE).getSize();
  offset += decl->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0).getSize();
  auto& buffers = Ogre::HardwareBufferManager::getSingleton();
  sub->vertexData->vertexBufferBinding->setBinding(
      0, buffers.createVertexBuffer(offset, vertices, vertexUsage, false));

  // 16-bit indices address 16384 glyphs; a larger batch gets 32-bit ones.
  const bool wide = vertices > 65536;
  // The index type follows the vertex count, because a 16-bit index reaches only vertex 65535.
  Ogre::HardwareIndexBufferSharedPtr indexBuffer = buffers.createIndexBuffer(
      wide ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT, indices,
      Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
  // Discarding is fine because every index is written below.
  void* data = indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD);
  for (uint32_t q = 0; q < static_cast<uint32_t>(glyphs); ++q) {
    // Quad q uses vertices 4q..4q+3 as triangles (0,1,2) and (2,3,0) of its corners; for q = 2
    // that gives 8, 9, 10, 10, 11, 8.
    const uint32_t pattern[6] = {4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 2, 4 * q + 3, 4 * q};
    for (int i = 0; i < 6; ++i) {
      // In the narrow case every index is at most 65535 because vertices is at most 65536, so the
      // cast loses nothing.
      if (wide)
        static_cast<uint32_t*>(data)[6 * q + i] = pattern[i];
      else
        static_cast<uint16_t*>(data)[6 * q + i] = static_cast<uint16_t>(pattern[i]);
    }
  }
  indexBuffer->unlock();
  sub->indexData->indexBuffer = indexBuffer;
  sub->indexData->indexStart = 0;
  // The whole capacity is drawn until a caller lowers indexCount to the quads it filled.
  sub->indexData->indexCount = indices;
  return mesh;
}

Ogre::Technique* BatchTechnique(Ogre::Entity* entity) {
  if (!entity || entity->getNumSubEntities() == 0) return nullptr;
  Ogre::SubEntity* sub = entity->getSubEntity(0);
  // The sub-entity's current technique is preferred; the material's first technique is only the
  // fallback.
  if (Ogre::Technique* t = sub->getTechnique()) return t;
  const Ogre::MaterialPtr& material = sub->getMaterial();
  return material && material->getNumTechniques() ? material->getTechnique(0) : nullptr;
}

void DestroyBatchEntities(Ogre::SceneManager* manager, std::vector<Ogre::Entity*>& entities) {
  for (Ogre::Entity* entity : entities) {
    // Without a manager nothing is destroyed, but the list is still emptied at the end.
    if (!entity || !manager) continue;
    Ogre::MeshPtr mesh = entity->getMesh();
    // The material name is read before the entity and mesh are released; a mesh without sub-meshes
    // gives an empty name, and then no material is removed.
    const std::string material =
        mesh && mesh->getNumSubMeshes() > 0 ? mesh->getSubMesh(0)->getMaterialName() : "";
    // The entity is detached from its node before it is destroyed.
    if (entity->isAttached()) entity->detachFromParent();
    manager->destroyEntity(entity);
    // The mesh is removed by name; the local MeshPtr keeps it alive until this iteration ends.
    if (mesh) Ogre::MeshManager::getSingleton().remove(mesh->getName());
    if (!material.empty()) Ogre::MaterialManager::getSingleton().remove(material);
  }
  entities.clear();
}
