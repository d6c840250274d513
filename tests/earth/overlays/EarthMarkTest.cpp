// The location mark without a render system: its timings, sizes and alpha
// (read from the billboard's colour, since the material here has no
// programs), and its behaviour with a speed or zoom scale of 0.
#include <gtest/gtest.h>

#include <OgreBillboard.h>
#include <OgreBillboardSet.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "Engine/Power/FakeFrameClock.h"
#include "Engine/TuningControl/TuningControl.h"
#include "earth/overlays/EarthMark.h"
#include "support/OgreFixtures.h"

namespace {

class EarthMarkTest : public qmtest::OgreHeadlessTest {
 protected:
  void SetUp() override {
    qmtest::OgreHeadlessTest::SetUp();
    textures = std::make_unique<Ogre::DefaultTextureManager>();
    Ogre::MaterialPtr base = Ogre::MaterialManager::getSingleton().create("DiffuseAlpha", "General");
    base->getTechnique(0)->getPass(0)->createTextureUnitState("white.png");
    mark = std::make_unique<CEarthMark>(ogre().sceneManager(), &tuning);
  }
  void TearDown() override {
    mark.reset();
    textures.reset();
    qmtest::OgreHeadlessTest::TearDown();
  }
  float Alpha() { return mark->m_pSet->getBillboard(0)->getColour().a; }
  // Lets the frame clock run for the seconds in frames of at most half a
  // second, updating the mark after each.
  void Run(float seconds) {
    long remaining = std::lround(seconds * 1000);
    while (remaining > 0) {
      const long step = std::min(remaining, 500L);
      clock.Frame(static_cast<uint64_t>(step));
      mark->Update();
      remaining -= step;
    }
  }

  FakeFrameClock clock;
  TuningControl tuning;
  std::unique_ptr<Ogre::DefaultTextureManager> textures;
  std::unique_ptr<CEarthMark> mark;
};

TEST_F(EarthMarkTest, StartsHiddenWithItsTunedValues) {
  EXPECT_FALSE(mark->IsAnimating());
  EXPECT_FALSE(mark->IsBusy());
  EXPECT_EQ(mark->m_pSet->getRenderQueueGroup(), 99);
  EXPECT_FLOAT_EQ(tuning.GetOrCreateParameter("Mark.Size.Max", 0).m_Value, 500);
  EXPECT_FLOAT_EQ(tuning.GetOrCreateParameter("Mark.AlphaDecTime", 0).m_Value, 0.2f);
  Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName("Mark");
  ASSERT_TRUE(material);
  Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
  EXPECT_EQ(pass->getTextureUnitState(0)->getTextureName(), "mark.png");
  EXPECT_FALSE(pass->getDepthCheckEnabled());
  EXPECT_EQ(pass->getCullingMode(), Ogre::CULL_NONE);
  tuning.SetParameterValue("Mark.Size.Min", 100);
  EXPECT_FLOAT_EQ(mark->m_SizeMin, 100);
}

// With the defaults: fade in over 0.3 s while shrinking from 500 to 150 in
// 1 s, hold 1 s, fade out in 0.2 s, hidden 2.2 s after the start.
TEST_F(EarthMarkTest, FadesInShrinksHoldsAndFadesOut) {
  mark->Show(1, 1, Ogre::Vector3(1, 2, 3));
  EXPECT_TRUE(mark->IsAnimating());
  EXPECT_FLOAT_EQ(mark->GetSize(), 500);
  EXPECT_FLOAT_EQ(Alpha(), 0);
  EXPECT_EQ(mark->m_pSet->getBillboard(0)->getPosition(), Ogre::Vector3(1, 2, 3));
  struct Step {
    float seconds;  // since the previous step
    float alpha, size;
    bool visible;
  };
  const Step steps[] = {{0.15f, 0.5f, 447.5f, true}, {0.35f, 1, 325, true}, {0.6f, 1, 150, true},
                        {0.9f, 1, 150, true},        {0.1f, 0.5f, 150, true}, {0.15f, 0.5f, 150, false}};
  float t = 0;
  for (const Step& s : steps) {
    t += s.seconds;
    Run(s.seconds);
    EXPECT_EQ(mark->IsAnimating(), s.visible) << t;
    if (!s.visible) continue;
    EXPECT_NEAR(Alpha(), s.alpha, 1e-3f) << t;
    EXPECT_NEAR(mark->GetSize(), s.size, 0.05f) << t;
  }
  // Hidden, an update changes nothing, not even the clock.
  const float before = mark->m_Clock.m_Time;
  Run(1);
  EXPECT_EQ(mark->m_Clock.m_Time, before);
  EXPECT_FALSE(mark->IsAnimating());
}

TEST_F(EarthMarkTest, SpeedAndScalesChangeTimeAndSize) {
  struct Case {
    float speed, scale, zoomScale, hiddenAfter, startSize;
  };
  // A speed or zoom scale of 0 would freeze the mark on the screen (and the
  // power manager with it) or size it infinitely: they count as 1.
  for (const Case& c : {Case{2, 1, 1, 1.1f, 500}, Case{1, 3, 1, 2.2f, 1500}, Case{1, 1, 2, 2.2f, 250},
                        Case{0, 1, 1, 2.2f, 500}, Case{1, 1, 0, 2.2f, 500}}) {
    mark->m_ZoomScale = c.zoomScale;
    mark->Show(c.scale, c.speed, Ogre::Vector3::ZERO);
    EXPECT_FLOAT_EQ(mark->GetSize(), c.startSize) << c.speed << " " << c.scale << " " << c.zoomScale;
    Run(c.hiddenAfter - 0.05f);
    EXPECT_TRUE(mark->IsAnimating()) << c.speed << " " << c.scale << " " << c.zoomScale;
    EXPECT_TRUE(std::isfinite(mark->GetSize()));
    Run(0.1f);
    EXPECT_FALSE(mark->IsAnimating()) << c.speed << " " << c.scale << " " << c.zoomScale;
  }
}

TEST_F(EarthMarkTest, FollowsANodeUntilShownAgain) {
  Ogre::SceneNode* node = ogre().sceneManager()->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(5, 0, 0));
  mark->Show(1, 1, Ogre::Vector3::ZERO);
  mark->m_pFollowNode = node;
  Run(0.1f);
  EXPECT_EQ(mark->m_pSet->getBillboard(0)->getPosition(), Ogre::Vector3(5, 0, 0));
  node->setPosition(7, 0, 0);
  Run(0.1f);
  EXPECT_EQ(mark->m_pSet->getBillboard(0)->getPosition(), Ogre::Vector3(7, 0, 0));
  // A new show restarts large and transparent and stops following.
  mark->Show(1, 1, Ogre::Vector3(1, 1, 1));
  EXPECT_EQ(mark->m_pFollowNode, nullptr);
  EXPECT_FLOAT_EQ(Alpha(), 0);
  EXPECT_FLOAT_EQ(mark->GetSize(), 500);
  mark->Hide();
  EXPECT_FALSE(mark->IsAnimating());
  EXPECT_EQ(mark->m_StartTime, 0);
}

}  // namespace
