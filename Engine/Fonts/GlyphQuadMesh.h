// The batch meshes of 3D caption text: one sub-mesh of glyph quads, each
// four vertices (position, ABGR colour, texture coordinates) and two
// triangles.
#pragma once

#include <OgreHardwareBuffer.h>
#include <OgreHardwareVertexBuffer.h>
#include <OgreMesh.h>

#include <string>
#include <vector>

namespace Ogre {
class Entity;
class SceneManager;
class Technique;
}  // namespace Ogre

// A manual mesh with room for `glyphs` quads. Its vertex buffer (position
// of the given type first) is left to the caller to fill with the given
// usage; its index buffer already holds the quads' triangles, in 16-bit
// indices while they reach and 32-bit ones beyond. The index count is the
// whole capacity; callers lower it to the quads they fill.
Ogre::MeshPtr CreateGlyphQuadMesh(const std::string& name, size_t glyphs, Ogre::VertexElementType position,
                                  Ogre::HardwareBuffer::Usage vertexUsage);

// The technique a batch entity draws with: its first sub-entity's current
// technique, else the first of its material.
Ogre::Technique* BatchTechnique(Ogre::Entity* entity);

// Destroys batch entities made on manager, each with its mesh and the
// material of its first sub-mesh, and empties the list. A null manager
// (one already shut down with its entities) only empties it.
void DestroyBatchEntities(Ogre::SceneManager* manager, std::vector<Ogre::Entity*>& entities);
