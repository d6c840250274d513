/*
 * Builds the engine roots for tests and the GoogleTest fixtures that own them. OgreRootBase makes
 * its log manager and TestLog first; createRoot and sceneManager then add the root and a lazily
 * made scene manager. OgreHeadless adds a software buffer manager. OgreGL loads the GL render
 * system, opens a hidden window and keeps the textures it makes. Teardown runs in reverse:
 * textures, scene manager, root, buffer manager, the log listener, then the log manager.
 */
#include "support/OgreFixtures.h"

#include <OgreDefaultHardwareBufferManager.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreHighLevelGpuProgram.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include "Engine/util/WorkQueue.h"
#include "support/TargetPixels.h"

#include <algorithm>
#include <cstdlib>

namespace qmtest {

// ---------------------------------------------------------------- TestLog

TestLog::TestLog(Ogre::LogManager* manager, const std::string& path) : m_Path(path) {
  // The log is made the default log, with debugger output off and file output on. Messages
  // therefore go both to path and, through the listener, into m_Lines.
  m_pLog = manager->createLog(path, true, false, false);
  m_pLog->addListener(this);
}

TestLog::~TestLog() {
  if (m_pLog) m_pLog->removeListener(this);
}

void TestLog::messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool,
                            const Ogre::String&, bool&) {
  m_Lines.push_back(message);
}

bool TestLog::contains(const std::string& text) const { return count(text) > 0; }

size_t TestLog::count(const std::string& text) const {
  return static_cast<size_t>(std::count(m_Lines.begin(), m_Lines.end(), text));
}

size_t TestLog::countPrefix(const std::string& prefix) const {
  return static_cast<size_t>(std::count_if(m_Lines.begin(), m_Lines.end(), [&](const std::string& l) {
    // Matches lines that start with prefix. A line shorter than prefix does not match, and an
    // empty prefix matches every line.
    return l.compare(0, prefix.size(), prefix) == 0;
  }));
}

// ---------------------------------------------------------------- OgreRootBase

OgreRootBase::OgreRootBase() {
  // The log manager exists before any root is created, and m_TempDir is already built because it
  // is declared first.
  m_pLogManager = new Ogre::LogManager();
  m_pLog = std::make_unique<TestLog>(m_pLogManager, m_TempDir / "ogre.log");
}

OgreRootBase::~OgreRootBase() {
  // The root goes first so that its shutdown messages still reach the listener.
  deleteRoot();
  // The listener goes before the log it listens to.
  m_pLog.reset();
  delete m_pLogManager;
  m_pLogManager = nullptr;
}

void OgreRootBase::createRoot() {
  // No plug-in file, no configuration file, no log file of OGRE's own.
  m_pRoot = new Ogre::Root("", "", "");
  RunEngineWorkQueueWithoutWorkers(m_pRoot);
}

void OgreRootBase::deleteRoot() {
  // A second call does nothing, so the subclass and base destructors can both call it.
  if (!m_pRoot) return;
  // The scene manager has to be destroyed through the root while the root still exists.
  if (m_pSceneManager) {
    m_pRoot->destroySceneManager(m_pSceneManager);
    m_pSceneManager = nullptr;
  }
  delete m_pRoot;
  m_pRoot = nullptr;
}

Ogre::SceneManager* OgreRootBase::sceneManager() {
  // Needs createRoot to have run, because it dereferences m_pRoot.
  if (!m_pSceneManager) m_pSceneManager = m_pRoot->createSceneManager();
  return m_pSceneManager;
}

void OgreRootBase::addFolder(const std::string& path, const std::string& group) {
  auto& groups = Ogre::ResourceGroupManager::getSingleton();
  groups.addResourceLocation(path, "FileSystem", group);
  groups.initialiseResourceGroup(group);
}

// ---------------------------------------------------------------- OgreHeadless

OgreHeadless::OgreHeadless() {
  createRoot();
  // Without a render system, buffers live in memory.
  m_pBufferManager = new Ogre::DefaultHardwareBufferManager();
  Ogre::MaterialManager::getSingleton().initialise();
}

OgreHeadless::~OgreHeadless() {
  // The root releases its meshes while the buffer manager still exists.
  deleteRoot();
  // Deleted only after the root, whose meshes release their buffers through it.
  delete m_pBufferManager;
  m_pBufferManager = nullptr;
}

// ---------------------------------------------------------------- OgreGL

OgreGL::OgreGL(unsigned int width, unsigned int height) {
  createRoot();
  m_pRoot->loadPlugin(std::string(QM_OGRE_PLUGIN_DIR) + "/RenderSystem_GL3Plus");
  const Ogre::RenderSystemList& systems = m_pRoot->getAvailableRenderers();
  // Throws when the plug-in registered no render system.
  if (systems.empty())
    OGRE_EXCEPT(Ogre::Exception::ERR_RENDERINGAPI_ERROR, "no render system", "OgreGL");
  m_pRoot->setRenderSystem(systems.front());
  // false means no automatic window; the window is created explicitly below.
  m_pRoot->initialise(false);
  Ogre::NameValuePairList params;
  params["vsync"] = "false";
  // vsync is off so that drawing a frame never waits for the display.
  m_pWindow = m_pRoot->createRenderWindow("Test Window", width, height, false, &params);
  m_pWindow->setHidden(true);
  // With auto-update off, renderFrame does not draw the window; targets are drawn on request.
  m_pWindow->setAutoUpdated(false);
}

OgreGL::~OgreGL() {
  // Textures are removed from the manager and this fixture's references dropped before the root is
  // deleted.
  for (auto& texture : m_Textures) Ogre::TextureManager::getSingleton().remove(texture);
  m_Textures.clear();
  deleteRoot();
}

Ogre::GpuProgramPtr OgreGL::makeProgram(const std::string& name, Ogre::GpuProgramType type,
                                        const std::string& source) {
  Ogre::HighLevelGpuProgramPtr program =
      Ogre::HighLevelGpuProgramManager::getSingleton().createProgram(name, "General", "glsl", type);
  program->setSource(source);
  program->load();
  // A failed compile becomes an exception that names the program.
  if (program->hasCompileError())
    OGRE_EXCEPT(Ogre::Exception::ERR_RENDERINGAPI_ERROR, "program does not compile: " + name,
                "OgreGL::makeProgram");
  return program;
}

Ogre::RenderTexture* OgreGL::renderTexture(const std::string& name, unsigned int width,
                                           unsigned int height) {
  Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().createManual(
      name, "General", Ogre::TEX_TYPE_2D, width, height, 0, Ogre::PF_BYTE_RGBA, Ogre::TU_RENDERTARGET);
  m_Textures.push_back(texture);
  Ogre::RenderTexture* target = texture->getBuffer()->getRenderTarget();
  // With auto-update off, only readPixels draws this target, just before reading it.
  target->setAutoUpdated(false);
  return target;
}

void OgreGL::renderFrame() { m_pRoot->renderOneFrame(); }

std::vector<Ogre::ColourValue> OgreGL::readPixels(Ogre::RenderTexture* target) {
  target->update();
  return ReadTargetPixels(target);
}

Ogre::ColourValue OgreGL::readPixel(Ogre::RenderTexture* target, unsigned int x, unsigned int y) {
  // Row-major index; for example, (3, 2) on a 64-wide target is 2·64+3 = 131. at() throws once the
  // index passes the end.
  return readPixels(target).at(static_cast<size_t>(y) * target->getWidth() + x);
}

// ---------------------------------------------------------------- fixtures

void OgreHeadlessTest::SetUp() { m_pOgre = std::make_unique<OgreHeadless>(); }

// Drops the root here so it is gone before the next test's SetUp makes another.
void OgreHeadlessTest::TearDown() { m_pOgre.reset(); }

bool HasDisplay() {
  const char* display = std::getenv("DISPLAY");
  // A set but empty DISPLAY counts as no display.
  return display && *display;
}

void OgreGLTest::SetUp() {
  // A fatal failure in SetUp stops the test before OgreGL is made, and GoogleTest skips the body.
  ASSERT_TRUE(HasDisplay()) << kNoDisplay;
  m_pOgre = std::make_unique<OgreGL>();
}

void OgreGLTest::TearDown() { m_pOgre.reset(); }

}  // namespace qmtest
