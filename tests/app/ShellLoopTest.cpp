// The shell in this process: the loop with a fake clock and a fake power
// back end, the idle countdown, CanRender, input, hints and settings.
#include "app/ShellFixture.h"

#include "app/OgreLogListener.h"
#include "app/OnScreenMessages.h"
#include "app/ScreensaverApp.h"
#include "app/ShellClock.h"
#include "platform/Text.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

class TestApp : public CScreensaverApp {
 public:
  // Runs the base constructor on the given command line first, so whatever it derives from the
  // arguments (such as wallpaper mode from "/w") is already set when the three titles are
  // assigned.
  explicit TestApp(const std::string& commandLine) : CScreensaverApp(commandLine) {
    m_ProductName = "Quillmere";
    m_ScreensaverTitle = "Quillmere 3D Screensaver";
    m_WallpaperTitle = "Quillmere 3D Animated Wallpaper";
  }
  void LoadScene() override {}
  void ShutdownScene() override {}
  void UpdateScene() override {
    // Counted before onFrame runs, so the hook sees the count including the current frame;
    // WithoutAPolicyNothingCountsDown posts WM_CLOSE at frames == 50 and expects exactly 50.
    ++frames;
    if (onFrame) onFrame();
  }
  // Called on every pass of the loop that found no message.
  void CheckInstanceEvents() override {
    ++passes;
    // The base call keeps the shell's own per-pass checks running; the pass count lets another
    // thread wait for loop passes that drew no frame.
    CScreensaverApp::CheckInstanceEvents();
  }

  // Start-up without the single instance and the log: monitors, windows,
  // power.
  void BringUp(float secondsSinceInput) {
    // The first test expects the countdown to start at the idle timeout minus this value, e.g. 600
    // - 100 = 500 seconds.
    m_SecondsSinceInput = secondsSinceInput;
    ReadSettings();
    m_EnableMultiMonitorMode = SettingInt(L"EnableMultiMonitorMode");
    m_ShowBlackScreens = SettingInt(L"ShowBlackScreens");
    EnumMonitors();
    ChooseMonitor();
    // An ASSERT in a void helper returns only from BringUp; the calling test goes on with a
    // half-built app.
    ASSERT_EQ(0, CreateMainWindow(nullptr));
    OneTimeInit();
    ASSERT_EQ(0, InitWindows());
    SetUpPower();
    m_bCreated = 1;
  }

  int IdleTimeout() const { return m_IdleTimeout; }
  float IdleCountdown() const { return m_IdleCountdown; }
  // Writes both fields directly, so input tests can start from a known countdown without the power
  // back end.
  void SetIdle(int timeout, float countdown) {
    m_IdleTimeout = timeout;
    m_IdleCountdown = countdown;
  }
  void SetWallpaperMode(bool on) { m_bWallpaperMode = on; }
  void SetMonitorOn(bool on) { m_bMonitorOn = on; }
  void SetActive(int active) { m_bActive = active; }
  void SetFirstFrameDrawn(bool drawn) { m_bFirstFrameDrawn = drawn; }
  int ModeWidth() const { return m_ModeWidth; }
  bool OpensSettingsOnExit() const { return m_bOpenSettingsOnExit; }
  using CScreensaverApp::m_HintsDelay;
  using CScreensaverApp::m_HintsDuration;

  // Atomic because another thread reads them while Run loops on the test thread.
  std::atomic<int> frames{0};
  std::atomic<int> passes{0};
  // Called from UpdateScene on the loop's thread, so tests use it to move the fake clock or post
  // WM_CLOSE from inside Run.
  std::function<void()> onFrame;
};

// A clock that only moves when the loop sleeps or a frame says so.
struct FakeClock {
  std::atomic<DWORD> now{100000};
  // Every requested sleep in call order; tests compare a prefix of it with the pattern they
  // expect.
  std::vector<DWORD> sleeps;
  std::function<void(DWORD)> onSleep;
  // Both lambdas capture this, so the fixture's clock must stay alive while the shell uses it;
  // TearDown installs a default ShellClock before it is destroyed.
  void Install() {
    ShellClock c;
    c.timeGetTime = [this] { return now.load(); };
    c.Sleep = [this](DWORD ms) {
      sleeps.push_back(ms);
      // Time advances by exactly the requested milliseconds, and onSleep runs after the push, so
      // it sees a size that includes this sleep.
      now += ms;
      if (onSleep) onSleep(ms);
    };
    SetShellClock(c);
  }
};

class Loop : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // Each test logs to its own file in the temporary folder; LogText reads from this listener.
    OpenViewerLog(m_Dir / "loop.log");
    m_Clock.Install();
  }
  void TearDown() override {
    // Restored before the listener and the fixture go, so no later code calls into this clock.
    SetShellClock(ShellClock{});
    g_pOgreLogListener.reset();
    ShellTest::TearDown();
  }
  std::string LogText() const { return g_pOgreLogListener->GetLogText(); }

  FakeClock m_Clock;
};

// The timeout follows the line status (600 s on AC, 300 s on battery); the countdown starts 100 s
// in and every frame costs one fake second, so about 500 or 200 frames are drawn before the
// computer is put to sleep and Run returns 0.
TEST_F(Loop, TheIdleCountdownSleepsTheComputerWhenItRunsOut) {
  struct Case {
    const char* line;
    int timeout;
  } cases[] = {{"ac", 600}, {"battery", 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string record = m_Dir / (std::string("sleeps-") + c.line);
    // The power back end appends one line per sleep or hibernate attempt to the record file; with
    // sleep=ok the first attempt succeeds, so only "sleep" is written.
    SetFakePower(std::string("idleac=600 idledc=300 sleep=ok line=") + c.line + " record=" + record);
    TestApp app("");
    app.BringUp(100.0f);
    EXPECT_EQ(c.timeout, app.IdleTimeout());
    EXPECT_FLOAT_EQ(c.timeout - 100.0f, app.IdleCountdown());
    // Every frame takes a second of the fake clock.
    app.onFrame = [&] { m_Clock.now += 1000; };
    EXPECT_EQ(0, app.Run());
    int expectedFrames = c.timeout - 100;
    EXPECT_GE(app.frames, expectedFrames);
    // Three frames of slack allow for passes drawn around the moment the countdown reaches zero.
    EXPECT_LE(app.frames, expectedFrames + 3);
    EXPECT_EQ("sleep\n", ReadText(record));
  }
  // The log accumulates over both cases, so these lines may come from either one.
  EXPECT_NE(std::string::npos, LogText().find("PM: executing SetSuspendState"));
  EXPECT_NE(std::string::npos, LogText().find("PM: IdleTimeoutAc: 600"));
  EXPECT_NE(std::string::npos, LogText().find("PM: ACLineStatus: 0"));
}

TEST_F(Loop, AFailedSleepStopsTheCountdownAndStillCloses) {
  std::string record = m_Dir / "sleeps";
  // A five-second countdown with both attempts failing: the test expects sleep tried, then
  // hibernate, then the timeout set to 0 so nothing is retried, and Run still returning 0.
  SetFakePower("idleac=5 sleep=fail hibernate=fail record=" + record);
  TestApp app("");
  app.BringUp(0.0f);
  app.onFrame = [&] { m_Clock.now += 1000; };
  EXPECT_EQ(0, app.Run());
  EXPECT_EQ("sleep\nhibernate\n", ReadText(record));
  EXPECT_EQ(0, app.IdleTimeout());
  EXPECT_NE(std::string::npos, LogText().find("PM: SetSuspendState call failed! Error code: 50"));
  EXPECT_NE(std::string::npos, LogText().find("PM: SetSystemPowerState call failed! Error code: 50"));
}

TEST_F(Loop, WithoutAPolicyNothingCountsDown) {
  std::string record = m_Dir / "sleeps";
  // With no power policy the timeout stays 0; each frame then advances 100 s, so 50 frames cover
  // 5000 s, far past any timeout, yet nothing may be recorded.
  SetFakePower("policy=none sleep=ok record=" + record);
  TestApp app("");
  app.BringUp(0.0f);
  EXPECT_EQ(0, app.IdleTimeout());
  app.onFrame = [&] {
    m_Clock.now += 100000;
    if (app.frames == 50) PostMessageW(app.GetMainWindow(), WM_CLOSE, 0, 0);
  };
  app.Run();
  // Exactly 50 means the close posted from the 50th frame is handled before another frame is
  // drawn.
  EXPECT_EQ(50, app.frames);
  EXPECT_EQ("", ReadText(record));
  EXPECT_NE(std::string::npos,
            LogText().find("PM: GetCurrentPowerPolicies call failed! Error code: 50"));
}

TEST_F(Loop, WhileTheMonitorIsOffTheLoopSleepsInsteadOfRendering) {
  struct Case {
    const char* power;
    std::vector<DWORD> pass;
  } cases[] = {{"monitor=off idleac=0", {100, 500}}, {"monitor=off idleac=600", {100, 500, 500}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.power);
    SetFakePower(c.power);
    // The clock is shared by the cases, so its record is cleared for each.
    m_Clock.sleeps.clear();
    TestApp app("");
    app.BringUp(0.0f);
    m_Clock.onSleep = [&](DWORD) {
      // Closes once three passes' worth of sleeps is recorded; more may follow before WM_CLOSE is
      // seen, hence only the prefix is compared.
      if (m_Clock.sleeps.size() == 3 * c.pass.size()) {
        PostMessageW(app.GetMainWindow(), WM_CLOSE, 0, 0);
      }
    };
    app.Run();
    // Cleared before app and c, which the lambda captures, go out of scope.
    m_Clock.onSleep = nullptr;
    // The monitor state is polled before the first frame.
    EXPECT_EQ(0, app.frames);
    std::vector<DWORD> expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), c.pass.begin(), c.pass.end());
    ASSERT_GE(m_Clock.sleeps.size(), expected.size());
    EXPECT_EQ(expected, std::vector<DWORD>(m_Clock.sleeps.begin(),
                                           m_Clock.sleeps.begin() + expected.size()));
    EXPECT_FALSE(app.IsMonitorOn());
  }
}

TEST_F(Loop, UserActivityRestartsTheCountdownAfterTheFirstMouseMessage) {
  TestApp app("");
  app.BringUp(0.0f);
  app.SetIdle(600, 10.0f);
  HWND w = app.GetMainWindow();
  // The first mouse message only records the position, and a repeat at the same point is not
  // movement; only the move to (6, 5) resets the countdown to the full 600 s, while a button press
  // resets it whatever the position.
  app.MsgProc(w, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_FLOAT_EQ(10.0f, app.IdleCountdown());
  app.MsgProc(w, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_FLOAT_EQ(10.0f, app.IdleCountdown());
  app.MsgProc(w, WM_MOUSEMOVE, 0, MAKELPARAM(6, 5));
  EXPECT_FLOAT_EQ(600.0f, app.IdleCountdown());
  app.SetIdle(600, 3.0f);
  app.MsgProc(w, WM_RBUTTONDOWN, 0, 0);
  EXPECT_FLOAT_EQ(600.0f, app.IdleCountdown());
  // Input while the monitor is off turns it back on.
  app.SetMonitorOn(false);
  app.SetActive(0);
  app.MsgProc(w, WM_MOUSEMOVE, 0, MAKELPARAM(9, 9));
  EXPECT_TRUE(app.IsMonitorOn());
  EXPECT_EQ(1, app.GetActive());
  EXPECT_NE(std::string::npos, LogText().find("PM: monitor power on"));
}

// Only a wallpaper is held: with the monitor off or while another screensaver runs; a screensaver
// renders in both of those states.
TEST_F(Loop, CanRenderHoldsAWallpaperWhileTheMonitorIsOffOrAScreensaverRuns) {
  struct Case {
    bool wallpaper, monitorOn, saverRunning, expected;
  } cases[] = {
      {false, true, false, true},  {false, false, true, true},  {true, true, false, true},
      {true, false, false, false}, {true, true, true, false},
  };
  TestApp app("");
  for (const Case& c : cases) {
    app.SetWallpaperMode(c.wallpaper);
    app.SetMonitorOn(c.monitorOn);
    // The running-screensaver flag is system-wide, so it is cleared after the table to keep it
    // from reaching other tests.
    SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, c.saverRunning ? 1 : 0, nullptr, 0);
    EXPECT_EQ(c.expected, app.CanRender())
        << c.wallpaper << c.monitorOn << c.saverRunning;
  }
  SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0);
}

TEST_F(Loop, AWallpaperRendersNoFrameWhileAScreensaverRunsAndResumesAfter) {
  TestApp app("");
  app.BringUp(0.0f);
  SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0);
  app.SetWallpaperMode(true);
  SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, 1, nullptr, 0);
  // Stays -1 if the helper thread never reaches the hold, which fails the check against 1.
  int heldFrames = -1;
  std::thread other([&] {
    // The first frame, then many passes of the loop without one.
    WaitUntil([&] { return app.frames >= 1; });
    // Passes counted from just after the first frame; 50 more with no new frame show the loop is
    // running but holding.
    const int passes = app.passes;
    WaitUntil([&] { return app.passes >= passes + 50; });
    heldFrames = app.frames;
    SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0);
    WaitUntil([&] { return app.frames >= heldFrames + 3; });
    PostMessageW(app.GetMainWindow(), WM_CLOSE, 0, 0);
  });
  app.Run();
  // Joined before heldFrames is read, since it is written on the other thread.
  other.join();
  EXPECT_EQ(1, heldFrames);
  EXPECT_GT(app.frames, 2);
}

TEST_F(Loop, MonitorPowerBroadcastsSwitchTheStateAndAlwaysTellTheFrame) {
  TestApp app("");
  app.BringUp(0.0f);
  HWND w = app.GetMainWindow();
  struct Case {
    DWORD data;
    bool monitorOn;
    int active;
  } cases[] = {{1, true, 1}, {0, false, 0}, {0, false, 0}, {1, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    POWERBROADCAST_SETTING setting{GUID_MONITOR_POWER_ON, sizeof(DWORD), {}};
    DWORD data = c.data;
    // Data is declared as a one-byte array, so only one byte is copied; the values 0 and 1 fit in
    // it.
    memcpy(setting.Data, &data, 1);
    app.MsgProc(w, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&setting));
    EXPECT_EQ(c.monitorOn, app.IsMonitorOn());
    EXPECT_EQ(c.active, app.GetActive());
  }
  // A suspend query is answered with 1.
  EXPECT_EQ(1, app.MsgProc(w, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0));
  std::string log = LogText();
  size_t off = log.find("PBT_POWERSETTINGCHANGE received: Monitor Off");
  ASSERT_NE(std::string::npos, off);
  // A repeated state is not logged again.
  EXPECT_EQ(std::string::npos, log.find("Monitor Off", off + 50));
  EXPECT_NE(std::string::npos, log.find("PBT_POWERSETTINGCHANGE received: Monitor On"));
}

class Input : public Loop {};

TEST_F(Input, KeysAndClicksCloseTheScreensaverOnlyAfterTheFirstFrame) {
  struct Case {
    UINT message;
    WPARAM key;
    bool firstFrameDrawn;
    bool closes;
  } cases[] = {
      {WM_KEYDOWN, 'A', false, false},      {WM_KEYDOWN, 'A', true, true},
      {WM_LBUTTONDOWN, 0, true, true},      {WM_MBUTTONDOWN, 0, false, false},
      {WM_KEYDOWN, VK_F1, true, false},     {WM_KEYDOWN, VK_SNAPSHOT, true, false},
      {WM_KEYDOWN, 'M', true, false},       {WM_KEYDOWN, 'S', true, true},
      {WM_KEYDOWN, VK_ESCAPE, true, true},
  };
  TestApp app("");
  app.BringUp(0.0f);
  HWND w = app.GetMainWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.message << " " << c.key);
    // Reset for each case because a case that closes also clears the active flag.
    app.SetActive(1);
    app.SetFirstFrameDrawn(c.firstFrameDrawn);
    app.MsgProc(w, c.message, c.key, 0);
    MSG m;
    // PM_REMOVE takes the WM_CLOSE off the queue so it cannot be counted again in the next case.
    bool closed = PeekMessageW(&m, w, WM_CLOSE, WM_CLOSE, PM_REMOVE);
    EXPECT_EQ(c.closes, closed);
    EXPECT_EQ(c.closes ? 0 : 1, app.GetActive());
  }
  // The same app handled every case, so this flag comes from the S press.
  EXPECT_TRUE(app.OpensSettingsOnExit());
}

// The on-screen messages added since `from`, the index into the process's
// message list.
std::vector<COnScreenMessages::Message> MessagesSince(size_t from) {
  // from is clamped to the list's size, so a list shorter than from gives an empty result instead
  // of an iterator past its end.
  const auto& all = COnScreenMessages::Instance()->GetMessages();
  return std::vector<COnScreenMessages::Message>(all.begin() + std::min(from, all.size()),
                                                 all.end());
}

TEST_F(Input, F1LaysTheKeyHintsOutOnceInSevenSeconds) {
  TestApp app("");
  app.BringUp(0.0f);
  const size_t before = COnScreenMessages::Instance()->GetMessages().size();
  app.ShowHints();
  const auto lines = MessagesSince(before);
  ASSERT_EQ(6u, lines.size());  // Enter, M and S: label and hint each
  EXPECT_EQ(L"Enter", lines[0].text);
  EXPECT_EQ(L"- Interactive mode", lines[1].text);
  EXPECT_EQ(L"S", lines[4].text);
  EXPECT_EQ(L"- Open settings", lines[5].text);
  // Layout positions are given for 1024 by 768 and scaled to the 640 by 720 display, e.g. the
  // first label's x is 37 * 0.625 = 23.125.
  float scaleX = 640.0f / 1024.0f, scaleY = 720.0f / 768.0f;
  EXPECT_FLOAT_EQ(37.0f * scaleX, lines[0].x);
  EXPECT_FLOAT_EQ(87.0f * scaleX, lines[1].x);
  // The second pair's y: the first row's 100 plus one 20-unit row, both scaled, plus 2.
  EXPECT_FLOAT_EQ(100.0f * scaleY + 20.0f * scaleY + 2.0f, lines[2].y);
  EXPECT_FLOAT_EQ(720.0f / 1200.0f, lines[0].size);
  // The list's clock runs on between two lines: each label starts 0.05 s
  // after the one before, plus the time taken to add it (a busy machine
  // can take a few milliseconds).
  const auto startsAfter = [&](size_t i, double offset) {
    const double gap = lines[i].start - lines[0].start;
    EXPECT_GE(gap, offset - 1e-4) << i;
    EXPECT_LT(gap, offset + 0.02) << i;
  };
  startsAfter(2, 0.05);
  EXPECT_FLOAT_EQ(6.875f, lines[2].duration);
  startsAfter(4, 0.1);
  EXPECT_FLOAT_EQ(6.75f, lines[4].duration);
  EXPECT_FLOAT_EQ(1.0f, lines[5].colour[3]);

  // A key added after the layout shows only when the hints are laid out
  // again: not within seven seconds of the last layout, soon after them.
  app.AddKeyBinding('X', 0, WM_KEYDOWN, nullptr, L"X", L"- Extra", 'X');
  // 100 ms and then 6.8 s more bring the clock to 6.9 s after the layout, still under seven
  // seconds, so no line may be added.
  for (DWORD step : {100u, 6800u}) {  // before the last line is shown; after its fade-out began
    m_Clock.now += step;
    app.ShowHints();
    EXPECT_EQ(6u, MessagesSince(before).size()) << step;
  }
  m_Clock.now += 200;  // 7.1 s after the layout
  app.ShowHints();
  const auto again = MessagesSince(before);
  // 6 old lines plus a new set of 8, four bindings with a label and a hint each, the added key's
  // hint last.
  ASSERT_EQ(14u, again.size());
  EXPECT_EQ(L"- Extra", again[13].text);
  EXPECT_FLOAT_EQ(0.2f, app.m_HintsDelay);
  EXPECT_FLOAT_EQ(6.5f, app.m_HintsDuration);
}

TEST_F(Input, F1WhileTheHintsShowKeepsThemAndLaysOutNoSecondSetOverThem) {
  TestApp app("");
  app.BringUp(0.0f);
  const size_t before = COnScreenMessages::Instance()->GetMessages().size();
  app.ShowHints();
  ASSERT_EQ(6u, MessagesSince(before).size());

  // 3 s later, while all lines are fully shown: they start anew together,
  // as if they had just faded in, and no line is added.
  m_Clock.now += 3000;
  const double now = COnScreenMessages::Instance()->Now();
  app.ShowHints();
  auto lines = MessagesSince(before);
  ASSERT_EQ(6u, lines.size());
  for (const auto& line : lines) {
    // Each restarted line is expected to start one fade-in before the time read just before the
    // call, within 0.05 s.
    EXPECT_NEAR(now - COnScreenMessages::kFadeIn, line.start, 0.05) << std::string(line.text.begin(), line.text.end());
  }

  // 7.1 s after the first layout the restarted lines still show for
  // seconds: F1 keeps them and adds none.
  m_Clock.now += 4100;
  app.ShowHints();
  EXPECT_EQ(6u, MessagesSince(before).size());

  // Once the restarted lines are over, F1 lays the hints out again.
  m_Clock.now += 7000;
  app.ShowHints();
  EXPECT_EQ(12u, MessagesSince(before).size());
}

TEST_F(Input, MouseMovementClosesOnlyWhenTheSettingsAllowIt) {
  struct Case {
    const wchar_t* disable;
    bool closes;
  } cases[] = {{nullptr, false}, {L"2: 0", true}};
  for (const Case& c : cases) {
    // The stored value stays for the following case; the case that stores nothing runs first.
    if (c.disable) WriteSetting(L"DisableOnMouseActivate", c.disable);
    TestApp app("");
    app.BringUp(0.0f);
    app.SetFirstFrameDrawn(true);
    HWND w = app.GetMainWindow();
    app.MsgProc(w, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    MSG m;
    // The first mouse message only records the position, so it never closes.
    EXPECT_FALSE(PeekMessageW(&m, w, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    app.MsgProc(w, WM_MOUSEMOVE, 0, MAKELPARAM(11, 10));
    EXPECT_EQ(c.closes, PeekMessageW(&m, w, WM_CLOSE, WM_CLOSE, PM_REMOVE) != 0);
  }
}

TEST_F(Input, AWallpaperHasNoSettingsKey) {
  TestApp saver("");
  saver.InitDeviceObjects();
  TestApp wallpaper("/w");
  wallpaper.InitDeviceObjects();
  auto keys = [](const TestApp& app) {
    std::vector<int> out;
    for (const auto& b : app.GetKeyBindings()) out.push_back(b.key);
    return out;
  };
  // Bindings in registration order; the wallpaper has the same list without S.
  EXPECT_EQ((std::vector<int>{0x30, 'M', 'S'}), keys(saver));
  EXPECT_EQ((std::vector<int>{0x30, 'M'}), keys(wallpaper));
}

class Settings : public ShellTest {};

// With nothing stored, each default must exist and be an integer.
TEST_F(Settings, AFreshInstallationStartsFromTheDefaults) {
  TestApp app("");
  app.ReadSettings();
  Node& s = app.GetSettings();
  const std::pair<const wchar_t*, int> expected[] = {
      {L"EnableMultiMonitorMode", 1}, {L"ShowBlackScreens", 1}, {L"MusicVolumePercentage", 100},
      {L"Currents", 0},               {L"EarthGrid", 0},        {L"DisableOnMouseActivate", 1},
      {L"FontScaling", 50},           {L"HighQualityTextures", 0}};
  for (const auto& [name, value] : expected) {
    ASSERT_EQ(NodeValue::kInt, s.Get(name).GetType()) << plat::WideToUtf8String(name);
    EXPECT_EQ(value, s.Get(name).GetInt()) << plat::WideToUtf8String(name);
  }
}

TEST_F(Settings, StoredValuesWinOverTheDefaults) {
  WriteSetting(L"EnableMultiMonitorMode", L"2: 0");
  WriteSetting(L"CurMonitor", L"2: 1");
  TestApp app("");
  app.ReadSettings();
  EXPECT_EQ(0, app.GetSettings().Get(L"EnableMultiMonitorMode").GetInt());
  EXPECT_EQ(1, app.GetSettings().Get(L"CurMonitor").GetInt());
  // ShowBlackScreens was not stored, so it keeps its default of 1 beside the stored values.
  EXPECT_EQ(1, app.GetSettings().Get(L"ShowBlackScreens").GetInt());
}

TEST_F(Settings, ThePerMonitorDisplayModeWinsOverTheCommonOne) {
  struct Case {
    std::vector<std::pair<std::wstring, std::wstring>> stored;
    int monitor;
    int width;
  } cases[] = {
      {{{L"ModeWidth1", L"2: 1024"}, {L"ModeWidth", L"2: 800"}}, 1, 1024},
      {{{L"ModeWidth", L"2: 800"}}, 0, 800},
      {{}, 0, 0},
  };
  for (const Case& c : cases) {
    // &c - cases is the case's index, 0 to 2, so every case reads its own empty registry.
    plat::SetRegistryRoot(m_Dir / ("registry-" + std::to_string(&c - cases)));
    for (const auto& [name, value] : c.stored) WriteSetting(name, value);
    TestApp app("");
    app.ReadSettings();
    app.ReadDisplayMode(c.monitor);
    EXPECT_EQ(c.width, app.ModeWidth());
  }
  plat::SetRegistryRoot("");
}

TEST_F(Settings, TheLanguageIsReadAsExactText) {
  struct Case {
    const wchar_t* stored;
    const wchar_t* language;
  } cases[] = {{L"3: de", L"de"}, {L"3: fr", L"fr"}, {L"3: ru", L"ru"},
               {L"3: DE", L"en"}, {L"2: 1", L"en"},  {nullptr, L"en"}};
  // A stored text is taken as it stands, whatever the locale says.
  setenv("LANG", "ru_RU.UTF-8", 1);
  for (const Case& c : cases) {
    // The case with nothing stored runs under a locale that names none of the languages, so it
    // yields "en".
    if (!c.stored) setenv("LANG", "C.UTF-8", 1);
    plat::SetRegistryRoot(m_Dir / ("lang-" + std::to_string(&c - cases)));
    if (c.stored) WriteSetting(L"Language", c.stored);
    TestApp app("");
    EXPECT_EQ(std::wstring(c.language), app.GetLanguage());
  }
  // Without a stored language the user's locale chooses among the four.
  plat::SetRegistryRoot(m_Dir / "lang-locale");
  // The language is taken from the part of LANG before any "_", "." or "@", e.g. "de_AT.UTF-8"
  // gives "de"; a language outside de, fr and ru, and "POSIX", give "en".
  for (const auto& [lang, language] : {std::pair{"de_AT.UTF-8", L"de"}, {"fr_FR@euro", L"fr"},
                                       {"ru_UA", L"ru"}, {"pt_BR.UTF-8", L"en"}, {"POSIX", L"en"}}) {
    setenv("LANG", lang, 1);
    TestApp app("");
    EXPECT_EQ(std::wstring(language), app.GetLanguage()) << lang;
  }
  // Restores the locale and registry root so later tests see neither.
  setenv("LANG", "C.UTF-8", 1);
  plat::SetRegistryRoot("");
}

TEST_F(Settings, TheWallpaperSwitchCountsOnlyAmongTheArguments) {
  struct Case {
    const char* arguments;
    bool wallpaper;
  } cases[] = {{"", false}, {"/w", true}, {"/wallpaper", true}, {"/a", false}, {"/s", false}};
  for (const Case& c : cases) {
    TestApp app(c.arguments);
    EXPECT_EQ(c.wallpaper, app.IsWallpaperMode()) << c.arguments;
  }
}

}  // namespace

namespace {

class Resources : public ShellTest {
 protected:
  // Makes a folder holding a StartupResources.dat file and returns its path for comparison with
  // LocateResources.
  std::string MakeArchiveFolder(const std::string& name) {
    std::string dir = m_Dir / name;
    mkdir(dir.c_str(), 0700);
    std::ofstream(dir + "/StartupResources.dat") << "zip";
    return dir;
  }
  void WriteKey(const std::wstring& key, const wchar_t* name, const std::string& text) {
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                    nullptr);
    std::wstring w = plat::Utf8ToWideString(text);
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(w.data()),
                   static_cast<DWORD>(w.size() * sizeof(wchar_t)));
    RegCloseKey(k);
  }
};

TEST_F(Resources, TheArchiveIsFoundInTheCurrentFolderThenUnderTheStoredPaths) {
  const std::wstring uninstall =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmere 3D Screensaver";
  // Three folders each holding the file: the working folder, the one named by AppPath, and the one
  // named by the uninstall key.
  std::string cwd = MakeArchiveFolder("cwd");
  std::string appPath = MakeArchiveFolder("apppath");
  std::string installed = MakeArchiveFolder("installed");
  char old[4096];
  ASSERT_NE(nullptr, getcwd(old, sizeof old));
  TestApp app("");

  ASSERT_EQ(0, chdir(cwd.c_str()));
  WriteKey(L"Software\\Halvenor\\Quillmere 3D Screensaver", L"AppPath", appPath);
  // The working folder is checked first, even when AppPath is also set.
  EXPECT_EQ(cwd, app.LocateResources());

  // m_Dir holds no StartupResources.dat, so the search moves on to the stored paths.
  ASSERT_EQ(0, chdir(m_Dir.path().c_str()));
  EXPECT_EQ(appPath, app.LocateResources());

  // While "AppPath" is set the uninstall keys are not asked.
  WriteKey(uninstall + L"_is1", L"InstallLocation", installed);
  EXPECT_EQ(appPath, app.LocateResources());

  // An empty "AppPath" counts as missing.
  WriteKey(L"Software\\Halvenor\\Quillmere 3D Screensaver", L"AppPath", "");
  EXPECT_EQ(installed, app.LocateResources());
  // Returns to the starting folder so the working directory does not leak into later tests.
  ASSERT_EQ(0, chdir(old));
}

}  // namespace

TEST_F(Loop, QuickFramesArePacedToHalfTheRefreshRateAndSlowOnesAreNot) {
  struct Case {
    DWORD frameCost;
    int framesPerSecond;
  } cases[] = {{2, 30}, {12, 30}, {50, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frameCost);
    SetFakePower("idleac=0");
    TestApp app("");
    app.BringUp(0.0f);
    const DWORD start = m_Clock.now;
    app.onFrame = [&] {
      m_Clock.now += c.frameCost;
      // The unsigned difference stays correct even if the clock's value wrapped.
      if (m_Clock.now - start >= 10000) PostMessageW(app.GetMainWindow(), WM_CLOSE, 0, 0);
    };
    app.Run();
    // Ten seconds of the fake clock; the monitors of the test server run at 60 Hz.
    EXPECT_NEAR(10 * c.framesPerSecond, app.frames, 2);
  }
}
