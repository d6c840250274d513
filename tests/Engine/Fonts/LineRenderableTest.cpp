/*
 * Exercises CLineRenderable under the headless OGRE fixture. The tests cover names built from a
 * base and a counter, a default width of one pixel, bounds and view depth that keep it from being
 * culled or sorted, and the freeing of the geometry it is handed.
 */
#include "Engine/Fonts/LineRenderable.h"

#include <gtest/gtest.h>


#include <string>

#include "support/OgreFixtures.h"

namespace {

class LineRenderableTest : public qmtest::OgreHeadlessTest {};

}  // namespace

TEST_F(LineRenderableTest, NamesCountPerBaseAndANewLineIsOnePixelWide) {
  CLineRenderable first("LineTestBase");
  CLineRenderable second("LineTestBase");
  const std::string a = first.getName();
  const std::string b = second.getName();
  ASSERT_EQ(a.rfind("LineTestBase", 0), 0u);
  // substr(12) skips the 12 letters of "LineTestBase"; the second line made gets the next number.
  EXPECT_EQ(std::stoi(b.substr(12)), std::stoi(a.substr(12)) + 1);
  EXPECT_FLOAT_EQ(first.m_Width * first.m_WidthScale, 1.0f);
}

TEST_F(LineRenderableTest, NeverCulledAndSortedAlike) {
  CLineRenderable line("Line");
  EXPECT_TRUE(line.getBoundingBox().isInfinite());
  EXPECT_EQ(line.getBoundingRadius(), 0);
  EXPECT_EQ(line.getSquaredViewDepth(nullptr), 0);
}

TEST_F(LineRenderableTest, OwnsAndFreesItsGeometry) {
  auto* line = new CLineRenderable("Line");
  Ogre::RenderOperation op;
  line->getRenderOperation(op);
  EXPECT_EQ(op.vertexData, nullptr);
  EXPECT_EQ(op.indexData, nullptr);
  Ogre::RenderOperation filled;
  filled.vertexData = new Ogre::VertexData();
  filled.indexData = new Ogre::IndexData();
  filled.operationType = Ogre::RenderOperation::OT_LINE_LIST;
  line->setRenderOperation(filled);
  // setRenderOperation hands both buffers to the line, and its destructor releases them.
  delete line;  // frees both (a leak checker would tell otherwise)
}
