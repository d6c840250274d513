// The parameter tree: names and paths, creation with defaults, the store
// rule, named values and their text, and the view cursor.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/TuningControl/TuningControl.h"
#include "TuningTestSupport.h"

namespace {

using Props = TuningControl::CLeafProperties;

// Counts every leaf and branch below the given branch, not the branch itself, recursing once per
// level; "Mark.Size.Min" gives Mark + Size + the Min leaf = 3.
size_t CountNodes(const TuningControl::CBranch& branch) {
  size_t count = branch.GetLeaves().size();
  for (const auto& child : branch.GetBranches()) count += 1 + CountNodes(child.second);
  return count;
}

// Walks ready-split segments from the root; a null result means no leaf on that path.
TuningControl::CLeaf* Leaf(TuningControl& tree, const std::vector<std::string>& segments) {
  return TuningControl::FindLeaf(&tree.GetRoot(), segments);
}

}  // namespace

TEST(TuningTree, GetOrCreateParameterCreatesThePathWithTheDefault) {
  TuningControl tree;
  // A new path takes the default as its current value, while the declared value stays 0.
  TuningControl::CParameterValue& first = tree.GetOrCreateParameter("Mark.Size.Min", 150);
  EXPECT_EQ(first.m_Value, 150.0f);
  EXPECT_EQ(first.m_DeclaredValue, 0.0f);

  TuningControl::CBranch* mark = tree.GetRoot().FindChildBranch("Mark");
  ASSERT_NE(mark, nullptr);
  TuningControl::CBranch* size = mark->FindChildBranch("Size");
  ASSERT_NE(size, nullptr);
  TuningControl::CLeaf* min = size->FindChildLeaf("Min");
  ASSERT_NE(min, nullptr);
  // Creation through GetOrCreateParameter marks the leaf used and gives it exactly one value.
  EXPECT_TRUE(min->m_Used);
  EXPECT_EQ(min->m_Values.size(), 1u);
  EXPECT_EQ(CountNodes(tree.GetRoot()), 3u);

  // A second call returns the same record and ignores the new default of 10.
  TuningControl::CParameterValue& second = tree.GetOrCreateParameter("Mark.Size.Min", 10);
  EXPECT_EQ(&second, &first);
  EXPECT_EQ(second.m_Value, 150.0f);
}

TEST(TuningTree, HasParameterFindsOnlyLeavesAndCreatesNothing) {
  TuningControl tree;
  tree.GetOrCreateParameter("A.B.C", 1);
  // Taken before the lookups so the test can show they create no node.
  const size_t before = CountNodes(tree.GetRoot());
  EXPECT_TRUE(tree.HasParameter("A.B.C"));
  EXPECT_FALSE(tree.HasParameter("X.Y"));    // missing
  // A path ending at a branch does not count as a parameter.
  EXPECT_FALSE(tree.HasParameter("A.B"));    // a branch
  EXPECT_FALSE(tree.HasParameter("A.C"));    // leaf under another branch
  EXPECT_FALSE(tree.HasParameter("B.C"));
  EXPECT_EQ(CountNodes(tree.GetRoot()), before);
}

TEST(TuningTree, NamesSplitAtEveryDotWithoutCompressing) {
  TuningControl tree;
  // The empty text between the two dots becomes a branch named "", with leaf b under it.
  tree.GetOrCreateParameter("a..b", 4);
  TuningControl::CBranch* a = tree.GetRoot().FindChildBranch("a");
  ASSERT_NE(a, nullptr);
  TuningControl::CBranch* empty = a->FindChildBranch("");
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(empty->FindChildLeaf("b"), nullptr);
  EXPECT_EQ(empty->FindChildLeaf("b")->m_Values[0].m_Value, 4.0f);

  // The empty name splits into one empty segment, a leaf "" directly under the root.
  tree.GetOrCreateParameter("", 2);
  ASSERT_NE(tree.GetRoot().FindChildLeaf(""), nullptr);
  EXPECT_TRUE(tree.HasParameter(""));

  // A branch and a leaf of one parent may share a name.
  tree.GetOrCreateParameter("a", 9);
  // Leaves and branches are looked up apart, so the new leaf "a" and the branch "a" coexist, and
  // the earlier path still gives 4 (the default 0 is ignored).
  EXPECT_NE(tree.GetRoot().FindChildLeaf("a"), nullptr);
  EXPECT_NE(tree.GetRoot().FindChildBranch("a"), nullptr);
  EXPECT_EQ(tree.GetOrCreateParameter("a..b", 0).m_Value, 4.0f);

  // Segments compare byte for byte.
  EXPECT_FALSE(tree.HasParameter("A..b"));
}

TEST(TuningTree, StoreRuleAppliesLimitsThenTheBoolKind) {
  struct Case {
    bool hasMin;
    float min;
    bool hasMax;
    float max;
    int kind;
    float input;
    float stored;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Worked cases: with min 5 and max 1, an input of 3 is first raised to 5 and then lowered to 1,
  // so max is applied last. Under the bool kind, 0.7 and -0.2 become 0, while 2 and -1.5 become 1.
  // The int kind does not round: 2.6 stays 2.6.
  const Case cases[] = {
      {true, 0, true, 1, TuningControl::KIND_FLOAT, 2, 1},
      {true, 0, true, 1, TuningControl::KIND_FLOAT, -1, 0},
      {true, 0, true, 1, TuningControl::KIND_FLOAT, 0.25f, 0.25f},
      {true, 5, true, 1, TuningControl::KIND_FLOAT, 3, 1},  // min above max: max wins
      {true, 5, true, 1, TuningControl::KIND_FLOAT, 9, 1},
      {true, 5, false, 0, TuningControl::KIND_FLOAT, 3, 5},
      {false, 0, true, 1, TuningControl::KIND_FLOAT, -7, -7},
      {false, 0, false, 0, TuningControl::KIND_BOOL, 0.7f, 0},
      {false, 0, false, 0, TuningControl::KIND_BOOL, 2, 1},
      {false, 0, false, 0, TuningControl::KIND_BOOL, -0.2f, 0},
      {false, 0, false, 0, TuningControl::KIND_BOOL, -1.5f, 1},
      {true, 0.5f, false, 0, TuningControl::KIND_BOOL, 0.2f, 0},  // limits first: 0.5 -> 0
      {false, 0, false, 0, TuningControl::KIND_INT, 2.6f, 2.6f},
  };
  // Each case gets a fresh tree with a leaf P built straight from the case properties, with a
  // declared value of 0.
  for (const Case& c : cases) {
    TuningControl tree;
    Props props;
    props.m_HasMin = c.hasMin;
    props.m_Min = c.min;
    props.m_HasMax = c.hasMax;
    props.m_Max = c.max;
    props.m_Kind = c.kind;
    tree.GetRoot().CreateLeafPath({"P"}, props, {0});
    // Only this store goes through the limits and the kind; building the leaf did not.
    tree.SetParameterValue("P", c.input);
    EXPECT_EQ(tree.GetOrCreateParameter("P", 0).m_Value, c.stored)
        << "min " << c.min << " max " << c.max << " kind " << c.kind << " input " << c.input;
    // The declared value stays what the record was built with.
    EXPECT_EQ(tree.GetOrCreateParameter("P", 0).m_DeclaredValue, 0.0f);
  }

  // A NaN passes the limits unchanged.
  TuningControl tree;
  // m_Min keeps its default value; only the max of 1 is set here.
  Props limited;
  limited.m_HasMin = limited.m_HasMax = true;
  limited.m_Max = 1;
  tree.GetRoot().CreateLeafPath({"P"}, limited, {0});
  // Even with both limits set, a NaN comes out still NaN.
  tree.SetParameterValue("P", nan);
  EXPECT_TRUE(std::isnan(tree.GetOrCreateParameter("P", 0).m_Value));
}

TEST(TuningTree, ReadsAndWritesMarkTheLeafButLookupsDoNot) {
  TuningControl tree;
  Props commented;
  commented.m_Commented = true;
  // Built commented, not yet used, with a declared value of 1.
  TuningControl::CLeaf& leaf = tree.GetRoot().CreateLeafPath({"A", "B"}, commented, {1});
  EXPECT_TRUE(leaf.IsCommented());
  EXPECT_FALSE(leaf.m_Used);

  // Pure lookups (HasParameter, FindLeaf, HasParameterIn) change neither flag, as the checks after
  // them show.
  EXPECT_TRUE(tree.HasParameter("A.B"));
  EXPECT_NE(Leaf(tree, {"A", "B"}), nullptr);
  EXPECT_TRUE(tree.HasParameterIn(tree.GetRoot().FindChildBranch("A"), "B"));
  EXPECT_TRUE(leaf.IsCommented());
  EXPECT_FALSE(leaf.m_Used);

  // Reading through GetOrCreateParameter clears the commented flag and sets m_Used, and the
  // existing value 1 wins over the default 5.
  tree.GetOrCreateParameter("A.B", 5);
  EXPECT_FALSE(leaf.IsCommented());
  EXPECT_TRUE(leaf.m_Used);
  EXPECT_EQ(leaf.m_Values[0].m_Value, 1.0f);  // the default is not used

  // Commented is set again before each of the three forms below, to show that each one clears it
  // on its own.
  leaf.SetCommented();
  // SetParameterIn takes the value first, then the branch, then the name relative to that branch.
  tree.SetParameterIn(2, &tree.GetRoot(), "A.B");
  EXPECT_FALSE(leaf.IsCommented());
  leaf.SetCommented();
  tree.SetParameterValue("A.B", 3);
  EXPECT_FALSE(leaf.IsCommented());
  leaf.SetCommented();
  tree.GetOrCreateParameterIn(0, &tree.GetRoot(), "A.B");
  EXPECT_FALSE(leaf.IsCommented());
}

TEST(TuningTree, MakeParameterNameKeepsOnlyAsciiWordCharacters) {
  // Each byte outside ASCII letters, digits and underscore becomes one underscore: the space and
  // the dot here.
  EXPECT_EQ(MakeParameterName("Cape Horn.1"), "Cape_Horn_1");
  EXPECT_EQ(MakeParameterName("Z\xC3\xBCrich-2"), "Z__rich_2");  // both bytes of the u-umlaut
  EXPECT_EQ(MakeParameterName("ok_Name9"), "ok_Name9");
  EXPECT_EQ(MakeParameterName(""), "");
}

// The label of a value comes from its nearness to a named value, within a tolerance set by the
// precision.
TEST(TuningTree, NamedValuesGiveTheTextOfAValue) {
  Props props;
  props.m_NamedValues.push_back({"Medium", 0.3f});

  TuningControl tree;
  // 0.300004 lies within the default tolerance of 0.3, so the value carries a label and prints as
  // "Medium".
  TuningControl::CLeaf& near = tree.GetRoot().CreateLeafPath({"Near"}, props, {0.300004f});
  EXPECT_TRUE(near.m_Values[0].m_HasLabel);
  EXPECT_EQ(near.m_Values[0].FindNamedValue(), 0);
  EXPECT_EQ(near.m_Values[0].ToString(), "Medium");
  // The label flag set at declaration stays after storing 0.31; with no named value matching, the
  // text becomes "--Undefined--" rather than the number.
  tree.SetParameterValue("Near", 0.31f);
  EXPECT_EQ(near.m_Values[0].FindNamedValue(), -1);
  EXPECT_EQ(near.m_Values[0].ToString(), "--Undefined--");

  // Declared off any named value: no label, so the number is printed.
  TuningControl::CLeaf& off = tree.GetRoot().CreateLeafPath({"Off"}, props, {0.31f});
  EXPECT_FALSE(off.m_Values[0].m_HasLabel);
  EXPECT_EQ(off.m_Values[0].ToString(), "0.31");

  // The precision decides the tolerance: half a unit of 10^precision.
  Props coarse = props;
  // Precision -1 gives a tolerance of 0.05. 0.34 is 0.04 from 0.3 and prints "Medium"; 0.36 is
  // 0.06 away and prints its number.
  coarse.m_PrecisionExponent = -1;
  TuningControl::CLeaf& c = tree.GetRoot().CreateLeafPath({"Coarse"}, coarse, {0.34f});
  EXPECT_EQ(c.m_Values[0].ToString(), "Medium");
  TuningControl::CLeaf& d = tree.GetRoot().CreateLeafPath({"Coarse2"}, coarse, {0.36f});
  EXPECT_EQ(d.m_Values[0].ToString(), "0.36");
}

TEST(TuningTree, ValueTextByKind) {
  struct Case {
    int kind;
    float value;
    const char* text;
  };
  // Float text keeps six significant digits (1/3 gives 0.333333; 1234567 gives 1.23457e+06). Int
  // text drops the fraction toward zero (-2.6 gives -2; -0.5 gives 0). Bool text splits 0.7 from 1
  // and -1.5 as the store rule does. The unknown kind 7 gives an empty string.
  const Case cases[] = {
      {TuningControl::KIND_FLOAT, 1.0f / 3.0f, "0.333333"},
      {TuningControl::KIND_FLOAT, 6400, "6400"},
      {TuningControl::KIND_FLOAT, 1234567, "1.23457e+06"},
      {TuningControl::KIND_INT, 2.6f, "2"},
      {TuningControl::KIND_INT, -2.6f, "-2"},
      {TuningControl::KIND_INT, -0.5f, "0"},
      {TuningControl::KIND_BOOL, 0.7f, "false"},
      {TuningControl::KIND_BOOL, 1, "true"},
      {TuningControl::KIND_BOOL, -1.5f, "true"},
      {7, 1, ""},
  };
  for (const Case& c : cases) {
    TuningControl tree;
    Props props;
    props.m_Kind = c.kind;
    // The value goes in at declaration, so ToString sees it with no limit or kind applied.
    TuningControl::CLeaf& leaf = tree.GetRoot().CreateLeafPath({"P"}, props, {c.value});
    EXPECT_EQ(leaf.m_Values[0].ToString(), c.text) << c.kind << " " << c.value;
  }
}

TEST(TuningTree, DeclarationAdjustsExponentsToTheKindAndKeepsValuesUnclamped) {
  TuningControl tree;
  Props props;
  props.m_ScaleExponent = -3;
  props.m_PrecisionExponent = -2;
  props.m_HasMin = props.m_HasMax = true;
  props.m_Min = 0;
  props.m_Max = 1;

  // Under the int kind, both negative exponents become 0. The two declared values are kept as
  // given: 5 is above the max of 1, and -4 is below the min of 0.
  props.m_Kind = TuningControl::KIND_INT;
  TuningControl::CLeaf& i = tree.GetRoot().CreateLeafPath({"I"}, props, {5, -4});
  EXPECT_EQ(i.m_Properties.m_ScaleExponent, 0);
  EXPECT_EQ(i.m_Properties.m_PrecisionExponent, 0);
  ASSERT_EQ(i.m_Values.size(), 2u);
  EXPECT_EQ(i.m_Values[0].m_Value, 5.0f);
  EXPECT_EQ(i.m_Values[1].m_DeclaredValue, -4.0f);
  // Each value points at its leaf's own property record, not at the props passed in.
  EXPECT_EQ(i.m_Values[1].m_pProperties, &i.m_Properties);

  // The bool kind resets even positive exponents to 0, and 0.7 is not turned into 0 at
  // declaration.
  props.m_Kind = TuningControl::KIND_BOOL;
  props.m_ScaleExponent = 2;
  props.m_PrecisionExponent = 3;
  TuningControl::CLeaf& b = tree.GetRoot().CreateLeafPath({"B"}, props, {0.7f});
  EXPECT_EQ(b.m_Properties.m_ScaleExponent, 0);
  EXPECT_EQ(b.m_Properties.m_PrecisionExponent, 0);
  EXPECT_EQ(b.m_Values[0].m_Value, 0.7f);

  props.m_Kind = TuningControl::KIND_INT;  // positive exponents stay
  // For the int kind only negative exponents are cut, so 2 and 3 stay.
  TuningControl::CLeaf& p = tree.GetRoot().CreateLeafPath({"P"}, props, {1});
  EXPECT_EQ(p.m_Properties.m_ScaleExponent, 2);
  EXPECT_EQ(p.m_Properties.m_PrecisionExponent, 3);
}

TEST(TuningTree, BranchRelativeOperations) {
  TuningControl tree;
  // Asking again for the same path returns the same branch, and a branch alone is not a parameter.
  TuningControl::CBranch& group = tree.GetOrCreateBranch("Captions.Group1");
  EXPECT_EQ(&tree.GetOrCreateBranch("Captions.Group1"), &group);
  EXPECT_FALSE(tree.HasParameter("Captions.Group1"));

  // A leaf that exists without values takes the default as its one value.
  group.GetOrCreateLeaf("x");
  // An existing leaf with no values takes 7 as both current and declared value; by contrast, a new
  // path through GetOrCreateParameter keeps a declared value of 0.
  TuningControl::CParameterValue& x = tree.GetOrCreateParameterIn(7, &group, "x");
  EXPECT_EQ(x.m_Value, 7.0f);
  EXPECT_EQ(x.m_DeclaredValue, 7.0f);
  EXPECT_EQ(tree.GetOrCreateParameterIn(9, &group, "x").m_Value, 7.0f);

  // A relative name may go deeper, creating branch Sub under the group.
  EXPECT_EQ(tree.GetOrCreateParameterIn(3, &group, "Sub.y").m_Value, 3.0f);
  EXPECT_TRUE(tree.HasParameter("Captions.Group1.Sub.y"));
  EXPECT_TRUE(tree.HasParameterIn(&group, "Sub.y"));
  EXPECT_FALSE(tree.HasParameterIn(&group, "Sub"));
  // A null branch gives false here, and FindLeaf from null gives null.
  EXPECT_FALSE(tree.HasParameterIn(nullptr, "Sub.y"));
  EXPECT_EQ(TuningControl::FindLeaf(nullptr, {"x"}), nullptr);

  // SetParameterIn stores through the limits and tells no link.
  int calls = 0;
  // The link calls its callback once when it is made, hence the reset after it.
  tree.AddLink("Captions.Group1.Sub.y", [&](float) { ++calls; });
  calls = 0;
  TuningControl::CLeaf* y = TuningControl::FindLeaf(&group, {"Sub", "y"});
  ASSERT_NE(y, nullptr);
  // The max of 2 is set on the properties after creation; the store of 5 below is still held to
  // it.
  y->m_Properties.m_HasMax = true;
  y->m_Properties.m_Max = 2;
  tree.SetParameterIn(5, &group, "Sub.y");
  EXPECT_EQ(y->m_Values[0].m_Value, 2.0f);
  EXPECT_EQ(calls, 0);

  // A missing relative name is created and given the value.
  tree.SetParameterIn(4, &group, "New");
  EXPECT_EQ(tree.GetOrCreateParameter("Captions.Group1.New", 0).m_Value, 4.0f);
}

TEST(TuningTree, PathResolverAndFindOrCreateLeaf) {
  TuningControl tree;
  TuningControl::CPathResolver& resolver = tree.GetPathResolver();
  // Every dot splits, so "" gives one empty segment and a trailing dot gives an empty last
  // segment.
  EXPECT_TRUE(resolver.Split("a.b.c"));
  EXPECT_EQ(resolver.GetSegments(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(resolver.Split(""));
  EXPECT_EQ(resolver.GetSegments(), (std::vector<std::string>{""}));
  EXPECT_TRUE(resolver.Split("x."));
  EXPECT_EQ(resolver.GetSegments(), (std::vector<std::string>{"x", ""}));

  // A leaf made here has one value of 0 and is marked used; the second call returns the same leaf.
  TuningControl::CLeaf& leaf = resolver.FindOrCreateLeaf("P.Q");
  ASSERT_EQ(leaf.m_Values.size(), 1u);
  EXPECT_EQ(leaf.m_Values[0].m_Value, 0.0f);
  EXPECT_EQ(&resolver.FindOrCreateLeaf("P.Q"), &leaf);
  EXPECT_TRUE(leaf.m_Used);
}

namespace {

// "N1.N2..." of that many segments.
std::string DeepName(size_t segments) {
  std::string name;
  // For 3 this builds "N1.N2.N3".
  for (size_t i = 1; i <= segments; ++i) name += (i > 1 ? ".N" : "N") + std::to_string(i);
  return name;
}

}  // namespace

// A name deeper than the tree takes never reaches the tree, whose walks
// recurse once per level; the operations still hand out a value of their
// own for it, so a component that asks keeps working.
TEST(TuningTree, NamesDeeperThanTheTreeTakesStayOutsideIt) {
  // The deepest name the tree accepts; the log text below gives it as 32 levels.
  const size_t limit = TuningControl::kMaxNameDepth;
  LogCapture log;
  TuningControl tree;
  // The deepest name taken goes into the tree.
  tree.GetOrCreateParameter(DeepName(limit), 1);
  EXPECT_TRUE(tree.HasParameter(DeepName(limit)));
  // This branch already exists, one level above the deepest leaf.
  TuningControl::CBranch& high = tree.GetOrCreateBranch(DeepName(limit - 1));
  const size_t nodes = CountNodes(tree.GetRoot());
  EXPECT_EQ(nodes, limit);
  EXPECT_EQ(high.GetDepth(), limit - 1);
  EXPECT_TRUE(log.Take().empty());

  // One name just past the limit and one far past it.
  for (const std::string& name : {DeepName(limit + 1), DeepName(20000)}) {
    SCOPED_TRACE(name.substr(0, 40));
    // The too-deep name gets a record kept outside the tree. Asking again returns that same record
    // and ignores the new default of 7.
    TuningControl::CParameterValue& value = tree.GetOrCreateParameter(name, 5);
    EXPECT_EQ(value.m_Value, 5.0f);
    EXPECT_EQ(&tree.GetOrCreateParameter(name, 7), &value);  // the same record, kept
    EXPECT_EQ(value.m_Value, 5.0f);
    EXPECT_FALSE(tree.HasParameter(name));

    std::vector<float> seen;
    // Links reach the outside record too: 5 at link time, then 3 from the store.
    tree.AddLink(name, [&](float v) { seen.push_back(v); });
    tree.SetParameterValue(name, 3);
    EXPECT_EQ(seen, (std::vector<float>{5, 3}));
    EXPECT_EQ(value.m_Value, 3.0f);

    // A too-deep branch is likewise one outside object, returned again on each call.
    TuningControl::CBranch& branch = tree.GetOrCreateBranch(name);
    EXPECT_EQ(&tree.GetOrCreateBranch(name), &branch);

    // Neither name added a node to the tree.
    EXPECT_EQ(CountNodes(tree.GetRoot()), nodes);
    // Told once as a parameter and once as a branch, cut short when long.
    const std::vector<std::string> lines = log.Take();
    EXPECT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
      EXPECT_NE(line.find(": parameter name deeper than 32 levels: N1.N2.N3."), std::string::npos)
          << line;
      // Each line quotes the start of the name but stays under 400 characters, even for the
      // 20000-segment name.
      EXPECT_LT(line.size(), 400u);
    }
  }
  // Relative to a branch, the branch's own depth counts.
  EXPECT_EQ(tree.GetOrCreateParameterIn(4, &high, "x.y").m_Value, 4.0f);
  // high's depth of limit - 1 plus two segments goes past the limit, so x.y stays outside; its
  // store and read still meet on one record, giving 6.
  tree.SetParameterIn(6, &high, "x.y");
  EXPECT_EQ(tree.GetOrCreateParameterIn(0, &high, "x.y").m_Value, 6.0f);
  EXPECT_FALSE(tree.HasParameterIn(&high, "x.y"));
  // One segment below high reaches exactly the limit, so z enters the tree as one new node.
  EXPECT_EQ(tree.GetOrCreateParameterIn(2, &high, "z").m_Value, 2.0f);  // still fits
  EXPECT_TRUE(tree.HasParameterIn(&high, "z"));
  EXPECT_EQ(CountNodes(tree.GetRoot()), nodes + 1);

  // The tree's walks still see only the tree.
  EXPECT_EQ(tree.GetRoot().GetLineCount(), 1);
  // Opening the root shows the root and branch N1 only; outside records add no line.
  tree.GetRoot().SetOpen(true);
  EXPECT_EQ(tree.GetRoot().GetLineCount(), 1 + 1);
}

// View: lines, cursor and drawing.

namespace {

// A tree of:   root / A / {A1 leaf, V vector leaf (3 values)}, B / {B1}, and leaf L.
void BuildViewTree(TuningControl& tree) {
  Props props;
  tree.GetRoot().CreateLeafPath({"A", "A1"}, props, {1});
  Props vec;
  // A vector leaf with three values, shown as one line per element when open.
  vec.m_Vector = true;
  tree.GetRoot().CreateLeafPath({"A", "V"}, vec, {1, 2, 3});
  tree.GetRoot().CreateLeafPath({"B", "B1"}, props, {2});
  tree.GetRoot().CreateLeafPath({"L"}, props, {3});
}

// Records every piece of text drawn. The width it returns is 10 per byte, so a test can predict
// where the next piece starts.
struct RecordedText : TuningControl::CViewText {
  struct Piece {
    float x, y;
    std::string text;
    Ogre::ColourValue colour;
  };
  std::vector<Piece> pieces;
  int AddTextUtf8(float x, float y, const std::string& text, const Ogre::ColourValue& colour,
                  float, float, float) override {
    pieces.push_back({x, y, text, colour});
    return static_cast<int>(text.size()) * 10;
  }
  // The texts of each drawn line, joined, in order of y.
  std::vector<std::string> Lines() const {
    // Starts a new line whenever y changes and joins the pieces that share a y.
    std::vector<std::string> lines;
    float y = -1e9f;
    for (const Piece& p : pieces) {
      if (lines.empty() || p.y != y) lines.emplace_back();
      y = p.y;
      lines.back() += p.text;
    }
    return lines;
  }
};

}  // namespace

TEST(TuningView, LinesCountAndResolveInTreeOrder) {
  TuningControl tree;
  BuildViewTree(tree);
  // A closed root counts only its own line.
  EXPECT_EQ(tree.GetRoot().GetLineCount(), 1);  // closed root
  tree.GetRoot().SetOpen(true);
  EXPECT_EQ(tree.GetRoot().GetLineCount(), 4);  // root, A, B, L
  tree.GetRoot().FindChildBranch("A")->SetOpen(true);
  EXPECT_EQ(tree.GetRoot().GetLineCount(), 6);  // + A1, V
  TuningControl::CLeaf* v = Leaf(tree, {"A", "V"});
  v->SetOpen(true);
  EXPECT_EQ(tree.GetRoot().GetLineCount(), 9);  // + three values

  // A plain leaf's line has value index 0. A branch line and the header of an open vector leaf
  // have -1. Each element line has its own index.
  const struct {
    int line;
    const char* name;
    int index;
  } expected[] = {{0, "", -1},   {1, "A", -1},  {2, "A.A1", 0}, {3, "A.V", -1}, {4, "A.V", 0},
                  {5, "A.V", 1}, {6, "A.V", 2}, {7, "B", -1},   {8, "L", 0}};
  for (const auto& e : expected) {
    // Resolves the line from the root with an empty name prefix.
    TuningControl::CLineInfo info = tree.GetRoot().FindLine(e.line, "");
    ASSERT_NE(info.m_pNode, nullptr) << e.line;
    EXPECT_EQ(info.m_Name, e.name) << e.line;
    EXPECT_EQ(info.m_ValueIndex, e.index) << e.line;
  }
  // One line past the last gives no node.
  EXPECT_EQ(tree.GetRoot().FindLine(9, "").m_pNode, nullptr);

  // Commented or hidden leaves, and branches holding only such, have no line.
  Leaf(tree, {"B", "B1"})->SetCommented();
  // B's only leaf is commented, so B becomes invisible, counts as commented, and loses its line.
  EXPECT_FALSE(tree.GetRoot().FindChildBranch("B")->IsVisible());
  EXPECT_TRUE(tree.GetRoot().FindChildBranch("B")->IsCommented());
  EXPECT_EQ(tree.GetRoot().GetLineCount(), 8);
  // Hiding L removes one more line, yet the root stays visible.
  Leaf(tree, {"L"})->SetShown(false);
  EXPECT_EQ(tree.GetRoot().GetLineCount(), 7);
  EXPECT_TRUE(tree.GetRoot().IsVisible());
  EXPECT_FALSE(tree.GetRoot().IsCommented());
}

TEST(TuningView, SelectViewPathOpensThePathAndPlacesTheCursor) {
  TuningControl tree;
  BuildViewTree(tree);
  tree.GetRoot().SetOpen(true);

  // Opens B only. The cursor counts the root as 0, A as 1 (still closed), B as 2 and B1 as 3.
  tree.SelectViewPath({"B", "B1"});
  EXPECT_TRUE(tree.GetRoot().FindChildBranch("B")->IsOpen());
  EXPECT_FALSE(tree.GetRoot().FindChildBranch("A")->IsOpen());
  EXPECT_EQ(tree.GetCursorLine(), 3);  // root, A, B, B1
  EXPECT_EQ(tree.GetViewName(), "B.B1");
  EXPECT_EQ(tree.GetViewNode(), Leaf(tree, {"B", "B1"}));
  EXPECT_TRUE(Leaf(tree, {"B", "B1"})->m_Selected);

  // Selecting a branch gives value index -1 and moves the single selection flag.
  tree.SelectViewPath({"A"});
  EXPECT_EQ(tree.GetViewName(), "A");
  EXPECT_EQ(tree.GetViewValueIndex(), -1);
  EXPECT_TRUE(tree.GetRoot().FindChildBranch("A")->m_Selected);
  EXPECT_FALSE(Leaf(tree, {"B", "B1"})->m_Selected);  // one selection at a time

  // A hidden target gives the smallest int, clamped to the root line.
  Leaf(tree, {"L"})->SetShown(false);
  // With L hidden, the cursor falls back to the root line, and the root becomes selected.
  tree.SelectViewPath({"L"});
  EXPECT_EQ(tree.GetCursorLine(), 0);
  EXPECT_EQ(tree.GetViewNode(), &tree.GetRoot());
  EXPECT_TRUE(tree.GetRoot().m_Selected);

  // An unknown name gives line 0 below the last branch found.
  tree.SelectViewPath({"B", "Nothing"});
  // The view name stops at the last part of the path that exists.
  EXPECT_EQ(tree.GetViewName(), "B");
}

TEST(TuningView, UpdateViewCursorClampsToTheVisibleLines) {
  TuningControl tree;
  BuildViewTree(tree);
  tree.GetRoot().SetOpen(true);
  // Lines run 0 to 3 (root, A, B, L), so 100 is clamped to 3, which is L.
  tree.SetCursorLine(100);
  tree.UpdateViewCursor();
  EXPECT_EQ(tree.GetCursorLine(), 3);
  EXPECT_EQ(tree.GetViewName(), "L");

  // A negative line is clamped to 0, the root.
  tree.SetCursorLine(-5);
  tree.UpdateViewCursor();
  EXPECT_EQ(tree.GetCursorLine(), 0);
  EXPECT_EQ(tree.GetViewNode(), &tree.GetRoot());

  // The element of an open vector leaf under the cursor.
  tree.GetRoot().FindChildBranch("A")->SetOpen(true);
  Leaf(tree, {"A", "V"})->SetOpen(true);
  tree.SetCursorLine(5);
  tree.UpdateViewCursor();
  EXPECT_EQ(tree.GetViewName(), "A.V");
  EXPECT_EQ(tree.GetViewValueIndex(), 1);
  EXPECT_EQ(Leaf(tree, {"A", "V"})->m_ViewValueIndex, 1);
}

TEST(TuningView, DrawShowsTheLinesAroundTheCursor) {
  TuningControl tree;
  BuildViewTree(tree);
  tree.GetRoot().SetOpen(true);
  tree.GetRoot().FindChildBranch("A")->SetOpen(true);
  Leaf(tree, {"A", "V"})->SetOpen(true);
  tree.SetCursorLine(2);
  tree.UpdateViewCursor();

  TuningControl::CViewStyle style;
  // A window of 100 is wide enough for all nine lines.
  style.m_LineWindow = 100;
  RecordedText text;
  TuningControl::CDrawContext context;
  context.m_pText = &text;
  context.m_pStyle = &style;
  context.m_CursorLine = tree.GetCursorLine();
  // Starts from the root with an empty prefix at depth 0; m_Line counts every line walked,
  // including lines not drawn.
  tree.GetRoot().Draw(context, "", 0);
  EXPECT_EQ(context.m_Line, 9);
  // An open branch starts with "- " and a closed one with "+ ". The open vector header shows its
  // first value, and each element line shows its index followed by "]".
  EXPECT_EQ(text.Lines(),
            (std::vector<std::string>{"- ", "- A", "A1 = 1", "- V = 1", "0] = 1", "1] = 2",
                                      "2] = 3", "+ B", "L = 3"}));

  // Pieces follow one another by the width of the previous one; the cursor
  // line carries the highlight, capped at 1 with alpha 1.
  const RecordedText::Piece* a1 = nullptr;
  for (const auto& p : text.pieces)
    if (p.text == "A1") a1 = &p;
  ASSERT_NE(a1, nullptr);
  // A1 is at depth 2: the left margin plus two indents.
  EXPECT_EQ(a1->x, style.m_Left + 2 * style.m_Indent);
  // The next piece starts 20 to the right, the width returned for "A1".
  EXPECT_EQ((a1 + 1)->x, a1->x + 20);
  EXPECT_EQ(a1->colour.a, 1.0f);
  EXPECT_FLOAT_EQ(a1->colour.r, std::min(1.0f, style.m_BaseColour.r + style.m_HighlightColour.r));
  // The root's line is not the cursor line, so it keeps the base colour.
  EXPECT_EQ(text.pieces[0].colour, style.m_BaseColour);

  // Only the lines within the window are drawn.
  style.m_LineWindow = 1;
  RecordedText windowed;
  TuningControl::CDrawContext narrow;
  narrow.m_pText = &windowed;
  narrow.m_pStyle = &style;
  narrow.m_CursorLine = 2;
  tree.GetRoot().Draw(narrow, "", 0);
  EXPECT_EQ(windowed.Lines(), (std::vector<std::string>{"- A", "A1 = 1", "- V = 1"}));
}
