// The caption batches of the place names without a render system: caption
// numbering and batching, measuring, glyph layout, the per-frame parameters
// and rectangles, and the outline pass.
#include <gtest/gtest.h>

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <string>
#include <vector>

#include "Engine/Fonts/TextTestFont.h"
#include "earth/overlays/EarthText.h"

namespace {

const Ogre::ColourValue kWhite = Ogre::ColourValue::White;

class EarthTextTest : public TextFontTest<CEarthText> {
 protected:
  void SetUp() override {
    SetUpWithMaterial("EarthText");
    text = std::make_unique<CEarthText>(ogre().sceneManager(), &font, "", "EarthText");
  }
  CEarthText& Text() { return *text; }
  TextID Add(const std::wstring& s, int flags = 0, bool right = false) {
    return Text().AddText(s, kWhite, flags, right);
  }
  // The vertices of a batch as (x, y, slot).
  std::vector<Ogre::Vector3> Corners(int batch) {
    Ogre::SubMesh* sub = Text().m_Entities[batch]->getMesh()->getSubMesh(0);
    auto buffer = sub->vertexData->vertexBufferBinding->getBuffer(0);
    std::vector<Ogre::Vector3> out;
    const auto* bytes = static_cast<const unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    const size_t drawn = sub->indexData->indexCount / 6 * 4;
    for (size_t i = 0; i < drawn; ++i) {
      const auto* f = reinterpret_cast<const float*>(bytes + i * buffer->getVertexSize());
      out.emplace_back(f[0], f[1], f[2]);
    }
    buffer->unlock();
    return out;
  }
};

void ExpectID(const TextID& id, int batch, int slot, const std::string& what) {
  EXPECT_EQ(id.batch, batch) << what;
  EXPECT_EQ(id.slot, slot) << what;
}

TEST_F(EarthTextTest, AHundredCaptionsMakeABatch) {
  std::vector<TextID> ids;
  for (int i = 0; i < 250; ++i) ids.push_back(Add(L"A"));
  ExpectID(ids[99], 0, 99, "100th");
  ExpectID(ids[100], 1, 0, "101st");
  ExpectID(ids[249], 2, 49, "250th");
  Text().Build();
  ASSERT_EQ(Text().m_Batches.size(), 3u);
  EXPECT_EQ(Text().m_Entities.size(), 3u);
  EXPECT_EQ(Text().m_Batches[0].m_Count, 100);
  EXPECT_EQ(Text().m_Batches[2].m_Count, 50);
  EXPECT_TRUE(Text().m_Pending.empty());
}

// An empty text closes the batch; the caption after it shares its address.
// Every address must name a slot of the batch that holds the caption, also
// where the empty text follows a full batch or comes first.
TEST_F(EarthTextTest, EmptyTextsCloseBatchesAndAddressesStayInTheirBatch) {
  struct Case {
    const char* what;
    int before;  // captions before the empty text
  };
  for (const Case& c : {Case{"three captions", 3}, Case{"a full batch", 100}, Case{"nothing", 0}}) {
    text = std::make_unique<CEarthText>(ogre().sceneManager(), &font, "", "EarthText");
    for (int i = 0; i < c.before; ++i) Add(L"A");
    const TextID empty = Add(L"");
    const TextID after = Add(L"V");
    EXPECT_EQ(empty.batch, after.batch) << c.what;
    EXPECT_EQ(after.slot, 0) << c.what;
    Text().Build();
    ASSERT_LT(after.batch, static_cast<int>(Text().m_Batches.size())) << c.what;
    const CEarthText::CBatch& batch = Text().m_Batches[after.batch];
    ASSERT_EQ(batch.m_Count, 1) << c.what;
    EXPECT_EQ(Text().m_Batches.size(), Text().m_Entities.size()) << c.what;
    ASSERT_NE(Text().m_Entities[after.batch], nullptr) << c.what;
    // The caption's glyph is drawn in its own batch, at slot 0.
    const auto corners = Corners(after.batch);
    ASSERT_EQ(corners.size(), 4u) << c.what;
    EXPECT_EQ(corners[0].z, 0.0f) << c.what;
    // Its parameters land in its batch.
    Text().SetItemParameters(after, Ogre::Vector2(10, 20), 32, 1, 0.5f);
    EXPECT_TRUE(Text().IsCaptionVisible(after)) << c.what;
    Text().UploadParameters();
    EXPECT_EQ(Text().GetItemRect(after), Ogre::Vector4(10, 20 - 32 + 32, 22, 32)) << c.what;
  }
}

TEST_F(EarthTextTest, ABatchClosesBeforeItsIndicesRunOut) {
  const std::wstring long_(200, L'A');
  std::vector<TextID> ids;
  for (int i = 0; i < 83; ++i) ids.push_back(Add(long_));
  // 81 captions of 200 characters fill 16200 of the 16384 characters a
  // batch's 16-bit indices address; the 82nd would pass them.
  ExpectID(ids[80], 0, 80, "81st");
  ExpectID(ids[81], 1, 0, "82nd");
  ExpectID(ids[82], 1, 1, "83rd");
  Text().Build();
  ASSERT_EQ(Text().m_Batches.size(), 2u);
  for (Ogre::Entity* entity : Text().m_Entities) {
    EXPECT_LE(entity->getMesh()->getSubMesh(0)->vertexData->vertexCount, 65536u);
  }
  // One caption longer than a batch draws what fits.
  text = std::make_unique<CEarthText>(ogre().sceneManager(), &font, "", "EarthText");
  Add(std::wstring(20000, L'A'));
  Text().Build();
  EXPECT_EQ(Text().m_Entities[0]->getMesh()->getSubMesh(0)->vertexData->vertexCount, 65536u);
}

TEST_F(EarthTextTest, MeasuresLinesWithKerningAndSpacing) {
  EXPECT_FLOAT_EQ(Text().MeasureWidth(L"AV", false), 40);  // 20 + 22 - 2
  EXPECT_FLOAT_EQ(Text().MeasureWidth(L"A_AV", false), 40);
  EXPECT_FLOAT_EQ(Text().MeasureWidth(L"A_AV", true), 20);
  EXPECT_FLOAT_EQ(Text().MeasureHeight(L"A"), 32);
  // A missing glyph (x) adds nothing.
  EXPECT_FLOAT_EQ(Text().MeasureWidth(L"AxV", false), 42);
  Text().m_LineInterval = 40;
  Text().m_LetterSpacing = 3;
  EXPECT_FLOAT_EQ(Text().MeasureHeight(L"A_B\\C\nD"), 3 * 40 + 32);
  EXPECT_FLOAT_EQ(Text().MeasureWidth(L"AV", false), 46);
}

// The rectangle around the anchor for each placement of a block 40 x 32
// ("AV") at (100, 50) with the font's own size (scale 1).
TEST_F(EarthTextTest, RectanglesFollowThePlacement) {
  struct Case {
    int flags;
    bool right;
    Ogre::Vector4 rect;
  };
  const Case cases[] = {
      {0, false, {100, 50, 40, 32}},     // top of the (last) line at the anchor
      {1, false, {100, 34, 40, 32}},     // centred vertically
      {2, false, {80, 50, 40, 32}},      // centred horizontally
      {3, false, {80, 34, 40, 32}},
      {4, false, {100, 18, 40, 32}},     // bottom at the anchor
      {0, true, {60, 50, 40, 32}},       // ends at the anchor
      {2, true, {40, 50, 40, 32}},       // both: shifted once more
  };
  std::vector<TextID> ids;
  for (const Case& c : cases) ids.push_back(Add(L"AV", c.flags, c.right));
  Text().Build();
  for (size_t i = 0; i < ids.size(); ++i) Text().SetItemParameters(ids[i], Ogre::Vector2(100, 50), 32, 1, 1);
  Text().UploadParameters();
  for (size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(Text().GetItemRect(ids[i]), cases[i].rect) << "flags " << cases[i].flags << " right " << cases[i].right;
  // Twice the size doubles the block; an unknown address has no rectangle.
  Text().SetItemParameters(ids[0], Ogre::Vector2(100, 50), 64, 1, 1);
  Text().UploadParameters();
  EXPECT_EQ(Text().GetItemRect(ids[0]), Ogre::Vector4(100, 50 - 64 + 64, 80, 64));
  EXPECT_EQ(Text().GetItemRect(TextID{5, 0}), Ogre::Vector4::ZERO);
  EXPECT_EQ(Text().GetItemRect(TextID{0, 99}), Ogre::Vector4::ZERO);
}

TEST_F(EarthTextTest, TwoLinesAreLaidOutBelowEachOther) {
  Text().m_LineInterval = 40;
  const TextID id = Add(L"A_V", 4);
  Text().Build();
  EXPECT_EQ(Text().m_Batches[0].m_Sizes[0], Ogre::Vector2(22, 40 + 32));
  const auto corners = Corners(0);
  ASSERT_EQ(corners.size(), 8u);
  // 'A' (offset 1, 2, padding 0) in the first line, the block's bottom at
  // the anchor; 'V' (offset 0, 2) one line interval lower, still kerned
  // against the 'A' before the break.
  EXPECT_FLOAT_EQ(corners[0].x, 1);
  EXPECT_FLOAT_EQ(corners[0].y, -72 + 2);
  EXPECT_FLOAT_EQ(corners[4].x, -2);
  EXPECT_FLOAT_EQ(corners[4].y, -72 + 40 + 2);
  EXPECT_EQ(corners[4].z, static_cast<float>(id.slot));
}

TEST_F(EarthTextTest, AMissingGlyphReservesItsQuadAndDrawsNothing) {
  Add(L"AxV");
  Text().Build();
  Ogre::SubMesh* sub = Text().m_Entities[0]->getMesh()->getSubMesh(0);
  EXPECT_EQ(sub->vertexData->vertexCount, 12u);
  EXPECT_EQ(sub->indexData->indexCount, 12u);  // two quads drawn
  const auto corners = Corners(0);
  EXPECT_FLOAT_EQ(corners[4].x, 20 - 2 + 0);  // V follows A with their kerning
}

TEST_F(EarthTextTest, CaptionsShowForTheFrameTheyAreSet) {
  const TextID a = Add(L"A");
  const TextID b = Add(L"V");
  const TextID c = Add(L"");  // closes batch 0
  const TextID d = Add(L"A");
  Text().Build();
  (void)c;
  Ogre::Entity* first = Text().m_Entities[0];
  Ogre::Entity* second = Text().m_Entities[1];
  EXPECT_FALSE(first->isVisible());
  struct Case {
    float size, alpha;
    bool visible;
  };
  for (const Case& k : {Case{32, 1, true}, Case{32, 0.1f, false}, Case{0, 1, false}, Case{32, 0.11f, true}}) {
    Text().SetItemParameters(a, Ogre::Vector2(1, 2), k.size, k.alpha, 0.25f);
    EXPECT_EQ(Text().IsCaptionVisible(a), k.visible) << k.size << " " << k.alpha;
    Text().UploadParameters();
    EXPECT_EQ(first->isVisible(), k.visible) << k.size << " " << k.alpha;
    EXPECT_FALSE(second->isVisible());
  }
  // What was set is kept as uploaded; the next frame starts from zero, and
  // a batch whose captions are not set again is hidden.
  Text().SetItemParameters(b, Ogre::Vector2(5, 6), 64, 0.5f, 0.75f);
  Text().SetItemParameters(d, Ogre::Vector2(7, 8), 32, 1, 1);
  Text().UploadParameters();
  EXPECT_EQ(Text().m_Batches[0].m_UploadedParameters[1], Ogre::Vector4(5, 6, 2, 0.5f));
  EXPECT_EQ(Text().m_Batches[0].m_Parameters[1], Ogre::Vector4::ZERO);
  EXPECT_EQ(Text().m_Batches[0].m_Light[1], 0.75f);
  EXPECT_TRUE(second->isVisible());
  Text().UploadParameters();
  EXPECT_FALSE(first->isVisible());
  EXPECT_FALSE(second->isVisible());
  // Addresses outside the batches are ignored.
  Text().SetItemParameters(TextID{-1, 0}, Ogre::Vector2(1, 1), 32, 1, 1);
  Text().SetItemParameters(TextID{0, 2}, Ogre::Vector2(1, 1), 32, 1, 1);
  Text().SetItemParameters(TextID{7, 0}, Ogre::Vector2(1, 1), 32, 1, 1);
  EXPECT_FALSE(Text().m_Batches[0].m_Dirty);
}

TEST_F(EarthTextTest, ATransparentOutlineRemovesTheShadowPassForGood) {
  Add(L"A");
  Text().Build();
  Ogre::Technique* technique = Text().m_Entities[0]->getSubEntity(0)->getMaterial()->getTechnique(0);
  ASSERT_EQ(technique->getNumPasses(), 2u);
  EXPECT_EQ(technique->getPass("Main")->getTextureUnitState(0)->getTextureName(), "TestFont.tga");
  Text().SetShadowColour(Ogre::ColourValue(1, 1, 1, 0));
  EXPECT_EQ(technique->getNumPasses(), 1u);
  EXPECT_EQ(technique->getPass(0)->getName(), "Main");
  Text().SetShadowColour(Ogre::ColourValue(1, 1, 1, 1));
  EXPECT_EQ(technique->getNumPasses(), 1u);
}

// With a pass after the glyphs' (the names' depth mark), only the outline
// ever goes: a second transparent outline leaves the other passes alone.
TEST_F(EarthTextTest, ATransparentOutlineNeverTakesThePassesAfterIt) {
  Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName("EarthText");
  Ogre::Pass* depth = material->getTechnique(0)->createPass();
  depth->setName("Depth");
  depth->createTextureUnitState("Outline.tga");
  Add(L"A");
  Text().Build();
  Ogre::Technique* technique = Text().m_Entities[0]->getSubEntity(0)->getMaterial()->getTechnique(0);
  ASSERT_EQ(technique->getNumPasses(), 3u);
  for (int i = 0; i < 2; ++i) Text().SetShadowColour(Ogre::ColourValue(1, 1, 1, 0));
  ASSERT_EQ(technique->getNumPasses(), 2u);
  EXPECT_EQ(technique->getPass(0)->getName(), "Main");
  EXPECT_EQ(technique->getPass(1)->getName(), "Depth");
}

TEST_F(EarthTextTest, DestructionTakesMeshesAndMaterialsAlong) {
  for (int i = 0; i < 150; ++i) Add(L"A");
  Text().Build();
  std::vector<std::string> meshes, materials;
  for (Ogre::Entity* e : Text().m_Entities) {
    meshes.push_back(e->getMesh()->getName());
    materials.push_back(e->getMesh()->getSubMesh(0)->getMaterialName());
  }
  text.reset();
  for (const std::string& m : meshes) EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists(m)) << m;
  for (const std::string& m : materials) EXPECT_FALSE(Ogre::MaterialManager::getSingleton().resourceExists(m)) << m;
  EXPECT_TRUE(ogre().sceneManager()->getMovableObjects("Entity").empty());
}

}  // namespace
