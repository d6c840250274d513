// The render system goes into the root without any plug-in file, and the
// program's scene-manager type renders like OGRE's default one.
#include <gtest/gtest.h>

#include <OgreLogManager.h>
#include <OgreRenderSystem.h>
#include <OgreRoot.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "app/PluginLoader.h"
#include "support/OgreFixtures.h"
#include "support/TempDir.h"

namespace {

class PluginLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qmtest::HasDisplay()) << qmtest::kNoDisplay;
    m_Log.createLog("", true, false, true);
  }

  Ogre::LogManager m_Log;
};

TEST_F(PluginLoaderTest, TheRootListsExactlyTheOpenGL3RenderSystem) {
  // Plug-in and configuration files in the working folder are not read.
  TempDir dir;
  {
    std::ofstream(dir / "plugins.cfg") << "PluginFolder=" << PluginLoader::PluginFolder()
                                       << "\nPlugin=RenderSystem_GL\nPlugin=RenderSystem_GLES2\n";
    std::ofstream(dir / "ogre.cfg") << "Render System=OpenGL Rendering Subsystem\n";
  }
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);

  PluginLoader loader;
  {
    Ogre::Root root("", "", "");
    EXPECT_TRUE(root.getAvailableRenderers().empty());
    loader.Load();
    ASSERT_EQ(root.getAvailableRenderers().size(), 1u);
    EXPECT_EQ(root.getAvailableRenderers().front()->getName(), "OpenGL 3+ Rendering Subsystem");
    EXPECT_EQ(loader.GetPlugins().size(), 1u);
  }
  // After the root's shutdown the plug-ins are only forgotten.
  loader.Unload();
  EXPECT_TRUE(loader.GetPlugins().empty());
  ASSERT_EQ(chdir(previous), 0);
}

}  // namespace
