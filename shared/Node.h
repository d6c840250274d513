// The settings tree: names mapped to typed values, with "/" between levels.
#pragma once

#include "platform/Registry.h"

#include <map>
#include <memory>
#include <ostream>
#include <string>

class Node;

namespace node_detail {
// The number of Node objects alive in the process (for tests).
long LiveNodes();
}  // namespace node_detail

// One entry's value: a sub-node (type 0), float (1), int (2), wide string
// (3) or empty (4, created by a lookup and not set yet). A value owns its
// sub-node: copying a value copies the sub-node, and replacing or destroying
// it frees the old one.
class NodeValue {
 public:
  enum Type { kNode = 0, kFloat = 1, kInt = 2, kString = 3, kEmpty = 4 };

  NodeValue();
  explicit NodeValue(Node* child);  // takes ownership of child
  NodeValue(float value);
  NodeValue(int value);
  NodeValue(const std::wstring& text);
  NodeValue(const wchar_t* text);
  NodeValue(const NodeValue& other);
  NodeValue(NodeValue&& other) noexcept;
  NodeValue& operator=(const NodeValue& other);
  NodeValue& operator=(NodeValue&& other) noexcept;
  ~NodeValue();

  int GetType() const { return m_Type; }
  Node* GetNode() const;
  int GetInt() const;
  float GetFloat() const;
  bool GetBool() const;
  std::string GetString() const;
  std::wstring GetWString() const;

 private:
  std::unique_ptr<Node> m_Child;
  float m_Float = 0.0f;
  int m_Int = 0;
  std::wstring m_Text;
  int m_Type = kEmpty;
};

class Node {
 public:
  class KeyNotFound {};

  Node();
  Node(const Node& other);
  Node& operator=(const Node& other);
  ~Node();

  // The entry the path names, created (with the sub-nodes on the way) when
  // missing. Throws KeyNotFound when the path goes on through an entry that
  // is not a sub-node.
  NodeValue& Get(const std::wstring& path);
  NodeValue& Get(const std::string& utf8Path);
  // The entry of path, or the entry of fallbackPath when path's is empty.
  NodeValue& GetOr(const std::wstring& path, const std::wstring& fallbackPath);
  // True when the path leads to an existing entry of exactly that type.
  bool HasKey(const std::wstring& path, int type) const;

  // Registry form: one key per node, one REG_SZ value "T: value" per entry.
  bool LoadFromRegistry(HKEY root, const std::wstring& subKey);
  bool SaveToRegistry(HKEY root, const std::wstring& subKey) const;

  // Text-file form: path, type and value lines.
  bool LoadFromFile(const std::wstring& fileName);
  bool SaveToFile(const std::wstring& fileName) const;
  void WriteToStream(std::wostream& out, const std::wstring& prefix) const;

  const std::map<std::wstring, NodeValue>& Entries() const { return m_Entries; }
  bool Uses64BitView() const { return m_Use64BitView; }

 private:
  std::map<std::wstring, NodeValue> m_Entries;
  bool m_Use64BitView;
};
