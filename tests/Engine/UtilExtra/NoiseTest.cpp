/*
 * Checks the 3D Perlin noise function, the per-axis noise generator built on it, the noise-driven
 * rotation and scaling modifiers, and the keyframe animation player. Modifiers and players read
 * time from a FakeFrameClock: Frame(250) followed by Evaluate(0.25f) shows that frames are given
 * in milliseconds and the timers count seconds. Expected values are computed by calling
 * PerlinNoise3 or a separate CNoiseCoord with the same settings, so the tests pin how each axis
 * combines position, phase and time rather than any particular noise value.
 */
#include <gtest/gtest.h>

#include <OgreAnimation.h>
#include <OgreAnimationTrack.h>
#include <OgreKeyFrame.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <vector>

#include "Engine/Power/FakeFrameClock.h"
#include "Engine/util/ObjectModifiers.h"
#include "Engine/util/PerlinNoise.h"
#include "support/OgreFixtures.h"

namespace {

TEST(PerlinNoise3, MatchesTheReferenceAtAKnownPoint) {
  // The reference implementation gives 0.136919958784 here.
  EXPECT_NEAR(PerlinNoise3(3.14f, 42.0f, 7.0f), 0.13692f, 2e-5);
}

TEST(PerlinNoise3, ZeroAtLatticePointsAndPeriodic) {
  // Whenever all three coordinates are integers the result is exactly 0, not merely close to it.
  for (int x = -3; x <= 3; ++x)
    for (int y = 0; y <= 2; ++y)
      EXPECT_EQ(PerlinNoise3(float(x), float(y), float(x + y)), 0.0f) << x << "," << y;
  // Shifting x or y by 256 in either direction reproduces the value bit for bit.
  for (float x : {0.25f, 1.5f, 7.75f}) {
    EXPECT_EQ(PerlinNoise3(x, 0.5f, 0.125f), PerlinNoise3(x + 256.0f, 0.5f, 0.125f));
    EXPECT_EQ(PerlinNoise3(0.5f, x, 0.125f), PerlinNoise3(0.5f, x - 256.0f, 0.125f));
  }
}

TEST(PerlinNoise3, ContinuousAcrossCellBordersAndBounded) {
  for (float border : {1.0f, 2.0f, -1.0f}) {
    // nextafter gives the largest float just below each border, so a jump at the cell edge would
    // show up as a difference larger than 1e-5.
    const float below = PerlinNoise3(std::nextafter(border, -10.0f) , 0.3f, 0.7f);
    const float at = PerlinNoise3(border, 0.3f, 0.7f);
    EXPECT_NEAR(below, at, 1e-5);
  }
  float low = 0, high = 0;
  // 2000 samples along a slanted line keep the output within ±1.1 while still reaching beyond ±0.3
  // on both sides.
  for (int i = 0; i < 2000; ++i) {
    const float v = PerlinNoise3(i * 0.173f, i * 0.071f, i * 0.029f);
    low = std::min(low, v);
    high = std::max(high, v);
  }
  EXPECT_GE(low, -1.1f);
  EXPECT_LE(high, 1.1f);
  EXPECT_LT(low, -0.3f);  // it does vary
  EXPECT_GT(high, 0.3f);
}

TEST(NoiseCoord, AxesAreEnabledOnlyByARealStrength) {
  CNoiseCoord noise;
  noise.SetTimeFrequency(1, 1, 1);
  noise.SetSpatialFrequency(1, 1, 1);
  // With no strength set, every axis gives zero.
  EXPECT_EQ(noise.Evaluate(0.37f), Ogre::Vector3::ZERO);

  // A strength as tiny as 0.0000005 does not enable the x axis; only 0.5 does. The y value uses
  // time 0.37 with zero position and phase.
  noise.SetStrength(0.0000005f, 0.5f, 0.0f);
  EXPECT_FALSE(noise.m_AxisEnabled[0]);
  EXPECT_TRUE(noise.m_AxisEnabled[1]);
  EXPECT_FALSE(noise.m_AxisEnabled[2]);
  const Ogre::Vector3 v = noise.Evaluate(0.37f);
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.z, 0.0f);
  EXPECT_FLOAT_EQ(v.y, PerlinNoise3(0.0f, 0.0f, 0.37f) * 0.5f);

  noise.SetStrength(0, 0, 0);  // never disables
  EXPECT_TRUE(noise.m_AxisEnabled[1]);
}

// Each axis samples noise at the two other coordinates scaled by their spatial frequencies, with
// its own phase plus time times its own time frequency as the third argument, and multiplies the
// result by its strength, which may be negative. For x that is noise(0.5, 1.05, 10.65).
TEST(NoiseCoord, EachAxisReadsTheOtherCoordinatesAndItsOwnTime) {
  CNoiseCoord noise;
  noise.m_BasePhase[0] = 10.0f;
  noise.m_BasePhase[1] = 20.0f;
  noise.m_BasePhase[2] = 30.0f;
  noise.SetTimeFrequency(0.5f, 2.0f, 0.0f);
  noise.SetSpatialFrequency(0.1f, 0.2f, 0.3f);
  noise.SetStrength(1.0f, -2.0f, 3.0f);
  noise.m_Position[0] = 1.5f;
  noise.m_Position[1] = 2.5f;
  noise.m_Position[2] = 3.5f;
  const Ogre::Vector3 v = noise.Evaluate(1.3f);
  // m_Phase is copied from m_BasePhase at the first Evaluate and is not refreshed later, as the
  // change to m_BasePhase[0] below shows.
  EXPECT_EQ(noise.m_Phase[1], 20.0f);  // fixed at the first evaluation
  EXPECT_FLOAT_EQ(v.x, PerlinNoise3(2.5f * 0.2f, 3.5f * 0.3f, 10.0f + 1.3f * 0.5f));
  EXPECT_FLOAT_EQ(v.y, -2.0f * PerlinNoise3(1.5f * 0.1f, 3.5f * 0.3f, 20.0f + 1.3f * 2.0f));
  // A time frequency of 0: the axis depends on the position only.
  EXPECT_FLOAT_EQ(v.z, 3.0f * PerlinNoise3(1.5f * 0.1f, 2.5f * 0.2f, 30.0f));
  // With a time frequency of 0, even time 99 leaves z unchanged.
  EXPECT_EQ(noise.Evaluate(99.0f).z, v.z);

  noise.m_BasePhase[0] = 0.0f;  // the phase stays as first taken
  noise.Evaluate(0.0f);
  EXPECT_EQ(noise.m_Phase[0], 10.0f);
}

class ModifierTest : public qmtest::OgreHeadlessTest {
 protected:
  Ogre::SceneNode* Node(const std::string& name, const Ogre::Vector3& position) {
    Ogre::SceneNode* node = ogre().sceneManager()->getRootSceneNode()->createChildSceneNode(name);
    node->setPosition(position);
    // Refreshes the node's derived transform straight away instead of waiting for a scene update.
    node->_update(true, true);
    return node;
  }
  // Shared frame clock that the modifiers and the animation player read their elapsed time from.
  FakeFrameClock frames;
};

TEST_F(ModifierTest, BothModifiersAreNamedUndefinedAndAreFrameCallbacks) {
  CNoiseRotation rotation;
  CNoiseScaling scaling;
  EXPECT_EQ(rotation.GetName(), "Undefined");
  EXPECT_EQ(scaling.GetName(), "Undefined");

  Ogre::SceneNode* node = Node("fountain", Ogre::Vector3(1, 2, 3));
  node->setScale(2, 2, 2);
  scaling.StoreInitialState(node);
  scaling.SetTimeFrequency(1, 1, 1);
  scaling.SetStrength(0.5f, 0.5f, 0.5f);
  frames.Frame(300);
  // Calling through the base reference shows that scaling is usable as a frame callback; after 300
  // ms the scale differs from 2.
  CFrameCallback& callback = scaling;
  callback.OnFrame(node);  // the frame calls Apply with the node
  EXPECT_NE(node->getScale(), Ogre::Vector3(2, 2, 2));
}

TEST_F(ModifierTest, ScalingBreathesAroundTheInitialScaleWithoutAccumulating) {
  Ogre::SceneNode* node = Node("fountain", Ogre::Vector3(4, 5, 6));
  node->setScale(1.5f, 2.0f, 2.5f);
  CNoiseScaling scaling;
  scaling.StoreInitialState(node);
  scaling.SetTimeFrequency(1.0f, 1.3f, 0.7f);
  scaling.SetSpatialFrequency(0.1f, 0.1f, 0.1f);
  scaling.SetStrength(0.2f, 0.2f, 0.2f);

  frames.Frame(250);
  scaling.Apply(node);
  const Ogre::Vector3 first = node->getScale();
  CNoiseCoord expected;  // the same noise evaluated independently
  expected.SetTimeFrequency(1.0f, 1.3f, 0.7f);
  expected.SetSpatialFrequency(0.1f, 0.1f, 0.1f);
  expected.SetStrength(0.2f, 0.2f, 0.2f);
  expected.m_Position[0] = 4;
  expected.m_Position[1] = 5;
  expected.m_Position[2] = 6;
  // The expected scale is the stored initial scale plus the noise sampled at the node's position
  // (4, 5, 6) and 0.25 s.
  EXPECT_TRUE(first.positionEquals(Ogre::Vector3(1.5f, 2.0f, 2.5f) + expected.Evaluate(0.25f), 1e-6f));

  // Reapplying at the same time gives the same scale, so Apply rebuilds the scale from the stored
  // initial one instead of adding to the current value.
  scaling.m_Timer.Restart(0.25f);  // the same time again gives the same scale
  scaling.Apply(node);
  EXPECT_TRUE(node->getScale().positionEquals(first, 1e-6f));
}

TEST_F(ModifierTest, ScalingWithoutStrengthKeepsTheInitialScaleExactly) {
  Ogre::SceneNode* node = Node("still", Ogre::Vector3(4, 5, 6));
  node->setScale(1.5f, 2.0f, 2.5f);
  CNoiseScaling scaling;
  scaling.StoreInitialState(node);
  scaling.SetTimeFrequency(1, 1, 1);
  // The scale is overwritten here, yet each Apply restores the stored initial scale exactly
  // because every strength is zero.
  node->setScale(9, 9, 9);
  for (int i = 0; i < 3; ++i) {
    frames.Frame(100);
    scaling.Apply(node);
    EXPECT_EQ(node->getScale(), Ogre::Vector3(1.5f, 2.0f, 2.5f));
  }
}

TEST_F(ModifierTest, RotationAddsTheNoiseAtEveryCallOnlyWhileEnabled) {
  Ogre::SceneNode* node = Node("turning", Ogre::Vector3(0.3f, 0.6f, 0.9f));
  CNoiseRotation rotation;
  rotation.SetTimeFrequency(0.0f, 0.0f, 0.0f);  // a constant increment
  rotation.SetSpatialFrequency(1, 1, 1);
  rotation.SetStrength(0.0f, 0.0f, 1.0f);
  rotation.Apply(node);
  EXPECT_EQ(node->getOrientation(), Ogre::Quaternion::IDENTITY);  // not enabled

  rotation.m_Enabled = true;
  // The z axis samples noise at x = 0.3 and y = 0.6 with a time term of 0; the assertion below
  // keeps the check from being trivially zero.
  const float angle = PerlinNoise3(0.3f, 0.6f, 0.0f);
  ASSERT_GT(std::fabs(angle), 1e-3f);
  rotation.Apply(node);
  rotation.Apply(node);
  // Two Apply calls each add the same angle about z, giving 2 * angle in total.
  const Ogre::Quaternion expected(Ogre::Radian(2 * angle), Ogre::Vector3::UNIT_Z);
  EXPECT_TRUE(node->getOrientation().equals(expected, Ogre::Radian(1e-5f)));
}

// A node with an animation "<name>_anim" of the given length whose keys move
// it along x by one unit per second.
class AnimationTest : public ModifierTest {
 protected:
  Ogre::SceneNode* AnimatedNode(const std::string& name, float length) {
    Ogre::SceneNode* node = Node(name, Ogre::Vector3::ZERO);
    Ogre::Animation* animation = ogre().sceneManager()->createAnimation(name + "_anim", length);
    Ogre::NodeAnimationTrack* track = animation->createNodeTrack(0, node);
    // A zero length gets a single key at 0 instead of two keys at the same time.
    for (float t : length > 0.0f ? std::vector<float>{0.0f, length} : std::vector<float>{0.0f}) {
      Ogre::TransformKeyFrame* key = track->createNodeKeyFrame(t);
      key->setTranslate(Ogre::Vector3(t, 0, 0));
      key->setScale(Ogre::Vector3(1, 1, 1));
    }
    return node;
  }
  // Starts a player as the scene does.
  void Play(Object& player, int repeat) {
    // Playback runs from 0 up to the animation's full length at normal speed.
    player.m_LoopStart = 0;
    player.m_EndTime = player.m_Animation->getLength();
    player.m_Playing = true;
    player.m_Timer.SetSpeed(1.0f);
    player.m_Timer.Restart(0.0f);
    player.m_RepeatCount = repeat;
  }
};

TEST_F(AnimationTest, FindsItsAnimationAndTrack) {
  Ogre::SceneNode* node = AnimatedNode("house", 2.0f);
  Object player(node, nullptr);  // the root's first scene manager
  EXPECT_EQ(player.m_SceneManager, ogre().sceneManager());
  ASSERT_NE(player.m_Animation, nullptr);
  EXPECT_EQ(player.m_Animation->getName(), "house_anim");
  EXPECT_NE(player.m_Track, nullptr);
  EXPECT_FALSE(player.m_Playing);
}

TEST_F(AnimationTest, ANodeWithoutAnimationDoesNothing) {
  Ogre::SceneNode* node = Node("plain", Ogre::Vector3(3, 4, 5));
  // No "plain_anim" exists, so m_Animation stays null, and Update leaves the node alone even while
  // m_Playing is set.
  Object player(node, ogre().sceneManager());
  EXPECT_EQ(player.m_Animation, nullptr);
  player.m_Playing = true;
  frames.Frame(500);
  player.Update();
  EXPECT_EQ(node->getPosition(), Ogre::Vector3(3, 4, 5));
}

TEST_F(AnimationTest, PlaysOnceOrStopsAtTheFirstEnd) {
  // Repeat counts 1 and 0 behave alike: both stop at the first end, with the pose held at the last
  // key (x = 2).
  for (int repeat : {1, 0}) {
    SCOPED_TRACE(repeat);
    Ogre::SceneNode* node = AnimatedNode("once" + std::to_string(repeat), 2.0f);
    Object player(node, nullptr);
    Play(player, repeat);
    frames.Frame(500);
    player.Update();
    EXPECT_NEAR(node->getPosition().x, 0.5f, 1e-5);
    for (int i = 0; i < 4; ++i) frames.Frame(500);
    player.Update();  // 2.5 s: past the end
    EXPECT_FALSE(player.m_Playing);
    EXPECT_EQ(player.m_RepeatCount, 0);
    EXPECT_NEAR(node->getPosition().x, 2.0f, 1e-5);
    frames.Frame(500);
    node->setPosition(7, 7, 7);
    player.Update();  // stopped: the node is left alone
    EXPECT_EQ(node->getPosition(), Ogre::Vector3(7, 7, 7));
  }
}

TEST_F(AnimationTest, RepeatsForEverKeepingTheOvershoot) {
  Ogre::SceneNode* node = AnimatedNode("mill", 2.0f);
  Object player(node, nullptr);
  Play(player, -1);
  player.m_LoopStart = 0.5f;
  for (int i = 0; i < 5; ++i) frames.Frame(500);
  // The wrap uses a loop length of 2.0 - 0.5 = 1.5 and carries over the 2.0 s elapsed since the
  // loop start.
  player.Update();  // 2.5 s: wraps to 0.5 + fmod(2.0, 1.5) = 1.0
  EXPECT_TRUE(player.m_Playing);
  EXPECT_NEAR(player.m_Timer.m_Time, 1.0f, 1e-5);
  EXPECT_NEAR(node->getPosition().x, 1.0f, 1e-5);
  for (int i = 0; i < 3; ++i) frames.Frame(500);
  // Starting again from 1.0, 1.5 s more reaches 2.5 and wraps to 1.0 once more; the infinite count
  // -1 is never decremented.
  player.Update();  // 2.5 s again
  EXPECT_NEAR(player.m_Timer.m_Time, 1.0f, 1e-5);
  EXPECT_EQ(player.m_RepeatCount, -1);
}

TEST_F(AnimationTest, ALoopOfLengthZeroHoldsItsPose) {
  // A zero-length loop could make a modulo divide by zero, so the time is checked to stay at 0 and
  // the position never to become NaN while playback continues.
  Ogre::SceneNode* node = AnimatedNode("flag", 0.0f);
  Object player(node, nullptr);
  Play(player, -1);
  for (int i = 0; i < 3; ++i) {
    frames.Frame(100);
    player.Update();
    EXPECT_EQ(player.m_Timer.m_Time, 0.0f);
    EXPECT_FALSE(std::isnan(node->getPosition().x));
    EXPECT_EQ(node->getPosition(), Ogre::Vector3::ZERO);
  }
  EXPECT_TRUE(player.m_Playing);
}

TEST_F(AnimationTest, TheSpeedScalesThePlayingTime) {
  Ogre::SceneNode* node = AnimatedNode("wheel", 4.0f);
  Object player(node, nullptr);
  Play(player, -1);
  // At speed 2, a 0.5 s frame advances the animation by 1 s, which puts the node at x = 1.
  player.m_Timer.SetSpeed(2.0f);
  frames.Frame(500);
  player.Update();
  EXPECT_NEAR(node->getPosition().x, 1.0f, 1e-5);
}

}  // namespace
