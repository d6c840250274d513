// The buttons of interactive mode on a monitor 1080 pixels high: where the
// frame places them, how large they are and what of them reaches the
// window. The program's private server has one monitor of 1920 x 1080.
#include "startup/ViewerUiFixture.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/FrameClock.h"
#include "app/OverlayWidgets.h"

namespace {

using startup_test::Rgb;
using startup_test::Screenshot;

struct Box {
  int left, top, right, bottom;
  bool Contains(int x, int y, int margin) const {
    return x >= left - margin && x < right + margin && y >= top - margin && y < bottom + margin;
  }
};

// The screen after one more frame.
std::vector<Rgb> DrawAndGrab(UiApp& app) {
  app.UpdateScene();
  Screenshot shot;
  std::vector<Rgb> out;
  if (!shot.valid()) return out;
  out.reserve(1920 * 1080);
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x) out.push_back(shot.at(x, y));
  return out;
}

bool Differs(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 6;
}

TEST_F(ViewerUi, OnAMonitor1080PixelsHighTheButtonsStandWhereTheLayoutPutsThem) {
  WriteSetting(L"Clouds", L"2: 0");
  // The sky and the globe turn with the real clock, not the frame clock:
  // the two frames compared are drawn at one instant, however far apart a
  // busy machine draws them.
  const int64_t now = CAstroClock::SystemTime();
  CAstroClock::Instance().SetTimeSource([now] { return now; });
  m_App->BringUp();
  ASSERT_TRUE(m_App->IsSceneLoaded());
  CEarth& earth = m_App->GetEarth();
  ASSERT_EQ(1920u, earth.m_pWindow->getWidth());
  ASSERT_EQ(1080u, earth.m_pWindow->getHeight());
  GuiState* gui = m_App->GetGui();
  ASSERT_NE(nullptr, gui);
  ASSERT_EQ(7u, gui->widgets.size());
  g_pFrameClock->Speed = 0.0f;
  m_App->SetInteractive(true);
  // Past the start-up's fade from black.
  g_pFrameClock->Time += 3.0f;
  m_App->UpdateScene();

  // Designed 64 pixels wide for 1200 rows; each stands at its anchor, its
  // offset measured in screen heights.
  const float W = 1920, H = 1080, side = 64.0f * H / 1200.0f;
  const struct {
    float anchorX, anchorY, offsetX;
  } layout[] = {{0.5f, 0.965f, -0.168f}, {0.5f, 0.965f, -0.088f}, {0.5f, 0.965f, 0.0f},
                {0.5f, 0.965f, 0.088f},  {0.5f, 0.965f, 0.168f},  {0.98f, 0.03f, 0.0f}};
  const std::vector<Rgb> shown = DrawAndGrab(*m_App);
  std::vector<Box> boxes;
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    auto* button = dynamic_cast<COverlayButton*>(gui->widgets[i]);
    ASSERT_NE(nullptr, button);
    ASSERT_TRUE(button->IsVisible());
    Ogre::OverlayElement* element = button->m_pElement;
    EXPECT_NEAR(side, element->getWidth(), 1e-3);
    EXPECT_NEAR(side, element->getHeight(), 1e-3);
    const float left = W * layout[i].anchorX + H * layout[i].offsetX - side / 2;
    const float top = H * layout[i].anchorY - side / 2;
    EXPECT_NEAR(left, element->getLeft(), 0.01);
    EXPECT_NEAR(top, element->getTop(), 0.01);
    boxes.push_back({static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top)),
                     static_cast<int>(std::ceil(left + side)), static_cast<int>(std::ceil(top + side))});
  }

  // The same frame without the buttons: what they drew lies inside their
  // boxes, and each box has its art.
  for (size_t i = 0; i < 6; ++i) gui->widgets[i]->Hide();
  const std::vector<Rgb> hidden = DrawAndGrab(*m_App);
  ASSERT_EQ(1920u * 1080u, shown.size());
  ASSERT_EQ(shown.size(), hidden.size());
  std::vector<int> inside(boxes.size(), 0);
  int outside = 0;
  for (int y = 0; y < 1080; ++y) {
    for (int x = 0; x < 1920; ++x) {
      const size_t i = static_cast<size_t>(y) * 1920 + x;
      if (!Differs(shown[i], hidden[i])) continue;
      bool in = false;
      for (size_t b = 0; b < boxes.size(); ++b) {
        if (boxes[b].Contains(x, y, 1)) {
          ++inside[b];
          in = true;
        }
      }
      // Beside them, in the bottom band and the top-right corner (the
      // globe, which may change by a pixel between frames, lies between).
      if (!in && (y >= 1000 || (x >= 1700 && y < 100))) ++outside;
    }
  }
  for (size_t b = 0; b < boxes.size(); ++b)
    EXPECT_GT(inside[b], static_cast<int>(side * side * 0.1f)) << "button " << b;
  EXPECT_EQ(0, outside);
}

}  // namespace
