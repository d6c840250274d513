// What the camera tests share: an engine root without a render system with
// the scene manager "Main", its Ogre camera, a tuning tree and a frame clock
// the test advances by hand.
#pragma once

#include <OgreCamera.h>
#include <OgreQuaternion.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "Engine/TuningControl/TuningControl.h"
#include "app/FrameClock.h"
#include "support/OgreFixtures.h"

namespace camera_test {

// Whether two orientations have the same axes, within tolerance.
inline bool SameFrame(const Ogre::Quaternion& a, const Ogre::Quaternion& b, float tolerance) {
  return a.xAxis().positionEquals(b.xAxis(), tolerance) &&
         a.yAxis().positionEquals(b.yAxis(), tolerance) &&
         a.zAxis().positionEquals(b.zAxis(), tolerance);
}

// The user camera's orbit frame over the colatitude (degrees, from the north
// pole) on the meridian of longitude 0, north up on the screen.
inline Ogre::Quaternion NorthUpOrbit(float colatitude) {
  constexpr float kDegree = 3.14159265358979323846f / 180.0f;
  const float t = colatitude * kDegree;
  const Ogre::Vector3 y(std::sin(t), 0, std::cos(t));
  const Ogre::Vector3 z(std::cos(t), 0, -std::sin(t));
  Ogre::Quaternion q;
  q.FromAxes(y.crossProduct(z), y, z);
  return q;
}

class CameraFixture : public qmtest::OgreHeadlessTest {
 protected:
  void SetUp() override {
    qmtest::OgreHeadlessTest::SetUp();
    m_pSceneManager = ogre().root()->createSceneManager("DefaultSceneManager", "Main");
    m_pCamera = m_pSceneManager->createCamera("Camera");
    m_pClock = std::make_unique<CFrameClock>([this] { return m_Milliseconds; });
    g_pFrameClock = m_pClock.get();
  }

  void TearDown() override {
    g_pFrameClock = nullptr;
    m_pClock.reset();
    qmtest::OgreHeadlessTest::TearDown();
  }

  // One frame of the given length in seconds of scene time.
  void AdvanceFrame(float seconds) {
    m_Milliseconds += static_cast<uint64_t>(std::lround(seconds * 1000.0f));
    m_pClock->Advance();
  }

  Ogre::SceneNode* Root() { return m_pSceneManager->getRootSceneNode(); }

  Ogre::SceneManager* m_pSceneManager = nullptr;
  Ogre::Camera* m_pCamera = nullptr;
  TuningControl m_Tuning;
  uint64_t m_Milliseconds = 0;
  std::unique_ptr<CFrameClock> m_pClock;
};

}  // namespace camera_test
