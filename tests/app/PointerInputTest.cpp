// The viewer's pointer and key input without a display: the key codes the
// scene receives and the counting of single, double and triple clicks.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/EarthWallpaperApplication.h"

namespace {

TEST(KeyCodes, VirtualKeysMapToTheScenesKeyCodes) {
  const std::vector<std::pair<unsigned short, int>> cases = {
      {0x1B, 1},   {'1', 2},    {'9', 10},   {'0', 11},   {'Q', 16},   {'P', 25},
      {'A', 30},   {'L', 38},   {'Z', 44},   {'M', 50},   {0x70, 59},  {0x79, 68},
      {0x7A, 87},  {0x7B, 88},  {0x7C, 100}, {0x7E, 102}, {0x08, 14},  {0x09, 15},
      {0x0D, 28},  {0x10, 42},  {0xA0, 42},  {0xA1, 54},  {0x11, 29},  {0xA2, 29},
      {0x20, 57},  {0x24, 199}, {0x26, 200}, {0x21, 201}, {0x25, 203}, {0x27, 205},
      {0x23, 207}, {0x28, 208}, {0x22, 209}, {0x2D, 210}, {0x2E, 211},
      // Keys without an entry reach the scene as 0.
      {0xBB, 0},   {0x6B, 0},   {0xFFFF, 0}, {0, 0}};
  for (const auto& [key, code] : cases) EXPECT_EQ(code, VirtualKeyToKeyCode(key)) << key;
}

class ClickApp : public CEarthWallpaperApplication {
 public:
  ClickApp() : CEarthWallpaperApplication("") { m_ClickDelay = 250; }
  using CEarthWallpaperApplication::m_ClickCount;
  using CEarthWallpaperApplication::m_ClickDue;
  using CEarthWallpaperApplication::m_ClickPending;
  using CEarthWallpaperApplication::m_Earth;
};

TEST(Clicks, EachClickWaitsForTheNextAndOnlyTheLastOfASequenceActs) {
  ClickApp app;
  const LPARAM at = MAKELPARAM(40, 30);
  // One click: its pick runs only after the delay, and the sequence ends.
  app.OnClick(nullptr, at);
  EXPECT_EQ(1, app.m_ClickCount);
  const DWORD due = app.m_ClickDue;
  app.RunDueClick(due - 1);
  EXPECT_TRUE(app.m_ClickPending);
  app.RunDueClick(due);
  EXPECT_FALSE(app.m_ClickPending);
  EXPECT_EQ(0, app.m_ClickCount);
  EXPECT_EQ(0, app.m_Earth.m_ZoomAnimation);

  // Two clicks within the delay: only the double click's action, which
  // zooms out to the whole globe.
  app.OnClick(nullptr, at);
  app.OnClick(nullptr, at);
  EXPECT_EQ(2, app.m_ClickCount);
  app.RunDueClick(app.m_ClickDue);
  EXPECT_EQ(1, app.m_Earth.m_ZoomAnimation);
  EXPECT_EQ(0, app.m_ClickCount);

  // A fourth click within a sequence is ignored; the triple click acts once.
  app.m_Earth.m_ZoomAnimation = 0;
  for (int i = 0; i < 4; ++i) app.OnClick(nullptr, at);
  EXPECT_EQ(3, app.m_ClickCount);
  app.RunDueClick(app.m_ClickDue);
  EXPECT_EQ(1, app.m_Earth.m_ZoomAnimation);
  EXPECT_FALSE(app.m_ClickPending);
  // The millisecond clock may wrap between a click and its action.
  app.OnClick(nullptr, at);
  app.m_ClickDue = 5;
  app.RunDueClick(0xFFFFFFF0u);
  EXPECT_TRUE(app.m_ClickPending);
  app.RunDueClick(10);
  EXPECT_FALSE(app.m_ClickPending);
}

}  // namespace
