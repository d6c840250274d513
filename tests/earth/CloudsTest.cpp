// The cloud layer: its trailing rotation and fade on their own, then the
// shell in the scene with the build's archive: created and deleted with the
// setting, its materials by lighting mode, the camera's turn it trails, its
// turn over time and its fade with the zoom in pictures.
#include "earth/EarthSceneFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreFrameListener.h>
#include <OgreLight.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgrePass.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Astro/AstroClock.h"
#include "app/FrameClock.h"
#include "earth/Earth.h"
#include "earth/OrbitalControlledCamera.h"
#include "earth/environment/Clouds.h"
#include "sky/StarrySky.h"
#include "sky/Sun.h"

namespace {

float LagDegrees(const CClouds& clouds) {
  Ogre::Quaternion q = clouds.m_LagRotation;
  if (q.w < 0.0f) q = -q;
  return Ogre::Radian(2.0f * std::atan2(Ogre::Vector3(q.x, q.y, q.z).length(), q.w)).valueDegrees();
}

Ogre::Quaternion Turn(float degrees, const Ogre::Vector3& axis) {
  Ogre::Quaternion q;
  q.FromAngleAxis(Ogre::Degree(degrees), axis);
  return q;
}

// Frames of 1/60 s until the lag is gone, at most `limit`.
int FramesToCatchUp(CClouds& clouds, int limit = 1000) {
  int frames = 0;
  do {
    clouds.AdvanceLag(1.0f / 60.0f);
    clouds.m_CameraRotation = Ogre::Quaternion::IDENTITY;
    ++frames;
  } while (LagDegrees(clouds) > 0.0f && frames < limit);
  return frames;
}

TEST(CloudsLag, ACameraStepIsCaughtUpInTheFramesTheSpeedsGive) {
  struct Case {
    float degrees;
    float factor, minimum;
    int frames;
  } cases[] = {
      {30.0f, 10.0f, 3.0f, 26},  // the defaults
      {30.0f, 0.0f, 3.0f, 600},  // only the least speed: 3 degrees a second
      {1.0f, 10.0f, 3.0f, 9},
  };
  for (const Case& c : cases) {
    CSimpleClouds clouds(nullptr, nullptr);
    clouds.m_AngleSpeedFactor = c.factor;
    clouds.m_MinAngleSpeed = c.minimum;
    clouds.m_CameraRotation = Turn(c.degrees, Ogre::Vector3::UNIT_Z);
    EXPECT_EQ(FramesToCatchUp(clouds), c.frames) << c.degrees << " degrees";
  }
}

TEST(CloudsLag, WithoutCameraMotionTheLagStaysIdentity) {
  CSimpleClouds clouds(nullptr, nullptr);
  for (int i = 0; i < 10; ++i) clouds.AdvanceLag(1.0f / 60.0f);
  EXPECT_TRUE(clouds.m_LagRotation.equals(Ogre::Quaternion::IDENTITY, Ogre::Radian(1e-6f)));
  // A frame of no time leaves a lag as it is.
  clouds.m_CameraRotation = Turn(20.0f, Ogre::Vector3::UNIT_Y);
  clouds.AdvanceLag(0.0f);
  EXPECT_NEAR(LagDegrees(clouds), 20.0f, 1e-3f);
}

TEST(CloudsLag, ATurnPastHalfARoundTrailsTheShortWay) {
  CSimpleClouds clouds(nullptr, nullptr);
  clouds.m_MinAngleSpeed = 0.0f;
  clouds.m_AngleSpeedFactor = 0.0f;
  // 200 degrees one way are 160 degrees the other.
  clouds.m_CameraRotation = Turn(200.0f, Ogre::Vector3::UNIT_Z);
  clouds.AdvanceLag(1.0f / 60.0f);
  EXPECT_NEAR(LagDegrees(clouds), 160.0f, 1e-2f);
  // The layer's position is the camera's turn: only the way it takes differs.
  const Ogre::Vector3 p(1, 0, 0);
  EXPECT_TRUE((clouds.m_LagRotation * p).positionEquals(Turn(200.0f, Ogre::Vector3::UNIT_Z) * p, 1e-4f));
}

TEST(CloudsFade, TheAlphaFollowsTheZoomBetweenStartAndLength) {
  struct Case {
    float start, length, zoom, alpha;
  } cases[] = {
      {0.3f, 0.3f, -1.0f, 1.0f}, {0.3f, 0.3f, 0.29f, 1.0f}, {0.3f, 0.3f, 0.45f, 0.5f},
      {0.3f, 0.3f, 0.6f, 0.0f},  {0.3f, 0.3f, 1.0f, 0.0f},  // clamped, never negative
      {0.3f, -0.3f, 0.5f, 0.0f},                            // a negative length clamps too
      {0.3f, 0.0f, 0.2f, 1.0f},  {0.3f, 0.0f, 0.3f, 0.0f},  // no range: a step
  };
  for (const Case& c : cases) {
    CSimpleClouds clouds(nullptr, nullptr);
    clouds.m_DisappearStart = c.start;
    clouds.m_DisappearLength = c.length;
    clouds.SetScale(c.zoom);
    EXPECT_NEAR(clouds.m_Alpha, c.alpha, 1e-5f) << c.start << " " << c.length << " " << c.zoom;
    EXPECT_TRUE(std::isfinite(clouds.m_Alpha));
  }
}

class EarthClouds : public EarthSceneFixture {
 protected:
  std::string ShellMaterial() {
    return m_Earth->m_pSceneMgr->getEntity("Clouds01")->getSubEntity(0)->getMaterialName();
  }
};

TEST_F(EarthClouds, TheSettingCreatesAndDeletesTheLayerWithItsFog) {
  Start();
  CEarth& e = *m_Earth;
  e.SetLightingMode(2);
  e.SetCloudsVisible(true);
  auto* clouds = dynamic_cast<CSimpleClouds*>(e.m_pClouds);
  ASSERT_NE(clouds, nullptr);
  ASSERT_TRUE(e.m_pSceneMgr->hasEntity("Clouds01"));
  EXPECT_EQ(e.m_pSceneMgr->getEntity("Clouds01")->getRenderQueueGroup(), 98);
  EXPECT_EQ(e.m_FogSettings.count("Default.Clouds"), 1u);
  EXPECT_EQ(e.m_FogSettings.count("Scattering.Clouds"), 1u);
  EXPECT_TRUE(e.m_FogSettings.at("Scattering.Clouds").active);
  EXPECT_FALSE(e.m_FogSettings.at("Default.Clouds").active);

  // Lit in the day/night mode, plain in the plain mode; the depth is never
  // written, so the globe's own layers show through the gaps.
  const std::string lit = clouds->m_LitMaterial->getName(), plain = clouds->m_PlainMaterial->getName();
  EXPECT_EQ(ShellMaterial(), lit);
  e.SetLightingMode(1);
  EXPECT_EQ(ShellMaterial(), plain);
  EXPECT_FALSE(clouds->m_PlainMaterial->getTechnique(0)->getPass(0)->getDepthWriteEnabled());
  EXPECT_FALSE(clouds->m_LitMaterial->getTechnique(0)->getPass(0)->getDepthWriteEnabled());
  // The map passed from the scene's material to both copies.
  EXPECT_EQ(clouds->m_PlainMaterial->getTechnique(0)->getPass(0)->getTextureUnitState(0)->getTextureName(),
            "CloudsMap.dds");
  EXPECT_EQ(clouds->m_LitMaterial->getTechnique(0)->getPass(0)->getTextureUnitState(0)->getTextureName(),
            "CloudsMap.dds");

  // Shown again: the same layer.
  e.SetCloudsVisible(true);
  EXPECT_EQ(e.m_pClouds, clouds);

  e.SetCloudsVisible(false);
  EXPECT_EQ(e.m_pClouds, nullptr);
  EXPECT_FALSE(e.m_pSceneMgr->hasEntity("Clouds01"));
  EXPECT_EQ(e.m_FogSettings.count("Default.Clouds"), 0u);
  EXPECT_EQ(e.m_FogSettings.count("Scattering.Clouds"), 0u);
  Frame(0.02f);  // the frame goes on without the layer

  // A new layer gets materials of its own.
  e.SetCloudsVisible(true);
  auto* again = dynamic_cast<CSimpleClouds*>(e.m_pClouds);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->m_PlainMaterial->getName(), plain);
  EXPECT_NE(again->m_LitMaterial->getName(), lit);
  EXPECT_EQ(ShellMaterial(), again->m_PlainMaterial->getName());
}

TEST_F(EarthClouds, TheLayerTrailsTheUsersTurnAndCatchesUp) {
  Start();
  CEarth& e = *m_Earth;
  e.SetCloudsVisible(true);
  ASSERT_NE(e.m_pClouds, nullptr);
  LookAt(0.0f, 0.0f);
  // The user's camera turns by 30 degrees in one frame of 20 ms, then
  // stands still.
  const float d = 0.02f;
  Frame(d);
  const Ogre::Vector3 before = e.m_pCamera->getDerivedPosition();
  e.m_pUserCamera->SetRotation(Turn(30.0f, Ogre::Vector3::UNIT_Z));
  Frame(d);
  const Ogre::Quaternion* motion = e.m_pUserCamera->GetState();
  ASSERT_NE(motion, nullptr);
  EXPECT_TRUE(e.m_pClouds->m_CameraRotation.equals(*motion, Ogre::Radian(1e-3f)));
  EXPECT_NEAR(before.angleBetween(e.m_pCamera->getDerivedPosition()).valueDegrees(), 30.0f, 0.5f);
  // That frame already shrank the lag once: 30 - (30 x 10 + 3) x d.
  EXPECT_NEAR(LagDegrees(*e.m_pClouds), 30.0f - 303.0f * d, 0.05f);
  // Each frame takes (lag x 10 + 3) x d off the lag.
  int expected = 0;
  for (float lag = 30.0f; lag > 0.0f; ++expected) lag = std::max(0.0f, lag - (lag * 10.0f + 3.0f) * d);
  int frames = 1;
  while (LagDegrees(*e.m_pClouds) > 0.0f && frames < 100) {
    Frame(d);
    ++frames;
  }
  EXPECT_EQ(frames, expected);
  // Other cameras do not drag the layer.
  e.m_pCameraManager->SetActiveCamera(CEarth::kTourCamera);
  Frame(1.0f / 60.0f);
  EXPECT_TRUE(e.m_pClouds->m_CameraRotation.equals(Ogre::Quaternion::IDENTITY, Ogre::Radian(1e-6f)));
}

TEST_F(EarthClouds, TheShellTurnsAndFadesOutAboveTheDisappearZoom) {
  Start();
  CEarth& e = *m_Earth;
  e.SetCurrentsVisible(false);  // their flow would move in the pictures
  e.SetLightingMode(1);
  LookAt(10.0f, 20.0f);
  const auto bare = Grab(0.02f);
  e.SetCloudsVisible(true);
  ASSERT_NE(e.m_pClouds, nullptr);
  e.m_TuningControl.SetParameterValue("Clouds.RotationSpeedZ", 0.05f);
  const auto first = Grab(0.02f);
  EXPECT_GT(Differing(bare, first), first.size() / 20) << "the clouds are in the picture";
  // Ten seconds later the shell has turned by half a radian.
  for (int i = 0; i < 20; ++i) Frame(0.5f);
  const auto later = Grab(0.02f);
  EXPECT_GT(Differing(first, later), first.size() / 20);

  // Past the disappear zoom plus its length the layer is gone from the
  // picture; halfway it is still there.
  e.m_TuningControl.SetParameterValue("Clouds.DisappearScale", 0.3f);
  e.m_TuningControl.SetParameterValue("Clouds.DisappearLength", 0.3f);
  e.SetZoom(0.7f);
  e.m_pUserCamera->Update();
  const auto gone = Grab(0.02f);
  e.SetCloudsVisible(false);
  const auto without = Grab(0.02f);
  EXPECT_EQ(Differing(gone, without), 0u);
  e.SetCloudsVisible(true);
  e.SetZoom(0.45f);
  e.m_pUserCamera->Update();
  const auto half = Grab(0.02f);
  e.SetCloudsVisible(false);
  EXPECT_GT(Differing(half, Grab(0.02f)), 0u);
}

}  // namespace
