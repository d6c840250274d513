/*
 * Checks CFrameClock, which turns a millisecond source into scaled game time, and FrameHandler,
 * which feeds the clock from engine frame events, runs registered callbacks and clears per-frame
 * screen text. The clock keeps the last reading in seconds. Advance accepts a step of 0 to 1 s,
 * scales it by Speed and adds it to Time; a rejected step leaves Delta at 0, and the next step is
 * measured from a fresh reading. FrameHandler reaches the clock through the global g_pFrameClock,
 * which its fixture sets and clears.
 */
#include "app/FrameClock.h"

#include <gtest/gtest.h>

#include <OgreTextureManager.h>

#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Fonts/TextTestFont.h"
#include "Engine/Fonts/TextureText.h"
#include "support/OgreFixtures.h"

namespace {

// A millisecond source that answers the queued readings in turn and then
// keeps answering the last one.
class Readings {
 public:
  // While more than one reading is queued, the front one is handed out and dropped; the last is
  // never dropped, so later calls keep seeing it.
  uint64_t operator()() {
    if (m_Queue.size() > 1) {
      const uint64_t value = m_Queue.front();
      m_Queue.pop_front();
      return value;
    }
    // The queue is empty only after Set with an empty list, and then the source reads 0.
    return m_Queue.empty() ? 0 : m_Queue.front();
  }
  void Set(std::initializer_list<uint64_t> values) { m_Queue.assign(values); }

 private:
  // Starts with one reading of 0, so the fixture's clock starts at second 0.
  std::deque<uint64_t> m_Queue{0};
};

class FrameClockTest : public ::testing::Test {
 protected:
  // The clock reads through this lambda, so later Set calls change what it sees.
  FrameClockTest() : clock([this] { return readings(); }) {}
  // One frame whose source answers the given readings.
  void Frame(std::initializer_list<uint64_t> values) {
    readings.Set(values);
    clock.Advance();
  }
  Readings readings;
  CFrameClock clock;
};

TEST_F(FrameClockTest, StartsAtZeroAndMeasuresFromItsCreation) {
  EXPECT_EQ(clock.Time, 0.0f);
  EXPECT_EQ(clock.Delta, 0.0f);
  EXPECT_EQ(clock.Speed, 1.0f);
  EXPECT_EQ(clock.LastSeconds, 0.0f);

  Readings later;
  later.Set({2500});
  CFrameClock made([&later] { return later(); });
  EXPECT_EQ(made.LastSeconds, 2.5f);
}

TEST_F(FrameClockTest, TwoFrames16MsApart) {
  Frame({1000});
  const float before = clock.Time;
  Frame({1016});
  // 1016 - 1000 = 16 ms, so both Delta and the growth of Time are 0.016 s.
  EXPECT_NEAR(clock.Delta, 0.016f, 1e-6);
  EXPECT_NEAR(clock.Time - before, 0.016f, 1e-6);
  EXPECT_EQ(clock.LastSeconds, 1016 * 0.001f);
}

TEST_F(FrameClockTest, SpeedScalesEveryStep) {
  clock.Speed = 2.0f;
  Frame({250});
  // 250 ms doubled is 0.5 s; Speed scales Delta as well as Time.
  EXPECT_NEAR(clock.Delta, 0.5f, 1e-6);
  EXPECT_NEAR(clock.Time, 0.5f, 1e-6);
}

TEST_F(FrameClockTest, ALongFrameAddsNothingAndTheNextMeasuresFromTheReread) {
  Frame({100});
  const float before = clock.Time;
  Frame({1600, 1650});  // 1.5 s: rejected; the second reading is taken again
  EXPECT_EQ(clock.Time, before);
  EXPECT_EQ(clock.Delta, 0.0f);
  EXPECT_EQ(clock.LastSeconds, 1650 * 0.001f);
  // Measured from the reread 1650: 1666 - 1650 = 16 ms.
  Frame({1666});
  EXPECT_NEAR(clock.Delta, 0.016f, 1e-6);
  EXPECT_NEAR(clock.Time, before + 0.016f, 1e-6);
}

TEST_F(FrameClockTest, ATimerThatWentBackAddsNothing) {
  Frame({10});
  Frame({500});
  Frame({900});
  const float before = clock.Time;
  Frame({100});  // the timer was reset
  // A negative step is dropped just like a long one, and the next frame measures 16 ms from the
  // reading of 100.
  EXPECT_EQ(clock.Time, before);
  EXPECT_EQ(clock.Delta, 0.0f);
  Frame({116});
  EXPECT_NEAR(clock.Delta, 0.016f, 1e-6);
}

TEST_F(FrameClockTest, TheLimitsAreExact) {
  struct Case {
    float last;
    uint64_t now;
    bool accepted;
  };
  // 2 - (1 - 2^-23) is 1.0000001, the next float above 1.
  const float belowOne = std::nextafter(std::nextafter(1.0f, 0.0f), 0.0f);
  // Steps of exactly 1 s and 0 are accepted, while a step a few float steps above 1 s and one of
  // -0.001 s are rejected: both ends of 0 to 1 s are included.
  for (const Case& c : {Case{1.0f, 2000, true}, Case{belowOne, 2000, false},
                        Case{2.0f, 2000, true}, Case{2.001f, 2000, false}}) {
    SCOPED_TRACE(c.last);
    // Time and LastSeconds are set directly so each case starts from the same state.
    clock.Time = 10.0f;
    clock.LastSeconds = c.last;
    Frame({c.now});
    const float delta = 2.0f - c.last;
    if (c.accepted) {
      EXPECT_EQ(clock.Delta, delta);
      EXPECT_EQ(clock.Time, 10.0f + delta);
    } else {
      EXPECT_EQ(clock.Delta, 0.0f);
      EXPECT_EQ(clock.Time, 10.0f);
    }
  }
}

// A frame callback that records its calls.
class Recorder : public CFrameCallback {
 public:
  // The log is held by reference, so it must outlive the recorder.
  Recorder(std::vector<std::string>& log, std::string name) : m_Log(log), m_Name(std::move(name)) {}
  void OnFrame(void* context) override {
    m_Log.push_back(m_Name + ":" + std::to_string(reinterpret_cast<uintptr_t>(context)));
  }

 private:
  std::vector<std::string>& m_Log;
  std::string m_Name;
};

// Turns a small number into a pointer, so the log shows which context each call received.
void* Context(uintptr_t value) { return reinterpret_cast<void*>(value); }

class FrameHandlerTest : public ::testing::Test {
 protected:
  FrameHandlerTest() : clock([this] { return milliseconds; }) {
    // FrameHandler finds the clock only through this global; the destructor clears it so no later
    // test sees a dangling clock.
    g_pFrameClock = &clock;
    // Handler and clock read the same member, so a test moves both by assigning milliseconds.
    handler.m_TimerSource = [this] { return milliseconds; };
  }
  ~FrameHandlerTest() override { g_pFrameClock = nullptr; }

  Ogre::FrameEvent Event(float sinceLast) {
    Ogre::FrameEvent evt;
    evt.timeSinceLastEvent = sinceLast;
    evt.timeSinceLastFrame = sinceLast;
    return evt;
  }

  uint64_t milliseconds = 0;
  CFrameClock clock;
  FrameHandler handler;
};

TEST_F(FrameHandlerTest, CallbacksRunInTheOrderOfTheirAddingWithTheirContexts) {
  std::vector<std::string> log;
  Recorder a(log, "a"), b(log, "b");
  // The same callback may be added again with another context; each entry runs once per frame, in
  // the order it was added.
  handler.addFrameCallback(Context(1), &a);
  handler.addFrameCallback(Context(2), &b);
  handler.addFrameCallback(Context(3), &a);
  EXPECT_TRUE(handler.frameStarted(Event(0.016f)));
  EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:2", "a:3"}));

  handler.removeFrameCallback(&a);  // both entries
  Recorder never(log, "never");
  // Removing a callback that was never added changes nothing.
  handler.removeFrameCallback(&never);
  log.clear();
  EXPECT_TRUE(handler.frameStarted(Event(0.016f)));
  EXPECT_EQ(log, (std::vector<std::string>{"b:2"}));
}

TEST_F(FrameHandlerTest, FrameStartedAdvancesTheClockAndReadsTheFrameData) {
  milliseconds = 1250;
  handler.frameStarted(Event(0.02f));
  EXPECT_FLOAT_EQ(clock.Delta, 0.0f);  // 1.25 s since the clock was made: rejected
  milliseconds = 1270;
  handler.frameStarted(Event(0.02f));
  EXPECT_NEAR(clock.Delta, 0.02f, 1e-6);
  // m_Seconds is the timer source in seconds, and m_FrameStep is the event's time since the last
  // frame.
  EXPECT_FLOAT_EQ(handler.m_Seconds, 1.27f);
  EXPECT_FLOAT_EQ(handler.m_FrameStep, 0.02f);
}

TEST_F(FrameHandlerTest, ALongEngineFrameResetsTheTimers) {
  struct Case {
    float startFade;
    float expected;
  };
  // m_Seconds will be 50: a start fade in the future moves 10 s into the
  // past; one in the past stays.
  for (const Case& c : {Case{80.0f, 40.0f}, Case{45.0f, 45.0f}}) {
    handler.m_StartFadeTime = c.startFade;
    milliseconds = 50000;
    // 1.5 s exceeds one second, so the step is replaced by 0.1 s; the case of 80 gives 50 - 10 =
    // 40, while 45 already lies before 50.
    handler.frameStarted(Event(1.5f));
    EXPECT_FLOAT_EQ(handler.m_Seconds, 50.0f);
    EXPECT_FLOAT_EQ(handler.m_FrameStep, 0.1f);
    EXPECT_FLOAT_EQ(handler.m_StartFadeTime, c.expected);
  }
  handler.frameStarted(Event(1.0f));  // exactly one second is kept
  EXPECT_FLOAT_EQ(handler.m_FrameStep, 1.0f);
}

TEST_F(FrameHandlerTest, WithoutAWindowRenderingGoesOn) {
  EXPECT_TRUE(handler.frameRenderingQueued(Event(0.016f)));
  // With no window, rendering continues and a start fade is marked as pending.
  EXPECT_TRUE(handler.m_StartFadePending);
}

TEST_F(FrameHandlerTest, WithoutAFrameClockTheFrameDataIsStillKept) {
  g_pFrameClock = nullptr;
  milliseconds = 3000;
  EXPECT_TRUE(handler.frameStarted(Event(0.016f)));
  // The handler still reads the timer source when no clock is registered.
  EXPECT_FLOAT_EQ(handler.m_Seconds, 3.0f);
}

class ScreenTextTest : public TextFontTest<TextureText> {
 protected:
  void SetUp() override {
    SetUpWithMaterial("Font");
    text = std::make_unique<TextureText>();
    text->m_pFont = &font;
    text->m_pSceneManager = ogre().sceneManager();
    // The handler empties this text at the start of every frame.
    handler.m_pScreenText = text.get();
  }
  FrameHandler handler;
};

TEST_F(ScreenTextTest, TextsOfAFrameAreGoneAtTheStartOfTheNext) {
  Ogre::FrameEvent evt;
  evt.timeSinceLastFrame = 0.016f;
  // advanceFrameClock is the start-of-frame step that empties the text's items; updateFrame then
  // builds the quads.
  handler.advanceFrameClock(evt);
  text->AddText(10, 10, L"AV", Ogre::ColourValue::White, 1.0f, false, 0, 0);
  handler.updateFrame(evt);
  EXPECT_EQ(text->m_QuadCount, 2);

  handler.advanceFrameClock(evt);  // the next frame adds nothing
  EXPECT_TRUE(text->m_Items.empty());
  EXPECT_EQ(text->m_CharCount, 0);
  handler.updateFrame(evt);
  EXPECT_EQ(text->m_QuadCount, 0);
}

}  // namespace
