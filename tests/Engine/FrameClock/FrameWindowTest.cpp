/*
 * Using a real OpenGL window, confirms that frameRenderingQueued lets rendering continue while the
 * main window is open and returns false once that window is closed.
 */
#include <gtest/gtest.h>

#include <OgreRenderWindow.h>

#include "app/FrameClock.h"
#include "support/OgreFixtures.h"

namespace {

class FrameWindowTest : public qmtest::OgreGLTest {};

TEST_F(FrameWindowTest, RenderingStopsOnceTheMainWindowIsClosed) {
  FrameHandler handler;
  handler.m_pWindow = ogre().window();
  Ogre::FrameEvent evt{0.016f, 0.016f};
  EXPECT_TRUE(handler.frameRenderingQueued(evt));
  ogre().window()->destroy();
  ASSERT_TRUE(ogre().window()->isClosed());
  EXPECT_FALSE(handler.frameRenderingQueued(evt));
}

}  // namespace
