// The tuning file grammar: what each line is read as, what it sets in the
// tree and what it logs; and the written form reading back into the tree.
#include <cmath>
#include <cstdio>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/TuningControl/TuningControl.h"
#include "TuningTestSupport.h"

namespace {

using Loader = TuningControl::CStructLoader;

// Expected log text, compared byte for byte with what LogCapture takes. The cases expect it once
// for each value past the first on a line without "[]", so "A.B 1; 2; 3" logs it twice and keeps
// only 3.
const std::string kNonVector =
    "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n";
// Builds the expected log for an unknown word in parentheses, such as "Int" or "double". The space
// before the newline is part of the logged text and must match exactly.
std::string TypeMessage(const std::string& word) {
  return "Ошибка файла настроек: неизвестный тип параметра: " + word + " \n";
}

// The expected state of one leaf.
struct Expect {
  std::string name;
  std::vector<float> values;
  int scale = 0;
  // -5 is the precision exponent a plain declaration such as "A 1" leaves, as the first case
  // checks with no setter called; "(int)" and "(bool)" set it to 0 instead.
  int precision = -5;
  bool hasMin = false;
  float min = 0;
  bool hasMax = false;
  float max = 0;
  // Float is what a line without "(int)" or "(bool)" gives, and "(float)" keeps it.
  int kind = TuningControl::KIND_FLOAT;
  bool vector = false;
  bool commented = false;
  // Labels and values of "{label = value}" pairs in the order they were read. A malformed label
  // ends the list, so "{x = 2} {1y = 3} {z = 4}" keeps only x.
  std::vector<std::pair<std::string, float>> named;

  // Each setter returns the same object so a case can chain them, e.g. Leaf("A.B",
  // {1}).Min(0).Max(1).
  Expect& Scale(int e) { scale = e; return *this; }
  Expect& Precision(int p) { precision = p; return *this; }
  // Setting a limit also sets its flag, because ExpectLeaf compares the limit value only when the
  // flag is set.
  Expect& Min(float v) { hasMin = true; min = v; return *this; }
  Expect& Max(float v) { hasMax = true; max = v; return *this; }
  Expect& Kind(int k) { kind = k; return *this; }
  Expect& Vector() { vector = true; return *this; }
  Expect& Commented() { commented = true; return *this; }
  Expect& Named(const std::string& label, float v) { named.emplace_back(label, v); return *this; }
};

// Starts from Expect's defaults, so a case lists only the properties that differ from a plain
// declaration.
Expect Leaf(const std::string& name, std::vector<float> values) {
  Expect e;
  e.name = name;
  e.values = std::move(values);
  return e;
}

// Splits on '\n' with getline. An empty string yields no lines, so an empty setup parses nothing,
// and a final newline adds no empty line; a '\r' stays in its line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Splits the dotted name with the tree's own path resolver and looks it up from the root. The
// resolver's segments are overwritten by the next Split, so they are used at once. Callers check
// the result against nullptr for a missing leaf.
TuningControl::CLeaf* FindByName(TuningControl& tree, const std::string& name) {
  tree.GetPathResolver().Split(name);
  return TuningControl::FindLeaf(&tree.GetRoot(), tree.GetPathResolver().GetSegments());
}

// Compares every property of one leaf with an Expect. Values are gathered into a vector so a
// vector leaf is compared as a whole, and the context names the failing case.
void ExpectLeaf(TuningControl& tree, const Expect& e, const std::string& context) {
  TuningControl::CLeaf* leaf = FindByName(tree, e.name);
  // An ASSERT stops only this helper, so a missing leaf fails the case without dereferencing null.
  ASSERT_NE(leaf, nullptr) << context << ": no leaf " << e.name;
  const TuningControl::CLeafProperties& p = leaf->m_Properties;
  std::vector<float> values;
  for (const auto& record : leaf->m_Values) values.push_back(record.m_Value);
  EXPECT_EQ(values, e.values) << context;
  EXPECT_EQ(p.m_ScaleExponent, e.scale) << context;
  EXPECT_EQ(p.m_PrecisionExponent, e.precision) << context;
  EXPECT_EQ(p.m_HasMin, e.hasMin) << context;
  // A stored limit is compared only when its flag is expected, since "<,>" leaves both flags false
  // and the limit fields then carry no meaning.
  if (e.hasMin) {
    EXPECT_EQ(p.m_Min, e.min) << context;
  }
  EXPECT_EQ(p.m_HasMax, e.hasMax) << context;
  if (e.hasMax) {
    EXPECT_EQ(p.m_Max, e.max) << context;
  }
  EXPECT_EQ(p.m_Kind, e.kind) << context;
  EXPECT_EQ(p.m_Vector, e.vector) << context;
  EXPECT_EQ(p.m_Commented, e.commented) << context;
  std::vector<std::pair<std::string, float>> named;
  for (const auto& n : p.m_NamedValues) named.emplace_back(n.m_Label, n.m_Value);
  EXPECT_EQ(named, e.named) << context;
  EXPECT_FALSE(leaf->m_Used) << context;  // reading a file marks nothing used
}

// One row of the grammar table. Each line in setup is read first and must be accepted; then line
// is read and ParseLine's return is compared with accepted.
struct LineCase {
  std::string setup;  // lines read before, one per line
  std::string line;
  bool accepted;
  std::vector<Expect> leaves;                  // leaves to check afterwards
  std::vector<std::string> logs;               // lines logged by the line itself
  std::function<void(TuningControl&)> check;   // anything else
};

// Counts every node below the given branch but not the branch itself. Each leaf counts one, and
// each child branch counts one plus its contents, so "A.B 1" gives 2: branch A and leaf B.
size_t CountNodes(const TuningControl::CBranch& branch) {
  size_t count = branch.GetLeaves().size();
  for (const auto& child : branch.GetBranches()) count += 1 + CountNodes(child.second);
  return count;
}

// Nothing was created by the line.
void NothingCreated(TuningControl& tree) { EXPECT_EQ(CountNodes(tree.GetRoot()), 0u); }

// A dotted name of that many segments: "N1.N2...".
std::string DeepName(size_t segments) {
  // DeepName(3) gives "N1.N2.N3", with a dot before every segment but the first.
  std::string name;
  for (size_t i = 1; i <= segments; ++i) name += (i > 1 ? ".N" : "N") + std::to_string(i);
  return name;
}

// Same segments as DeepName, kept apart. DeepPath(3) is {"N1", "N2", "N3"}, the cursor path that a
// line "(N1.N2.N3)" should leave.
std::vector<std::string> DeepPath(size_t segments) {
  std::vector<std::string> path;
  for (size_t i = 1; i <= segments; ++i) path.push_back("N" + std::to_string(i));
  return path;
}

}  // namespace

// Reads each row into a fresh tree and checks ParseLine's return, the leaves left behind, the log
// lines written and any extra check.
TEST(TuningFormat, LinesAreReadAsTheGrammarSays) {
  using K = Loader;
  const int BOOL = TuningControl::KIND_BOOL, INT = TuningControl::KIND_INT;
  // Rows are grouped by feature. A row with accepted false and NothingCreated as its check states
  // that the refused line left the tree empty.
  const std::vector<LineCase> cases = {
      // Declarations: names and values.
      {"", "A 1", true, {Leaf("A", {1})}, {}, nullptr},
      {"", "A.B 1; 2", true, {Leaf("A.B", {2})}, {kNonVector}, nullptr},
      {"", "A.B 1; 2; 3", true, {Leaf("A.B", {3})}, {kNonVector, kNonVector}, nullptr},
      {"", "A.B[] 1; 2", true, {Leaf("A.B", {1, 2}).Vector()}, {}, nullptr},
      {"", "Demo.Offsets[] 1; 2.5; -3", true, {Leaf("Demo.Offsets", {1, 2.5f, -3}).Vector()}, {}, nullptr},
      {"", "A . B\t1", true, {Leaf("A.B", {1})}, {}, nullptr},
      {"", "0.Distance 5", true, {Leaf("0.Distance", {5})}, {}, nullptr},
      {"", "Lod_2.x9 1", true, {Leaf("Lod_2.x9", {1})}, {}, nullptr},
      {"", "A.B[] 1; .5", true, {Leaf("A.B", {1, 0.5f}).Vector()}, {}, nullptr},
      {"", "A.B .5", false, {}, {}, nullptr},  // ".5" continues the path
      {"", "A.B 1.", true, {Leaf("A.B", {1})}, {}, nullptr},
      {"", "A.B +2.5e-1", true, {Leaf("A.B", {0.25f})}, {}, nullptr},
      {"", "A.B 1 abc", true, {Leaf("A.B", {1})}, {}, nullptr},
      {"", "A.B", false, {}, {}, nullptr},
      {"", "A.B abc", false, {}, {}, nullptr},
      {"", "A.B[]", false, {}, {}, nullptr},
      {"", "A.B - 1", false, {}, {}, nullptr},
      {"", "A.B 1e", false, {}, {}, nullptr},
      {"", "A.B 1e+", false, {}, {}, nullptr},
      {"", "A.B inf", false, {}, {}, nullptr},
      {"", "A..B 1", false, {}, {}, nullptr},
      {"", "A B 1", false, {}, {}, nullptr},
      {"", "A.B [] 1", true, {Leaf("A.B", {1}).Vector()}, {}, nullptr},
      {"", "A.B[ ] 1", false, {}, {}, nullptr},
      {"", "Z\xC3\xBCrich 1", false, {}, {}, nullptr},
      {"", "\xEF\xBB\xBF" "A.B 1", false, {}, {}, NothingCreated},
      // Scale factor.
      {"", "A.B 1 2 3", true, {Leaf("A.B", {1})}, {}, nullptr},
      {"", "A.B 1 0.001", true, {Leaf("A.B", {1}).Scale(-3)}, {}, nullptr},
      {"", "A.B 1 100", true, {Leaf("A.B", {1}).Scale(2)}, {}, nullptr},
      {"", "A.B 1 0.005", true, {Leaf("A.B", {1}).Scale(-2)}, {}, nullptr},
      {"", "A.B 1 0.5", true, {Leaf("A.B", {1})}, {}, nullptr},
      {"", "A.B 1 0.0000001", true, {Leaf("A.B", {1}).Scale(-7)}, {}, nullptr},
      {"", "A.B 1 0.00000009", true, {Leaf("A.B", {1})}, {}, nullptr},
      {"", "A.B 1 -10", true, {Leaf("A.B", {1})}, {}, nullptr},
      {"", "Clouds.AngleSpeedFactor 0.5 0.01 <0, 2>", true,
       {Leaf("Clouds.AngleSpeedFactor", {0.5f}).Scale(-2).Min(0).Max(2)}, {}, nullptr},
      // Limits.
      {"", "A.B 1 <0,1> 0.01", true, {Leaf("A.B", {1}).Min(0).Max(1)}, {}, nullptr},
      {"", "A.B 1 <,>", true, {Leaf("A.B", {1})}, {}, nullptr},
      {"", "A.B 1 <5, 1>", true, {Leaf("A.B", {1}).Min(5).Max(1)}, {}, nullptr},
      {"", "A.B 7 <, 2>", true, {Leaf("A.B", {7}).Max(2)}, {}, nullptr},  // not clamped
      {"", "A.B 1 <-1 ,>", true, {Leaf("A.B", {1}).Min(-1)}, {}, nullptr},
      {"", "A.B 1 <0, 5", true, {Leaf("A.B", {1}).Min(0).Max(5)}, {}, nullptr},
      {"", "A.B 1 <0 5>", true, {Leaf("A.B", {1}).Min(0)}, {}, nullptr},
      // Kind or precision.
      {"", "#PowerManager.WaitTime 300 (int)", true,
       {Leaf("PowerManager.WaitTime", {300}).Kind(INT).Precision(0).Commented()}, {}, nullptr},
      {"", "Camera.Earth.ObjectRadius 6400 (-3)", true,
       {Leaf("Camera.Earth.ObjectRadius", {6400}).Precision(-3)}, {}, nullptr},
      {"", "A.B 1 (Int)", true, {Leaf("A.B", {1})}, {TypeMessage("Int")}, nullptr},
      {"", "A.B 1 (double)", true, {Leaf("A.B", {1})}, {TypeMessage("double")}, nullptr},
      {"", "A.B 1 (float)", true, {Leaf("A.B", {1})}, {}, nullptr},
      {"", "A.B 1 (+2)", true, {Leaf("A.B", {1}).Precision(2)}, {}, nullptr},
      {"", "A.B 1 ( 2 )", true, {Leaf("A.B", {1}).Precision(2)}, {}, nullptr},
      {"", "A.B 1 (int) (2)", true, {Leaf("A.B", {1}).Kind(INT).Precision(0)}, {}, nullptr},
      {"", "A.B 1 (bool", true, {Leaf("A.B", {1}).Kind(BOOL).Precision(0)}, {}, nullptr},
      {"", "A.B 0.7 (bool)", true, {Leaf("A.B", {0.7f}).Kind(BOOL).Precision(0)}, {}, nullptr},
      {"", "A.B 1 0.001 <0,> (int)", true, {Leaf("A.B", {1}).Min(0).Kind(INT).Precision(0)}, {}, nullptr},
      {"", "A.B 1 100 (bool)", true, {Leaf("A.B", {1}).Kind(BOOL).Precision(0)}, {}, nullptr},
      {"", "A.B 1 (2147483648)", true, {Leaf("A.B", {1})}, {}, nullptr},
      {"", "A.B 1 (1.5)", true, {Leaf("A.B", {1}).Precision(1)}, {}, nullptr},  // kept though ")" is missing
      // Named values.
      {"", "Tuning.EnableDraw 0 (bool) {Off = 0} {On = 1}", true,
       {Leaf("Tuning.EnableDraw", {0}).Kind(BOOL).Precision(0).Named("Off", 0).Named("On", 1)}, {}, nullptr},
      {"", "A.B 1 {x = 1} {y = 2}", true, {Leaf("A.B", {1}).Named("x", 1).Named("y", 2)}, {}, nullptr},
      {"", "A.B 1 {x = 2", true, {Leaf("A.B", {1}).Named("x", 2)}, {}, nullptr},
      {"", "A.B 1 {1x = 2} {y = 3}", true, {Leaf("A.B", {1})}, {}, nullptr},
      {"", "A.B 1 {x = 2} {1y = 3} {z = 4}", true, {Leaf("A.B", {1}).Named("x", 2)}, {}, nullptr},
      {"", "A.B 1 {_x=2}{y2=-3}", true, {Leaf("A.B", {1}).Named("_x", 2).Named("y2", -3)}, {}, nullptr},
      {"", "A.B 1 (2) {x = 1} <0, 1>", true, {Leaf("A.B", {1}).Precision(2).Named("x", 1)}, {}, nullptr},
      // Commented declarations.
      {"", "#A.B 1", true, {Leaf("A.B", {1}).Commented()}, {}, nullptr},
      {"", "# A.B 1", true, {Leaf("A.B", {1}).Commented()}, {}, nullptr},
      {"", "# remark", false, {}, {}, NothingCreated},
      {"", "#// x", false, {}, {}, NothingCreated},
      {"A.B 1", "#A.B 3", true, {Leaf("A.B", {3})}, {}, nullptr},
      {"#A.B 1", "A.B 2", true, {Leaf("A.B", {2}).Commented()}, {}, nullptr},
      // Redeclaration: the last line wins, left-out properties come back as defaults.
      {"A.B 1 <0, 1> (int) {x = 1}", "A.B 2", true, {Leaf("A.B", {2})}, {}, nullptr},
      // Comments.
      {"", "// scene constants", true, {}, {}, NothingCreated},
      {"", "; x", true, {}, {}, NothingCreated},
      {"", "\\ x", true, {}, {}, NothingCreated},
      {"", "/", true, {}, {}, NothingCreated},
      {"", "   // x", true, {}, {}, NothingCreated},
      {"", "", true, {}, {}, NothingCreated},
      {"", "\r", true, {}, {}, NothingCreated},
      {"", "- x", false, {}, {}, NothingCreated},
      // Open markers.
      {"", "%A", true, {}, {},
       [](TuningControl& t) {
         // "%A" on an empty tree creates branch A and marks it open.
         ASSERT_NE(t.GetRoot().FindChildBranch("A"), nullptr);
         EXPECT_TRUE(t.GetRoot().FindChildBranch("A")->IsOpen());
       }},
      {"", "%X.Y", true, {}, {},
       [](TuningControl& t) {
         // Only the last segment of an open marker is opened; the branches on the way are created
         // closed.
         TuningControl::CBranch* x = t.GetRoot().FindChildBranch("X");
         ASSERT_NE(x, nullptr);
         EXPECT_FALSE(x->IsOpen());
         ASSERT_NE(x->FindChildBranch("Y"), nullptr);
         EXPECT_TRUE(x->FindChildBranch("Y")->IsOpen());
       }},
      {"", "%A.B[]", true, {}, {}, NothingCreated},
      {"A.B[] 1; 2", "% A . B []", true, {Leaf("A.B", {1, 2}).Vector()}, {},
       [](TuningControl& t) {
         // With "[]" the marker opens the vector leaf itself and leaves branch A closed. Spaces
         // around the dot and before "[]" are skipped.
         EXPECT_TRUE(FindByName(t, "A.B")->IsOpen());
         EXPECT_FALSE(t.GetRoot().FindChildBranch("A")->IsOpen());
       }},
      {"A.B 1", "%A.B", true, {Leaf("A.B", {1})}, {},
       [](TuningControl& t) {  // without "[]" it names a branch, beside the leaf
         // Leaf B stays closed, while a branch of the same name is created under A and opened.
         EXPECT_FALSE(FindByName(t, "A.B")->IsOpen());
         ASSERT_NE(t.GetRoot().FindChildBranch("A")->FindChildBranch("B"), nullptr);
         EXPECT_TRUE(t.GetRoot().FindChildBranch("A")->FindChildBranch("B")->IsOpen());
       }},
      {"", "%", false, {}, {}, NothingCreated},
      {"", "%A 5", true, {}, {}, nullptr},
      // Cursor lines.
      {"", "(Camera.Earth.ObjectRadius)", true, {}, {},
       [](TuningControl& t) {
         // A cursor line only sets the loader's cursor path; CountNodes shows that no branch or
         // leaf is made for it.
         EXPECT_EQ(t.GetLoader().GetCursorPath(),
                   (std::vector<std::string>{"Camera", "Earth", "ObjectRadius"}));
         EXPECT_EQ(CountNodes(t.GetRoot()), 0u);
       }},
      {"(A.B)", "( C . D ) x", true, {}, {},
       [](TuningControl& t) {
         // A later cursor line replaces the earlier one. Spaces around names and text after the
         // closing parenthesis are accepted.
         EXPECT_EQ(t.GetLoader().GetCursorPath(), (std::vector<std::string>{"C", "D"}));
       }},
      {"(A.B)", "(C.D", false, {}, {},
       [](TuningControl& t) {
         // Without the closing parenthesis the line is refused, and the cursor set by setup stays.
         EXPECT_EQ(t.GetLoader().GetCursorPath(), (std::vector<std::string>{"A", "B"}));
       }},
      {"(A.B)", "A.C 1", true, {Leaf("A.C", {1})}, {},
       [](TuningControl& t) {
         // A declaration does not move the cursor.
         EXPECT_EQ(t.GetLoader().GetCursorPath(), (std::vector<std::string>{"A", "B"}));
       }},
      {"", "(A[])", false, {}, {}, nullptr},
      // Numbers a float cannot hold refuse the whole line: a scale factor
      // (whose power of ten would be taken of infinity), a value, a limit,
      // a named value; an earlier declaration stays as it was.
      {"", "A.B 1 3e38", true, {Leaf("A.B", {1}).Scale(38)}, {}, nullptr},
      {"", "A.B 1 1e39", false, {}, {}, NothingCreated},
      {"", "A.B 1 1e999", false, {}, {}, NothingCreated},
      {"A.B 5", "A.B 1 1e39", false, {Leaf("A.B", {5})}, {}, nullptr},
      {"", "A.B 1e39", false, {}, {}, NothingCreated},
      {"", "A.B[] 1; -4e38", false, {}, {}, NothingCreated},
      {"", "A.B 1 <-1e39, 1>", false, {}, {}, NothingCreated},
      {"", "A.B 1 {x = 1e300}", false, {}, {}, NothingCreated},
      {"", "A.B 1e-50", true, {Leaf("A.B", {0})}, {}, nullptr},  // too small is 0
      // Names deeper than the tree takes are refused, whatever the line.
      {"", DeepName(TuningControl::kMaxNameDepth) + " 1", true,
       {Leaf(DeepName(TuningControl::kMaxNameDepth), {1})}, {}, nullptr},
      {"", DeepName(TuningControl::kMaxNameDepth + 1) + " 1", false, {}, {}, NothingCreated},
      {"", "#" + DeepName(TuningControl::kMaxNameDepth + 1) + "[] 1; 2", false, {}, {},
       NothingCreated},
      {"", DeepName(20000) + " 1", false, {}, {}, NothingCreated},
      {"", "%" + DeepName(TuningControl::kMaxNameDepth), true, {}, {},
       [](TuningControl& t) { EXPECT_EQ(CountNodes(t.GetRoot()), TuningControl::kMaxNameDepth); }},
      {"", "%" + DeepName(TuningControl::kMaxNameDepth + 1), false, {}, {}, NothingCreated},
      {"(A.B)", "(" + DeepName(TuningControl::kMaxNameDepth) + ")", true, {}, {},
       [](TuningControl& t) {
         // A cursor of exactly kMaxNameDepth segments is taken in full.
         EXPECT_EQ(t.GetLoader().GetCursorPath(), DeepPath(TuningControl::kMaxNameDepth));
       }},
      {"(A.B)", "(" + DeepName(TuningControl::kMaxNameDepth + 1) + ")", false, {}, {},
       [](TuningControl& t) {
         // One segment more refuses the line and keeps the old cursor.
         EXPECT_EQ(t.GetLoader().GetCursorPath(), (std::vector<std::string>{"A", "B"}));
       }},
  };

  // Each row uses its own tree and LogCapture, so no row sees the leaves or logs of another.
  for (const LineCase& c : cases) {
    // The line is cut to 80 characters because the deep-name rows run to tens of thousands of
    // characters.
    const std::string context = "line \"" + c.line.substr(0, 80) + "\"";
    LogCapture log;
    TuningControl tree;
    for (const std::string& setup : SplitLines(c.setup))
      ASSERT_TRUE(tree.GetLoader().ParseLine(setup)) << context << " setup " << setup;
    // Drops what the setup lines logged, so the later Take holds only the logs of the line under
    // test.
    log.Take();

    // Leaves and logs are still checked when the return differs, to show what a wrongly refused or
    // wrongly taken line did.
    EXPECT_EQ(tree.GetLoader().ParseLine(c.line), c.accepted) << context;
    for (const Expect& e : c.leaves) ExpectLeaf(tree, e, context);
    EXPECT_EQ(log.Take(), c.logs) << context;
    // Most rows leave check empty, so it is called only when set.
    if (c.check) c.check(tree);
  }
  (void)sizeof(K);
}

// Reuses one loader across rows. After each ParseLine the loader reports what kind of line it was
// and, for a declaration, the name with '#', "[]" and spaces left out.
TEST(TuningFormat, TheLoaderTellsWhatTheLineWasAndTheDeclaredName) {
  TuningControl tree;
  Loader& loader = tree.GetLoader();
  const struct {
    const char* line;
    Loader::LineKind kind;
    const char* name;
  } cases[] = {
      {"# A.B 1", Loader::LINE_DECLARATION, "A.B"},
      {"A.C[] 1; 2", Loader::LINE_DECLARATION, "A.C"},
      {"A.D\t1", Loader::LINE_DECLARATION, "A.D"},
      {"A . E 1", Loader::LINE_DECLARATION, "A.E"},
      {"%A", Loader::LINE_OPEN_MARKER, nullptr},
      {"(A.B)", Loader::LINE_CURSOR, nullptr},
      {"// note", Loader::LINE_COMMENT, nullptr},
      {"", Loader::LINE_EMPTY, nullptr},
      {"A.B", Loader::LINE_NONE, nullptr},
      {"A.F 1 1e39", Loader::LINE_NONE, nullptr},  // refused, though the grammar took it
  };
  // Each ParseLine overwrites the last kind. The "A.F" row shows that a line the grammar took but
  // the loader refused is reported as LINE_NONE.
  for (const auto& c : cases) {
    loader.ParseLine(c.line);
    EXPECT_EQ(loader.GetLastLineKind(), c.kind) << c.line;
    // The name is checked only for declaration rows, which are the rows that give a non-null name.
    if (c.name) {
    EXPECT_EQ(loader.GetLastDeclaredName(), c.name) << c.line;
  }
  }
}

// Reads a line that logs twice, once for an extra value and once for an unknown type, with no Ogre
// log manager present. The line must still be taken and its last value, 2, stored.
TEST(TuningFormat, LogLinesNeedALogManager) {
  // Precondition: no log manager singleton exists when this test runs, so the logging path without
  // a manager is the one exercised.
  ASSERT_EQ(Ogre::LogManager::getSingletonPtr(), nullptr);
  TuningControl tree;
  EXPECT_TRUE(tree.GetLoader().ParseLine("A.B 1; 2 (Int)"));
  // GetOrCreateParameter finds the existing leaf, so the default 0 is not used and the stored
  // value is returned.
  EXPECT_EQ(tree.GetOrCreateParameter("A.B", 0).m_Value, 2.0f);
}

// The written form.

namespace {

// Writes a branch into memory through POSIX open_memstream. Write puts out each declaration, then
// WriteViewState appends the open-marker lines when viewState is set. buffer and size are valid
// only after fclose flushes the stream, and the buffer is released with free.
std::string WriteTree(const TuningControl::CBranch& root, bool viewState) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&buffer, &size);
  // The empty prefix makes each child of the root be written with its own name as the first
  // segment.
  root.Write(file, "");
  if (viewState) root.WriteViewState(file, "");
  std::fclose(file);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// Feeds a written text back line by line. Every line must be accepted, so a line that Write
// produced but ParseLine refuses fails here; the ASSERT leaves only this helper.
void ReadInto(TuningControl& tree, const std::string& text) {
  for (const std::string& line : SplitLines(text))
    ASSERT_TRUE(tree.GetLoader().ParseLine(line)) << line;
}

// Walks two trees side by side, assuming both containers iterate their children in the same order;
// names are compared at each step to catch a mismatch. prefix builds the dotted name used in
// failure messages.
void ExpectSameTree(const TuningControl::CBranch& a, const TuningControl::CBranch& b,
                    const std::string& prefix) {
  // Sizes are asserted first so the iterators over b never run past its end.
  ASSERT_EQ(a.GetBranches().size(), b.GetBranches().size()) << prefix;
  ASSERT_EQ(a.GetLeaves().size(), b.GetLeaves().size()) << prefix;
  auto ib = b.GetBranches().begin();
  for (const auto& child : a.GetBranches()) {
    const std::string name = prefix.empty() ? child.first : prefix + "." + child.first;
    EXPECT_EQ(child.first, ib->first);
    EXPECT_EQ(child.second.IsOpen(), ib->second.IsOpen()) << name;
    ExpectSameTree(child.second, ib->second, name);
    ++ib;
  }
  auto il = b.GetLeaves().begin();
  for (const auto& child : a.GetLeaves()) {
    const std::string name = prefix.empty() ? child.first : prefix + "." + child.first;
    const TuningControl::CLeaf& x = child.second;
    const TuningControl::CLeaf& y = il->second;
    EXPECT_EQ(child.first, il->first);
    const auto& p = x.m_Properties;
    const auto& q = y.m_Properties;
    // What the written form loses: six decimals, scale exponents of -7 and
    // below, the used flag (an unused leaf comes back commented) and the
    // precision of an int leaf.
    EXPECT_EQ(q.m_ScaleExponent, p.m_ScaleExponent <= -7 ? 0 : p.m_ScaleExponent) << name;
    // The precision of an int leaf is not written, and "(int)" reads back as precision 0.
    EXPECT_EQ(q.m_PrecisionExponent, p.m_Kind == TuningControl::KIND_INT ? 0 : p.m_PrecisionExponent)
        << name;
    EXPECT_EQ(q.m_Commented, p.m_Commented || !x.m_Used) << name;
    EXPECT_EQ(q.m_HasMin, p.m_HasMin) << name;
    EXPECT_EQ(q.m_HasMax, p.m_HasMax) << name;
    if (p.m_HasMin) {
    EXPECT_NEAR(q.m_Min, p.m_Min, 5e-7) << name;
  }
    if (p.m_HasMax) {
    EXPECT_NEAR(q.m_Max, p.m_Max, 5e-7) << name;
  }
    EXPECT_EQ(q.m_Kind, p.m_Kind) << name;
    EXPECT_EQ(q.m_Vector, p.m_Vector) << name;
    // Only a vector leaf gets an open line ("%name[]"), so the copy's leaf is open only when the
    // source leaf was both a vector and open.
    EXPECT_EQ(y.IsOpen(), p.m_Vector && x.IsOpen()) << name;
    ASSERT_EQ(q.m_NamedValues.size(), p.m_NamedValues.size()) << name;
    for (size_t i = 0; i < p.m_NamedValues.size(); ++i) {
      EXPECT_EQ(q.m_NamedValues[i].m_Label, p.m_NamedValues[i].m_Label) << name;
      EXPECT_NEAR(q.m_NamedValues[i].m_Value, p.m_NamedValues[i].m_Value, 5e-7) << name;
    }
    ASSERT_EQ(y.m_Values.size(), x.m_Values.size()) << name;
    // Rounding to six decimals moves a value by up to 5e-7, plus float error relative to its size.
    // For example, 0.1234567 is written as 0.123457, a difference of 3e-7.
    for (size_t i = 0; i < x.m_Values.size(); ++i)
      EXPECT_NEAR(y.m_Values[i].m_Value, x.m_Values[i].m_Value,
                  5e-7 + 1e-7 * std::fabs(x.m_Values[i].m_Value))
          << name;
    ++il;
  }
}

}  // namespace

// Reads one line of each kind, marks some leaves used, opens some nodes, then compares the exact
// written text.
TEST(TuningFormat, TheWrittenFormOfEachLeaf) {
  TuningControl tree;
  ReadInto(tree,
           "Clouds.AngleSpeedFactor 0.5 0.01 <0, 2>\n"
           "#PowerManager.WaitTime 300 (int)\n"
           "Camera.Earth.ObjectRadius 6400 (-3)\n"
           "Tuning.EnableDraw 0 (bool) {Off = 0} {On = 1}\n"
           "Demo.Offsets[] 1; 2.5; -3\n"
           "Demo.Scaled 1.5 100 <, 4>\n"
           "Demo.Tiny -0.25 0.0000001 <-1,>\n");
  // Reading a leaf here marks it used. PowerManager.WaitTime is left unread and was declared with
  // '#', so it is written with '#'.
  tree.GetOrCreateParameter("Clouds.AngleSpeedFactor", 0);
  tree.GetOrCreateParameter("Camera.Earth.ObjectRadius", 0);
  tree.GetOrCreateParameter("Tuning.EnableDraw", 0);
  tree.GetOrCreateParameter("Demo.Offsets", 0);
  tree.GetOrCreateParameter("Demo.Scaled", 0);
  tree.GetOrCreateParameter("Demo.Tiny", 0);
  // Each open branch gets its own marker line, so opening both Camera and Camera.Earth writes two.
  tree.GetRoot().FindChildBranch("Camera")->SetOpen(true);
  tree.GetRoot().FindChildBranch("Camera")->FindChildBranch("Earth")->SetOpen(true);
  FindByName(tree, "Demo.Offsets")->SetOpen(true);
  FindByName(tree, "Demo.Scaled")->SetOpen(true);  // not a vector: no line

  // Declarations come out in the order they were read, followed by one "%name " line per open
  // node, trailing space included. Numbers are printed with six decimals, kind or precision in
  // parentheses as read, and a missing limit leaves its side of "<, >" empty.
  EXPECT_EQ(WriteTree(tree.GetRoot(), true),
            "Clouds.AngleSpeedFactor 0.500000 0.010000 <0.000000, 2.000000>\n"
            "#PowerManager.WaitTime 300.000000 (int)\n"
            "Camera.Earth.ObjectRadius 6400.000000 (-3)\n"
            "Tuning.EnableDraw 0.000000 (bool) {Off = 0.000000} {On = 1.000000}\n"
            "Demo.Offsets[] 1.000000; 2.500000; -3.000000\n"
            "Demo.Scaled 1.500000 100.000000 <, 4.000000>\n"
            "Demo.Tiny -0.250000 0.000000 <-1.000000, >\n"
            "%Camera \n"
            "%Camera.Earth \n"
            "%Demo.Offsets[] \n");
}

// In a locale whose decimal separator is a comma, the written numbers must still use a dot so the
// file reads back the same everywhere.
TEST(TuningFormat, NumbersAreWrittenWithADotInAnyLocale) {
  // The previous locale name is copied into a string because a later setlocale call may overwrite
  // the buffer it returned.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  // The test is skipped where the German locale is not installed.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale here";
  TuningControl tree;
  ReadInto(tree, "A 1.5 <0.25, 2>\n");
  tree.GetOrCreateParameter("A", 0);
  const std::string written = WriteTree(tree.GetRoot(), false);
  // The locale is restored before the check, so a failure does not leave it set for later tests.
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_EQ(written, "A 1.500000 <0.250000, 2.000000>\n");
}

// Reads a file, uses part of it as components would, writes it out and reads the text into a new
// tree. The two trees are compared with ExpectSameTree's allowances; a second round checks that
// the copy is stable.
TEST(TuningFormat, WhatIsWrittenReadsBackIntoTheSameTree) {
  TuningControl source;
  ReadInto(source,
           "A.B 1.25 0.001 <0, 2> {Low = 0.5} {High = 1.5}\n"
           "A.C[] 1; 2; 3\n"
           "A.Deep.Er 0.1234567 (3)\n"
           "#A.Hidden 4 (int)\n"
           "B 1 (bool)\n"
           "B.Sub.Int 12 0.01 <-5, 5> (int)\n"
           "C.Tiny 2 0.0000001\n"
           "C.Neg -7.5 <, -1>\n"
           "%A.Deep\n"
           "%A.C[]\n"
           "%B\n");
  // Some parameters are read by components, the others stay unused.
  source.GetOrCreateParameter("A.B", 0);
  source.GetOrCreateParameter("A.C", 0);
  source.GetOrCreateParameter("B", 0);
  source.GetOrCreateParameter("B.Sub.Int", 0);
  source.GetOrCreateParameter("C.Neg", 0);
  // This value differs from the file's -7.5, so the written value must be the current -3, not the
  // one read.
  source.SetParameterValue("C.Neg", -3);
  // A leaf that no file line declared is written as well and must come back in the copy.
  source.GetOrCreateParameter("D.Made", 0.3f);  // created by a component
  // Properties that no file line can give, set directly.
  FindByName(source, "B.Sub.Int")->m_Properties.m_PrecisionExponent = 4;

  // Open-marker lines are included, so A.Deep, A.C and B must come back open.
  const std::string written = WriteTree(source.GetRoot(), true);
  TuningControl copy;
  ReadInto(copy, written);
  ExpectSameTree(source.GetRoot(), copy.GetRoot(), "");
  EXPECT_EQ(FindByName(copy, "C.Neg")->m_Values[0].m_Value, -3.0f);  // the current value
  // C.Tiny was read with scale factor 0.0000001, exponent -7, which is written as 0.000000 and
  // lost.
  EXPECT_EQ(FindByName(copy, "C.Tiny")->m_Properties.m_ScaleExponent, 0);
  // A.Hidden was declared with '#' and never read, so it stays commented.
  EXPECT_TRUE(FindByName(copy, "A.Hidden")->IsCommented());

  // Written again, the copy gives the same text once used the same way.
  for (const char* name : {"A.B", "A.C", "B", "B.Sub.Int", "C.Neg", "D.Made"})
    copy.GetOrCreateParameter(name, 0);
  // The copy started with every leaf unused, and the same six leaves were read before this write,
  // so both trees must match again under the same allowances.
  TuningControl again;
  ReadInto(again, WriteTree(copy.GetRoot(), true));
  ExpectSameTree(copy.GetRoot(), again.GetRoot(), "");
}

// Lines of the program's own file and of the examples above, changed at
// random (fixed seed, so every run reads the same lines): characters of the
// grammar put in, taken out or repeated, pieces of lines joined, digits
// stretched into huge numbers and names into deep ones. Whatever the
// parser takes, the tree can then be counted, drawn, written and read back,
// and every line it writes is one the parser takes again.
TEST(TuningFormat, RandomLinesLeaveATreeThatWorks) {
  // The listed seeds cover each line kind, a malformed named value and an out-of-range precision.
  // The program's values file adds its own lines.
  std::vector<std::string> seeds = {
      "Clouds.AngleSpeedFactor 0.5 0.01 <0, 2>", "#PowerManager.WaitTime 300 (int)",
      "Camera.Earth.ObjectRadius 6400 (-3)", "Tuning.EnableDraw 0 (bool) {Off = 0} {On = 1}",
      "Demo.Offsets[] 1; 2.5; -3", "A.B 1.5 100 <, 4>", "%Camera.Earth", "%Demo.Offsets[]",
      "(Camera.Earth.ObjectRadius)", "// remark", "A.B 1 {x = 2} {1y = 3}", "A.B 1 (2147483648)"};
  // If the file cannot be opened, getline fails at once and only the listed seeds are used.
  std::ifstream values(std::string(QM_SOURCE_DIR) + "/content/values.txt");
  for (std::string line; std::getline(values, line);) seeds.push_back(line);

  // Characters that the edits put in: punctuation of the grammar, digits, exponent letters,
  // whitespace and a few name characters.
  const std::string grammar = "0123456789.;#%()<>,{}=[]-+eE \t/\\_aZ";
  std::mt19937 random(1789);
  // Returns 0 for n == 0 instead of taking a remainder by zero; otherwise it returns a value in
  // [0, n).
  auto pick = [&](size_t n) { return n ? static_cast<size_t>(random() % n) : 0; };

  TuningControl tree;
  for (int round = 0; round < 4000; ++round) {
    std::string line = seeds[pick(seeds.size())];
    // Between one and four edits per line.
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits; ++e) {
      // at ranges over [0, size], so an insertion can go at the end; a replacement there is
      // skipped.
      const size_t at = pick(line.size() + 1);
      switch (pick(7)) {
        case 0:  // a character of the grammar in place of another
          if (at < line.size()) line[at] = grammar[pick(grammar.size())];
          break;
        case 1:  // one put in
          line.insert(at, 1, grammar[pick(grammar.size())]);
          break;
        case 2:  // any byte put in
          line.insert(at, 1, static_cast<char>(random()));
          break;
        case 3:  // a piece taken out
          // Removes 0 to 5 characters; at the end of the line nothing is removed.
          line.erase(at, pick(6));
          break;
        case 4:  // a piece of another line joined in
        {
          const std::string& other = seeds[pick(seeds.size())];
          // The start can be other.size(), which gives an empty piece; a piece is at most 19
          // characters.
          line.insert(at, other.substr(pick(other.size() + 1), pick(20)));
          break;
        }
        case 5:  // digits stretched into a huge or tiny number
          // For example "999e350": up to 59 nines, an optional "e", then 0–399 or 0. Without "e"
          // the digits simply join the line.
          line.insert(at, std::string(pick(60), '9') + (pick(2) ? "e" : "") +
                              std::to_string(pick(2) ? pick(400) : 0));
          break;
        default:  // a name stretched deep
          // The depth is up to three times the limit plus a trailing dot, so most of these names
          // land past kMaxNameDepth.
          line.insert(at, DeepName(1 + pick(3 * TuningControl::kMaxNameDepth)) + ".");
          break;
      }
    }
    // The return is ignored; only the tree left behind is checked.
    tree.GetLoader().ParseLine(line);
  }

  // Some parameters read by components, as the program does.
  for (const auto& leaf : tree.GetRoot().GetLeaves()) tree.GetOrCreateParameter(leaf.first, 1);
  // Opening the root and selecting the loader's cursor path prepare the view before the lines are
  // counted.
  tree.GetRoot().SetOpen(true);
  tree.SelectViewPath(tree.GetLoader().GetCursorPath());
  // Every index below the line count must resolve to a view node once the cursor is set there.
  const int lines = tree.GetRoot().GetLineCount();
  EXPECT_GT(lines, 1);
  for (int line = 0; line < lines; ++line) {
    tree.SetCursorLine(line);
    tree.UpdateViewCursor();
    EXPECT_NE(tree.GetViewNode(), nullptr) << line;
  }
  // A text sink that draws nothing and returns the text size, so Draw can run without a renderer.
  struct NoText : TuningControl::CViewText {
    int AddTextUtf8(float, float, const std::string& text, const Ogre::ColourValue&, float, float,
                    float) override {
      return static_cast<int>(text.size());
    }
  } text;
  TuningControl::CViewStyle style;
  TuningControl::CDrawContext context;
  context.m_pText = &text;
  context.m_pStyle = &style;
  // Drawing from the root must advance the context's line counter once for each line that
  // GetLineCount reported.
  tree.GetRoot().Draw(context, "", 0);
  EXPECT_EQ(context.m_Line, lines);

  // Every written line must be accepted again, which ReadInto asserts, and a tree with nodes must
  // read back into a tree with nodes.
  const std::string written = WriteTree(tree.GetRoot(), true);
  TuningControl copy;
  ReadInto(copy, written);
  EXPECT_EQ(CountNodes(copy.GetRoot()) > 0, CountNodes(tree.GetRoot()) > 0);
}
