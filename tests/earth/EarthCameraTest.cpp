// The camera base classes and the camera manager: the cameras' own nodes and
// their teardown, the operations a camera does not support, the animation
// clock, and every way the manager hands the one Ogre camera from one camera
// to the next.
#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreSceneNode.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CameraTestSupport.h"
#include "earth/EarthCamera.h"

namespace {

using camera_test::CameraFixture;
using camera_test::SameFrame;

// A camera with only the required operations, each doing nothing: what is
// left is the base classes' behaviour.
class PlainCamera : public CEarthAnimableCamera {
 public:
  using CEarthAnimableCamera::CEarthAnimableCamera;
  // Every override answers false or does nothing, so any node, attachment, log line or animation
  // state seen in the tests below comes from the base classes.
  bool IsAnimating() override { return false; }
  bool IsBusy() override { return false; }
  void UpdateProjection() override {}
  void Update() override {}
  void UpdatePosition() override {}
  void SetZoom(float) override {}
  void SetZoomScale(float) override {}
  bool IsMoving() override { return false; }
  void UpdateClipDistances(ClipDistances&) override {}
};

// A camera that writes down what the manager asks of it.
class RecordingCamera : public CEarthAnimableCamera {
 public:
  // The base gets no tuning object here. The call list and the deletion counter belong to the test
  // and may be null; a null call list means nothing is recorded.
  RecordingCamera(Ogre::Camera* camera, std::vector<std::string>* calls, int* deletions = nullptr)
      : CEarthAnimableCamera(camera, nullptr), m_pCalls(calls), m_pDeletions(deletions) {}
  ~RecordingCamera() override {
    // The manager tests compare this counter with the number of distinct cameras, so a camera
    // freed twice or not at all shows up as a wrong count.
    if (m_pDeletions) ++*m_pDeletions;
  }

  bool IsAnimating() override { return m_Animating; }
  bool IsBusy() override { return m_Busy; }
  void UpdateProjection() override { Record("UpdateProjection"); }
  // The pose and the Ogre camera's clip distances are saved as they are at the moment of the call,
  // before the base runs. This lets a test see what the manager had set on the Ogre camera during
  // the handover.
  void SetPose(Ogre::Camera* camera, const Ogre::Vector3& position,
               const Ogre::Quaternion& orientation) override {
    Record("SetPose");
    m_PosePosition = position;
    m_PoseOrientation = orientation;
    // In the reserved-group test this reads 7 and 700, although the Ogre camera holds 5 and 500
    // both before and after the switch.
    m_ClipDuringPose = {camera->getNearClipDistance(), camera->getFarClipDistance()};
    CEarthAnimableCamera::SetPose(camera, position, orientation);
  }
  void Attach(Ogre::Camera* camera) override {
    Record("Attach");
    CEarthAnimableCamera::Attach(camera);
  }
  void Detach() override {
    Record("Detach");
    CEarthAnimableCamera::Detach();
  }
  void Update() override { Record("Update"); }
  void UpdatePosition() override {}
  void SetZoom(float) override {}
  void SetZoomScale(float) override {}
  bool IsMoving() override { return false; }
  // In the reserved-group test the new camera's SetPose sees these values from the old camera: 7
  // and 700 there, or 1 and 2 by default.
  void UpdateClipDistances(ClipDistances& out) override { out = m_Clip; }
  Ogre::Vector3 GetTarget() override { return m_Target; }

  // The name prefix tells the cameras apart in a shared list, for example "4.SetPose" for the
  // camera in slot 4.
  void Record(const std::string& call) {
    if (m_pCalls) m_pCalls->push_back(m_Name + "." + call);
  }

  // Cameras built directly keep this name, which gives records such as "camera.Attach". The
  // fixture's Add renames each camera to its type number.
  std::string m_Name = "camera";
  std::vector<std::string>* m_pCalls;
  int* m_pDeletions;
  bool m_Animating = false;
  bool m_Busy = false;
  ClipDistances m_Clip{1.0f, 2.0f};
  Ogre::Vector3 m_Target = Ogre::Vector3::ZERO;
  Ogre::Vector3 m_PosePosition = Ogre::Vector3::ZERO;
  Ogre::Quaternion m_PoseOrientation = Ogre::Quaternion::IDENTITY;
  // Stays at zero until SetPose runs.
  ClipDistances m_ClipDuringPose{0.0f, 0.0f};
};

// ------------------------------------------------------------- base classes

class EarthCameraBase : public CameraFixture {};

// Both cameras share one Ogre camera but each builds its own node. The names must differ so the
// two nodes can exist in one scene manager.
TEST_F(EarthCameraBase, EveryCameraHasANodeOfItsOwnUnderTheRoot) {
  PlainCamera a(m_pCamera, &m_Tuning);
  PlainCamera b(m_pCamera, &m_Tuning);
  ASSERT_NE(nullptr, a.m_pNode);
  ASSERT_NE(nullptr, b.m_pNode);
  EXPECT_NE(a.m_pNode->getName(), b.m_pNode->getName());
  for (Ogre::SceneNode* node : {a.m_pNode, b.m_pNode}) {
    // rfind with position 0 can only match at the start, so this checks that the name begins with
    // "CameraNode".
    EXPECT_EQ(0u, node->getName().rfind("CameraNode", 0)) << node->getName();
    EXPECT_EQ(Root(), node->getParent());
    EXPECT_EQ(Ogre::Vector3::ZERO, node->getPosition());
    EXPECT_EQ(Ogre::Quaternion::IDENTITY, node->getOrientation());
  }
  // Constructed inactive: the Ogre camera is kept but hangs nowhere.
  EXPECT_EQ(m_pCamera, a.m_pCamera);
  // Construction stores the Ogre camera pointer but attaches it nowhere.
  EXPECT_FALSE(m_pCamera->isAttached());
}

TEST_F(EarthCameraBase, TheDestructorRemovesTheNodeAndTakesOnlyItsOwnOgreCameraOff) {
  auto holder = std::make_unique<PlainCamera>(m_pCamera, &m_Tuning);
  auto other = std::make_unique<PlainCamera>(m_pCamera, &m_Tuning);
  const std::string holderNode = holder->m_pNode->getName();
  const std::string otherNode = other->m_pNode->getName();

  // The Ogre camera hangs on the holder's node: the other camera's
  // destruction leaves it there.
  holder->Attach(m_pCamera);
  // The other camera was never attached, so destroying it removes only its own node and leaves the
  // Ogre camera on the holder's node.
  other.reset();
  EXPECT_FALSE(m_pSceneManager->hasSceneNode(otherNode));
  EXPECT_EQ(holder->m_pNode, m_pCamera->getParentSceneNode());

  // The holder's destruction takes it off; the Ogre camera itself lives on.
  holder.reset();
  EXPECT_FALSE(m_pSceneManager->hasSceneNode(holderNode));
  // The Ogre camera is still registered under the fixture's name "Camera": a camera's destruction
  // frees the scene node but not the Ogre camera.
  EXPECT_TRUE(m_pSceneManager->hasCamera("Camera"));
  EXPECT_FALSE(m_pCamera->isAttached());
}

TEST_F(EarthCameraBase, TheDestructorRemovesTheTuningLinks) {
  size_t before = m_Tuning.GetLinks1().size();
  {
    PlainCamera camera(m_pCamera, &m_Tuning);
    // The link adds exactly one entry to the tuning's list. The camera's destructor must remove
    // it, so the count returns to its earlier value.
    camera.AddParameterLink("Camera.Test.Value", [](float) {});
    EXPECT_EQ(before + 1, m_Tuning.GetLinks1().size());
  }
  EXPECT_EQ(before, m_Tuning.GetLinks1().size());
}

TEST_F(EarthCameraBase, AttachMovesTheOgreCameraOntoTheNodeWithoutAnOffsetOfItsOwn) {
  std::vector<std::string> calls;
  RecordingCamera camera(m_pCamera, &calls);
  Ogre::SceneNode* elsewhere = Root()->createChildSceneNode("Elsewhere");
  elsewhere->attachObject(m_pCamera);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  m_pCamera->setPosition(5, 6, 7);
  m_pCamera->setOrientation(Ogre::Quaternion(Ogre::Degree(30), Ogre::Vector3::UNIT_X));
#pragma GCC diagnostic pop
  camera.m_pNode->setPosition(1, 2, 3);

  // Attach takes the camera off "Elsewhere" and clears its own offset. Its world position then
  // equals the node's (1,2,3), not (6,8,10), and its world orientation is identity instead of 30°
  // about X.
  camera.Attach(m_pCamera);
  EXPECT_EQ(camera.m_pNode, m_pCamera->getParentSceneNode());
  EXPECT_EQ(0u, elsewhere->numAttachedObjects());
  EXPECT_TRUE(m_pCamera->getDerivedPosition().positionEquals(Ogre::Vector3(1, 2, 3)));
  EXPECT_TRUE(SameFrame(m_pCamera->getDerivedOrientation(), Ogre::Quaternion::IDENTITY, 1e-5f));
  // After attaching, the base runs UpdateProjection and then Update, in that order.
  EXPECT_EQ((std::vector<std::string>{"camera.Attach", "camera.UpdateProjection",
                                      "camera.Update"}),
            calls);
}

TEST_F(EarthCameraBase, TheBaseSetPoseAttachesAndIgnoresThePose) {
  PlainCamera camera(m_pCamera, &m_Tuning);
  // The base ignores the pose it is given: the node stays at the origin with no rotation. A camera
  // must override SetPose to honour the pose.
  camera.SetPose(m_pCamera, Ogre::Vector3(100, 0, 0),
                 Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Y));
  EXPECT_EQ(camera.m_pNode, m_pCamera->getParentSceneNode());
  EXPECT_EQ(Ogre::Vector3::ZERO, camera.m_pNode->getPosition());
  EXPECT_EQ(Ogre::Quaternion::IDENTITY, camera.m_pNode->getOrientation());
}

TEST_F(EarthCameraBase, DetachLeavesAnOgreCameraThatAnotherCameraHasTaken) {
  PlainCamera first(m_pCamera, &m_Tuning);
  PlainCamera second(m_pCamera, &m_Tuning);
  first.Attach(m_pCamera);
  second.Attach(m_pCamera);
  // The Ogre camera now hangs on the second camera's node, so the first camera's Detach must leave
  // it there.
  first.Detach();
  EXPECT_EQ(second.m_pNode, m_pCamera->getParentSceneNode());
  second.Detach();
  EXPECT_FALSE(m_pCamera->isAttached());
}

TEST_F(EarthCameraBase, UnsupportedOperationsLogTheirSignatureAndNothingElse) {
  PlainCamera camera(m_pCamera, &m_Tuning);
  const Ogre::Vector3 point(1, 2, 3);
  const struct {
    std::function<void()> call;
    const char* line;
  } cases[] = {
      {[&] { camera.Rotate(1, 0.5f, 0.5f); }, "virtual void CEarthCamera::Rotate(float, float, float)"},
      {[&] { camera.Pan(1, 2); }, "virtual void CEarthCamera::Pan(float, float)"},
      {[&] { camera.Pan(0.5f, 0.5f, true); }, "virtual void CEarthCamera::Pan(float, float, bool)"},
      {[&] { camera.EndPan(false); }, "virtual void CEarthCamera::EndPan(bool)"},
      {[&] { camera.LookAt(point); }, "virtual void CEarthCamera::LookAt(const Ogre::Vector3&)"},
      {[&] { camera.LookAt(10.0f, 20.0f); }, "virtual void CEarthCamera::LookAt(float, float)"},
      {[&] { camera.LookAtAnimated(point, 0.5f); },
       "virtual void CEarthCamera::LookAtAnimated(const Ogre::Vector3&, float)"},
      {[&] { camera.StopRotation(); }, "virtual void CEarthCamera::StopRotation()"},
      {[&] { camera.RotateToNorth(true); }, "virtual void CEarthCamera::RotateToNorth(bool)"},
      {[&] { camera.SetPan(Ogre::Quaternion::IDENTITY); },
       "virtual void CEarthCamera::SetPan(Ogre::Quaternion)"},
  };
  for (const auto& c : cases) {
    // Clearing the log before each call makes the comparison demand exactly one line, the
    // signature, for each operation.
    ogre().log().clear();
    c.call();
    EXPECT_EQ(std::vector<std::string>{c.line}, ogre().log().lines());
  }
  EXPECT_EQ(Ogre::Vector3::ZERO, camera.GetTarget());
  EXPECT_FLOAT_EQ(1.0f, camera.GetScale());
  try {
    // GetState has no default answer: the base throws, with the message "Unsupported operation".
    camera.GetState();
    FAIL() << "GetState answered";
  } catch (const std::exception& e) {
    EXPECT_STREQ("Unsupported operation", e.what());
  }
  // Nothing moved.
  EXPECT_EQ(Ogre::Vector3::ZERO, camera.m_pNode->getPosition());
  EXPECT_FALSE(m_pCamera->isAttached());
}

TEST_F(EarthCameraBase, AnAnimationRunsOnScaledSceneTime) {
  PlainCamera camera(m_pCamera, &m_Tuning);
  // This frame comes before StartAnimation, so it adds nothing to the progress.
  AdvanceFrame(0.5f);
  camera.m_AnimationTimer.SetSpeed(0.5f);
  // The animation is type 1 with a duration of 2 seconds.
  camera.StartAnimation(1, 2.0f);
  EXPECT_EQ(1, camera.m_AnimationType);
  EXPECT_FLOAT_EQ(2.0f, camera.m_AnimationDuration);
  EXPECT_FLOAT_EQ(0.0f, camera.GetAnimationProgress());
  AdvanceFrame(0.5f);
  AdvanceFrame(0.5f);  // half a second on the camera's clock
  // Two frames of 0.5 s give 1 s of scene time. At speed 0.5 that is 0.5 s on the camera's clock,
  // and 0.5 / 2.0 = 0.25. Progress follows frame time, not wall time, so reading it again gives
  // the same value.
  EXPECT_FLOAT_EQ(0.25f, camera.GetAnimationProgress());
  // No frames, no progress.
  EXPECT_FLOAT_EQ(0.25f, camera.GetAnimationProgress());
}

TEST_F(EarthCameraBase, AnAnimationShorterThanTheEpsilonIsCompleteAtOnce) {
  PlainCamera camera(m_pCamera, &m_Tuning);
  for (float duration : {0.0f, 1e-8f, -1.0f}) {
    // Zero, tiny and negative durations all report full progress at once, so progress never comes
    // from dividing by a duration of zero or less.
    camera.StartAnimation(2, duration);
    EXPECT_FLOAT_EQ(1.0f, camera.GetAnimationProgress()) << duration;
  }
}

TEST_F(EarthCameraBase, DetachAndStopAnimationEndTheAnimation) {
  PlainCamera camera(m_pCamera, &m_Tuning);
  camera.StartAnimation(1, 3.0f);
  // StopAnimation resets the animation type to 0. Detach, checked further down, does the same and
  // also takes the Ogre camera off.
  camera.StopAnimation();
  EXPECT_EQ(0, camera.m_AnimationType);
  camera.Attach(m_pCamera);
  camera.StartAnimation(2, 3.0f);
  camera.Detach();
  EXPECT_EQ(0, camera.m_AnimationType);
  EXPECT_FALSE(m_pCamera->isAttached());
}

// ------------------------------------------------------------------ manager

class EarthCameraManagerTest : public CameraFixture {
 protected:
  // A recording camera added to the manager under type.
  RecordingCamera* Add(CEarthCameraManager& manager, EarthCameraType type) {
    // The manager owns each added camera and deletes it, so the pointer returned here is only
    // borrowed. The type number becomes the camera's name in the call records.
    auto* camera = new RecordingCamera(m_pCamera, &m_Calls, &m_Deletions);
    camera->m_Name = std::to_string(type);
    manager.AddCamera(camera, type);
    return camera;
  }

  // All cameras made through Add write to this one list, so the list holds their calls in the
  // order they happened.
  std::vector<std::string> m_Calls;
  int m_Deletions = 0;
};

TEST_F(EarthCameraManagerTest, BeforeTheFirstSwitchNoCameraIsActive) {
  CEarthCameraManager manager(m_pCamera);
  RecordingCamera* user = Add(manager, kUserCamera);
  // These flags are set, but with no active camera the manager must still answer false.
  user->m_Animating = user->m_Busy = true;
  // The table always has seven slots, one for each type from 0 to 6, whether or not a slot holds a
  // camera.
  EXPECT_EQ(7u, manager.m_Cameras.size());
  EXPECT_EQ(-1, manager.m_ActiveCamera);
  EXPECT_EQ(nullptr, manager.GetActiveCamera());
  EXPECT_FALSE(manager.IsAnimating());
  EXPECT_FALSE(manager.IsBusy());
}

TEST_F(EarthCameraManagerTest, TheActiveCameraAnswersForTheManager) {
  CEarthCameraManager manager(m_pCamera);
  RecordingCamera* user = Add(manager, kUserCamera);
  manager.SetActiveCamera(kUserCamera);
  EXPECT_EQ(user, manager.GetActiveCamera());
  // All four combinations are tried, and in each the manager passes on the active camera's
  // answers.
  for (bool animating : {false, true})
    for (bool busy : {false, true}) {
      user->m_Animating = animating;
      user->m_Busy = busy;
      EXPECT_EQ(animating, manager.IsAnimating());
      EXPECT_EQ(busy, manager.IsBusy());
    }
}

TEST_F(EarthCameraManagerTest, TheFirstSwitchToTheUserCameraIsAPlainAttach) {
  CEarthCameraManager manager(m_pCamera);
  RecordingCamera* user = Add(manager, kUserCamera);
  // With no earlier camera there is no pose to hand over. The first switch therefore runs Attach,
  // UpdateProjection and Update, with no SetPose.
  manager.SetActiveCamera(kUserCamera);
  EXPECT_EQ(0, manager.m_ActiveCamera);
  EXPECT_EQ((std::vector<std::string>{"0.Attach", "0.UpdateProjection", "0.Update"}), m_Calls);
  EXPECT_EQ(user->m_pNode, m_pCamera->getParentSceneNode());
}

TEST_F(EarthCameraManagerTest, SwitchingToTheActiveTypeDoesNothing) {
  CEarthCameraManager manager(m_pCamera);
  Add(manager, kUserCamera);
  manager.SetActiveCamera(kUserCamera);
  m_Calls.clear();
  // Asking for the type that is already active makes no calls and changes nothing.
  manager.SetActiveCamera(kUserCamera);
  EXPECT_TRUE(m_Calls.empty());
  EXPECT_EQ(0, manager.m_ActiveCamera);
}

TEST_F(EarthCameraManagerTest, TheUserCameraContinuesFromTheTourCamerasWorldPose) {
  CEarthCameraManager manager(m_pCamera);
  RecordingCamera* user = Add(manager, kUserCamera);
  RecordingCamera* tour = Add(manager, kTourCamera);
  manager.SetActiveCamera(kUserCamera);
  manager.SetActiveCamera(kTourCamera);
  EXPECT_EQ(tour->m_pNode, m_pCamera->getParentSceneNode());

  const Ogre::Vector3 position(10, -20, 30);
  const Ogre::Quaternion orientation(Ogre::Degree(40), Ogre::Vector3(1, 2, 3).normalisedCopy());
  tour->m_pNode->setPosition(position);
  tour->m_pNode->setOrientation(orientation);
  m_Calls.clear();

  // The old camera is detached first. Then the user camera receives the tour node's world position
  // (10,-20,30) and its 40° orientation through SetPose.
  manager.SetActiveCamera(kUserCamera);
  // This assert guards the indexing below. Only the first two calls are checked here.
  ASSERT_GE(m_Calls.size(), 2u);
  EXPECT_EQ("4.Detach", m_Calls[0]);
  EXPECT_EQ("0.SetPose", m_Calls[1]);
  EXPECT_TRUE(user->m_PosePosition.positionEquals(position, 1e-4f));
  EXPECT_TRUE(SameFrame(user->m_PoseOrientation, orientation, 1e-4f));
  EXPECT_EQ(user->m_pNode, m_pCamera->getParentSceneNode());
}

TEST_F(EarthCameraManagerTest, TheTourCameraContinuesFromTheUserCamerasWorldPose) {
  CEarthCameraManager manager(m_pCamera);
  RecordingCamera* user = Add(manager, kUserCamera);
  RecordingCamera* tour = Add(manager, kTourCamera);
  manager.SetActiveCamera(kUserCamera);
  user->m_pNode->setPosition(0, 0, 50);
  m_Calls.clear();
  manager.SetActiveCamera(kTourCamera);
  // From user to tour the order is: Detach the old camera, SetPose on the new one, then Attach,
  // UpdateProjection and Update.
  EXPECT_EQ((std::vector<std::string>{"0.Detach", "4.SetPose", "4.Attach",
                                      "4.UpdateProjection", "4.Update"}),
            m_Calls);
  EXPECT_TRUE(tour->m_PosePosition.positionEquals(Ogre::Vector3(0, 0, 50)));
}

TEST_F(EarthCameraManagerTest, ASwitchToAnEmptyTypeIsRefusedAndLoggedOnce) {
  CEarthCameraManager manager(m_pCamera);
  RecordingCamera* user = Add(manager, kUserCamera);
  user->m_Target = Ogre::Vector3(0, 0, 1);
  manager.SetActiveCamera(kUserCamera);
  m_Calls.clear();
  ogre().log().clear();

  // The user's camera keeps the view.
  manager.SetActiveCamera(kSkyCamera);
  manager.SetActiveCamera(kSkyCamera);
  EXPECT_EQ(kUserCamera, manager.m_ActiveCamera);
  EXPECT_EQ(user, manager.GetActiveCamera());
  EXPECT_TRUE(m_Calls.empty());
  EXPECT_EQ(user->m_pNode, m_pCamera->getParentSceneNode());
  EXPECT_EQ((std::vector<std::string>{
                "void CEarthCameraManager::SetActiveCamera(EarthCameraType): No camera 5"}),
            ogre().log().lines());
}

// The switch from slot 1 to slot 2 shows the clip rule. While the second camera takes its pose,
// the Ogre camera carries the first camera's UpdateClipDistances values (7, 700), not its own (5,
// 500). Afterwards the 5 and 500 come back.
TEST_F(EarthCameraManagerTest, InsideTheReservedGroupThePoseIsTakenWithTheOldCamerasClipDistances) {
  CEarthCameraManager manager(m_pCamera);
  RecordingCamera* first = Add(manager, 1);
  RecordingCamera* second = Add(manager, 2);
  manager.SetActiveCamera(1);
  first->m_pNode->setPosition(3, 4, 5);
  first->m_Clip = {7.0f, 700.0f};
  m_pCamera->setNearClipDistance(5.0f);
  m_pCamera->setFarClipDistance(500.0f);
  m_Calls.clear();

  manager.SetActiveCamera(2);
  // at() throws if there are too few records, which fails the test instead of reading past the end
  // of the list.
  EXPECT_EQ("1.Detach", m_Calls.at(0));
  EXPECT_EQ("2.SetPose", m_Calls.at(1));
  EXPECT_FLOAT_EQ(7.0f, second->m_ClipDuringPose.first);
  EXPECT_FLOAT_EQ(700.0f, second->m_ClipDuringPose.second);
  EXPECT_TRUE(second->m_PosePosition.positionEquals(Ogre::Vector3(3, 4, 5)));
  // Restored afterwards.
  EXPECT_FLOAT_EQ(5.0f, m_pCamera->getNearClipDistance());
  EXPECT_FLOAT_EQ(500.0f, m_pCamera->getFarClipDistance());
}

TEST_F(EarthCameraManagerTest, ATypeOutsideTheTableIsIgnored) {
  CEarthCameraManager manager(m_pCamera);
  RecordingCamera* user = Add(manager, kUserCamera);
  manager.SetActiveCamera(kUserCamera);
  m_Calls.clear();
  // Both 7 and negative types fall outside the slots 0 to 6, so the active slot stays at 0 and no
  // camera is called.
  for (int type : {7, -1, -5, 100}) {
    manager.SetActiveCamera(type);
    EXPECT_EQ(0, manager.m_ActiveCamera) << type;
  }
  EXPECT_TRUE(m_Calls.empty());

  // The test keeps ownership of this camera because the manager must refuse it at types 7 and -1.
  // Its null call list keeps it out of the shared records.
  auto stray = std::make_unique<RecordingCamera>(m_pCamera, nullptr);
  for (int type : {7, -1}) manager.AddCamera(stray.get(), type);
  EXPECT_EQ((std::vector<CEarthCamera*>{user, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr}),
            manager.m_Cameras);
}

TEST_F(EarthCameraManagerTest, AddingToAnOccupiedTypeLogsAndReplaces) {
  CEarthCameraManager manager(m_pCamera);
  RecordingCamera* first = Add(manager, kTourCamera);
  ogre().log().clear();
  // Slot 4 is taken, so the manager logs "Already has camera 4", stores the new camera and frees
  // the old one at once. The manager is still alive at this point.
  RecordingCamera* second = Add(manager, kTourCamera);
  EXPECT_EQ(
      (std::vector<std::string>{
          "void CEarthCameraManager::AddCamera(CEarthCamera*, EarthCameraType): Already has "
          "camera 4"}),
      ogre().log().lines());
  EXPECT_EQ(second, manager.m_Cameras[kTourCamera]);
  // The table owned the first one: it is freed, once.
  (void)first;
  EXPECT_EQ(1, m_Deletions);
}

TEST_F(EarthCameraManagerTest, TheManagerDeletesItsCamerasOnce) {
  {
    CEarthCameraManager manager(m_pCamera);
    Add(manager, kUserCamera);
    Add(manager, kTourCamera);
    RecordingCamera* twice = Add(manager, 1);
    // The same pointer sits in slots 1 and 6, yet it is deleted only once. Three distinct cameras
    // therefore give exactly three deletions.
    manager.AddCamera(twice, 6);
    manager.SetActiveCamera(kUserCamera);
  }
  EXPECT_EQ(3, m_Deletions);
  // The active camera's node went with it and took the Ogre camera off.
  EXPECT_FALSE(m_pCamera->isAttached());
  EXPECT_TRUE(m_pSceneManager->hasCamera("Camera"));
}

}  // namespace
