// The information balloon's text layout and fade, without the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/InfoPopup.h"

namespace {

// Ten pixels a character.
float Width(const std::wstring& text) { return 10.0f * static_cast<float>(text.size()); }

TEST(InfoPopupLayout, WordsFillLinesUpToTheTargetWidth) {
  struct Case {
    std::wstring text;
    float target;
    std::vector<std::wstring> lines;
    float widest;
  };
  const Case cases[] = {
      // One word: one line, no leading space.
      {L"Everest", 30, {L"Everest"}, 70},
      {L"a bb ccc", 100, {L"a bb ccc"}, 80},
      {L"a bb ccc", 45, {L"a bb", L"ccc"}, 40},
      // The last word starts a line of its own that is wider than the rest.
      {L"ab cd efghijklmn", 60, {L"ab cd", L"efghijklmn"}, 100},
      // Runs of spaces do not make empty words.
      {L"ab  cd", 200, {L"ab cd"}, 50},
  };
  for (const Case& c : cases) {
    float widest = 0;
    EXPECT_EQ(c.lines, CInfoPopup::LayoutLines(c.text, c.target, Width, &widest)) << c.target;
    EXPECT_FLOAT_EQ(c.widest, widest);
  }
}

TEST(InfoPopupLayout, TheBalloonFadesAsItsObjectTurnsAwayFromTheCamera) {
  const Ogre::Vector3 eye(0, 0, 100);
  struct Case {
    Ogre::Vector3 point;
    float alpha;
  };
  const float a30 = 30.0f * 3.14159265f / 180.0f;
  const Case cases[] = {
      {{0, 0, 10}, 1.0f},                                   // facing the camera
      {{0, 0, -10}, 0.0f},                                  // the far side
      {{10 * std::sin(a30), 0, 10 * std::cos(a30)}, 1.0f},  // within 41.4 degrees
      // 60 degrees off: d.n = 40 / |(-8.66, 0, 95)|, so partly faded.
      {{10 * std::sin(2 * a30), 0, 10 * std::cos(2 * a30)},
       std::sqrt(40.0f / std::sqrt(75.0f + 95.0f * 95.0f) / 0.75f)},
      {{10, 0, 0}, 0.0f},  // past the limb as seen from the eye
      {{0, 0, 0}, 1.0f},                                    // no direction to measure
      {eye, 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.alpha, CInfoPopup::FacingAlpha(c.point, eye), 1e-4) << c.point;
  }
}

}  // namespace
