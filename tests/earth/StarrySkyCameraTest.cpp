// The sky camera: its tuning, the field of view as zoom, the horizon lock
// and its straightening, the pitch limits, entering from other cameras,
// the turn to north, look-at flights, gestures and coasting, and the
// guards that keep the node and the Ogre camera finite.
#include <OgreCamera.h>
#include <OgreSceneNode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "CameraTestSupport.h"
#include "earth/OrbitalControlledCamera.h"
#include "earth/StarrySkyCamera.h"

namespace {

using camera_test::CameraFixture;
using camera_test::SameFrame;

// kDeg turns degrees into radians by multiplication, so a call such as TurnBy(c.yaw * kDeg, ...)
// passes radians while the cases are written in degrees.
constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg = kPi / 180.0f;
// The guard test feeds this into every input path, one path at a time, to show that a non-finite
// argument never reaches the node or the Ogre camera.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using Tuning = std::map<std::string, float>;

// An observer 1 above a globe of radius 100 who levels the view 20 degrees
// above the horizon.
Tuning NormalTuning() {
  // FOV, MinFOV and MaxFOV are left out so that Init has to create them with its defaults, which
  // the first test checks. The observer's radius plus height is 100 + 1 = 101, which is where
  // kPlace stands.
  return {{"EarthRadius", 100.0f}, {"ObserverHeight", 1.0f}, {"StartAngle", 20.0f}};
}

// The observer's place on the equator at longitude 0: up is +X, north +Z,
// east +Y.
const Ogre::Vector3 kPlace(101.0f, 0.0f, 0.0f);
// kPlace lies along kUp at distance 101 from the origin, so the vertical at the observer, taken as
// the normalised position, is +X.
const Ogre::Vector3 kUp = Ogre::Vector3::UNIT_X;
const Ogre::Vector3 kNorthDir = Ogre::Vector3::UNIT_Z;
const Ogre::Vector3 kEastDir = Ogre::Vector3::UNIT_Y;

// A horizontal direction at the place, heading degrees clockwise from north
// (90 east).
Ogre::Vector3 Heading(float degrees) {
  // For example, Heading(90) gives cos 90 * north + sin 90 * east = east, and Heading(180) gives
  // -north. The result is always horizontal and of unit length.
  return kNorthDir * std::cos(degrees * kDeg) + kEastDir * std::sin(degrees * kDeg);
}

// The view at heading and elevation (degrees above the horizon).
Ogre::Vector3 ViewAt(float heading, float elevation) {
  // Elevation 90 gives kUp and elevation 0 gives a horizontal direction. ViewAt(0, 20) is the view
  // that the turn to north and the lock at StartAngle 20 are expected to reach.
  return Heading(heading) * std::cos(elevation * kDeg) + kUp * std::sin(elevation * kDeg);
}

// The orientation looking along view, screen-up toward up, then rolled by
// roll degrees about the view.
Ogre::Quaternion Looking(const Ogre::Vector3& view, const Ogre::Vector3& up = kUp,
                         float roll = 0.0f) {
  // An Ogre camera looks down its local -Z axis, so the frame's z axis points opposite the view. x
  // = up × z is the screen's right, and y = z × x completes the frame, giving a screen-up that
  // tilts toward up.
  const Ogre::Vector3 z = -view.normalisedCopy();
  const Ogre::Vector3 x = up.crossProduct(z).normalisedCopy();
  const Ogre::Vector3 y = z.crossProduct(x);
  Ogre::Quaternion q;
  q.FromAxes(x, y, z);
  // The roll is multiplied on the left, so it turns about the world view axis: the view stays put
  // and only up and right turn. When the view is level, a roll of 50 leaves screen-up 50 degrees
  // from the vertical, which the straightening test relies on.
  return Ogre::Quaternion(Ogre::Degree(roll), view.normalisedCopy()) * q;
}

// Only the guard tests use IsFinite. There it checks position and orientation after inputs built
// from kNaN.
bool IsFinite(const Ogre::Vector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool IsFinite(const Ogre::Quaternion& q) {
  return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// angleBetween gives an unsigned angle from 0 to 180 degrees. Tests that need to know which side a
// turn went to use SignedHeading instead.
float AngleDegrees(const Ogre::Vector3& a, const Ogre::Vector3& b) {
  return a.angleBetween(b).valueDegrees();
}

// A camera without gestures standing where the test puts its node; it looks
// at nothing in particular (the zero target).
class StandingCamera : public CEarthAnimableCamera {
 public:
  using CEarthAnimableCamera::CEarthAnimableCamera;
  // Every override reports idle and does nothing each frame, so the node stays wherever the test
  // placed it. This makes the camera a fixed "previous camera" that the sky camera or the manager
  // can read a pose from.
  bool IsAnimating() override { return false; }
  bool IsBusy() override { return false; }
  void UpdateProjection() override {}
  // SetPose counts its calls and records the position, then forwards to the base class, so the
  // node is still posed as usual. The slot test checks that the manager calls it exactly once.
  void SetPose(Ogre::Camera* camera, const Ogre::Vector3& position,
               const Ogre::Quaternion& orientation) override {
    m_PoseCalls += 1;
    m_PosePosition = position;
    CEarthAnimableCamera::SetPose(camera, position, orientation);
  }
  void Update() override {}
  void UpdatePosition() override {}
  void SetZoom(float) override {}
  void SetZoomScale(float) override {}
  bool IsMoving() override { return false; }
  // The clip distances are fixed values. They only let the camera meet its interface.
  void UpdateClipDistances(ClipDistances& out) override { out = {1.0f, 2.0f}; }
  int m_PoseCalls = 0;
  Ogre::Vector3 m_PosePosition = Ogre::Vector3::ZERO;
};

class SkyCamera : public CameraFixture {
 protected:
  // The sky camera is destroyed before the tuning tree it was built on, and both go before the
  // fixture's own teardown.
  void TearDown() override {
    m_pSky.reset();
    m_pTree.reset();
    CameraFixture::TearDown();
  }

  // A camera on a new tuning tree with the given values under
  // "Camera.StarrySky.", initialised as the scene does it.
  CStarrySkyCamera& Make(const Tuning& tuning = NormalTuning()) {
    // The old camera is dropped before its tree is replaced, so it never outlives that tree. Each
    // call starts from a fresh tree, so keys set by an earlier loop case do not carry over into
    // the next one.
    m_pSky.reset();
    m_pTree = std::make_unique<TuningControl>();
    for (const auto& [key, value] : tuning)
      m_pTree->GetOrCreateParameter("Camera.StarrySky." + key, value);
    m_pSky = std::make_unique<CStarrySkyCamera>(m_pCamera, m_pTree.get());
    // After Init the node hangs under Root() and the Ogre camera is still unattached. Nothing is
    // active until Attach is called or a manager makes the camera active.
    m_pSky->Init("StarrySky", Root());
    return *m_pSky;
  }

  // The same, active, standing at kPlace with the given orientation.
  CStarrySkyCamera& MakeStanding(const Ogre::Quaternion& orientation,
                                 const Tuning& tuning = NormalTuning()) {
    CStarrySkyCamera& sky = Make(tuning);
    // The node is placed directly, not through EnterFrom. Attach then makes the camera active,
    // which is what applies its field of view and clip distances to the Ogre camera.
    sky.m_pNode->setPosition(kPlace);
    sky.m_pNode->setOrientation(orientation);
    sky.Attach(m_pCamera);
    return sky;
  }

  // The same, locked by hand (no levelling) at heading and elevation.
  CStarrySkyCamera& MakeLocked(float heading, float elevation,
                               const Tuning& tuning = NormalTuning()) {
    CStarrySkyCamera& sky = MakeStanding(Looking(ViewAt(heading, elevation)), tuning);
    // The flag is set directly instead of through SetLocked, so no levelling to StartAngle runs.
    // The view keeps exactly the heading and elevation it was given.
    sky.m_Locked = true;
    return sky;
  }

  // Both values are read from the Ogre camera's derived state, so they show only what the sky
  // camera actually applied. Vertical is the direction from the globe's centre at the origin.
  Ogre::Vector3 View() { return m_pCamera->getDerivedDirection(); }
  Ogre::Vector3 Vertical() { return m_pCamera->getDerivedPosition().normalisedCopy(); }
  // Degrees above the horizon.
  float Elevation() { return 90.0f - AngleDegrees(View(), Vertical()); }
  // The view's right direction stays in the horizon plane.
  float RightAboveHorizon() { return m_pCamera->getDerivedRight().dotProduct(Vertical()); }

  // The view's heading in degrees, east of north positive.
  float SignedHeading() {
    // atan2(east, north) gives 0 for north, 90 for east and -90 for west. A turn toward the west
    // therefore reads as negative.
    return std::atan2(View().dotProduct(kEastDir), View().dotProduct(kNorthDir)) / kDeg;
  }

  void Frame(float seconds) {
    // The fixture's clock advances first and the camera updates after, the same order as a real
    // frame. Calling AdvanceFrame alone, as some drag tests do, only lets time pass between two
    // gesture calls.
    AdvanceFrame(seconds);
    m_pSky->Update();
  }

  // Frames of at most half a second (the frame clock drops longer ones).
  void Run(float seconds) {
    // For example, Run(1.2) steps 0.5, 0.5 and then 0.2. The 1e-6 threshold stops float leftovers
    // from adding a tiny extra frame.
    while (seconds > 1e-6f) {
      const float step = std::min(seconds, 0.5f);
      Frame(step);
      seconds -= step;
    }
  }

  float Param(const std::string& key) {
    // An existing key returns its value. The -1 fallback would show up only if Init had failed to
    // create the key.
    return m_pTree->GetOrCreateParameter("Camera.StarrySky." + key, -1.0f).m_Value;
  }

  // m_pSky is released into a manager in the entry tests. After that, TearDown's reset has nothing
  // left to destroy.
  std::unique_ptr<TuningControl> m_pTree;
  std::unique_ptr<CStarrySkyCamera> m_pSky;
};

// ------------------------------------------------------------------ tuning

TEST_F(SkyCamera, InitCreatesTheFieldOfViewKeysAndReadsTheObserver) {
  // The tuning tree gains FOV 0.7, MinFOV 0.3 and MaxFOV 1.3, and the camera reads StartAngle,
  // EarthRadius and ObserverHeight from NormalTuning.
  CStarrySkyCamera& sky = Make();
  EXPECT_FLOAT_EQ(0.7f, Param("FOV"));
  EXPECT_FLOAT_EQ(0.3f, Param("MinFOV"));
  EXPECT_FLOAT_EQ(1.3f, Param("MaxFOV"));
  EXPECT_FLOAT_EQ(0.7f, sky.m_FOV);
  EXPECT_FLOAT_EQ(20.0f, sky.m_StartAngle);
  EXPECT_FLOAT_EQ(100.0f, sky.m_EarthRadius);
  EXPECT_FLOAT_EQ(1.0f, sky.m_ObserverHeight);
  EXPECT_EQ(Root(), sky.m_pNode->getParent());
  // A node at the origin has nowhere to move along.
  EXPECT_EQ(Ogre::Vector3::ZERO, sky.m_pNode->getPosition());
  EXPECT_FALSE(m_pCamera->isAttached());
}

// The expected values are those left after the camera has clamped the tuning into a usable range.
struct FOVTuningCase {
  const char* name;
  Tuning values;
  float fov, minFov, maxFov;
};

TEST_F(SkyCamera, TheFieldOfViewRangeIsKeptUsable) {
  // Worked examples follow. MinFOV 2 is first lowered to pi/2 (about 1.571), which is still above
  // the maximum of 1.3, so it drops to 1.3 and FOV is squeezed to 1.3. A MaxFOV of 0.005 is raised
  // to 0.01, and then the minimum of 0.3 falls to 0.01.
  const FOVTuningCase cases[] = {
      {"defaults", {}, 0.7f, 0.3f, 1.3f},
      {"wide minimum lowered to pi/2, then to the maximum", {{"MinFOV", 2.0f}}, 1.3f, 1.3f, 1.3f},
      {"both beyond pi/2", {{"MinFOV", 2.0f}, {"MaxFOV", 3.0f}}, kPi / 2, kPi / 2, kPi / 2},
      {"tiny maximum raised to 0.01, the minimum lowered to it",
       {{"MaxFOV", 0.005f}},
       0.01f,
       0.01f,
       0.01f},
      {"middle above the range", {{"FOV", 1.5f}}, 1.3f, 0.3f, 1.3f},
      {"middle below the range", {{"FOV", 0.1f}}, 0.3f, 0.3f, 1.3f},
  };
  for (const FOVTuningCase& c : cases) {
    SCOPED_TRACE(c.name);
    Tuning tuning = NormalTuning();
    // Case values are merged over NormalTuning, so the observer's place stays the same while only
    // the field-of-view keys change.
    for (const auto& [key, value] : c.values) tuning[key] = value;
    CStarrySkyCamera& sky = MakeStanding(Ogre::Quaternion::IDENTITY, tuning);
    EXPECT_NEAR(c.fov, sky.m_FOV, 1e-6f);
    EXPECT_NEAR(c.minFov, sky.m_MinFOV, 1e-6f);
    EXPECT_NEAR(c.maxFov, sky.m_MaxFOV, 1e-6f);
    // The camera is active, so the clamped middle value is also what the Ogre camera shows.
    EXPECT_NEAR(c.fov, m_pCamera->getFOVy().valueRadians(), 1e-6f);
  }
}

TEST_F(SkyCamera, TuningChangesApplyAtOnceAndTheRadiusIsReadOnce) {
  CStarrySkyCamera& sky = MakeStanding(Ogre::Quaternion::IDENTITY);
  // Zoom 1 selects the MinFOV end. A later change to MinFOV must therefore show on the Ogre camera
  // at once, without any Update call.
  sky.SetZoom(1.0f);
  m_pTree->SetParameterValue("Camera.StarrySky.MinFOV", 0.5f);
  EXPECT_NEAR(0.5f, m_pCamera->getFOVy().valueRadians(), 1e-6f);
  m_pTree->SetParameterValue("Camera.StarrySky.StartAngle", 35.0f);
  EXPECT_FLOAT_EQ(35.0f, sky.m_StartAngle);

  // The height moves the observer along the vertical; the radius stays.
  m_pTree->SetParameterValue("Camera.StarrySky.EarthRadius", 500.0f);
  m_pTree->SetParameterValue("Camera.StarrySky.ObserverHeight", 4.0f);
  EXPECT_FLOAT_EQ(100.0f, sky.m_EarthRadius);
  // A height of 4 puts the node at 100 + 4 = 104 along +X. The radius of 500 is ignored because it
  // was read only at Init.
  EXPECT_TRUE(sky.m_pNode->getPosition().positionEquals(Ogre::Vector3(104, 0, 0), 1e-4f));
}

// ------------------------------------------------------ zoom and projection

TEST_F(SkyCamera, ZoomChangesOnlyTheFieldOfView) {
  struct Case {
    float zoom, fov;
  };
  // Zoom maps linearly onto each half of the range. For example, 0.5 gives 0.7 + 0.5 * (0.3 - 0.7)
  // = 0.5, and -0.5 gives 0.7 + 0.5 * (1.3 - 0.7) = 1.0.
  const Case cases[] = {{0, 0.7f},
                        {1, 0.3f},
                        {-1, 1.3f},
                        {0.5f, 0.5f},
                        {-0.5f, 1.0f},
                        // Beyond the range the ends hold.
                        {2, 0.3f},
                        {-3, 1.3f}};
  CStarrySkyCamera& sky = MakeStanding(Looking(ViewAt(30, 10)));
  const Ogre::Vector3 position = m_pCamera->getDerivedPosition();
  const Ogre::Vector3 view = View();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    sky.SetZoom(c.zoom);
    EXPECT_NEAR(c.fov, sky.GetFOVForZoom(c.zoom), 1e-6f);
    EXPECT_NEAR(c.fov, m_pCamera->getFOVy().valueRadians(), 1e-6f);
    // The scale is sqrt(fov / 0.7). For example, zoom -1 gives sqrt(1.3 / 0.7), about 1.363, and
    // zoom 0 gives 1.
    EXPECT_NEAR(std::sqrt(c.fov / 0.7f), sky.GetScale(), 1e-6f);
    // Zoom must not move the observer or turn the view; only the projection changes.
    EXPECT_TRUE(m_pCamera->getDerivedPosition().positionEquals(position, 1e-4f));
    EXPECT_TRUE(View().positionEquals(view, 1e-5f));
  }
  sky.SetZoom(1.0f);
  // After the clamped case zoom 2, zoom 1 still gives the minimum-end scale sqrt(0.3 / 0.7), about
  // 0.655.
  EXPECT_NEAR(std::sqrt(0.3f / 0.7f), sky.GetScale(), 1e-6f);
}

TEST_F(SkyCamera, WhileAnotherCameraIsActiveItsProjectionIsLeftAlone) {
  // The camera is made but never attached. Zoom, a tuning change and an explicit UpdateProjection
  // must all leave the 0.9 set by the other camera in place.
  CStarrySkyCamera& sky = Make();
  m_pCamera->setFOVy(Ogre::Radian(0.9f));
  sky.SetZoom(1.0f);
  m_pTree->SetParameterValue("Camera.StarrySky.FOV", 0.5f);
  sky.UpdateProjection();
  EXPECT_FLOAT_EQ(0.9f, m_pCamera->getFOVy().valueRadians());
}

TEST_F(SkyCamera, TheClipDistancesReachFromCloseByToTheSky) {
  CStarrySkyCamera& sky = MakeStanding(Ogre::Quaternion::IDENTITY);
  EXPECT_FLOAT_EQ(10000.0f, m_pCamera->getNearClipDistance());
  EXPECT_FLOAT_EQ(330000000.0f, m_pCamera->getFarClipDistance());
  // The pair starts at zero, so the check shows that UpdateClipDistances writes both ends, with
  // the same values that Attach put on the Ogre camera.
  CEarthCamera::ClipDistances clip(0, 0);
  sky.UpdateClipDistances(clip);
  EXPECT_FLOAT_EQ(10000.0f, clip.first);
  EXPECT_FLOAT_EQ(330000000.0f, clip.second);
}

// --------------------------------------------------------------- the lock

struct PitchCase {
  const char* name;
  float elevation;   // degrees above the horizon at the start
  float yaw, pitch;  // degrees
  float expected;    // elevation afterwards
};

// For example, -80 pitched by -20 would reach -100 degrees, and 80 pitched by 20 would reach 100.
// Both stop at 89 degrees from the horizon, one short of the pole.
TEST_F(SkyCamera, LockedThePitchStopsOneDegreeShortOfZenithAndNadir) {
  const PitchCase cases[] = {
      {"a free pitch", 0, 0, 30, 30},
      {"half a degree above the nadir, looking down", -89.5f, 0, -3, -89},
      {"down across the nadir", -80, 0, -20, -89},
      {"up across the zenith", 80, 0, 20, 89},
      {"a small step into the last degree", -88.5f, 0, -1, -89},
      {"up a little from the nadir", -89.5f, 0, 0.2f, -89},
      // A turn without pitch brings such a view inside, never across.
      {"a pure turn next to the zenith", 89.5f, 40, 0, 89},
      {"a pure turn next to the nadir", -89.5f, 40, 0, -89},
  };
  for (const PitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    CStarrySkyCamera& sky = MakeLocked(0, c.elevation);
    // Update is what applies the turn. The test reads the view only afterwards.
    sky.TurnBy(c.yaw * kDeg, c.pitch * kDeg);
    sky.Update();
    EXPECT_NEAR(c.expected, Elevation(), 1e-2f);
    // While locked, the screen's right stays in the horizon plane whatever the pitch does.
    EXPECT_NEAR(0.0f, RightAboveHorizon(), 1e-5f);
  }
}

TEST_F(SkyCamera, UnlockedTheCameraTurnsFreelyAboutItsOwnAxes) {
  // Unlocked, a pitch of 20 from 80 degrees carries the view over the zenith to 100 about its own
  // right axis. That is 80 degrees above the opposite horizon, with screen-up pointing down.
  CStarrySkyCamera& sky = MakeStanding(Looking(ViewAt(0, 80)));
  sky.TurnBy(0, 20 * kDeg);
  sky.Update();
  // Over the zenith: now upside down, looking back down at 80 degrees.
  EXPECT_NEAR(80.0f, Elevation(), 1e-2f);
  EXPECT_LT(m_pCamera->getDerivedUp().dotProduct(Vertical()), 0.0f);
}

TEST_F(SkyCamera, LockingLevelsTheViewAndTurnsKeepItLevel) {
  // The start is heading 70, 35 degrees below the horizon and rolled by 50. SetLocked(true, false)
  // levels this at once to StartAngle 20 with screen-up upright. The tests read a type of 0 as no
  // animation running.
  CStarrySkyCamera& sky = MakeStanding(Looking(ViewAt(70, -35), kUp, 50));
  sky.SetLocked(true, false);
  EXPECT_TRUE(sky.m_Locked);
  EXPECT_EQ(0, sky.m_AnimationType);
  EXPECT_NEAR(0.0f, RightAboveHorizon(), 1e-5f);
  EXPECT_GT(m_pCamera->getDerivedUp().dotProduct(Vertical()), 0.0f);
  EXPECT_NEAR(20.0f, Elevation(), 1e-2f);

  // Relative pans, turns, drags and coasting do not roll the view.
  sky.Pan(300.0f, 0.0f);
  Frame(0.02f);
  sky.Pan(-200.0f, 500.0f);
  Frame(0.02f);
  sky.TurnBy(1.0f, -0.3f);
  Frame(0.02f);
  sky.Pan(0.5f, 0.5f, true);
  AdvanceFrame(0.05f);
  sky.Pan(0.7f, 0.35f, true);
  Frame(0.05f);
  sky.Pan(0.8f, 0.3f, true);
  Frame(0.05f);
  sky.EndPan(true);
  EXPECT_TRUE(sky.IsAnimating());
  // 20 frames of 0.05 s make one second of coasting, after which right must still lie in the
  // horizon plane.
  for (int i = 0; i < 20; ++i) Frame(0.05f);
  EXPECT_NEAR(0.0f, RightAboveHorizon(), 1e-4f);
  EXPECT_GT(m_pCamera->getDerivedUp().dotProduct(Vertical()), 0.0f);
  EXPECT_TRUE(m_pCamera->getDerivedPosition().positionEquals(kPlace, 1e-3f));

  // A twist does nothing while locked.
  const Ogre::Quaternion before = m_pCamera->getDerivedOrientation();
  // Stopping the coast and updating before the twist means the twist is the only thing that could
  // change the orientation recorded in before.
  sky.StopRotation();
  sky.Update();
  sky.Rotate(0.5f, 0.3f, 0.6f);
  EXPECT_TRUE(SameFrame(before, m_pCamera->getDerivedOrientation(), 1e-4f));

  // Unlocking keeps the view.
  sky.SetLocked(false, true);
  sky.Update();
  EXPECT_FALSE(sky.m_Locked);
  EXPECT_TRUE(SameFrame(before, m_pCamera->getDerivedOrientation(), 1e-4f));
}

TEST_F(SkyCamera, TheStraighteningTakesItsTimeWithACosineEase) {
  struct Case {
    float roll;  // degrees; the view is level and StartAngle is 0
    float duration;
  };
  // Each duration is the roll over 90 degrees a second, with a floor of 0.3 s. For example, 45
  // gives 0.5, 150 gives 150 / 90, about 1.667, and 9 gives 0.1, raised to 0.3.
  const Case cases[] = {{9, 0.3f}, {45, 0.5f}, {90, 1.0f}, {150, 1.0f / 0.6f}};
  Tuning tuning = NormalTuning();
  // With StartAngle 0, a level view needs no tilt, so the straightening is a pure roll about the
  // view.
  tuning["StartAngle"] = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roll);
    CStarrySkyCamera& sky = MakeStanding(Looking(Heading(30), kUp, c.roll), tuning);
    const Ogre::Vector3 view = View();
    sky.SetLocked(true, true);
    EXPECT_EQ(CStarrySkyCamera::kStraighten, sky.m_AnimationType);
    EXPECT_NEAR(c.duration, sky.m_AnimationDuration, 1e-4f);
    // The lock is set only when the straightening ends. Until then m_Locked stays false.
    EXPECT_FALSE(sky.m_Locked);
    EXPECT_TRUE(sky.IsAnimating());

    // A quarter of the time: (1 - cos(pi/4)) / 2 of the turn; half the
    // time: half of it. The roll turns about the view, which stays.
    EXPECT_NEAR(c.roll, AngleDegrees(m_pCamera->getDerivedUp(), Vertical()), 1e-2f);
    Frame(c.duration / 4);
    // At a quarter of the time the eased progress is (1 - cos(pi/4)) / 2, about 0.146. For a roll
    // of 90, about 76.8 degrees of roll remain.
    EXPECT_NEAR(c.roll * (1 - 0.5f * (1 - std::cos(kPi / 4))),
                AngleDegrees(m_pCamera->getDerivedUp(), Vertical()), 0.15f);
    Frame(c.duration / 4);
    EXPECT_NEAR(c.roll / 2, AngleDegrees(m_pCamera->getDerivedUp(), Vertical()), 0.15f);
    EXPECT_TRUE(View().positionEquals(view, 1e-4f));
    EXPECT_FALSE(sky.m_Locked);

    // The extra 0.01 s makes sure the last frame passes the end of the animation.
    Run(c.duration / 2 + 0.01f);
    EXPECT_TRUE(sky.m_Locked);
    EXPECT_EQ(0, sky.m_AnimationType);
    EXPECT_NEAR(0.0f, RightAboveHorizon(), 1e-4f);
    EXPECT_NEAR(0.0f, Elevation(), 1e-2f);
  }
}

TEST_F(SkyCamera, AViewAlreadyLevelLocksAtOnceEvenWhenAnimated) {
  // The elevation is 0.05 degrees off StartAngle 20. That is close enough to count as level, so
  // the camera locks with no animation and keeps its 20.05.
  CStarrySkyCamera& sky = MakeStanding(Looking(ViewAt(30, 20.05f)));
  sky.SetLocked(true, true);
  EXPECT_TRUE(sky.m_Locked);
  EXPECT_EQ(0, sky.m_AnimationType);
  EXPECT_NEAR(20.05f, Elevation(), 1e-2f);
}

TEST_F(SkyCamera, UnlockingDuringTheStraighteningStopsItWhereItIs) {
  // A roll of 60 starts a straightening. Unlocking halfway through must freeze the orientation
  // reached at that point, with no further easing afterward.
  CStarrySkyCamera& sky = MakeStanding(Looking(Heading(0), kUp, 60));
  sky.SetLocked(true, true);
  const float duration = sky.m_AnimationDuration;
  Frame(duration / 2);
  const Ogre::Quaternion halfway = m_pCamera->getDerivedOrientation();
  sky.SetLocked(false, false);
  Run(duration);
  EXPECT_FALSE(sky.m_Locked);
  EXPECT_EQ(0, sky.m_AnimationType);
  EXPECT_TRUE(SameFrame(halfway, m_pCamera->getDerivedOrientation(), 1e-4f));
}

TEST_F(SkyCamera, WhatReplacesAStraighteningKeepsTheLock) {
  // Each replacement interrupts a straightening 0.1 s after it starts. Three seconds later the
  // lock must hold, with no animation left and an upright, level screen.
  const std::map<std::string, void (*)(CStarrySkyCamera&)> replacements = {
      {"flight", [](CStarrySkyCamera& s) { s.LookAtAnimated(kPlace + ViewAt(60, 30) * 1e4f, 0); }},
      {"turn to north", [](CStarrySkyCamera& s) { s.RotateToNorth(true); }},
      {"stop, then turn to north",
       [](CStarrySkyCamera& s) {
         s.StopAnimation();
         s.RotateToNorth(true);
       }},
      {"switch away and back",
       [](CStarrySkyCamera& s) {
         s.Detach();
         // Detach followed by EnterFrom with a 45-degree roll and false as the last argument
         // re-enters the camera. The test expects the lock to survive this re-entry too.
         s.EnterFrom(s.m_pCamera, kPlace, Looking(ViewAt(0, 0), kUp, 45), false);
       }},
  };
  for (const auto& [name, replace] : replacements) {
    SCOPED_TRACE(name);
    CStarrySkyCamera& sky = MakeStanding(Looking(ViewAt(200, -30), kUp, 70));
    sky.SetLocked(true, true);
    Frame(0.1f);
    replace(sky);
    Run(3.0f);
    EXPECT_TRUE(sky.m_Locked);
    EXPECT_EQ(0, sky.m_AnimationType);
    EXPECT_NEAR(0.0f, RightAboveHorizon(), 1e-4f);
    EXPECT_GT(m_pCamera->getDerivedUp().dotProduct(Vertical()), 0.0f);
  }
}

TEST_F(SkyCamera, LockingTakesTheViewOverFromARunningFlight) {
  // A flight is running when SetLocked(true, false) arrives. The lock cancels the flight straight
  // away, and the view ends level at StartAngle 20.
  CStarrySkyCamera& sky = MakeStanding(Looking(ViewAt(0, 0), kUp, 30));
  sky.LookAtAnimated(kPlace + ViewAt(120, 40) * 1000.0f, 0.0f);
  Frame(0.2f);
  sky.SetLocked(true, false);
  EXPECT_EQ(0, sky.m_AnimationType);
  Run(5.0f);
  EXPECT_TRUE(sky.m_Locked);
  EXPECT_NEAR(0.0f, RightAboveHorizon(), 1e-4f);
  EXPECT_NEAR(20.0f, Elevation(), 1e-2f);
}

// ------------------------------------------------------------ activation

class SkyCameraEntry : public SkyCamera {
 protected:
  // A user orbit camera over a globe of radius 100, looking straight down.
  COrbitalControlledCamera* AddUserCamera(CEarthCameraManager& manager) {
    // The orbit camera's tuning is set so that its object radius of 100 matches the sky's globe,
    // which puts its target on the surface.
    for (const auto& [key, value] : Tuning{{"FOV", 0.8f},
                                           {"Pitch", 0.0f},
                                           {"MinScalePitch", 0.0f},
                                           {"MaxScalePitch", 0.0f},
                                           {"OrbitRadius", 300.0f},
                                           {"ObjectRadius", 100.0f},
                                           {"Scale.Min", 0.5f},
                                           {"Scale.Mid", 1.0f},
                                           {"Scale.Max", 4.0f}})
      m_Tuning.GetOrCreateParameter("Camera.Earth." + key, value);
    auto* user = new COrbitalControlledCamera(m_pCamera, &m_Tuning);
    user->Init("Earth", Root(), "");
    manager.AddCamera(user, kUserCamera);
    manager.SetActiveCamera(kUserCamera);
    return user;
  }
};

TEST_F(SkyCameraEntry, FromTheUserCameraTheObserverStandsUprightWhereItLooked) {
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked);
    // Each loop pass starts with the Ogre camera detached, not hanging from the previous pass's
    // node.
    m_pCamera->detachFromParent();
    CStarrySkyCamera& sky = Make();
    sky.m_Locked = locked;
    CEarthCameraManager manager(m_pCamera);
    COrbitalControlledCamera* user = AddUserCamera(manager);
    // Over 30 degrees north on longitude 40, screen-up to the north-east.
    const Ogre::Vector3 over =
        Ogre::Vector3(std::cos(30 * kDeg) * std::cos(40 * kDeg),
                      std::cos(30 * kDeg) * std::sin(40 * kDeg), std::sin(30 * kDeg));
    // (over × Z) × over is the northward tangent at over. Rotating it by -45 degrees about over
    // gives the screen-up that the asserts below check.
    Ogre::Vector3 screenUp = over.crossProduct(Ogre::Vector3::UNIT_Z).crossProduct(over);
    screenUp = Ogre::Quaternion(Ogre::Degree(-45), over) * screenUp.normalisedCopy();
    Ogre::Quaternion orbit;
    orbit.FromAxes(over.crossProduct(-screenUp), over, -screenUp);
    user->SetPan(orbit);
    ASSERT_TRUE(user->GetTarget().positionEquals(over * 100.0f, 1e-2f));
    ASSERT_TRUE(m_pCamera->getDerivedUp().positionEquals(screenUp, 1e-4f));

    // The camera is released from m_pSky and handed to the manager. From here on the test reaches
    // it through the manager's active camera.
    manager.AddCamera(m_pSky.release(), kSkyCamera);
    manager.SetActiveCamera(kSkyCamera);
    auto* active = static_cast<CStarrySkyCamera*>(manager.GetActiveCamera());
    EXPECT_EQ(active->m_pNode, m_pCamera->getParentSceneNode());
    // The observer stands at radius plus height, 101, straight above the point the orbit camera
    // looked at.
    EXPECT_TRUE(m_pCamera->getDerivedPosition().positionEquals(over * 101.0f, 1e-3f));
    EXPECT_NEAR(0.0f, RightAboveHorizon(), 1e-5f);
    EXPECT_GT(m_pCamera->getDerivedUp().dotProduct(Vertical()), 0.0f);
    // Facing along the horizon the way the old screen-up pointed, lifted
    // by the start angle when locked.
    EXPECT_NEAR(locked ? 20.0f : 0.0f, Elevation(), 1e-2f);
    // This removes the view's vertical part, leaving its direction along the horizon to compare
    // with the old screen-up.
    const Ogre::Vector3 heading = (View() - Vertical() * View().dotProduct(Vertical()));
    EXPECT_NEAR(0.0f, AngleDegrees(heading, screenUp), 1e-2f);
    // Entering from another family of camera sets the sky camera's own field of view and clip
    // distances, with no blending.
    EXPECT_FLOAT_EQ(0.7f, m_pCamera->getFOVy().valueRadians());
    EXPECT_FLOAT_EQ(10000.0f, m_pCamera->getNearClipDistance());
  }
}

// The tour camera sits at (0, 0, 350) looking toward the centre with screen-up +Y. Without a
// target, the observer stands at 101 along that position and faces +Y along the horizon.
TEST_F(SkyCameraEntry, WithoutATargetTheObserverStandsUnderTheOldCamera) {
  CStarrySkyCamera& sky = Make();
  CEarthCameraManager manager(m_pCamera);
  auto* tour = new StandingCamera(m_pCamera, &m_Tuning);
  manager.AddCamera(tour, kTourCamera);
  manager.SetActiveCamera(kTourCamera);
  tour->m_pNode->setPosition(0, 0, 350);
  tour->m_pNode->setOrientation(Looking(Ogre::Vector3::NEGATIVE_UNIT_Z, Ogre::Vector3::UNIT_Y));
  manager.AddCamera(m_pSky.release(), kSkyCamera);
  manager.SetActiveCamera(kSkyCamera);
  EXPECT_EQ(sky.m_pNode, m_pCamera->getParentSceneNode());
  EXPECT_TRUE(m_pCamera->getDerivedPosition().positionEquals(Ogre::Vector3(0, 0, 101), 1e-3f));
  EXPECT_NEAR(0.0f, Elevation(), 1e-2f);
  EXPECT_NEAR(0.0f, AngleDegrees(View(), Ogre::Vector3::UNIT_Y), 1e-2f);
}

// When a camera of another kind sits in the sky slot, the manager hands it the user camera's
// position through exactly one SetPose call and parents the Ogre camera to its node.
TEST_F(SkyCameraEntry, AnotherKindOfCameraInTheSkySlotTakesThePose) {
  CEarthCameraManager manager(m_pCamera);
  auto* user = new StandingCamera(m_pCamera, &m_Tuning);
  auto* other = new StandingCamera(m_pCamera, &m_Tuning);
  manager.AddCamera(user, kUserCamera);
  manager.AddCamera(other, kSkyCamera);
  manager.SetActiveCamera(kUserCamera);
  user->m_pNode->setPosition(5, 6, 7);
  manager.SetActiveCamera(kSkyCamera);
  EXPECT_EQ(1, other->m_PoseCalls);
  EXPECT_TRUE(other->m_PosePosition.positionEquals(Ogre::Vector3(5, 6, 7)));
  EXPECT_EQ(other->m_pNode, m_pCamera->getParentSceneNode());
}

TEST_F(SkyCamera, FromTheSkyFamilyThePoseIsKeptAndTheFieldOfViewBlendsOverOneSecond) {
  CStarrySkyCamera& sky = Make();
  m_pCamera->setFOVy(Ogre::Radian(1.2f));
  const Ogre::Quaternion orientation = Looking(ViewAt(10, 30), kUp, 25);
  // The true flag marks entry from the sky family. The position kPlace * 3 is brought back to
  // radius plus height, the orientation is kept, and the field of view starts from the previous
  // 1.2.
  sky.EnterFrom(m_pCamera, kPlace * 3.0f, orientation, true);
  EXPECT_TRUE(m_pCamera->getDerivedPosition().positionEquals(kPlace, 1e-3f));
  EXPECT_TRUE(SameFrame(orientation, m_pCamera->getDerivedOrientation(), 1e-5f));
  EXPECT_NEAR(1.2f, m_pCamera->getFOVy().valueRadians(), 1e-5f);
  EXPECT_FALSE(sky.m_FOVBlendDone);

  // A flight started during the blend is not ended by it.
  sky.LookAtAnimated(kPlace + ViewAt(40, 30) * 1000.0f, 0.0f);
  Frame(0.5f);
  // The blend is linear: after 0.5 of 1 s, 1.2 + 0.5 * (0.7 - 1.2) = 0.95. The flight's type
  // survives the blend.
  EXPECT_NEAR(0.95f, m_pCamera->getFOVy().valueRadians(), 1e-4f);
  EXPECT_EQ(CStarrySkyCamera::kFlight, sky.m_AnimationType);
  Frame(0.6f);
  EXPECT_NEAR(0.7f, m_pCamera->getFOVy().valueRadians(), 1e-5f);
  EXPECT_TRUE(sky.m_FOVBlendDone);
}

// ---------------------------------------------------------- turn to north

TEST_F(SkyCamera, TheTurnToNorthEndsLookingNorthAtTheStartAngle) {
  struct Case {
    float heading, elevation, roll;
    float duration;  // 0: no animation
  };
  // StartAngle 20: the turn is from the view to north at 20 degrees.
  const Case cases[] = {
      {90, 20, 0, 1.0f},      // a quarter turn about the vertical
      {180, 20, 0, 2.0f},     // half a turn: the longest
      {9, 20, 0, 0.3f},       // short turns last 0.3 s
      {0, 65, 0, 0.5f},       // 45 degrees of tilt
      {0, 20.05f, 0, 0.0f},   // already there
      {250, -40, 70, -1.0f},  // any view gets there; duration not checked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    CStarrySkyCamera& sky = MakeStanding(Looking(ViewAt(c.heading, c.elevation), kUp, c.roll));
    sky.RotateToNorth(true);
    // A duration of 0 marks a view already close enough to north at 20 degrees that no animation
    // should start. A negative duration skips the duration check.
    if (c.duration == 0.0f) {
      EXPECT_EQ(0, sky.m_AnimationType);
      continue;
    }
    EXPECT_EQ(CStarrySkyCamera::kTurnToNorth, sky.m_AnimationType);
    if (c.duration > 0.0f) {
      EXPECT_NEAR(c.duration, sky.m_AnimationDuration, 1e-3f);
    }
    const float duration = sky.m_AnimationDuration;
    Run(duration / 2);
    // A turn about the vertical keeps the elevation, so halfway through it the view reads heading
    // 45 and elevation 20.
    if (c.heading == 90) {
      // Half the time, half the turn.
      EXPECT_NEAR(45.0f, SignedHeading(), 0.1f);
      EXPECT_NEAR(20.0f, Elevation(), 1e-2f);
    }
    Run(duration / 2 + 0.01f);
    EXPECT_EQ(0, sky.m_AnimationType);
    EXPECT_NEAR(0.0f, AngleDegrees(View(), ViewAt(0, 20)), 1e-2f);
    EXPECT_NEAR(0.0f, RightAboveHorizon(), 1e-4f);
  }
}

TEST_F(SkyCamera, WithoutAnimationTheTurnToNorthTakesTheNextFrame) {
  CStarrySkyCamera& sky = MakeStanding(Looking(ViewAt(200, -10), kUp, 15));
  // Nonzero coasting values would keep IsAnimating true. The check below shows that
  // RotateToNorth(false) clears them, and the next Update sets the view.
  sky.m_Inertia[0] = 1.0f;
  sky.m_Inertia[2] = 1.0f;
  sky.RotateToNorth(false);
  EXPECT_FALSE(sky.IsAnimating());
  sky.Update();
  EXPECT_NEAR(0.0f, AngleDegrees(View(), ViewAt(0, 20)), 1e-2f);
}

TEST_F(SkyCamera, AtThePoleThereIsNoNorthToTurnTo) {
  for (bool animated : {false, true}) {
    CStarrySkyCamera& sky = Make();
    // With north as +Z, a node at (0, 0, 101) stands at the pole. Neither mode may start a turn or
    // change the orientation there.
    sky.m_pNode->setPosition(0, 0, 101);
    sky.Attach(m_pCamera);
    const Ogre::Quaternion before = m_pCamera->getDerivedOrientation();
    sky.RotateToNorth(animated);
    Run(3.0f);
    EXPECT_EQ(0, sky.m_AnimationType);
    EXPECT_TRUE(SameFrame(before, m_pCamera->getDerivedOrientation(), 1e-6f));
  }
}

// ------------------------------------------------------------- flights

TEST_F(SkyCamera, ALookAtFlightTurnsTheViewToThePointInItsTime) {
  struct Case {
    float heading, elevation;  // of the point, seen from the observer
    float duration;
  };
  // From heading 0 at the horizon: 15 degrees a second, 1 to 2.5 seconds.
  const Case cases[] = {{10, 0, 1.0f}, {30, 0, 2.0f}, {0, 24, 1.6f}, {120, 10, 2.5f}};
  for (bool locked : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (locked ? "locked " : "free ") << c.heading);
      CStarrySkyCamera& sky = locked ? MakeLocked(0, 0) : MakeStanding(Looking(ViewAt(0, 0)));
      const Ogre::Vector3 direction = ViewAt(c.heading, c.elevation);
      // Locked, the point's direction is taken from the globe's centre.
      const Ogre::Vector3 point = locked ? direction * 1e4f : kPlace + direction * 1e4f;
      sky.LookAtAnimated(point, 0.5f);
      EXPECT_EQ(CStarrySkyCamera::kFlight, sky.m_AnimationType);
      EXPECT_NEAR(c.duration, sky.m_AnimationDuration, 1e-3f);
      const float duration = sky.m_AnimationDuration;
      Run(duration / 2);
      if (c.elevation == 0) {
        // Halfway through a flight along the horizon the heading is half the target's. For
        // example, heading 30 reads 15.
        EXPECT_NEAR(c.heading / 2, SignedHeading(), 0.1f);
      }
      Run(duration / 2 + 0.01f);
      EXPECT_EQ(0, sky.m_AnimationType);
      EXPECT_NEAR(0.0f, AngleDegrees(View(), direction), 1e-2f);
      if (locked) {
        EXPECT_NEAR(0.0f, RightAboveHorizon(), 1e-4f);
      }
    }
  }
}

TEST_F(SkyCamera, ZoomAndGesturesEndAFlight) {
  // Each interruption arrives 0.5 s into a flight and must end it straight away, leaving no
  // animation type.
  const std::map<std::string, void (*)(CStarrySkyCamera&)> interruptions = {
      {"zoom", [](CStarrySkyCamera& sky) { sky.SetZoom(0.5f); }},
      {"relative pan", [](CStarrySkyCamera& sky) { sky.Pan(1.0f, 0.0f); }},
      {"drag", [](CStarrySkyCamera& sky) { sky.Pan(0.5f, 0.5f, true); }},
      {"twist", [](CStarrySkyCamera& sky) { sky.Rotate(0.1f, 0.5f, 0.5f); }},
  };
  for (const auto& [name, interrupt] : interruptions) {
    SCOPED_TRACE(name);
    CStarrySkyCamera& sky = MakeStanding(Looking(ViewAt(0, 0)));
    sky.LookAtAnimated(kPlace + ViewAt(90, 0) * 1e4f, 0.0f);
    Frame(0.5f);
    interrupt(sky);
    EXPECT_EQ(0, sky.m_AnimationType);
  }
}

// ------------------------------------------------------ gestures, coasting

TEST_F(SkyCamera, ADragKeepsTheGrabbedDirectionUnderTheCursor) {
  CStarrySkyCamera& sky = MakeStanding(Looking(ViewAt(30, 40), kUp, 10));
  Ogre::Sphere sphere;
  Ogre::Ray ray;
  // A ray through the viewport centre hits a sphere about the camera. The hit is 20000 from the
  // camera, straight along the view.
  const std::pair<bool, float> hit = sky.PickDirection(0.5f, 0.5f, sphere, ray);
  ASSERT_TRUE(hit.first);
  // The hit lies on the sphere about the camera, straight ahead.
  const Ogre::Vector3 ahead = ray.getPoint(hit.second) - m_pCamera->getDerivedPosition();
  EXPECT_NEAR(20000.0f, ahead.length(), 1.0f);
  EXPECT_NEAR(0.0f, AngleDegrees(ahead, View()), 1e-3f);

  // The first call only takes hold.
  const Ogre::Vector3 grabbed = m_pCamera->getCameraToViewportRay(0.5f, 0.5f).getDirection();
  // The first call only grabs the direction under the cursor. The Update after it must leave the
  // view where it was.
  sky.Pan(0.5f, 0.5f, true);
  EXPECT_TRUE(sky.m_Panning);
  sky.Update();
  EXPECT_NEAR(0.0f, AngleDegrees(View(), grabbed), 1e-3f);

  // Each later cursor position turns the view so that the grabbed direction stays under the
  // cursor, to within 0.01 degrees.
  for (auto [x, y] : {std::pair<float, float>{0.6f, 0.5f}, {0.7f, 0.2f}, {0.3f, 0.8f}}) {
    AdvanceFrame(0.05f);
    sky.Pan(x, y, true);
    sky.Update();
    const Ogre::Vector3 under = m_pCamera->getCameraToViewportRay(x, y).getDirection();
    EXPECT_NEAR(0.0f, AngleDegrees(under, grabbed), 1e-2f) << x << " " << y;
  }
  EXPECT_TRUE(sky.IsAnimating());
  // EndPan(false) ends the drag without a coast, so nothing is left animating.
  sky.EndPan(false);
  EXPECT_FALSE(sky.IsAnimating());
}

TEST_F(SkyCamera, LockedADragTurnsAboutTheVerticalAndTilts) {
  CStarrySkyCamera& sky = MakeLocked(0, 10);
  sky.Pan(0.5f, 0.5f, false);
  const Ogre::Vector3 grabbed = View();
  AdvanceFrame(0.05f);
  // Moving the cursor to (0.6, 0.45) turns the view about the vertical and tilts it. The grabbed
  // direction stays under the cursor to within 0.2 degrees, right stays horizontal, and the
  // elevation drops below 10.
  sky.Pan(0.6f, 0.45f, false);
  sky.Update();
  const Ogre::Vector3 under = m_pCamera->getCameraToViewportRay(0.6f, 0.45f).getDirection();
  EXPECT_NEAR(0.0f, AngleDegrees(under, grabbed), 0.2f);
  EXPECT_NEAR(0.0f, RightAboveHorizon(), 1e-5f);
  EXPECT_LT(Elevation(), 10.0f);
}

TEST_F(SkyCamera, ReleasedDragsCoastAndSlowDown) {
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked);
    CStarrySkyCamera& sky = locked ? MakeLocked(0, 0) : MakeStanding(Looking(ViewAt(0, 0)));
    sky.Pan(0.5f, 0.5f, true);
    AdvanceFrame(0.1f);
    sky.Pan(0.55f, 0.5f, true);
    sky.EndPan(true);
    // Speed: the last step's angle over its time.
    const float speed = locked ? std::fabs(sky.m_Inertia[1]) : sky.m_Inertia[0];
    EXPECT_GT(speed, 0.1f);
    sky.Update();
    const Ogre::Vector3 afterDrag = View();
    float previousHeading = 0.0f;
    int frames = 0;
    // The 1000-frame cap keeps a coast that never stops from hanging the test. The check after the
    // loop turns such a coast into a failure.
    while (sky.IsAnimating() && frames < 1000) {
      Frame(0.05f);
      ++frames;
      const float heading = AngleDegrees(View(), afterDrag);
      EXPECT_GE(heading + 1e-4f, previousHeading);  // never turns back
      previousHeading = heading;
    }
    EXPECT_LT(frames, 1000);
    EXPECT_GT(previousHeading, 0.5f);
    EXPECT_NEAR(0.0f, Elevation(), 1e-2f);
  }
}

TEST_F(SkyCamera, ACoastWithoutSpeedIsNoCoast) {
  struct Case {
    const char* name;
    bool locked;
    float inertia[4];
    float timerSpeed;
  };
  // The values are written directly, so IsAnimating is true at first. A zero speed, or a stopped
  // motion clock (SetSpeed 0), must end the coast within the first frame.
  const Case cases[] = {
      {"free, no speed", false, {0, 0, 1, 0}, 1},
      {"locked, no speed", true, {0, 0, 0, 0.5f}, 1},
      {"free, clock stopped", false, {1, 0, 1, 0}, 0},
      {"locked, clock stopped", true, {0, 0.5f, 0.2f, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStarrySkyCamera& sky = c.locked ? MakeLocked(0, 0) : MakeStanding(Looking(ViewAt(0, 0)));
    std::copy(std::begin(c.inertia), std::end(c.inertia), sky.m_Inertia);
    sky.m_MotionTimer.SetSpeed(c.timerSpeed);
    EXPECT_TRUE(sky.IsAnimating());
    Frame(0.05f);
    EXPECT_FALSE(sky.IsAnimating());
  }

  // A drag that did not move leaves nothing to coast with.
  CStarrySkyCamera& sky = MakeStanding(Looking(ViewAt(0, 0)));
  sky.Pan(0.4f, 0.4f, true);
  AdvanceFrame(0.1f);
  sky.Pan(0.4f, 0.4f, true);
  // Both drag calls are at (0.4, 0.4), so the drag has no angle to give the coast any speed.
  sky.EndPan(true);
  EXPECT_FALSE(sky.IsAnimating());
}

TEST_F(SkyCamera, ARelativePanTurnsTheSameWayLockedOrNotAndFasterNearTheZenith) {
  // At the horizon: the same turn either way.
  for (bool locked : {false, true}) {
    CStarrySkyCamera& sky = locked ? MakeLocked(0, 0) : MakeStanding(Looking(ViewAt(0, 0)));
    // At the horizon, 100 units turn the heading by -0.05 radians, toward the west. At elevation
    // 60 the turn doubles to -0.1, which is 0.05 / cos 60. At 89 degrees, cos 89 is about 0.0175
    // and the result stays finite.
    sky.Pan(100.0f, 0.0f);
    sky.Update();
    EXPECT_NEAR(-0.05f / kDeg, SignedHeading(), 1e-2f) << locked;
  }
  // Near the zenith a degree of heading is short: the turn is larger.
  CStarrySkyCamera& sky = MakeLocked(0, 60);
  sky.Pan(100.0f, 0.0f);
  sky.Update();
  EXPECT_NEAR(-0.1f / kDeg, SignedHeading(), 1e-2f);
  // At the limit the divisor stays finite.
  CStarrySkyCamera& top = MakeLocked(0, 89);
  top.Pan(10.0f, 0.0f);
  top.Update();
  EXPECT_TRUE(IsFinite(m_pCamera->getDerivedOrientation()));
  EXPECT_NEAR(89.0f, Elevation(), 1e-2f);
}

TEST_F(SkyCamera, AFreeTwistTurnsAboutTheScreenPointsDirection) {
  CStarrySkyCamera& sky = MakeStanding(Looking(ViewAt(0, 30)));
  const Ogre::Vector3 view = View();
  const Ogre::Vector3 up = m_pCamera->getDerivedUp();
  // A twist at the screen centre turns about the view itself, so the view stays put. Screen-up
  // turns by 1.1 * 0.2 radians, about 12.6 degrees.
  sky.Rotate(0.2f, 0.5f, 0.5f);
  EXPECT_NEAR(0.0f, AngleDegrees(View(), view), 1e-3f);
  EXPECT_NEAR(1.1f * 0.2f / kDeg, AngleDegrees(m_pCamera->getDerivedUp(), up), 1e-2f);
}

TEST_F(SkyCamera, TheCameraIsStillAfterThreeFramesWithoutTurning) {
  CStarrySkyCamera& sky = MakeStanding(Looking(ViewAt(0, 0)));
  // Three Updates without any turn leave the camera still. A turn keeps IsMoving true for its own
  // frame and two more, and the fourth quiet Update clears it.
  for (int i = 0; i < 3; ++i) sky.Update();
  EXPECT_FALSE(sky.IsMoving());
  sky.TurnBy(0.1f, 0.0f);
  sky.Update();
  EXPECT_TRUE(sky.IsMoving());
  sky.Update();
  sky.Update();
  EXPECT_TRUE(sky.IsMoving());
  sky.Update();
  EXPECT_FALSE(sky.IsMoving());
  sky.LookAtAnimated(kPlace + ViewAt(90, 0) * 1e4f, 0.0f);
  EXPECT_TRUE(sky.IsMoving());
  EXPECT_TRUE(sky.IsAnimating());
  // A flight counts as moving and animating but not as busy.
  EXPECT_FALSE(sky.IsBusy());
}

// ------------------------------------------------------------------ guards

TEST_F(SkyCamera, NoInputLeavesTheNodeOrTheOgreCameraUnfinite) {
  const std::map<std::string, void (*)(CStarrySkyCamera&)> inputs = {
      {"turn", [](CStarrySkyCamera& s) { s.TurnBy(kNaN, 0.1f); }},
      {"relative pan", [](CStarrySkyCamera& s) { s.Pan(kNaN, 1.0f); }},
      {"drag",
       [](CStarrySkyCamera& s) {
         s.Pan(0.5f, 0.5f, true);
         s.Pan(kNaN, 0.5f, true);
       }},
      {"twist", [](CStarrySkyCamera& s) { s.Rotate(kNaN, 0.5f, 0.5f); }},
      {"look at", [](CStarrySkyCamera& s) { s.LookAtAnimated(Ogre::Vector3(kNaN, 0, 0), 0); }},
      {"zoom", [](CStarrySkyCamera& s) { s.SetZoom(kNaN); }},
      {"entry",
       [](CStarrySkyCamera& s) {
         // Both the position and the orientation given to EnterFrom are non-finite.
         s.EnterFrom(s.m_pCamera, Ogre::Vector3(kNaN, 1, 1), Ogre::Quaternion(kNaN, 0, 0, 0),
                     false);
       }},
  };
  // Every non-finite input is tried both free and locked. After 3 s the pose, field of view and
  // place must all be finite, with the observer still at kPlace.
  for (bool locked : {false, true}) {
    for (const auto& [name, input] : inputs) {
      SCOPED_TRACE(testing::Message() << name << (locked ? " locked" : ""));
      CStarrySkyCamera& sky = MakeStanding(Looking(ViewAt(10, 10)));
      sky.m_Locked = locked;
      input(sky);
      Run(3.0f);
      EXPECT_TRUE(IsFinite(m_pCamera->getDerivedPosition()));
      EXPECT_TRUE(IsFinite(m_pCamera->getDerivedOrientation()));
      EXPECT_TRUE(std::isfinite(m_pCamera->getFOVy().valueRadians()));
      EXPECT_TRUE(m_pCamera->getDerivedPosition().positionEquals(kPlace, 1e-3f));
    }
  }
}

TEST_F(SkyCamera, AnObserverWithoutAPlaceStaysFinite) {
  // No radius and no height: the node stays at the origin, where there is
  // no vertical.
  CStarrySkyCamera& sky = Make({});
  sky.EnterFrom(m_pCamera, Ogre::Vector3(1, 2, 3), Looking(Ogre::Vector3(1, 0, 0)), false);
  EXPECT_EQ(Ogre::Vector3::ZERO, m_pCamera->getDerivedPosition());
  sky.SetLocked(true, true);
  Run(2.5f);
  sky.TurnBy(0.2f, 0.3f);
  sky.Pan(50.0f, 20.0f);
  sky.Pan(0.5f, 0.5f, true);
  AdvanceFrame(0.1f);
  sky.Pan(0.6f, 0.4f, true);
  sky.EndPan(true);
  sky.LookAtAnimated(Ogre::Vector3(0, 0, 1000), 0.0f);
  Frame(0.5f);
  sky.RotateToNorth(true);
  for (int i = 0; i < 5; ++i) Frame(0.5f);
  EXPECT_TRUE(IsFinite(m_pCamera->getDerivedPosition()));
  EXPECT_TRUE(IsFinite(m_pCamera->getDerivedOrientation()));
  // Ogre's Norm() is the squared length, so a value of 1 means a unit quaternion either way.
  EXPECT_NEAR(1.0f, m_pCamera->getDerivedOrientation().Norm(), 1e-4f);
}

}  // namespace
