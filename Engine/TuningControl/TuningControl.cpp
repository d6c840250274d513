/*
 * Holds named float tuning parameters as a tree: a dotted name such as "a.b.c" is split into
 * branch segments ending in a leaf that holds one value or a vector, with a kind, limits,
 * precision and named values. Callers get, create and set parameters by name, and values are
 * clamped when stored; names deeper than kMaxNameDepth are kept in flat maps outside the tree. The
 * same tree drives a text view: line counting, line lookup, path lines and drawing all walk child
 * branches before leaves, so a line number means the same node everywhere. The tree is written to
 * a file as one line per leaf, plus "%" lines for open nodes. Callbacks linked to one to five
 * names sit in multimaps keyed by name and run when a value is set or passed through the change
 * handler.
 */
#include "Engine/TuningControl/TuningControl.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include <locale.h>

#include <OgreStringConverter.h>

#include "Engine/util/Log.h"
#include "shared/Format.h"

// Replaces every byte that isn't an ASCII letter, digit or underscore with an underscore, so "ship
// speed-1" becomes "ship_speed_1". Dots are replaced too, so the result is always a single path
// segment, and each byte of a multi-byte UTF-8 character becomes its own underscore.
std::string MakeParameterName(const std::string& text) {
  std::string result = text;
  for (char& c : result) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '_') c = '_';
  }
  return result;
}

namespace {

// Joins a path and a child's name. An empty prefix, as at the root, yields the bare name, so the
// root's children get no leading dot: ("", "a") gives "a", and ("a", "b") gives "a.b".
std::string ChildName(const std::string& prefix, const std::string& name) {
  return prefix.empty() ? name : prefix + "." + name;
}

// Drops the fraction before testing, so 0.9 and -0.9 count as zero while 1.2 and -1.0 count as
// non-zero; bool display and bool clamping both use this rule.
bool TruncatedNonZero(float value) { return std::trunc(value) != 0.0f; }

// The log line of a name refused for its depth; a name that long is cut.
void LogDeepName(const char* operation, const std::string& name) {
  // Only the first 200 characters are logged, followed by "...", so a very long name can't flood
  // the log.
  const size_t kShown = 200;
  const std::string shown = name.size() > kShown ? name.substr(0, kShown) + "..." : name;
  LogLine(FormatString("%s: parameter name deeper than %i levels: %s", operation,
                       static_cast<int>(TuningControl::kMaxNameDepth), shown.c_str()));
}

// Numbers are written in the C locale whatever the process's locale is, so
// that the reader's "." always separates the decimals.
class CLocaleScope {
 public:
  // If the C locale can't be created, m_C stays null and the thread keeps its current locale.
  // uselocale changes only the calling thread, so other threads' formatting is untouched.
  CLocaleScope() : m_C(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))) {
    if (m_C) m_Old = uselocale(m_C);
  }
  // Restores the thread's previous locale before freeing the C locale, because a locale must not
  // be freed while it is still in use.
  ~CLocaleScope() {
    if (!m_C) return;
    uselocale(m_Old);
    freelocale(m_C);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t m_C;
  // The locale in force before the constructor switched, restored by the destructor; it stays null
  // when no switch happened.
  locale_t m_Old = static_cast<locale_t>(0);
};

}  // namespace

// ---------------------------------------------------------------------------
// Values

int TuningControl::CParameterValue::FindNamedValue() const {
  // A value with no properties has no named values to match.
  if (!m_pProperties) return -1;
  // Half a step of the leaf's precision: with precision exponent -2 the tolerance is 0.005, so a
  // value of 1.003 matches a named value of 1.0 and 1.006 doesn't. The first named value within
  // tolerance wins.
  const double tolerance = 0.5 * std::pow(10.0, m_pProperties->m_PrecisionExponent);
  const std::vector<CNamedValue>& named = m_pProperties->m_NamedValues;
  for (size_t i = 0; i < named.size(); ++i) {
    if (std::fabs(static_cast<double>(m_Value) - static_cast<double>(named[i].m_Value)) < tolerance)
      return static_cast<int>(i);
  }
  return -1;
}

std::string TuningControl::CParameterValue::ToString() const {
  // A label set on the record itself takes precedence. Otherwise a record marked as labelled shows
  // the named value its number matches, or "--Undefined--" once the number has moved off every
  // named value.
  if (!m_Label.empty()) return m_Label;
  if (m_HasLabel) {
    const int index = FindNamedValue();
    if (index >= 0) return m_pProperties->m_NamedValues[index].m_Label;
    return "--Undefined--";
  }
  // A record without properties is formatted as a float.
  const int kind = m_pProperties ? m_pProperties->m_Kind : KIND_FLOAT;
  switch (kind) {
    case KIND_FLOAT:
      return Ogre::StringConverter::toString(m_Value, 6);
    case KIND_INT: {
      // Integers are shown truncated toward zero, so 2.9 shows "2" and -2.9 shows "-2". -0.4
      // truncates to -0.0, which the next line turns into 0.0 so that printf writes "0".
      double whole = std::trunc(static_cast<double>(m_Value));
      if (whole == 0.0) whole = 0.0;  // no "-0"
      return FormatString("%.0f", whole);
    }
    case KIND_BOOL:
      return TruncatedNonZero(m_Value) ? "true" : "false";
    default:
      return std::string();
  }
}

// ---------------------------------------------------------------------------
// Leaves

void TuningControl::CLeaf::SetDeclaration(const CLeafProperties& properties,
                                          const std::vector<float>& values) {
  // Integers can't keep negative scale or precision exponents, so negatives become 0; bools have
  // neither, so both are forced to 0. Write relies on these normalised exponents.
  m_Properties = properties;
  if (m_Properties.m_Kind == KIND_INT) {
    if (m_Properties.m_ScaleExponent < 0) m_Properties.m_ScaleExponent = 0;
    if (m_Properties.m_PrecisionExponent < 0) m_Properties.m_PrecisionExponent = 0;
  } else if (m_Properties.m_Kind == KIND_BOOL) {
    m_Properties.m_ScaleExponent = 0;
    m_Properties.m_PrecisionExponent = 0;
  }
  // Redeclaring replaces every value. Each record points back at this leaf's own m_Properties, so
  // the records stay valid only while this leaf stays where it is.
  m_Values.clear();
  for (float number : values) {
    CParameterValue record;
    record.m_DeclaredValue = number;
    record.m_Value = number;
    record.m_pProperties = &m_Properties;
    record.m_LabelsAllowed = true;
    // A declared value that already equals one of the named values, within half a precision step,
    // is displayed by that value's label.
    record.m_HasLabel = record.FindNamedValue() >= 0;
    m_Values.push_back(record);
  }
}

int TuningControl::CLeaf::GetLineCount() const {
  // An invisible leaf takes no lines, so line lookup, drawing and path lines all skip it.
  if (!IsVisible()) return 0;
  // An open vector shows a header line plus one line per element; a closed vector or a scalar
  // shows one line.
  if (m_Properties.m_Vector && m_Open) return 1 + static_cast<int>(m_Values.size());
  return 1;
}

TuningControl::CLineInfo TuningControl::CLeaf::FindLine(int line, const std::string& prefix) {
  CLineInfo info;
  info.m_pNode = this;
  info.m_ValueIndex = m_Properties.m_Vector ? line - 1 : 0;
  info.m_Name = prefix;
  return info;
}

std::string TuningControl::CLeaf::PropertiesText() const {
  std::string text;
  // Shows the limits as " <min, max>" with a missing side left empty, e.g. " <, 10>". It then adds
  // the kind for non-floats and each named value, giving e.g. " <0, 1> (bool) {off = 0}".
  if (m_Properties.m_HasMin || m_Properties.m_HasMax) {
    text += " <";
    if (m_Properties.m_HasMin) text += Ogre::StringConverter::toString(m_Properties.m_Min, 6);
    text += ", ";
    if (m_Properties.m_HasMax) text += Ogre::StringConverter::toString(m_Properties.m_Max, 6);
    text += ">";
  }
  if (m_Properties.m_Kind == KIND_BOOL) text += " (bool)";
  else if (m_Properties.m_Kind == KIND_INT) text += " (int)";
  for (const CNamedValue& named : m_Properties.m_NamedValues)
    text += " {" + named.m_Label + " = " + Ogre::StringConverter::toString(named.m_Value, 6) + "}";
  return text;
}

namespace {

// Draws one view line made of pieces, each after the previous one's width,
// when the line lies within the window around the cursor.
void DrawLine(TuningControl::CDrawContext& context, int depth, bool selected,
              const std::vector<std::string>& pieces) {
  // The line counter advances even when nothing is drawn, so every node keeps the same line number
  // whether or not it is on screen.
  const int line = context.m_Line++;
  const TuningControl::CViewStyle& style = *context.m_pStyle;
  if (!context.m_pText || std::abs(line - context.m_CursorLine) > style.m_LineWindow) return;
  const int first = std::max(0, context.m_CursorLine - style.m_LineWindow);
  float x = style.m_Left + style.m_Indent * static_cast<float>(depth);
  const float y = style.m_Top + style.m_LineHeight * static_cast<float>(line - first);
  Ogre::ColourValue colour = style.m_BaseColour;
  // The highlight is added to the base colour per channel and capped at 1, with alpha forced to 1.
  if (selected) {
    colour.r = std::min(1.0f, style.m_BaseColour.r + style.m_HighlightColour.r);
    colour.g = std::min(1.0f, style.m_BaseColour.g + style.m_HighlightColour.g);
    colour.b = std::min(1.0f, style.m_BaseColour.b + style.m_HighlightColour.b);
    colour.a = 1.0f;
  }
  for (const std::string& piece : pieces)
    x += static_cast<float>(context.m_pText->AddTextUtf8(x, y, piece, colour, style.m_TextSize, 0.0f, 0.0f));
}

}  // namespace

void TuningControl::CLeaf::Draw(CDrawContext& context, const std::string& name, int depth) const {
  if (!IsVisible()) return;
  // A vector's header shows its first element's value; a leaf without values shows an empty value.
  const std::string value = m_Values.empty() ? std::string() : m_Values.front().ToString();
  // A vector header is highlighted only when the selection is on the header itself (value index
  // below 0), not on one of its elements.
  const bool headerSelected = m_Selected && (!m_Properties.m_Vector || m_ViewValueIndex < 0);
  if (m_Properties.m_Vector) {
    DrawLine(context, depth, headerSelected,
             {m_Open ? "- " : "+ ", name, " = ", value, PropertiesText()});
    if (!m_Open) return;
    // Elements are drawn one level deeper, in order. Each is highlighted only when the leaf is
    // selected and the view value index equals its position.
    for (size_t i = 0; i < m_Values.size(); ++i) {
      const bool selected = m_Selected && m_ViewValueIndex == static_cast<int>(i);
      DrawLine(context, depth + 1, selected,
               {std::to_string(i), "] = ", m_Values[i].ToString()});
    }
  } else {
    DrawLine(context, depth, headerSelected, {name, " = ", value, PropertiesText()});
  }
}

void TuningControl::CLeaf::Write(FILE* file, const std::string& fullName) const {
  // Switches to the C locale before the first fprintf, so every %f in the line uses "." as the
  // decimal separator.
  const CLocaleScope cLocale;
  // A leaf that is commented, or wasn't used in this run, is written behind "#", so the file keeps
  // it but it reads back as commented.
  if (m_Properties.m_Commented || !m_Used) std::fprintf(file, "#");
  std::fprintf(file, "%s", fullName.c_str());
  if (m_Properties.m_Vector) std::fprintf(file, "[]");
  // Values are separated by "; ", so a vector of 1 and 2 writes " 1.000000; 2.000000".
  for (size_t i = 0; i < m_Values.size(); ++i)
    std::fprintf(file, i == 0 ? " %f" : "; %f", static_cast<double>(m_Values[i].m_Value));
  // The scale is written as the power of ten, not as the exponent: an exponent of 2 writes "
  // 100.000000", and an exponent of 0 writes nothing.
  if (m_Properties.m_ScaleExponent != 0)
    std::fprintf(file, " %f",
                 static_cast<double>(std::pow(10.0f, static_cast<float>(m_Properties.m_ScaleExponent))));
  if (m_Properties.m_HasMin || m_Properties.m_HasMax) {
    std::fprintf(file, " <");
    if (m_Properties.m_HasMin) std::fprintf(file, "%f", static_cast<double>(m_Properties.m_Min));
    std::fprintf(file, ", ");
    if (m_Properties.m_HasMax) std::fprintf(file, "%f", static_cast<double>(m_Properties.m_Max));
    std::fprintf(file, ">");
  }
  // A float writes its precision exponent in parentheses unless that exponent is -5, in which case
  // it gets no suffix. Bools and ints write their kind instead; SetDeclaration has already forced
  // their precision to 0.
  if (m_Properties.m_Kind == KIND_FLOAT && m_Properties.m_PrecisionExponent != -5)
    std::fprintf(file, " (%i)", m_Properties.m_PrecisionExponent);
  else if (m_Properties.m_Kind == KIND_BOOL)
    std::fprintf(file, " (bool)");
  else if (m_Properties.m_Kind == KIND_INT)
    std::fprintf(file, " (int)");
  for (const CNamedValue& named : m_Properties.m_NamedValues)
    std::fprintf(file, " {%s = %f}", named.m_Label.c_str(), static_cast<double>(named.m_Value));
  std::fprintf(file, "\n");
}

void TuningControl::CLeaf::WriteViewState(FILE* file, const std::string& fullName) const {
  // Records an open vector as "%name[] " so the view can reopen it; closed vectors and scalars
  // write nothing.
  if (m_Properties.m_Vector && m_Open) std::fprintf(file, "%%%s[] \n", fullName.c_str());
}

// ---------------------------------------------------------------------------
// Branches

TuningControl::CBranch* TuningControl::CBranch::FindChildBranch(const std::string& name) {
  // Linear search by exact name. The first match is returned, and children keep their creation
  // order.
  for (auto& child : m_Branches)
    if (child.first == name) return &child.second;
  return nullptr;
}

TuningControl::CLeaf* TuningControl::CBranch::FindChildLeaf(const std::string& name) {
  for (auto& child : m_Leaves)
    if (child.first == name) return &child.second;
  return nullptr;
}

TuningControl::CBranch& TuningControl::CBranch::GetOrCreateBranch(const std::string& name) {
  if (CBranch* found = FindChildBranch(name)) return *found;
  // A new branch is appended after the existing ones, so the line numbers of earlier children
  // don't move. Its depth is one more than its parent's, and the deep-name checks add to that
  // depth.
  m_Branches.emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                          std::forward_as_tuple());
  m_Branches.back().second.m_Depth = m_Depth + 1;
  return m_Branches.back().second;
}

TuningControl::CLeaf& TuningControl::CBranch::GetOrCreateLeaf(const std::string& name) {
  if (CLeaf* found = FindChildLeaf(name)) return *found;
  m_Leaves.emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                        std::forward_as_tuple());
  return m_Leaves.back().second;
}

TuningControl::CBranch& TuningControl::CBranch::GetOrCreateBranchPath(
    const std::vector<std::string>& segments) {
  CBranch* branch = this;
  for (const std::string& segment : segments) branch = &branch->GetOrCreateBranch(segment);
  return *branch;
}

TuningControl::CLeaf& TuningControl::CBranch::CreateLeafPath(
    const std::vector<std::string>& segments, const CLeafProperties& properties,
    const std::vector<float>& values) {
  CBranch* branch = this;
  for (size_t i = 0; i + 1 < segments.size(); ++i) branch = &branch->GetOrCreateBranch(segments[i]);
  // Every segment but the last becomes a branch, created as needed. An empty segment list creates
  // or reuses a leaf with an empty name directly in this branch.
  CLeaf& leaf = branch->GetOrCreateLeaf(segments.empty() ? std::string() : segments.back());
  // Redeclares even an existing leaf, replacing its properties and values.
  leaf.SetDeclaration(properties, values);
  return leaf;
}

int TuningControl::CBranch::GetLineCount() const {
  // A branch with no visible descendant takes no line; a closed branch takes only its own line.
  if (!IsVisible()) return 0;
  if (!m_Open) return 1;
  int count = 1;
  for (const auto& child : m_Branches) count += child.second.GetLineCount();
  for (const auto& child : m_Leaves) count += child.second.GetLineCount();
  return count;
}

TuningControl::CLineInfo TuningControl::CBranch::FindLine(int line, const std::string& prefix) {
  if (line == 0) {
    CLineInfo info;
    info.m_pNode = this;
    // Index -1 marks a branch line, which has no value.
    info.m_ValueIndex = -1;
    info.m_Name = prefix;
    return info;
  }
  int running = 1;
  for (auto& child : m_Branches) {
    const int count = child.second.GetLineCount();
    if (line >= running && line < running + count)
      return child.second.FindLine(line - running, ChildName(prefix, child.first));
    running += count;
  }
  for (auto& child : m_Leaves) {
    const int count = child.second.GetLineCount();
    if (line >= running && line < running + count)
      return child.second.FindLine(line - running, ChildName(prefix, child.first));
    running += count;
  }
  // A line past this branch's last line yields an empty CLineInfo.
  return CLineInfo();
}

void TuningControl::CBranch::Draw(CDrawContext& context, const std::string& name, int depth) const {
  if (!IsVisible()) return;
  DrawLine(context, depth, m_Selected, {m_Open ? "- " : "+ ", name});
  if (!m_Open) return;
  for (const auto& child : m_Branches) child.second.Draw(context, child.first, depth + 1);
  for (const auto& child : m_Leaves) child.second.Draw(context, child.first, depth + 1);
}

// Writes leaves only, in branch-then-leaf order, each with its full dotted name; branches get no
// line of their own.
void TuningControl::CBranch::Write(FILE* file, const std::string& fullName) const {
  for (const auto& child : m_Branches) child.second.Write(file, ChildName(fullName, child.first));
  for (const auto& child : m_Leaves) child.second.Write(file, ChildName(fullName, child.first));
}

void TuningControl::CBranch::WriteViewState(FILE* file, const std::string& fullName) const {
  // The root's empty name is never written. Each other open branch writes "%name " so the view can
  // reopen it.
  if (m_Open && !fullName.empty()) std::fprintf(file, "%%%s \n", fullName.c_str());
  for (const auto& child : m_Branches)
    child.second.WriteViewState(file, ChildName(fullName, child.first));
  for (const auto& child : m_Leaves)
    child.second.WriteViewState(file, ChildName(fullName, child.first));
}

bool TuningControl::CBranch::IsCommented() const {
  // The root is never commented. Any other branch is commented when every descendant is, which
  // also holds for a branch with no children at all.
  if (m_Root) return false;
  for (const auto& child : m_Branches)
    if (!child.second.IsCommented()) return false;
  for (const auto& child : m_Leaves)
    if (!child.second.IsCommented()) return false;
  return true;
}

bool TuningControl::CBranch::IsVisible() const {
  // A non-root branch is visible only through a visible descendant, so an empty branch is hidden
  // while the root is always shown.
  if (m_Root) return true;
  for (const auto& child : m_Branches)
    if (child.second.IsVisible()) return true;
  for (const auto& child : m_Leaves)
    if (child.second.IsVisible()) return true;
  return false;
}

// Same rule as IsVisible: a branch counts as used when any descendant is used, and the root always
// counts as used.
bool TuningControl::CBranch::IsUsed() const {
  if (m_Root) return true;
  for (const auto& child : m_Branches)
    if (child.second.IsUsed()) return true;
  for (const auto& child : m_Leaves)
    if (child.second.IsUsed()) return true;
  return false;
}

// Reaches each leaf below; a branch sets no flag of its own here.
void TuningControl::CBranch::SetCommented() {
  for (auto& child : m_Branches) child.second.SetCommented();
  for (auto& child : m_Leaves) child.second.SetCommented();
}

void TuningControl::CBranch::SetShown(bool shown) {
  for (auto& child : m_Branches) child.second.SetShown(shown);
  for (auto& child : m_Leaves) child.second.SetShown(shown);
}

void TuningControl::CBranch::OpenPath(const std::vector<std::string>& segments) {
  OpenPath(segments, 0);
}

void TuningControl::CBranch::OpenPath(const std::vector<std::string>& segments, size_t first) {
  // Opens each branch along the path in turn and stops silently at the first name that isn't a
  // child branch, so a leaf name opens nothing.
  if (first >= segments.size()) return;
  CBranch* child = FindChildBranch(segments[first]);
  if (!child) return;
  child->SetOpen(true);
  child->OpenPath(segments, first + 1);
}

int TuningControl::CBranch::GetPathLine(const std::vector<std::string>& segments) const {
  return GetPathLine(segments, 0);
}

int TuningControl::CBranch::GetPathLine(const std::vector<std::string>& segments,
                                        size_t first) const {
  if (first >= segments.size()) return 0;
  const std::string& name = segments[first];
  int running = 0;
  for (const auto& child : m_Branches) {
    if (child.first == name) {
      if (!child.second.IsVisible()) return INT_MIN;
      return running + 1 + child.second.GetPathLine(segments, first + 1);
    }
    // Skipped siblings add their own line counts, so the result depends on which branches are open
    // at the time.
    running += child.second.GetLineCount();
  }
  // A leaf has no children, so a name with segments still left after it can only be a branch;
  // otherwise the path is refused.
  if (segments.size() - first > 1) return INT_MIN;
  for (const auto& child : m_Leaves) {
    if (child.first == name) return child.second.IsVisible() ? running + 1 : INT_MIN;
    running += child.second.GetLineCount();
  }
  return 0;
}

void TuningControl::CBranch::ClearSelection() {
  // Clears the flag on every node below, so after UpdateViewCursor sets its own choice at most one
  // node is selected.
  m_Selected = false;
  for (auto& child : m_Branches) child.second.ClearSelection();
  for (auto& child : m_Leaves) child.second.m_Selected = false;
}

// ---------------------------------------------------------------------------
// Path resolver

bool TuningControl::CPathResolver::Split(const std::string& name) {
  // Splits at every dot and keeps empty segments: "a..b" gives "a", "", "b", and "" gives one
  // empty segment. At least one segment is always pushed, so the result is always true.
  m_Segments.clear();
  size_t start = 0;
  for (;;) {
    const size_t dot = name.find('.', start);
    if (dot == std::string::npos) {
      m_Segments.push_back(name.substr(start));
      break;
    }
    m_Segments.push_back(name.substr(start, dot - start));
    start = dot + 1;
  }
  return !m_Segments.empty();
}

TuningControl::CLeaf& TuningControl::CPathResolver::DetachedLeaf(const std::string& name,
                                                                  float value) {
  // A name deeper than kMaxNameDepth is kept in a flat map keyed by the whole name, outside the
  // tree, so no branch walk draws or writes it. The depth is logged only when the leaf is first
  // created.
  auto found = m_Detached.find(name);
  if (found != m_Detached.end()) return found->second;
  LogDeepName(__PRETTY_FUNCTION__, name);
  CLeaf& leaf = m_Detached.emplace(std::piecewise_construct, std::forward_as_tuple(name),
                                   std::forward_as_tuple())
                    .first->second;
  // A new detached leaf gets default properties with the given value as its only value; an
  // existing one keeps its value.
  leaf.SetDeclaration(CLeafProperties(), {value});
  return leaf;
}

TuningControl::CLeaf& TuningControl::CPathResolver::FindOrCreateLeaf(const std::string& name) {
  // Splits into m_Segments, which callers such as GetOrCreateParameter also read back through
  // GetSegments.
  Split(name);
  if (m_Segments.size() > kMaxNameDepth) {
    CLeaf& leaf = DetachedLeaf(name, 0.0f);
    leaf.m_Used = true;
    leaf.m_Properties.m_Commented = false;
    return leaf;
  }
  CBranch* branch = m_pRoot;
  for (size_t i = 0; i + 1 < m_Segments.size(); ++i)
    branch = &branch->GetOrCreateBranch(m_Segments[i]);
  CLeaf& leaf = branch->GetOrCreateLeaf(m_Segments.back());
  // An existing leaf with values is reused and marked used and uncommented. A fresh or empty leaf
  // is declared with a single value 0 and returned unmarked, leaving marking and storing to the
  // caller.
  if (!leaf.m_Values.empty()) {
    leaf.m_Used = true;
    leaf.m_Properties.m_Commented = false;
    return leaf;
  }
  leaf.SetDeclaration(CLeafProperties(), {0.0f});
  return leaf;
}

// ---------------------------------------------------------------------------
// The tree

TuningControl::TuningControl()
    : m_pLoader(), m_pPathResolver(), m_Root(true) {
  // The loader and the path resolver both receive the address of m_Root, so all three work on the
  // same tree.
  m_pLoader = std::make_unique<CStructLoader>(&m_Root);
  m_pPathResolver = std::make_unique<CPathResolver>(&m_Root);
}

TuningControl::~TuningControl() = default;

// Applies the minimum, then the maximum, then the bool rule. With limits 0 and 10, 12 becomes 10;
// for a bool, 0.6 truncates to 0 and becomes 0, while -1.2 becomes 1.
float TuningControl::ClampValue(const CLeafProperties& properties, float value) {
  if (properties.m_HasMin && properties.m_Min > value) value = properties.m_Min;
  if (properties.m_HasMax && value > properties.m_Max) value = properties.m_Max;
  if (properties.m_Kind == KIND_BOOL) value = TruncatedNonZero(value) ? 1.0f : 0.0f;
  return value;
}

// CLeaf::Write writes a marked leaf without "#".
void TuningControl::Mark(CLeaf& leaf) {
  leaf.m_Used = true;
  leaf.m_Properties.m_Commented = false;
}

void TuningControl::StoreValue(CLeaf& leaf, float value) {
  // Only the first value is set, so the leaf must have at least one; the other elements of a
  // vector are left alone.
  leaf.m_Values.front().m_Value = ClampValue(leaf.m_Properties, value);
}

TuningControl::CParameterValue& TuningControl::GetOrCreateParameter(const std::string& name,
                                                                    float defaultValue) {
  // Splits once into the resolver's segments, which the depth check and FindLeaf below read back.
  m_pPathResolver->Split(name);
  if (m_pPathResolver->GetSegments().size() > kMaxNameDepth) {
    CLeaf& leaf = m_pPathResolver->DetachedLeaf(name, defaultValue);
    Mark(leaf);
    return leaf.m_Values.front();
  }
  // An existing parameter keeps its stored value and the default is ignored. FindLeaf must run
  // before FindOrCreateLeaf, which would create the leaf and hide the difference.
  if (FindLeaf(&m_Root, m_pPathResolver->GetSegments())) {
    CLeaf& leaf = m_pPathResolver->FindOrCreateLeaf(name);
    Mark(leaf);
    return leaf.m_Values.front();
  }
  // A new parameter starts at the default, clamped by ClampValue.
  CLeaf& leaf = m_pPathResolver->FindOrCreateLeaf(name);
  StoreValue(leaf, defaultValue);
  Mark(leaf);
  return leaf.m_Values.front();
}

bool TuningControl::HasParameter(const std::string& name) {
  m_pPathResolver->Split(name);
  // Looks only in the tree and creates nothing.
  return FindLeaf(&m_Root, m_pPathResolver->GetSegments()) != nullptr;
}

void TuningControl::SetParameterValue(const std::string& name, float value) {
  // Creates the parameter if needed and stores the clamped value before notifying, so multi-value
  // links, which read the tree, see the new value.
  CLeaf& leaf = m_pPathResolver->FindOrCreateLeaf(name);
  StoreValue(leaf, value);
  Mark(leaf);
  NotifyLinks(name, value);
}

TuningControl::CLeaf* TuningControl::FindLeaf(CBranch* start,
                                              const std::vector<std::string>& segments) {
  // Walks existing branches only and creates nothing; a null start or an empty name list finds
  // nothing.
  if (!start || segments.empty()) return nullptr;
  CBranch* branch = start;
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    branch = branch->FindChildBranch(segments[i]);
    if (!branch) return nullptr;
  }
  return branch->FindChildLeaf(segments.back());
}

TuningControl::CBranch& TuningControl::GetOrCreateBranch(const std::string& path) {
  m_pPathResolver->Split(path);
  // A path deeper than kMaxNameDepth gets a branch held in m_DetachedBranches under its full path,
  // logged once on creation. A shallower path creates any missing branches from the root.
  if (m_pPathResolver->GetSegments().size() > kMaxNameDepth) {
    auto found = m_DetachedBranches.find(path);
    if (found != m_DetachedBranches.end()) return found->second;
    LogDeepName(__PRETTY_FUNCTION__, path);
    return m_DetachedBranches
        .emplace(std::piecewise_construct, std::forward_as_tuple(path), std::forward_as_tuple())
        .first->second;
  }
  return m_Root.GetOrCreateBranchPath(m_pPathResolver->GetSegments());
}

namespace {

std::vector<std::string> SplitName(const std::string& name) {
  // A resolver with no root serves only to split the name, so the shared m_pPathResolver's
  // segments are left untouched.
  TuningControl::CPathResolver resolver(nullptr);
  resolver.Split(name);
  return resolver.GetSegments();
}

}  // namespace

TuningControl::CParameterValue& TuningControl::GetOrCreateParameterIn(float defaultValue,
                                                                      CBranch* branch,
                                                                      const std::string& name) {
  // A null branch has nowhere to hold the leaf: the root takes its place.
  CBranch* start = branch ? branch : &m_Root;
  const std::vector<std::string> segments = SplitName(name);
  // The depth counts from the start branch: a branch at depth 3 with the name "a.b" gives 5, which
  // is compared with kMaxNameDepth.
  if (start->GetDepth() + segments.size() > kMaxNameDepth) {
    CLeaf& leaf = m_pPathResolver->DetachedLeaf(name, defaultValue);
    Mark(leaf);
    return leaf.m_Values.front();
  }
  CBranch* walk = start;
  for (size_t i = 0; i + 1 < segments.size(); ++i) walk = &walk->GetOrCreateBranch(segments[i]);
  CLeaf& leaf = walk->GetOrCreateLeaf(segments.back());
  // A new leaf is declared with the default as given, without ClampValue; an existing leaf keeps
  // its value.
  if (leaf.m_Values.empty()) leaf.SetDeclaration(CLeafProperties(), {defaultValue});
  Mark(leaf);
  return leaf.m_Values.front();
}

bool TuningControl::HasParameterIn(CBranch* branch, const std::string& name) {
  // Unlike the other In methods, a null branch isn't replaced by the root here: it finds nothing.
  if (!branch) return false;
  return FindLeaf(branch, SplitName(name)) != nullptr;
}

void TuningControl::SetParameterIn(float value, CBranch* branch, const std::string& name) {
  CBranch* start = branch ? branch : &m_Root;
  const std::vector<std::string> segments = SplitName(name);
  CLeaf* target = nullptr;
  if (start->GetDepth() + segments.size() > kMaxNameDepth) {
    target = &m_pPathResolver->DetachedLeaf(name, value);
  } else {
    CBranch* walk = start;
    for (size_t i = 0; i + 1 < segments.size(); ++i) walk = &walk->GetOrCreateBranch(segments[i]);
    target = &walk->GetOrCreateLeaf(segments.back());
  }
  CLeaf& leaf = *target;
  // A leaf without values is declared first, so StoreValue has a first value to write, and the
  // value is then clamped. No change handler or link is called here, unlike in SetParameterValue.
  if (leaf.m_Values.empty()) leaf.SetDeclaration(CLeafProperties(), {value});
  StoreValue(leaf, value);
  Mark(leaf);
}

// ---------------------------------------------------------------------------
// View state

void TuningControl::SelectViewPath(const std::vector<std::string>& segments) {
  if (!segments.empty()) {
    // Opens every branch above the target (all segments but the last) before counting, so the
    // target has a line. An INT_MIN result is clamped to 0 by UpdateViewCursor.
    m_Root.OpenPath(std::vector<std::string>(segments.begin(), segments.end() - 1));
    m_CursorLine = m_Root.GetPathLine(segments);
  }
  UpdateViewCursor();
}

void TuningControl::UpdateViewCursor() {
  m_Root.ClearSelection();
  // Keeps the cursor within the visible lines. A line count of 0 gives last = -1, and the cursor
  // then ends at 0.
  const int last = m_Root.GetLineCount() - 1;
  if (m_CursorLine > last) m_CursorLine = last;
  if (m_CursorLine < 0) m_CursorLine = 0;
  CLineInfo info = m_Root.FindLine(m_CursorLine, std::string());
  m_pViewNode = info.m_pNode;
  m_ViewValueIndex = info.m_ValueIndex;
  m_ViewName = info.m_Name;
  // A line out of range yields no node, leaving nothing selected.
  if (!m_pViewNode) return;
  m_pViewNode->m_Selected = true;
  // A node whose type is 1 is handled as a leaf and learns which of its value lines is selected;
  // Draw uses that to highlight either the header or one element.
  if (m_pViewNode->GetType() == 1)
    static_cast<CLeaf*>(m_pViewNode)->m_ViewValueIndex = info.m_ValueIndex;
}

// ---------------------------------------------------------------------------
// Links

float TuningControl::ReadLinkedValue(const std::string& name) {
  // Reading a linked value creates the parameter at 0 if it is missing and marks it used, so a
  // link's parameters are written uncommented.
  CLeaf& leaf = m_pPathResolver->FindOrCreateLeaf(name);
  Mark(leaf);
  return leaf.m_Values.front().m_Value;
}

TuningControl::LinkId1 TuningControl::AddLink(const std::string& name, const Callback1& callback) {
  // Links live in a multimap keyed by name, so several callbacks may share one name. The callback
  // runs once immediately with the current value.
  LinkId1 id = m_Links1.insert(std::make_pair(name, callback));
  const float value = ReadLinkedValue(name);
  callback(value);
  return id;
}

TuningControl::LinkId2 TuningControl::AddLink(const std::string& name1, const std::string& name2,
                                              const Callback2& callback) {
  const Link2 link(callback, name1, name2);
  LinkId2 ids;
  // The same link is stored under each of its names, so a change to either name fires it, and
  // removing it takes both ids. A name given twice is stored twice and fires twice.
  ids.push_back(m_Links2.insert(std::make_pair(name1, link)));
  ids.push_back(m_Links2.insert(std::make_pair(name2, link)));
  // The values are read after registration, and the callback gets them in the order the names were
  // given.
  const float v1 = ReadLinkedValue(name1);
  const float v2 = ReadLinkedValue(name2);
  callback(v1, v2);
  return ids;
}

TuningControl::LinkId3 TuningControl::AddLink(const std::string& name1, const std::string& name2,
                                              const std::string& name3, const Callback3& callback) {
  const Link3 link(callback, name1, name2, name3);
  LinkId3 ids;
  // Same pattern as the two-name form: one entry per name.
  for (const std::string* name : {&name1, &name2, &name3})
    ids.push_back(m_Links3.insert(std::make_pair(*name, link)));
  const float v1 = ReadLinkedValue(name1);
  const float v2 = ReadLinkedValue(name2);
  const float v3 = ReadLinkedValue(name3);
  callback(v1, v2, v3);
  return ids;
}

TuningControl::LinkId4 TuningControl::AddLink(const std::string& name1, const std::string& name2,
                                              const std::string& name3, const std::string& name4,
                                              const Callback4& callback) {
  const Link4 link(callback, name1, name2, name3, name4);
  LinkId4 ids;
  for (const std::string* name : {&name1, &name2, &name3, &name4})
    ids.push_back(m_Links4.insert(std::make_pair(*name, link)));
  const float v1 = ReadLinkedValue(name1);
  const float v2 = ReadLinkedValue(name2);
  const float v3 = ReadLinkedValue(name3);
  const float v4 = ReadLinkedValue(name4);
  callback(v1, v2, v3, v4);
  return ids;
}

TuningControl::LinkId5 TuningControl::AddLink(const std::string& name1, const std::string& name2,
                                              const std::string& name3, const std::string& name4,
                                              const std::string& name5, const Callback5& callback) {
  const Link5 link(callback, name1, name2, name3, name4, name5);
  LinkId5 ids;
  for (const std::string* name : {&name1, &name2, &name3, &name4, &name5})
    ids.push_back(m_Links5.insert(std::make_pair(*name, link)));
  const float v1 = ReadLinkedValue(name1);
  const float v2 = ReadLinkedValue(name2);
  const float v3 = ReadLinkedValue(name3);
  const float v4 = ReadLinkedValue(name4);
  const float v5 = ReadLinkedValue(name5);
  callback(v1, v2, v3, v4, v5);
  return ids;
}

// Erasing by the iterator AddLink returned removes exactly that registration, even when others
// share its name.
void TuningControl::RemoveLink(const LinkId1& id) { m_Links1.erase(id); }

void TuningControl::RemoveLinks(const LinkId2& ids) {
  for (const auto& id : ids) m_Links2.erase(id);
}

void TuningControl::RemoveLinks(const LinkId3& ids) {
  for (const auto& id : ids) m_Links3.erase(id);
}

void TuningControl::RemoveLinks(const LinkId4& ids) {
  for (const auto& id : ids) m_Links4.erase(id);
}

void TuningControl::RemoveLinks(const LinkId5& ids) {
  for (const auto& id : ids) m_Links5.erase(id);
}

// Fires every multi-value link registered under the name. Each link's tuple holds the callback
// first, then its names. Every value is read fresh from the tree, so a link sees the current value
// of each of its parameters, not just the one that changed.
void TuningControl::CallLinks2to5(const std::string& name) {
  {
    const auto end = m_Links2.upper_bound(name);
    for (auto it = m_Links2.lower_bound(name); it != end; ++it) {
      const Link2& link = it->second;
      const float v1 = ReadLinkedValue(std::get<1>(link));
      const float v2 = ReadLinkedValue(std::get<2>(link));
      std::get<0>(link)(v1, v2);
    }
  }
  {
    const auto end = m_Links3.upper_bound(name);
    for (auto it = m_Links3.lower_bound(name); it != end; ++it) {
      const Link3& link = it->second;
      const float v1 = ReadLinkedValue(std::get<1>(link));
      const float v2 = ReadLinkedValue(std::get<2>(link));
      const float v3 = ReadLinkedValue(std::get<3>(link));
      std::get<0>(link)(v1, v2, v3);
    }
  }
  {
    const auto end = m_Links4.upper_bound(name);
    for (auto it = m_Links4.lower_bound(name); it != end; ++it) {
      const Link4& link = it->second;
      const float v1 = ReadLinkedValue(std::get<1>(link));
      const float v2 = ReadLinkedValue(std::get<2>(link));
      const float v3 = ReadLinkedValue(std::get<3>(link));
      const float v4 = ReadLinkedValue(std::get<4>(link));
      std::get<0>(link)(v1, v2, v3, v4);
    }
  }
  {
    const auto end = m_Links5.upper_bound(name);
    for (auto it = m_Links5.lower_bound(name); it != end; ++it) {
      const Link5& link = it->second;
      const float v1 = ReadLinkedValue(std::get<1>(link));
      const float v2 = ReadLinkedValue(std::get<2>(link));
      const float v3 = ReadLinkedValue(std::get<3>(link));
      const float v4 = ReadLinkedValue(std::get<4>(link));
      const float v5 = ReadLinkedValue(std::get<5>(link));
      std::get<0>(link)(v1, v2, v3, v4, v5);
    }
  }
}

void TuningControl::NotifyLinks(const std::string& name, float value) {
  float copy = value;
  // The change handler gets a copy it may change. That copy goes to the single-value links but
  // isn't stored, while multi-value links read the stored values.
  if (m_pChangeHandler) m_pChangeHandler->OnChange(this, name, &copy);
  const auto end = m_Links1.upper_bound(name);
  for (auto it = m_Links1.lower_bound(name); it != end; ++it) it->second(copy);
  CallLinks2to5(name);
}

void TuningControl::ApplyChangeHandler(const std::string& name) {
  if (m_pChangeHandler) {
    // The handler sees the stored value. Its change is stored, clamped, only when it differs by
    // more than a small absolute threshold, so rounding noise doesn't rewrite the value.
    const float stored = ReadLinkedValue(name);
    float copy = stored;
    m_pChangeHandler->OnChange(this, name, &copy);
    if (std::fabs(copy - stored) > 1.1920929e-7f) {
      CLeaf& leaf = m_pPathResolver->FindOrCreateLeaf(name);
      StoreValue(leaf, copy);
    }
  }
  const auto end = m_Links1.upper_bound(name);
  // Single-value links then receive the stored value read again, so they see the clamped result
  // rather than the handler's raw copy.
  for (auto it = m_Links1.lower_bound(name); it != end; ++it) it->second(ReadLinkedValue(name));
  CallLinks2to5(name);
}
