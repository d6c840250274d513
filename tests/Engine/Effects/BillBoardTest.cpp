#include "Engine/Effects/BillBoard.h"

#include <gtest/gtest.h>

#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include "support/OgreFixtures.h"
#include "support/Rotations.h"

namespace {

class BillBoardTest : public qmtest::OgreHeadlessTest {
 protected:
  void SetUp() override {
    qmtest::OgreHeadlessTest::SetUp();
    g_pFrameClock = &clock;
    root = ogre().sceneManager()->getRootSceneNode();
    camera = root->createChildSceneNode("camera");
  }
  void TearDown() override {
    g_pFrameClock = nullptr;
    qmtest::OgreHeadlessTest::TearDown();
  }
  // One frame of the given length.
  void Frame(float delta) {
    clock.Delta = delta;
    board.Update();
  }
  Ogre::SceneNode* Node(const std::string& name, const Ogre::Vector3& position,
                        const Ogre::Quaternion& orientation = Ogre::Quaternion::IDENTITY) {
    Ogre::SceneNode* node = root->createChildSceneNode(name, position, orientation);
    return node;
  }
  static Ogre::Vector3 WorldAxis(Ogre::SceneNode* node, const Ogre::Vector3& axis) {
    return node->_getDerivedOrientation() * axis;
  }

  CFrameClock clock{std::function<uint64_t()>([] { return uint64_t{0}; })};
  CBillBoard board;
  Ogre::SceneNode* root = nullptr;
  Ogre::SceneNode* camera = nullptr;
};

TEST_F(BillBoardTest, TheBlendReachesItsTargetExactlyAfterItsDuration) {
  EXPECT_FALSE(board.IsAnimating());
  EXPECT_FALSE(board.IsBusy());
  board.SetBlendTarget(0.0f, 0.3f);
  EXPECT_TRUE(board.IsAnimating());
  Frame(0.15f);
  EXPECT_EQ(board.m_Blend, 0.5f);
  EXPECT_TRUE(board.IsAnimating());
  Frame(0.15f);
  EXPECT_EQ(board.m_Blend, 0.0f);
  EXPECT_FALSE(board.IsAnimating());

  board.SetBlendTarget(3.0f, 0.3f);  // clamped to 1
  EXPECT_EQ(board.m_BlendTarget, 1.0f);
  Frame(0.25f);
  Frame(0.25f);  // overshoots: lands on the target
  EXPECT_EQ(board.m_Blend, 1.0f);

  board.SetBlendTarget(-1.0f, 1.0f);
  board.m_Timer.SetSpeed(2.0f);  // the timer's speed scales the step
  Frame(0.25f);
  EXPECT_FLOAT_EQ(board.m_Blend, 0.5f);

  board.SetBlendTarget(1.0f, 0.0f);  // no duration: at once, even in a frame of length 0
  Frame(0.0f);
  EXPECT_EQ(board.m_Blend, 1.0f);
}

TEST_F(BillBoardTest, FaceTargetTurnsTheYAxisTowardTheTargetWhateverTheBlend) {
  camera->setPosition(10, 10, 50);
  Ogre::SceneNode* node = Node("sign", Ogre::Vector3(0, 0, 0));
  board.AddEntry(node, camera, CBillBoard::MODE_FACE_TARGET);
  board.m_Blend = board.m_BlendTarget = 0.0f;
  Frame(0.016f);
  // +Y now points toward the target within the plane perpendicular to Z.
  const Ogre::Vector3 toward = Ogre::Vector3(10, 10, 0).normalisedCopy();
  EXPECT_TRUE(WorldAxis(node, Ogre::Vector3::UNIT_Y).positionEquals(toward, 1e-5f));
  EXPECT_TRUE(WorldAxis(node, Ogre::Vector3::UNIT_Z).positionEquals(Ogre::Vector3::UNIT_Z, 1e-5f));

  camera->setPosition(-5, 0, 0);  // each frame starts from the base orientation
  Frame(0.016f);
  EXPECT_TRUE(WorldAxis(node, Ogre::Vector3::UNIT_Y).positionEquals(Ogre::Vector3(-1, 0, 0), 1e-5f));

  camera->setPosition(0, -5, 0);  // straight behind: turned about Z all the same
  Frame(0.016f);
  EXPECT_TRUE(WorldAxis(node, Ogre::Vector3::UNIT_Y).positionEquals(Ogre::Vector3(0, -1, 0), 1e-5f));
}

TEST_F(BillBoardTest, CameraUpTurnsByTheBlend) {
  // A node lying on the +X side of a globe: its Z axis points outward.
  const Ogre::Quaternion base(Ogre::Degree(90), Ogre::Vector3::UNIT_Y);  // Z -> +X
  Ogre::SceneNode* node = Node("light", Ogre::Vector3(5, 0, 0), base);
  camera->setOrientation(Ogre::Quaternion(Ogre::Degree(30), Ogre::Vector3::UNIT_X));
  board.AddEntry(node, camera, CBillBoard::MODE_CAMERA_UP);

  board.m_Blend = board.m_BlendTarget = 0.0f;
  Frame(0.016f);
  EXPECT_TRUE(node->getOrientation().equals(base, Ogre::Radian(1e-5f)));

  board.m_Blend = board.m_BlendTarget = 1.0f;
  Frame(0.016f);
  const Ogre::Vector3 up = camera->getOrientation() * Ogre::Vector3::UNIT_Y;
  const Ogre::Vector3 z = Ogre::Vector3::UNIT_X;
  const Ogre::Vector3 against = -(up - z * up.dotProduct(z)).normalisedCopy();
  EXPECT_TRUE(WorldAxis(node, Ogre::Vector3::UNIT_Y).positionEquals(against, 1e-5f));
  EXPECT_TRUE(WorldAxis(node, Ogre::Vector3::UNIT_Z).positionEquals(z, 1e-5f));

  board.m_Blend = board.m_BlendTarget = 0.5f;  // half of the turn
  Frame(0.016f);
  const Ogre::Vector3 y0 = base * Ogre::Vector3::UNIT_Y;
  const float full = y0.angleBetween(against).valueRadians();
  EXPECT_NEAR(WorldAxis(node, Ogre::Vector3::UNIT_Y).angleBetween(y0).valueRadians(), full / 2, 1e-4);
}

TEST_F(BillBoardTest, CameraUpNearTheNodesZAxisUsesTheViewingDirection) {
  // The node's Z axis is +Y; the camera's up is 5 degrees off it.
  const Ogre::Quaternion base(Ogre::Degree(-90), Ogre::Vector3::UNIT_X);  // Z -> +Y
  Ogre::SceneNode* node = Node("pole", Ogre::Vector3(0, 5, 0), base);
  const Ogre::Quaternion cameraTurn(Ogre::Degree(5), Ogre::Vector3::UNIT_Z);
  camera->setOrientation(cameraTurn);
  board.AddEntry(node, camera, CBillBoard::MODE_CAMERA_UP);
  Frame(0.016f);
  const Ogre::Vector3 view = cameraTurn * Ogre::Vector3::NEGATIVE_UNIT_Z;
  const Ogre::Vector3 z = Ogre::Vector3::UNIT_Y;
  const Ogre::Vector3 against = -(view - z * view.dotProduct(z)).normalisedCopy();
  EXPECT_TRUE(WorldAxis(node, Ogre::Vector3::UNIT_Y).positionEquals(against, 1e-5f))
      << WorldAxis(node, Ogre::Vector3::UNIT_Y);
}

TEST_F(BillBoardTest, RemoveNodeTakesEveryEntryOfTheNameAndSetCameraRetargetsAll) {
  Ogre::SceneNode* a = Node("a", Ogre::Vector3(1, 0, 0));
  Ogre::SceneNode* b = Node("b", Ogre::Vector3(2, 0, 0));
  board.AddEntry(a, camera, 1);
  board.AddEntry(b, camera, 2);
  board.AddEntry(a, camera, 2);
  EXPECT_EQ(board.m_Entries[0].baseOrientation, a->getOrientation());

  board.RemoveNode("none");
  EXPECT_EQ(board.m_Entries.size(), 3u);
  board.RemoveNode("a");
  ASSERT_EQ(board.m_Entries.size(), 1u);
  EXPECT_EQ(board.m_Entries[0].node, b);

  Ogre::SceneNode* other = root->createChildSceneNode("other camera");
  board.AddEntry(a, camera, 1);
  board.SetCamera(other);
  for (const auto& entry : board.m_Entries) EXPECT_EQ(entry.target, other);
}

TEST_F(BillBoardTest, BaseOrientationModeHoldsTheNodeStillInTheWorld) {
  // A light under a turning parent that does not take the parent's turn.
  Ogre::SceneNode* parent = Node("plane", Ogre::Vector3(5, 0, 0));
  Ogre::SceneNode* light = parent->createChildSceneNode("bb2_light", Ogre::Vector3(0, 1, 0));
  light->setInheritOrientation(false);
  const Ogre::Quaternion base(Ogre::Degree(40), Ogre::Vector3::UNIT_Z);
  light->setOrientation(base);
  board.AddEntry(light, camera, CBillBoard::MODE_BASE_ORIENTATION);
  camera->setPosition(0, 50, 0);
  for (float degrees : {0.0f, 90.0f, 200.0f}) {
    parent->setOrientation(Ogre::Quaternion(Ogre::Degree(degrees), Ogre::Vector3::UNIT_X));
    light->rotate(Ogre::Quaternion(Ogre::Degree(33), Ogre::Vector3::UNIT_Y));  // undone by the frame
    Frame(0.016f);
    EXPECT_LT(test_support::RotationAngle(light->_getDerivedOrientation(), base), 1e-3) << degrees;
  }
}

// Destroying a light's node takes its entries out of the list; a list that
// goes first leaves no listener behind on its nodes.
TEST_F(BillBoardTest, TheLightListenerFollowsItsNodeOutOfTheList) {
  Ogre::SceneManager* sm = ogre().sceneManager();
  Ogre::SceneNode* a = Node("bb2_a", Ogre::Vector3(1, 0, 0));
  Ogre::SceneNode* b = Node("bb2_b", Ogre::Vector3(2, 0, 0));
  Ogre::SceneNode* child = b->createChildSceneNode("bb2_child");
  for (Ogre::SceneNode* node : {a, b, child}) {
    node->setListener(new LightBillboardListener(&board));
    board.AddEntry(node, camera, CBillBoard::MODE_BASE_ORIENTATION);
  }
  board.AddEntry(a, camera, CBillBoard::MODE_FACE_TARGET);
  ASSERT_EQ(board.m_Entries.size(), 4u);

  sm->destroySceneNode(a);
  ASSERT_EQ(board.m_Entries.size(), 2u);
  EXPECT_EQ(board.m_Entries[0].node, b);
  EXPECT_EQ(board.m_Entries[1].node, child);

  // A parent destroyed with its subtree: each node reports as it goes.
  b->removeAndDestroyAllChildren();
  ASSERT_EQ(board.m_Entries.size(), 1u);
  EXPECT_EQ(board.m_Entries[0].node, b);

  // A list that goes before its nodes takes its own listeners off them and
  // leaves other lists' listeners alone.
  Ogre::SceneNode* c = Node("bb2_c", Ogre::Vector3(3, 0, 0));
  {
    CBillBoard first;
    first.AddEntry(b, camera, CBillBoard::MODE_BASE_ORIENTATION);
    first.AddEntry(c, camera, CBillBoard::MODE_BASE_ORIENTATION);
    c->setListener(new LightBillboardListener(&first));
    first.ReleaseNodeListeners();
    EXPECT_EQ(c->getListener(), nullptr);
    EXPECT_NE(b->getListener(), nullptr);
  }
  // The node outlives the list it served and goes without calling it.
  sm->destroySceneNode(c);
  sm->destroySceneNode(b);
  EXPECT_TRUE(board.m_Entries.empty());
}

}  // namespace
