// The product's scene loading and frame update in this process: the engine
// brought up in the viewer's windows from the archives of the current
// folder, the splash that ends with the loading (also a failed one), the
// start-up fade, the options of the scene, and frames rendered under the
// application mutex without dispatching the application's messages.
#include "startup/ViewerUiFixture.h"

#include <OgreCamera.h>
#include <OgreException.h>
#include <OgreRectangle2D.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>

#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <fstream>

#include "app/EarthWallpaperApplication.h"
#include "app/OgreLogListener.h"
#include "app/RectFader.h"
#include "app/SplashScreen.h"

namespace {

class EarthApp : public UiApp {
 public:
  void ReadTheSettings() { ReadSettings(); }

  LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == watched) {
      ++watchedSeen;
      return 0;
    }
    return CEarthWallpaperApplication::MsgProc(window, message, wParam, lParam);
  }

  UINT watched = 0;
  int watchedSeen = 0;
};

// What a frame callback saw while the frame rendered.
struct FrameProbe : CFrameCallback {
  void OnFrame(void*) override {
    ++frames;
    mutexHeld = !app->GetAppMutex().try_lock();
    if (!mutexHeld) app->GetAppMutex().unlock();
    messagesSeenDuringFrame = app->watchedSeen;
  }
  EarthApp* app = nullptr;
  int frames = 0;
  bool mutexHeld = false;
  int messagesSeenDuringFrame = -1;
};

class LoadScene : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    OpenViewerLog(m_Dir / "viewer.log");
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    m_OldDir = cwd;
    // The archives lie in the current folder.
    m_Install = m_Dir / "install";
    std::filesystem::create_directories(m_Install);
    std::filesystem::create_symlink(std::string(QM_BIN_DIR) + "/StartupResources.dat",
                                    m_Install + "/StartupResources.dat");
    ASSERT_EQ(0, chdir(m_Install.c_str()));
  }
  void TearDown() override {
    m_App.reset();
    g_pOgreLogListener.reset();
    chdir(m_OldDir.c_str());
    ShellTest::TearDown();
  }
  void InstallSceneArchive() {
    std::filesystem::create_symlink(std::string(QM_BIN_DIR) + "/Resources.dat",
                                    m_Install + "/Resources.dat");
  }

  std::unique_ptr<EarthApp> m_App = std::make_unique<EarthApp>();
  std::string m_OldDir;
  std::string m_Install;
};

TEST_F(LoadScene, TheEngineComesUpInEveryWindowAndTheSplashEnds) {
  InstallSceneArchive();
  m_App->BringUp();
  ASSERT_TRUE(m_App->IsSceneLoaded());
  CEarth& earth = m_App->GetEarth();
  // Multi-monitor mode (the default): one render window on each monitor,
  // the main window first.
  ASSERT_EQ(2u, earth.m_RenderWindows.size());
  EXPECT_EQ(m_App->GetMainWindow(), earth.m_RenderWindows[0].window);
  for (const auto& entry : earth.m_RenderWindows) {
    EXPECT_EQ(640, entry.width);
    EXPECT_EQ(720, entry.height);
    EXPECT_TRUE(entry.fullScreen);
  }
  for (const auto& [name, camera] : earth.m_pSceneMgr->getCameras()) {
    EXPECT_TRUE(camera->getAutoAspectRatio()) << name;
  }
  EXPECT_EQ(3u, earth.m_pWindow->getVSyncInterval());
  EXPECT_TRUE(m_App->IsShaderModel4());
  EXPECT_FLOAT_EQ(720.0f / 1600.0f, earth.m_SunScale);
  EXPECT_EQ(earth.m_Options.at("MapID"), "Geographical");

  // The splash painted both windows and has ended.
  SplashScreen* splash = m_App->GetSplash();
  ASSERT_NE(nullptr, splash);
  EXPECT_EQ(2u, splash->m_Windows.size());
  EXPECT_EQ("SplashScreen_help_en.png", splash->m_HelpPictureName);
  EXPECT_EQ(0xFF32AB36u, splash->m_Colour);
  EXPECT_FALSE(splash->IsRunning());
  EXPECT_TRUE(splash->WaitForEnd(test_wait::kDeadlineMs));

  const std::string log = g_pOgreLogListener->GetLogText();
  EXPECT_NE(std::string::npos, log.find("Resources path: " + m_Install));
}

TEST_F(LoadScene, TheStartUpFadeIsOpaqueOnTheFirstFrameAndGoneAfterTwoSeconds) {
  InstallSceneArchive();
  m_App->BringUp();
  RectFader* fader = m_App->GetRectFader();
  ASSERT_NE(nullptr, fader);
  ASSERT_NE(nullptr, fader->m_pRectangle);
  EXPECT_EQ(105, fader->m_pRectangle->getRenderQueueGroup());
  // Scene time passes only as the test says.
  g_pFrameClock->Speed = 0.0f;
  m_App->UpdateScene();
  EXPECT_FLOAT_EQ(1.0f, fader->m_Colour[3]);
  EXPECT_TRUE(fader->m_pRectangle->isVisible());
  g_pFrameClock->Time += 1.0f;
  m_App->UpdateScene();
  EXPECT_NEAR(0.5f, fader->m_Colour[3], 0.02f);
  g_pFrameClock->Time += 1.1f;
  m_App->UpdateScene();
  EXPECT_FALSE(fader->m_pRectangle->isVisible());
}

TEST_F(LoadScene, AFrameRendersUnderTheMutexWithoutDispatchingTheApplicationsMessages) {
  InstallSceneArchive();
  m_App->BringUp();
  FrameProbe probe;
  probe.app = m_App.get();
  m_App->GetEarth().addFrameCallback(nullptr, &probe);
  m_App->watched = RegisterWindowMessageW(L"QmStartupTestMessage");
  // A message waits for the loop while a frame renders.
  ASSERT_TRUE(PostMessageW(m_App->GetMainWindow(), m_App->watched, 0, 0));
  m_App->UpdateScene();
  EXPECT_EQ(1, probe.frames);
  EXPECT_TRUE(probe.mutexHeld);
  EXPECT_EQ(0, probe.messagesSeenDuringFrame);
  EXPECT_EQ(0, m_App->watchedSeen);
  // The mutex is free again, and the loop still finds the message.
  EXPECT_TRUE(m_App->GetAppMutex().try_lock());
  m_App->GetAppMutex().unlock();
  MSG msg{};
  bool found = false;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageW(&msg);
    if (msg.message == m_App->watched) found = true;
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(1, m_App->watchedSeen);
  m_App->GetEarth().removeFrameCallback(&probe);
}

TEST_F(LoadScene, AFailedLoadingStillEndsTheSplash) {
  // A whole archive, but not the scene's: the engine fails while the splash
  // shows.
  std::filesystem::copy_file(m_Install + "/StartupResources.dat", m_Install + "/Resources.dat");
  EXPECT_THROW(m_App->BringUp(), Ogre::Exception);
  EXPECT_FALSE(m_App->IsSceneLoaded());
  SplashScreen* splash = m_App->GetSplash();
  ASSERT_NE(nullptr, splash);
  EXPECT_FALSE(splash->IsRunning());
  EXPECT_TRUE(splash->WaitForEnd(test_wait::kDeadlineMs));
}

TEST_F(LoadScene, BlackScreensShowNoSplashAndNoScene) {
  InstallSceneArchive();
  WriteSetting(L"EnableMultiMonitorMode", L"2: 0");
  WriteSetting(L"ShowBlackScreens", L"2: 1");
  WriteSetting(L"CurMonitor", L"2: 1");
  m_App->BringUp();
  ASSERT_TRUE(m_App->IsSceneLoaded());
  SplashScreen* splash = m_App->GetSplash();
  ASSERT_EQ(1u, splash->m_Windows.size());
  EXPECT_EQ(m_App->GetMainWindow(), splash->m_Windows[0]);
  ASSERT_EQ(1u, m_App->GetEarth().m_RenderWindows.size());
  EXPECT_EQ(m_App->GetMainWindow(), m_App->GetEarth().m_RenderWindows[0].window);
}

TEST_F(LoadScene, TheOptionsOfTheSceneFollowTheMapSetting) {
  const std::pair<const wchar_t*, const char*> cases[] = {
      {nullptr, "Geographical"}, {L"2: 0", "Geographical"}, {L"2: 1", "Geographical"},
      {L"2: 2", "Political"},    {L"2: 3", "Vegetation"},   {L"2: 4", "Geographical"}};
  m_App.reset();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& [setting, map] = cases[i];
    SCOPED_TRACE(map);
    std::string registry = m_Dir / ("registry-" + std::to_string(i));
    setenv("HALVENOR_REGISTRY_ROOT", registry.c_str(), 1);
    if (setting) WriteSetting(L"MapType", setting);
    EarthApp app;
    app.ReadTheSettings();
    std::map<std::string, std::string> options;
    app.BuildStartupOptions(options);
    EXPECT_EQ((std::map<std::string, std::string>{{"values.txt", "values.txt"},
                                                  {"ShaderWaterEnabled", "True"},
                                                  {"MapID", map},
                                                  {"Language", "en"}}),
              options);
  }
}

}  // namespace
