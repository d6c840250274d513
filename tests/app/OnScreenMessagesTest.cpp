// The timed screen texts on a clock the test sets: when a message shows,
// how it fades, its shadow, and the values that live settings accept.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "Engine/Fonts/TextureText.h"
#include "app/LiveSettings.h"
#include "app/OnScreenMessages.h"

namespace {

const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// A message list on a clock at `now`, and the items one Draw adds.
struct Messages {
  double now = 0.0;
  COnScreenMessages list{[this] { return now; }};

  std::vector<TextureText::TextItem> DrawAt(double t) {
    now = t;
    TextureText target;
    list.Draw(&target);
    return target.m_Items;
  }
};

TEST(OnScreenMessages, AMessageWaitsForItsDelayFadesInStaysFadesOutAndIsDropped) {
  // Added at 10 s with delay 1 and duration 3: from 11 s to 14 s.
  struct Case {
    double at;       // seconds after the adding
    float alpha;     // of the text; negative: nothing drawn
    size_t left;     // messages still in the list
  };
  const Case cases[] = {{0.5, -1, 1},     {1.0, -1, 1},     {1.125, 0.5f, 1}, {1.25, 1.0f, 1},
                        {2.5, 1.0f, 1},   {3.75, 1.0f, 1},  {3.875, 0.5f, 1}, {4.0, -1, 1},
                        {4.01, -1, 0}};
  for (const Case& c : cases) {
    Messages m;
    m.now = 10.0;
    m.list.Add(L"F1", 50, 60, kWhite, 0.7f, 1.0f, 3.0f);
    const auto items = m.DrawAt(10.0 + c.at);
    EXPECT_EQ(c.left, m.list.GetMessages().size()) << c.at;
    if (c.alpha < 0) {
      EXPECT_TRUE(items.empty()) << c.at;
      continue;
    }
    ASSERT_EQ(2u, items.size()) << c.at;
    EXPECT_NEAR(c.alpha, items[1].colour.a, 1e-4) << c.at;
  }
}

TEST(OnScreenMessages, ShortMessagesFadeBothWaysAtOnce) {
  Messages m;
  m.list.Add(L"x", 0, 0, kWhite, 1.0f, 0.0f, 0.4f);
  const auto items = m.DrawAt(0.2);
  ASSERT_EQ(2u, items.size());
  // 0.2 / 0.25 of the fade-in times 0.2 / 0.25 of the fade-out.
  EXPECT_NEAR(0.64f, items[1].colour.a, 1e-4);
  EXPECT_EQ(static_cast<uint8_t>(0.64 * 255), m.list.GetMessages()[0].alphaByte);
}

TEST(OnScreenMessages, TheShadowIsBlackAndTheTextSitsUpAndLeftOfItInTheOrderAdded) {
  Messages m;
  const float colour[4] = {0.2f, 0.4f, 0.6f, 0.5f};
  m.list.Add(L"first", 100, 200, colour, 0.8f, 0.0f, 5.0f);
  m.list.Add(L"second", 100, 200, kWhite, 0.8f, 0.0f, 5.0f);
  const float invisible[4] = {1.0f, 1.0f, 1.0f, 0.0f};
  m.list.Add(L"unseen", 0, 0, invisible, 0.8f, 0.0f, 5.0f);
  const auto items = m.DrawAt(1.0);
  ASSERT_EQ(4u, items.size());
  EXPECT_EQ(L"first", items[0].text);
  EXPECT_EQ(Ogre::ColourValue(0, 0, 0, 0.5f), items[0].colour);
  EXPECT_FLOAT_EQ(100.0f, items[0].x);
  EXPECT_FLOAT_EQ(200.0f, items[0].y);
  EXPECT_EQ(Ogre::ColourValue(0.2f, 0.4f, 0.6f, 0.5f), items[1].colour);
  EXPECT_FLOAT_EQ(99.2f, items[1].x);
  EXPECT_FLOAT_EQ(199.1f, items[1].y);
  EXPECT_FLOAT_EQ(0.8f, items[1].size);
  EXPECT_EQ(L"second", items[2].text);
  EXPECT_EQ(L"second", items[3].text);
}

TEST(OnScreenMessages, WeeksOfRunningKeepTheStaggerOfTheHints) {
  // Three weeks in seconds: a float clock has steps of 0.125 s here, more
  // than the 0.05 s between hint lines.
  Messages m;
  m.now = 21.0 * 24 * 3600 + 0.3;
  m.list.Add(L"a", 0, 0, kWhite, 1.0f, 0.0f, 7.0f);
  m.list.Add(L"b", 0, 20, kWhite, 1.0f, 0.05f, 6.875f);
  const auto items = m.DrawAt(m.now + 0.1);
  ASSERT_EQ(4u, items.size());
  EXPECT_NEAR(0.4f, items[1].colour.a, 1e-3);
  EXPECT_NEAR(0.2f, items[3].colour.a, 1e-3);
}

TEST(LiveSettings, ValuesAreHeldToTheirRangesAndImpossibleOnesRefused) {
  struct Case {
    unsigned id;
    int value;
    std::optional<int> taken;
  };
  const Case cases[] = {
      // The mode table has two entries.
      {kLiveMode, 0, 0}, {kLiveMode, 1, 1}, {kLiveMode, 2, std::nullopt},
      {kLiveMode, -1, std::nullopt}, {kLiveMode, 0x7FFFFFFF, std::nullopt},
      // Track bars run from 0 to 100.
      {kLiveLensFlaresBrightness, 50, 50}, {kLiveLensFlaresBrightness, -5, 0},
      {kLiveFontScaling, 250, 100}, {kLiveRotationSpeed, 100, 100},
      {kLiveMusicVolume, -2147483647 - 1, 0},
      // Anti-aliasing: off or a level up to 16, never a wrapped negative.
      {kLiveAntialiasing, -1, 0}, {kLiveAntialiasing, 4, 4}, {kLiveAntialiasing, 64, 16},
      // Map types 1 to 3 exist.
      {kLiveMapType, 1, 1}, {kLiveMapType, 3, 3}, {kLiveMapType, 0, std::nullopt},
      {kLiveMapType, 4, std::nullopt},
      // Flags pass as they come; ids past the table only refresh.
      {kLiveClouds, 7, 7}, {kLiveUseCelsius, 2, 2}, {21, 99, 99}, {0xFFFFFFFFu, -3, -3}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.taken, CheckLiveSetting(c.id, c.value)) << c.id << " " << c.value;
  }
  EXPECT_EQ(0u, ClampAntialiasing(-1));
  EXPECT_EQ(8u, ClampAntialiasing(8));
}

}  // namespace
