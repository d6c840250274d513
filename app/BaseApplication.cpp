/*
 * Brings up the OGRE engine inside the program's own windows and tears it down again. The caller
 * first sets the base path and fills m_RenderWindows, then calls go. go runs setup, whose order is
 * fixed: log, root, overlay system, plugins, render windows, an optional GPU program cache, the
 * scene manager, the timer, resources and fonts, then the subclass's createScene, then viewports
 * and listeners. The globals g_pMaterialCallbacks, g_pSceneNameMap and g_pFrameClock are created
 * here and freed by the destructor. The destructor removes the overlay system before the root,
 * which the overlay system listens to.
 */
#include "app/BaseApplication.h"

#include "Engine/util/WorkQueue.h"
#include "app/FramePacer.h"

#include <OgreCamera.h>
#include <OgreConfigFile.h>
#include <OgreDataStream.h>
#include <OgreGpuProgramManager.h>
#include <OgreLogManager.h>
#include <OgreMovableObject.h>
#include <OgreOverlaySystem.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreStringConverter.h>
#include <OgreTextureManager.h>

#include <ctime>

#include "Engine/Fonts/TextureFont.h"
#include "Engine/Fonts/TextureText.h"
#include "Engine/SceneLoader/TextureDataCheck.h"
#include "app/CustomSceneManager.h"
#include "platform/Random.h"
#include "platform/Resources.h"
#include "shared/Format.h"

MaterialCallbackList* g_pMaterialCallbacks = nullptr;
SceneNameMap* g_pSceneNameMap = nullptr;

namespace {

// Does nothing while no log manager exists, so messages before setup or after teardown are
// dropped.
void Log(const std::string& text) {
  if (Ogre::LogManager* log = Ogre::LogManager::getSingletonPtr())
    log->logMessage(text, Ogre::LML_NORMAL);
}

}  // namespace

BaseApplication::BaseApplication() {
  SetTuningControl(&m_TuningControl);
  plat::srand(static_cast<unsigned>(time(nullptr)));
  // Deleting any list left by an earlier instance gives each application an empty list of material
  // callbacks.
  delete g_pMaterialCallbacks;
  g_pMaterialCallbacks = new MaterialCallbackList();
}

BaseApplication::~BaseApplication() {
  delete m_pScreenText;
  m_pScreenText = nullptr;
  // Each font is unloaded before it is deleted, and a null font is skipped.
  for (TextureFont** font : {&m_pFont, &m_pItalicFont}) {
    if (*font) (*font)->Unload();
    delete *font;
    *font = nullptr;
  }
  delete g_pMaterialCallbacks;
  g_pMaterialCallbacks = nullptr;
  delete g_pSceneNameMap;
  g_pSceneNameMap = nullptr;
  delete g_pFrameClock;
  g_pFrameClock = nullptr;

  // The overlay system goes before the root (it is a listener of the render
  // system and of the scene manager's render queues).
  if (m_pOverlaySystem) {
    if (m_pSceneMgr) m_pSceneMgr->removeRenderQueueListener(m_pOverlaySystem);
    delete m_pOverlaySystem;
    m_pOverlaySystem = nullptr;
  }
  if (m_pRoot) {
    // The frame listener and the texture data checks are removed while the root still exists.
    m_pRoot->removeFrameListener(this);
    RemoveTextureDataChecks();
    delete m_pRoot;
    m_pRoot = nullptr;
  }
  // These objects belonged to the root and were destroyed with it, so the pointers are only
  // cleared.
  m_pSceneMgr = nullptr;
  m_pCamera = nullptr;
  m_pViewport = nullptr;
  m_pWindow = nullptr;
  m_pTimer = nullptr;
  // The plugins are unloaded only after the root that used them is gone.
  m_PluginLoader.Unload();
  ClearAllParameterLinks();
  // The log manager is deleted only when setup created it; one that already existed is left alone.
  if (m_OwnsLogManager) {
    delete m_pLogManager;
    m_pLogManager = nullptr;
  }
}

// ---- interfaces -----------------------------------------------------------------

void BaseApplication::setBasePath(const std::string& path) {
  m_BasePath = path;
  // The trailing slash lets file names be appended directly: "/opt/wp" gives
  // "/opt/wp/resources.cfg".
  m_BaseDir = path + "/";
}

void BaseApplication::setLanguage(std::string code) { m_Language = std::move(code); }

bool BaseApplication::go(const std::map<std::string, std::string>* options) {
  // Without options, m_Options keeps its earlier contents.
  if (options) m_Options = *options;
  m_ResourcesCfg = m_BaseDir + "resources.cfg";
  return setup();
}

void BaseApplication::cleanup() { destroyScene(); }

bool BaseApplication::renderOneFrame() {
  // Valid only after setup has created m_pRoot.
  return m_pRoot->renderOneFrame();
}

void BaseApplication::setCamerasAspectRatio(float ratio) {
  // The ratio is stored even without a scene manager, so the cameras and viewports created later
  // use it.
  m_AspectRatio = ratio;
  if (!m_pSceneMgr) return;
  for (const auto& [name, camera] : m_pSceneMgr->getCameras()) camera->setAspectRatio(ratio);
}

float BaseApplication::getUIScale() { return UIScaleForWidth(m_pWindow ? m_pWindow->getWidth() : 0); }

float BaseApplication::UIScaleForWidth(unsigned int w) {
  // Each bound is inclusive: a width of 800 gives 1.35 and 801 gives 1.2; no window (width 0)
  // gives 1.5.
  if (w <= 640) return 1.5f;
  if (w <= 800) return 1.35f;
  if (w <= 1024) return 1.2f;
  if (w <= 1280) return 1.1f;
  return 1.0f;
}

void BaseApplication::setupResources() {
  Ogre::ConfigFile file;
  // The separators are tab, colon and equals. Each section name becomes a resource group, each key
  // a location type such as "Zip", and each value the location, added read-only and non-recursive.
  file.load(m_ResourcesCfg, "\t:=", true);
  auto& groups = Ogre::ResourceGroupManager::getSingleton();
  for (const auto& [section, settings] : file.getSettingsBySection()) {
    for (const auto& [type, location] : settings) {
      groups.addResourceLocation(location, type, section, false, true);
    }
  }
}

void BaseApplication::createResourceListener() {
  Ogre::ResourceGroupManager::getSingleton().addResourceGroupListener(&m_ProgressListener);
}

void BaseApplication::loadResources() {
  Ogre::ResourceGroupManager::getSingleton().initialiseAllResourceGroups();
}

void BaseApplication::windowResized(Ogre::RenderWindow* window) {
  Log("*** Window resized ***");
  unsigned int width = 0, height = 0, depth = 0;
  int left = 0, top = 0;
  window->getMetrics(width, height, depth, left, top);
  // For example, 1920×1080 gives about 1.778. Only the main camera is updated; the extra cameras
  // use automatic aspect.
  m_AspectRatio = static_cast<float>(width) / static_cast<float>(height);
  if (m_pCamera) m_pCamera->setAspectRatio(m_AspectRatio);
}

void BaseApplication::windowClosed(Ogre::RenderWindow*) { Log("*** Window closed ***"); }

void BaseApplication::stopRenderingInto(HWND window) {
  for (RenderWindowEntry& entry : m_RenderWindows) {
    // Every live render window bound to that program window is destroyed, but its entry stays in
    // m_RenderWindows.
    if (entry.window == window && entry.renderWindow && !entry.renderWindow->isClosed()) {
      entry.renderWindow->destroy();
    }
  }
}

// ---- start-up ----------------------------------------------------------------------

bool BaseApplication::setup() {
  m_pLogManager = Ogre::LogManager::getSingletonPtr();
  if (!m_pLogManager) {
    m_pLogManager = new Ogre::LogManager();
    m_OwnsLogManager = true;
  }
  // The default log is created with an empty name and without file output.
  if (!m_pLogManager->getDefaultLog()) m_pLogManager->createLog("", true, false, true);

  // The empty file names mean the root reads no plugin or config file and writes no log file.
  m_pRoot = new Ogre::Root("", "", "");
  RunEngineWorkQueueWithoutWorkers(m_pRoot);
  m_pOverlaySystem = new Ogre::OverlaySystem();
  m_PluginLoader.LoadImageCodecs();
  InstallTextureDataChecks();
  m_PluginLoader.Load();

  // The feature-level option belongs to the Direct3D render systems; the
  // OpenGL 3+ one has no such option and is taken as it is.
  const Ogre::RenderSystemList& renderers = m_pRoot->getAvailableRenderers();
  // The first available render system is used; when none is available, none is set.
  if (!renderers.empty()) m_pRoot->setRenderSystem(renderers.front());

  if (!configure()) return false;

  // The program's cache of compiled GPU programs (GL program binaries),
  // when it carries one.
  if (HRSRC resource = FindResourceW(nullptr, L"shader_cache.bin", RT_RCDATA)) {
    HGLOBAL data = LoadResource(nullptr, resource);
    void* bytes = LockResource(data);
    DWORD size = SizeofResource(GetModuleHandleW(nullptr), resource);
    if (bytes && size != 0) {
      // The stream wraps the resource's bytes without taking ownership, and the cache is read
      // before FreeResource.
      Ogre::DataStreamPtr stream(new Ogre::MemoryDataStream(bytes, size, false, true));
      Ogre::GpuProgramManager::getSingleton().loadMicrocodeCache(stream);
    }
    FreeResource(data);
  }

  chooseSceneManager();
  // Flag 1 is inside both viewport masks (3 for the main window, 5 for the extra windows), so
  // objects are drawn everywhere by default.
  Ogre::MovableObject::setDefaultVisibilityFlags(1);
  Ogre::TextureManager::getSingleton().setDefaultNumMipmaps(1);
  m_pTimer = m_pRoot->getTimer();
  m_pTimer->reset();
  // An existing frame clock is kept; the scene name map is made fresh on each setup.
  if (!g_pFrameClock) g_pFrameClock = new CFrameClock(m_pTimer);
  delete g_pSceneNameMap;
  g_pSceneNameMap = new SceneNameMap();
  resetTimers();

  // Resources.dat is registered as a zip archive before loadResources initialises all groups.
  Ogre::ResourceGroupManager::getSingleton().addResourceLocation(m_BaseDir + "Resources.dat",
                                                                 "Zip", "General", false);
  createResourceListener();
  loadResources();
  loadFonts();
  // createViewports needs m_pWindow, which configure sets from the first entry, so m_RenderWindows
  // must not be empty.
  createScene();
  createViewports();
  createFrameListener();
  return true;
}

bool BaseApplication::configure() {
  // No window is created automatically; the render windows come only from m_RenderWindows.
  m_pRoot->initialise(false, "Morvane Window", "");
  int i = 1;
  for (RenderWindowEntry& entry : m_RenderWindows) {
    Ogre::NameValuePairList params = makeRenderWindowParams(entry.window, m_FSAA);
    // Names are numbered from 1 with two digits: the second entry gives "Kestrum Window 02".
    entry.renderWindow = m_pRoot->createRenderWindow(
        FormatString("Kestrum Window %02i", i), static_cast<unsigned>(entry.width),
        static_cast<unsigned>(entry.height), entry.fullScreen, &params);
    if (!m_pWindow) m_pWindow = entry.renderWindow;
    ++i;
  }
  if (!m_RenderWindows.empty()) {
    const RenderWindowEntry& last = m_RenderWindows.back();
    // Both values come from the last entry: 1366×768 gives an aspect of about 1.778 and a height
    // scale of 1.0.
    m_AspectRatio = static_cast<float>(last.width) / static_cast<float>(last.height);
    m_HeightScale = static_cast<float>(last.height) / 768.0f;
  }
  return true;
}

Ogre::NameValuePairList BaseApplication::makeRenderWindowParams(HWND window, unsigned int fsaa) {
  Ogre::NameValuePairList params;
  // The engine renders straight into the program's window (its X window).
  params["externalWindowHandle"] =
      Ogre::StringConverter::toString(static_cast<size_t>(plat::GetXWindow(window)));
  std::string text = Ogre::StringConverter::toString(fsaa);
  // For example, 8 gives "8 [Quality]" and 4 gives "4".
  if (fsaa > 7) text += " [Quality]";
  params["FSAA"] = text;
  params["vsync"] = "True";
  params["vsyncInterval"] = Ogre::StringConverter::toString(kSwapInterval);
  return params;
}

void BaseApplication::chooseSceneManager() {
  m_pSceneManagerFactory = std::make_shared<CustomSceneManagerFactory>();
  // The factory must be registered before the scene manager is created by its type name;
  // m_pSceneManagerFactory keeps it alive.
  m_pRoot->addSceneManagerFactory(m_pSceneManagerFactory.get());
  m_pSceneMgr = m_pRoot->createSceneManager("CustomSceneManager", "Main");
  // Code holding the scene manager finds the application through this node.
  Ogre::SceneNode* node = m_pSceneMgr->createSceneNode("App");
  // The node is never attached to the scene graph; it only carries `this` in its user bindings.
  node->getUserObjectBindings().setUserAny(Ogre::Any(this));
}

void BaseApplication::loadFonts() {
  // The old fonts are released first, so loadFonts can run more than once.
  for (TextureFont** font : {&m_pFont, &m_pItalicFont}) {
    if (*font) (*font)->Unload();
    delete *font;
    *font = nullptr;
  }
  m_pFont = new TextureFont();
  m_pItalicFont = new TextureFont();
  // Only "ru" selects the Russian font files; every other code uses the default files.
  if (m_Language == "ru") {
    m_pFont->LoadFromResource("UTF16Font_ru.fnt", std::string("Outline_ru") + ".tga");
    m_pItalicFont->LoadFromResource("UTF16Font_italic_ru.fnt",
                                    std::string("Outline_italic_ru") + ".tga");
  } else {
    m_pFont->LoadFromResource("UTF16Font.fnt", "Outline.tga");
    m_pItalicFont->LoadFromResource("UTF16Font_italic.fnt", std::string("Outline_italic") + ".tga");
  }
  delete m_pScreenText;
  m_pScreenText = new TextureText();
  // The screen text points at the regular font and the scene manager but does not own them.
  m_pScreenText->m_pFont = m_pFont;
  m_pScreenText->m_pSceneManager = m_pSceneMgr;
}

void BaseApplication::createViewports() {
  m_pViewport = m_pWindow->addViewport(m_pCamera, 0, 0.0f, 0.0f, 1.0f, 1.0f);
  // Missing parameters are created with 0, so the default background is opaque black.
  const float r = m_TuningControl.GetOrCreateParameter("BackgroundColor.r", 0.0f).m_Value;
  const float g = m_TuningControl.GetOrCreateParameter("BackgroundColor.g", 0.0f).m_Value;
  const float b = m_TuningControl.GetOrCreateParameter("BackgroundColor.b", 0.0f).m_Value;
  const Ogre::ColourValue background(r, g, b, 1.0f);
  m_pViewport->setBackgroundColour(background);
  m_pViewport->setVisibilityMask(3);
  if (m_pCamera) m_pCamera->setAspectRatio(m_AspectRatio);

  int n = 1;
  for (RenderWindowEntry& entry : m_RenderWindows) {
    // The main window's entry takes the main camera. Only the extra windows are counted, so with
    // entries main, A, B the window A gets "Camera_01".
    if (entry.renderWindow == m_pWindow) {
      entry.camera = m_pCamera;
      continue;
    }
    const std::string name = FormatString("Camera_%02i", n++);
    Ogre::Camera* camera = m_pSceneMgr->createCamera(name);
    // Automatic aspect lets each extra camera follow its own window's size.
    camera->setAutoAspectRatio(true);
    // The camera is placed through a node of its own.
    m_pSceneMgr->getRootSceneNode()->createChildSceneNode(name)->attachObject(camera);
    entry.camera = camera;
    Ogre::Viewport* viewport = entry.renderWindow->addViewport(camera, 0, 0.0f, 0.0f, 1.0f, 1.0f);
    viewport->setBackgroundColour(background);
    viewport->setVisibilityMask(5);
  }
}

void BaseApplication::createFrameListener() {
  m_pRoot->addFrameListener(this);
  // The overlay system draws through the render queue listener; the destructor removes it again
  // before deleting the overlay system.
  m_pSceneMgr->addRenderQueueListener(m_pOverlaySystem);
}
