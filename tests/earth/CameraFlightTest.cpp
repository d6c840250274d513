// The user orbit camera's flights: the instant look-at, the timed flight in
// the free and the fixed mode with its ease and durations, the turn to north
// with and without the compass, and the entry into the fixed mode through
// that turn.
#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "CameraTestSupport.h"
#include "Engine/Astro/AstroClock.h"
#include "earth/Compass.h"
#include "earth/OrbitalControlledCamera.h"

namespace {

using camera_test::CameraFixture;
using camera_test::NorthUpOrbit;
using camera_test::SameFrame;

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg = kPi / 180.0f;
const Ogre::Vector3 kNorth = Ogre::Vector3::UNIT_Z;

using Tuning = std::map<std::string, float>;

// A globe of radius 1 seen from 3 away. The tilt runs from 0 at zoom -1
// through 10 to 15 degrees at zoom 1, small enough that the view centre
// always sees the globe; the zoom scale from 0.5 through 1 to 4.
Tuning FlightTuning() {
  return {{"FOV", 0.8f},          {"Pitch", 10.0f},       {"MinScalePitch", 0.0f},
          {"MaxScalePitch", 15.0f}, {"OrbitRadius", 3.0f}, {"ObjectRadius", 1.0f},
          {"Scale.Min", 0.5f},    {"Scale.Mid", 1.0f},    {"Scale.Max", 4.0f}};
}

// Tilted so far that the view centre passes the globe.
Tuning MissingTuning() {
  Tuning tuning = FlightTuning();
  tuning["Pitch"] = 30.0f;
  tuning["MaxScalePitch"] = 30.0f;
  return tuning;
}

// The same frame rolled by the angle (degrees) about the camera's radius.
Ogre::Quaternion RolledOrbit(float colatitude, float rollDegrees) {
  const Ogre::Quaternion q = NorthUpOrbit(colatitude);
  return Ogre::Quaternion(Ogre::Radian(rollDegrees * kDeg), q.yAxis()) * q;
}

Ogre::Vector3 GlobePoint(float latitude, float longitude) {
  Ogre::Vector3 point;
  LatLongToSpherePoint(point, latitude, 1.0f, longitude);
  return point;
}

// Exact also for turns of hundredths of a degree.
float AngleOf(const Ogre::Quaternion& q) {
  return 2.0f * std::atan2(Ogre::Vector3(q.x, q.y, q.z).length(), std::fabs(q.w));
}

bool IsFinite(const Ogre::Vector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool IsFinite(const Ogre::Quaternion& q) {
  return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// North up: screen-right is level and screen-up (-Z) leans to north.
void ExpectNorthUp(const Ogre::Quaternion& orbit) {
  EXPECT_NEAR(0.0f, orbit.xAxis().dotProduct(kNorth), 1e-4f);
  EXPECT_LT(orbit.zAxis().dotProduct(kNorth), 0.0f);
}

// The camera's colatitude about its right axis, as the latitude limits
// measure it.
float ColatitudeDegrees(const Ogre::Quaternion& orbit) {
  const Ogre::Vector3 x = orbit.xAxis();
  const Ogre::Vector3 y = orbit.yAxis();
  return -std::atan2(y.crossProduct(kNorth).dotProduct(x), y.dotProduct(kNorth)) / kDeg;
}

class CameraFlight : public CameraFixture {
 protected:
  void TearDown() override {
    m_pOrbit.reset();
    m_pCompass.reset();
    CameraFixture::TearDown();
  }

  // An active camera on a new tuning tree, initialised as the scene does
  // it, with the orbit frame set; the previous camera goes first.
  COrbitalControlledCamera& MakeActive(const Tuning& tuning, const Ogre::Quaternion& orbit) {
    m_pOrbit.reset();
    m_pCompass.reset();
    m_pTree = std::make_unique<TuningControl>();
    for (const auto& [key, value] : tuning)
      m_pTree->GetOrCreateParameter("Camera.Earth." + key, value);
    m_pTree->GetOrCreateParameter("EarthRadius", 1.0f);
    m_pOrbit = std::make_unique<COrbitalControlledCamera>(m_pCamera, m_pTree.get());
    m_pOrbit->Init("Earth", Root(), "");
    m_pOrbit->Attach(m_pCamera);
    m_pOrbit->SetPan(orbit);
    ogre().log().clear();
    return *m_pOrbit;
  }

  // The scene's compass, handed to the camera. At scale 0.2 it reads north
  // at the view centre, at scale 1 under the drawn compass near the bottom.
  CCompass& GiveCompass(float scale) {
    m_pCompass = std::make_unique<CCompass>(m_pTree.get());
    m_pCompass->m_Scale = scale;
    m_pOrbit->m_pCompass = m_pCompass.get();
    return *m_pCompass;
  }

  // Puts the camera into the fixed mode at once (no compass, so no turn).
  void EnterFixedMode(COrbitalControlledCamera& camera) {
    CCompass* compass = camera.m_pCompass;
    camera.m_pCompass = nullptr;
    camera.SetFixedMode(true, false);
    camera.Update();
    camera.m_pCompass = compass;
    ASSERT_TRUE(camera.m_FixedMode);
  }

  // Frames of the given length until the animation has ended, then one
  // more (the frame that flips a pending mode).
  void RunAnimation(COrbitalControlledCamera& camera, float frame = 0.05f) {
    for (int i = 0; i < 200 && camera.m_AnimationType != 0; ++i) {
      AdvanceFrame(frame);
      camera.Update();
    }
    ASSERT_EQ(0, camera.m_AnimationType);
    AdvanceFrame(frame);
    camera.Update();
  }

  std::unique_ptr<TuningControl> m_pTree;
  std::unique_ptr<COrbitalControlledCamera> m_pOrbit;
  std::unique_ptr<CCompass> m_pCompass;
};

// ------------------------------------------------------------ timed flights

TEST_F(CameraFlight, AFlightLastsOneDegreeInFifteenOfASecondBetweenOneAndTwoAndAHalfSeconds) {
  const struct {
    float degrees;          // from the view centre to the point
    float duration;         // seconds
    float turnDegrees;      // the flight's rotation
  } cases[] = {
      {0.0f, 1.0f, 0.01f},  // the point already at the view centre
      {10.0f, 1.0f, 10.0f},
      {20.0f, 20.0f / 15.0f, 20.0f},
      {30.0f, 2.0f, 30.0f},
      {75.0f, 2.5f, 75.0f},
      {120.0f, 2.5f, 120.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degrees);
    COrbitalControlledCamera& camera = MakeActive(FlightTuning(), NorthUpOrbit(80));
    const Ogre::Vector3 centre = camera.GetTarget();
    const Ogre::Vector3 point =
        Ogre::Quaternion(Ogre::Radian(c.degrees * kDeg), camera.m_Orbit.xAxis()) * centre;
    camera.LookAtAnimated(point, camera.m_Zoom);
    EXPECT_EQ(1, camera.m_AnimationType);
    EXPECT_NEAR(c.duration, camera.m_AnimationDuration, 1e-4f);
    EXPECT_EQ(Ogre::Quaternion::IDENTITY, camera.m_AnimFrom);
    EXPECT_NEAR(c.turnDegrees, AngleOf(camera.m_AnimTo) / kDeg, 2e-3f);
    ASSERT_TRUE(IsFinite(camera.m_AnimTo));
    RunAnimation(camera);
    EXPECT_LT(camera.GetTarget().distance(point), 1e-3f);
  }
}

TEST_F(CameraFlight, TheFlightEasesInAndOutAndCoversHalfTheTurnAtHalfTheTime) {
  COrbitalControlledCamera& camera = MakeActive(FlightTuning(), NorthUpOrbit(80));
  const Ogre::Vector3 start = camera.m_Orbit.yAxis();
  const Ogre::Vector3 point =
      Ogre::Quaternion(Ogre::Radian(30.0f * kDeg), camera.m_Orbit.xAxis()) * camera.GetTarget();
  camera.LookAtAnimated(point, camera.m_Zoom);
  ASSERT_NEAR(2.0f, camera.m_AnimationDuration, 1e-4f);
  // The covered fraction of the 30 degrees after each half second.
  const float fractions[] = {0.5f - 0.5f * std::cos(kPi / 4), 0.5f,
                             0.5f + 0.5f * std::cos(kPi / 4), 1.0f};
  for (float fraction : fractions) {
    SCOPED_TRACE(fraction);
    AdvanceFrame(0.5f);
    camera.Update();
    EXPECT_NEAR(30.0f * fraction, start.angleBetween(camera.m_Orbit.yAxis()).valueDegrees(),
                2e-2f);
  }
  // Done once its time is over (a rounding of the duration may leave the
  // end to the next frame).
  AdvanceFrame(0.01f);
  camera.Update();
  EXPECT_EQ(0, camera.m_AnimationType);
}

struct TargetCase {
  const char* name;
  bool fixed;
  float colatitude;  // of the camera at the start
  float zoom;        // the zoom the flight ends at
  float latitude, longitude;
};

TEST_F(CameraFlight, AFlightEndsWithThePointAtTheViewCentreAtTheTargetZoom) {
  const TargetCase cases[] = {
      {"free, same zoom", false, 80, 0.0f, 20, 30},
      {"free, closer", false, 80, 1.0f, -35, 140},
      {"free, farther", false, 60, -0.5f, 50, 95},
      {"free, to the other side", false, 90, 0.0f, 0, -80},
      {"fixed, same zoom", true, 80, 0.0f, 20, 30},
      {"fixed, closer", true, 80, 1.0f, -35, 140},
      {"fixed, farther", true, 60, -0.5f, 50, 95},
      {"fixed, far round the axis", true, 70, 0.0f, 10, -100},
      {"fixed, to the south", true, 60, 0.0f, -50, 80},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.name);
    COrbitalControlledCamera& camera = MakeActive(FlightTuning(), NorthUpOrbit(c.colatitude));
    if (c.fixed) EnterFixedMode(camera);
    const Ogre::Vector3 point = GlobePoint(c.latitude, c.longitude);
    camera.LookAtAnimated(point, c.zoom);
    EXPECT_EQ(1, camera.m_AnimationType);
    // The caller animates the zoom; here it is there at once.
    camera.SetZoom(c.zoom);
    RunAnimation(camera);
    EXPECT_LT(camera.GetTarget().distance(point), 1e-3f);
    EXPECT_TRUE(IsFinite(camera.m_pNode->getPosition()));
    if (c.fixed) ExpectNorthUp(camera.m_Orbit);
  }
}

TEST_F(CameraFlight, AFlightStopsACoastThatWouldCarryThePointAway) {
  COrbitalControlledCamera& camera = MakeActive(FlightTuning(), NorthUpOrbit(80));
  camera.m_Inertia[0] = 2.0f;
  camera.m_Inertia[3] = 1.0f;  // about the polar axis
  AdvanceFrame(0.1f);
  const Ogre::Vector3 point = GlobePoint(10, 40);
  camera.LookAtAnimated(point, 0.0f);
  EXPECT_EQ(0.0f, camera.m_Inertia[0]);
  RunAnimation(camera);
  EXPECT_LT(camera.GetTarget().distance(point), 1e-3f);
  AdvanceFrame(1.0f);
  camera.Update();
  EXPECT_LT(camera.GetTarget().distance(point), 1e-3f);
}

TEST_F(CameraFlight, AFreeFlightWhoseViewCentreMissesTurnsMinimallyForOneSecond) {
  COrbitalControlledCamera& camera = MakeActive(MissingTuning(), NorthUpOrbit(80));
  ASSERT_EQ(Ogre::Vector3::ZERO, camera.GetTarget());
  const Ogre::Quaternion orbit = camera.m_Orbit;
  camera.LookAtAnimated(GlobePoint(10, 40), 0.0f);
  EXPECT_EQ(1, camera.m_AnimationType);
  EXPECT_NEAR(1.0f, camera.m_AnimationDuration, 1e-6f);
  EXPECT_NEAR(0.01f, AngleOf(camera.m_AnimTo) / kDeg, 1e-3f);
  RunAnimation(camera);
  EXPECT_LT(orbit.yAxis().angleBetween(camera.m_Orbit.yAxis()).valueDegrees(), 0.02f);
  EXPECT_TRUE(IsFinite(camera.m_pNode->getPosition()));
}

TEST_F(CameraFlight, AFixedFlightWhoseViewCentreMissesDoesNotFlyAtAll) {
  for (bool immediate : {false, true}) {
    SCOPED_TRACE(immediate);
    COrbitalControlledCamera& camera = MakeActive(MissingTuning(), NorthUpOrbit(80));
    EnterFixedMode(camera);
    // Angles left from an earlier flight are not used again.
    camera.m_FlyLongitudeAngle = 1.0f;
    camera.m_FlyLatitudeAngle = 0.5f;
    const Ogre::Quaternion orbit = camera.m_Orbit;
    camera.FlyTo(GlobePoint(10, 40), 0.0f, immediate);
    EXPECT_EQ(0, camera.m_AnimationType);
    camera.Update();
    EXPECT_TRUE(SameFrame(orbit, camera.m_Orbit, 1e-5f));
    camera.LookAt(10.0f, 40.0f);
    camera.Update();
    EXPECT_TRUE(SameFrame(orbit, camera.m_Orbit, 1e-5f));
  }
}

TEST_F(CameraFlight, FixedFlightsTakeTheLargerOfTheirTwoAnglesForTheDuration) {
  const struct {
    float latitude, longitude;  // of the point; the view centre is near (0, 90)
    float duration;
  } cases[] = {
      {0.0f, 90.0f, 1.0f},  // the view centre itself: a turn of 0.01 degrees
      {0.0f, 110.0f, 20.0f / 15.0f},
      {-30.0f, 100.0f, 2.0f},
      {20.0f, 170.0f, 2.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.latitude << " " << c.longitude);
    COrbitalControlledCamera& camera = MakeActive(FlightTuning(), NorthUpOrbit(90));
    EnterFixedMode(camera);
    // The point at the view centre, or turned away from it.
    Ogre::Vector3 point = camera.GetTarget();
    point = Ogre::Quaternion(Ogre::Radian((c.longitude - 90.0f) * kDeg), kNorth) * point;
    point = Ogre::Quaternion(Ogre::Radian(-c.latitude * kDeg),
                             Ogre::Quaternion(Ogre::Radian((c.longitude - 90.0f) * kDeg), kNorth) *
                                 camera.m_Orbit.xAxis()) *
            point;
    camera.FlyTo(point, camera.m_Zoom, false);
    EXPECT_EQ(1, camera.m_AnimationType);
    EXPECT_NEAR(c.duration, camera.m_AnimationDuration, 1e-3f);
    if (c.longitude == 90.0f) {
      EXPECT_NEAR(0.01f, camera.m_FlyLongitudeAngle / kDeg, 1e-3f);
    }
    RunAnimation(camera);
    EXPECT_LT(camera.GetTarget().distance(point), 1e-3f);
  }
}

TEST_F(CameraFlight, AFixedFlightPastTheNorthLimitGoesTheOtherWayRoundTheGlobe) {
  COrbitalControlledCamera& camera = MakeActive(FlightTuning(), NorthUpOrbit(60));
  EnterFixedMode(camera);
  camera.m_FixedLimitNorth1 = 40.0f;  // at the base tilt
  // Straight north on the same meridian, so near the pole that the camera
  // would have to pass the limit to look at it from this side.
  const Ogre::Vector3 centre = camera.GetTarget();
  const Ogre::Vector3 point =
      Ogre::Quaternion(Ogre::Radian(-25.0f * kDeg), camera.m_Orbit.xAxis()) * centre;
  camera.FlyTo(point, camera.m_Zoom, false);
  EXPECT_NEAR(180.0f, std::fabs(camera.m_FlyLongitudeAngle) / kDeg, 1e-2f);
  EXPECT_NEAR(2.5f, camera.m_AnimationDuration, 1e-4f);
  RunAnimation(camera);
  EXPECT_LT(camera.GetTarget().distance(point), 1e-3f);
  // Now on the other side of the pole.
  EXPECT_LT(camera.m_Orbit.yAxis().dotProduct(Ogre::Vector3::UNIT_X), 0.0f);

  // The same step that stays inside the limit goes straight there.
  camera.SetPan(NorthUpOrbit(60));
  const Ogre::Vector3 closer =
      Ogre::Quaternion(Ogre::Radian(-10.0f * kDeg), camera.m_Orbit.xAxis()) * camera.GetTarget();
  camera.FlyTo(closer, camera.m_Zoom, false);
  EXPECT_LT(std::fabs(camera.m_FlyLongitudeAngle) / kDeg, 0.02f);
  EXPECT_NEAR(-10.0f, camera.m_FlyLatitudeAngle / kDeg, 1e-2f);
}

TEST_F(CameraFlight, WhileAnAnimationRunsFlightsTurnsAndGesturesWait) {
  COrbitalControlledCamera& camera = MakeActive(FlightTuning(), NorthUpOrbit(80));
  GiveCompass(0.2f);
  camera.LookAtAnimated(GlobePoint(10, 40), 0.0f);
  const Ogre::Quaternion to = camera.m_AnimTo;
  const float duration = camera.m_AnimationDuration;
  camera.LookAtAnimated(GlobePoint(-40, 10), 0.0f);
  camera.RotateToNorth(true);
  camera.Pan(100.0f, 100.0f);
  EXPECT_EQ(1, camera.m_AnimationType);
  EXPECT_EQ(to, camera.m_AnimTo);
  EXPECT_EQ(duration, camera.m_AnimationDuration);
  // Attaching again ends it.
  camera.Attach(m_pCamera);
  EXPECT_EQ(0, camera.m_AnimationType);
}

// ------------------------------------------------------------------ look-at

TEST_F(CameraFlight, LookAtBringsThePointToTheViewCentreAtOnce) {
  const TargetCase cases[] = {
      {"free", false, 80, 0.0f, 20, 30},
      {"free, far side", false, 80, 0.0f, -20, -120},
      {"fixed", true, 80, 0.0f, 20, 30},
      {"fixed, far side", true, 60, 0.0f, -20, -120},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.name);
    COrbitalControlledCamera& camera = MakeActive(FlightTuning(), NorthUpOrbit(c.colatitude));
    if (c.fixed) EnterFixedMode(camera);
    camera.LookAt(c.latitude, c.longitude);
    EXPECT_EQ(0, camera.m_AnimationType);
    camera.Update();
    EXPECT_LT(camera.GetTarget().distance(GlobePoint(c.latitude, c.longitude)), 1e-3f);
    if (c.fixed) ExpectNorthUp(camera.m_Orbit);
  }
}

TEST_F(CameraFlight, AFreeLookAtTurnsTheWholeViewAndEndsADrag) {
  COrbitalControlledCamera& camera = MakeActive(FlightTuning(), RolledOrbit(80, 30));
  camera.Pan(0.5f, 0.5f, true);
  camera.m_Inertia[0] = 1.0f;
  camera.m_Inertia[3] = 1.0f;
  const Ogre::Vector3 point = GlobePoint(5, 60);
  const Ogre::Quaternion turn = camera.GetTarget().getRotationTo(point);
  const Ogre::Quaternion expected = turn * camera.m_Orbit;
  camera.LookAt(point);
  EXPECT_FALSE(camera.m_Panning);
  EXPECT_FALSE(camera.IsAnimating());
  EXPECT_TRUE(SameFrame(expected, camera.m_Orbit, 1e-4f));
}

TEST_F(CameraFlight, ALookAtEndsARunningFlightButNotTheTurnIntoTheFixedMode) {
  COrbitalControlledCamera& camera = MakeActive(FlightTuning(), NorthUpOrbit(80));
  camera.LookAtAnimated(GlobePoint(-30, 10), 0.0f);
  AdvanceFrame(0.3f);
  camera.Update();
  const Ogre::Vector3 point = GlobePoint(20, 30);
  camera.LookAt(point);
  EXPECT_EQ(0, camera.m_AnimationType);
  AdvanceFrame(0.3f);
  camera.Update();
  EXPECT_LT(camera.GetTarget().distance(point), 1e-3f);

  // The turn into the fixed mode goes on; the look-at is dropped.
  GiveCompass(0.2f);
  camera.SetPan(RolledOrbit(80, 60));
  camera.SetFixedMode(true, true);
  ASSERT_EQ(2, camera.m_AnimationType);
  const Ogre::Quaternion to = camera.m_AnimTo;
  const Ogre::Quaternion start = camera.m_OrbitStart;
  camera.LookAt(GlobePoint(-20, 100));
  EXPECT_EQ(2, camera.m_AnimationType);
  EXPECT_EQ(to, camera.m_AnimTo);
  EXPECT_EQ(start, camera.m_OrbitStart);
  RunAnimation(camera);
  EXPECT_TRUE(camera.m_FixedMode);
  ExpectNorthUp(camera.m_Orbit);
}

TEST_F(CameraFlight, ALookAtWithAViewCentreOffTheGlobeChangesNothing) {
  COrbitalControlledCamera& camera = MakeActive(MissingTuning(), NorthUpOrbit(80));
  const Ogre::Quaternion orbit = camera.m_Orbit;
  camera.LookAt(GlobePoint(20, 30));
  camera.Update();
  EXPECT_TRUE(SameFrame(orbit, camera.m_Orbit, 1e-5f));
}

// ----------------------------------------------------------- turn to north

TEST_F(CameraFlight, TheTurnToNorthTurnsNinetyDegreesASecondBetweenPointThreeAndTwoSeconds) {
  const struct {
    float roll;  // degrees off north
    float duration;
  } cases[] = {{45, 0.5f}, {-45, 0.5f}, {10, 0.3f}, {90, 1.0f}, {150, 150.0f / 90.0f}, {180, 2.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.roll);
    // Looking at the view centre straight down, so that the view centre
    // is the pivot.
    Tuning tuning = FlightTuning();
    tuning["Pitch"] = 0.0f;
    tuning["MaxScalePitch"] = 0.0f;
    COrbitalControlledCamera& camera = MakeActive(tuning, RolledOrbit(70, c.roll));
    CCompass& compass = GiveCompass(0.2f);
    const Ogre::Vector3 centre = camera.GetTarget();
    camera.RotateToNorth(true);
    EXPECT_EQ(2, camera.m_AnimationType);
    EXPECT_NEAR(c.duration, camera.m_AnimationDuration, 1e-3f);
    RunAnimation(camera);
    ExpectNorthUp(camera.m_Orbit);
    EXPECT_LT(camera.GetTarget().distance(centre), 1e-3f);
    compass.Update(m_pCamera);
    EXPECT_NEAR(0.0f, compass.m_Angle, 1e-3f);
  }
}

TEST_F(CameraFlight, TheTurnToNorthEndsWithNorthUpUnderTheCompass) {
  const struct {
    const char* name;
    float colatitude, roll, scale;
    bool animated;
  } cases[] = {
      {"about the view centre", 70, 60, 0.2f, true},
      {"at once", 70, -120, 0.2f, false},
      {"tilted", 100, 30, 0.2f, true},
      {"near the pole, about the probe point", 25, 70, 1.0f, true},
      {"near the pole, at once", 25, 70, 0.2f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    COrbitalControlledCamera& camera = MakeActive(FlightTuning(), RolledOrbit(c.colatitude, c.roll));
    CCompass& compass = GiveCompass(c.scale);
    camera.RotateToNorth(c.animated);
    EXPECT_EQ(c.animated ? 2 : 0, camera.m_AnimationType);
    RunAnimation(camera);
    EXPECT_FALSE(camera.IsAnimating());
    compass.Update(m_pCamera);
    EXPECT_NEAR(0.0f, compass.m_Angle, 1e-2f);
    EXPECT_TRUE(IsFinite(camera.m_pNode->getPosition()));
  }
}

TEST_F(CameraFlight, TheTurnToNorthNeedsTheCompassAndAViewCentreOnTheGlobe) {
  {
    COrbitalControlledCamera& camera = MakeActive(FlightTuning(), RolledOrbit(70, 40));
    const Ogre::Quaternion orbit = camera.m_Orbit;
    camera.RotateToNorth(true);
    camera.RotateToNorth(false);
    EXPECT_EQ(0, camera.m_AnimationType);
    camera.Update();
    EXPECT_TRUE(SameFrame(orbit, camera.m_Orbit, 1e-5f));
    EXPECT_TRUE(ogre().log().lines().empty());
  }
  {
    COrbitalControlledCamera& camera = MakeActive(MissingTuning(), RolledOrbit(70, 40));
    GiveCompass(0.2f);
    const Ogre::Quaternion orbit = camera.m_Orbit;
    camera.RotateToNorth(true);
    EXPECT_EQ(0, camera.m_AnimationType);
    camera.Update();
    EXPECT_TRUE(SameFrame(orbit, camera.m_Orbit, 1e-5f));
    EXPECT_EQ((std::vector<std::string>{
                  "virtual void COrbitalControlledCamera::RotateToNorth(bool): Can not find "
                  "intersection."}),
              ogre().log().lines());
  }
}

TEST_F(CameraFlight, ATurnToNorthAboveAPoleHasNoDirectionAndDoesNotTurn) {
  Tuning tuning = FlightTuning();
  tuning["Pitch"] = 0.0f;
  tuning["MaxScalePitch"] = 0.0f;
  for (float colatitude : {0.0f, 180.0f}) {
    for (bool animated : {false, true}) {
      SCOPED_TRACE(testing::Message() << colatitude << " " << animated);
      COrbitalControlledCamera& camera = MakeActive(tuning, RolledOrbit(colatitude, 30));
      GiveCompass(0.2f);
      const Ogre::Quaternion orbit = camera.m_Orbit;
      camera.RotateToNorth(animated);
      EXPECT_EQ(0, camera.m_AnimationType);
      camera.Update();
      EXPECT_TRUE(IsFinite(camera.m_Orbit));
      EXPECT_TRUE(IsFinite(camera.m_pNode->getPosition()));
      EXPECT_TRUE(IsFinite(camera.m_pNode->getOrientation()));
      EXPECT_TRUE(SameFrame(orbit, camera.m_Orbit, 1e-5f));
    }
  }
}

// ---------------------------------------------------------------- fixed mode

TEST_F(CameraFlight, EnteringTheFixedModeTurnsNorthFirstAndFlipsTheModeWhenTheTurnEnds) {
  Tuning tuning = FlightTuning();
  tuning["Pitch"] = 0.0f;
  tuning["MaxScalePitch"] = 0.0f;
  COrbitalControlledCamera& camera = MakeActive(tuning, RolledOrbit(70, 45));
  CCompass& compass = GiveCompass(0.2f);
  camera.SetFixedMode(true, true);
  EXPECT_TRUE(camera.m_FixedModeRequest);
  EXPECT_EQ(2, camera.m_AnimationType);
  EXPECT_NEAR(0.5f, camera.m_AnimationDuration, 1e-3f);
  EXPECT_TRUE(compass.m_Enabled);

  AdvanceFrame(0.25f);
  camera.Update();
  EXPECT_FALSE(camera.m_FixedMode);
  // The turn cannot be cancelled.
  camera.StopAnimation();
  EXPECT_EQ(2, camera.m_AnimationType);

  AdvanceFrame(0.3f);
  camera.Update();  // the turn's last frame
  EXPECT_EQ(0, camera.m_AnimationType);
  EXPECT_FALSE(camera.m_FixedMode);
  camera.Update();  // the next frame flips the mode
  EXPECT_TRUE(camera.m_FixedMode);
  EXPECT_FALSE(camera.m_FixedModeRequest);
  EXPECT_FALSE(compass.m_Enabled);
  ExpectNorthUp(camera.m_Orbit);

  // Leaving shows the compass again at once.
  camera.SetFixedMode(false, true);
  EXPECT_TRUE(compass.m_Enabled);
  camera.Update();
  EXPECT_FALSE(camera.m_FixedMode);
}

TEST_F(CameraFlight, EnteringTheFixedModeNearTheNorthPoleAlsoMovesOutToTheLimit) {
  // The turn that enters the fixed mode ends where a plain turn to north
  // ends, but never closer to the north pole than the limit (40 degrees at
  // the base tilt here).
  const struct {
    float colatitude, roll;
    bool animated;
  } cases[] = {
      {30, 0, true},  {30, 0, false}, {30, 20, true}, {30, -20, false},
      {60, 0, true},  {60, 30, true}, {130, 30, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colatitude << " " << c.roll << " " << c.animated);
    float plain = 0.0f;
    for (bool entering : {false, true}) {
      COrbitalControlledCamera& camera =
          MakeActive(FlightTuning(), RolledOrbit(c.colatitude, c.roll));
      camera.m_FixedLimitNorth1 = 40.0f;
      GiveCompass(0.2f);
      if (entering)
        camera.SetFixedMode(true, c.animated);
      else
        camera.RotateToNorth(c.animated);
      RunAnimation(camera);
      ASSERT_EQ(entering, camera.m_FixedMode);
      ExpectNorthUp(camera.m_Orbit);
      if (!entering) {
        plain = ColatitudeDegrees(camera.m_Orbit);
        continue;
      }
      EXPECT_NEAR(std::fabs(plain) < 90.0f ? std::max(plain, 40.0f) : plain,
                  ColatitudeDegrees(camera.m_Orbit), 0.01f);
      if (c.colatitude == 30.0f) {
        EXPECT_LT(plain, 39.0f);
      }
    }
  }
}

TEST_F(CameraFlight, TheCompassShowsExactlyWhileTheCameraIsNotInTheFixedMode) {
  COrbitalControlledCamera& camera = MakeActive(FlightTuning(), NorthUpOrbit(70));
  CCompass& compass = GiveCompass(0.2f);
  camera.SetFixedMode(true, false);
  camera.Update();
  camera.Update();
  ASSERT_TRUE(camera.m_FixedMode);
  EXPECT_FALSE(compass.m_Enabled);
  compass.m_Enabled = true;
  camera.UpdateProjection();
  EXPECT_FALSE(compass.m_Enabled);
  // Another camera takes over: its views have a compass.
  camera.Detach();
  EXPECT_TRUE(compass.m_Enabled);
  camera.Attach(m_pCamera);
  EXPECT_FALSE(compass.m_Enabled);
}

}  // namespace
