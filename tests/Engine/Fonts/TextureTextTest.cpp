/*
 * Drives TextureText, which collects text items against a TextureFont and, on Update, packs one
 * quad per character into a hardware vertex buffer drawn by a single entity. The fixture wires the
 * text to a test font and a two-pass "Font" material. Quads reads the buffer back so tests can
 * check each vertex's anchor position, packed colour, UV and pixel offset. Items stay queued
 * across Update calls until Clear. Update creates or grows the buffers, mesh, material copy and
 * entity, and hides the entity when there is nothing to draw.
 */
#include "Engine/Fonts/TextureText.h"

#include <gtest/gtest.h>

#include <OgreEntity.h>
#include <OgreMeshManager.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTextureManager.h>

#include <cmath>
#include <cstring>

#include "Engine/Fonts/TextTestFont.h"
#include "support/OgreFixtures.h"

namespace {

// Mirrors one vertex byte for byte: Quads copies raw buffer memory into it, so field order and
// sizes must match the text's vertex layout.
struct Vertex {
  float position[3];
  uint32_t colour;
  float uv[2];
  float offset[2];
};

class TextureTextTest : public qmtest::OgreHeadlessTest {
 protected:
  void SetUp() override {
    qmtest::OgreHeadlessTest::SetUp();
    LoadTextTestFont(font);  // before there is a texture manager: no texture
    font.m_TextureName = "TestFont.tga";
    textures = std::make_unique<Ogre::DefaultTextureManager>();
    MakeTwoPassMaterial("Font");
    text.m_pFont = &font;
    text.m_pSceneManager = ogre().sceneManager();
  }

  std::vector<Vertex> Quads() {
    // Four vertices per quad; with no quads the buffer is never locked.
    std::vector<Vertex> v(static_cast<size_t>(text.m_QuadCount) * 4);
    if (v.empty()) return v;
    const void* p = text.m_VertexBuffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY);
    std::memcpy(v.data(), p, v.size() * sizeof(Vertex));
    text.m_VertexBuffer->unlock();
    return v;
  }

  void TearDown() override {
    text.m_Mesh.reset();
    textures.reset();
    qmtest::OgreHeadlessTest::TearDown();
  }

  std::unique_ptr<Ogre::DefaultTextureManager> textures;  // keeps no pixels
  TextureFont font;
  TextureText text;
};

const Ogre::ColourValue kWhite(1, 1, 1, 1);

}  // namespace

TEST_F(TextureTextTest, FirstUpdateWithoutItemsMakesBuffersAndHidesTheText) {
  text.Update();
  // Capacity starts at 1000 quads; at 4 vertices and 6 indices each, that gives 4000 and 6000.
  EXPECT_EQ(text.m_Capacity, 1000);
  EXPECT_EQ(text.m_VertexCount, 4000);
  EXPECT_EQ(text.m_IndexCount, 6000);
  EXPECT_EQ(text.m_VertexBuffer->getNumVertices(), 4000u);
  EXPECT_EQ(text.m_IndexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_16BIT);
  ASSERT_NE(text.m_pEntity, nullptr);
  EXPECT_FALSE(text.m_pEntity->getVisible());
  EXPECT_TRUE(text.m_pEntity->isAttached());
  EXPECT_EQ(text.m_pEntity->getRenderQueueGroup(), 99);
  EXPECT_EQ(text.m_QuadCount, 0);
  EXPECT_TRUE(text.m_bUpdated);
  // The entity uses its own copy of the material whose name starts with "Font", not the base
  // material itself.
  EXPECT_EQ(text.m_MaterialName.rfind("Font", 0), 0u);
  EXPECT_NE(text.m_MaterialName, "Font");
}

TEST_F(TextureTextTest, ItemsWithoutAlphaAreDropped) {
  // An alpha of 0, or one as small as 1e-8, drops the whole item before any character is counted;
  // AddText then reports a width of 0.
  EXPECT_EQ(text.AddText(0, 0, L"AV", Ogre::ColourValue(1, 1, 1, 0), 1, true, 0, 0), 0);
  text.AddAnchoredText(0, 0, 0.5f, 0.5f, L"AV", Ogre::ColourValue(1, 1, 1, 1e-8f), 1);
  EXPECT_EQ(text.m_CharCount, 0);
  EXPECT_TRUE(text.m_Items.empty());
}

TEST_F(TextureTextTest, KerningMovesTheSecondQuadAndCountsInTheWidth) {
  const float size = 1.5f;
  // A advances 20, the A-V pair adds -2 and V advances 22, all scaled by size: (20 - 2 + 22) × 1.5
  // = 60.
  EXPECT_FLOAT_EQ(text.GetTextWidth(size, L"AV"), (20 - 2 + 22) * size);
  EXPECT_EQ(text.AddText(100, 50, L"AV", Ogre::ColourValue(1, 0.5f, 0, 1), size, true, 0, 0),
            static_cast<int>((20 - 2 + 22) * size));
  text.Update();
  ASSERT_EQ(text.m_QuadCount, 2);
  const std::vector<Vertex> v = Quads();
  // A: left = offsetX x size, top = offsetY x size.
  EXPECT_FLOAT_EQ(v[0].offset[0], 1 * size);
  EXPECT_FLOAT_EQ(v[0].offset[1], 2 * size);
  EXPECT_FLOAT_EQ(v[2].offset[0], (1 + 18) * size);
  EXPECT_FLOAT_EQ(v[2].offset[1], (2 + 30) * size);
  // V starts at the pen (A's advance) plus the kerning: 3 pixels left of
  // where it would be without the pair.
  EXPECT_FLOAT_EQ(v[4].offset[0], (0 + 20 - 2) * size);
  EXPECT_FLOAT_EQ(v[5].offset[0], (0 + 20 - 2 + 20) * size);
  for (const Vertex& q : v) {
    // Every vertex carries the item's screen position and a z of -1; the glyph's shape lives only
    // in the offsets.
    EXPECT_FLOAT_EQ(q.position[0], 100);
    EXPECT_FLOAT_EQ(q.position[1], 50);
    EXPECT_FLOAT_EQ(q.position[2], -1);
    EXPECT_EQ(q.colour, 0xFF007FFFu);  // red lowest, then green, blue, alpha
  }
  // Corners in the order top-left, top-right, bottom-right, bottom-left.
  const TextureFont::Glyph& a = font.GetGlyph(L'A');
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(v[k].uv[0], a.uv[k].x);
    EXPECT_FLOAT_EQ(v[k].uv[1], a.uv[k].y);
  }
  EXPECT_TRUE(text.m_pEntity->getVisible());
  // The submesh draws only the used part: 2 quads give 12 indices and 8 vertices, although the
  // buffers hold 1000 quads.
  EXPECT_EQ(text.m_Mesh->getSubMesh(0)->indexData->indexCount, 12u);
  EXPECT_EQ(text.m_Mesh->getSubMesh(0)->vertexData->vertexCount, 8u);
}

TEST_F(TextureTextTest, MissingCharactersAreDrawnAndMeasuredAsGlyphZero) {
  // x has no glyph, so it is measured with glyph 0's advance of 15.
  EXPECT_FLOAT_EQ(text.GetTextWidth(1, L"AxA"), 20 + 15 + 20);
  text.AddText(0, 0, L"AxA", kWhite, 1, false, 0, 0);
  text.Update();
  ASSERT_EQ(text.m_QuadCount, 3);
  const std::vector<Vertex> v = Quads();
  const TextureFont::Glyph& q = font.GetGlyph(L'?');
  EXPECT_FLOAT_EQ(v[4].uv[0], q.uv[0].x);
  EXPECT_FLOAT_EQ(v[4].offset[0], 20 + 1);         // glyph 0's own x offset
  EXPECT_FLOAT_EQ(v[6].offset[1], 4 + 24);         // and its height
  EXPECT_FLOAT_EQ(v[8].offset[0], 20 + 15 + 1);    // glyph 0's advance
}

TEST_F(TextureTextTest, AnchoredTextKeepsEveryVertexOnTheAnchorPoint) {
  // "AV A" measures 20 - 2 + 22 + 9 + 20 = 69, where 9 is the space's advance.
  const float width = text.GetTextWidth(1, L"AV A");
  // Anchor 1,0 puts the right edge on x 800: the item starts at 800 - 69 and stores 69 as its
  // anchor distance, so vertices are placed relative to the anchor.
  text.AddAnchoredText(800, 20, 1, 0, L"AV A", kWhite, 1);
  ASSERT_EQ(text.m_Items.size(), 1u);
  EXPECT_FLOAT_EQ(text.m_Items[0].x, 800 - width);
  EXPECT_FLOAT_EQ(text.m_Items[0].y, 20);
  EXPECT_FLOAT_EQ(text.m_Items[0].anchorX, width);
  EXPECT_FLOAT_EQ(text.m_Items[0].anchorY, 0);

  // At size 2, A is 40 wide and 64 high, so centring moves the item by 20 and 32.
  text.AddAnchoredText(400, 300, 0.5f, 0.5f, L"A", kWhite, 2);
  EXPECT_FLOAT_EQ(text.m_Items[1].x, 400 - 20);     // half of 2 x 20
  EXPECT_FLOAT_EQ(text.m_Items[1].y, 300 - 32);     // half of 2 x 32
  text.Update();
  const std::vector<Vertex> v = Quads();
  // Four characters, the space included, give four quads, and the single A gives one more: 20
  // vertices.
  ASSERT_EQ(v.size(), 5u * 4);
  // Vertices 0 to 15 belong to the first item; all sit on the anchor point, and the item's start
  // is folded into negative offsets.
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(v[i].position[0], 800);
    EXPECT_FLOAT_EQ(v[i].position[1], 20);
  }
  // The text ends at the anchor: the last glyph's right edge is its x offset
  // plus width short of the advance.
  EXPECT_FLOAT_EQ(v[13].offset[0], -width + (20 - 2 + 22 + 9) + 1 + 18);
  // The centred item's quad spans -20 + 2 .. from the centre.
  EXPECT_FLOAT_EQ(v[16].offset[0], 2 * 1 - 20);
  EXPECT_FLOAT_EQ(v[16].offset[1], 2 * 2 - 32);
}

TEST_F(TextureTextTest, BuffersGrowWhenTheItemsReachTheCapacity) {
  text.Update();
  const std::string firstEntity = text.m_pEntity->getName();
  const std::string firstMaterial = text.m_MaterialName;
  // 1001 quads exceed the 1000-quad capacity; the grown capacity here is 2001. Rebuilding gives a
  // new material name and a new entity.
  text.AddText(0, 0, std::wstring(1001, L'A'), kWhite, 1, false, 0, 0);
  text.Update();
  EXPECT_EQ(text.m_Capacity, 2001);
  EXPECT_EQ(text.m_VertexCount, 4 * 2001);
  EXPECT_EQ(text.m_QuadCount, 1001);
  EXPECT_NE(text.m_MaterialName, firstMaterial);
  EXPECT_NE(text.m_pEntity->getName(), firstEntity);
  EXPECT_EQ(ogre().sceneManager()->getMovableObjects("Entity").size(), 1u);  // the old entity went

  // Past 16384 characters the indices are 32 bits wide.
  text.AddText(0, 0, std::wstring(20000, L'V'), kWhite, 1, false, 0, 0);
  text.Update();
  EXPECT_EQ(text.m_IndexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_32BIT);
  EXPECT_EQ(text.m_QuadCount, 21001);
}

TEST_F(TextureTextTest, ClearThenUpdateHidesTheText) {
  text.AddText(0, 0, L"A", kWhite, 1, false, 0, 0);
  text.Update();
  EXPECT_TRUE(text.m_pEntity->getVisible());
  text.Clear();
  // Clear empties the items and marks the text as needing a rebuild.
  EXPECT_FALSE(text.m_bUpdated);
  EXPECT_EQ(text.m_CharCount, 0);
  text.Update();
  EXPECT_FALSE(text.m_pEntity->getVisible());
  EXPECT_EQ(text.m_QuadCount, 0);
}

TEST_F(TextureTextTest, Utf8TextIsDecoded) {
  // The bytes C2 B0 form one UTF-8 sequence, so three characters reach the item. The degree sign
  // has no glyph and is measured with glyph 0's advance of 15.
  const int width = text.AddTextUtf8(0, 0, "A\xC2\xB0V", kWhite, 1);  // "A°V"
  ASSERT_EQ(text.m_Items.size(), 1u);
  EXPECT_EQ(text.m_Items[0].text, std::wstring(L"A\u00B0V"));
  EXPECT_EQ(text.m_CharCount, 3);
  EXPECT_EQ(width, 20 + 15 + 22);
}

TEST_F(TextureTextTest, OutlinePassOnlyWithAnOutlineTexture) {
  text.Update();
  Ogre::Technique* t = text.m_pEntity->getSubEntity(0)->getMaterial()->getTechnique(0);
  ASSERT_EQ(t->getNumPasses(), 1u);
  EXPECT_EQ(t->getPass(0)->getName(), "Main");
  EXPECT_EQ(t->getPass(0)->getTextureUnitState(0)->getTextureName(), font.m_TextureName);

  TextureFont outlined;
  // Shares the test font's glyphs and character map but names an outline texture, which adds the
  // second pass.
  outlined.m_Glyphs = font.m_Glyphs;
  outlined.m_CharToGlyph = font.m_CharToGlyph;
  outlined.m_OutlineTextureName = "Outline.tga";
  // No scene manager is set on this text; render queue group and visibility flags are passed on to
  // its entity.
  TextureText second;
  second.m_pFont = &outlined;
  second.m_RenderQueueGroup = 105;
  second.m_VisibilityFlags = 4;
  second.Update();
  Ogre::Technique* t2 = second.m_pEntity->getSubEntity(0)->getMaterial()->getTechnique(0);
  EXPECT_EQ(t2->getNumPasses(), 2u);
  EXPECT_EQ(second.m_pSceneManager, ogre().sceneManager());  // the first scene manager
  EXPECT_EQ(second.m_pEntity->getRenderQueueGroup(), 105);
  EXPECT_EQ(second.m_pEntity->getVisibilityFlags(), 4u);
}

TEST_F(TextureTextTest, DeletingATextRemovesItsEntityAndMesh) {
  // Allocated on the heap so the test can destroy it partway through and check that the destructor
  // removes the entity and the mesh.
  auto* shortLived = new TextureText;
  shortLived->m_pFont = &font;
  shortLived->Update();
  const std::string mesh = shortLived->m_Mesh->getName();
  EXPECT_EQ(ogre().sceneManager()->getMovableObjects("Entity").size(), 1u);
  delete shortLived;
  EXPECT_TRUE(ogre().sceneManager()->getMovableObjects("Entity").empty());
  EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists(mesh));
}
