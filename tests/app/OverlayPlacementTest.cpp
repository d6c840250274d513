// Where the buttons of interactive mode lie on screens of several shapes.
#include <gtest/gtest.h>

#include "app/OverlayWidgets.h"

namespace {

TEST(ButtonPlacement, AnchorsScaleWithTheScreenAndOffsetsWithItsHeight) {
  struct Case {
    float W, H, w, h;
    Ogre::Vector2 anchor, offset;
    float left, top;
  };
  const Case cases[] = {
      // The map button on a 1920 x 1080 screen.
      {1920, 1080, 64, 64, {0.5f, 0.965f}, {-0.168f, 0}, 746.56f, 1010.2f},
      // The day-and-night button mirrors it.
      {1920, 1080, 64, 64, {0.5f, 0.965f}, {0.168f, 0}, 1109.44f, 1010.2f},
      // On a 4:3 screen the row keeps its spacing in screen heights.
      {1024, 768, 40.96f, 40.96f, {0.5f, 0.965f}, {0.088f, 0}, 559.104f, 720.64f},
      // The close button in the top-right corner of a 1280 x 720 screen.
      {1280, 720, 38.4f, 38.4f, {0.98f, 0.03f}, {0, 0}, 1235.2f, 2.4f},
  };
  for (const Case& c : cases) {
    const Ogre::Vector2 p = PlaceButton(c.W, c.H, c.w, c.h, c.anchor, c.offset);
    EXPECT_NEAR(c.left, p.x, 1e-3) << c.W << "x" << c.H << " " << c.offset.x;
    EXPECT_NEAR(c.top, p.y, 1e-3) << c.W << "x" << c.H << " " << c.offset.x;
  }
}

}  // namespace
