/*
 * Covers CStaticText3D, which gathers text items along spline paths and draws each batch of up to
 * 100 items as one mesh. AddText returns a TextID of batch and slot. Build lays every character
 * out as a quad along its path, with letter spacing filling the item's span, and records each
 * item's box and anchor. SetTextAlpha marks an item for the next Update, which shows the batch for
 * one frame. The expected numbers come from the test font: a 32-pixel font height, advances of 20
 * for A and 22 for V, a -2 kerning pair, and 122 scene units per font height at size 1.
 */
#include "Engine/Fonts/StaticText3D.h"

#include <gtest/gtest.h>

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <cstring>

#include "Engine/Fonts/TextTestFont.h"
#include "support/OgreFixtures.h"

namespace {

// Mirrors one vertex of the text meshes: position x, y and z, a w holding the item's index within
// its batch, a packed colour and texture coordinates.
struct Vertex {
  float position[4];
  uint32_t colour;
  float uv[2];
};

// A straight path along +x from the origin, length 1000, with points every
// 50 units; the glyphs stand on +z, so "down" on a glyph is -y.
CSplinePath StraightPath() {
  CSplinePath path;
  for (int i = 0; i <= 20; ++i) path.AddPoint(Ogre::Vector3(50.0f * i, 0, 0));
  return path;
}

const Ogre::Vector3 kUp(0, 0, 1);
const Ogre::ColourValue kWhite(1, 1, 1, 1);

class StaticText3DTest : public TextFontTest<CStaticText3D> {
 protected:
  void SetUp() override { SetUpWithMaterial("StaticText3D"); }

  // Made on first use, so a test can first put its own instance in text, as the corner test does
  // with a parent node.
  CStaticText3D& Text() {
    if (!text) text = std::make_unique<CStaticText3D>(ogre().sceneManager(), &font, nullptr, "", "StaticText3D");
    return *text;
  }

  // Reads back a built batch: each character takes 6 indices and 4 vertices, so indexCount / 6 x 4
  // vertices are copied from the locked buffer.
  std::vector<Vertex> Vertices(int batch) {
    Ogre::SubMesh* sub = Text().m_Entities.at(batch)->getMesh()->getSubMesh(0);
    const auto& buffer = sub->vertexData->vertexBufferBinding->getBuffer(0);
    std::vector<Vertex> v(sub->indexData->indexCount / 6 * 4);
    const void* p = buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY);
    std::memcpy(v.data(), p, v.size() * sizeof(Vertex));
    buffer->unlock();
    return v;
  }

  static Ogre::Vector3 At(const Vertex& v) {
    return Ogre::Vector3(v.position[0], v.position[1], v.position[2]);
  }
};

void ExpectNear(const Ogre::Vector3& a, const Ogre::Vector3& b, float tolerance, const char* what) {
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

}  // namespace

// Slots 0 to 99 fill batch 0, and the 101st item opens batch 1 at slot 0.
TEST_F(StaticText3DTest, ItemsAreNumberedInBatchesOfAHundred) {
  const CSplinePath path = StraightPath();
  for (int i = 0; i < 100; ++i) {
    const TextID id = Text().AddText(path, Ogre::Vector3::ZERO, kUp, L"A", kWhite, false, 0, 1, 1);
    ASSERT_EQ(id.batch, 0);
    ASSERT_EQ(id.slot, i);
  }
  const TextID next = Text().AddText(path, Ogre::Vector3::ZERO, kUp, L"V", kWhite, false, 0, 1, 1);
  EXPECT_EQ(next.batch, 1);
  EXPECT_EQ(next.slot, 0);
  EXPECT_EQ(Text().GetText(next).text, L"V");
  Text().Build();
  ASSERT_EQ(Text().m_Batches.size(), 2u);
  EXPECT_EQ(Text().m_Batches[0].itemCount, 100);
  EXPECT_EQ(Text().m_Batches[1].itemCount, 1);
}

TEST_F(StaticText3DTest, AnEmptyTextStartsANewBatch) {
  const CSplinePath path = StraightPath();
  const TextID a = Text().AddText(path, Ogre::Vector3::ZERO, kUp, L"A", kWhite, false, 0, 1, 1);
  // An empty text closes the current batch without keeping a slot, so the next item, V, also gets
  // batch 1, slot 0.
  const TextID gap = Text().AddText(path, Ogre::Vector3::ZERO, kUp, L"", kWhite, false, 0, 1, 1);
  const TextID b = Text().AddText(path, Ogre::Vector3::ZERO, kUp, L"V", kWhite, false, 0, 1, 1);
  EXPECT_EQ(a.batch, 0);
  EXPECT_EQ(a.slot, 0);
  EXPECT_EQ(gap.batch, 1);
  EXPECT_EQ(gap.slot, 0);
  EXPECT_EQ(b.batch, 1);
  EXPECT_EQ(b.slot, 0);
  EXPECT_EQ(Text().GetText(TextID{1, 0}).text, L"V");
  EXPECT_EQ(Text().GetText(TextID{7, 7}).text, L"A");  // unknown: the first item
}

TEST_F(StaticText3DTest, LeadingEmptyTextLeavesBatchZeroEmpty) {
  const CSplinePath path = StraightPath();
  Text().AddText(path, Ogre::Vector3::ZERO, kUp, L"", kWhite, false, 0, 1, 1);
  Text().AddText(path, Ogre::Vector3::ZERO, kUp, L"AV", kWhite, false, 0, 1, 1);
  Text().Build();
  ASSERT_EQ(Text().m_Entities.size(), 2u);
  // Batch 0 has no items, so it gets no entity; the built entity is attached and sits in render
  // queue group 100.
  EXPECT_EQ(Text().m_Entities[0], nullptr);
  ASSERT_NE(Text().m_Entities[1], nullptr);
  EXPECT_EQ(Text().m_Batches[0].itemCount, 0);
  EXPECT_EQ(Text().m_Batches[1].itemCount, 1);
  EXPECT_EQ(Text().m_Entities[1]->getRenderQueueGroup(), 100);
  EXPECT_TRUE(Text().m_Entities[1]->isAttached());
}

TEST_F(StaticText3DTest, GlyphsFollowThePathWithKerningAndLetterSpacing) {
  const CSplinePath path = StraightPath();
  Text().AddText(path, Ogre::Vector3::ZERO, kUp, L"AV", Ogre::ColourValue(1, 0, 0, 1), false, 0.1f,
                 0.9f, 1);
  Text().Build();
  const std::vector<Vertex> v = Vertices(0);
  ASSERT_EQ(v.size(), 8u);
  // G = 122 / 32 = 3.8125 scene units per font pixel and W = 40 x G = 152.5. The span 0.1 to 0.9
  // is 800 units, so sigma = 800 - 152.5 = 647.5 goes into the one gap between the two characters.
  // The run starts at d0 = 0.1 x 1000 = 100.
  const float G = 122.0f / 32;                      // size 1, text scale 1
  const float W = (20 - 2 + 22) * G;                // scaled width
  const float sigma = (0.8f * 1000 - W) / (2 - 1);  // letter spacing
  const float d0 = 100;
  // A: x = offsetX x G along the path, y = offsetY x G down the glyph (-y).
  ExpectNear(At(v[0]), Ogre::Vector3(d0 + 1 * G, -2 * G, 0), 0.05f, "A top-left");
  ExpectNear(At(v[1]), Ogre::Vector3(d0 + (1 + 18) * G, -2 * G, 0), 0.05f, "A top-right");
  ExpectNear(At(v[2]), Ogre::Vector3(d0 + (1 + 18) * G, -(2 + 30) * G, 0), 0.05f, "A bottom-right");
  ExpectNear(At(v[3]), Ogre::Vector3(d0 + 1 * G, -(2 + 30) * G, 0), 0.05f, "A bottom-left");
  // V: the pen moved by A's advance and the spacing; its kerning moves it left.
  const float d1 = d0 + 20 * G + sigma;
  ExpectNear(At(v[4]), Ogre::Vector3(d1 + (-2 + 0) * G, -2 * G, 0), 0.05f, "V top-left");
  // Every vertex carries the item's colour, and w is 0 because this is item 0 of the batch.
  for (const Vertex& q : v) EXPECT_EQ(q.colour, 0xFF0000FFu);
  EXPECT_EQ(v[0].position[3], 0);
  const TextureFont::Glyph& a = font.GetGlyph(L'A');
  // The bottom-right vertex takes the glyph's third texture corner.
  EXPECT_FLOAT_EQ(v[2].uv[0], a.uv[2].x);
  EXPECT_FLOAT_EQ(v[2].uv[1], a.uv[2].y);

  // Bounds and anchor: the anchor lies half-way along the run, half a font
  // height down the glyphs.
  const Ogre::AxisAlignedBox& box = Text().m_Batches[0].bounds[0];
  // The box starts at A's left edge and reaches a full font height down, -32 x G = -122.
  EXPECT_NEAR(box.getMinimum().x, d0 + G, 0.05f);
  EXPECT_NEAR(box.getMinimum().y, -32 * G, 0.05f);
  // dEnd adds V's kerning and advance and the spacing once more: 823.75 + 76.25 + 647.5 = 1547.5,
  // which puts the anchor at x = 823.75, y = -61.
  const float dEnd = d1 + (-2 + 22) * G + sigma;
  ExpectNear(Text().m_Batches[0].anchors[0], Ogre::Vector3((d0 + dEnd) / 2, -32 * G / 2, 0), 0.05f,
             "anchor");
}

// Two items share batch 0, and each vertex's w is its item's index: 0 on A's last vertex and 1 on
// V's first, selecting that item's parameter entry.
TEST_F(StaticText3DTest, ItemIndexSelectsTheParameterEntry) {
  const CSplinePath path = StraightPath();
  Text().AddText(path, Ogre::Vector3::ZERO, kUp, L"A", kWhite, false, 0, 0.5f, 1);
  Text().AddText(path, Ogre::Vector3::ZERO, kUp, L"V", kWhite, false, 0.5f, 1, 1);
  Text().Build();
  const std::vector<Vertex> v = Vertices(0);
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(v[3].position[3], 0);
  EXPECT_EQ(v[4].position[3], 1);
}

TEST_F(StaticText3DTest, SizeZeroFillsTheSpanAndCentringUsesTheUnusedShare) {
  const CSplinePath path = StraightPath();
  Text().m_TextScale = 0.5f;
  Text().AddText(path, Ogre::Vector3::ZERO, kUp, L"AVA", kWhite, true, 0, 1, 0);
  Text().Build();
  const std::vector<Vertex> v = Vertices(0);
  const float widthPixels = 20 - 2 + 22 + 20;
  // widthPixels = 20 - 2 + 22 + 20 = 60, so G = 500 / 60 ≈ 8.33. The first vertex is at 250 +
  // 8.33, and the anchor y is -32 x 8.33 / 2 ≈ -133.3.
  const float G = 0.5f * 1000 / widthPixels;  // S (b - a) L 122 / (W F) with W scaled
  // Starts at L / 4 ...
  EXPECT_NEAR(v[0].position[0], 250 + 1 * G, 0.05f);
  // ... and the pen ends at 3L / 4, so the anchor is at L / 2.
  EXPECT_NEAR(Text().m_Batches[0].anchors[0].x, 500, 0.05f);
  EXPECT_NEAR(Text().m_Batches[0].anchors[0].y, -32 * G / 2, 0.05f);
}

TEST_F(StaticText3DTest, AFullStopAtTheEndGetsAThirdOfTheSpacing) {
  const CSplinePath path = StraightPath();
  // '.' is not in the font: it is drawn with glyph 0 ('?', x offset 1).
  Text().AddText(path, Ogre::Vector3::ZERO, kUp, L"A.", kWhite, false, 0, 1, 1);
  Text().Build();
  const std::vector<Vertex> v = Vertices(0);
  ASSERT_EQ(v.size(), 8u);
  const float G = 122.0f / 32;
  // '.' takes glyph 0, with advance 15, so W = 35 x 3.8125 = 133.44 and sigma = 866.56. The
  // closing full stop moves by only 0.3 sigma = 259.97, so its first vertex is at 76.25 + 259.97 +
  // 3.81 ≈ 340.03.
  const float W = (20 + 15) * G;
  const float sigma = 1000 - W;
  EXPECT_NEAR(v[4].position[0], 20 * G + 0.3f * sigma + 1 * G, 0.05f);
}

TEST_F(StaticText3DTest, OffsetsScaleWithTheGlyphs) {
  const CSplinePath path = StraightPath();
  Text().AddText(path, Ogre::Vector3(122, 61, 244), kUp, L"A", kWhite, false, 0.5f, 1, 2);
  Text().Build();
  const std::vector<Vertex> v = Vertices(0);
  const float G = 2 * 122.0f / 32;
  // At size 2, G = 7.625 and one offset unit is 2 scene units. The offset (122, 61, 244) moves the
  // glyph 244 along the path, 122 down (-y) and 488 up (+z). The run starts at 0.5 x 1000 = 500.
  const float unit = G * 32 / 122;  // one offset pixel in scene units
  ExpectNear(At(v[0]), Ogre::Vector3(500 + 1 * G + 122 * unit, -(2 * G + 61 * unit), 244 * unit), 0.05f,
             "offset glyph");
}

TEST_F(StaticText3DTest, TextWidth) {
  // Widths are in font pixels, so AV = 20 - 2 + 22 = 40; the scaled form multiplies by 122 / 32
  // and gives 152.5, and an empty text is 0 either way.
  EXPECT_EQ(Text().GetTextWidth(L"", false), 0);
  EXPECT_EQ(Text().GetTextWidth(L"", true), 0);
  EXPECT_FLOAT_EQ(Text().GetTextWidth(L"AV", false), 40);
  EXPECT_FLOAT_EQ(Text().GetTextWidth(L"AV", true), 40 * 122.0f / 32);
}

TEST_F(StaticText3DTest, ItemWithoutValidGlyphsGetsTheZeroBox) {
  // The tables of a font file without glyph records.
  font.m_Glyphs.assign(1, TextureFont::Glyph());
  font.m_CharToGlyph.assign(65536, FontFile::kNoGlyph);
  const CSplinePath path = StraightPath();
  Text().AddText(path, Ogre::Vector3::ZERO, kUp, L"AV", kWhite, false, 0.2f, 1, 1);
  Text().Build();
  ASSERT_EQ(Text().m_Batches.size(), 1u);
  const Ogre::AxisAlignedBox& box = Text().m_Batches[0].bounds[0];
  // With nothing drawn, the box collapses to zero rather than to the run's position.
  EXPECT_EQ(box.getMinimum(), Ogre::Vector3::ZERO);
  EXPECT_EQ(box.getMaximum(), Ogre::Vector3::ZERO);
  EXPECT_NEAR(Text().m_Batches[0].anchors[0].x, 200, 0.05f);  // still computed
  // The characters still count towards the capacity.
  EXPECT_EQ(Text().m_Entities[0]->getMesh()->getSubMesh(0)->vertexData->vertexCount, 8u);
}

TEST_F(StaticText3DTest, AlphasShowItemsForOneFrame) {
  const CSplinePath path = StraightPath();
  const TextID a = Text().AddText(path, Ogre::Vector3::ZERO, kUp, L"A", kWhite, false, 0, 1, 1);
  const TextID b = Text().AddText(path, Ogre::Vector3::ZERO, kUp, L"V", kWhite, false, 0, 1, 1);
  Text().Build();
  Ogre::Entity* entity = Text().m_Entities[0];
  CStaticText3D::BatchInfo& batch = Text().m_Batches[0];

  // The alpha is stored in the item's parameters and marks the batch as changed, but 0.05 leaves
  // the item not visible for picking, while 0.5 makes it visible.
  Text().SetTextAlpha(0.05f, a);  // faint: drawn but not pickable
  EXPECT_TRUE(batch.changed);
  EXPECT_FALSE(batch.visible[0]);
  EXPECT_FLOAT_EQ(batch.parameters[0].x, 0.05f);
  Text().SetTextAlpha(0.5f, b);
  EXPECT_TRUE(batch.visible[1]);
  // Update shows the entity, clears changed and resets the parameters, item 1's back to zero, so
  // an alpha lasts one frame; the visible flags stay.
  Text().Update();
  EXPECT_TRUE(entity->getVisible());
  EXPECT_FALSE(batch.changed);
  EXPECT_EQ(batch.parameters[1], Ogre::Vector4::ZERO);
  EXPECT_TRUE(batch.visible[1]);  // kept

  Text().SetTextAlpha(0, a);  // neither changes the batch nor leaves it visible
  EXPECT_FALSE(batch.changed);
  EXPECT_FALSE(batch.visible[0]);
  Text().Update();  // a frame without any alpha hides the batch
  EXPECT_FALSE(entity->getVisible());

  // With m_bVisible false, Update keeps the entity hidden even after an alpha of 1.
  Text().m_bVisible = false;
  Text().SetTextAlpha(1, a);
  Text().Update();
  EXPECT_FALSE(entity->getVisible());

  Text().SetTextAlpha(1, TextID{5, 0});   // no such batch: ignored
  Text().SetTextAlpha(1, TextID{0, 50});  // no such item: ignored
}

TEST_F(StaticText3DTest, ShadowColourWithoutAlphaRemovesTheOutlinePass) {
  const CSplinePath path = StraightPath();
  Text().AddText(path, Ogre::Vector3::ZERO, kUp, L"A", kWhite, false, 0, 1, 1);
  Text().Build();
  Ogre::Technique* t = Text().m_Entities[0]->getSubEntity(0)->getMaterial()->getTechnique(0);
  // The built material has an outline pass ahead of the pass named Main. A shadow colour with
  // alpha sets the first pass's colour blend to that manual colour. Zero alpha removes the outline
  // pass, and a second call leaves the one pass in place.
  ASSERT_EQ(t->getNumPasses(), 2u);
  Text().SetShadowColor(Ogre::ColourValue(0.2f, 0.3f, 0.4f, 0.5f));
  EXPECT_EQ(t->getNumPasses(), 2u);
  const Ogre::LayerBlendModeEx& blend = t->getPass(0)->getTextureUnitState(0)->getColourBlendMode();
  EXPECT_EQ(blend.operation, Ogre::LBX_SOURCE1);
  EXPECT_EQ(blend.source1, Ogre::LBS_MANUAL);
  EXPECT_EQ(blend.colourArg1, Ogre::ColourValue(0.2f, 0.3f, 0.4f, 0.5f));

  Text().SetShadowColor(Ogre::ColourValue(0, 0, 0, 0));
  ASSERT_EQ(t->getNumPasses(), 1u);
  EXPECT_EQ(t->getPass(0)->getName(), "Main");
  Text().SetShadowColor(Ogre::ColourValue(0, 0, 0, 0));
  EXPECT_EQ(t->getNumPasses(), 1u);
}

TEST_F(StaticText3DTest, CornersAreInWorldSpace) {
  Ogre::SceneNode* node = ogre().sceneManager()->getRootSceneNode()->createChildSceneNode();
  node->setPosition(0, 0, 1000);
  text = std::make_unique<CStaticText3D>(ogre().sceneManager(), &font, node, "", "StaticText3D");
  const CSplinePath path = StraightPath();
  const TextID id = Text().AddText(path, Ogre::Vector3::ZERO, kUp, L"A", kWhite, false, 0, 1, 1);
  Text().Build();
  // SetRenderQueueGroup also reaches entities that are already built.
  Text().SetRenderQueueGroup(52);
  EXPECT_EQ(Text().m_Entities[0]->getRenderQueueGroup(), 52);
  EXPECT_EQ(Text().m_Entities[0]->getParentSceneNode(), node);
  const Ogre::AxisAlignedBox local = Text().m_Batches[0].bounds[0];
  const Ogre::AxisAlignedBox world = Text().GetTextCorners(id);
  // Corners add the parent node's position (z + 1000) to the stored local box, and an unknown item
  // gives a null box.
  EXPECT_FLOAT_EQ(world.getMinimum().z, local.getMinimum().z + 1000);
  EXPECT_FLOAT_EQ(world.getMaximum().x, local.getMaximum().x);
  EXPECT_TRUE(Text().GetTextCorners(TextID{3, 3}).isNull());
}

TEST_F(StaticText3DTest, RebuildLaysOutAgainInPlace) {
  const CSplinePath path = StraightPath();
  Text().AddText(path, Ogre::Vector3::ZERO, kUp, L"AV", kWhite, true, 0, 1, 1);
  Text().Build();
  const std::string mesh = Text().m_Entities[0]->getMesh()->getName();
  const float before = Vertices(0)[0].position[0];
  const Ogre::Vector3 anchor = Text().m_Batches[0].anchors[0];
  Text().m_TextScale = 0.5f;
  // Rebuild lays out the same mesh again at the new scale, while anchors and boxes stay those of
  // the last Build.
  Text().Rebuild();
  EXPECT_EQ(Text().m_Entities[0]->getMesh()->getName(), mesh);
  EXPECT_NE(Vertices(0)[0].position[0], before);
  EXPECT_EQ(Text().m_Batches[0].anchors[0], anchor);  // the records keep the last Build
}

TEST_F(StaticText3DTest, ClearingRemovesEntitiesMeshesAndMaterials) {
  const CSplinePath path = StraightPath();
  Text().AddText(path, Ogre::Vector3::ZERO, kUp, L"A", kWhite, false, 0, 1, 1);
  Text().Build();
  const std::string mesh = Text().m_Entities[0]->getMesh()->getName();
  const std::string material = Text().m_Entities[0]->getSubEntity(0)->getMaterialName();
  EXPECT_EQ(material.rfind("StaticText3DMaterial", 0), 0u);
  Text().Build();  // again: the old batch goes
  // The second Build destroyed the first batch's entity, mesh and material before making new ones,
  // so one entity is left; destroying the text removes that one too.
  EXPECT_EQ(ogre().sceneManager()->getMovableObjects("Entity").size(), 1u);
  EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists(mesh));
  EXPECT_FALSE(Ogre::MaterialManager::getSingleton().resourceExists(material));
  text.reset();
  EXPECT_TRUE(ogre().sceneManager()->getMovableObjects("Entity").empty());
}
