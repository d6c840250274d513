/*
 * Holds a tree of named entries whose values are a sub-node, a float, an int or a text, reached by
 * paths split at "/". Get creates missing entries on the way, so readers and writers share one
 * call. The tree is stored in the registry as sub-keys for sub-nodes and REG_SZ values of the form
 * "1: number", "2: number" or "3: text", or in a UTF-8 file as a path line, a type line and a
 * value line per entry. Both loaders merge into the existing tree rather than clearing it, and a
 * global counter tracks live nodes.
 */
#include "shared/Node.h"

#include "shared/Format.h"
#include "shared/RegistryHelpers.h"

#include <atomic>
#include <codecvt>
#include <cwchar>
#include <fstream>
#include <limits>
#include <locale>
#include <vector>

#include <locale.h>

namespace {

// Numbers in the stored forms are always written and read in the C locale,
// whatever locale the program runs in.
class ScopedCLocale {
 public:
  // If the C locale cannot be created nothing is switched; uselocale affects only the calling
  // thread, so other threads keep their locale.
  ScopedCLocale() : m_C(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))) {
    if (m_C) m_Old = uselocale(m_C);
  }
  ~ScopedCLocale() {
    if (m_C) {
      uselocale(m_Old);
      freelocale(m_C);
    }
  }
  ScopedCLocale(const ScopedCLocale&) = delete;
  ScopedCLocale& operator=(const ScopedCLocale&) = delete;

 private:
  locale_t m_C;
  locale_t m_Old = static_cast<locale_t>(0);
};

// Splits at the first slash: "a/b/c" gives "a" and "b/c", and "a/" gives "a" with an empty tail,
// so it is treated as a final entry.
void SplitPath(const std::wstring& path, std::wstring& head, std::wstring& tail) {
  size_t slash = path.find(L'/');
  if (slash == std::wstring::npos) {
    head = path;
    tail.clear();
  } else {
    head = path.substr(0, slash);
    tail = path.substr(slash + 1);
  }
}

REGSAM ViewFlag(bool use64) { return use64 ? KEY_WOW64_64KEY : 0; }

// Float 0.5 gives "1: 0.500000", int 7 gives "2: 7", text "de" gives "3: de"; sub-nodes and empty
// values give an empty text, which SaveToRegistry skips.
std::wstring FormatTyped(const NodeValue& v) {
  ScopedCLocale c;
  switch (v.GetType()) {
    case NodeValue::kFloat:
      return FormatWString(L"%u: %f", 1u, static_cast<double>(v.GetFloat()));
    case NodeValue::kInt:
      return FormatWString(L"%u: %i", 2u, v.GetInt());
    case NodeValue::kString:
      return L"3: " + v.GetWString();
    default:
      return std::wstring();
  }
}

// The value's text in the tree's form; false for foreign values and for
// values whose number or text does not scan (the entry keeps its value).
bool ParseTyped(const std::wstring& data, NodeValue& out) {
  if (data.size() < 3 || data[1] != L':' || data[2] != L' ' ||
      (data[0] != L'1' && data[0] != L'2' && data[0] != L'3'))
    return false;
  ScopedCLocale c;
  unsigned type = 0;
  std::vector<wchar_t> text(data.size() + 1, L'\0');
  // The scan stops the text at a tab, the space after the colon also skips further leading blanks,
  // and "3: " with nothing after it matches once only and is rejected.
  if (swscanf(data.c_str(), L"%u: %l[^\t]", &type, text.data()) != 2) return false;
  switch (type) {
    case 1: {
      float f;
      if (swscanf(text.data(), L"%f", &f) != 1) return false;
      out = NodeValue(f);
      return true;
    }
    case 2: {
      int i;
      // %i accepts a base prefix, so "2: 0x10" reads as 16 and "2: 010" as 8.
      if (swscanf(text.data(), L"%i", &i) != 1) return false;
      out = NodeValue(i);
      return true;
    }
    case 3:
      out = NodeValue(std::wstring(text.data()));
      return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- NodeValue

NodeValue::NodeValue() = default;
NodeValue::NodeValue(Node* child) : m_Child(child), m_Type(kNode) {}
NodeValue::NodeValue(float value) : m_Float(value), m_Type(kFloat) {}
NodeValue::NodeValue(int value) : m_Int(value), m_Type(kInt) {}
NodeValue::NodeValue(const std::wstring& text) : m_Text(text), m_Type(kString) {}
NodeValue::NodeValue(const wchar_t* text) : m_Text(text ? text : L""), m_Type(kString) {}

// The sub-node is copied deeply, so each copy owns a separate tree.
NodeValue::NodeValue(const NodeValue& other)
    : m_Child(other.m_Child ? new Node(*other.m_Child) : nullptr),
      m_Float(other.m_Float),
      m_Int(other.m_Int),
      m_Text(other.m_Text),
      m_Type(other.m_Type) {}

NodeValue::NodeValue(NodeValue&& other) noexcept = default;

// Copies into a temporary first and moves it in, so a failed copy leaves this value unchanged.
NodeValue& NodeValue::operator=(const NodeValue& other) {
  if (this != &other) {
    NodeValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

NodeValue& NodeValue::operator=(NodeValue&& other) noexcept {
  if (this != &other) {
    // Keep the old sub-node alive until the assignment is done: the new
    // value may come from inside it.
    std::unique_ptr<Node> old = std::move(m_Child);
    m_Child = std::move(other.m_Child);
    m_Float = other.m_Float;
    m_Int = other.m_Int;
    m_Text = std::move(other.m_Text);
    m_Type = other.m_Type;
  }
  return *this;
}

NodeValue::~NodeValue() = default;

// Each getter gives zero or empty text for a value of another type; GetBool is true only for a
// nonzero int.
Node* NodeValue::GetNode() const { return m_Type == kNode ? m_Child.get() : nullptr; }
int NodeValue::GetInt() const { return m_Type == kInt ? m_Int : 0; }
float NodeValue::GetFloat() const { return m_Type == kFloat ? m_Float : 0.0f; }
bool NodeValue::GetBool() const { return m_Type == kInt && m_Int != 0; }
std::string NodeValue::GetString() const {
  return m_Type == kString ? WideToUtf8(m_Text) : std::string();
}
std::wstring NodeValue::GetWString() const { return m_Type == kString ? m_Text : std::wstring(); }

// --------------------------------------------------------------------- Node

namespace {
std::atomic<long> g_LiveNodes{0};
}

namespace node_detail {
long LiveNodes() { return g_LiveNodes.load(); }
}  // namespace node_detail

// The registry view is fixed when the node is made; a copy keeps the original's view.
Node::Node() : m_Use64BitView(IsRunningOnWow64()) { ++g_LiveNodes; }
Node::Node(const Node& other) : m_Entries(other.m_Entries), m_Use64BitView(other.m_Use64BitView) {
  ++g_LiveNodes;
}
Node& Node::operator=(const Node& other) = default;
Node::~Node() { --g_LiveNodes; }

// "Display/Speed" with no "Display" entry creates a sub-node and a default entry "Speed" in it;
// only an existing entry that is not a node on the way throws KeyNotFound.
NodeValue& Node::Get(const std::wstring& path) {
  std::wstring head, tail;
  SplitPath(path, head, tail);
  auto it = m_Entries.find(head);
  if (it == m_Entries.end()) {
    if (tail.empty()) return m_Entries[head];
    Node* child = new Node;
    m_Entries[head] = NodeValue(child);
    return child->Get(tail);
  }
  if (tail.empty()) return it->second;
  if (Node* child = it->second.GetNode()) return child->Get(tail);
  throw KeyNotFound();
}

NodeValue& Node::Get(const std::string& utf8Path) { return Get(Utf8ToWide(utf8Path)); }

// The first lookup adds the path as a default entry when it is missing, so the tree grows even
// when the fallback answers; either lookup can throw KeyNotFound.
NodeValue& Node::GetOr(const std::wstring& path, const std::wstring& fallbackPath) {
  NodeValue& value = Get(path);
  if (value.GetType() == NodeValue::kEmpty) return Get(fallbackPath);
  return value;
}

// Unlike Get, nothing is created; the final entry must have exactly the given type.
bool Node::HasKey(const std::wstring& path, int type) const {
  std::wstring head, tail;
  SplitPath(path, head, tail);
  auto it = m_Entries.find(head);
  if (it == m_Entries.end()) return false;
  if (!tail.empty()) {
    const Node* child = it->second.GetNode();
    return child && child->HasKey(tail, type);
  }
  return it->second.GetType() == type;
}

// Entries found in the registry overwrite those in the tree and all others stay. An existing entry
// that is not a node but shares a sub-key's name is replaced by a new node, and a failing sub-key
// aborts the load with what was read so far kept.
bool Node::LoadFromRegistry(HKEY root, const std::wstring& subKey) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ | ViewFlag(m_Use64BitView), &key) !=
      ERROR_SUCCESS)
    return false;
  DWORD valueCount = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount,
                       nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    RegCloseKey(key);
    return false;
  }

  // Sub-keys first.
  std::vector<wchar_t> name(2048);
  for (DWORD index = 0;; ++index) {
    if (RegEnumKeyW(key, index, name.data(), static_cast<DWORD>(name.size())) != ERROR_SUCCESS)
      break;
    std::wstring keyName(name.data());
    if (!HasKey(keyName, NodeValue::kNode)) m_Entries[keyName] = NodeValue(new Node);
    if (!m_Entries[keyName].GetNode()->LoadFromRegistry(key, keyName)) {
      RegCloseKey(key);
      return false;
    }
  }

  // Then the values. Data up to 2048 characters is read at once; a longer
  // text is read whole with a second call.
  std::vector<wchar_t> data(2048);
  for (DWORD index = 0; index < valueCount; ++index) {
    DWORD nameSize = static_cast<DWORD>(name.size());
    DWORD dataSize = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    DWORD type = 0;
    LONG rc = RegEnumValueW(key, index, name.data(), &nameSize, nullptr, &type,
                            reinterpret_cast<BYTE*>(data.data()), &dataSize);
    // ERROR_MORE_DATA can also come from a long name, so the buffer grows only when the data is
    // the larger part; the extra unit leaves room for a terminator.
    if (rc == ERROR_MORE_DATA && dataSize > data.size() * sizeof(wchar_t)) {
      data.resize(dataSize / sizeof(wchar_t) + 1);
      nameSize = static_cast<DWORD>(name.size());
      dataSize = static_cast<DWORD>(data.size() * sizeof(wchar_t));
      rc = RegEnumValueW(key, index, name.data(), &nameSize, nullptr, &type,
                         reinterpret_cast<BYTE*>(data.data()), &dataSize);
    }
    if (rc != ERROR_SUCCESS) continue;
    // Registry text may or may not end with a null, so the length runs to the first null or to the
    // data's end.
    size_t chars = dataSize / sizeof(wchar_t);
    size_t len = 0;
    while (len < chars && data[len] != L'\0') ++len;
    NodeValue value;
    if (!ParseTyped(std::wstring(data.data(), len), value)) continue;
    try {
      // A value name holding "/" is placed inside sub-nodes, as a path is.
      Get(std::wstring(name.data(), nameSize)) = std::move(value);
    } catch (const KeyNotFound&) {
      // A foreign value whose name runs through a non-node entry: skipped.
    }
  }
  RegCloseKey(key);
  return true;
}

// Values already in the registry but absent from the tree are left in place, as are those of
// default entries and empty texts, since both are skipped below. Text is written without its
// terminating null.
bool Node::SaveToRegistry(HKEY root, const std::wstring& subKey) const {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, subKey.c_str(), 0, const_cast<wchar_t*>(L""), REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS | ViewFlag(m_Use64BitView), nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  for (const auto& [entryName, value] : m_Entries) {
    if (const Node* child = value.GetNode()) {
      if (!child->SaveToRegistry(key, entryName)) {
        RegCloseKey(key);
        return false;
      }
      continue;
    }
    std::wstring text = FormatTyped(value);
    if (text.empty() || (value.GetType() == NodeValue::kString && value.GetWString().empty()))
      continue;
    if (RegSetValueExW(key, entryName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                       static_cast<DWORD>(text.size() * sizeof(wchar_t))) != ERROR_SUCCESS) {
      RegCloseKey(key);
      return false;
    }
  }
  // Flushing makes the values reach storage before success is reported.
  RegFlushKey(key);
  RegCloseKey(key);
  return true;
}

// ---------------------------------------------------------- text-file form

namespace {
void ImbueUtf8(std::wios& stream) {
  // Wide streams read and write UTF-8; numbers in the C locale.
  stream.imbue(std::locale(std::locale::classic(), new std::codecvt_utf8<wchar_t>));
}
}  // namespace

bool Node::SaveToFile(const std::wstring& fileName) const {
  std::wofstream out;
  ImbueUtf8(out);
  // Opened by the UTF-8 form of the name; an existing file is truncated.
  out.open(WideToUtf8(fileName), std::ios::out | std::ios::trunc);
  if (!out) return false;
  WriteToStream(out, L"");
  return static_cast<bool>(out);
}

// Sub-node entries are flattened with their path, so int 5 under "Display/Speed" writes
// "Display/Speed", "2" and "5" on three lines. A value of another type writes its path and type
// number only, with no value line.
void Node::WriteToStream(std::wostream& out, const std::wstring& prefix) const {
  std::wstring p = prefix.empty() ? prefix : prefix + L"/";
  for (const auto& [entryName, value] : m_Entries) {
    switch (value.GetType()) {
      case NodeValue::kNode:
        value.GetNode()->WriteToStream(out, p + entryName);
        break;
      case NodeValue::kFloat:
        out << p << entryName << std::endl << 1 << std::endl << value.GetFloat() << std::endl;
        break;
      case NodeValue::kInt:
        out << p << entryName << std::endl << 2 << std::endl << value.GetInt() << std::endl;
        break;
      case NodeValue::kString:
        out << p << entryName << std::endl << 3 << std::endl << value.GetWString() << std::endl;
        break;
      default:
        out << p << entryName << std::endl << value.GetType() << std::endl;
        break;
    }
  }
}

// A path or text line of 200 characters or more fails getline and ends the load, as does any
// unreadable number. The result is still true: only a file that cannot be opened gives false.
bool Node::LoadFromFile(const std::wstring& fileName) {
  std::wifstream in;
  ImbueUtf8(in);
  in.open(WideToUtf8(fileName));
  if (!in) return false;
  wchar_t line[200];
  while (in.good()) {
    if (!in.getline(line, 200)) break;
    std::wstring path(line);
    int type = 0;
    if (!(in >> type)) break;
    // Skips the rest of the number's line so the next getline starts on the following line.
    in.ignore(std::numeric_limits<std::streamsize>::max(), L'\n');
    NodeValue value;
    if (type == NodeValue::kFloat) {
      float f = 0;
      if (!(in >> f)) break;
      in.ignore(std::numeric_limits<std::streamsize>::max(), L'\n');
      value = NodeValue(f);
    } else if (type == NodeValue::kInt) {
      int i = 0;
      if (!(in >> i)) break;
      in.ignore(std::numeric_limits<std::streamsize>::max(), L'\n');
      value = NodeValue(i);
    } else if (type == NodeValue::kString) {
      if (!in.getline(line, 200)) break;
      value = NodeValue(std::wstring(line));
    }
    // An entry whose path runs through a non-node entry is dropped and the load goes on.
    try {
      Get(path) = std::move(value);
    } catch (const KeyNotFound&) {
    }
  }
  return true;
}
