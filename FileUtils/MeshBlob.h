// The program's binary mesh blob and its string form.
//
// Blob (little-endian, no padding): u32 sub-mesh count S; S sub-mesh
// records; six f32 bounds (minimum x, y, z, maximum x, y, z).
// Sub-mesh record: u32 operation type (1..6); u32 index size (2 or 4 bytes);
// u32 index count C; C indices; then the vertex part: u32 element count E;
// E elements of 12 bytes (u32 offset, u16 source, u16 type, u16 semantic,
// u16 index); u32 vertex count V; u32 buffer count B; B buffers, each u32
// vertex size Z and V x Z bytes (buffer i is bound at index i).
// String: u32 length L, L bytes of text, padding to a multiple of four.
//
// Every reader is given the bytes that are available from `data` on. A
// record that does not fit them, or that does not describe valid geometry,
// is logged and nothing is created; the reader then returns 0 (a valid
// record is never 0 bytes long).
#pragma once

#include <OgreMesh.h>
#include <OgreVertexIndexData.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Reads one blob string into out; returns the bytes it takes (4 + L rounded
// up to four).
int ReadBlobString(std::string& out, const void* data, size_t size);

// Reads the vertex part of a sub-mesh record into the vertex data; returns
// its length in bytes.
int ReadBlobVertexDeclaration(Ogre::VertexData* vertexData, const void* data, size_t size);

// What a valid blob holds, as far as its users check it before building.
struct MeshBlobInfo {
  uint32_t subMeshCount = 0;
  // Of the first sub-mesh (0 when there is none).
  uint32_t operation = 0;
  uint32_t indexSize = 0;
  uint32_t indexCount = 0;
  uint32_t vertexCount = 0;
  // Offset and byte count of the first sub-mesh's indices in the blob.
  size_t indexOffset = 0;
  size_t length = 0;  // the whole blob
};

// Checks a blob without building anything; false (with the reason in `why`)
// for a blob that ReadMeshBlob would refuse.
bool DescribeMeshBlob(const void* data, size_t size, MeshBlobInfo& info, std::string& why);

// Reads a whole blob into the mesh (one sub-mesh per record, with its own
// vertices) and sets the mesh's bounds; returns the blob's length in bytes.
int ReadMeshBlob(Ogre::MeshPtr& mesh, const void* data, size_t size);
