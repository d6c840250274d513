// The scene's frame update and the user's input, on the build's archive with
// a frame clock the test drives: the tour, the hand-over to the user's
// camera, keys, the wheel, the zoom animations, picking and the lock.
#include "startup/StartupFixture.h"

#include <OgreCamera.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/Effects/Fader.h"
#include "Engine/util/EngineUtils.h"
#include "app/FrameClock.h"
#include "ObjectsDB/ObjectsDB.h"
#include "earth/AutoviewCamera.h"
#include "earth/Compass.h"
#include "earth/Earth.h"
#include "earth/OrbitalControlledCamera.h"
#include "support/Rotations.h"

namespace {

using startup_test::MakeTestWindow;

constexpr int kKeyEscape = 0x01;
constexpr int kKeyW = 0x11;
constexpr int kKeyLeftShift = 0x2A;
constexpr int kKeyPadPlus = 0x4E;
constexpr int kKeyPageUp = 0xC9;
constexpr int kKeyLeft = 0xCB;
constexpr int kKeyRight = 0xCD;

class EarthInteraction : public ShellTest {
 protected:
  void TearDown() override {
    m_Earth.reset();
    for (HWND w : m_Windows) DestroyWindow(w);
    ShellTest::TearDown();
  }

  // Builds the scene; from then on the frame clock reads the test's own
  // milliseconds.
  void Start() {
    m_Earth = std::make_unique<CEarth>();
    HWND w = MakeTestWindow(0, 0, 160, 120);
    m_Windows.push_back(w);
    m_Earth->m_RenderWindows.push_back({w, 160, 120, false, nullptr, nullptr});
    m_Earth->setBasePath(QM_BIN_DIR);
    std::map<std::string, std::string> options = {{"values.txt", "values.txt"},
                                                  {"MapID", "Geographical"},
                                                  {"Language", "en"},
                                                  {"DisableFadeIn", "True"}};
    ASSERT_TRUE(m_Earth->go(&options));
    g_pFrameClock->Source = [this] { return m_Milliseconds; };
    g_pFrameClock->LastSeconds = g_pFrameClock->ReadSeconds();
  }

  // One frame of the given length: the frame clock advances and the scene
  // updates (nothing is drawn).
  void Frame(float seconds) {
    m_Milliseconds += static_cast<uint64_t>(std::lround(seconds * 1000.0f));
    Ogre::FrameEvent evt{};
    m_Earth->frameStarted(evt);
  }

  // Frames of at most half a second that add up to the given time.
  void Frames(float seconds) {
    for (; seconds > 0.5f; seconds -= 0.5f) Frame(0.5f);
    Frame(seconds);
  }

  // The user's camera drives the view at zoom 0. The drawn compass sits a
  // quarter of the small test window below the centre, over the globe.
  void EnterInteractiveMode() {
    m_Earth->m_TuningControl.SetParameterValue("Compass.BackgroundSize", 0.0f);
    m_Earth->m_TuningControl.SetParameterValue("Compass.BottomMargin", 30.0f);
    m_Earth->ToggleInteractiveMode();
    Frame(0.02f);
    ASSERT_EQ(CEarth::kUserCamera, m_Earth->GetActiveCameraType());
  }

  Ogre::Vector3 CameraPosition() { return m_Earth->m_pCamera->getDerivedPosition(); }
  Ogre::Quaternion CameraOrientation() { return m_Earth->m_pCamera->getDerivedOrientation(); }

  static float Angle(const Ogre::Vector3& a, const Ogre::Vector3& b) {
    return a.angleBetween(b).valueRadians();
  }

  std::unique_ptr<CEarth> m_Earth;
  std::vector<HWND> m_Windows;
  uint64_t m_Milliseconds = 0;
};

TEST_F(EarthInteraction, TheTourMovesTheViewUnlessItsSpeedIsZero) {
  Start();
  CEarth& e = *m_Earth;
  ASSERT_EQ(CEarth::kTourCamera, e.GetActiveCameraType());
  Frame(0.02f);
  const Ogre::Vector3 p0 = CameraPosition();
  const Ogre::Quaternion q0 = CameraOrientation();
  Frames(2.0f);
  EXPECT_GT(Angle(p0, CameraPosition()) + (1.0f - std::fabs(q0.Dot(CameraOrientation()))), 1e-5f);
  EXPECT_TRUE(e.IsAutoViewActive());

  e.m_pTourCamera->m_Clock.SetSpeed(0.0f);
  e.m_pTourCamera->m_DirectionTimer.SetSpeed(0.0f);
  Frame(0.02f);
  const Ogre::Vector3 p1 = CameraPosition();
  const Ogre::Quaternion q1 = CameraOrientation();
  Frames(2.0f);
  EXPECT_TRUE(p1.positionEquals(CameraPosition(), 1e-3f));
  EXPECT_LT(test_support::RotationAngle(q1, CameraOrientation()), 1e-5f);
}

TEST_F(EarthInteraction, EnterFadesToTheUsersCameraWhichTakesOverTheToursPlace) {
  Start();
  CEarth& e = *m_Earth;
  Frame(0.5f);
  e.m_InteractiveFadeRequested = true;
  EXPECT_TRUE(e.IsFading());
  Frame(0.02f);
  EXPECT_FALSE(e.m_InteractiveFadeRequested);
  // The switch happens when the screen is black: the user's camera then
  // looks down on the place the tour was over.
  Ogre::Vector3 before = CameraPosition();
  for (int i = 0; i < 200 && !e.m_InteractiveMode; ++i) {
    before = CameraPosition();
    Frame(0.02f);
  }
  ASSERT_TRUE(e.m_InteractiveMode) << e.m_pInteractiveFader->m_Progress << " "
                                  << e.m_pInteractiveFader->m_Running << " "
                                  << e.m_pInteractiveFader->m_FadingIn << " " << g_pFrameClock->Delta;
  EXPECT_EQ(CEarth::kUserCamera, e.GetActiveCameraType());
  EXPECT_LT(Angle(before, CameraPosition()), 0.01f);
  EXPECT_FALSE(e.m_pCompass->m_TourMode);
  EXPECT_FALSE(e.IsAutoViewActive());
  // Escape released in interactive mode fades back to the tour.
  for (int i = 0; i < 200 && e.m_pInteractiveFader->m_Running; ++i) Frame(0.02f);
  e.keyPressed({kKeyEscape, 0});
  e.keyReleased({kKeyEscape, 0});
  EXPECT_TRUE(e.IsFading());
  // While the screen darkens toward the tour, gestures are dropped.
  Frame(0.02f);
  e.Drag(10.0f, 0.0f);
  EXPECT_TRUE(e.m_PanCommands.empty());
  for (int i = 0; i < 200 && e.m_InteractiveMode; ++i) Frame(0.02f);
  EXPECT_FALSE(e.m_InteractiveMode);
  EXPECT_EQ(CEarth::kTourCamera, e.GetActiveCameraType());
  EXPECT_TRUE(e.m_pCompass->m_TourMode);
}

TEST_F(EarthInteraction, HeldKeysTurnPanAndZoomByTheirSpeeds) {
  Start();
  CEarth& e = *m_Earth;
  EnterInteractiveMode();
  // Shift with Right turns the view about its centre by k x RotationSpeed.
  const Ogre::Vector3 up0 = e.m_pCamera->getDerivedUp();
  const Ogre::Vector3 position0 = CameraPosition();
  e.keyPressed({kKeyLeftShift, 0});
  e.keyPressed({kKeyRight, 0});
  Frame(0.5f);
  e.keyReleased({kKeyRight, 0});
  e.keyReleased({kKeyLeftShift, 0});
  EXPECT_NEAR(0.5f * e.m_KeyRotationSpeed, Angle(up0, e.m_pCamera->getDerivedUp()), 1e-3f);
  EXPECT_LT(Angle(position0, CameraPosition()), 1e-3f);

  // Left and Right together move nothing; Left alone pans the globe.
  e.keyPressed({kKeyLeft, 0});
  e.keyPressed({kKeyRight, 0});
  e.UpdateKeys();
  EXPECT_TRUE(e.m_PanCommands.empty());
  e.keyReleased({kKeyRight, 0});
  e.UpdateKeys();
  ASSERT_EQ(1u, e.m_PanCommands.size());
  EXPECT_LT(e.m_PanCommands.front().x, 0.0f);
  EXPECT_FLOAT_EQ(0.0f, e.m_PanCommands.front().y);
  const Ogre::Vector3 position1 = CameraPosition();
  Frame(0.5f);
  e.keyReleased({kKeyLeft, 0});
  EXPECT_GT(Angle(position1, CameraPosition()), 1e-3f);

  // The plus key zooms in by k x ScaleSpeed a frame; releasing Page Up
  // stops it.
  const float zoom0 = e.m_Zoom.load();
  e.keyPressed({kKeyPadPlus, 0});
  Frame(0.5f);
  EXPECT_NEAR(zoom0 + 0.5f * e.m_KeyScaleSpeed, e.m_Zoom.load(), 1e-4f);
  e.keyReleased({kKeyPageUp, 0});
  const float zoom1 = e.m_Zoom.load();
  Frame(0.5f);
  EXPECT_FLOAT_EQ(zoom1, e.m_Zoom.load());
}

TEST_F(EarthInteraction, LetterKeysMoveOnlyWhileDrawingIsOff) {
  Start();
  CEarth& e = *m_Earth;
  e.keyPressed({kKeyW, 0});
  EXPECT_TRUE(e.m_KeyUp);
  e.keyReleased({kKeyW, 0});
  e.m_TuningControl.SetParameterValue("Tuning.EnableDraw", 1.0f);
  e.keyPressed({kKeyW, 0});
  EXPECT_FALSE(e.m_KeyUp);
}

TEST_F(EarthInteraction, WheelNotchesWithinAFrameAddUp) {
  Start();
  CEarth& e = *m_Earth;
  // The tour ignores the wheel.
  e.Zoom(1.096f);
  EXPECT_TRUE(e.m_ZoomQueue.empty());
  EnterInteractiveMode();
  for (int i = 0; i < 5; ++i) e.Zoom(1.0f + 120 * 0.0008f);
  Frame(0.02f);
  EXPECT_NEAR(5 * 0.096f, e.m_Zoom.load(), 1e-5f);
  EXPECT_FLOAT_EQ(e.m_pUserCamera->GetScaleForZoom(e.m_Zoom.load()), e.m_pUserCamera->GetScale());
  for (int i = 0; i < 12; ++i) e.Zoom(1.096f);
  Frame(0.02f);
  EXPECT_FLOAT_EQ(1.0f, e.m_Zoom.load());
}

TEST_F(EarthInteraction, ZoomResetsRunAtTheirRateOrEase) {
  Start();
  CEarth& e = *m_Earth;
  EnterInteractiveMode();
  e.m_ZoomAnimationSpeed = 0.4f;
  // At a constant rate: 0.3 -> 0.1 -> 0 with half-second frames.
  e.SetZoom(0.3f);
  e.StartZoomReset(false);
  EXPECT_EQ(1, e.m_ZoomAnimation);
  Frame(0.5f);
  EXPECT_NEAR(0.1f, e.m_Zoom.load(), 1e-5f);
  // A frame of no time (two frames within a millisecond) moves nothing and
  // ends nothing.
  Frame(0.0f);
  EXPECT_NEAR(0.1f, e.m_Zoom.load(), 1e-5f);
  EXPECT_EQ(1, e.m_ZoomAnimation);
  Frame(0.5f);
  EXPECT_FLOAT_EQ(0.0f, e.m_Zoom.load());
  EXPECT_EQ(0, e.m_ZoomAnimation);
  // A zero rate would never arrive: it ends the reset at its first frame.
  e.m_ZoomAnimationSpeed = 0.0f;
  e.SetZoom(0.3f);
  e.StartZoomReset(false);
  ASSERT_EQ(1, e.m_ZoomAnimation);
  Frame(0.0f);
  EXPECT_FLOAT_EQ(0.0f, e.m_Zoom.load());
  EXPECT_EQ(0, e.m_ZoomAnimation);
  e.m_ZoomAnimationSpeed = 0.4f;

  // Eased from -0.8: two seconds, -0.4 at one.
  e.SetZoom(-0.8f);
  e.StartZoomReset(true);
  e.StartZoomReset(false);  // leaves the eased reset running
  EXPECT_EQ(2, e.m_ZoomAnimation);
  Frames(1.0f);
  EXPECT_NEAR(-0.4f, e.m_Zoom.load(), 1e-4f) << e.m_ZoomFrom << " " << e.m_ZoomStartTime;
  Frames(1.0f);
  EXPECT_FLOAT_EQ(0.0f, e.m_Zoom.load());
  EXPECT_EQ(0, e.m_ZoomAnimation);

  // A zero speed ends a reset at once instead of never.
  e.m_ZoomAnimationSpeed = 0.0f;
  e.SetZoom(-0.5f);
  e.StartZoomReset(true);
  Frame(0.02f);
  EXPECT_FLOAT_EQ(0.0f, e.m_Zoom.load());
  EXPECT_EQ(0, e.m_ZoomAnimation);

  // A camera animation owns the zoom: no reset starts.
  e.SetZoom(0.5f);
  e.m_pUserCamera->StartAnimation(1, 2.0f);
  e.m_Changed = false;
  e.StartZoomReset(true);
  EXPECT_EQ(0, e.m_ZoomAnimation);
  EXPECT_FALSE(e.m_Changed);
}

TEST_F(EarthInteraction, ZoomReachesTheCameraAndTheCompassButNotANumberNothing) {
  Start();
  CEarth& e = *m_Earth;
  EnterInteractiveMode();
  e.SetZoom(0.5f);
  const COrbitalControlledCamera& user = *e.m_pUserCamera;
  EXPECT_FLOAT_EQ(0.5f * user.m_ScaleMid + 0.5f * user.m_ScaleMax, e.m_pCompass->m_Scale);
  const float* speeds = e.m_ScrollSpeed;
  EXPECT_FLOAT_EQ(0.5f * speeds[1] + 0.5f * speeds[2], e.m_PanScale);
  e.SetZoom(std::nanf(""));
  EXPECT_FLOAT_EQ(0.5f, e.m_Zoom.load());
  EXPECT_FLOAT_EQ(0.5f * user.m_ScaleMid + 0.5f * user.m_ScaleMax, e.m_pCompass->m_Scale);
}

TEST_F(EarthInteraction, EndOfPanDropsThePansQueuedBeforeIt) {
  Start();
  CEarth& e = *m_Earth;
  EnterInteractiveMode();
  e.Drag(5.0f, 0.0f);
  e.Drag(5.0f, 0.0f);
  e.EndPan(true);
  ASSERT_EQ(1u, e.m_PanCommands.size());
  EXPECT_EQ(CEarth::PanCommand::EndPan, e.m_PanCommands.front().kind);
  EXPECT_TRUE(e.m_PanCommands.front().flag);
  // Consecutive drags to a point keep only the newest.
  e.PanTo(0.4f, 0.5f);
  e.PanTo(0.6f, 0.5f);
  ASSERT_EQ(2u, e.m_PanCommands.size());
  EXPECT_FLOAT_EQ(0.6f, e.m_PanCommands.back().x);
  Frame(0.02f);
  EXPECT_TRUE(e.m_PanCommands.empty());
}

TEST_F(EarthInteraction, RepeatedClicksOnOneSpotCycleThroughTheObjectsThere) {
  Start();
  CEarth& e = *m_Earth;
  auto candidate = [](int id) {
    CObjectPicker::SelectionResult r;
    r.id = id;
    return r;
  };
  const std::vector<CObjectPicker::SelectionResult> abc = {candidate(11), candidate(12),
                                                           candidate(13)};
  std::vector<int> shown;
  for (int i = 0; i < 4; ++i) {
    e.SelectObject(abc);
    shown.push_back(e.m_PopupObjectID);
  }
  EXPECT_EQ((std::vector<int>{11, 12, 13, 11}), shown);
  // Another set starts again with its first candidate; one object never
  // cycles; nothing hides the information.
  e.SelectObject({candidate(12), candidate(14)});
  EXPECT_EQ(12, e.m_PopupObjectID);
  e.SelectObject({candidate(14)});
  e.SelectObject({candidate(14)});
  EXPECT_EQ(14, e.m_PopupObjectID);
  e.SelectObject({});
  EXPECT_EQ(0, e.m_PopupObjectID);
}

TEST_F(EarthInteraction, AnIslandCountsAsBigOnlyWithoutACaptionedRecord) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);  // the globe with its places
  CObjectsDB& db = CObjectsDB::getSingleton();
  CObjectPicker::SelectionResult c;
  c.typeID = db.GetTypeID("ISLAND");
  ASSERT_NE(0, c.typeID);
  c.point = Ogre::Vector3(1.0f, 2.0f, 3.0f);  // the hit point, where a big object's popup opens
  // A captioned island is measured like any other place: a small one opens
  // over its own position.
  EarthObject* small = nullptr;
  for (EarthObject& record : e.m_ObjectGroups[CEarth::kIslandGroup].m_Objects) {
    if (!record.hasCaption) continue;
    c.id = record.id;
    const Ogre::Vector3 position = db.GetObjectPosition(record.id);
    if (position.squaredLength() > 1.0f && e.GetPopupInfo(c) == position) {
      small = &record;
      break;
    }
  }
  ASSERT_NE(nullptr, small);
  c.id = small->id;
  // Without its caption, or without a record, the island is big.
  small->hasCaption = false;
  EXPECT_EQ(c.point, e.GetPopupInfo(c));
  small->hasCaption = true;
  c.id = -7;
  ASSERT_EQ(nullptr, e.m_ObjectGroups[CEarth::kIslandGroup].FindObject(c.id));
  EXPECT_EQ(c.point, e.GetPopupInfo(c));
}

TEST_F(EarthInteraction, ClicksOutsideTheWindowPickNothing) {
  Start();
  CEarth& e = *m_Earth;
  EnterInteractiveMode();
  e.m_PopupObjectID = 77;
  e.m_LastClickPosition[0] = e.m_LastClickPosition[1] = 50.0f;
  for (auto [x, y] : {std::pair<int, int>{-1, 10}, {10, -1}, {160, 10}, {10, 120}}) {
    e.PickObject(x, y);
    EXPECT_EQ(77, e.m_PopupObjectID) << x << "," << y;
    EXPECT_FLOAT_EQ(50.0f, e.m_LastClickPosition[0]);
  }
}

TEST_F(EarthInteraction, LockingTurnsNorthUpAtOnceWhenNotAnimated) {
  Start();
  CEarth& e = *m_Earth;
  EnterInteractiveMode();
  e.m_pUserCamera->SetPan(Ogre::Quaternion(Ogre::Degree(50), Ogre::Vector3::UNIT_Y) *
                          e.m_pUserCamera->m_Orbit);
  EXPECT_FALSE(e.IsCameraLocked());
  e.SetCameraLock(true, false);
  EXPECT_TRUE(e.IsCameraLocked());
  Frame(0.02f);
  Frame(0.02f);
  EXPECT_TRUE(e.m_pUserCamera->m_FixedMode);
  // North up: the screen's right side is level, its top toward the pole.
  EXPECT_NEAR(0.0f, e.m_pCamera->getDerivedRight().z, 0.01f);
  EXPECT_GT(e.m_pCamera->getDerivedUp().z, 0.0f);
  e.SetCameraLock(false, false);
  EXPECT_FALSE(e.IsCameraLocked());
}

TEST_F(EarthInteraction, AFlyToBringsThePointToTheCentreAtFifteenDegreesASecond) {
  Start();
  CEarth& e = *m_Earth;
  EnterInteractiveMode();
  e.SetZoom(0.25f);
  Frame(0.02f);
  const float radius = e.m_EarthSphere.getRadius();
  const Ogre::Vector3 centre = CameraPosition().normalisedCopy();
  const Ogre::Vector3 axis = centre.perpendicular();
  const Ogre::Vector3 target = Ogre::Quaternion(Ogre::Degree(30), axis) * centre * radius;
  e.FlyTo(target);
  EXPECT_FALSE(e.m_MarkAllowed);
  EXPECT_TRUE(e.m_FlyToPending);
  Frame(0.02f);
  EXPECT_FALSE(e.m_FlyToPending);
  EXPECT_EQ(1, e.m_pUserCamera->m_AnimationType);
  EXPECT_NEAR(2.0f, e.m_pUserCamera->m_AnimationDuration, 0.01f);
  EXPECT_FLOAT_EQ(0.25f, e.m_Zoom.load());
  // Halfway the eased turn has covered half of the way.
  Frames(0.98f);
  const Ogre::Ray half = e.m_pCamera->getCameraToViewportRay(0.5f, 0.5f);
  const auto halfHit = IntersectSphereAhead(half, e.m_EarthSphere);
  ASSERT_TRUE(halfHit.first);
  EXPECT_NEAR(15.0f, Ogre::Radian(Angle(half.getPoint(halfHit.second), centre)).valueDegrees(),
              0.5f);
  Frames(1.1f);
  EXPECT_EQ(0, e.m_pUserCamera->m_AnimationType);
  const Ogre::Ray ray = e.m_pCamera->getCameraToViewportRay(0.5f, 0.5f);
  const auto hit = IntersectSphereAhead(ray, e.m_EarthSphere);
  ASSERT_TRUE(hit.first);
  EXPECT_LT(Ogre::Radian(Angle(ray.getPoint(hit.second), target)).valueDegrees(), 0.1f);
  EXPECT_FLOAT_EQ(0.25f, e.m_Zoom.load());
}

TEST_F(EarthInteraction, TheNorthRequestTurnsTheViewNorthUpAtNinetyDegreesASecond) {
  Start();
  CEarth& e = *m_Earth;
  EnterInteractiveMode();
  // Over the equator, turned 45 degrees from north-up.
  const Ogre::Vector3 y = Ogre::Vector3::UNIT_X;
  const Ogre::Vector3 z = -Ogre::Vector3::UNIT_Z;
  const Ogre::Quaternion northUp(y.crossProduct(z), y, z);
  e.m_pUserCamera->SetPan(Ogre::Quaternion(Ogre::Degree(45), y) * northUp);
  Frame(0.02f);
  // North measured under the drawn compass, below the view's centre.
  const float degrees = std::fabs(Ogre::Radian(e.m_pCompass->m_Angle).valueDegrees());
  EXPECT_NEAR(45.0f, degrees, 5.0f);
  e.m_RotateToNorthRequested = true;
  Frame(0.02f);
  EXPECT_FALSE(e.m_RotateToNorthRequested);
  EXPECT_EQ(2, e.m_pUserCamera->m_AnimationType);
  EXPECT_NEAR(degrees / 90.0f, e.m_pUserCamera->m_AnimationDuration, 0.01f);
  Frames(0.6f);
  EXPECT_EQ(0, e.m_pUserCamera->m_AnimationType);
  EXPECT_NEAR(0.0f, e.m_pCompass->m_Angle, 0.01f);
}

TEST_F(EarthInteraction, TheLockOfTheObserversCameraKeepsTheHorizon) {
  Start();
  CEarth& e = *m_Earth;
  EnterInteractiveMode();
  ASSERT_NE(nullptr, e.m_pSkyCamera);
  e.m_pCameraManager->SetActiveCamera(CEarth::kSkyCamera);
  ASSERT_EQ(CEarth::kSkyCamera, e.GetActiveCameraType());
  EXPECT_FALSE(e.IsCameraLocked());
  // Locked with its straightening it counts as locked at once; the compass
  // shows while the horizon is held.
  e.SetCameraLock(true, true);
  EXPECT_TRUE(e.IsCameraLocked());
  EXPECT_TRUE(e.m_pCompass->m_Enabled);
  Frames(3.0f);
  EXPECT_TRUE(e.IsCameraLocked());
  e.SetCameraLock(false, false);
  EXPECT_FALSE(e.IsCameraLocked());
  EXPECT_FALSE(e.m_pCompass->m_Enabled);
  // The user's lock is its own.
  e.m_pCameraManager->SetActiveCamera(CEarth::kUserCamera);
  EXPECT_FALSE(e.IsCameraLocked());
}

}  // namespace
