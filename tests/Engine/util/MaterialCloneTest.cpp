// Material cloning with real GPU programs: constants, texture units and pass
// state survive a re-clone, and entities draw with the new copy.
#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <vector>

#include "Engine/util/MaterialUtils.h"
#include "support/OgreFixtures.h"

namespace {

// Every uniform below is used, so GL keeps them all.
const char* const kVertexSource = R"(#version 330 core
in vec4 vertex;
in vec2 uv0;
uniform mat4 worldViewProj;
uniform vec4 offset;
out vec2 uv;
void main() {
  uv = uv0;
  gl_Position = worldViewProj * (vertex + vec4(offset.xyz, 0.0));
}
)";

// The fragment shader indexes scales by mode, so mode must stay within 0 to 2; with mode 2 each
// output pixel is colour times scales[2] times the texel, which the first test reads back at the
// target's centre.
const char* const kFragmentSource = R"(#version 330 core
in vec2 uv;
uniform vec4 colour;
uniform float scales[3];
uniform int mode;
uniform sampler2D diffuseMap;
out vec4 fragColour;
void main() {
  fragColour = colour * scales[mode] * texture(diffuseMap, uv);
}
)";

// The fixture keeps the two GPU programs and four solid-colour textures alive for a test's whole
// run, so materials can refer to them by name: "TestVP", "TestFP", "White", "Grey", "FrameA" and
// "FrameB".
class MaterialCloneTest : public qmtest::OgreGLTest {
 protected:
  void SetUp() override {
    qmtest::OgreGLTest::SetUp();
    // A skipped base set-up leaves no render system to build on, so nothing is made and the test
    // body does not run.
    if (IsSkipped()) return;
    m_Programs.push_back(ogre().makeProgram("TestVP", Ogre::GPT_VERTEX_PROGRAM, kVertexSource));
    m_Programs.push_back(ogre().makeProgram("TestFP", Ogre::GPT_FRAGMENT_PROGRAM, kFragmentSource));
    MakeTexture("White", Ogre::ColourValue::White);
    MakeTexture("Grey", Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1.0f));
    MakeTexture("FrameA", Ogre::ColourValue::Red);
    MakeTexture("FrameB", Ogre::ColourValue::Green);
  }

  // The held handles are dropped before the base fixture's tear-down runs, so the programs and
  // textures are released first.
  void TearDown() override {
    m_Programs.clear();
    m_Textures.clear();
    qmtest::OgreGLTest::TearDown();
  }

  // Builds a 4 by 4 texture with no mipmaps, filled with one colour in memory and then uploaded in
  // a single blit.
  void MakeTexture(const std::string& name, const Ogre::ColourValue& colour) {
    Ogre::TexturePtr t = Ogre::TextureManager::getSingleton().createManual(
        name, "General", Ogre::TEX_TYPE_2D, 4, 4, 0, Ogre::PF_BYTE_RGBA);
    // 4 wide by 4 high by 4 bytes per PF_BYTE_RGBA pixel gives 64 bytes.
    std::vector<Ogre::uint8> bytes(4 * 4 * 4);
    Ogre::PixelBox box(4, 4, 1, Ogre::PF_BYTE_RGBA, bytes.data());
    for (size_t y = 0; y < 4; ++y)
      for (size_t x = 0; x < 4; ++x) box.setColourAt(colour, x, y, 0);
    t->getBuffer()->blitFromMemory(box);
    m_Textures.push_back(t);
  }

  // A base material of one technique and one pass with both programs and
  // two texture units, "diffuse" (White) and "animated" (two frames).
  Ogre::MaterialPtr MakeBase(const std::string& name) {
    // A newly created material comes with one technique holding one pass, and the next line relies
    // on that.
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, "General");
    Ogre::Pass* pass = m->getTechnique(0)->getPass(0);
    pass->setVertexProgram("TestVP");
    pass->setFragmentProgram("TestFP");
    pass->getVertexProgramParameters()->setNamedAutoConstant(
        "worldViewProj", Ogre::GpuProgramParameters::ACT_WORLDVIEWPROJ_MATRIX);
    pass->getVertexProgramParameters()->setNamedConstant("offset", Ogre::Vector4(0, 0, 0, 0));
    auto fp = pass->getFragmentProgramParameters();
    fp->setNamedConstant("colour", Ogre::ColourValue::White);
    const float scales[3] = {1.0f, 1.0f, 1.0f};
    // Three floats, each element one float wide, so scales[0..2] are all 1 and the base material
    // draws unscaled.
    fp->setNamedConstant("scales", scales, 3, 1);
    fp->setNamedConstant("mode", 0);
    // The sampler points at texture unit 0, the "diffuse" unit created next, so that unit's
    // texture is the one sampled.
    fp->setNamedConstant("diffuseMap", 0);
    Ogre::TextureUnitState* diffuse = pass->createTextureUnitState("White");
    diffuse->setName("diffuse");
    // This unit gets no texture name of its own; its two frames are set by name, and 1.0f is the
    // animation's duration in seconds.
    Ogre::TextureUnitState* animated = pass->createTextureUnitState();
    animated->setName("animated");
    animated->setAnimatedTextureName(std::vector<Ogre::String>{"White", "Grey"}, 1.0f);
    // Lighting off is part of the pass state the test expects to survive the re-clone.
    pass->setLightingEnabled(false);
    return m;
  }

  // Handles held here keep the programs alive until TearDown clears them.
  std::vector<Ogre::GpuProgramPtr> m_Programs;
  std::vector<Ogre::TexturePtr> m_Textures;
};

// Reads element i of a named float constant straight from the parameter buffer at its physical
// index; map.at throws for an undeclared name, so a wrong name fails the test instead of reading a
// neighbour. For example, colour at index 1 is the green component.
float FloatAt(const Ogre::GpuProgramParametersSharedPtr& p, const char* name, size_t i = 0) {
  return p->getFloatPointer(p->getConstantDefinitions().map.at(name).physicalIndex)[i];
}

// Same as FloatAt for the int buffer, reading only the first element.
int IntAt(const Ogre::GpuProgramParametersSharedPtr& p, const char* name) {
  return p->getIntPointer(p->getConstantDefinitions().map.at(name).physicalIndex)[0];
}

TEST_F(MaterialCloneTest, AReCloneKeepsConstantsTexturesAndPassStateAndEntitiesDrawWithIt) {
  // The returned pointer is not needed; the material stays registered under "Base" in the manager.
  MakeBase("Base");
  ASSERT_TRUE(CloneMaterial("Base", "Copy"));
  Ogre::MaterialPtr first = Ogre::MaterialManager::getSingleton().getByName("Copy");
  ASSERT_TRUE(first);

  // What a component changes on its copy at run time.
  Ogre::Pass* pass = first->getTechnique(0)->getPass(0);
  // Each edit below changes state that the test checks after the second CloneMaterial call; the
  // checks expect this copy's run-time values, not Base's, to come through.
  auto fp = pass->getFragmentProgramParameters();
  fp->setNamedConstant("colour", Ogre::ColourValue(0.2f, 0.8f, 0.6f, 1.0f));
  const float scales[3] = {1.0f, 0.5f, 0.25f};
  fp->setNamedConstant("scales", scales, 3, 1);
  // Mode 2 selects scales[2] = 0.25 in the shader.
  fp->setNamedConstant("mode", 2);
  pass->getVertexProgramParameters()->setNamedConstant("offset", Ogre::Vector4(0.01f, 0, 0, 0));
  Ogre::TextureUnitState* diffuse = pass->getTextureUnitState("diffuse");
  diffuse->setTextureName("Grey");
  // Coordinate set 1 exists on the quad, which is created with two texture coordinate sets.
  diffuse->setTextureCoordSet(1);
  diffuse->setTextureAddressingMode(Ogre::TAM_CLAMP, Ogre::TAM_MIRROR, Ogre::TAM_BORDER);
  diffuse->setTextureFiltering(Ogre::FO_POINT, Ogre::FO_LINEAR, Ogre::FO_NONE);
  diffuse->setTextureMipmapBias(0.5f);
  // Three frames over 3 seconds replace Base's two frames; the checks look at the count, the
  // second frame's name and the duration.
  pass->getTextureUnitState("animated")
      ->setAnimatedTextureName(std::vector<Ogre::String>{"FrameA", "FrameB", "White"}, 3.0f);
  pass->setCullingMode(Ogre::CULL_NONE);
  pass->setAmbient(Ogre::ColourValue(0.1f, 0.2f, 0.3f, 1.0f));
  pass->setAlphaRejectSettings(Ogre::CMPF_GREATER, 16);
  pass->setDepthWriteEnabled(false);

  // An entity that draws with the first copy, seen by a camera that renders
  // into an off-screen target.
  Ogre::SceneManager* sm = ogre().sceneManager();
  // A 4 by 4 plane through the origin facing +Z, with one segment each way, normals, two texture
  // coordinate sets, tiling 1 and +Y as up.
  Ogre::MeshPtr quad = Ogre::MeshManager::getSingleton().createPlane(
      "Quad", "General", Ogre::Plane(Ogre::Vector3::UNIT_Z, 0), 4, 4, 1, 1, true, 2, 1, 1, Ogre::Vector3::UNIT_Y);
  Ogre::Entity* entity = sm->createEntity("QuadEntity", "Quad");
  entity->setMaterialName("Copy");
  sm->getRootSceneNode()->createChildSceneNode()->attachObject(entity);
  Ogre::Camera* camera = sm->createCamera("Eye");
  // The camera sits 3 units from the plane, beyond the 0.1 near clip, and culling was turned off
  // on the copy, so the quad is drawn whichever way it faces.
  camera->setNearClipDistance(0.1f);
  Ogre::SceneNode* eye = sm->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 0, 3));
  eye->attachObject(camera);
  Ogre::RenderTexture* target = ogre().renderTexture("Target", 32, 32);
  // A black background leaves zero wherever the quad does not cover the target.
  target->addViewport(camera)->setBackgroundColour(Ogre::ColourValue::Black);

  // The second clone happens while the entity already draws with the first copy under the same
  // name.
  ASSERT_TRUE(CloneMaterial("Base", "Copy"));

  Ogre::MaterialPtr second = Ogre::MaterialManager::getSingleton().getByName("Copy");
  ASSERT_TRUE(second);
  // The re-clone gives a new material object rather than editing the first one.
  EXPECT_NE(second.get(), first.get());
  // The entity must be moved onto the new material; otherwise it would still draw with the first
  // copy.
  EXPECT_EQ(entity->getSubEntity(0)->getMaterial().get(), second.get());

  Ogre::Pass* now = second->getTechnique(0)->getPass(0);
  auto nfp = now->getFragmentProgramParameters();
  // Index 1 of colour is the green component set to 0.8 on the first copy.
  EXPECT_FLOAT_EQ(FloatAt(nfp, "colour", 1), 0.8f);
  EXPECT_FLOAT_EQ(FloatAt(nfp, "scales", 2), 0.25f);
  EXPECT_EQ(IntAt(nfp, "mode"), 2);
  EXPECT_FLOAT_EQ(FloatAt(now->getVertexProgramParameters(), "offset", 0), 0.01f);

  Ogre::TextureUnitState* unit = now->getTextureUnitState("diffuse");
  EXPECT_EQ(unit->getTextureName(), "Grey");
  EXPECT_EQ(unit->getTextureCoordSet(), 1u);
  EXPECT_EQ(unit->getTextureAddressingMode().u, Ogre::TAM_CLAMP);
  EXPECT_EQ(unit->getTextureAddressingMode().v, Ogre::TAM_MIRROR);
  EXPECT_EQ(unit->getTextureAddressingMode().w, Ogre::TAM_BORDER);
  EXPECT_EQ(unit->getTextureFiltering(Ogre::FT_MIN), Ogre::FO_POINT);
  EXPECT_EQ(unit->getTextureFiltering(Ogre::FT_MAG), Ogre::FO_LINEAR);
  EXPECT_EQ(unit->getTextureFiltering(Ogre::FT_MIP), Ogre::FO_NONE);
  EXPECT_FLOAT_EQ(unit->getTextureMipmapBias(), 0.5f);
  Ogre::TextureUnitState* animated = now->getTextureUnitState("animated");
  // ASSERT rather than EXPECT, because asking for frame 1 would be out of range if fewer frames
  // came through.
  ASSERT_EQ(animated->getNumFrames(), 3u);
  EXPECT_EQ(animated->getFrameTextureName(1), "FrameB");
  EXPECT_FLOAT_EQ(animated->getAnimationDuration(), 3.0f);

  EXPECT_EQ(now->getCullingMode(), Ogre::CULL_NONE);
  EXPECT_EQ(now->getAmbient(), Ogre::ColourValue(0.1f, 0.2f, 0.3f, 1.0f));
  EXPECT_EQ(now->getAlphaRejectFunction(), Ogre::CMPF_GREATER);
  EXPECT_EQ(now->getAlphaRejectValue(), 16);
  EXPECT_FALSE(now->getDepthWriteEnabled());
  EXPECT_FALSE(now->getLightingEnabled());

  // The entity draws with the new copy's constants and texture:
  // colour x scales[2] x grey.
  first.reset();
  // With the test's own handles released, what is drawn depends only on the material that the
  // entity and the manager still hold.
  second.reset();
  // Pixel (16, 16) is the middle of the 32 by 32 target, where the quad lies.
  Ogre::ColourValue centre = ogre().readPixel(target, 16, 16);
  // Red: 0.2 times 0.25 times 0.5 (grey) is 0.025; green 0.8 gives 0.1 and blue 0.6 gives 0.075;
  // 2/255 allows for 8-bit rounding.
  EXPECT_NEAR(centre.r, 0.2f * 0.25f * 0.5f, 2.0f / 255);
  EXPECT_NEAR(centre.g, 0.8f * 0.25f * 0.5f, 2.0f / 255);
  EXPECT_NEAR(centre.b, 0.6f * 0.25f * 0.5f, 2.0f / 255);
  // Releases the mesh handle before the fixture tears down.
  quad.reset();
}

// The source has a "shared" unit in each of two passes: FrameA with coordinate set 0 in pass 0,
// and FrameB with set 3 in pass 1.
TEST_F(MaterialCloneTest, TextureUnitsAreMatchedByNameFromTheirFirstOccurrence) {
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  Ogre::MaterialPtr from = materials.create("From", "General");
  Ogre::Technique* s = from->getTechnique(0);
  s->getPass(0)->createTextureUnitState("FrameA")->setName("shared");
  s->createPass()->createTextureUnitState("FrameB")->setName("shared");
  // Set 3 on the second occurrence is never expected in the destination, which shows that only the
  // first occurrence is used.
  s->getPass(1)->getTextureUnitState(0)->setTextureCoordSet(3);

  Ogre::MaterialPtr to = materials.create("To", "General");
  Ogre::Technique* d = to->getTechnique(0);
  d->getPass(0)->createTextureUnitState("White")->setName("shared");
  // "own" has no match in the source, so it is kept and checked unchanged afterwards.
  Ogre::TextureUnitState* own = d->getPass(0)->createTextureUnitState("Grey");
  own->setName("own");
  own->setTextureCoordSet(2);
  d->createPass()->createTextureUnitState("White")->setName("shared");

  // Every destination unit named "shared", in both passes, is expected to take the source's first
  // "shared" unit.
  CopyMaterialParameters(from, to);

  for (Ogre::Pass* pass : d->getPasses()) {
    Ogre::TextureUnitState* shared = pass->getTextureUnitState("shared");
    EXPECT_EQ(shared->getTextureName(), "FrameA");
    EXPECT_EQ(shared->getTextureCoordSet(), 0u);
  }
  EXPECT_EQ(own->getTextureName(), "Grey");
  EXPECT_EQ(own->getTextureCoordSet(), 2u);
}

TEST_F(MaterialCloneTest, AUnitWithoutATextureIsCopiedWithoutOne) {
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  Ogre::MaterialPtr from = materials.create("Blank", "General");
  // A unit created without arguments has an empty texture name.
  from->getTechnique(0)->getPass(0)->createTextureUnitState()->setName("Glyphs");
  Ogre::MaterialPtr to = materials.create("Filled", "General");
  to->getTechnique(0)->getPass(0)->createTextureUnitState("White")->setName("Glyphs");

  ASSERT_NO_THROW(CopyMaterialParameters(from, to));
  EXPECT_EQ("", to->getTechnique(0)->getPass(0)->getTextureUnitState("Glyphs")->getTextureName());
  // The three-argument form clones into the named resource group, and the lookup uses the same
  // group.
  ASSERT_NO_THROW(CloneMaterial("Blank", "BlankClone", "General"));
  Ogre::MaterialPtr clone = materials.getByName("BlankClone", "General");
  ASSERT_TRUE(clone);
  EXPECT_EQ("", clone->getTechnique(0)->getPass(0)->getTextureUnitState("Glyphs")->getTextureName());
}

}  // namespace
