/*
 * Tests the in-memory Node tree. Get creates missing entries and the sub-nodes along a slash path,
 * while HasKey only looks and creates nothing. NodeValue readers return zero or empty for any
 * other type. Copies deep-copy their sub-nodes, and node_detail::LiveNodes counts live Node
 * objects so the tests can check that nothing is leaked.
 */
#include "shared/Node.h"

#include <gtest/gtest.h>

namespace {

TEST(Node, ReadingAMissingNameCreatesAnEmptyEntry) {
  Node node;
  // Reading a missing name inserts an Empty entry, and GetInt on it yields 0.
  EXPECT_EQ(0, node.Get(L"CurMonitor").GetInt());
  ASSERT_EQ(1u, node.Entries().size());
  EXPECT_EQ(NodeValue::kEmpty, node.Get(L"CurMonitor").GetType());
  EXPECT_TRUE(node.HasKey(L"CurMonitor", NodeValue::kEmpty));
  EXPECT_FALSE(node.HasKey(L"CurMonitor", NodeValue::kInt));
  EXPECT_FALSE(node.HasKey(L"Other", NodeValue::kEmpty));
  EXPECT_EQ(1u, node.Entries().size());  // HasKey creates nothing
}

TEST(Node, PathsCreateSubNodesOnTheWay) {
  Node node;
  // Assigning through "a/b/c" creates the nodes a and b first, then stores the int in b.
  node.Get(L"a/b/c") = NodeValue(5);
  Node* a = node.Get(L"a").GetNode();
  ASSERT_NE(nullptr, a);
  Node* b = a->Get(L"b").GetNode();
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(5, b->Get(L"c").GetInt());
  EXPECT_TRUE(node.HasKey(L"a/b/c", NodeValue::kInt));
  EXPECT_TRUE(node.HasKey(L"a/b", NodeValue::kNode));
  // A path ending in "/" names the entry before it.
  EXPECT_EQ(b, node.Get(L"a/b/").GetNode());
  // The narrow-string overload resolves the same path.
  EXPECT_EQ(5, node.Get(std::string("a/b/c")).GetInt());
}

TEST(Node, APathThroughAValueThrows) {
  Node node;
  node.Get(L"Width") = NodeValue(1280);
  // A path whose middle part is a plain value throws. The value itself is left as it was.
  EXPECT_THROW(node.Get(L"Width/Inner"), Node::KeyNotFound);
  EXPECT_FALSE(node.HasKey(L"Width/Inner", NodeValue::kEmpty));
  EXPECT_EQ(1280, node.Get(L"Width").GetInt());
}

// Each row lists what every reader returns for one value. GetBool is true only for a nonzero int;
// a nonzero float still reads as false.
TEST(NodeValue, ReadersDoNotConvertBetweenTypes) {
  struct Case {
    NodeValue value;
    int i;
    float f;
    bool b;
    std::wstring w;
    std::string s;
  };
  Case cases[] = {
      {NodeValue(2.5f), 0, 2.5f, false, L"", ""},
      {NodeValue(7), 7, 0.0f, true, L"", ""},
      {NodeValue(0), 0, 0.0f, false, L"", ""},
      {NodeValue(L"1"), 0, 0.0f, false, L"1", "1"},
      {NodeValue(std::wstring(L"\u00E9")), 0, 0.0f, false, L"\u00E9", "\xC3\xA9"},
      {NodeValue(), 0, 0.0f, false, L"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.i, c.value.GetInt());
    EXPECT_EQ(c.f, c.value.GetFloat());
    EXPECT_EQ(c.b, c.value.GetBool());
    EXPECT_EQ(c.w, c.value.GetWString());
    EXPECT_EQ(c.s, c.value.GetString());
    EXPECT_EQ(nullptr, c.value.GetNode());
  }
}

TEST(Node, GetOrFallsBackOnlyForAnEmptyEntry) {
  Node node;
  node.Get(L"ModeWidth") = NodeValue(1920);
  // ModeWidth2 is Empty, so GetOr hands back the fallback's reference. Looking up ModeWidth2 still
  // created it, as the next check shows.
  NodeValue& v = node.GetOr(L"ModeWidth2", L"ModeWidth");
  EXPECT_EQ(&node.Get(L"ModeWidth"), &v);
  EXPECT_TRUE(node.HasKey(L"ModeWidth2", NodeValue::kEmpty));

  // Once the entry holds any value, even 0, GetOr returns the entry itself and never the fallback.
  node.Get(L"ModeWidth2") = NodeValue(0);
  EXPECT_EQ(&node.Get(L"ModeWidth2"), &node.GetOr(L"ModeWidth2", L"ModeWidth"));
  EXPECT_EQ(0, node.GetOr(L"ModeWidth2", L"ModeWidth").GetInt());
}

TEST(NodeValue, CopiesOwnTheirOwnSubNodes) {
  // The count taken before the scope must be reached again after it, which proves every copied
  // sub-node was freed.
  long before = node_detail::LiveNodes();
  {
  Node node;
  node.Get(L"sub/x") = NodeValue(1);
  NodeValue copy = node.Get(L"sub");
  ASSERT_NE(nullptr, copy.GetNode());
  EXPECT_NE(node.Get(L"sub").GetNode(), copy.GetNode());
  copy.GetNode()->Get(L"x") = NodeValue(2);
  EXPECT_EQ(1, node.Get(L"sub/x").GetInt());

  // Storing the copy elsewhere in the tree keeps the two apart as well.
  node.Get(L"other") = copy;
  node.Get(L"other/x") = NodeValue(3);
  EXPECT_EQ(2, copy.GetNode()->Get(L"x").GetInt());
  EXPECT_EQ(1, node.Get(L"sub/x").GetInt());

  // Copy-constructing a whole Node copies its sub-nodes as well.
  Node whole(node);
  whole.Get(L"sub/x") = NodeValue(9);
  EXPECT_EQ(1, node.Get(L"sub/x").GetInt());
  }
  EXPECT_EQ(before, node_detail::LiveNodes());
}

TEST(NodeValue, ReplacingASubNodeByAValueFreesIt) {
  long before = node_detail::LiveNodes();
  Node node;
  node.Get(L"deep/deeper/deepest") = NodeValue(L"text");
  // Three nodes exist here: the root, deep and deeper. deepest is a string value, not a node.
  EXPECT_EQ(before + 3, node_detail::LiveNodes());
  node.Get(L"deep") = NodeValue(4);
  EXPECT_EQ(before + 1, node_detail::LiveNodes());
  EXPECT_EQ(4, node.Get(L"deep").GetInt());
  EXPECT_EQ(nullptr, node.Get(L"deep").GetNode());
  // A value taken from inside the sub-node it replaces.
  node.Get(L"box/inner") = NodeValue(L"kept");
  // The right side refers into the sub-node that this assignment frees. The value must therefore
  // be taken before box's old node is released.
  node.Get(L"box") = node.Get(L"box/inner");
  EXPECT_EQ(L"kept", node.Get(L"box").GetWString());
  EXPECT_EQ(before + 1, node_detail::LiveNodes());
}

TEST(Node, DestroyingATreeFreesEveryLevel) {
  long before = node_detail::LiveNodes();
  {
    Node node;
    node.Get(L"a/b/c/d") = NodeValue(1);
    node.Get(L"a/x/y") = NodeValue(2);
    // Five nodes exist: the root, a, b, c and x. d and y are int values.
    EXPECT_EQ(before + 5, node_detail::LiveNodes());
  }
  EXPECT_EQ(before, node_detail::LiveNodes());
}

}  // namespace
