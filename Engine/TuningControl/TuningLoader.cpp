// Reading tuning files: the line grammar, its actions, and loading and
// reloading whole files through the engine's resource system.
#include <cfloat>
#include <cmath>
#include <regex>

#include "Engine/util/Log.h"

#include <boost/spirit/include/classic_chset.hpp>
#include <boost/spirit/include/classic_core.hpp>

#include <OgreException.h>
#include <OgreLogManager.h>
#include <OgreResourceGroupManager.h>

#include "Engine/TuningControl/TuningControl.h"
#include "shared/Format.h"

namespace sc = boost::spirit::classic;

namespace {

// The longest line a reload matches against its filter. std::regex matches
// recursively, a few frames for every character, so a damaged file's line of
// a hundred thousand characters would overflow the stack; the program's own
// lines are under a hundred characters.
const size_t kMaxFilteredLine = 4096;

// Rebuilds a dotted name from parsed segments: {"Camera","Earth"} gives "Camera.Earth", and no
// segments give an empty string.
std::string JoinSegments(const std::vector<std::string>& segments) {
  std::string name;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) name += '.';
    name += segments[i];
  }
  return name;
}

}  // namespace

// One line of a tuning file, parsed phrase by phrase with blanks skipped
// between tokens; the actions fill the loader's pending declaration as their
// parts match and are not undone when a later part fails.
struct TuningControl::CStructLoader::Grammar {
  using Rule = sc::rule<sc::phrase_scanner_t>;

  Rule segment, identifier, path, name, values, limits, kindOrPrecision, namedValue, lineEnd,
      declaration, openMarker, cursorLine, comment, line;

  explicit Grammar(CStructLoader& loader) {
    using Iterator = const char*;
    // Every action writes through this pointer; the grammar is owned by the loader and never
    // outlives it.
    CStructLoader* self = &loader;

    // Letters and digits are ASCII only, whatever the locale.
    const sc::chset<char> wordChar("a-zA-Z0-9_");
    const sc::chset<char> wordStart("a-zA-Z_");

    auto onCommented = [self](char) { self->m_PendingProperties.m_Commented = true; };
    auto onSegment = [self](Iterator first, Iterator last) {
      self->m_PendingSegments.emplace_back(first, last);
    };
    auto onVector = [self](Iterator, Iterator) { self->m_PendingProperties.m_Vector = true; };
    auto onValue = [self](double value) { self->AddValue(value); };
    auto onScale = [self](double factor) { self->SetScale(factor); };
    auto onMin = [self](double value) {
      self->m_PendingProperties.m_Min = self->ToFloat(value);
      self->m_PendingProperties.m_HasMin = true;
    };
    auto onMax = [self](double value) {
      self->m_PendingProperties.m_Max = self->ToFloat(value);
      self->m_PendingProperties.m_HasMax = true;
    };
    auto onKind = [self](Iterator first, Iterator last) {
      self->SetKindWord(std::string(first, last));
    };
    auto onPrecision = [self](int precision) {
      self->m_PendingProperties.m_PrecisionExponent = precision;
    };
    auto onLabel = [self](Iterator first, Iterator last) {
      self->m_PendingLabel.assign(first, last);
    };
    auto onNamedValue = [self](double value) {
      CNamedValue named;
      named.m_Label = self->m_PendingLabel;
      named.m_Value = self->ToFloat(value);
      self->m_PendingProperties.m_NamedValues.push_back(named);
    };
    auto onDeclaration = [self](Iterator, Iterator) { self->ApplyDeclaration(); };
    auto onOpenStart = [self](char) {
      self->m_PendingSegments.clear();
      self->m_PendingProperties.m_Vector = false;
    };
    auto onOpenMarker = [self](Iterator, Iterator) { self->ApplyOpenMarker(); };
    // A cursor line only records its path; LoadFromFile selects that path after the whole file is
    // read.
    auto onCursor = [self](Iterator, Iterator) {
      if (self->RefuseDeepName()) return;
      self->m_CursorPath = self->m_PendingSegments;
      self->m_LastLineKind = LINE_CURSOR;
    };
    auto onComment = [self](Iterator, Iterator) { self->m_LastLineKind = LINE_COMMENT; };

    // lexeme_d stops blank skipping inside a segment. A segment may begin with a digit, unlike an
    // identifier.
    segment = sc::lexeme_d[+wordChar][onSegment];
    identifier = sc::lexeme_d[wordStart >> *wordChar];
    path = segment >> *(sc::ch_p('.') >> segment);
    name = path >> !sc::str_p("[]")[onVector];
    // Values are joined by ';', as in "1;2;3"; a second number after a blank is the scale, not
    // another value.
    values = sc::real_p[onValue] >> *(sc::ch_p(';') >> sc::real_p[onValue]);
    // Either bound may be left out: "<0,10>", "<,10>" and "<0,>" all match, and only a bound that
    // is given gets set.
    limits = sc::ch_p('<') >> !sc::real_p[onMin] >> sc::ch_p(',') >> !sc::real_p[onMax] >>
             sc::ch_p('>');
    // The identifier is tried first; a number such as "(-3)" cannot start one, so it falls to
    // int_p as a precision exponent.
    kindOrPrecision =
        sc::ch_p('(') >> (identifier[onKind] | sc::int_p[onPrecision]) >> sc::ch_p(')');
    namedValue = sc::ch_p('{') >> identifier[onLabel] >> sc::ch_p('=') >>
                 sc::real_p[onNamedValue] >> sc::ch_p('}');
    lineEnd = sc::str_p("\r\n") | sc::ch_p('\r') | sc::ch_p('\n') | sc::end_p;
    // Example: "# Sun.Speed 0.5 1000 <0,1> (-3) {Slow=0.1}" is commented and has value 0.5, scale
    // exponent 3, limits 0 and 1, precision exponent -3 and one named value. ApplyDeclaration runs
    // only when the whole sequence matches.
    declaration = (!sc::ch_p('#')[onCommented] >> name >> values >> !sc::real_p[onScale] >>
                   !limits >> !kindOrPrecision >> *namedValue >> !lineEnd)[onDeclaration];
    openMarker = (sc::ch_p('%')[onOpenStart] >> name)[onOpenMarker];
    cursorLine = (sc::ch_p('(') >> path >> sc::ch_p(')'))[onCursor];
    comment = ((sc::ch_p('/') | sc::ch_p(';') | sc::ch_p('\\')) >> *sc::anychar_p)[onComment];
    line = declaration | openMarker | cursorLine | comment;
  }
};

TuningControl::CStructLoader::CStructLoader(CBranch* root)
    : m_pRoot(root), m_pGrammar(std::make_unique<Grammar>(*this)) {}

TuningControl::CStructLoader::~CStructLoader() = default;

// Runs at the start of every non-empty line and after each applied declaration, so one line's
// parts never carry into the next. The cursor path and the last declared name are kept.
void TuningControl::CStructLoader::ResetPending() {
  m_PendingProperties = CLeafProperties();
  m_PendingValues.clear();
  m_PendingSegments.clear();
  m_Refused = false;
}

// A NaN also fails the comparison. For example, 1e39 sets m_Refused and yields 0, and ParseLine
// then reports the line as failed.
float TuningControl::CStructLoader::ToFloat(double value) {
  // Beyond the largest float (or not a number) the conversion has no
  // defined result.
  if (!(std::fabs(value) <= static_cast<double>(FLT_MAX))) {
    m_Refused = true;
    return 0.0f;
  }
  return static_cast<float>(value);
}

bool TuningControl::CStructLoader::RefuseDeepName() {
  // Also reports a refusal that ToFloat made earlier, so a declaration with an out-of-range number
  // is not applied either.
  if (m_PendingSegments.size() > kMaxNameDepth) m_Refused = true;
  return m_Refused;
}

bool TuningControl::CStructLoader::ParseLine(const std::string& text) {
  m_LastLineKind = LINE_NONE;
  // An empty line succeeds without being parsed and without touching the pending state.
  if (text.empty() || text[0] == '\n' || text[0] == '\r') {
    m_LastLineKind = LINE_EMPTY;
    return true;
  }
  ResetPending();
  const char* first = text.data();
  const char* last = first + text.size();
  // A matching prefix is enough for a hit: in "A 1 junk" the declaration ends after "1", and
  // "junk" is left unread.
  const sc::parse_info<const char*> info = sc::parse(first, last, m_pGrammar->line, sc::space_p);
  // A refused line matched the grammar but changed nothing.
  if (!info.hit || m_Refused) {
    m_LastLineKind = LINE_NONE;
    return false;
  }
  return true;
}

void TuningControl::CStructLoader::AddValue(double value) {
  // Without "[]", each further ';' value replaces the earlier ones: "A 1;2;3" logs twice and keeps
  // 3.
  if (!m_PendingValues.empty() && !m_PendingProperties.m_Vector) {
    LogLine(FormatString(
        "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n"));
    m_PendingValues.clear();
  }
  m_PendingValues.push_back(ToFloat(value));
}

void TuningControl::CStructLoader::SetScale(double factor) {
  const float f = ToFloat(factor);
  // Factors below 1e-7, zero and negatives included, give exponent 0. Otherwise log10 is truncated
  // toward zero: 1000 gives 3, 50 gives 1 and 0.05 gives -1.
  if (f < 1e-7f) {
    m_PendingProperties.m_ScaleExponent = 0;
  } else {
    const float exponent = static_cast<float>(std::log10(static_cast<double>(f)));
    m_PendingProperties.m_ScaleExponent = static_cast<int>(exponent);
  }
}

void TuningControl::CStructLoader::SetKindWord(const std::string& word) {
  // An unknown word is logged and treated as float, and the line is still applied.
  if (word == "bool") {
    m_PendingProperties.m_Kind = KIND_BOOL;
  } else if (word == "int") {
    m_PendingProperties.m_Kind = KIND_INT;
  } else if (word == "float") {
    m_PendingProperties.m_Kind = KIND_FLOAT;
  } else {
    LogLine(FormatString("Ошибка файла настроек: неизвестный тип параметра: %s \n", word.c_str()));
    m_PendingProperties.m_Kind = KIND_FLOAT;
  }
}

void TuningControl::CStructLoader::ApplyDeclaration() {
  if (RefuseDeepName()) return;
  // A parameter already in the tree keeps its commented state; only a new
  // one takes the line's "#".
  if (CLeaf* existing = FindLeaf(m_pRoot, m_PendingSegments))
    m_PendingProperties.m_Commented = existing->IsCommented();
  // Creates any missing branches and the leaf, then replaces the leaf's declaration and values
  // with the pending ones.
  m_pRoot->CreateLeafPath(m_PendingSegments, m_PendingProperties, m_PendingValues);
  m_LastDeclaredName = JoinSegments(m_PendingSegments);
  m_LastLineKind = LINE_DECLARATION;
  ResetPending();
}

void TuningControl::CStructLoader::ApplyOpenMarker() {
  if (RefuseDeepName()) return;
  // A vector marker "%A.B[]" only opens a leaf already declared and never creates one. A branch
  // marker "%A.B" creates any missing branches and opens the last.
  if (m_PendingProperties.m_Vector) {
    if (CLeaf* leaf = FindLeaf(m_pRoot, m_PendingSegments)) leaf->SetOpen(true);
  } else {
    m_pRoot->GetOrCreateBranchPath(m_PendingSegments).SetOpen(true);
  }
  m_LastLineKind = LINE_OPEN_MARKER;
}

// ---------------------------------------------------------------------------
// Files

bool TuningControl::LoadFromFile(const std::string& fileName) {
  bool result = true;
  Ogre::ResourceGroupManager* resources = Ogre::ResourceGroupManager::getSingletonPtr();
  // A missing resource manager, or a file found in no resource group, throws here, whereas
  // ReloadFromFile just returns false.
  if (!resources)
    OGRE_EXCEPT(Ogre::Exception::ERR_FILE_NOT_FOUND, "Unable to find Ogre::ResourceGroupManager",
                "TuningControl::LoadFromFile");
  Ogre::DataStreamPtr stream;
  try {
    const Ogre::String& group = resources->findGroupContainingResource(fileName);
    stream = resources->openResource(fileName, group, nullptr, true);
  } catch (const Ogre::Exception& e) {
    OGRE_EXCEPT(Ogre::Exception::ERR_FILE_NOT_FOUND, e.getFullDescription(),
                "TuningControl::LoadFromFile");
  }
  if (stream) {
    while (!stream->eof()) {
      const std::string text = stream->getLine(true);
      // A bad line is logged and makes the result false, but reading goes on with the next line.
      if (!m_pLoader->ParseLine(text)) {
        LogLine(FormatString("Parameter declaration error in '%s'", text.c_str()));
        result = false;
      }
    }
  } else {
    result = false;
  }
  m_Root.SetOpen(true);
  // The cursor path belongs to the loader and is kept from the last cursor line read in any file
  // so far, so a file without one reselects an earlier path.
  SelectViewPath(m_pLoader->GetCursorPath());
  if (stream) stream->close();
  return result;
}

bool TuningControl::ReloadFromFile(const std::string& fileName,
                                   const std::vector<std::string>& patterns) {
  bool result = true;
  if (fileName.empty()) return false;
  Ogre::ResourceGroupManager* resources = Ogre::ResourceGroupManager::getSingletonPtr();
  if (!resources) return false;
  Ogre::DataStreamPtr stream;
  try {
    const Ogre::String& group = resources->findGroupContainingResource(fileName);
    stream = resources->openResource(fileName, group, nullptr, true);
  } catch (const Ogre::Exception&) {
    return false;
  }

  std::string filterText;
  // Patterns become alternatives: {"Sun.*", "Camera.*"} gives "(Sun.*)|(Camera.*)" once the
  // trailing '|' is erased.
  for (const std::string& pattern : patterns) filterText += "(" + pattern + ")|";
  filterText.erase(filterText.rfind('|'));  // out_of_range for an empty list
  const std::regex filter(filterText);

  if (!stream) return false;
  while (!stream->eof()) {
    const std::string text = stream->getLine(true);
    if (text.size() > kMaxFilteredLine) {
      result = false;  // refused like a line with a syntax error
      continue;
    }
    // regex_match requires the whole line to match; lines outside the filter are skipped and do
    // not affect the result.
    if (!std::regex_match(text, filter)) continue;
    if (!m_pLoader->ParseLine(text)) {
      result = false;
      continue;
    }
    // The name comes from the parsed segments, so "# A.B 1", "A . B 1" or a
    // tab after the name hand the right parameter on.
    if (m_pLoader->GetLastLineKind() == CStructLoader::LINE_DECLARATION)
      ApplyChangeHandler(m_pLoader->GetLastDeclaredName());
  }
  stream->close();
  return result;
}
