/*
 * Tests the screen fader on an OpenGL engine: a hidden full-screen quad that, after Start, fades
 * to black along a cosine curve, runs its callback in the frame after black, then fades back and
 * hides. Each frame's alpha goes to the texture unit's manual alpha and, when the fragment program
 * has one, to the vertexColor constant. The fixture builds the programs, texture and
 * "Materials/Fader" before constructing CFader, because the constructor looks the material up. A
 * subclass overrides WithColourConstant to test the path without the constant. Time comes from a
 * frame clock whose Delta each Frame sets.
 */
#include "Engine/Effects/Fader.h"

#include <gtest/gtest.h>

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRectangle2D.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <cmath>
#include <memory>
#include <vector>

#include "support/OgreFixtures.h"

namespace {

// At 60 frames a second with a fade speed of 1.6666666 per second, one direction takes 0.6 s, or
// about 36 frames.
constexpr float kFrame = 1.0f / 60.0f;

const char* const kVertexSource = R"(#version 330 core
in vec4 vertex;
in vec2 uv0;
uniform mat4 worldViewProj;
out vec2 uv;
void main() {
  uv = uv0;
  gl_Position = worldViewProj * vertex;
}
)";

// The shader path: the fade's colour arrives as a constant.
const char* const kColourSource = R"(#version 330 core
in vec2 uv;
uniform vec4 vertexColor;
uniform sampler2D tex;
out vec4 fragColour;
void main() {
  fragColour = vertexColor * texture(tex, uv);
}
)";

// A program without that constant.
const char* const kPlainSource = R"(#version 330 core
in vec2 uv;
uniform sampler2D tex;
out vec4 fragColour;
void main() {
  fragColour = texture(tex, uv);
}
)";

// The fader over an engine with the OpenGL render system: its material
// "Materials/Fader" is made with or without the colour constant.
class FaderTest : public qmtest::OgreGLTest {
 protected:
  void SetUp() override {
    qmtest::OgreGLTest::SetUp();
    // When the GL render system is unavailable the test is skipped, and none of the setup below
    // may run.
    if (IsSkipped()) return;
    g_pFrameClock = &clock;
    programs.push_back(ogre().makeProgram("FaderVP", Ogre::GPT_VERTEX_PROGRAM, kVertexSource));
    programs.push_back(ogre().makeProgram("FaderColourFP", Ogre::GPT_FRAGMENT_PROGRAM, kColourSource));
    programs.push_back(ogre().makeProgram("FaderPlainFP", Ogre::GPT_FRAGMENT_PROGRAM, kPlainSource));
    texture = Ogre::TextureManager::getSingleton().createManual(
        "FaderBlack", "General", Ogre::TEX_TYPE_2D, 4, 4, 0, Ogre::PF_BYTE_RGBA);
    // This virtual call is made in SetUp rather than the constructor, so
    // FaderWithoutConstantTest's override takes effect.
    MakeMaterial(WithColourConstant());
    fader = std::make_unique<CFader>(ogre().sceneManager());
  }
  void TearDown() override {
    // The fader goes first, while the texture, programs and engine it uses still exist.
    fader.reset();
    texture.reset();
    programs.clear();
    g_pFrameClock = nullptr;
    qmtest::OgreGLTest::TearDown();
  }
  virtual bool WithColourConstant() const { return true; }
  void MakeMaterial(bool colourConstant) {
    Ogre::MaterialPtr material =
        Ogre::MaterialManager::getSingleton().create("Materials/Fader", "General");
    Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
    pass->setVertexProgram("FaderVP");
    pass->setFragmentProgram(colourConstant ? "FaderColourFP" : "FaderPlainFP");
    pass->getVertexProgramParameters()->setNamedAutoConstant(
        "worldViewProj", Ogre::GpuProgramParameters::ACT_WORLDVIEWPROJ_MATRIX);
    pass->createTextureUnitState("FaderBlack");
  }
  void Frame(float delta = kFrame) {
    clock.Delta = delta;
    fader->Update();
  }
  // The alpha the texture unit was given by the last update.
  float UnitAlpha() const { return fader->m_TextureUnit->getAlphaBlendMode().alphaArg1; }
  // The colour constant of the pass.
  Ogre::ColourValue ColourConstant() const {
    // Reads the four floats of vertexColor from the fragment parameters at the constant's physical
    // index.
    const Ogre::GpuProgramParametersSharedPtr& params =
        fader->m_Pass->getFragmentProgramParameters();
    const Ogre::GpuConstantDefinition& def = params->getConstantDefinition("vertexColor");
    const float* v = params->getFloatPointer(def.physicalIndex);
    return Ogre::ColourValue(v[0], v[1], v[2], v[3]);
  }

  CFrameClock clock{std::function<uint64_t()>([] { return uint64_t{0}; })};
  std::vector<Ogre::GpuProgramPtr> programs;
  Ogre::TexturePtr texture;
  std::unique_ptr<CFader> fader;
};

TEST_F(FaderTest, BuildsAnInvisibleFullScreenQuad) {
  ASSERT_NE(fader->m_Quad, nullptr);
  EXPECT_EQ(fader->m_Quad->getParentSceneNode(), ogre().sceneManager()->getRootSceneNode());
  EXPECT_FALSE(fader->m_Quad->getVisible());
  EXPECT_EQ(fader->m_Quad->getRenderQueueGroup(), 104);
  EXPECT_TRUE(fader->m_Quad->getBoundingBox().isInfinite());
  EXPECT_EQ(fader->m_Quad->getMaterial()->getName(), "Materials/Fader");
  ASSERT_NE(fader->m_Pass, nullptr);
  ASSERT_NE(fader->m_TextureUnit, nullptr);
  EXPECT_EQ(fader->m_TextureUnit->getTextureName(), "FaderBlack");
  // 1 / 0.6 s; see kFrame.
  EXPECT_EQ(fader->m_FadeSpeed, 1.6666666f);
  EXPECT_FALSE(fader->IsAnimating());
  EXPECT_FALSE(fader->IsBusy());
  Frame();  // idle: nothing happens
  EXPECT_FALSE(fader->m_Quad->getVisible());
}

TEST_F(FaderTest, AFadeFrameByFrameAtSixtyFramesASecond) {
  int calls = 0;
  float progressAtCall = -1;
  fader->SetCallback([&] {
    ++calls;
    progressAtCall = fader->m_Progress;
  });
  fader->Start();
  EXPECT_TRUE(fader->m_Quad->getVisible());
  EXPECT_TRUE(fader->IsAnimating());

  int toBlack = 0;
  float previous = 0.0f;
  // m_FadingIn stays true until progress reaches 1; the ASSERT below bounds the loop at 100
  // frames.
  while (fader->m_FadingIn) {
    Frame();
    ++toBlack;
    EXPECT_GT(fader->m_Progress, previous);
    // The alpha eases in as 1 - cos(π·p/2); at p = 0.5 it is about 0.293.
    EXPECT_NEAR(UnitAlpha(), 1.0f - std::cos(3.1415927f * fader->m_Progress * 0.5f), 1e-6);
    EXPECT_EQ(ColourConstant(), Ogre::ColourValue(0, 0, 0, UnitAlpha()));
    previous = fader->m_Progress;
    ASSERT_LT(toBlack, 100);
  }
  // 36 frames of 1/60 sum to 0.6 only up to float rounding, so 36 or 37 frames may be needed.
  EXPECT_GE(toBlack, 36);
  EXPECT_LE(toBlack, 37);
  EXPECT_EQ(fader->m_Progress, 1.0f);  // the frame that reaches black is fully black
  EXPECT_EQ(UnitAlpha(), 1.0f);
  EXPECT_TRUE(fader->m_CallbackPending);
  EXPECT_EQ(calls, 0);

  // The callback sees progress still at 1, and the same frame then steps back down.
  Frame();  // the callback runs first, then the fade back begins
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(progressAtCall, 1.0f);
  EXPECT_LT(fader->m_Progress, 1.0f);

  // The count starts at 1 because the callback frame already took the first step back.
  int back = 1;
  while (fader->m_Running) {
    Frame();
    ++back;
    ASSERT_LT(back, 100);
  }
  EXPECT_GE(back, 36);
  EXPECT_LE(back, 37);
  EXPECT_EQ(fader->m_Progress, 0.0f);
  EXPECT_EQ(UnitAlpha(), 0.0f);
  EXPECT_FALSE(fader->m_Quad->getVisible());
  EXPECT_FALSE(fader->IsAnimating());
  EXPECT_EQ(calls, 1);
  // Manual alpha modulated by texture alpha, with 1 as the second argument, leaves the fade alpha
  // as the only factor.
  const Ogre::LayerBlendModeEx& mode = fader->m_TextureUnit->getAlphaBlendMode();
  EXPECT_EQ(mode.operation, Ogre::LBX_MODULATE);
  EXPECT_EQ(mode.source1, Ogre::LBS_MANUAL);
  EXPECT_EQ(mode.source2, Ogre::LBS_TEXTURE);
  EXPECT_EQ(mode.alphaArg2, 1.0f);
}

TEST_F(FaderTest, TheTimerSpeedScalesTheFadeAndNoCallbackIsFine) {
  fader->m_Timer.SetSpeed(2.0f);
  fader->Start();
  Frame(0.3f);  // 0.3 × 2 × 1.6666666 = 1
  EXPECT_EQ(fader->m_Progress, 1.0f);
  // 0.3 s at double speed brings progress from 1 back to 0, so the fade ends without any callback
  // to run.
  Frame(0.3f);  // no callback set
  EXPECT_FALSE(fader->m_CallbackPending);
  EXPECT_FALSE(fader->m_Running);
}

TEST_F(FaderTest, AStartWhileBrighteningBeginsAgainFromTransparent) {
  int calls = 0;
  fader->SetCallback([&] { ++calls; });
  fader->Start();
  Frame(0.6f);
  Frame(0.1f);  // callback, brightening
  ASSERT_FALSE(fader->m_FadingIn);
  ASSERT_TRUE(fader->m_Running);
  // A Start while brightening resets progress to 0 and fades in again; 0.3 s then gives 0.5.
  fader->Start();
  EXPECT_EQ(fader->m_Progress, 0.0f);
  EXPECT_TRUE(fader->m_FadingIn);
  Frame(0.3f);
  EXPECT_NEAR(fader->m_Progress, 0.5f, 1e-6);
  Frame(0.3f);
  Frame(0.1f);
  EXPECT_EQ(calls, 2);
}

// A second request in the frame after black was reached: its callback runs
// only when the new fade is black again.
TEST_F(FaderTest, AStartJustAfterBlackRunsTheCallbackOnlyAtTheNextBlack) {
  std::vector<float> progressAtCalls;
  fader->SetCallback([&] { progressAtCalls.push_back(fader->m_Progress); });
  fader->Start();
  Frame(0.6f);  // black
  ASSERT_TRUE(fader->m_CallbackPending);
  fader->Start();
  Frame();
  // The message is built only on failure, so front() is read only when the vector is not empty.
  EXPECT_TRUE(progressAtCalls.empty()) << "ran at progress " << progressAtCalls.front();
  EXPECT_TRUE(fader->m_FadingIn);
  int frames = 1;
  while (fader->m_FadingIn && frames < 100) {
    Frame();
    ++frames;
  }
  EXPECT_TRUE(progressAtCalls.empty());
  Frame();
  ASSERT_EQ(progressAtCalls.size(), 1u);
  EXPECT_EQ(progressAtCalls.front(), 1.0f);
}

class FaderWithoutConstantTest : public FaderTest {
 protected:
  bool WithColourConstant() const override { return false; }
};

TEST_F(FaderWithoutConstantTest, FadesThroughTheTextureUnitAlone) {
  fader->Start();
  Frame(0.3f);
  // 0.3 s × 1.6666666 = 0.5 progress, which gives an alpha of 1 - cos(π/4).
  EXPECT_NEAR(UnitAlpha(), 1.0f - std::cos(3.1415927f * 0.25f), 1e-6);
  EXPECT_FALSE(fader->m_Pass->getFragmentProgramParameters()->_findNamedConstantDefinition(
      "vertexColor"));
}

TEST_F(FaderTest, WithoutAFrameClockNoTimePasses) {
  fader->Start();
  g_pFrameClock = nullptr;
  // With no frame clock an update advances nothing, yet the fade stays running.
  fader->Update();
  EXPECT_EQ(fader->m_Progress, 0.0f);
  EXPECT_TRUE(fader->m_Running);
}

}  // namespace
