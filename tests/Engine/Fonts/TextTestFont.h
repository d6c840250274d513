// A small font for the text tests: glyph 0 is '?', then 'A' and 'V' with
// the kerning pair (A, V, -2); 32 pixels, a 512 x 256 texture.
#pragma once

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <memory>
#include <string>

#include "Engine/Fonts/FontTestData.h"
#include "Engine/Fonts/TextureFont.h"
#include "support/OgreFixtures.h"

inline FontFile::Contents TextTestFontContents() {
  return FontContents({GlyphRec('?', 0, 0, 14, 24, 15, 1, 4),
                       GlyphRec('A', 16, 0, 18, 30, 20, 1, 2),
                       GlyphRec('V', 40, 0, 20, 30, 22, 0, 2),
                       GlyphRec(' ', 0, 0, 0, 0, 9)},
                      {{'A', 'V', -2}}, 32, 512, 256);
}

inline void LoadTextTestFont(TextureFont& font) {
  const std::vector<uint8_t> data = FontFile::Write(TextTestFontContents());
  font.Load(data.data(), static_cast<int>(data.size()));
}

// A material of the given name with the passes "Shadow" and "Main", each
// with one texture unit, and no programs (headless roots have none).
inline void MakeTwoPassMaterial(const std::string& name) {
  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, "General");
  Ogre::Technique* t = m->getTechnique(0);
  t->getPass(0)->setName("Shadow");
  t->getPass(0)->createTextureUnitState("Outline.tga")->setName("Outline");
  Ogre::Pass* main = t->createPass();
  main->setName("Main");
  main->createTextureUnitState("Glyphs.tga")->setName("Glyphs");
}

// A headless engine with the test font, a texture manager and the two-pass
// material of the text object the test makes (text, of type TText).
template <typename TText>
class TextFontTest : public qmtest::OgreHeadlessTest {
 protected:
  void SetUpWithMaterial(const std::string& material) {
    qmtest::OgreHeadlessTest::SetUp();
    LoadTextTestFont(font);
    font.m_TextureName = "TestFont.tga";
    textures = std::make_unique<Ogre::DefaultTextureManager>();
    MakeTwoPassMaterial(material);
  }
  void TearDown() override {
    text.reset();
    textures.reset();
    qmtest::OgreHeadlessTest::TearDown();
  }

  std::unique_ptr<Ogre::DefaultTextureManager> textures;
  TextureFont font;
  std::unique_ptr<TText> text;
};
