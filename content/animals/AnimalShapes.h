// The animals' and coral reefs' low-poly figures and pictures: each figure
// is a few ellipsoids in its own frame (x forward, y left, z up, 1 = the
// animal's length), drawn at three levels of detail, and textured from a
// picture of four bands (body, limbs, head, details), one band an
// ellipsoid.
#pragma once

#include <cstdint>
#include <string>

#include "content/globetex/GlobeImage.h"
#include "content/scenetool/SceneWriter.h"

namespace animals {

enum class Kind { kPolarBear, kPenguin, kKangaroo, kElephant, kGiraffe, kBison, kPanda, kWhale, kDolphin };

struct Colour {
  uint8_t r, g, b;
};

// The kind's name in the scene's object names ("PolarBear").
std::string KindName(Kind kind);

// The kind's figure at a level of detail (0 the finest, 2 the coarsest),
// `size` scene units long (a kind may be larger or smaller than that); the
// material is left empty.
scenetool::MeshPart KindMesh(Kind kind, int level, float size);

// The kind's picture: 64 x 64, RGBA.
globetex::Image KindTexture(Kind kind);

// A patch of coral reef, flat on the sea, `size` scene units across.
scenetool::MeshPart ReefMesh(int level, float size);
globetex::Image ReefTexture();

}  // namespace animals
