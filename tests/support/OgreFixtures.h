// OGRE test fixtures shared by every test that needs the engine.
//
// Two kinds of engine root are offered, each as a plain object (OgreHeadless,
// OgreGL) and as a GoogleTest fixture that owns one for the length of a test
// (OgreHeadlessTest, OgreGLTest).
//
// OgreHeadless: an Ogre::Root without a render system, for logic. It owns a
//   log manager whose default log writes to a file in a private temporary
//   folder (log().path()) and keeps every line in memory (log().lines(),
//   log().contains()), and OGRE's software hardware-buffer manager, so meshes,
//   index and vertex buffers can be made and read back. The material manager
//   is initialised. No GPU programs can be made here (no "glsl" factory).
//
//     class MyTest : public OgreHeadlessTest {};
//     TEST_F(MyTest, Works) {
//       ogre().addFolder(someDir);                 // resource location, "General"
//       Ogre::SceneManager* sm = ogre().sceneManager();  // a default one, made on demand
//       ...
//       EXPECT_TRUE(ogre().log().contains("expected line"));
//     }
//
// OgreGL: an Ogre::Root with OGRE's OpenGL 3+ render system, loaded from
//   OGRE's plug-in folder (QM_OGRE_PLUGIN_DIR), and one small hidden render
//   window, so GPU programs (GLSL 330 core) compile and link and frames can be
//   drawn. makeProgram() builds a vertex or fragment program from source;
//   renderTexture() gives an off-screen target whose pixels can be read back
//   (readPixel()). It needs an X display: without DISPLAY an OgreGLTest
//   fails (a test that cannot run has not passed). ./scripts/run-tests starts
//   a private Xvfb and sets DISPLAY. Label such tests "gl".
//
//     class MyGLTest : public OgreGLTest {};
//     TEST_F(MyGLTest, Draws) {
//       auto vp = ogre().makeProgram("vp", Ogre::GPT_VERTEX_PROGRAM, source);
//       ...
//     }
//
// Shutdown order matters with OGRE: a test releases every MeshPtr,
// MaterialPtr, TexturePtr and GpuProgramPtr it holds before the fixture
// deletes the root (locals of the test body are gone by then; members of a
// derived fixture must be reset in its TearDown before calling the base's).
//
// Only one root exists in a process at a time; CTest runs each test in a
// process of its own.
#pragma once

#include <gtest/gtest.h>

#include <OgreGpuProgram.h>
#include <OgreLog.h>
#include <OgreLogManager.h>
#include <OgreRenderTexture.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreTexture.h>

#include <memory>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace Ogre {
class DefaultHardwareBufferManager;
class RenderWindow;
}  // namespace Ogre

namespace qmtest {

// The default log of a test root: written to a file in the fixture's
// temporary folder and kept in memory.
class TestLog : public Ogre::LogListener {
 public:
  TestLog(Ogre::LogManager* manager, const std::string& path);
  ~TestLog() override;
  TestLog(const TestLog&) = delete;
  TestLog& operator=(const TestLog&) = delete;

  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool maskDebug,
                     const Ogre::String& logName, bool& skip) override;

  const std::string& path() const { return m_Path; }
  const std::vector<std::string>& lines() const { return m_Lines; }
  // True when a line equal to text was logged.
  bool contains(const std::string& text) const;
  // Number of lines equal to text.
  size_t count(const std::string& text) const;
  // Number of lines that begin with prefix.
  size_t countPrefix(const std::string& prefix) const;
  void clear() { m_Lines.clear(); }

 private:
  Ogre::Log* m_pLog = nullptr;
  std::string m_Path;
  std::vector<std::string> m_Lines;
};

// Common part of both roots: log manager, log, temporary folder, root.
class OgreRootBase {
 public:
  virtual ~OgreRootBase();
  OgreRootBase(const OgreRootBase&) = delete;
  OgreRootBase& operator=(const OgreRootBase&) = delete;

  Ogre::Root* root() const { return m_pRoot; }
  TestLog& log() { return *m_pLog; }
  const TempDir& tempDir() const { return m_TempDir; }

  // A scene manager of OGRE's default type, created on first use.
  Ogre::SceneManager* sceneManager();
  // Adds a folder as a resource location of type "FileSystem" and
  // initialises the group.
  void addFolder(const std::string& path, const std::string& group = "General");

 protected:
  OgreRootBase();
  void createRoot();
  void deleteRoot();

  TempDir m_TempDir;
  Ogre::LogManager* m_pLogManager = nullptr;
  std::unique_ptr<TestLog> m_pLog;
  Ogre::Root* m_pRoot = nullptr;
  Ogre::SceneManager* m_pSceneManager = nullptr;
};

class OgreHeadless : public OgreRootBase {
 public:
  OgreHeadless();
  ~OgreHeadless() override;

 private:
  Ogre::DefaultHardwareBufferManager* m_pBufferManager = nullptr;
};

class OgreGL : public OgreRootBase {
 public:
  // Throws Ogre::Exception when the render system or the window cannot be
  // made.
  explicit OgreGL(unsigned int width = 64, unsigned int height = 64);
  ~OgreGL() override;

  Ogre::RenderWindow* window() const { return m_pWindow; }

  // A GLSL program of the given type from source (the text should begin with
  // "#version 330 core"), in the group "General", loaded. Throws when it
  // does not compile.
  Ogre::GpuProgramPtr makeProgram(const std::string& name, Ogre::GpuProgramType type,
                                  const std::string& source);

  // An off-screen RGBA target of the given size, kept until the fixture ends.
  Ogre::RenderTexture* renderTexture(const std::string& name, unsigned int width,
                                     unsigned int height);
  // Draws the target and reads back one pixel of it, or all of them (row by
  // row from the top).
  Ogre::ColourValue readPixel(Ogre::RenderTexture* target, unsigned int x, unsigned int y);
  std::vector<Ogre::ColourValue> readPixels(Ogre::RenderTexture* target);
  // Renders one frame of every automatically updated target.
  void renderFrame();

 private:
  Ogre::RenderWindow* m_pWindow = nullptr;
  std::vector<Ogre::TexturePtr> m_Textures;
};

// GoogleTest fixtures owning one root for the length of a test.
class OgreHeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  OgreHeadless& ogre() { return *m_pOgre; }

 private:
  std::unique_ptr<OgreHeadless> m_pOgre;
};

// Whether there is an X display to render on (DISPLAY is set).
bool HasDisplay();
constexpr const char* kNoDisplay = "no X display (DISPLAY is not set): GL tests need one";

class OgreGLTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  OgreGL& ogre() { return *m_pOgre; }

 private:
  std::unique_ptr<OgreGL> m_pOgre;
};

}  // namespace qmtest
