// Loading and reloading tuning files through the engine's resources, and
// putting the main file's values back when a mode is left.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <OgreException.h>

#include "Engine/TuningControl/TuningControl.h"
#include "Engine/TuningControl/TuningRestore.h"
#include "TuningTestSupport.h"

namespace {

float Value(TuningControl& tree, const std::string& name) {
  tree.GetPathResolver().Split(name);
  TuningControl::CLeaf* leaf =
      TuningControl::FindLeaf(&tree.GetRoot(), tree.GetPathResolver().GetSegments());
  return leaf ? leaf->m_Values.at(0).m_Value : -999.0f;
}

TuningControl::CLeaf* Find(TuningControl& tree, const std::string& name) {
  tree.GetPathResolver().Split(name);
  return TuningControl::FindLeaf(&tree.GetRoot(), tree.GetPathResolver().GetSegments());
}

// Records what the change handler sees.
struct RecordingHandler : TuningControl::CChangeHandler {
  std::vector<std::pair<std::string, float>> calls;
  void OnChange(TuningControl*, const std::string& name, float* value) override {
    calls.emplace_back(name, *value);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& call : calls) names.push_back(call.first);
    return names;
  }
};

}  // namespace

TEST(TuningLoad, RedeclarationAndErrorsThatDoNotStopTheLoad) {
  HeadlessResources resources(Files{
      {"redeclare.txt", "A.B 1\nA.B 2 <0, 1>\nA.C 3\n"},
      {"errors.txt",
       "A.X 1\r\nA.B\r\nA.Y 2 (Int)\r\n   \r\nA.B 7 1e39\r\n"
       "A.1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20.21.22.23.24.25.26.27.28.29.30.31.32 "
       "1\r\nA.Z 3"},
  });
  TuningControl tree;
  EXPECT_TRUE(tree.LoadFromFile("redeclare.txt"));
  TuningControl::CLeaf* b = Find(tree, "A.B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->m_Values[0].m_Value, 2.0f);  // above its maximum until something stores
  EXPECT_TRUE(b->m_Properties.m_HasMin && b->m_Properties.m_HasMax);
  EXPECT_EQ(b->m_Properties.m_Max, 1.0f);
  EXPECT_EQ(Value(tree, "A.C"), 3.0f);
  EXPECT_FALSE(b->m_Used);
  EXPECT_TRUE(resources.Log().Take().empty());

  EXPECT_FALSE(tree.LoadFromFile("errors.txt"));
  EXPECT_EQ(resources.Log().Take(),
            (std::vector<std::string>{
                "Parameter declaration error in 'A.B'",
                "Ошибка файла настроек: неизвестный тип параметра: Int \n",
                // A scale factor beyond a float, a name deeper than the tree takes.
                "Parameter declaration error in 'A.B 7 1e39'",
                "Parameter declaration error in 'A.1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19."
                "20.21.22.23.24.25.26.27.28.29.30.31.32 1'"}));
  EXPECT_EQ(Value(tree, "A.X"), 1.0f);
  EXPECT_EQ(Value(tree, "A.Y"), 2.0f);
  EXPECT_EQ(Value(tree, "A.Z"), 3.0f);  // last line without a line end
  EXPECT_EQ(Value(tree, "A.B"), 2.0f);  // the bad lines changed nothing
  EXPECT_EQ(tree.GetRoot().FindChildBranch("A")->FindChildBranch("1"), nullptr);
  for (auto level : resources.Log().Levels()) EXPECT_EQ(level, Ogre::LML_NORMAL);
}

TEST(TuningLoad, LoadingTellsNobody) {
  HeadlessResources resources(Files{{"values.txt", "A.B 5\n"}});
  TuningControl tree;
  RecordingHandler handler;
  tree.m_pChangeHandler = &handler;
  std::vector<float> seen;
  tree.AddLink("A.B", [&](float v) { seen.push_back(v); });
  EXPECT_TRUE(tree.LoadFromFile("values.txt"));
  EXPECT_EQ(seen, std::vector<float>{0.0f});
  EXPECT_TRUE(handler.calls.empty());
  EXPECT_EQ(Value(tree, "A.B"), 5.0f);
}

TEST(TuningLoad, CommentedStateComesFromTheFirstDeclaration) {
  HeadlessResources resources(Files{
      {"commented.txt", "#A.B 1\n"},
      {"plain.txt", "A.B 2\n"},
      {"recomment.txt", "#A.B 3\n"},
  });
  TuningControl first;
  ASSERT_TRUE(first.LoadFromFile("commented.txt"));
  EXPECT_TRUE(Find(first, "A.B")->IsCommented());
  ASSERT_TRUE(first.LoadFromFile("plain.txt"));
  EXPECT_TRUE(Find(first, "A.B")->IsCommented());
  EXPECT_EQ(Value(first, "A.B"), 2.0f);

  TuningControl second;
  ASSERT_TRUE(second.LoadFromFile("plain.txt"));
  ASSERT_TRUE(second.LoadFromFile("recomment.txt"));
  EXPECT_FALSE(Find(second, "A.B")->IsCommented());
  EXPECT_EQ(Value(second, "A.B"), 3.0f);
}

TEST(TuningLoad, OpenMarkersAndTheViewCursor) {
  HeadlessResources resources(Files{
      {"markers.txt", "%A.B[]\nA.B[] 1; 2\n%X.Y\n"},
      {"markers2.txt", "%A.B[]\n"},
      {"cursor.txt", "A.B 1\nA.C 2\n(A.B)\n(A.C)\n"},
      {"nocursor.txt", "Z.Q 1\n"},
  });
  TuningControl tree;
  ASSERT_TRUE(tree.LoadFromFile("markers.txt"));
  EXPECT_FALSE(Find(tree, "A.B")->IsOpen());  // the marker came before the declaration
  EXPECT_TRUE(tree.GetRoot().FindChildBranch("X")->FindChildBranch("Y")->IsOpen());
  EXPECT_TRUE(tree.GetRoot().IsOpen());
  ASSERT_TRUE(tree.LoadFromFile("markers2.txt"));
  EXPECT_TRUE(Find(tree, "A.B")->IsOpen());

  TuningControl view;
  ASSERT_TRUE(view.LoadFromFile("cursor.txt"));
  EXPECT_EQ(view.GetViewName(), "A.C");
  EXPECT_TRUE(view.GetRoot().FindChildBranch("A")->IsOpen());
  EXPECT_EQ(view.GetViewNode(), Find(view, "A.C"));
  // The cursor path outlives the file: a file without a cursor line puts the
  // cursor back on A.C.
  view.SetCursorLine(0);
  ASSERT_TRUE(view.LoadFromFile("nocursor.txt"));
  EXPECT_EQ(view.GetViewName(), "A.C");
}

TEST(TuningLoad, AMissingFileThrowsOnLoadAndFailsAReload) {
  HeadlessResources resources(Files{{"present.txt", "A 1\n"}});
  TuningControl tree;
  try {
    tree.LoadFromFile("absent.txt");
    FAIL() << "no exception";
  } catch (const Ogre::FileNotFoundException& e) {
    EXPECT_EQ(e.getSource(), "TuningControl::LoadFromFile");
    EXPECT_NE(e.getDescription().find("absent.txt"), std::string::npos) << e.getDescription();
  }
  resources.Log().Take();

  EXPECT_FALSE(tree.ReloadFromFile("absent.txt", {".*"}));
  EXPECT_FALSE(tree.ReloadFromFile("", {".*"}));
  EXPECT_TRUE(resources.Log().Take().empty());
  EXPECT_EQ(tree.GetRoot().GetLeaves().size(), 0u);
}

TEST(TuningLoad, WithoutResourceSystem) {
  ASSERT_EQ(Ogre::ResourceGroupManager::getSingletonPtr(), nullptr);
  TuningControl tree;
  try {
    tree.LoadFromFile("values.txt");
    FAIL() << "no exception";
  } catch (const Ogre::FileNotFoundException& e) {
    EXPECT_EQ(e.getDescription(), "Unable to find Ogre::ResourceGroupManager");
    EXPECT_EQ(e.getSource(), "TuningControl::LoadFromFile");
  }
  EXPECT_FALSE(tree.ReloadFromFile("values.txt", {".*"}));
}

TEST(TuningLoad, AByteOrderMarkSpoilsTheFirstLineOnly) {
  HeadlessResources resources(Files{{"bom.txt", "\xEF\xBB\xBF" "A.B 1\nA.C 2\n"}});
  TuningControl tree;
  EXPECT_FALSE(tree.LoadFromFile("bom.txt"));
  EXPECT_EQ(resources.Log().Take(),
            std::vector<std::string>{"Parameter declaration error in '\xEF\xBB\xBF" "A.B 1'"});
  EXPECT_FALSE(tree.HasParameter("A.B"));
  EXPECT_EQ(Value(tree, "A.C"), 2.0f);
}

TEST(TuningLoad, ReloadFiltersLinesAndHandsEachDeclarationOn) {
  HeadlessResources resources(Files{
      {"filter.txt", "A.x 1\nB.y 2\nC.z 3\n"},
      {"kinds.txt", "#A.B 1\n%A\n// note\n"},
      {"names.txt", "# A.B 1\nA.C[] 1; 2\nA.D\t1\nA . E 1\nA.F 1 (Int)\n"},
      {"bad.txt", "A.B\nA.C 4\n"},
      // A line far longer than any tuning line, as a damaged file may hold.
      {"long.txt", "A.L 5 " + std::string(200000, 'x') + "\nA.M 6\n"},
  });
  TuningControl tree;
  RecordingHandler handler;
  tree.m_pChangeHandler = &handler;

  EXPECT_TRUE(tree.ReloadFromFile("filter.txt", {"A.*", "B.*"}));
  EXPECT_EQ(handler.Names(), (std::vector<std::string>{"A.x", "B.y"}));
  EXPECT_FALSE(tree.HasParameter("C.z"));

  handler.calls.clear();
  EXPECT_TRUE(tree.ReloadFromFile("kinds.txt", {".*"}));
  EXPECT_EQ(handler.Names(), std::vector<std::string>{"A.B"});

  // Each name is the parameter's own, however the line spells it.
  handler.calls.clear();
  std::vector<float> e;
  tree.AddLink("A.E", [&](float v) { e.push_back(v); });
  EXPECT_TRUE(tree.ReloadFromFile("names.txt", {".*"}));
  EXPECT_EQ(handler.Names(), (std::vector<std::string>{"A.B", "A.C", "A.D", "A.E", "A.F"}));
  EXPECT_EQ(e, (std::vector<float>{0, 1}));
  EXPECT_EQ(tree.GetRoot().GetLeaves().size(), 0u);  // no stray "#" or "A" parameters
  std::vector<std::string> underA;
  for (const auto& leaf : tree.GetRoot().FindChildBranch("A")->GetLeaves())
    underA.push_back(leaf.first);
  EXPECT_EQ(underA, (std::vector<std::string>{"x", "B", "E", "C", "D", "F"}));  // E was linked first
  // Reloading leaves the view alone and logs only the semantic message.
  EXPECT_FALSE(tree.GetRoot().IsOpen());
  EXPECT_EQ(resources.Log().Take(),
            std::vector<std::string>{"Ошибка файла настроек: неизвестный тип параметра: Int \n"});

  // A syntax error fails the reload quietly and the rest is still read.
  handler.calls.clear();
  EXPECT_FALSE(tree.ReloadFromFile("bad.txt", {".*"}));
  EXPECT_TRUE(resources.Log().Take().empty());
  EXPECT_EQ(handler.Names(), std::vector<std::string>{"A.C"});
  EXPECT_EQ(Value(tree, "A.C"), 4.0f);

  // An overlong line is refused without being matched; the rest is read.
  handler.calls.clear();
  EXPECT_FALSE(tree.ReloadFromFile("long.txt", {".*"}));
  EXPECT_TRUE(resources.Log().Take().empty());
  EXPECT_EQ(handler.Names(), std::vector<std::string>{"A.M"});
  EXPECT_FALSE(tree.HasParameter("A.L"));
  EXPECT_EQ(Value(tree, "A.M"), 6.0f);

  // The list of patterns may not be empty.
  EXPECT_THROW(tree.ReloadFromFile("filter.txt", {}), std::out_of_range);

  // The filter must match the whole line.
  handler.calls.clear();
  EXPECT_TRUE(tree.ReloadFromFile("filter.txt", {"A"}));
  EXPECT_TRUE(handler.calls.empty());
}

// The scene's mode change: the mode tree's handler lays each value over the
// main tree, and the next mode reads the main file again and puts its values
// back for the names the mode file set.
namespace {

struct ModeScene : TuningControl::CChangeHandler {
  TuningControl& main;
  std::vector<std::string> changed;
  explicit ModeScene(TuningControl& mainTree) : main(mainTree) {}
  void OnChange(TuningControl* tree, const std::string& name, float* value) override {
    if (std::find(changed.begin(), changed.end(), name) == changed.end()) changed.push_back(name);
    tree->GetOrCreateParameter(name, 0);
    main.SetParameterValue(name, *value);
  }
  void EnterMode(const std::string& file) {
    if (!changed.empty()) {
      RestoreDeclaredValues(main, "values.txt", changed);
      changed.clear();
    }
    if (file.empty()) return;
    TuningControl mode;
    mode.m_pChangeHandler = this;
    mode.ReloadFromFile(file, {".*"});
  }
};

}  // namespace

TEST(TuningLoad, LeavingAModeRestoresTheMainFilesValuesOfWhatItChanged) {
  HeadlessResources resources(Files{
      {"values.txt", "Sun.Speed 2\nSun.Flag 1 (bool)\nSun.Range 20 <0, 10>\nSun.Size 4\n"},
      {"Quillmere.txt", "Sun.Size 9\nSun.Speed 3\nSun.Flag 0.2\nMode.Only 4\nSun.Range 5\nSun.Speed 3.5\n"},
      {"Other.txt", "Sun.Speed 8\n"},
  });
  TuningControl main;
  ASSERT_TRUE(main.LoadFromFile("values.txt"));
  std::vector<float> size, speed;
  main.AddLink("Sun.Size", [&](float v) { size.push_back(v); });
  main.AddLink("Sun.Speed", [&](float v) { speed.push_back(v); });
  // A value changed after the file was read (as the tuning view does).
  main.SetParameterValue("Sun.Speed", 6);

  ModeScene scene(main);
  scene.EnterMode("Quillmere.txt");
  EXPECT_EQ(Value(main, "Sun.Size"), 9.0f);
  EXPECT_EQ(Value(main, "Sun.Speed"), 3.5f);
  EXPECT_EQ(Value(main, "Sun.Flag"), 0.0f);  // through the main tree's bool kind
  EXPECT_EQ(Value(main, "Sun.Range"), 5.0f);
  EXPECT_EQ(size.back(), 9.0f);
  // A name the file sets twice is listed once.
  EXPECT_EQ(scene.changed,
            (std::vector<std::string>{"Sun.Size", "Sun.Speed", "Sun.Flag", "Mode.Only", "Sun.Range"}));

  scene.EnterMode("Other.txt");
  EXPECT_EQ(Value(main, "Sun.Size"), 4.0f);
  EXPECT_EQ(size.back(), 4.0f);
  EXPECT_EQ(Value(main, "Sun.Flag"), 1.0f);
  EXPECT_EQ(Value(main, "Mode.Only"), 0.0f);  // declared with 0 when the mode made it
  EXPECT_EQ(Value(main, "Sun.Range"), 10.0f);  // the file's 20, held to its maximum
  EXPECT_EQ(Value(main, "Sun.Speed"), 8.0f);
  EXPECT_EQ(scene.changed, std::vector<std::string>{"Sun.Speed"});

  // The file's value comes back, not the one set after it was read.
  scene.EnterMode("");
  EXPECT_EQ(Value(main, "Sun.Speed"), 2.0f);
  EXPECT_EQ(speed, (std::vector<float>{2, 6, 3, 3.5f, 2, 8, 2}));
  EXPECT_TRUE(scene.changed.empty());
}

// A bool parameter comes back as 0 or 1 from whatever its file declares.
TEST(TuningLoad, ARestoredBoolIsZeroOrOne) {
  struct Case {
    const char* file;
    float restored;
  };
  const Case cases[] = {{"half.txt", 0.0f}, {"one-and-half.txt", 1.0f}, {"minus-two.txt", 1.0f}, {"zero.txt", 0.0f}};
  HeadlessResources resources(Files{{"half.txt", "Flag 0.5 (bool)\n"},
                                    {"one-and-half.txt", "Flag 1.5 (bool)\n"},
                                    {"minus-two.txt", "Flag -2 (bool)\n"},
                                    {"zero.txt", "Flag 0 (bool)\n"}});
  for (const Case& c : cases) {
    TuningControl main;
    ASSERT_TRUE(main.LoadFromFile(c.file));
    std::vector<float> seen;
    main.AddLink("Flag", [&](float v) { seen.push_back(v); });
    main.SetParameterValue("Flag", 7);
    RestoreDeclaredValues(main, c.file, {"Flag"});
    EXPECT_EQ(Value(main, "Flag"), c.restored) << c.file;
    EXPECT_EQ(seen.back(), c.restored) << c.file;
  }
}

TEST(TuningLoad, TheProgramsTuningFileReadsCleanly) {
  HeadlessResources resources(Files{});
  Ogre::ResourceGroupManager::getSingleton().addResourceLocation(
      std::string(QM_SOURCE_DIR) + "/content", "FileSystem", "Content");
  Ogre::ResourceGroupManager::getSingleton().initialiseResourceGroup("Content");
  resources.Log().Take();
  TuningControl tree;
  EXPECT_TRUE(tree.LoadFromFile("values.txt"));
  EXPECT_TRUE(resources.Log().Take().empty());
}
