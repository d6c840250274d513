#include "Engine/Effects/Fader.h"

#include <gtest/gtest.h>

#include <OgreTextureManager.h>

#include <cmath>
#include <functional>
#include <memory>

#include "Engine/Fonts/TextTestFont.h"
#include "Engine/Fonts/TextureText.h"
#include "support/OgreFixtures.h"

namespace {

// Texts need no render system: the fader runs on a headless engine here,
// without a fader material.
class FaderTextTest : public qmtest::OgreHeadlessTest {
 protected:
  void SetUp() override {
    qmtest::OgreHeadlessTest::SetUp();
    g_pFrameClock = &clock;
    LoadTextTestFont(font);  // before there is a texture manager: no texture
    font.m_TextureName = "TestFont.tga";
    textures = std::make_unique<Ogre::DefaultTextureManager>();
    MakeTwoPassMaterial("Font");
    fader = std::make_unique<CFader>(ogre().sceneManager());
  }
  void TearDown() override {
    fader.reset();  // its text objects go with it, before the root
    textures.reset();
    g_pFrameClock = nullptr;
    qmtest::OgreHeadlessTest::TearDown();
  }
  void Frame(float delta) {
    clock.Delta = delta;
    fader->Update();
  }
  float Alpha() const { return 1.0f - std::cos(3.1415927f * fader->m_Progress * 0.5f); }

  CFrameClock clock{std::function<uint64_t()>([] { return uint64_t{0}; })};
  std::unique_ptr<Ogre::DefaultTextureManager> textures;
  TextureFont font;
  std::unique_ptr<CFader> fader;
};

TEST_F(FaderTextTest, WithoutItsMaterialTheFaderStillRuns) {
  EXPECT_EQ(fader->m_Pass, nullptr);
  EXPECT_EQ(fader->m_TextureUnit, nullptr);
  int calls = 0;
  fader->SetCallback([&] { ++calls; });
  fader->Start();
  Frame(0.6f);
  Frame(0.6f);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(fader->IsAnimating());
}

TEST_F(FaderTextTest, TextsFollowTheFadeAndVanishWithTheQuad) {
  fader->AddText(100, 50, &font, L"AV", 2, Ogre::ColourValue(1, 0.5f, 0, 1), 1.0f);
  fader->AddText(300, 60, &font, L"VA", 4, Ogre::ColourValue(0, 1, 0, 1), 1.0f);
  EXPECT_EQ(fader->m_Text, L"VA");  // every entry shows the last text
  ASSERT_EQ(fader->m_Texts.size(), 2u);
  TextureText& first = *fader->m_Texts[0].text;
  EXPECT_EQ(first.m_pFont, &font);
  EXPECT_EQ(first.m_RenderQueueGroup, 105);
  EXPECT_EQ(first.m_VisibilityFlags, 2u);
  EXPECT_EQ(fader->m_Texts[1].text->m_VisibilityFlags, 4u);

  fader->Start();
  Frame(0.001f);  // alpha still at most 0.001: nothing drawn
  EXPECT_TRUE(first.m_Items.empty());

  Frame(0.2f);
  ASSERT_EQ(first.m_Items.size(), 1u);
  const TextureText::TextItem& item = first.m_Items[0];
  EXPECT_EQ(item.text, L"VA");
  EXPECT_FLOAT_EQ(item.colour.a, Alpha());
  EXPECT_EQ(item.colour.r, 1.0f);
  EXPECT_EQ(item.colour.g, 0.5f);
  // Centred on (100, 50).
  const float width = first.GetTextWidth(1.0f, L"VA");
  EXPECT_FLOAT_EQ(item.x + width * 0.5f, 100.0f);
  EXPECT_FLOAT_EQ(item.y + font.m_FontSize * 0.5f, 50.0f);
  EXPECT_GT(first.m_QuadCount, 0);  // turned into geometry for this frame

  while (fader->m_Running) Frame(0.1f);
  EXPECT_TRUE(first.m_Items.empty());  // cleared in the update that ends the fade
  EXPECT_EQ(first.m_QuadCount, 0);
  EXPECT_TRUE(fader->m_Texts[1].text->m_Items.empty());
}

}  // namespace
