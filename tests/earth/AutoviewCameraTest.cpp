// The automatic tour camera: its tuning, projection and guards against
// tuning values it cannot take, the forward motion, the random turns, the
// sway, the tour speed, activation and the hand-over through the camera
// manager.
#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CameraTestSupport.h"
#include "earth/AutoviewCamera.h"
#include "earth/OrbitalControlledCamera.h"
#include "platform/Random.h"

namespace {

using camera_test::CameraFixture;
using camera_test::SameFrame;

// Angles in the tuning are given in degrees, and the camera stores them in radians, so
// expectations multiply by kDeg; for example, 10 degrees becomes about 0.1745.
constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg = kPi / 180.0f;

using Tuning = std::map<std::string, float>;

// A globe of radius 1 seen from 3 away, with the scene's turn and speed
// values.
Tuning NormalTuning() {
  // The turn times and angle speeds count in tour time, which is frame time multiplied by the tour
  // speed. Both first pauses, 100 to 120 units, outlast every motion test run on this tuning, so
  // the course does not turn in those tests.
  return {{"Camera.Earth.OrbitRadius", 3.0f},    {"Camera.Earth.ObjectRadius", 1.0f},
          {"Camera.Earth.FOV", 0.8f},            {"AutoViewChangeDirMinTime", 100.0f},
          {"AutoViewChangeDirMaxTime", 120.0f},  {"AutoViewChangeDirMinAngle", 10.0f},
          {"AutoViewChangeDirMaxAngle", 60.0f},  {"AutoViewChangeDirAngleSpeed", 0.05f},
          {"AutoViewMoveAngleSpeed", 0.01f}};
}

// Works on its own copy of the base tuning. Each change either replaces the key's value or adds a
// new key, so a case only has to list what differs.
Tuning With(Tuning tuning, const Tuning& changes) {
  for (const auto& [key, value] : changes) tuning[key] = value;
  return tuning;
}

bool IsFinite(const Ogre::Vector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool IsFinite(const Ogre::Quaternion& q) {
  return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// The result is in radians. The motion tests compare it directly with move speed times tour time.
float AngleBetween(const Ogre::Vector3& a, const Ogre::Vector3& b) {
  return a.angleBetween(b).valueRadians();
}

class TourCamera : public CameraFixture {
 protected:
  // The tour is built from the tree's raw pointer, so it is destroyed first, and both go before
  // the fixture's own teardown.
  void TearDown() override {
    m_pTour.reset();
    m_pTree.reset();
    CameraFixture::TearDown();
  }

  // A tour camera made as the scene makes it: the constructor's keys, the
  // two links of the scene, the tour speed and a random start. The previous
  // camera and tree go first.
  CEarthAutoviewCamera& Make(const Tuning& tuning = NormalTuning(), float scaleMid = 1.0f,
                             float speed = 1.0f) {
    // The old tour is destroyed before its tree is replaced, so it never holds a pointer to a
    // destroyed tree.
    m_pTour.reset();
    m_pTree = std::make_unique<TuningControl>();
    // Clears the log so that LinesWith and the log checks see only the messages of this
    // construction and what follows.
    ogre().log().clear();
    for (const auto& [key, value] : tuning) m_pTree->GetOrCreateParameter(key, value);
    // The constructor reads only the orbit, object and field-of-view keys and the built-in turn
    // values. The scene's links below then overwrite the turn and move values.
    m_pTour = std::make_unique<CEarthAutoviewCamera>(m_pCamera, m_pTree.get(),
                                                     "Camera.Earth.FOV", scaleMid);
    CEarthAutoviewCamera* tour = m_pTour.get();
    // The speed is set before the turn link fires, so the pause the link restarts already counts
    // at this speed.
    SetSpeed(*tour, speed);
    // The five keys reach SetChangeDirParameters in this order: min time, max time, min angle, max
    // angle and angle speed. The test that ends a running turn calls it directly in the same
    // order.
    tour->AddParameterLink("AutoViewChangeDirMinTime", "AutoViewChangeDirMaxTime",
                           "AutoViewChangeDirMinAngle", "AutoViewChangeDirMaxAngle",
                           "AutoViewChangeDirAngleSpeed",
                           [tour](float a, float b, float c, float d, float e) {
                             tour->SetChangeDirParameters(a, b, c, d, e);
                           });
    // Reads the key with 0.01 as its default, creating the key in a tuning that lacks it, before
    // the link below writes it into m_MoveAngleSpeed.
    tour->GetParameter("AutoViewMoveAngleSpeed", 0.01f);
    tour->AddParameterLink("AutoViewMoveAngleSpeed",
                           [tour](float v) { tour->m_MoveAngleSpeed = v; });
    // Draws a random orbit frame from the plat random sequence. The Randomize test shows this also
    // leaves the base class's unsupported-Rotate message in the log.
    tour->Randomize();
    return *tour;
  }

  // The same, attached.
  CEarthAutoviewCamera& MakeActive(const Tuning& tuning = NormalTuning(), float scaleMid = 1.0f,
                                   float speed = 1.0f) {
    CEarthAutoviewCamera& tour = Make(tuning, scaleMid, speed);
    tour.Attach(m_pCamera);
    return tour;
  }

  // The tour clock drives the motion and sway, while the direction timer drives the pauses. Both
  // must get the same speed, or the turns would fall out of step with the forward motion.
  static void SetSpeed(CEarthAutoviewCamera& tour, float speed) {
    tour.m_Clock.SetSpeed(speed);
    tour.m_DirectionTimer.SetSpeed(speed);
  }

  // Frames of the given length, each followed by the camera's update.
  void Run(CEarthAutoviewCamera& tour, int frames, float seconds) {
    // Every frame is advanced before its Update, so each Update sees a frame of the given length.
    // At speed 1, 20 frames of 0.1 make 2 units of tour time.
    for (int i = 0; i < frames; ++i) {
      AdvanceFrame(seconds);
      tour.Update();
    }
  }

  void ExpectUsableProjection() {
    const float fov = m_pCamera->getFOVy().valueRadians();
    // A field of view must lie strictly between 0 and pi. The clip pair must be positive and
    // ordered, which the unusable-tuning cases rely on before and after their frames.
    EXPECT_TRUE(std::isfinite(fov) && fov > 0.0f && fov < kPi) << fov;
    const float nearClip = m_pCamera->getNearClipDistance();
    const float farClip = m_pCamera->getFarClipDistance();
    EXPECT_TRUE(std::isfinite(nearClip) && nearClip > 0.0f) << nearClip;
    EXPECT_TRUE(std::isfinite(farClip) && farClip > nearClip) << nearClip << " " << farClip;
  }

  // Counts log lines that contain the text anywhere. This is how the tests check that a warning
  // appears exactly once and is not repeated every frame.
  size_t LinesWith(const std::string& text) {
    size_t count = 0;
    for (const std::string& line : ogre().log().lines())
      if (line.find(text) != std::string::npos) ++count;
    return count;
  }

  std::unique_ptr<TuningControl> m_pTree;
  std::unique_ptr<CEarthAutoviewCamera> m_pTour;
};

// ------------------------------------------------------------ construction

TEST_F(TourCamera, TheConstructorReadsItsKeysAndStartsWithAFrozenFirstPause) {
  // Builds the camera by hand without the scene's links, so only what the constructor itself reads
  // and sets up is checked.
  m_pTree = std::make_unique<TuningControl>();
  for (const auto& [key, value] : NormalTuning()) m_pTree->GetOrCreateParameter(key, value);
  // The scene's turn values are not linked here: the constructor's own hold.
  CEarthAutoviewCamera tour(m_pCamera, m_pTree.get(), "Camera.Earth.FOV", 2.0f);
  EXPECT_FLOAT_EQ(3.0f, tour.m_OrbitRadius);
  EXPECT_FLOAT_EQ(1.0f, tour.m_ObjectRadius);
  // The stored field of view is the tuned 0.8 divided by the mid scale 2.
  EXPECT_FLOAT_EQ(0.4f, tour.m_FOV);
  EXPECT_FLOAT_EQ(100.0f, tour.m_ChangeDirMinTime);
  EXPECT_FLOAT_EQ(120.0f, tour.m_ChangeDirMaxTime);
  EXPECT_FLOAT_EQ(10.0f * kDeg, tour.m_ChangeDirMinAngle);
  EXPECT_FLOAT_EQ(60.0f * kDeg, tour.m_ChangeDirMaxAngle);
  EXPECT_FLOAT_EQ(0.05f, tour.m_ChangeDirAngleSpeed);
  EXPECT_FLOAT_EQ(0.01f, tour.m_MoveAngleSpeed);
  EXPECT_FLOAT_EQ(0.0f, tour.m_TurnRemaining);
  EXPECT_TRUE(tour.m_Orbit == Ogre::Quaternion::IDENTITY);

  // The direction timer starts paused, with speed 0 and saved speed 1. The activation tests show
  // that Attach restores the saved speed and Detach freezes it again.
  EXPECT_TRUE(tour.m_DirectionTimer.m_Paused);
  EXPECT_FLOAT_EQ(0.0f, tour.m_DirectionTimer.m_Speed);
  EXPECT_FLOAT_EQ(1.0f, tour.m_DirectionTimer.m_SavedSpeed);
  // The first pause is drawn between the min and max times and stored as a negative time that
  // counts up towards 0. Here it lies between -120 and -100.
  EXPECT_LE(tour.m_DirectionTimer.m_Time, -100.0f);
  EXPECT_GE(tour.m_DirectionTimer.m_Time, -120.0f);

  // The sway phases are cumulative: the yaw phase is drawn in [10, 1000], and each of the pitch
  // and roll phases adds another draw from that range to the previous one.
  EXPECT_GE(tour.m_YawPhase, 10.0f);
  EXPECT_LE(tour.m_YawPhase, 1000.0f);
  EXPECT_GE(tour.m_PitchPhase - tour.m_YawPhase, 10.0f);
  EXPECT_LE(tour.m_PitchPhase - tour.m_YawPhase, 1000.0f);
  EXPECT_GE(tour.m_RollPhase - tour.m_PitchPhase, 10.0f);
  EXPECT_LE(tour.m_RollPhase - tour.m_PitchPhase, 1000.0f);
  // Construction leaves the Ogre camera unattached; only Attach or SetPose takes it over.
  EXPECT_FALSE(m_pCamera->isAttached());

  // Later tree changes still reach the camera through the constructor's own links. The field of
  // view is still divided by the mid scale: 1.0 / 2 gives 0.5.
  m_pTree->SetParameterValue("Camera.Earth.FOV", 1.0f);
  m_pTree->SetParameterValue("Camera.Earth.OrbitRadius", 5.0f);
  EXPECT_FLOAT_EQ(0.5f, tour.m_FOV);
  EXPECT_FLOAT_EQ(5.0f, tour.m_OrbitRadius);
}

TEST_F(TourCamera, TheSceneLinksSetTheTurnsAndTheForwardSpeed) {
  CEarthAutoviewCamera& tour = Make(With(NormalTuning(), {{"AutoViewChangeDirMinTime", 5.0f},
                                                          {"AutoViewChangeDirMaxTime", 7.0f},
                                                          {"AutoViewChangeDirMinAngle", 20.0f},
                                                          {"AutoViewChangeDirMaxAngle", 40.0f},
                                                          {"AutoViewChangeDirAngleSpeed", 0.2f},
                                                          {"AutoViewMoveAngleSpeed", 0.03f}}));
  // The linked values replace the constructor's values. The two angles again arrive in degrees and
  // are stored in radians.
  EXPECT_FLOAT_EQ(5.0f, tour.m_ChangeDirMinTime);
  EXPECT_FLOAT_EQ(7.0f, tour.m_ChangeDirMaxTime);
  EXPECT_FLOAT_EQ(20.0f * kDeg, tour.m_ChangeDirMinAngle);
  EXPECT_FLOAT_EQ(40.0f * kDeg, tour.m_ChangeDirMaxAngle);
  EXPECT_FLOAT_EQ(0.2f, tour.m_ChangeDirAngleSpeed);
  EXPECT_FLOAT_EQ(0.03f, tour.m_MoveAngleSpeed);
  // The new pause counts from the new range.
  EXPECT_LE(tour.m_DirectionTimer.m_Time, -5.0f);
  EXPECT_GE(tour.m_DirectionTimer.m_Time, -7.0f);
}

// The tour reports itself as always animating and moving, never busy. It has a zero target and
// unit scale, and GetState throws because it has no savable state.
TEST_F(TourCamera, ItAlwaysAnimatesHasNoTargetNoStateAndNoGestures) {
  CEarthAutoviewCamera& tour = MakeActive();
  EXPECT_TRUE(tour.IsAnimating());
  EXPECT_TRUE(tour.IsMoving());
  EXPECT_FALSE(tour.IsBusy());
  EXPECT_TRUE(tour.GetTarget() == Ogre::Vector3::ZERO);
  EXPECT_FLOAT_EQ(1.0f, tour.GetScale());
  EXPECT_THROW(tour.GetState(), CUnsupportedCameraOperation);

  const Ogre::Vector3 position = tour.m_pNode->getPosition();
  const Ogre::Quaternion orientation = tour.m_pNode->getOrientation();
  const Ogre::Quaternion orbit = tour.m_Orbit;
  // Clears the log so the two message checks below see only the gesture calls.
  ogre().log().clear();
  // Every user gesture is ignored: the node, its orientation and the orbit frame below compare
  // exactly equal afterwards.
  tour.SetZoom(1.0f);
  tour.UpdatePosition();
  tour.Rotate(0.5f, 0.5f, 0.5f);
  tour.Pan(0.1f, 0.1f);
  tour.LookAt(10.0f, 20.0f);
  tour.SetPan(Ogre::Quaternion(Ogre::Degree(30), Ogre::Vector3::UNIT_X));
  EXPECT_TRUE(tour.m_pNode->getPosition() == position);
  EXPECT_TRUE(tour.m_pNode->getOrientation() == orientation);
  EXPECT_TRUE(tour.m_Orbit == orbit);
  // Rotate and SetPan end in the base CEarthCamera versions, which log their signatures; the other
  // gestures are checked only for having no effect.
  EXPECT_TRUE(ogre().log().contains("virtual void CEarthCamera::Rotate(float, float, float)"));
  EXPECT_TRUE(ogre().log().contains("virtual void CEarthCamera::SetPan(Ogre::Quaternion)"));
}

// -------------------------------------------------------------- projection

TEST_F(TourCamera, AttachAppliesTheFieldOfViewAndClipDistances) {
  CEarthAutoviewCamera& tour = Make(NormalTuning(), 2.0f);
  tour.Attach(m_pCamera);
  EXPECT_EQ(tour.m_pNode, m_pCamera->getParentSceneNode());
  // With mid scale 2 the projection is 0.8 / 2 = 0.4. For orbit radius 3 and globe radius 1 the
  // clip pair is (1, 6).
  EXPECT_FLOAT_EQ(0.4f, m_pCamera->getFOVy().valueRadians());
  EXPECT_FLOAT_EQ(1.0f, m_pCamera->getNearClipDistance());
  EXPECT_FLOAT_EQ(6.0f, m_pCamera->getFarClipDistance());
  CEarthCamera::ClipDistances clip(0.0f, 0.0f);
  // UpdateClipDistances writes the same pair into the caller's pair, overwriting the zeros.
  tour.UpdateClipDistances(clip);
  EXPECT_FLOAT_EQ(1.0f, clip.first);
  EXPECT_FLOAT_EQ(6.0f, clip.second);

  // The zoom scale multiplies the stored field of view while attached: 0.4 × 1.5 = 0.6.
  tour.SetZoomScale(1.5f);
  EXPECT_FLOAT_EQ(0.6f, m_pCamera->getFOVy().valueRadians());
}

TEST_F(TourCamera, AZoomScaleSetWhileInactiveWaitsForTheNextAttach) {
  CEarthAutoviewCamera& tour = Make();
  // A different value is put on the Ogre camera first, so the test can tell whether SetZoomScale
  // touched it while inactive.
  m_pCamera->setFOVy(Ogre::Radian(1.2f));
  tour.SetZoomScale(0.5f);
  EXPECT_FLOAT_EQ(1.2f, m_pCamera->getFOVy().valueRadians());
  tour.Attach(m_pCamera);
  // On Attach the stored zoom scale is applied: 0.8 × 0.5 = 0.4.
  EXPECT_FLOAT_EQ(0.4f, m_pCamera->getFOVy().valueRadians());
}

// Tuning values the formulas divide by or take as distances: whatever they
// are, nothing undefined reaches the node or the Ogre camera, the clip
// distances stay positive and ordered and the camera stays at a finite place.
struct UnusableCase {
  const char* name;
  Tuning changes;
  // Passed to the constructor; 0 is one of the guarded values.
  float scaleMid;
  // Applied after SetPose, so a zoom of 0 reaches an attached camera.
  float zoomScale;
};

TEST_F(TourCamera, UnusableTuningNeverReachesTheNodeOrTheOgreCamera) {
  const std::vector<UnusableCase> cases = {
      {"mid scale 0", {}, 0.0f, 1.0f},
      {"field of view 0", {{"Camera.Earth.FOV", 0.0f}}, 1.0f, 1.0f},
      {"field of view beyond pi", {{"Camera.Earth.FOV", 4.0f}}, 1.0f, 1.0f},
      {"negative field of view", {{"Camera.Earth.FOV", -0.5f}}, 1.0f, 1.0f},
      {"zoom scale 0", {}, 1.0f, 0.0f},
      {"orbit radius 0", {{"Camera.Earth.OrbitRadius", 0.0f}}, 1.0f, 1.0f},
      {"all radii 0", {{"Camera.Earth.OrbitRadius", 0.0f}, {"Camera.Earth.ObjectRadius", 0.0f}},
       1.0f, 1.0f},
      {"globe larger than the orbit", {{"Camera.Earth.ObjectRadius", 5.0f}}, 1.0f, 1.0f},
      {"turn angle speed 0",
       {{"AutoViewChangeDirMinTime", 1.0f}, {"AutoViewChangeDirMaxTime", 1.0f},
        {"AutoViewChangeDirAngleSpeed", 0.0f}},
       1.0f, 1.0f},
      {"turn angle speed beyond the float range",
       {{"AutoViewChangeDirMinTime", 1.0f}, {"AutoViewChangeDirMaxTime", 1.0f},
        {"AutoViewChangeDirAngleSpeed", 1e38f}},
       1.0f, 1.0f},
      {"pause times 0", {{"AutoViewChangeDirMinTime", 0.0f}, {"AutoViewChangeDirMaxTime", 0.0f}},
       1.0f, 1.0f},
      {"every turn value 0",
       {{"AutoViewChangeDirMinTime", 0.0f}, {"AutoViewChangeDirMaxTime", 0.0f},
        {"AutoViewChangeDirMinAngle", 0.0f}, {"AutoViewChangeDirMaxAngle", 0.0f},
        {"AutoViewChangeDirAngleSpeed", 0.0f}},
       1.0f, 1.0f},
      {"negative turn angles",
       {{"AutoViewChangeDirMinTime", 0.5f}, {"AutoViewChangeDirMaxTime", 0.5f},
        {"AutoViewChangeDirMinAngle", -30.0f}, {"AutoViewChangeDirMaxAngle", -10.0f}},
       1.0f, 1.0f},
      {"move speed 0", {{"AutoViewMoveAngleSpeed", 0.0f}}, 1.0f, 1.0f},
  };
  for (const UnusableCase& c : cases) {
    SCOPED_TRACE(c.name);
    CEarthAutoviewCamera& tour = Make(With(NormalTuning(), c.changes), c.scaleMid);
    // SetPose also attaches the camera and starts it at distance 10 on +Z, so the first frame
    // already runs through every guard.
    tour.SetPose(m_pCamera, Ogre::Vector3(0, 0, 10), Ogre::Quaternion::IDENTITY);
    tour.SetZoomScale(c.zoomScale);
    ExpectUsableProjection();
    // 200 frames of 0.1 make 20 units of tour time. Cases with pauses of 0, 0.5 or 1 run several
    // pause and turn cycles in that span.
    for (int frame = 0; frame < 200; ++frame) {
      AdvanceFrame(0.1f);
      tour.Update();
      const Ogre::Vector3 position = m_pCamera->getDerivedPosition();
      const Ogre::Quaternion orientation = m_pCamera->getDerivedOrientation();
      ASSERT_TRUE(IsFinite(position)) << "frame " << frame;
      ASSERT_TRUE(IsFinite(orientation)) << "frame " << frame;
      // A rotation must stay a unit quaternion; a division by zero in a turn or a degenerate axis
      // would show here as NaN or a wrong norm.
      ASSERT_NEAR(1.0f, orientation.Norm(), 1e-4f) << "frame " << frame;
    }
    ExpectUsableProjection();
  }
}

// A mid scale of 0 would divide the field of view by zero, so the tuned 0.8 is kept unscaled
// instead.
TEST_F(TourCamera, AMidScaleOf0LeavesTheFieldOfViewUnscaledAndIsLoggedOnce) {
  CEarthAutoviewCamera& tour = Make(NormalTuning(), 0.0f);
  EXPECT_FLOAT_EQ(0.8f, tour.m_FOV);
  // Exactly one line confirms the warning is written once at construction, not on every frame.
  EXPECT_EQ(1u, LinesWith("the field of view's scale is 0"));
}

// With pause 1 and angle speed 0, a turn would never end. 15 frames cover 1.5 units, so the first
// turn comes due, is dropped with one "cannot run" message, and the next pause begins.
TEST_F(TourCamera, ATurnWithoutSpeedIsDroppedAndTheNextPauseStarts) {
  CEarthAutoviewCamera& tour =
      MakeActive(With(NormalTuning(), {{"AutoViewChangeDirMinTime", 1.0f},
                                       {"AutoViewChangeDirMaxTime", 1.0f},
                                       {"AutoViewChangeDirAngleSpeed", 0.0f},
                                       {"AutoViewMoveAngleSpeed", 0.0f}}));
  const Ogre::Quaternion orbit = tour.m_Orbit;
  Run(tour, 15, 0.1f);
  EXPECT_FLOAT_EQ(0.0f, tour.m_TurnRemaining);
  EXPECT_LT(tour.m_DirectionTimer.GetElapsed(), 0.0f);
  EXPECT_TRUE(SameFrame(orbit, tour.m_Orbit, 1e-5f));
  EXPECT_EQ(1u, LinesWith("cannot run"));
}

// ------------------------------------------------------------------ motion

TEST_F(TourCamera, TheTourMovesAtItsDistanceWithAUnitOrientation) {
  CEarthAutoviewCamera& tour = MakeActive();
  const Ogre::Quaternion start = m_pCamera->getDerivedOrientation();
  const Ogre::Vector3 startPosition = m_pCamera->getDerivedPosition();
  // With the first pause at least 100 units long, these 10 units contain no turn, only forward
  // motion and sway.
  for (int frame = 0; frame < 100; ++frame) {
    AdvanceFrame(0.1f);
    tour.Update();
    ASSERT_NEAR(1.0f, tour.m_pNode->getOrientation().Norm(), 1e-5f);
    ASSERT_NEAR(1.0f, tour.m_Orbit.Norm(), 1e-5f);
    ASSERT_NEAR(3.0f, m_pCamera->getDerivedPosition().length(), 1e-4f);
  }
  // The orientation changes through the sway even though no turn happens. The position moves along
  // the course, up to 0.01 × 10 = 0.1 rad.
  EXPECT_FALSE(SameFrame(start, m_pCamera->getDerivedOrientation(), 1e-3f));
  EXPECT_GT(AngleBetween(startPosition, m_pCamera->getDerivedPosition()), 0.005f);
}

TEST_F(TourCamera, TheCameraMovesTowardMinusZOfItsFrameAtTheMoveSpeed) {
  // A faster forward speed of 0.05 rad per unit makes the 2-unit run move 0.1 rad.
  CEarthAutoviewCamera& tour = MakeActive(With(NormalTuning(), {{"AutoViewMoveAngleSpeed", 0.05f}}));
  const Ogre::Quaternion orbit = tour.m_Orbit;
  Run(tour, 20, 0.1f);  // 2 units of tour time, far from the first turn
  const Ogre::Vector3 y = tour.m_Orbit.yAxis();
  // 0.05 rad per unit × 2 units = 0.1 rad between the old and new radius direction.
  EXPECT_NEAR(0.1f, AngleBetween(orbit.yAxis(), y), 1e-4f);
  // The radius moves toward the frame's -Z axis, so its change has a negative dot product with the
  // starting Z axis.
  EXPECT_LT((y - orbit.yAxis()).dotProduct(orbit.zAxis()), 0.0f);
  // A great circle: the frame's X axis does not change.
  EXPECT_TRUE(tour.m_Orbit.xAxis().positionEquals(orbit.xAxis(), 1e-4f));
  // The node sits on the frame's Y axis at the orbit radius 3; the frame's Y axis is the direction
  // from the globe centre.
  EXPECT_TRUE(tour.m_pNode->getPosition().positionEquals(y * 3.0f, 1e-4f));
}

TEST_F(TourCamera, TheNodeIsTheOrbitTurnedByHeadingTiltAndRollInThatOrder) {
  CEarthAutoviewCamera& tour = MakeActive();
  // 3 units of tour time, still inside the first pause, so the orbit frame only moves forward.
  Run(tour, 30, 0.1f);
  const float t = tour.m_Clock.GetElapsed();
  // The roll is a linear drift of time plus its phase, at -0.00666 rad per unit, unlike the
  // bounded yaw checked next.
  EXPECT_NEAR(-(t + tour.m_RollPhase) * 0.00666f, tour.m_Roll, 1e-4f);
  EXPECT_LE(std::fabs(tour.m_Yaw), 45.0f * kDeg);
  // The tilt stays within 5 degrees of -1.15 rad while the sway runs.
  EXPECT_NEAR(-1.15f, tour.m_PitchAngle, 5.0f * kDeg);
  // The node's orientation is the orbit frame followed by yaw about Y, tilt about X and roll about
  // Z. Changing the order would give a different frame, which the comparison below would catch.
  const Ogre::Quaternion expected =
      tour.m_Orbit * Ogre::Quaternion(Ogre::Radian(tour.m_Yaw), Ogre::Vector3::UNIT_Y) *
      Ogre::Quaternion(Ogre::Radian(tour.m_PitchAngle), Ogre::Vector3::UNIT_X) *
      Ogre::Quaternion(Ogre::Radian(tour.m_Roll), Ogre::Vector3::UNIT_Z);
  EXPECT_TRUE(SameFrame(expected, tour.m_pNode->getOrientation(), 1e-4f));
}

TEST_F(TourCamera, AtSpeed0EverythingStandsStill) {
  // Pause 0.5 and a fixed 30-degree turn at the default 0.05 rad per unit, so the turn lasts about
  // 10.5 units and begins 0.5 units in.
  CEarthAutoviewCamera& tour =
      MakeActive(With(NormalTuning(), {{"AutoViewChangeDirMinTime", 0.5f},
                                       {"AutoViewChangeDirMaxTime", 0.5f},
                                       {"AutoViewChangeDirMinAngle", 30.0f},
                                       {"AutoViewChangeDirMaxAngle", 30.0f}}));
  // 1 unit of tour time puts the camera 0.5 units into the turn.
  Run(tour, 10, 0.1f);
  ASSERT_GT(tour.m_TurnRemaining, 0.0f);  // in the middle of a turn
  // One more frame after the speed change lets the frame in progress settle, so the values read
  // below are the ones speed 0 holds.
  SetSpeed(tour, 0.0f);
  AdvanceFrame(0.1f);
  tour.Update();
  const Ogre::Vector3 position = tour.m_pNode->getPosition();
  const Ogre::Quaternion orientation = tour.m_pNode->getOrientation();
  const float remaining = tour.m_TurnRemaining;
  const float yaw = tour.m_Yaw;
  const float roll = tour.m_Roll;
  const float clock = tour.m_Clock.GetElapsed();
  // 50 frames at speed 0 must change nothing. The EXPECT_EQ checks compare exactly, since no tour
  // time passes.
  Run(tour, 50, 0.1f);
  EXPECT_TRUE(tour.m_pNode->getPosition() == position);
  EXPECT_TRUE(tour.m_pNode->getOrientation() == orientation);
  EXPECT_EQ(remaining, tour.m_TurnRemaining);
  EXPECT_EQ(yaw, tour.m_Yaw);
  EXPECT_EQ(roll, tour.m_Roll);
  EXPECT_EQ(clock, tour.m_Clock.GetElapsed());
}

TEST_F(TourCamera, AtHalfSpeedTheSameTourTakesTwiceTheFrames) {
  // A turn of 20 degrees after a short pause, on the same random sequence.
  const Tuning tuning = With(NormalTuning(), {{"AutoViewChangeDirMinTime", 1.02f},
                                              {"AutoViewChangeDirMaxTime", 1.02f},
                                              {"AutoViewChangeDirMinAngle", 20.0f},
                                              {"AutoViewChangeDirMaxAngle", 20.0f},
                                              {"AutoViewChangeDirAngleSpeed", 0.1f},
                                              {"AutoViewMoveAngleSpeed", 0.05f}});
  struct Result {
    Ogre::Quaternion orbit, node;
    float yaw, pitch, roll;
  };
  // Reseeding and a zero-length first frame give both runs the same random orbit, phases and
  // pause, so they can differ only in how tour time is split into frames.
  auto tourFor = [&](float speed, int frames) {
    plat::srand(7);
    AdvanceFrame(0.0f);  // the start's updates on a frame of no length
    CEarthAutoviewCamera& tour = Make(tuning, 1.0f, speed);
    tour.Attach(m_pCamera);
    Run(tour, frames, 0.05f);
    return Result{tour.m_Orbit, tour.m_pNode->getOrientation(), tour.m_Yaw, tour.m_PitchAngle,
                  tour.m_Roll};
  };
  // Both runs cover 6 units of tour time: 120 × 0.05 × 1 and 240 × 0.05 × 0.5.
  const Result full = tourFor(1.0f, 120);
  const Result half = tourFor(0.5f, 240);
  // The frames are compared with a tolerance because steps of 0.05 and 0.025 units integrate the
  // turn and motion slightly differently.
  EXPECT_TRUE(SameFrame(full.orbit, half.orbit, 2e-2f));
  EXPECT_TRUE(SameFrame(full.node, half.node, 2e-2f));
  EXPECT_NEAR(full.yaw, half.yaw, 1e-3f);
  EXPECT_NEAR(full.pitch, half.pitch, 1e-3f);
  EXPECT_NEAR(full.roll, half.roll, 1e-3f);
  // Both have turned: without the turn the frame's X axis would not move.
  const Result none = [&] {
    plat::srand(7);
    AdvanceFrame(0.0f);
    CEarthAutoviewCamera& tour = Make(tuning, 1.0f, 1.0f);
    return Result{tour.m_Orbit, {}, 0, 0, 0};
  }();
  // Forward motion keeps the X axis, so an X-axis change above 15 degrees can only come from the
  // 20-degree turn.
  EXPECT_GT(AngleBetween(none.orbit.xAxis(), full.orbit.xAxis()), 15.0f * kDeg);
}

// ------------------------------------------------------------------- turns

TEST_F(TourCamera, ATurnOf30DegreesLastsItsAngleOverItsSpeedFastestInTheMiddle) {
  // The move speed is 0, so any change of the orbit frame comes from the turn alone. The pause is
  // exactly 1 unit.
  CEarthAutoviewCamera& tour =
      MakeActive(With(NormalTuning(), {{"AutoViewChangeDirMinTime", 1.0f},
                                       {"AutoViewChangeDirMaxTime", 1.0f},
                                       {"AutoViewChangeDirMinAngle", 30.0f},
                                       {"AutoViewChangeDirMaxAngle", 30.0f},
                                       {"AutoViewChangeDirAngleSpeed", 0.05f},
                                       {"AutoViewMoveAngleSpeed", 0.0f}}));
  // 30 degrees at 0.05 rad per unit lasts about 10.47 units, which is about 209 frames of 0.05.
  const float frame = 0.05f;
  const Ogre::Quaternion before = tour.m_Orbit;
  std::vector<float> steps;
  float previous = 0.0f;
  int framesTurning = 0;
  // Stops at the first frame after the turn ends. 400 frames, or 20 units, cover the pause of 1
  // unit plus the turn of about 10.5.
  for (int i = 0; i < 400 && (framesTurning == 0 || tour.m_TurnRemaining > 0.0f); ++i) {
    AdvanceFrame(frame);
    tour.Update();
    if (tour.m_TurnRemaining > 0.0f || framesTurning > 0) {
      // On the first turning frame, the step is measured from the whole 30 degrees, so it includes
      // what that frame already used up.
      if (framesTurning == 0) previous = 30.0f * kDeg;
      steps.push_back(previous - tour.m_TurnRemaining);
      previous = tour.m_TurnRemaining;
      ++framesTurning;
    }
  }
  const float expected = 30.0f * kDeg / 0.05f;  // about 10.5
  EXPECT_NEAR(expected, framesTurning * frame, 0.2f);
  size_t fastest = 0;
  for (size_t i = 1; i < steps.size(); ++i)
    if (steps[i] > steps[fastest]) fastest = i;
  // An eased turn moves fastest in its middle. The largest step must lie within 3 frames of the
  // middle index.
  EXPECT_NEAR(static_cast<float>(steps.size()) / 2.0f, static_cast<float>(fastest), 3.0f);
  // For a half-cosine ease the peak rate is pi/2 times the average rate, which is the angle speed.
  // That gives pi/2 × 0.05 × 0.05 ≈ 0.00393 rad per frame.
  EXPECT_NEAR(kPi / 2.0f * 0.05f * frame, steps[fastest], 1e-5f);
  // The course bent by 30 degrees about the radius, which stayed put.
  EXPECT_TRUE(tour.m_Orbit.yAxis().positionEquals(before.yAxis(), 1e-4f));
  EXPECT_NEAR(30.0f * kDeg, AngleBetween(before.zAxis(), tour.m_Orbit.zAxis()), 0.2f * kDeg);
  // The next pause has started.
  EXPECT_LT(tour.m_DirectionTimer.GetElapsed(), 0.0f);
  EXPECT_GE(tour.m_DirectionTimer.GetElapsed(), -1.0f);
}

TEST_F(TourCamera, SettingTheTurnParametersEndsARunningTurnAtOnce) {
  CEarthAutoviewCamera& tour =
      MakeActive(With(NormalTuning(), {{"AutoViewChangeDirMinTime", 0.5f},
                                       {"AutoViewChangeDirMaxTime", 0.5f},
                                       {"AutoViewChangeDirMinAngle", 30.0f},
                                       {"AutoViewChangeDirMaxAngle", 30.0f},
                                       {"AutoViewMoveAngleSpeed", 0.0f}}));
  // 2 units of tour time: the pause ended at 0.5, so the 10.5-unit turn is running.
  Run(tour, 20, 0.1f);
  ASSERT_GT(tour.m_TurnRemaining, 0.0f);
  // Cleared here so the reset to true inside SetChangeDirParameters can be seen.
  tour.m_TurnPositive = false;
  // min time 4, max time 6, min angle 10, max angle 20 degrees, angle speed 0.05.
  tour.SetChangeDirParameters(4.0f, 6.0f, 10.0f, 20.0f, 0.05f);
  EXPECT_FLOAT_EQ(0.0f, tour.m_TurnRemaining);
  EXPECT_TRUE(tour.m_TurnPositive);
  EXPECT_LE(tour.m_DirectionTimer.m_Time, -4.0f);
  EXPECT_GE(tour.m_DirectionTimer.m_Time, -6.0f);
  const Ogre::Quaternion orbit = tour.m_Orbit;
  // 3 units is shorter than the new minimum pause of 4, so no turn can start and the frame stays
  // exactly put.
  Run(tour, 30, 0.1f);  // 3 units: still in the new pause
  EXPECT_TRUE(SameFrame(orbit, tour.m_Orbit, 1e-6f));
}

// With zero pauses, angles and speeds, a turn comes due every frame but never has an angle or
// speed to move the course with.
TEST_F(TourCamera, EveryTurnValue0NeverMovesTheCourse) {
  CEarthAutoviewCamera& tour =
      MakeActive(With(NormalTuning(), {{"AutoViewChangeDirMinTime", 0.0f},
                                       {"AutoViewChangeDirMaxTime", 0.0f},
                                       {"AutoViewChangeDirMinAngle", 0.0f},
                                       {"AutoViewChangeDirMaxAngle", 0.0f},
                                       {"AutoViewChangeDirAngleSpeed", 0.0f},
                                       {"AutoViewMoveAngleSpeed", 0.0f}}));
  const Ogre::Quaternion orbit = tour.m_Orbit;
  Run(tour, 50, 0.1f);
  EXPECT_TRUE(SameFrame(orbit, tour.m_Orbit, 1e-6f));
}

// -------------------------------------------------------------- activation

TEST_F(TourCamera, ThePauseFreezesWhileInactiveAndTheSwayRestartsWithNewPhases) {
  // 2 units into the first pause of 100 to 120, so the pause's elapsed time is still negative.
  CEarthAutoviewCamera& tour = MakeActive();
  Run(tour, 20, 0.1f);
  const float pause = tour.m_DirectionTimer.GetElapsed();
  const float yawPhase = tour.m_YawPhase;
  // This frame gets no Update before Detach, yet Detach still counts its 0.1 before freezing the
  // timer.
  AdvanceFrame(0.1f);
  tour.Detach();
  EXPECT_FALSE(m_pCamera->isAttached());
  EXPECT_TRUE(tour.m_DirectionTimer.m_Paused);
  const float frozen = tour.m_DirectionTimer.GetElapsed();
  EXPECT_NEAR(pause + 0.1f, frozen, 1e-4f);  // the last frame still counted
  // Frames pass while the timer is paused, leaving its elapsed time exactly unchanged.
  for (int i = 0; i < 50; ++i) AdvanceFrame(0.1f);
  EXPECT_EQ(frozen, tour.m_DirectionTimer.GetElapsed());
  tour.Attach(m_pCamera);
  // Attach unpauses the timer where it stopped; the small tolerance below allows for the saved
  // speed being restored.
  EXPECT_FALSE(tour.m_DirectionTimer.m_Paused);
  EXPECT_NEAR(frozen, tour.m_DirectionTimer.GetElapsed(), 1e-5f);
  // Attach draws new sway phases, so the sway does not resume where it left off.
  EXPECT_NE(yawPhase, tour.m_YawPhase);
  // The tour clock itself ran on.
  EXPECT_GT(tour.m_Clock.GetElapsed(), 7.0f);
}

TEST_F(TourCamera, ATourSpeedWrittenWhileInactiveHoldsForThePauseOnceShown) {
  CEarthAutoviewCamera& tour = MakeActive();
  tour.Detach();
  // Written while paused, the speed is kept and takes effect on the next Attach, as m_Speed shows.
  SetSpeed(tour, 0.25f);
  AdvanceFrame(0.1f);
  tour.Attach(m_pCamera);
  EXPECT_FLOAT_EQ(0.25f, tour.m_DirectionTimer.m_Speed);
  const float before = tour.m_DirectionTimer.GetElapsed();
  AdvanceFrame(0.4f);
  // The timer follows the frame clock without an Update: 0.4 × 0.25 = 0.1 units.
  EXPECT_NEAR(before + 0.1f, tour.m_DirectionTimer.GetElapsed(), 1e-4f);
}

TEST_F(TourCamera, SetPoseContinuesFromThePlaceAndHeadingAtItsOwnDistance) {
  CEarthAutoviewCamera& tour = Make();
  // SetPose places the frame even at speed 0, because it does not depend on tour time.
  SetSpeed(tour, 0.0f);  // also while the tour stands still
  const Ogre::Vector3 position(0, 10, 10);
  const Ogre::Quaternion orientation(Ogre::Degree(20), Ogre::Vector3::UNIT_Y);
  // The pose is 14.1 away from the centre, but the tour keeps its own orbit radius of 3, as the
  // last check shows.
  tour.SetPose(m_pCamera, position, orientation);
  EXPECT_EQ(tour.m_pNode, m_pCamera->getParentSceneNode());
  const Ogre::Vector3 y = position.normalisedCopy();
  EXPECT_TRUE(tour.m_Orbit.yAxis().positionEquals(y, 1e-5f));
  // The heading: the pose's X axis made square to the radius.
  Ogre::Vector3 x = orientation.xAxis() - y * orientation.xAxis().dotProduct(y);
  x.normalise();
  EXPECT_TRUE(tour.m_Orbit.xAxis().positionEquals(x, 1e-5f));
  EXPECT_NEAR(1.0f, tour.m_Orbit.Norm(), 1e-5f);
  EXPECT_TRUE(m_pCamera->getDerivedPosition().positionEquals(y * 3.0f, 1e-4f));
}

TEST_F(TourCamera, ADegeneratePoseKeepsAUsableFrame) {
  struct PoseCase {
    const char* name;
    Ogre::Vector3 position;
    Ogre::Quaternion orientation;
  };
  const std::vector<PoseCase> cases = {
      {"at the centre", Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY},
      {"heading along the radius", Ogre::Vector3(5, 0, 0), Ogre::Quaternion::IDENTITY},
  };
  for (const PoseCase& c : cases) {
    SCOPED_TRACE(c.name);
    CEarthAutoviewCamera& tour = Make();
    tour.SetPose(m_pCamera, c.position, c.orientation);
    EXPECT_TRUE(IsFinite(tour.m_Orbit));
    EXPECT_NEAR(1.0f, tour.m_Orbit.Norm(), 1e-5f);
    EXPECT_NEAR(3.0f, m_pCamera->getDerivedPosition().length(), 1e-4f);
    // A pose at the centre has no direction to compare the Y axis with.
    if (c.position.squaredLength() > 0.0f) {
      EXPECT_TRUE(tour.m_Orbit.yAxis().positionEquals(c.position.normalisedCopy(), 1e-5f));
    }
  }
}

TEST_F(TourCamera, RandomizeDependsOnTheRandomSequenceAndLogsTheUnsupportedTurn) {
  // Randomize draws from the plat sequence, so the same seed gives the same frame and another seed
  // a different one.
  plat::srand(1);
  const Ogre::Quaternion first = Make().m_Orbit;
  EXPECT_TRUE(ogre().log().contains("virtual void CEarthCamera::Rotate(float, float, float)"));
  plat::srand(1);
  const Ogre::Quaternion again = Make().m_Orbit;
  plat::srand(2);
  const Ogre::Quaternion second = Make().m_Orbit;
  EXPECT_TRUE(SameFrame(first, again, 1e-4f));
  // A tolerance of 0.1 is loose enough that only a genuinely different frame fails it.
  EXPECT_FALSE(SameFrame(first, second, 0.1f));
  EXPECT_NEAR(1.0f, second.Norm(), 1e-5f);
}

// ------------------------------------------------------- camera manager

TEST_F(TourCamera, SwitchingTourUserTourKeepsThePlaceAndHeading) {
  // The manager test needs the orbital camera's keys as well as the tour's keys.
  m_pTree = std::make_unique<TuningControl>();
  for (const auto& [key, value] : NormalTuning()) m_pTree->GetOrCreateParameter(key, value);
  for (const auto& [key, value] : Tuning{{"Camera.Earth.Pitch", 30.0f},
                                         {"Camera.Earth.MaxScalePitch", 30.0f},
                                         {"Camera.Earth.Scale.Min", 0.5f},
                                         {"Camera.Earth.Scale.Mid", 1.0f},
                                         {"Camera.Earth.Scale.Max", 4.0f}})
    m_pTree->GetOrCreateParameter(key, value);

  CEarthCameraManager manager(m_pCamera);
  auto* user = new COrbitalControlledCamera(m_pCamera, m_pTree.get());
  user->Init("Earth", Root(), "");
  manager.AddCamera(user, kUserCamera);
  manager.SetActiveCamera(kUserCamera);
  // Built directly, without the scene's links, so the constructor's 100-to-120 pause holds and no
  // turn occurs during the 50 frames.
  auto* tour = new CEarthAutoviewCamera(m_pCamera, m_pTree.get(), "Camera.Earth.FOV", 1.0f);
  // 50 frames × 0.1 × 0.1 give only 0.5 units of tour time.
  SetSpeed(*tour, 0.1f);
  tour->Randomize();
  manager.AddCamera(tour, kTourCamera);
  manager.SetActiveCamera(kTourCamera);
  for (int i = 0; i < 50; ++i) {
    AdvanceFrame(0.1f);
    // Only the active camera is updated, as the scene does.
    manager.GetActiveCamera()->Update();
  }

  const Ogre::Vector3 tourPlace = m_pCamera->getDerivedPosition().normalisedCopy();
  // The user camera takes over at the tour's direction from the centre, though possibly at its own
  // distance.
  manager.SetActiveCamera(kUserCamera);
  EXPECT_EQ(user->m_pNode, m_pCamera->getParentSceneNode());
  EXPECT_TRUE(m_pCamera->getDerivedPosition().normalisedCopy().positionEquals(tourPlace, 1e-4f));

  const Ogre::Vector3 userPlace = m_pCamera->getDerivedPosition().normalisedCopy();
  const Ogre::Vector3 userHeading = m_pCamera->getDerivedOrientation().xAxis();
  // Switching back hands the user camera's place and heading to the tour through its pose.
  manager.SetActiveCamera(kTourCamera);
  EXPECT_EQ(tour->m_pNode, m_pCamera->getParentSceneNode());
  EXPECT_TRUE(m_pCamera->getDerivedPosition().normalisedCopy().positionEquals(userPlace, 1e-4f));
  EXPECT_TRUE(m_pCamera->getDerivedPosition().normalisedCopy().positionEquals(tourPlace, 1e-4f));
  // The distance is the tour's own orbit radius of 3, whatever distance the user camera had.
  EXPECT_NEAR(3.0f, m_pCamera->getDerivedPosition().length(), 1e-4f);
  // The user's screen-right axis becomes the tour's heading: its frame's X axis.
  EXPECT_TRUE(tour->m_Orbit.xAxis().positionEquals(userHeading, 1e-4f));
  ExpectUsableProjection();
}

}  // namespace
