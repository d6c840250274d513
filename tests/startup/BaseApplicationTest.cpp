// The engine framework in this process: start-up into the program's own
// windows with the scene archive of the build, frames, and the shutdown.
#include "startup/StartupFixture.h"

#include <OgreCamera.h>
#include <OgreLogManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreViewport.h>
#include <OgreWorkQueue.h>

#include <memory>
#include <vector>

#include "Engine/Fonts/TextureText.h"
#include "app/BaseApplication.h"
#include "app/CustomSceneManager.h"

namespace {

using startup_test::MakeTestWindow;
using startup_test::Near;
using startup_test::Rgb;
using startup_test::Screenshot;
using startup_test::WaitForPixel;

// A scene of a camera and a background colour.
class TestScene : public BaseApplication {
 public:
  // Counts each call and makes the camera "Camera" that the framework puts into the first window.
  // It hands the three fields of colour to the tuning tree under the background colour names, and
  // records whether the framework already had a viewport when the scene was made.
  void createScene() override {
    ++scenes;
    m_pCamera = m_pSceneMgr->createCamera("Camera");
    m_TuningControl.GetOrCreateParameter("BackgroundColor.r", colour[0]);
    m_TuningControl.GetOrCreateParameter("BackgroundColor.g", colour[1]);
    m_TuningControl.GetOrCreateParameter("BackgroundColor.b", colour[2]);
    viewportsWhenSceneWasMade = m_pViewport != nullptr;
  }
  // The && short-circuits: with configureAnswer false the base configure is never called, so go()
  // fails before any scene or scene manager exists, as the last fixture test expects.
  bool configure() override { return configureAnswer && BaseApplication::configure(); }

  // The background the windows are expected to show. Expected() turns it into 8-bit channels.
  float colour[3] = {0.2f, 0.6f, 0.4f};
  int scenes = 0;
  // Starts true, so only a createScene call that actually ran with no viewport yet can make it
  // false.
  bool viewportsWhenSceneWasMade = true;
  bool configureAnswer = true;
};

// Counts its calls and the contexts it was called with.
struct CountingCallback : CFrameCallback {
  // Keeps contexts in call order, so a test can check both the order of the calls and which
  // registration each call came from.
  void OnFrame(void* context) override { seen.push_back(context); }
  std::vector<void*> seen;
};

class BaseApplicationTest : public ShellTest {
 protected:
  // The application is released before the windows it renders into are destroyed. The shell
  // fixture's own teardown comes last.
  void TearDown() override {
    m_App.reset();
    for (HWND w : m_Windows) DestroyWindow(w);
    ShellTest::TearDown();
  }

  // A framework with windows of these sizes side by side, started on the
  // build's archives.
  void StartWith(const std::vector<std::pair<int, int>>& sizes, unsigned fsaa = 0) {
    m_App = std::make_unique<TestScene>();
    // Windows are placed left to right with a 10-pixel gap. For sizes 200, 240 and 160 the left
    // edges are 0, 210 and 460, and the pixel checks of the multi-window test aim at those offsets
    // plus half a width.
    int x = 0;
    for (const auto& [w, h] : sizes) {
      HWND window = MakeTestWindow(x, 0, w, h);
      m_Windows.push_back(window);
      // The two null pointers are later filled by the start-up with the engine's render window and
      // camera for this entry, which the tests read back.
      m_App->m_RenderWindows.push_back({window, w, h, false, nullptr, nullptr});
      x += w + 10;
    }
    m_App->m_FSAA = fsaa;
    m_App->setBasePath(QM_BIN_DIR);
    // Fails the test at once if the start-up does not succeed, so later checks never run on a
    // half-started framework.
    ASSERT_TRUE(m_App->go(nullptr));
  }

  // Rounds each channel to the nearest 8-bit value. 0.2 * 255 + 0.5 = 51.5 truncates to 51, and
  // 0.6 and 0.4 give 153 and 102.
  Rgb Expected() const {
    return {static_cast<int>(m_App->colour[0] * 255 + 0.5f),
            static_cast<int>(m_App->colour[1] * 255 + 0.5f),
            static_cast<int>(m_App->colour[2] * 255 + 0.5f)};
  }

  std::unique_ptr<TestScene> m_App;
  std::vector<HWND> m_Windows;
};

TEST_F(BaseApplicationTest, OneWindowShowsTheBackgroundColourOfTheTuningTree) {
  StartWith({{320, 240}});
  ASSERT_NE(nullptr, m_App->m_pWindow);
  EXPECT_EQ("Kestrum Window 01", m_App->m_pWindow->getName());
  EXPECT_EQ(m_App->m_pWindow, m_App->m_RenderWindows[0].renderWindow);
  EXPECT_EQ(m_App->m_pCamera, m_App->m_RenderWindows[0].camera);
  EXPECT_FALSE(m_App->m_pSceneMgr->hasCamera("Camera_01"));
  EXPECT_FLOAT_EQ(320.0f / 240.0f, m_App->m_AspectRatio);
  // The height scale is the window height over 768: 240 / 768 = 0.3125.
  EXPECT_FLOAT_EQ(240.0f / 768.0f, m_App->m_HeightScale);
  EXPECT_EQ(1, m_App->scenes);
  // False here shows that createScene runs before the framework makes the main viewport.
  EXPECT_FALSE(m_App->viewportsWhenSceneWasMade);
  ASSERT_NE(nullptr, m_App->m_pViewport);
  EXPECT_EQ(3u, m_App->m_pViewport->getVisibilityMask());
  EXPECT_FLOAT_EQ(320.0f / 240.0f, m_App->m_pCamera->getAspectRatio());

  EXPECT_TRUE(m_App->renderOneFrame());
  EXPECT_TRUE(WaitForPixel(160, 120, Expected()));
  Screenshot shot;
  // The corners of a 320 by 240 window, two pixels in, check that the colour fills the whole
  // window and not just its centre.
  EXPECT_TRUE(Near(shot.at(2, 2), Expected()));
  EXPECT_TRUE(Near(shot.at(317, 237), Expected()));
}

TEST_F(BaseApplicationTest, EveryFurtherWindowGetsACameraAndAViewportOfItsOwn) {
  StartWith({{200, 150}, {240, 180}, {160, 120}});
  auto& windows = m_App->m_RenderWindows;
  EXPECT_EQ("Kestrum Window 01", windows[0].renderWindow->getName());
  EXPECT_EQ("Kestrum Window 02", windows[1].renderWindow->getName());
  EXPECT_EQ("Kestrum Window 03", windows[2].renderWindow->getName());
  EXPECT_EQ(m_App->m_pWindow, windows[0].renderWindow);
  // The aspect ratio and height scale follow the last window.
  EXPECT_FLOAT_EQ(160.0f / 120.0f, m_App->m_AspectRatio);
  EXPECT_FLOAT_EQ(120.0f / 768.0f, m_App->m_HeightScale);
  ASSERT_NE(nullptr, windows[1].camera);
  ASSERT_NE(nullptr, windows[2].camera);
  EXPECT_EQ("Camera_01", windows[1].camera->getName());
  EXPECT_EQ("Camera_02", windows[2].camera->getName());
  for (int i = 1; i < 3; ++i) {
    EXPECT_TRUE(windows[i].camera->getAutoAspectRatio());
    Ogre::Viewport* viewport = windows[i].renderWindow->getViewport(0);
    // Viewports of the further windows use mask 5, while the main viewport keeps mask 3. This
    // keeps apart what each window shows.
    EXPECT_EQ(5u, viewport->getVisibilityMask());
    EXPECT_EQ(windows[i].camera, viewport->getCamera());
  }
  EXPECT_EQ(3u, m_App->m_pViewport->getVisibilityMask());

  EXPECT_TRUE(m_App->renderOneFrame());
  EXPECT_TRUE(WaitForPixel(100, 75, Expected()));
  // The centre of the second window: its left edge at 210 plus half its width of 240.
  EXPECT_TRUE(WaitForPixel(210 + 120, 90, Expected()));
  EXPECT_TRUE(WaitForPixel(460 + 80, 60, Expected()));
}

TEST_F(BaseApplicationTest, TheEngineIsReadyAfterTheStartUp) {
  StartWith({{160, 120}});
  EXPECT_EQ(Ogre::Root::getSingletonPtr(), m_App->m_pRoot);
  EXPECT_EQ("CustomSceneManager", m_App->m_pSceneMgr->getTypeName());
  EXPECT_EQ(m_App->m_pSceneMgr, m_App->m_pRoot->getSceneManager("Main"));
  // The scene manager leads to the application through its node "App".
  Ogre::SceneNode* app = m_App->m_pSceneMgr->getSceneNode("App");
  EXPECT_EQ(nullptr, app->getParent());
  EXPECT_EQ(static_cast<BaseApplication*>(m_App.get()),
            Ogre::any_cast<BaseApplication*>(app->getUserObjectBindings().getUserAny()));
  EXPECT_TRUE(Ogre::ResourceGroupManager::getSingleton().resourceExists("General", "values.txt"));
  EXPECT_NE(nullptr, g_pFrameClock);
  EXPECT_NE(nullptr, g_pMaterialCallbacks);
  EXPECT_NE(nullptr, g_pSceneNameMap);
  // The framework's frame step after start-up.
  EXPECT_FLOAT_EQ(0.1f, m_App->m_FrameStep);
  ASSERT_NE(nullptr, m_App->m_pScreenText);
  EXPECT_EQ(m_App->m_pFont, m_App->m_pScreenText->m_pFont);
  EXPECT_EQ(m_App->m_pSceneMgr, m_App->m_pScreenText->m_pSceneManager);
  EXPECT_NE(nullptr, m_App->m_pItalicFont);
  // The options file of the resource locations is named, not read.
  EXPECT_EQ(std::string(QM_BIN_DIR) + "/resources.cfg", m_App->m_ResourcesCfg);
  // The engine's work queue has no worker threads, whose shutdown could hang.
  auto* queue = dynamic_cast<Ogre::DefaultWorkQueueBase*>(m_App->m_pRoot->getWorkQueue());
  ASSERT_NE(nullptr, queue);
  EXPECT_EQ(0u, queue->getWorkerThreadCount());
}

TEST_F(BaseApplicationTest, AFrameAdvancesTheClockAndCallsTheCallbacksInOrder) {
  StartWith({{160, 120}});
  CountingCallback first, second;
  int a = 0, b = 0;
  m_App->addFrameCallback(&a, &first);
  m_App->addFrameCallback(&b, &second);
  // The same callback registered a second time with another context is called once for each
  // registration, in the order they were added.
  m_App->addFrameCallback(&b, &first);
  m_App->m_pScreenText->AddText(1, 1, L"text", Ogre::ColourValue::White, 1, false, 0, 0);
  ASSERT_TRUE(m_App->renderOneFrame());
  EXPECT_EQ((std::vector<void*>{&a, &b}), first.seen);
  EXPECT_EQ((std::vector<void*>{&b}), second.seen);
  // Texts last one frame.
  EXPECT_TRUE(m_App->m_pScreenText->m_Items.empty());
  // After this, first is no longer called under either context: its count stays at 2 while
  // second's reaches 2.
  m_App->removeFrameCallback(&first);
  ASSERT_TRUE(m_App->renderOneFrame());
  EXPECT_EQ(2u, first.seen.size());
  EXPECT_EQ(2u, second.seen.size());
}

TEST_F(BaseApplicationTest, AProgramWindowThatIsGoneGetsNoMoreFrames) {
  StartWith({{160, 120}, {160, 120}});
  ASSERT_TRUE(m_App->renderOneFrame());
  // Stopping a further window closes only its render window. Frames go on while the main window is
  // open.
  m_App->stopRenderingInto(m_Windows[1]);
  EXPECT_TRUE(m_App->m_RenderWindows[1].renderWindow->isClosed());
  EXPECT_TRUE(m_App->renderOneFrame());
  // The main window closed ends the frames.
  m_App->stopRenderingInto(m_Windows[0]);
  EXPECT_FALSE(m_App->renderOneFrame());
}

TEST_F(BaseApplicationTest, TheShutdownReleasesTheEngineAndTheProcessWideObjects) {
  StartWith({{160, 120}});
  ASSERT_TRUE(m_App->renderOneFrame());
  // Releasing the application must also clear the engine root singleton and the three process-wide
  // pointers it set up.
  m_App.reset();
  EXPECT_EQ(nullptr, Ogre::Root::getSingletonPtr());
  EXPECT_EQ(nullptr, g_pFrameClock);
  EXPECT_EQ(nullptr, g_pMaterialCallbacks);
  EXPECT_EQ(nullptr, g_pSceneNameMap);
  // A log manager that the framework had to make goes with it.
  EXPECT_EQ(nullptr, Ogre::LogManager::getSingletonPtr());
}

TEST_F(BaseApplicationTest, AConfigurationThatFailsEndsTheStartUpBeforeTheScene) {
  m_App = std::make_unique<TestScene>();
  m_App->configureAnswer = false;
  m_App->m_Options["kept"] = "yes";
  // The base path needs no existing directory. The framework only appends a slash and derives the
  // resources.cfg path from it.
  m_App->setBasePath("/nowhere");
  EXPECT_FALSE(m_App->go(nullptr));
  // Passing no options to go() leaves the options set beforehand in place.
  EXPECT_EQ("yes", m_App->m_Options["kept"]);
  EXPECT_EQ("/nowhere/", m_App->m_BaseDir);
  EXPECT_EQ("/nowhere/resources.cfg", m_App->m_ResourcesCfg);
  EXPECT_EQ(0, m_App->scenes);
  EXPECT_EQ(nullptr, m_App->m_pSceneMgr);
  // Given options replace the old ones.
  m_App = std::make_unique<TestScene>();
  m_App->configureAnswer = false;
  m_App->m_Options["old"] = "gone";
  std::map<std::string, std::string> options{{"values.txt", "values.txt"}};
  // Given options replace the whole map, so the key set before the call no longer appears.
  EXPECT_FALSE(m_App->go(&options));
  EXPECT_EQ(options, m_App->m_Options);
}

TEST(BaseApplicationParts, TheUIScaleFollowsTheMainWindowsWidth) {
  // The steps lie between 640 and 641 and between 1280 and 1281, with 1.35 at 800, 1.2 at 1024 and
  // 1.1 at 1280.
  const std::pair<unsigned, float> cases[] = {{640, 1.5f},  {641, 1.35f}, {800, 1.35f},
                                              {1024, 1.2f}, {1280, 1.1f}, {1281, 1.0f}};
  for (const auto& [width, scale] : cases) {
    EXPECT_FLOAT_EQ(scale, BaseApplication::UIScaleForWidth(width)) << width;
  }
}

TEST(BaseApplicationParts, TheRenderWindowParametersNameTheWindowAndItsSampling) {
  // Only a sampling of 8 gets the " [Quality]" suffix. The lower values are plain numbers, and
  // vsync stays on with interval 2 whatever the sampling.
  const std::pair<unsigned, const char*> cases[] = {{0, "0"}, {4, "4"}, {7, "7"}, {8, "8 [Quality]"}};
  for (const auto& [fsaa, text] : cases) {
    Ogre::NameValuePairList params = BaseApplication::makeRenderWindowParams(nullptr, fsaa);
    EXPECT_EQ(text, params["FSAA"]) << fsaa;
    EXPECT_EQ("True", params["vsync"]);
    EXPECT_EQ("2", params["vsyncInterval"]);
    // A null window handle is written as "0".
    EXPECT_EQ("0", params["externalWindowHandle"]);
  }
}

}  // namespace
