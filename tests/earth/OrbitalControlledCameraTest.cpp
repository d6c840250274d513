// The user orbit camera: its tuning, the zoom model and the guards against
// tuning values the model cannot take, picking the globe, the gestures,
// coasting, stillness and the fixed (north-up) mode.
#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreMatrix4.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "CameraTestSupport.h"
#include "earth/OrbitalControlledCamera.h"

namespace {

using camera_test::CameraFixture;
using camera_test::NorthUpOrbit;
using camera_test::SameFrame;

// Multiplies degrees into radians. The tree stores angles in degrees while the camera's members
// hold radians.
constexpr float kDeg = 3.14159265358979323846f / 180.0f;
// The substring that marks a guard message in the log. GuardLines counts the lines that contain
// it.
const char* const kGuardText = "check the tuning values under \"Camera.Earth.\"";

using Tuning = std::map<std::string, float>;

// A sphere of radius 1 seen from 3 away; the zoom scale runs from 0.5 at
// zoom -1 through 1 to 4 at zoom 1, the tilt from 0 through 30 to 60
// degrees.
Tuning NormalTuning() {
  return {{"FOV", 0.8f},         {"Pitch", 30.0f},       {"MinScalePitch", 0.0f},
          {"MaxScalePitch", 60.0f}, {"OrbitRadius", 3.0f}, {"ObjectRadius", 1.0f},
          {"Scale.Min", 0.5f},   {"Scale.Mid", 1.0f},    {"Scale.Max", 4.0f}};
}

// Works on a copy: keys in changes are overwritten or added, and every other key keeps its base
// value.
Tuning With(Tuning tuning, const Tuning& changes) {
  for (const auto& [key, value] : changes) tuning[key] = value;
  return tuning;
}

// The rotation angle of q in radians, used to measure how far one step or frame turned the orbit.
float AngleOf(const Ogre::Quaternion& q) {
  Ogre::Radian angle;
  Ogre::Vector3 axis;
  q.ToAngleAxis(angle, axis);
  return angle.valueRadians();
}

bool IsFinite(const Ogre::Vector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

class OrbitCamera : public CameraFixture {
 protected:
  void TearDown() override {
    // The orbit camera is released first, before the fixture's own teardown.
    m_pOrbit.reset();
    CameraFixture::TearDown();
  }

  // A camera on a new tuning tree with the given values, initialised as
  // the scene does it; the previous camera and tree go first.
  COrbitalControlledCamera& Make(const Tuning& tuning, const std::string& suffix = "") {
    // The camera holds the raw tree pointer passed below. It has to go before the tree is replaced
    // on the next line.
    m_pOrbit.reset();
    m_pTree = std::make_unique<TuningControl>();
    // Clearing the log makes GuardLines count only messages from this camera.
    ogre().log().clear();
    for (const auto& [key, value] : tuning)
      m_pTree->GetOrCreateParameter("Camera.Earth." + key, value);
    m_pOrbit = std::make_unique<COrbitalControlledCamera>(m_pCamera, m_pTree.get());
    m_pOrbit->Init("Earth", Root(), suffix);
    return *m_pOrbit;
  }

  // The same, active, with the orbit frame set.
  COrbitalControlledCamera& MakeActive(const Tuning& tuning,
                                       const Ogre::Quaternion& orbit = Ogre::Quaternion::IDENTITY) {
    COrbitalControlledCamera& camera = Make(tuning);
    // Init does not attach (see the first tuning test), so attaching and setting the orbit frame
    // are separate steps.
    camera.Attach(m_pCamera);
    camera.SetPan(orbit);
    return camera;
  }

  size_t GuardLines() {
    size_t count = 0;
    for (const std::string& line : ogre().log().lines())
      if (line.find(kGuardText) != std::string::npos) ++count;
    return count;
  }

  std::unique_ptr<TuningControl> m_pTree;
  std::unique_ptr<COrbitalControlledCamera> m_pOrbit;
};

// ------------------------------------------------------------------ tuning

TEST_F(OrbitCamera, InitReadsTheTuningAndCreatesTheMaximumTiltFromTheBaseTilt) {
  // With MaxScalePitch missing, Init creates it from Pitch. The tree holds 30 degrees and the
  // member holds 30 * kDeg radians. At zoom 0 the scaled FOV equals the plain FOV.
  Tuning tuning = NormalTuning();
  tuning.erase("MaxScalePitch");
  COrbitalControlledCamera& camera = Make(tuning);
  EXPECT_TRUE(m_pTree->HasParameter("Camera.Earth.MaxScalePitch"));
  EXPECT_FLOAT_EQ(30.0f, m_pTree->GetOrCreateParameter("Camera.Earth.MaxScalePitch", 0).m_Value);
  EXPECT_FLOAT_EQ(30.0f * kDeg, camera.m_MaxScalePitch);
  EXPECT_FLOAT_EQ(0.8f, camera.m_FOV);
  EXPECT_FLOAT_EQ(0.8f, camera.m_ScaledFOV);
  EXPECT_FLOAT_EQ(3.0f, camera.m_OrbitRadius);
  EXPECT_FLOAT_EQ(1.0f, camera.m_ObjectRadius);
  EXPECT_FLOAT_EQ(0.5f, camera.m_ScaleMin);
  EXPECT_FLOAT_EQ(4.0f, camera.m_ScaleMax);
  EXPECT_FLOAT_EQ(0.0f, camera.m_Zoom);
  EXPECT_EQ(Root(), camera.m_pParentNode);
  // Init does not attach.
  EXPECT_FALSE(m_pCamera->isAttached());
}

TEST_F(OrbitCamera, ASuffixSelectsItsOwnTiltAndMaximumScaleCreatedFromThePlainOnes) {
  // With the suffix "Low", Init creates PitchLow and Scale.MaxLow from the plain keys (30 and 4).
  // Afterwards the camera follows only the suffixed keys: PitchLow = 12 and Scale.MaxLow = 2 take
  // effect, while Pitch = 50 does not.
  COrbitalControlledCamera& camera = Make(NormalTuning(), "Low");
  EXPECT_FLOAT_EQ(30.0f, m_pTree->GetOrCreateParameter("Camera.Earth.PitchLow", 0).m_Value);
  EXPECT_FLOAT_EQ(4.0f, m_pTree->GetOrCreateParameter("Camera.Earth.Scale.MaxLow", 0).m_Value);
  m_pTree->SetParameterValue("Camera.Earth.PitchLow", 12.0f);
  m_pTree->SetParameterValue("Camera.Earth.Scale.MaxLow", 2.0f);
  m_pTree->SetParameterValue("Camera.Earth.Pitch", 50.0f);
  EXPECT_FLOAT_EQ(12.0f * kDeg, camera.m_Pitch);
  EXPECT_FLOAT_EQ(2.0f, camera.m_ScaleMax);
}

TEST_F(OrbitCamera, TuningChangesReachTheActiveCamera) {
  // m_CurrentPitch is the tilt minus 90 degrees. For a tilt of 20 that is -70 * kDeg.
  COrbitalControlledCamera& camera = MakeActive(NormalTuning());
  m_pTree->SetParameterValue("Camera.Earth.Pitch", 20.0f);
  EXPECT_NEAR((20.0f - 90.0f) * kDeg, camera.m_CurrentPitch, 1e-6f);
  // The new FOV updates m_ScaledFOV at once, but it reaches the Ogre camera only with the next
  // SetZoom.
  m_pTree->SetParameterValue("Camera.Earth.FOV", 0.6f);
  EXPECT_FLOAT_EQ(0.6f, camera.m_ScaledFOV);
  camera.SetZoom(0.0f);
  EXPECT_NEAR(0.6f, m_pCamera->getFOVy().valueRadians(), 1e-6f);
  // At zoom 0 the distance is the orbit radius itself.
  m_pTree->SetParameterValue("Camera.Earth.OrbitRadius", 5.0f);
  EXPECT_FLOAT_EQ(5.0f, camera.m_Distance);
}

// --------------------------------------------------------------- zoom model

struct ZoomCase {
  // Each case gives the tuned Scale.Min/Mid/Max, a zoom, and the expected tilt, distance, FOV and
  // GetScale value.
  const char* name;
  float min, mid, max;
  float zoom;
  float pitchDegrees, distance, fov, scale;
};

const ZoomCase kZoomCases[] = {
    {"normal far", 0.5f, 1, 4, -1, 0, 10.242641f, 0.8f, 2.0f},
    {"normal middle", 0.5f, 1, 4, 0, 30, 3, 0.8f, 1.0f},
    {"normal near", 0.5f, 1, 4, 1, 60, 3, 0.2f, 0.25f},
    {"Min equals Mid far", 1, 1, 4, -1, 30, 3, 0.8f, 1.0f},
    {"Min equals Mid middle", 1, 1, 4, 0, 30, 3, 0.32f, 1.0f},
    {"Min equals Mid near", 1, 1, 4, 1, 30, 3, 0.2f, 0.25f},
    {"Max equals Mid far", 0.5f, 1, 1, -1, 0, 10.242641f, 0.8f, 2.0f},
    {"Max equals Mid middle", 0.5f, 1, 1, 0, 15, 4.859755f, 0.8f, 1.0f},
    {"Max equals Mid near", 0.5f, 1, 1, 1, 30, 3, 0.8f, 1.0f},
};

TEST_F(OrbitCamera, TheZoomModelGivesTiltDistanceFieldOfViewAndScale) {
  for (const ZoomCase& c : kZoomCases) {
    SCOPED_TRACE(c.name);
    COrbitalControlledCamera& camera = MakeActive(
        With(NormalTuning(), {{"Scale.Min", c.min}, {"Scale.Mid", c.mid}, {"Scale.Max", c.max}}));
    camera.SetZoom(c.zoom);
    EXPECT_NEAR(c.pitchDegrees * kDeg, camera.GetPitchForZoom(c.zoom), 1e-5f);
    EXPECT_NEAR((c.pitchDegrees - 90.0f) * kDeg, camera.m_CurrentPitch, 1e-5f);
    EXPECT_NEAR(c.distance, camera.m_Distance, 1e-4f);
    // The node sits on the orbit at the current distance from the globe's centre.
    EXPECT_NEAR(c.distance, camera.m_pNode->getPosition().length(), 1e-4f);
    EXPECT_NEAR(c.fov, camera.m_CurrentFOV, 1e-6f);
    EXPECT_NEAR(c.fov, m_pCamera->getFOVy().valueRadians(), 1e-6f);
    EXPECT_NEAR(c.scale, camera.GetScale(), 1e-6f);
    // The camera looks down at the tilt: straight at the centre at 0.
    const Ogre::Vector3 toCentre = -camera.m_pNode->getPosition().normalisedCopy();
    // The angle between the line to the centre and the view direction is the tilt itself, 0 when
    // looking straight down.
    EXPECT_NEAR(c.pitchDegrees,
                toCentre.angleBetween(m_pCamera->getDerivedDirection()).valueDegrees(), 1e-2f);
    // The near and far planes follow the distance.
    EXPECT_NEAR((c.distance - 1.0f) * 0.5f, m_pCamera->getNearClipDistance(), 1e-4f);
    EXPECT_NEAR(2.0f * c.distance, m_pCamera->getFarClipDistance(), 1e-4f);
  }
  // None of these ranges, including the degenerate ones, may trip a guard.
  EXPECT_EQ(0u, GuardLines());
}

TEST_F(OrbitCamera, AZoomScaleWidensTheFieldOfViewAtTheNextZoom) {
  COrbitalControlledCamera& camera = MakeActive(NormalTuning());
  // The zoom scale changes nothing until the next SetZoom. At zoom 1 it gives 0.8 * 1.5 / 4 = 0.3.
  camera.SetZoomScale(1.5f);
  EXPECT_NEAR(0.8f, m_pCamera->getFOVy().valueRadians(), 1e-6f);
  camera.SetZoom(1.0f);
  EXPECT_NEAR(1.2f / 4.0f, m_pCamera->getFOVy().valueRadians(), 1e-6f);
}

// -------------------------------------------------------------------- guards

struct GuardCase {
  const char* name;
  Tuning changes;
};

TEST_F(OrbitCamera, TuningValuesTheZoomModelCannotTakeAreGuardedAndLoggedOnce) {
  // Each of these tunings would otherwise produce a zero divisor, a zero or negative size, or a
  // camera inside the globe.
  const GuardCase cases[] = {
      {"distance divisor reaches 0 at zoom -1", {{"Scale.Min", 0.0f}}},
      {"middle scale 0", {{"Scale.Mid", 0.0f}}},
      {"scale range through 0", {{"Scale.Max", -1.0f}}},
      {"field of view 0", {{"FOV", 0.0f}}},
      {"orbit radius 0", {{"OrbitRadius", 0.0f}}},
      {"camera inside the globe", {{"OrbitRadius", 0.5f}}},
      {"negative orbit radius", {{"OrbitRadius", -3.0f}}},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.name);
    COrbitalControlledCamera& camera = MakeActive(With(NormalTuning(), c.changes));
    // An ASSERT failing inside the lambda ends only that sweep, not the test case.
    auto sweep = [&] {
      // 0.125 is exact in binary, so the loop visits exactly 17 zooms from -1 to 1 inclusive.
      for (float zoom = -1.0f; zoom <= 1.0f; zoom += 0.125f) {
        camera.SetZoom(zoom);
        camera.Update();
        camera.UpdateProjection();
        ASSERT_TRUE(std::isfinite(camera.m_Distance)) << zoom;
        ASSERT_TRUE(std::isfinite(camera.GetScale())) << zoom;
        const float fov = m_pCamera->getFOVy().valueRadians();
        // A vertical FOV at or beyond pi would give no usable projection, so it must lie strictly
        // between 0 and pi.
        ASSERT_TRUE(fov > 0.0f && fov < Ogre::Math::PI) << zoom << " " << fov;
        const float nearClip = m_pCamera->getNearClipDistance();
        const float farClip = m_pCamera->getFarClipDistance();
        ASSERT_GT(nearClip, 0.0f) << zoom;
        ASSERT_GT(farClip, nearClip) << zoom;
        ASSERT_TRUE(IsFinite(camera.m_pNode->getPosition())) << zoom;
        const Ogre::Matrix4& projection = m_pCamera->getProjectionMatrix();
        for (int i = 0; i < 4; ++i)
          for (int j = 0; j < 4; ++j) ASSERT_TRUE(std::isfinite(projection[i][j])) << zoom;
      }
      const Ogre::Vector3 target = camera.GetTarget();
      ASSERT_TRUE(IsFinite(target));
    };
    // The first sweep must log at least one guard line. The two later sweeps must add none, so
    // each fault is logged once per camera.
    sweep();
    const size_t lines = GuardLines();
    EXPECT_GE(lines, 1u);
    sweep();
    sweep();
    EXPECT_EQ(lines, GuardLines());
  }
}

TEST_F(OrbitCamera, SensibleTuningValuesNeverTripAGuard) {
  COrbitalControlledCamera& camera = MakeActive(NormalTuning());
  // A finer sweep (33 zooms) over a sensible tuning must stay silent.
  for (float zoom = -1.0f; zoom <= 1.0f; zoom += 0.0625f) {
    camera.SetZoom(zoom);
    camera.Update();
  }
  EXPECT_EQ(0u, GuardLines());
}

// ------------------------------------------------------------------ picking

TEST_F(OrbitCamera, TheTargetIsTheGlobePointAtTheViewCentreOnTheCamerasSide) {
  // From 3 away, the unit sphere fills asin(1/3), about 19.47 degrees, around the line to its
  // centre. So a tilt of 19 still sees the globe at the view centre, while 20 and 30 see space and
  // get ZERO.
  const struct {
    float pitchDegrees;
    bool hits;
  } cases[] = {{0, true}, {10, true}, {19, true}, {20, false}, {30, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pitchDegrees);
    COrbitalControlledCamera& camera = MakeActive(
        With(NormalTuning(), {{"Pitch", c.pitchDegrees}, {"MaxScalePitch", c.pitchDegrees}}),
        NorthUpOrbit(60));
    const Ogre::Vector3 target = camera.GetTarget();
    if (!c.hits) {
      EXPECT_EQ(Ogre::Vector3::ZERO, target);
      continue;
    }
    const Ogre::Vector3 eye = m_pCamera->getDerivedPosition();
    EXPECT_NEAR(1.0f, target.length(), 1e-4f);
    // The near side: closer than where the view grazes the sphere.
    EXPECT_LT(eye.distance(target), std::sqrt(3.0f * 3.0f - 1.0f));
    if (c.pitchDegrees == 0) {
      // At tilt 0 the view centre is the point directly under the camera, on the orbit's y axis.
      EXPECT_TRUE(target.positionEquals(camera.m_Orbit.yAxis(), 1e-4f));
    }
  }
}

TEST_F(OrbitCamera, GetStateIsTheRotationTheLastFrameMovedTheCameraBy) {
  COrbitalControlledCamera& camera = MakeActive(NormalTuning(), NorthUpOrbit(60));
  // GetState returns the address of m_FrameMotion, so the pointer stays the same while its
  // contents change each frame.
  EXPECT_EQ(&camera.m_FrameMotion, camera.GetState());
  camera.Pan(200.0f, 0.0f);  // 0.1 radians
  camera.Update();
  EXPECT_NEAR(0.1f, AngleOf(*camera.GetState()), 1e-4f);
  camera.Update();
  // The next frame has no new pan and so barely turns. The tolerance leaves room for any residual
  // motion.
  EXPECT_NEAR(0.0f, AngleOf(*camera.GetState()), 2e-3f);
}

// ---------------------------------------------------------- pans and drags

TEST_F(OrbitCamera, ARelativePanTurnsTheOrbitTowardScreenRightAndDown) {
  COrbitalControlledCamera& camera = MakeActive(NormalTuning(), NorthUpOrbit(60));
  const Ogre::Vector3 x = camera.m_Orbit.xAxis();
  const Ogre::Vector3 z = camera.m_Orbit.zAxis();
  const Ogre::Vector3 before = camera.m_Orbit.yAxis();
  camera.Pan(200.0f, 100.0f);
  camera.Update();
  const Ogre::Vector3 moved = camera.m_Orbit.yAxis() - before;
  // The orbit's y axis (the point under the camera) moves toward +x and +z of the previous frame.
  EXPECT_GT(moved.dotProduct(x), 0.0f);
  EXPECT_GT(moved.dotProduct(z), 0.0f);
  // A pan of (200, 100) turns by about 0.11 radians, inside the 0.02 tolerance around 0.1.
  EXPECT_NEAR(0.1f, before.angleBetween(camera.m_Orbit.yAxis()).valueRadians(), 0.02f);
}

TEST_F(OrbitCamera, AFixedModePanTurnsAboutTheAxisFasterAwayFromTheEquator) {
  COrbitalControlledCamera& camera =
      MakeActive(With(NormalTuning(), {{"Pitch", 0.0f}, {"MaxScalePitch", 0.0f}}));
  // The mode takes effect only at the next Update, hence the Update before the check.
  camera.SetFixedMode(true, false);
  camera.Update();
  ASSERT_TRUE(camera.m_FixedMode);
  const struct {
    float colatitude;
    float divisor;
  } cases[] = {{90, 1.0f}, {60, std::sin(60 * kDeg)}, {5, 0.2f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colatitude);
    camera.SetPan(NorthUpOrbit(c.colatitude));
    camera.Pan(100.0f, 0.0f);
    Ogre::Radian angle;
    Ogre::Vector3 axis;
    camera.m_Rotation.ToAngleAxis(angle, axis);
    EXPECT_NEAR(0.05f / c.divisor, angle.valueRadians(), 1e-4f);
    EXPECT_TRUE(axis.positionEquals(Ogre::Vector3::UNIT_Z, 1e-4f));
  }
}

TEST_F(OrbitCamera, TheFirstDragStepOnlyGrabsAndLaterStepsKeepThePointUnderTheCursor) {
  COrbitalControlledCamera& camera =
      MakeActive(With(NormalTuning(), {{"Pitch", 0.0f}, {"MaxScalePitch", 0.0f}}),
                 NorthUpOrbit(60));
  const Ogre::Quaternion orbit = camera.m_Orbit;
  // Drag coordinates are fractions of the view, 0.5 being the centre, unlike the relative pan's
  // amounts. This first step only records the grabbed globe point.
  camera.Pan(0.5f, 0.5f, true);
  EXPECT_TRUE(camera.m_Panning);
  EXPECT_TRUE(camera.m_PanGrabPoint.positionEquals(camera.GetTarget(), 1e-4f));
  EXPECT_EQ(Ogre::Quaternion::IDENTITY, camera.m_Rotation);
  camera.Update();
  EXPECT_TRUE(SameFrame(camera.m_Orbit, orbit, 1e-5f));

  const Ogre::Vector3 grabbed = camera.m_PanGrabPoint;
  AdvanceFrame(0.1f);
  camera.Pan(0.55f, 0.45f, true);
  camera.Update();
  Ogre::Sphere sphere;
  Ogre::Ray ray;
  auto hit = camera.PickGlobe(0.55f, 0.45f, sphere, ray);
  ASSERT_TRUE(hit.first);
  // After the second step, the ray through the cursor hits the same globe point that was grabbed.
  EXPECT_TRUE(ray.getPoint(hit.second).positionEquals(grabbed, 1e-3f));

  // The coasting speed is the last step over the time since the one before.
  AdvanceFrame(0.25f);
  camera.Pan(0.6f, 0.45f, true);
  const float step = AngleOf(camera.m_Rotation);
  EXPECT_GT(step, 0.0f);
  // The coasting speed is the angle of the last step divided by the 0.25 seconds since the
  // previous one.
  EXPECT_NEAR(step / 0.25f, camera.m_Inertia[0], 1e-3f);
  EXPECT_TRUE(camera.IsAnimating());

  // Letting go keeps or drops the coast.
  camera.EndPan(true);
  EXPECT_FALSE(camera.m_Panning);
  EXPECT_GT(camera.m_Inertia[0], 0.0f);
  camera.EndPan(false);
  EXPECT_EQ(0.0f, camera.m_Inertia[0]);
  EXPECT_FALSE(camera.IsAnimating());
}

TEST_F(OrbitCamera, ADragOffTheGlobeEndsTheDrag) {
  COrbitalControlledCamera& camera = MakeActive(
      With(NormalTuning(), {{"Pitch", 0.0f}, {"MaxScalePitch", 0.0f}}), NorthUpOrbit(60));
  camera.Pan(0.5f, 0.5f, true);
  camera.m_Inertia[0] = 1.0f;
  camera.m_Inertia[3] = 1.0f;
  // A drag step that misses the globe ends the drag. The flag chooses between keeping the coast
  // (true, speed 1 remains) and clearing it (false, speed 0).
  camera.Pan(0.0f, 0.0f, true);  // the corner sees space
  EXPECT_FALSE(camera.m_Panning);
  EXPECT_EQ(1.0f, camera.m_Inertia[0]);
  camera.Pan(0.5f, 0.5f, true);
  camera.Pan(0.0f, 0.0f, false);
  EXPECT_FALSE(camera.m_Panning);
  EXPECT_EQ(0.0f, camera.m_Inertia[0]);
}

// ------------------------------------------------------------ still frames

TEST_F(OrbitCamera, TheCameraIsStillAfterThresholdFramesWithoutRotation) {
  COrbitalControlledCamera& camera = MakeActive(NormalTuning(), NorthUpOrbit(60));
  camera.Pan(200.0f, 0.0f);
  EXPECT_TRUE(camera.IsMoving());
  // Pan only queues the turn, and this Update applies it, resetting the still count to 0.
  camera.Update();  // applies the pan
  EXPECT_EQ(0, camera.m_StillFrames);
  camera.Update();
  camera.Update();
  EXPECT_TRUE(camera.IsMoving());
  camera.Update();
  // The third frame without rotation makes the camera still, given a threshold of 3.
  EXPECT_FALSE(camera.IsMoving());

  // A pan of nothing is no motion.
  camera.Pan(0.0f, 0.0f);
  EXPECT_FALSE(camera.IsMoving());
  camera.Update();
  EXPECT_FALSE(camera.IsMoving());

  // IsMoving compares the count against the threshold each time it is called, and any non-zero
  // animation type counts as moving.
  camera.m_StillFramesThreshold = 10;
  EXPECT_TRUE(camera.IsMoving());
  camera.m_StillFramesThreshold = 3;
  camera.m_AnimationType = 1;
  EXPECT_TRUE(camera.IsMoving());
}

// ----------------------------------------------------------------- coasting

TEST_F(OrbitCamera, SpeedsDampByNinetyFivePercentPerSecondThenLinearlyToAStop) {
  // Above 0.1 in magnitude, a speed is scaled by 0.05 per second: 1 becomes 0.05 after 1 second.
  // At or below 0.1 it drops linearly by 0.1 per second: 0.05 becomes 0.04 after 0.1 seconds. The
  // linear drop stops at 0 and never changes sign. With dt 0 the speed is unchanged.
  const struct {
    float speed, dt, expected;
  } cases[] = {
      {1.0f, 1.0f, 0.05f},    {-1.0f, 1.0f, -0.05f},  {2.0f, 0.0f, 2.0f},
      {0.05f, 0.1f, 0.04f},   {-0.05f, 0.1f, -0.04f}, {0.1f, 0.5f, 0.05f},
      {0.05f, 1.0f, 0.0f},    {-0.05f, 1.0f, 0.0f},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(c.expected, COrbitalControlledCamera::DampSpeed(c.speed, 0.1f, c.dt), 1e-6f)
        << c.speed << " " << c.dt;
}

TEST_F(OrbitCamera, AFreeCoastLosesNinetyFivePercentOfItsSpeedInOneSecond) {
  COrbitalControlledCamera& camera = MakeActive(NormalTuning(), NorthUpOrbit(60));
  // As used here, Inertia[0] is the speed and Inertia[3] the Z part of the turn axis.
  camera.m_Inertia[0] = 1.0f;
  camera.m_Inertia[3] = 1.0f;  // about the polar axis
  AdvanceFrame(1.0f);
  camera.Update();
  EXPECT_NEAR(0.05f, camera.m_Inertia[0], 1e-5f);
  Ogre::Radian angle;
  Ogre::Vector3 axis;
  camera.m_Rotation.ToAngleAxis(angle, axis);
  // The frame turns by the speed before damping times dt: 1 rad/s for 1 s is 1 radian.
  EXPECT_NEAR(1.0f, angle.valueRadians(), 1e-5f);
  EXPECT_TRUE(axis.positionEquals(Ogre::Vector3::UNIT_Z, 1e-5f));

  // Then down to a stop, never backwards.
  float last = camera.m_Inertia[0];
  // From 0.05 the linear drop of 0.01 per 0.1-second frame reaches 0 in about five frames, well
  // within the 20 allowed.
  for (int frame = 0; frame < 20 && camera.IsAnimating(); ++frame) {
    AdvanceFrame(0.1f);
    camera.Update();
    EXPECT_LE(camera.m_Inertia[0], last);
    EXPECT_GE(camera.m_Inertia[0], 0.0f);
    last = camera.m_Inertia[0];
  }
  EXPECT_FALSE(camera.IsAnimating());
  // Once stopped, the axis component is cleared as well.
  EXPECT_EQ(0.0f, camera.m_Inertia[3]);
}

TEST_F(OrbitCamera, AFixedCoastDampsBothSpeedsAndStops) {
  COrbitalControlledCamera& camera = MakeActive(NormalTuning(), NorthUpOrbit(80));
  camera.SetFixedMode(true, false);
  camera.Update();
  ASSERT_TRUE(camera.m_FixedMode);
  // In the fixed mode, Inertia[1] and Inertia[2] act as two separate speeds.
  camera.m_Inertia[1] = 1.0f;
  camera.m_Inertia[2] = -0.05f;
  AdvanceFrame(1.0f);
  camera.Update();
  EXPECT_NEAR(0.05f, camera.m_Inertia[1], 1e-5f);
  // -0.05 is at most 0.1 in magnitude, so it falls linearly and the drop of 0.1 over 1 second
  // clamps it to 0.
  EXPECT_EQ(0.0f, camera.m_Inertia[2]);
  // No time, no change.
  AdvanceFrame(0.0f);
  camera.Update();
  EXPECT_NEAR(0.05f, camera.m_Inertia[1], 1e-5f);
  // Another second takes 0.05 down to 0 and the coast ends.
  AdvanceFrame(1.0f);
  camera.Update();
  EXPECT_FALSE(camera.IsAnimating());
}

TEST_F(OrbitCamera, StopRotationEndsCoastingAndAPendingTurn) {
  COrbitalControlledCamera& camera = MakeActive(NormalTuning(), NorthUpOrbit(60));
  camera.m_Inertia[0] = 1.0f;
  camera.m_Inertia[3] = 1.0f;
  camera.Pan(200.0f, 0.0f);
  // Clears both the coast and the queued pan, so no rotation remains.
  camera.StopRotation();
  EXPECT_FALSE(camera.IsAnimating());
  EXPECT_EQ(Ogre::Quaternion::IDENTITY, camera.m_Rotation);
}

// ------------------------------------------------------------------ twists

TEST_F(OrbitCamera, ATwistTurnsAboutTheViewCentreAndInTheFixedModeOnlyNearAPole) {
  const struct {
    bool fixed;
    float colatitude;
    float turned;  // fraction of the angle
    Ogre::Vector3 axis;
  } cases[] = {
      {false, 60, 1.0f, Ogre::Vector3::ZERO},  // about the view centre
      {true, 30, 0.0f, Ogre::Vector3::UNIT_Z},
      {true, 150, 0.0f, Ogre::Vector3::UNIT_Z},
      {true, 0, 1.0f, Ogre::Vector3::UNIT_Z},
      {true, 10, 0.6f, Ogre::Vector3::UNIT_Z},
      {true, 180, 1.0f, Ogre::Vector3::NEGATIVE_UNIT_Z},
  };
  const float angle = 0.3f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colatitude);
    COrbitalControlledCamera& camera =
        MakeActive(With(NormalTuning(), {{"Pitch", 0.0f}, {"MaxScalePitch", 0.0f}}));
    if (c.fixed) {
      camera.SetFixedMode(true, false);
      camera.Update();
      ASSERT_TRUE(camera.m_FixedMode);
    }
    camera.SetPan(NorthUpOrbit(c.colatitude));
    const Ogre::Quaternion before = camera.m_Orbit;
    const Ogre::Vector3 axis = c.axis == Ogre::Vector3::ZERO ? before.yAxis() : c.axis;
    camera.Rotate(angle, 0.5f, 0.5f);
    const Ogre::Quaternion expected =
        Ogre::Quaternion(Ogre::Radian(angle * c.turned), axis) * before;
    EXPECT_TRUE(SameFrame(camera.m_Orbit, expected, 1e-4f));
    // A twist counts as motion and resets the still count.
    EXPECT_EQ(0, camera.m_StillFrames);
  }
}

// --------------------------------------------------------------- fixed mode

TEST_F(OrbitCamera, TheFixedModeIsEnteredAtTheNextUpdateAndItsTurnCannotBeCancelled) {
  COrbitalControlledCamera& camera = MakeActive(NormalTuning(), NorthUpOrbit(60));
  camera.m_Inertia[0] = 1.0f;
  // Requesting the mode clears any coast at once, but the mode itself waits for the next Update
  // while the turn animation runs.
  camera.SetFixedMode(true, true);
  EXPECT_TRUE(camera.m_FixedModeRequest);
  EXPECT_FALSE(camera.m_FixedMode);
  EXPECT_EQ(0.0f, camera.m_Inertia[0]);
  EXPECT_TRUE(camera.IsAnimating());

  // While the turn runs it cannot be stopped, and the mode waits for it.
  camera.m_AnimationType = 2;
  // An animation of type 2 ignores StopAnimation, while type 1 (checked at the end) is stopped.
  camera.StopAnimation();
  EXPECT_EQ(2, camera.m_AnimationType);
  camera.m_AnimationType = 0;

  camera.Update();
  EXPECT_TRUE(camera.m_FixedMode);
  EXPECT_FALSE(camera.m_FixedModeRequest);
  // Asking for the mode it is in changes nothing.
  camera.SetFixedMode(true, false);
  EXPECT_FALSE(camera.m_FixedModeRequest);
  camera.SetFixedMode(false, false);
  camera.Update();
  EXPECT_FALSE(camera.m_FixedMode);

  camera.m_AnimationType = 1;
  camera.StopAnimation();
  EXPECT_EQ(0, camera.m_AnimationType);
}

TEST_F(OrbitCamera, TheLatitudeLimitsFollowTheTiltAndStayPutWithoutABaseTilt) {
  const struct {
    float pitch, maxPitch, zoom, colatitude, stepDegrees;
    bool clamped;
    float allowedDegrees;
  } cases[] = {
      // No base tilt: 0 and 180 degrees at every zoom.
      {0, 40, -1, 10, -20, true, -10},
      {0, 40, 0, 10, -20, true, -10},
      {0, 40, 1, 10, -20, true, -10},
      {0, 40, 1, 10, -5, false, -5},
      {0, 40, 1, 170, 20, true, 10},
      {0, 40, 1, 170, -20, false, -20},
      // A base tilt too small to divide by counts as none.
      {1e-30f, 40, 1, 10, -20, true, -10},
      // At the base tilt the north limit is 20 degrees, the south 150.
      {30, 60, 0, 30, -20, true, -10},
      {30, 60, 0, 30, -5, false, -5},
      {30, 60, 0, 140, 20, true, 10},
      // Without tilt (zoom -1 here) the limits are 0 and 180 again.
      {30, 60, -1, 30, -20, false, -20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pitch << " " << c.zoom << " " << c.colatitude << " "
                                    << c.stepDegrees);
    COrbitalControlledCamera& camera = MakeActive(
        With(NormalTuning(), {{"Pitch", c.pitch}, {"MaxScalePitch", c.maxPitch}}));
    camera.SetZoom(c.zoom);
    camera.SetPan(NorthUpOrbit(c.colatitude));
    float allowed = 0.0f;
    // Passing nullptr as the out value must give the same answer without writing anything.
    EXPECT_EQ(c.clamped, camera.ClampLatitudeStep(c.stepDegrees * kDeg, &allowed));
    EXPECT_NEAR(c.allowedDegrees * kDeg, allowed, 1e-4f);
    EXPECT_EQ(c.clamped, camera.ClampLatitudeStep(c.stepDegrees * kDeg, nullptr));
  }
}

// --------------------------------------------------- poses and activation

TEST_F(OrbitCamera, APoseGivesTheDirectionAndTheCameraKeepsItsDistanceAndTilt) {
  COrbitalControlledCamera& camera = Make(NormalTuning());
  const Ogre::Vector3 position(2, 10, 4);
  // The pose's position sets only the direction from the centre. The distance (3), tilt (-60
  // degrees current pitch), near and far planes (1 and 6) and FOV all come from the tuning at zoom
  // 0.
  const Ogre::Quaternion orientation(Ogre::Degree(25), Ogre::Vector3(1, 1, 0).normalisedCopy());
  camera.SetPose(m_pCamera, position, orientation);
  EXPECT_EQ(camera.m_pNode, m_pCamera->getParentSceneNode());
  const Ogre::Vector3 y = position.normalisedCopy();
  EXPECT_TRUE(camera.m_Orbit.yAxis().positionEquals(y, 1e-5f));
  // Screen-up as close to the pose's as the new direction allows.
  const Ogre::Vector3 z = camera.m_Orbit.zAxis();
  EXPECT_NEAR(0.0f, z.dotProduct(y), 1e-5f);
  // The new z axis lies in the plane of the radius and the pose's z, and on the same side as the
  // pose's z.
  EXPECT_NEAR(0.0f, z.crossProduct(orientation.zAxis()).dotProduct(y), 1e-5f);
  EXPECT_GT(z.dotProduct(orientation.zAxis()), 0.0f);
  EXPECT_NEAR(3.0f, camera.m_pNode->getPosition().length(), 1e-4f);
  EXPECT_NEAR((30.0f - 90.0f) * kDeg, camera.m_CurrentPitch, 1e-5f);
  EXPECT_NEAR(1.0f, m_pCamera->getNearClipDistance(), 1e-5f);
  EXPECT_NEAR(6.0f, m_pCamera->getFarClipDistance(), 1e-5f);
  EXPECT_NEAR(0.8f, m_pCamera->getFOVy().valueRadians(), 1e-6f);
}

TEST_F(OrbitCamera, APoseAtTheCentreOrAlongTheRadiusKeepsAUsableFrame) {
  COrbitalControlledCamera& camera = Make(NormalTuning());
  // A position at the centre has no direction, yet the node must still end up finite and 3 away.
  camera.SetPose(m_pCamera, Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
  EXPECT_TRUE(IsFinite(camera.m_pNode->getPosition()));
  EXPECT_NEAR(3.0f, camera.m_pNode->getPosition().length(), 1e-4f);
  // Looking straight along the radius: the pose's Z is the radius itself.
  camera.SetPose(m_pCamera, Ogre::Vector3(0, 0, 10), Ogre::Quaternion::IDENTITY);
  EXPECT_TRUE(camera.m_Orbit.yAxis().positionEquals(Ogre::Vector3::UNIT_Z, 1e-5f));
  EXPECT_NEAR(0.0f, camera.m_Orbit.zAxis().dotProduct(Ogre::Vector3::UNIT_Z), 1e-5f);
  EXPECT_NEAR(1.0f, camera.m_Orbit.zAxis().length(), 1e-5f);
}

TEST_F(OrbitCamera, APendingModeChangeTakesEffectWithAPose) {
  COrbitalControlledCamera& camera = Make(NormalTuning());
  // With the mode only requested and an animation of type 2 running, SetPose applies the mode
  // anyway and ends the animation.
  camera.SetFixedMode(true, false);
  camera.m_AnimationType = 2;
  camera.SetPose(m_pCamera, Ogre::Vector3(0, 10, 0), Ogre::Quaternion::IDENTITY);
  EXPECT_TRUE(camera.m_FixedMode);
  EXPECT_FALSE(camera.m_FixedModeRequest);
  EXPECT_EQ(0, camera.m_AnimationType);
}

TEST_F(OrbitCamera, DetachingKeepsTheAnimationAndLeavesAnOgreCameraTakenByAnother) {
  COrbitalControlledCamera& camera = MakeActive(NormalTuning());
  camera.m_AnimationType = 1;
  // Detaching leaves the animation type as it was.
  camera.Detach();
  EXPECT_EQ(1, camera.m_AnimationType);
  EXPECT_FALSE(m_pCamera->isAttached());
  Ogre::SceneNode* other = Root()->createChildSceneNode("Other");
  other->attachObject(m_pCamera);
  // The Ogre camera now belongs to another node, so a second Detach must not take it from there.
  camera.Detach();
  EXPECT_EQ(other, m_pCamera->getParentSceneNode());
}

TEST_F(OrbitCamera, AttachingStopsCoastingAndAnimationAndAppliesTheProjection) {
  COrbitalControlledCamera& camera = Make(NormalTuning());
  camera.m_Inertia[0] = 1.0f;
  camera.m_AnimationType = 1;
  m_pCamera->setFOVy(Ogre::Radian(1.5f));
  // Attaching clears the animation and the coast, and replaces the 1.5 FOV with the tuned 0.8 and
  // near/far planes 1 and 6.
  camera.Attach(m_pCamera);
  EXPECT_EQ(0, camera.m_AnimationType);
  EXPECT_EQ(0.0f, camera.m_Inertia[0]);
  EXPECT_NEAR(0.8f, m_pCamera->getFOVy().valueRadians(), 1e-6f);
  EXPECT_NEAR(1.0f, m_pCamera->getNearClipDistance(), 1e-5f);
  EXPECT_NEAR(6.0f, m_pCamera->getFarClipDistance(), 1e-5f);
  EXPECT_FALSE(camera.IsBusy());
}

}  // namespace
