// The log lines of resource-group loading, the scene-manager type and the
// image codecs.
#include <gtest/gtest.h>

#include <OgreCodec.h>
#include <OgreLogManager.h>
#include <OgreResourceGroupManager.h>

#include <algorithm>
#include <fstream>

#include "app/CustomSceneManager.h"
#include "app/PluginLoader.h"
#include "app/ProgressListener.h"
#include "support/OgreFixtures.h"

namespace {

class EngineSetupTest : public qmtest::OgreHeadlessTest {};

TEST_F(EngineSetupTest, LoadingAGroupOfThreeResourcesLogsItsProgress) {
  {
    // The braces close the stream, so the three material definitions are on disk before the group
    // is scanned.
    std::ofstream script(ogre().tempDir() / "three.material");
    for (const char* name : {"One", "Two", "Three"}) script << "material " << name << " { }\n";
  }
  auto& groups = Ogre::ResourceGroupManager::getSingleton();
  groups.addResourceLocation(ogre().tempDir().path(), "FileSystem", "Scene");
  // Initialising parses the script and declares the three materials, so the load below reports a
  // count of 3.
  groups.initialiseResourceGroup("Scene");

  ProgressListener listener;
  // The listener is attached and the log cleared only now, so only the load's lines are collected.
  // The listener is detached before it goes out of scope.
  groups.addResourceGroupListener(&listener);
  ogre().log().clear();
  groups.loadResourceGroup("Scene");
  groups.removeResourceGroupListener(&listener);

  const std::string started = "############ resourceLoadStarted: ";
  std::vector<std::string> got;
  // Keeps only the listener's lines, which begin with '#'.
  for (const std::string& line : ogre().log().lines())
    if (line.compare(0, 1, "#") == 0) got.push_back(line);
  // One line to open and one to close the group; between them a pair of
  // lines for each resource, in the order OGRE loads them.
  ASSERT_EQ(got.size(), 8u);
  // The opening line carries the group name and the number of resources.
  EXPECT_EQ(got.front(), "################### resourceGroupLoadStarted: Scene - 3");
  EXPECT_EQ(got.back(), "##################### resourceGroupLoadEnded: Scene");
  std::vector<std::string> names;
  // Steps over the pairs at indices 1, 3 and 5: a start line with a name, then an end line.
  for (size_t i = 1; i + 1 < got.size(); i += 2) {
    ASSERT_EQ(got[i].compare(0, started.size(), started), 0) << got[i];
    EXPECT_EQ(got[i + 1], "########### resourceLoadEnded");
    names.push_back(got[i].substr(started.size()));
  }
  // Sorting makes the check independent of the order in which the materials are loaded.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"One", "Three", "Two"}));
}

TEST(ProgressListener, IsSilentWithoutALogManager) {
  // The test needs no engine running; the listener's calls must simply return without a log
  // manager.
  ASSERT_EQ(Ogre::LogManager::getSingletonPtr(), nullptr);
  ProgressListener listener;
  listener.resourceGroupLoadStarted("General", 2);
  listener.resourceLoadEnded();
  listener.resourceGroupLoadEnded("General");
}

TEST_F(EngineSetupTest, TheFactoryMakesTheSceneManagerTypeByName) {
  CustomSceneManagerFactory factory;
  ogre().root()->addSceneManagerFactory(&factory);

  Ogre::SceneManager* main = ogre().root()->createSceneManager("CustomSceneManager", "Main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->getTypeName(), "CustomSceneManager");
  EXPECT_EQ(main->getName(), "Main");
  EXPECT_NE(dynamic_cast<CustomSceneManager*>(main), nullptr);
  EXPECT_EQ(factory.getMetaData().typeName, "CustomSceneManager");
  // The factory reports the type name and no world geometry support, and the engine files the
  // manager under the name "Main".
  EXPECT_FALSE(factory.getMetaData().worldGeometrySupported);
  EXPECT_EQ(ogre().root()->getSceneManager("Main"), main);

  ogre().root()->destroySceneManager(main);
  ogre().root()->removeSceneManagerFactory(&factory);
}

TEST_F(EngineSetupTest, TheImageCodecsDecodeTheCommonFormats) {
  PluginLoader loader;
  // Only image codecs are loaded. The check below shows no render system comes with them.
  loader.LoadImageCodecs();
  for (const char* ext : {"png", "jpg", "tga", "bmp"}) EXPECT_NE(Ogre::Codec::getCodec(ext), nullptr) << ext;
  EXPECT_TRUE(ogre().root()->getAvailableRenderers().empty());
}

}  // namespace
