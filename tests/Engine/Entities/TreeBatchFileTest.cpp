// The tree batch file: what the writer writes the reader reads back, and a
// damaged or inconsistent file is refused before anything is built from it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "TreeFileFixture.h"

namespace {

using namespace treefile_test;

// Every test reads with a limit of three levels and with shared level geometry required, unless it
// passes its own values, as the separate-mesh test does.
bool ParseBytes(const std::vector<uint8_t>& bytes, treebatch::File& out, std::string& why, uint32_t maxLevels = 3,
                bool requireShared = true) {
  return treebatch::Parse(bytes.data(), bytes.size(), maxLevels, requireShared, out, why);
}

// SmallFile's one chunk carries a six-vertex, six-index blob, and its one group holds two records,
// so each count checked below follows from that fixture.
TEST(TreeBatchFile, WhatIsWrittenReadsBackTheSame) {
  const treebatch::File f = SmallFile();
  const std::vector<uint8_t> bytes = treebatch::Write(f);
  treebatch::File back;
  std::string why;
  ASSERT_TRUE(ParseBytes(bytes, back, why)) << why;
  EXPECT_EQ(back.levelCount, 3u);
  EXPECT_TRUE(back.shared);
  ASSERT_EQ(back.chunks.size(), 1u);
  EXPECT_EQ(back.chunks[0].meshName, "TestTrees_0");
  EXPECT_EQ(back.chunks[0].overrides, f.chunks[0].overrides);
  EXPECT_EQ(back.chunks[0].alphaFunction, 7);
  EXPECT_EQ(back.chunks[0].alphaValue, 128);
  EXPECT_EQ(back.chunks[0].blob, f.chunks[0].blob);
  EXPECT_EQ(back.chunks[0].info.vertexCount, 6u);
  EXPECT_EQ(back.chunks[0].info.indexCount, 6u);
  ASSERT_EQ(back.records.size(), 1u);
  ASSERT_EQ(back.records[0].size(), 2u);
  EXPECT_EQ(back.records[0][1].lists, f.records[0][1].lists);
  EXPECT_FLOAT_EQ(back.records[0][1].transform[3], 10.0f);
  EXPECT_FLOAT_EQ(back.records[0][1].worldMax[2], 102.0f);
  // Writing the parsed file again must give the same bytes, so no field may be dropped, reordered
  // or rounded between Parse and Write.
  EXPECT_EQ(treebatch::Write(back), bytes);
  const std::vector<float> xyz = treebatch::FirstSubMeshPositions(back.chunks[0]);
  // Six vertices of three floats give 18 values; xyz[9] is the x of vertex 3, the second tree's
  // first corner at 9.
  ASSERT_EQ(xyz.size(), 18u);
  EXPECT_FLOAT_EQ(xyz[9], 9.0f);
}

TEST(TreeBatchFile, AnOddListIsFollowedAtOnceByTheNextCount) {
  treebatch::File f = SmallFile();
  f.records[0][0].lists = {{0, 1, 2}, {0, 1, 2}, {}};
  const std::vector<uint8_t> bytes = treebatch::Write(f);
  treebatch::File back;
  std::string why;
  ASSERT_TRUE(ParseBytes(bytes, back, why)) << why;
  // 16 header bytes, the chunk, then per group a count; the first record's
  // lists start 124 bytes into it: count 3, six bytes, then the next count
  // at a two-byte boundary.
  const size_t records = bytes.size() - 2 * (124 + 4 + 6 + 4 + 6 + 4) - 4;
  // Skipping the tree count and the first record's 124 fixed bytes lands on the first list's
  // count.
  const size_t firstLists = records + 4 + 124;
  uint32_t second = 0;
  // memcpy reads the count whatever its alignment; padding to a four-byte boundary would make this
  // read pick up other bytes and fail the check.
  std::memcpy(&second, bytes.data() + firstLists + 4 + 6, 4);
  EXPECT_EQ(second, 3u);
}

// A case sets change, cut or both; the loop runs only the ones that are not null.
struct Damage {
  const char* what;
  std::function<void(treebatch::File&)> change;  // on the file before writing
  std::function<void(std::vector<uint8_t>&)> cut;  // on the bytes after
};

TEST(TreeBatchFile, DamagedFilesAreRefused) {
  const Damage cases[] = {
      {"another magic number", nullptr, [](std::vector<uint8_t>& b) { b[0] = 124; }},
      {"no bytes", nullptr, [](std::vector<uint8_t>& b) { b.clear(); }},
      {"header only", nullptr, [](std::vector<uint8_t>& b) { b.resize(16); }},
      {"cut in the chunk", nullptr, [](std::vector<uint8_t>& b) { b.resize(60); }},
      {"cut in the last list", nullptr, [](std::vector<uint8_t>& b) { b.resize(b.size() - 3); }},
      {"four levels", [](treebatch::File& f) { f.levelCount = 4; for (auto& r : f.records[0]) r.lists.resize(4); }, nullptr},
      {"no levels", [](treebatch::File& f) { f.levelCount = 0; for (auto& r : f.records[0]) r.lists.clear(); }, nullptr},
      {"huge group count", nullptr, [](std::vector<uint8_t>& b) { b[12] = 0xFF, b[13] = 0xFF, b[14] = 0xFF; }},
      {"levels with their own meshes", [](treebatch::File& f) {
         // Three meshes are well formed here, but the default requireShared refuses them.
         f.shared = false;
         f.chunks.push_back(f.chunks[0]);
         f.chunks.push_back(f.chunks[0]);
       }, nullptr},
      {"index past the vertices", [](treebatch::File& f) { f.records[0][1].lists[0] = {3, 4, 6}; }, nullptr},
      {"lists longer than the index buffer",
       [](treebatch::File& f) { f.records[0][1].lists[0] = {3, 4, 5, 3, 4, 5}; }, nullptr},
      {"a list of part of a triangle", [](treebatch::File& f) { f.records[0][1].lists[2] = {3, 4}; }, nullptr},
      {"list count other than the levels", [](treebatch::File& f) { f.records[0][0].lists.pop_back(); }, nullptr},
      {"record of another group", [](treebatch::File& f) { f.records[0][0].group = 1; }, nullptr},
      {"32-bit indices",
       [](treebatch::File& f) {
         // Same six vertices as SmallFile, but with an index size of 4.
         f.chunks[0].blob = MakeBlob({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 1, 0, 2, 0, 1, 2}, {0, 1, 2, 3, 4, 5}, 4);
       }, nullptr},
      {"box that is not finite", [](treebatch::File& f) { f.records[0][0].worldMax[1] = NAN; }, nullptr},
      {"alpha function beyond greater", [](treebatch::File& f) { f.chunks[0].alphaFunction = 8; }, nullptr},
      {"huge tree count", nullptr, [](std::vector<uint8_t>& b) {
         // The group's count is the word before the first record (group 0, no-LOD 0).
         const size_t at = b.size() - 2 * (124 + 4 + 6 + 4 + 6 + 4) - 4;
         // Setting the count's fourth byte turns the tree count of 2 into a value far beyond the
         // bytes that follow.
         b[at + 3] = 0x40;
       }},
  };
  for (const Damage& d : cases) {
    // Each case starts from a fresh SmallFile, so no damage carries into the next case.
    treebatch::File f = SmallFile();
    if (d.change) d.change(f);
    std::vector<uint8_t> bytes = treebatch::Write(f);
    if (d.cut) d.cut(bytes);
    treebatch::File out;
    std::string why;
    EXPECT_FALSE(ParseBytes(bytes, out, why)) << d.what;
    // A refusal must always come with a reason, not just false.
    EXPECT_FALSE(why.empty()) << d.what;
  }
}

TEST(TreeBatchFile, EveryCutOfAValidFileIsRefused) {
  const std::vector<uint8_t> bytes = treebatch::Write(SmallFile());
  // n stops one short of the full size, so every proper prefix from zero bytes upward must fail.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    treebatch::File out;
    std::string why;
    EXPECT_FALSE(ParseBytes(cut, out, why)) << n << " bytes";
  }
}

TEST(TreeBatchFile, SeparateLevelMeshesAreReadWhenAllowed) {
  treebatch::File f = SmallFile();
  f.shared = false;
  treebatch::Chunk small = f.chunks[0];
  small.meshName = "TestTrees_1";
  small.blob = MakeBlob({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  // Level 0 keeps the six-vertex mesh, while levels 1 and 2 get three-vertex meshes in which only
  // indices 0 to 2 are valid.
  f.chunks = {f.chunks[0], small, small};
  f.chunks[2].meshName = "TestTrees_2";
  // Level 1 and 2 lists point into their own three-vertex meshes, which
  // hold only one tree's triangle.
  f.records[0][0].lists = {{0, 1, 2}, {0, 1, 2}, {}};
  // The second tree's level-2 list {0, 1, 2} is valid only against level 2's own three-vertex
  // mesh.
  f.records[0][1].lists = {{3, 4, 5}, {}, {0, 1, 2}};
  treebatch::File back;
  std::string why;
  EXPECT_TRUE(ParseBytes(treebatch::Write(f), back, why, 3, false)) << why;
  // The same file for a manager that needs shared levels.
  EXPECT_FALSE(ParseBytes(treebatch::Write(f), back, why, 3, true));
  // An index of a level-1 list beyond the level-1 mesh.
  f.records[0][1].lists[1] = {3, 4, 5};
  EXPECT_FALSE(ParseBytes(treebatch::Write(f), back, why, 3, false));
}

}  // namespace
