// The compass: the angle of north on the screen in the user, tour and sky
// views, the probe point under the drawn compass, and the cases that must
// leave the angle alone.
#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <vector>

#include "CameraTestSupport.h"
#include "earth/Compass.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg = kPi / 180.0f;
constexpr float kRadius = 18600.0f;

class CompassTest : public camera_test::CameraFixture {
 protected:
  void SetUp() override {
    CameraFixture::SetUp();
    m_Tuning.GetOrCreateParameter("EarthRadius", kRadius);
    m_Tuning.GetOrCreateParameter("Compass.BackgroundSize", 100.0f);
    m_Tuning.GetOrCreateParameter("Compass.BottomMargin", 20.0f);
    m_pNode = Root()->createChildSceneNode();
    m_pNode->attachObject(m_pCamera);
    m_pCamera->setAspectRatio(1.0f);
    m_pCamera->setFOVy(Ogre::Radian(0.8f));
    m_pCamera->setNearClipDistance(100.0f);
    m_pCamera->setFarClipDistance(200000.0f);
  }

  // Puts the camera at the position looking along direction with the given
  // up vector (made square to the direction).
  void Place(const Ogre::Vector3& position, const Ogre::Vector3& direction,
             const Ogre::Vector3& up) {
    const Ogre::Vector3 d = direction.normalisedCopy();
    const Ogre::Vector3 right = d.crossProduct(up).normalisedCopy();
    const Ogre::Vector3 y = right.crossProduct(d);
    Ogre::Quaternion q;
    q.FromAxes(right, y, -d);
    m_pNode->setPosition(position);
    m_pNode->setOrientation(q);
    m_pNode->_update(true, false);
  }

  // Above the equator at longitude 270 (the -Y side), looking at the
  // centre, north straight up; then rolled by `roll` about the view.
  void LookAtEquator(float roll = 0.0f) {
    const Ogre::Vector3 d(0.0f, 1.0f, 0.0f);
    const Ogre::Vector3 up = Ogre::Quaternion(Ogre::Radian(roll), d) * Ogre::Vector3::UNIT_Z;
    Place(Ogre::Vector3(0.0f, -3.0f * kRadius, 0.0f), d, up);
  }

  Ogre::SceneNode* m_pNode = nullptr;
};

TEST_F(CompassTest, NorthUpAboveTheEquatorIsZeroInUserAndTourViews) {
  for (bool tour : {false, true}) {
    CCompass compass(&m_Tuning);
    compass.m_TourMode = tour;
    compass.m_Angle = 1.0f;
    LookAtEquator();
    compass.Update(m_pCamera);
    EXPECT_NEAR(compass.m_Angle, 0.0f, 1e-4f) << "tour " << tour;
  }
}

TEST_F(CompassTest, RollingTheCameraLowersTheAngleByTheRoll) {
  for (bool tour : {false, true}) {
    for (float roll : {10.0f * kDeg, -35.0f * kDeg, 120.0f * kDeg}) {
      CCompass compass(&m_Tuning);
      compass.m_TourMode = tour;
      compass.m_Scale = 0.2f;  // the probe is the view centre
      LookAtEquator(roll);
      compass.Update(m_pCamera);
      EXPECT_NEAR(compass.m_Angle, -roll, 1e-3f) << "tour " << tour << " roll " << roll;
    }
  }
}

TEST_F(CompassTest, TourViewAlongThePolarAxisIsZero) {
  CCompass compass(&m_Tuning);
  compass.m_TourMode = true;
  compass.m_Angle = 0.5f;
  Place(Ogre::Vector3(0.0f, 0.0f, 3.0f * kRadius), -Ogre::Vector3::UNIT_Z, Ogre::Vector3::UNIT_X);
  compass.Update(m_pCamera);
  EXPECT_FLOAT_EQ(compass.m_Angle, 0.0f);
}

TEST_F(CompassTest, UserViewOverAPoleIsZero) {
  CCompass compass(&m_Tuning);
  compass.m_Scale = 0.2f;
  compass.m_Angle = 0.5f;
  Place(Ogre::Vector3(0.0f, 0.0f, 3.0f * kRadius), -Ogre::Vector3::UNIT_Z, Ogre::Vector3::UNIT_X);
  compass.Update(m_pCamera);
  EXPECT_FLOAT_EQ(compass.m_Angle, 0.0f);
}

TEST_F(CompassTest, AnglesThatCannotBeMeasuredAreKept) {
  // A user view whose centre misses the globe, no camera, a disabled
  // compass: the angle stays.
  CCompass compass(&m_Tuning);
  compass.m_Angle = 0.7f;
  Place(Ogre::Vector3(0.0f, -3.0f * kRadius, 0.0f), -Ogre::Vector3::UNIT_Y, Ogre::Vector3::UNIT_Z);
  compass.Update(m_pCamera);
  EXPECT_FLOAT_EQ(compass.m_Angle, 0.7f);

  compass.Update(nullptr);
  EXPECT_FLOAT_EQ(compass.m_Angle, 0.7f);

  LookAtEquator(0.3f);
  compass.SetEnabled(false);
  compass.Update(m_pCamera);
  EXPECT_FLOAT_EQ(compass.m_Angle, 0.7f);
  compass.SetEnabled(true);
  compass.Update(m_pCamera);
  EXPECT_NE(compass.m_Angle, 0.7f);
}

TEST_F(CompassTest, SkyViewMeasuresNorthOnTheHorizon) {
  // An observer on the equator at longitude 0 (the +X side).
  const Ogre::Vector3 p(kRadius + 2.0f, 0.0f, 0.0f);
  struct Case {
    const char* name;
    Ogre::Vector3 direction, up;
    float angle;
  };
  const std::vector<Case> cases = {
      {"north", Ogre::Vector3::UNIT_Z, Ogre::Vector3::UNIT_X, 0.0f},
      {"east", Ogre::Vector3::UNIT_Y, Ogre::Vector3::UNIT_X, -90.0f * kDeg},
      {"west", -Ogre::Vector3::UNIT_Y, Ogre::Vector3::UNIT_X, 90.0f * kDeg},
      // Straight up after facing north: the screen's top still points north.
      {"zenith", Ogre::Vector3::UNIT_X, -Ogre::Vector3::UNIT_Z, 0.0f},
  };
  for (const Case& c : cases) {
    CCompass compass(&m_Tuning);
    compass.m_SkyMode = true;
    compass.m_TourMode = true;  // the sky view wins
    Place(p, c.direction, c.up);
    compass.Update(m_pCamera);
    EXPECT_NEAR(compass.m_Angle, c.angle, 1e-3f) << c.name;
  }
}

TEST_F(CompassTest, ProbePointSlidesFromTheCentreToTheDrawnCompass) {
  CCompass compass(&m_Tuning);
  // Without a viewport the compass centre is at the default height.
  struct Case {
    float scale, y;
  };
  for (const Case& c : {Case{0.1f, 0.5f}, Case{0.29f, 0.5f}, Case{0.34f, 0.5f * (0.5f + 0.951823f)},
                        Case{0.39f, 0.951823f}, Case{1.0f, 0.951823f}}) {
    compass.m_Scale = c.scale;
    const Ogre::Vector2 probe = compass.GetProbePoint(nullptr);
    EXPECT_FLOAT_EQ(probe.x, 0.5f) << c.scale;
    EXPECT_NEAR(probe.y, c.y, 1e-5f) << c.scale;
  }
}

TEST_F(CompassTest, TuningReachesTheCompassAndTheScaleStartsUsable) {
  CCompass compass(&m_Tuning);
  EXPECT_FLOAT_EQ(compass.m_EarthRadius, kRadius);
  EXPECT_FLOAT_EQ(compass.m_BackgroundSize, 100.0f);
  EXPECT_FLOAT_EQ(compass.m_BottomMargin, 20.0f);
  // Before the first zoom the scale is a number: the probe is the compass.
  const Ogre::Vector2 probe = compass.GetProbePoint(nullptr);
  EXPECT_TRUE(std::isfinite(probe.y));
  m_Tuning.SetParameterValue("EarthRadius", 1000.0f);
  EXPECT_FLOAT_EQ(compass.m_EarthRadius, 1000.0f);
}

}  // namespace
