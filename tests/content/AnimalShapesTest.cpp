// The animals' and reefs' figures: each level of detail is a mesh the
// batches can merge (16-bit indices, indices in range), coarser than the
// level before, with its faces turned outward as the scenes draw them
// (clockwise seen from outside); and each picture has its four bands.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "content/animals/AnimalShapes.h"

namespace {

using animals::Kind;

const Kind kKinds[] = {Kind::kPolarBear, Kind::kPenguin, Kind::kKangaroo, Kind::kElephant, Kind::kGiraffe,
                       Kind::kBison,     Kind::kPanda,   Kind::kWhale,    Kind::kDolphin};

struct Checked {
  size_t triangles = 0;
  size_t inward = 0;  // faces whose front looks into the figure
};

Checked Check(const scenetool::MeshPart& part, const std::string& what) {
  Checked c;
  EXPECT_LT(part.positions.size(), 65536u) << what;
  EXPECT_EQ(part.normals.size(), part.positions.size()) << what;
  EXPECT_EQ(part.texCoords.size(), 1u) << what;
  EXPECT_EQ(0u, part.indices.size() % 3) << what;
  for (uint32_t index : part.indices) EXPECT_LT(index, part.positions.size()) << what;
  for (size_t i = 0; i + 2 < part.indices.size(); i += 3) {
    const auto& a = part.positions[part.indices[i]];
    const auto& b = part.positions[part.indices[i + 1]];
    const auto& d = part.positions[part.indices[i + 2]];
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float v[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    const float cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    float normal[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
      for (int axis = 0; axis < 3; ++axis) normal[axis] += part.normals[part.indices[i + k]][axis];
    // Clockwise seen from outside: the right-hand normal points inward.
    if (cross[0] * normal[0] + cross[1] * normal[1] + cross[2] * normal[2] > 0.0f) ++c.inward;
    ++c.triangles;
  }
  return c;
}

TEST(AnimalShapes, EveryLevelIsAMergeableOutwardMeshCoarserThanTheOneBefore) {
  std::vector<std::pair<std::string, std::vector<scenetool::MeshPart>>> figures;
  for (Kind kind : kKinds) {
    figures.push_back({animals::KindName(kind), {}});
    for (int level = 0; level < 3; ++level) figures.back().second.push_back(animals::KindMesh(kind, level, 1000.0f));
  }
  figures.push_back({"reef", {}});
  for (int level = 0; level < 3; ++level) figures.back().second.push_back(animals::ReefMesh(level, 1000.0f));

  for (const auto& [name, levels] : figures) {
    size_t before = SIZE_MAX;
    for (size_t level = 0; level < levels.size(); ++level) {
      const std::string what = name + " level " + std::to_string(level);
      const Checked c = Check(levels[level], what);
      EXPECT_GT(c.triangles, 0u) << what;
      EXPECT_EQ(0u, c.inward) << what;
      EXPECT_LT(c.triangles, before) << what;
      before = c.triangles;
    }
  }
}

TEST(AnimalShapes, KindsHaveTheirOwnNamesAndPicturesOfFourBands) {
  std::vector<std::string> names;
  for (Kind kind : kKinds) {
    const std::string name = animals::KindName(kind);
    EXPECT_EQ(std::string::npos, name.find_first_of("_ 0123456789")) << name;
    for (const std::string& other : names) EXPECT_NE(other, name);
    names.push_back(name);
    const globetex::Image picture = animals::KindTexture(kind);
    ASSERT_EQ(64, picture.width);
    ASSERT_EQ(64, picture.height);
    ASSERT_EQ(4, picture.channels);
    for (int y = 0; y < 64; ++y) EXPECT_EQ(255, picture.at(0, y)[3]) << name;
  }
  // The reef's bands are four different colours.
  const globetex::Image reef = animals::ReefTexture();
  for (int band = 1; band < 4; ++band) {
    const uint8_t* a = reef.at(1, band * 16 - 8);
    const uint8_t* b = reef.at(1, band * 16 + 8);
    EXPECT_TRUE(a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) << band;
  }
}

}  // namespace
