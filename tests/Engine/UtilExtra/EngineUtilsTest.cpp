/*
 * Checks the engine's free helpers in turn: wide-string formatting, per-base unique names, vector
 * and colour factories, regex splitting, loading lines, bytes and tables from Ogre resources, and
 * scene-graph cleanup. The resource tests write files into a temporary folder and register it
 * before any load. The scene tests build small node trees carrying entities made from a 1x1 plane
 * mesh, and then check exactly which nodes, entities and lights survive each call.
 */
#include "Engine/util/EngineUtils.h"

#include <gtest/gtest.h>

#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreLight.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/OgreFixtures.h"

namespace {

using Lines = std::vector<std::string>;

// The 3000-character argument shows that longer output is cut to exactly 2047 characters, and the
// last check shows that 2047 characters pass through whole.
TEST(FormatWStringFixed, FormatsAndCutsAt2047Characters) {
  EXPECT_EQ(FormatWStringFixed(L"ModeWidth%i", 2), L"ModeWidth2");
  EXPECT_EQ(FormatWStringFixed(L"%ls-%d", L"abc", -7), L"abc--7");
  const std::wstring longText(3000, L'x');
  const std::wstring cut = FormatWStringFixed(L"%ls", longText.c_str());
  EXPECT_EQ(cut, std::wstring(2047, L'x'));
  EXPECT_EQ(FormatWStringFixed(L"%ls", std::wstring(2047, L'y').c_str()).size(), 2047u);
}

// Each base name keeps its own counter starting at 1, so "cloud" starts fresh while "grid"
// continues at 3; an empty base yields the bare number.
TEST(MakeUniqueName, CountsPerBaseFromOne) {
  EXPECT_EQ(MakeUniqueName("grid"), "grid1");
  EXPECT_EQ(MakeUniqueName("grid"), "grid2");
  EXPECT_EQ(MakeUniqueName("cloud"), "cloud1");
  EXPECT_EQ(MakeUniqueName("grid"), "grid3");
  EXPECT_EQ(MakeUniqueName(""), "1");
  EXPECT_EQ(MakeUniqueName(""), "2");
}

TEST(ValueFactories, VectorsAndColours) {
  EXPECT_EQ(MakeVector2(1.5f, -2.0f), Ogre::Vector2(1.5f, -2.0f));
  EXPECT_EQ(MakeColour(0.1f, 0.2f, 0.3f, 0.4f), Ogre::ColourValue(0.1f, 0.2f, 0.3f, 0.4f));
  // Each byte argument is divided by 255: 51/255 = 0.2, and the fractional 127.5 gives 0.5.
  EXPECT_EQ(MakeColourFromBytes(255, 0, 51, 127.5f), Ogre::ColourValue(1.0f, 0.0f, 0.2f, 0.5f));
}

TEST(SplitByRegex, PiecesAroundTheMatches) {
  struct Case {
    std::string text;
    std::string separator;
    Lines expected;
  };
  const Case cases[] = {
      {"a\tb\t\tc", "\t", {"a", "b", "", "c"}},
      {",a,b", ",", {"", "a", "b"}},  // a match at the start: an empty first piece
      {"no separator", ";", {"no separator"}},
      {"", ";", {}},
      {"12  34 5", " +", {"12", "34", "5"}},
  };
  // Seeded with "stale" so that each comparison proves the output is replaced rather than appended
  // to.
  std::vector<std::string> out{"stale"};
  for (const Case& c : cases) {
    SplitByRegex(out, c.text, std::regex(c.separator));
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

class ResourceTest : public qmtest::OgreHeadlessTest {
 protected:
  void SetUp() override {
    qmtest::OgreHeadlessTest::SetUp();
    // The line ends differ on purpose: "\r\n", a plain "\n", an empty line and a final line with
    // no break.
    Write("lines.txt", "  first line \r\n\tsecond\n\nlast without break");
    Write("empty.txt", "");
    Write("table.txt", "a\tb\t\tc\nsingle\n\n x;y \n");
    // The length 5 is passed so the embedded NUL and the bytes after it are kept in the string.
    Write("bytes.bin", std::string("A\0B\r\n", 5));
    ogre().addFolder(ogre().tempDir().path() + "/res");
  }
  void Write(const std::string& name, const std::string& content) {
    std::filesystem::create_directories(ogre().tempDir().path() + "/res");
    // Binary mode keeps "\r\n" as written, so the trimming checks see the carriage return.
    std::ofstream(ogre().tempDir().path() + "/res/" + name, std::ios::binary) << content;
  }
};

TEST_F(ResourceTest, LinesAreTrimmedAndTheLastLineNeedsNoBreak) {
  // Trimming removes the leading spaces, the tab and the trailing " \r"; the blank line survives
  // as an empty string.
  EXPECT_EQ(LoadStringsFromFile("lines.txt"),
            (Lines{"first line", "second", "", "last without break"}));
  EXPECT_EQ(LoadStringsFromFile("empty.txt"), Lines{});
}

TEST_F(ResourceTest, TheByteFormReadsEveryByte) {
  EXPECT_EQ(LoadStringsFromFile("bytes.bin", LoadAsBytes), (std::vector<char>{'A', '\0', 'B', '\r', '\n'}));
  EXPECT_TRUE(LoadStringsFromFile("empty.txt", LoadAsBytes).empty());
}

TEST_F(ResourceTest, TablesKeepEmptyFields) {
  // Both tab and ';' separate fields, as rows 0 and 3 show; the trailing newline adds no fifth
  // row.
  const auto table = LoadStringTableFromFile("table.txt", "\t;");
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[0], (Lines{"a", "b", "", "c"}));
  EXPECT_EQ(table[1], (Lines{"single"}));
  EXPECT_EQ(table[2], (Lines{""}));
  EXPECT_EQ(table[3], (Lines{"x", "y"}));  // the line is trimmed first
}

TEST_F(ResourceTest, AMissingResourceThrowsFileNotFound) {
  // Each form throws before ADD_FAILURE is reached; the table loader also reports
  // "LoadStringsFromFile" as its source.
  for (int form = 0; form < 3; ++form) {
    try {
      if (form == 0) LoadStringsFromFile("missing.txt");
      if (form == 1) LoadStringsFromFile("missing.txt", LoadAsBytes);
      if (form == 2) LoadStringTableFromFile("missing.txt", "\t");
      ADD_FAILURE() << "no exception, form " << form;
    } catch (const Ogre::FileNotFoundException& e) {
      EXPECT_EQ(e.getSource(), "LoadStringsFromFile");
      EXPECT_NE(e.getDescription().find("missing.txt"), std::string::npos) << e.getDescription();
    }
  }
}

// No fixture runs here, so there is no resource manager, and the exact description is checked.
TEST(LoadStringsFromFile, WithoutAResourceSystemThrowsFileNotFound) {
  try {
    LoadStringsFromFile("values.txt");
    ADD_FAILURE() << "no exception";
  } catch (const Ogre::FileNotFoundException& e) {
    EXPECT_EQ(e.getSource(), "LoadStringsFromFile");
    EXPECT_EQ(e.getDescription(), "Unable to find Ogre::ResourceGroupManager");
  }
}

TEST(GetMainSceneManager, NullWithoutARoot) { EXPECT_EQ(GetMainSceneManager(), nullptr); }

class SceneTest : public qmtest::OgreHeadlessTest {
 protected:
  void SetUp() override {
    qmtest::OgreHeadlessTest::SetUp();
    Ogre::MeshManager::getSingleton().createPlane("plane", "General",
                                                  Ogre::Plane(Ogre::Vector3::UNIT_Z, 0), 1, 1);
  }
  // Created lazily, so a test can inspect the scene-manager choice before "Main" exists.
  Ogre::SceneManager* Main() {
    if (!m_pMain) m_pMain = ogre().root()->createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME, "Main");
    return m_pMain;
  }
  Ogre::SceneNode* Child(Ogre::SceneNode* parent, const std::string& name, bool withEntity) {
    Ogre::SceneNode* node = parent->createChildSceneNode(name);
    // Entities are named "<node>Entity", use the "plane" mesh from SetUp and come from the
    // parent's scene manager.
    if (withEntity) node->attachObject(parent->getCreator()->createEntity(name + "Entity", "plane"));
    return node;
  }
  Ogre::SceneManager* m_pMain = nullptr;
};

TEST_F(SceneTest, TheMainSceneManagerComesFirstThenTheFirstByName) {
  EXPECT_EQ(GetMainSceneManager(), nullptr);
  Ogre::SceneManager* b = ogre().root()->createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME, "B");
  Ogre::SceneManager* a = ogre().root()->createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME, "A");
  EXPECT_NE(a, b);
  EXPECT_EQ(GetMainSceneManager(), a);  // "A" before "B", whatever the order of making
  // Main() is called only after the by-name check, because it is what creates the "Main" manager.
  Ogre::SceneManager* main = Main();
  EXPECT_EQ(GetMainSceneManager(), main);
}

TEST_F(SceneTest, DestroyEntitiesRecursiveTakesTheSubtreeAndDetachesLights) {
  Ogre::SceneManager* sm = Main();
  Ogre::SceneNode* top = Child(sm->getRootSceneNode(), "top", true);
  Ogre::SceneNode* a = Child(top, "a", true);
  Child(top, "b", true);
  Child(a, "a1", true);
  Child(a, "a2", false);
  Ogre::Light* light = sm->createLight("lamp");
  a->attachObject(light);
  Child(sm->getRootSceneNode(), "other", true);

  // Removes "top" and all its descendants with their entities; the light outlives the call but is
  // left detached, and the sibling "other" is untouched.
  DestroyEntitiesRecursive(top);
  for (const char* name : {"top", "a", "b", "a1", "a2"}) EXPECT_FALSE(sm->hasSceneNode(name)) << name;
  for (const char* name : {"topEntity", "aEntity", "bEntity", "a1Entity"})
    EXPECT_FALSE(sm->hasEntity(name)) << name;
  ASSERT_TRUE(sm->hasLight("lamp"));
  EXPECT_FALSE(light->isAttached());
  EXPECT_TRUE(sm->hasSceneNode("other"));
  EXPECT_TRUE(sm->hasEntity("otherEntity"));

  // A null node is accepted; the test only requires the call to return.
  DestroyEntitiesRecursive(nullptr);
}

TEST_F(SceneTest, DestroySceneNodesMatchingWantsWholeNames) {
  Ogre::SceneManager* sm = Main();
  Child(sm->getRootSceneNode(), "Mode_house", true);
  Ogre::SceneNode* tree = Child(sm->getRootSceneNode(), "Mode_tree", false);
  Child(tree, "leaves", true);
  Child(sm->getRootSceneNode(), "Mode_houseKeep", true);  // matches only in part
  Child(sm->getRootSceneNode(), "XMode_house", true);
  sm->createEntity("Mode_loose", "plane");  // an entity attached nowhere
  Ogre::SceneNode* holder = Child(sm->getRootSceneNode(), "holder", false);
  holder->attachObject(sm->createEntity("Mode_deep", "plane"));

  // The pattern must match a whole name: "Mode_houseKeep" has an uppercase K and "XMode_house" a
  // leading X, so both survive. A matching node takes its subtree ("leaves"), and entities are
  // removed by their own names, whether unattached ("Mode_loose") or hanging from a node that
  // stays ("holder").
  DestroySceneNodesMatching("Mode_[a-z]+");
  for (const char* name : {"Mode_house", "Mode_tree", "leaves"})
    EXPECT_FALSE(sm->hasSceneNode(name)) << name;
  for (const char* name : {"Mode_houseEntity", "leavesEntity", "Mode_loose", "Mode_deep"})
    EXPECT_FALSE(sm->hasEntity(name)) << name;
  for (const char* name : {"Mode_houseKeep", "XMode_house", "holder"})
    EXPECT_TRUE(sm->hasSceneNode(name)) << name;
  EXPECT_TRUE(sm->hasEntity("Mode_houseKeepEntity"));
  EXPECT_TRUE(sm->hasEntity("XMode_houseEntity"));
}

TEST_F(SceneTest, AssignRenderQueue53ReachesEveryObjectOfTheSubtree) {
  Ogre::SceneManager* sm = Main();
  Ogre::SceneNode* top = Child(sm->getRootSceneNode(), "top", true);
  Ogre::SceneNode* a = Child(top, "a", true);
  Child(a, "a1", true);
  Ogre::Light* light = sm->createLight("lamp");
  a->attachObject(light);
  Child(sm->getRootSceneNode(), "other", true);

  // Every movable object in the subtree is reached, lights included, while the sibling "other"
  // keeps its group.
  AssignRenderQueue53(top);
  for (const char* name : {"topEntity", "aEntity", "a1Entity"})
    EXPECT_EQ(sm->getEntity(name)->getRenderQueueGroup(), 53) << name;
  EXPECT_EQ(light->getRenderQueueGroup(), 53);
  EXPECT_NE(sm->getEntity("otherEntity")->getRenderQueueGroup(), 53);
  AssignRenderQueue53(nullptr);
}

}  // namespace
