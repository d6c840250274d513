// A wallpaper started by the session's autostart entry says "Autorun" and
// gives the desktop 5 s; started any other way it goes on at once.
#include <gtest/gtest.h>

#include "app/Autostart.h"
#include "app/OgreLogListener.h"
#include "app/ScreensaverApp.h"
#include "app/ShellClock.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class App : public CScreensaverApp {
 public:
  explicit App(const std::string& arguments) : CScreensaverApp(arguments) {}
  void LoadScene() override {}
  void ShutdownScene() override {}
  void UpdateScene() override {}
  bool AutostartWanted() const { return m_bAutostartWanted; }
  void SetAutostart(bool wanted) {
    m_bAutostartWanted = wanted;
    m_bAutostartChanged = true;
  }
};

class Autorun : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (m_Dir / "config").c_str(), 1);
    setenv("HALVENOR_REGISTRY_ROOT", (m_Dir / "registry").c_str(), 1);
    OpenViewerLog(m_Dir / "viewer.log");
    ShellClock clock;
    clock.timeGetTime = [this] { return m_Now; };
    clock.Sleep = [this](DWORD ms) {
      m_Sleeps.push_back(ms);
      m_Now += ms;
    };
    SetShellClock(clock);
  }
  void TearDown() override {
    SetShellClock(ShellClock{});
    g_pOgreLogListener.reset();
  }

  // The arguments of the autostart entry's Exec line (after the program's
  // quoted path), as the session would start them.
  static std::string EntryArguments() {
    std::ifstream in(AutostartEntryPath());
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("Exec=\"", 0) != 0) continue;
      size_t end = line.find('"', 6);
      return end == std::string::npos ? std::string() : line.substr(end + 2);
    }
    return std::string();
  }

  TempDir m_Dir;
  DWORD m_Now = 100000;
  std::vector<DWORD> m_Sleeps;
};

TEST_F(Autorun, TheAutostartEntryMarksItsStartAndReadsBackAsTheCommand) {
  {
    App app("/w");
    app.SetAutostart(true);
    app.WriteAutostart();
  }
  const std::string arguments = EntryArguments();
  EXPECT_EQ(std::string("/w ") + kLogonArgument, arguments);
  std::wstring command;
  ASSERT_TRUE(ReadAutostartEntry(command));
  EXPECT_EQ(MakeAutostartCommand(), command);
  App reader("/w");
  reader.ReadAutostart();
  EXPECT_TRUE(reader.AutostartWanted());

  // Started from the entry, the viewer is a wallpaper that waits, and the
  // mark is not taken for the "/a" switch: the entry is not written again.
  std::filesystem::remove(AutostartEntryPath());
  App started(arguments);
  EXPECT_TRUE(started.IsWallpaperMode());
  EXPECT_FALSE(std::filesystem::exists(AutostartEntryPath()));
  started.WaitIfStartedAtLogon();
  EXPECT_EQ(std::vector<DWORD>{5000}, m_Sleeps);
  EXPECT_NE(std::string::npos, g_pOgreLogListener->GetLogText().find(": Autorun\n"));
}

TEST_F(Autorun, OnlyAWallpaperStartedAtLogOnWaits) {
  struct Case {
    std::string arguments;
    bool waits;
  } cases[] = {
      {std::string("/w ") + kLogonArgument, true},
      {"/w", false},
      // The installer's start, and a restart (the command without the mark).
      {"/w /a", false},
      // A screensaver never waits.
      {kLogonArgument, false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    m_Sleeps.clear();
    OpenViewerLog(m_Dir / "viewer.log");
    App app(c.arguments);
    app.WaitIfStartedAtLogon();
    EXPECT_EQ(c.waits ? std::vector<DWORD>{5000} : std::vector<DWORD>{}, m_Sleeps);
    EXPECT_EQ(c.waits, g_pOgreLogListener->GetLogText().find("Autorun") != std::string::npos);
  }
}

}  // namespace
