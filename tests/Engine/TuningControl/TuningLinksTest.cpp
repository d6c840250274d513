// Parameter links and the change handler.
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <gtest/gtest.h>

#include "Engine/TuningControl/TuningControl.h"

namespace {

// A change handler that multiplies what it sees and records every call.
struct ScalingHandler : TuningControl::CChangeHandler {
  // factor multiplies the value when replace is false; when replace is true, replacement is put in
  // its place.
  float factor = 2.0f;
  float replacement = 0.0f;
  bool replace = false;
  std::vector<std::pair<std::string, float>> calls;
  // Records the name and the value as it arrived, then rewrites the value through the pointer. The
  // tests read calls to see when and how often the tree consults the handler.
  void OnChange(TuningControl*, const std::string& name, float* value) override {
    calls.emplace_back(name, *value);
    *value = replace ? replacement : *value * factor;
  }
};

}  // namespace

// AddLink calls the new callback once with the stored value. An unknown name is created first,
// with 0, and marked used.
TEST(TuningLinks, ALinkIsCalledAtOnceWithTheCurrentValue) {
  TuningControl tree;
  tree.GetOrCreateParameter("Clouds.MinAngleSpeed", 0.5f);
  std::vector<float> seen;
  tree.AddLink("Clouds.MinAngleSpeed", [&](float v) { seen.push_back(v); });
  EXPECT_EQ(seen, std::vector<float>{0.5f});

  // A name the tree does not hold is created with 0, marked used.
  std::vector<float> fresh;
  tree.AddLink("New.Param", [&](float v) { fresh.push_back(v); });
  EXPECT_EQ(fresh, std::vector<float>{0.0f});
  ASSERT_TRUE(tree.HasParameter("New.Param"));
  EXPECT_TRUE(TuningControl::FindLeaf(&tree.GetRoot(), {"New", "Param"})->m_Used);

  // The change handler is not involved in the first call.
  ScalingHandler handler;
  // With a handler installed, a second link's immediate call still gets the stored 0.5, and the
  // handler records nothing.
  tree.m_pChangeHandler = &handler;
  tree.AddLink("Clouds.MinAngleSpeed", [&](float v) { seen.push_back(v); });
  EXPECT_EQ(seen.back(), 0.5f);
  EXPECT_TRUE(handler.calls.empty());
}

// One change of A runs every single-parameter link on A in the order added, then the
// multi-parameter links. So "pair" comes after "third" though it was added before it.
TEST(TuningLinks, LinksAreCalledInTheOrderTheyWereAdded) {
  TuningControl tree;
  std::vector<std::string> order;
  tree.AddLink("A", [&](float) { order.push_back("first"); });
  tree.AddLink("B", [&](float) { order.push_back("other"); });
  tree.AddLink("A", [&](float) { order.push_back("second"); });
  tree.AddLink("A", "B", [&](float, float) { order.push_back("pair"); });
  tree.AddLink("A", [&](float) { order.push_back("third"); });
  // Cleared because each AddLink already called its callback once.
  order.clear();
  tree.SetParameterValue("A", 1);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third", "pair"}));
}

// A multi-parameter link gets the values in the order its names were given, not sorted, and a
// change to any of its names calls it.
TEST(TuningLinks, MultiParameterLinksGetEveryValueInNameOrder) {
  TuningControl tree;
  tree.GetOrCreateParameter("A", 1);
  tree.GetOrCreateParameter("B", 2);
  tree.GetOrCreateParameter("C", 3);
  tree.GetOrCreateParameter("D", 4);
  tree.GetOrCreateParameter("E", 5);

  std::vector<std::vector<float>> two, three, four, five;
  tree.AddLink("A", "B", [&](float a, float b) { two.push_back({a, b}); });
  tree.AddLink("C", "A", "B", [&](float c, float a, float b) { three.push_back({c, a, b}); });
  tree.AddLink("D", "C", "B", "A",
               [&](float d, float c, float b, float a) { four.push_back({d, c, b, a}); });
  tree.AddLink("E", "D", "C", "B", "A", [&](float e, float d, float c, float b, float a) {
    five.push_back({e, d, c, b, a});
  });
  EXPECT_EQ(two.back(), (std::vector<float>{1, 2}));
  EXPECT_EQ(three.back(), (std::vector<float>{3, 1, 2}));
  EXPECT_EQ(four.back(), (std::vector<float>{4, 3, 2, 1}));
  EXPECT_EQ(five.back(), (std::vector<float>{5, 4, 3, 2, 1}));

  tree.SetParameterValue("B", 20);
  EXPECT_EQ(two.back(), (std::vector<float>{1, 20}));
  EXPECT_EQ(three.back(), (std::vector<float>{3, 1, 20}));
  EXPECT_EQ(four.back(), (std::vector<float>{4, 3, 20, 1}));
  EXPECT_EQ(five.back(), (std::vector<float>{5, 4, 3, 20, 1}));

  tree.SetParameterValue("E", 50);  // only the five-parameter link names E
  // two was called once when added and once for B. Changing E calls only the five-name link, which
  // now has three calls.
  EXPECT_EQ(two.size(), 2u);
  EXPECT_EQ(five.back(), (std::vector<float>{50, 4, 3, 20, 1}));
  EXPECT_EQ(five.size(), 3u);

  // A link naming one parameter twice is called twice.
  std::vector<std::vector<float>> twice;
  // A link naming A twice is called once per occurrence when A changes, each time with both values
  // 7.
  tree.AddLink("A", "A", [&](float x, float y) { twice.push_back({x, y}); });
  twice.clear();
  tree.SetParameterValue("A", 7);
  EXPECT_EQ(twice, (std::vector<std::vector<float>>{{7, 7}, {7, 7}}));
}

// M is capped at 1, so setting 5 stores 1. The single link gets the requested 5, while the multi
// link reads each value from the tree and gets 1.
TEST(TuningLinks, SingleLinksGetTheRequestedValueSeveralGetTheStoredOne) {
  TuningControl tree;
  TuningControl::CLeafProperties props;
  props.m_HasMax = true;
  props.m_Max = 1;
  tree.GetRoot().CreateLeafPath({"M"}, props, {0});
  float single = -1, pair = -1;
  tree.AddLink("M", [&](float v) { single = v; });
  tree.AddLink("M", "M", [&](float v, float) { pair = v; });

  tree.SetParameterValue("M", 5);
  EXPECT_EQ(tree.GetOrCreateParameter("M", 0).m_Value, 1.0f);
  EXPECT_EQ(single, 5.0f);
  EXPECT_EQ(pair, 1.0f);
}

// The handler doubles what single links see, while the stored value and multi links keep 3. The
// handler runs once per change, not once per link.
TEST(TuningLinks, TheChangeHandlerRewritesWhatSingleLinksSee) {
  TuningControl tree;
  ScalingHandler handler;
  tree.m_pChangeHandler = &handler;
  float single = -1, pair = -1;
  tree.AddLink("A", [&](float v) { single = v; });
  tree.AddLink("A", "B", [&](float a, float) { pair = a; });

  tree.SetParameterValue("A", 3);
  EXPECT_EQ(tree.GetOrCreateParameter("A", 0).m_Value, 3.0f);
  EXPECT_EQ(single, 6.0f);
  EXPECT_EQ(pair, 3.0f);
  ASSERT_EQ(handler.calls.size(), 1u);
  EXPECT_EQ(handler.calls[0], std::make_pair(std::string("A"), 3.0f));

  // NotifyLinks itself stores nothing.
  tree.NotifyLinks("A", 10);
  // The handler still runs for NotifyLinks, doubling 10 to 20 for the single link.
  EXPECT_EQ(single, 20.0f);
  EXPECT_EQ(tree.GetOrCreateParameter("A", 0).m_Value, 3.0f);
}

// ApplyChangeHandler passes the stored value through the handler and stores the result, clamped by
// the limits, only when it differs enough. Links are told the stored value either way.
TEST(TuningLinks, ApplyChangeHandlerStoresOnlyARealChange) {
  TuningControl tree;
  TuningControl::CLeafProperties props;
  props.m_HasMax = true;
  props.m_Max = 0.25f;
  tree.GetRoot().CreateLeafPath({"A"}, props, {0});
  ScalingHandler handler;
  handler.replace = true;
  tree.m_pChangeHandler = &handler;
  std::vector<float> single, pair;
  tree.AddLink("A", [&](float v) { single.push_back(v); });
  tree.AddLink("A", "A", [&](float v, float) { pair.push_back(v); });
  single.clear();
  pair.clear();

  handler.replacement = 1e-8f;  // not above 1.1920929e-7
  tree.ApplyChangeHandler("A");
  // 1e-8 differs from 0 by too little, so 0 stays stored and the links get 0.
  EXPECT_EQ(tree.GetOrCreateParameter("A", 0).m_Value, 0.0f);
  EXPECT_EQ(single, std::vector<float>{0.0f});
  // pair gets two entries per change because its link names A twice.
  EXPECT_EQ(pair, (std::vector<float>{0.0f, 0.0f}));
  ASSERT_EQ(handler.calls.size(), 1u);

  handler.replacement = 0.5f;  // stored through the maximum
  tree.ApplyChangeHandler("A");
  // 0.5 is clamped to the maximum 0.25 before it is stored and passed on.
  EXPECT_EQ(tree.GetOrCreateParameter("A", 0).m_Value, 0.25f);
  EXPECT_EQ(single.back(), 0.25f);
  EXPECT_EQ(pair.back(), 0.25f);
  EXPECT_EQ(handler.calls.size(), 2u);  // once per call

  // Without a handler the links are still told the stored value.
  tree.m_pChangeHandler = nullptr;
  tree.ApplyChangeHandler("A");
  EXPECT_EQ(single.back(), 0.25f);
  EXPECT_EQ(single.size(), 3u);
}

// Each AddLink returns an id: one entry for a single link, or for a link of N names a sequence of
// N entries whose first member is the name. Removing them all must empty every table, leaving no
// key behind for a name.
TEST(TuningLinks, RemovedLinksAreNotCalledAndLeaveNoEntries) {
  TuningControl tree;
  int calls = 0;
  TuningControl::LinkId1 one = tree.AddLink("A", [&](float) { ++calls; });
  TuningControl::LinkId2 two = tree.AddLink("A", "B", [&](float, float) { ++calls; });
  TuningControl::LinkId3 three = tree.AddLink("A", "B", "C", [&](float, float, float) { ++calls; });
  TuningControl::LinkId4 four =
      tree.AddLink("A", "B", "C", "D", [&](float, float, float, float) { ++calls; });
  TuningControl::LinkId5 five = tree.AddLink(
      "A", "B", "C", "D", "E", [&](float, float, float, float, float) { ++calls; });
  EXPECT_EQ(calls, 5);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0]->first, "A");
  EXPECT_EQ(two[1]->first, "B");
  EXPECT_EQ(five.size(), 5u);
  EXPECT_EQ(five[4]->first, "E");

  // RemoveLink takes a single-link id; RemoveLinks takes the sequence of a multi-name link.
  tree.RemoveLink(one);
  tree.RemoveLinks(two);
  tree.RemoveLinks(three);
  tree.RemoveLinks(four);
  tree.RemoveLinks(five);
  EXPECT_TRUE(tree.GetLinks1().empty());
  EXPECT_TRUE(tree.GetLinks2().empty());
  EXPECT_TRUE(tree.GetLinks3().empty());
  EXPECT_TRUE(tree.GetLinks4().empty());
  EXPECT_TRUE(tree.GetLinks5().empty());
  calls = 0;
  // After removal, no change calls any of the removed links.
  for (const char* name : {"A", "B", "C", "D", "E"}) tree.SetParameterValue(name, 1);
  EXPECT_EQ(calls, 0);
}

// A callback may set another parameter from inside a notification, and B's link sees the value
// that A's link passes on.
TEST(TuningLinks, CallbacksMayChangeOtherParameters) {
  TuningControl tree;
  std::vector<float> b;
  tree.AddLink("B", [&](float v) { b.push_back(v); });
  tree.AddLink("A", [&](float v) { tree.SetParameterValue("B", v * 10); });
  // Two zeros: first B's link's own immediate call, then A's link's immediate call setting B to 0
  // * 10.
  EXPECT_EQ(b, (std::vector<float>{0, 0}));
  tree.SetParameterValue("A", 2);
  EXPECT_EQ(b.back(), 20.0f);
  EXPECT_EQ(tree.GetOrCreateParameter("B", 0).m_Value, 20.0f);
}

// An empty Callback1 throws boost::bad_function_call on the immediate call in AddLink, yet its
// entry stays in the table, so each later change of A throws again.
TEST(TuningLinks, AnEmptyCallbackThrowsAndStaysInItsTable) {
  TuningControl tree;
  EXPECT_THROW(tree.AddLink("A", TuningControl::Callback1()), boost::bad_function_call);
  EXPECT_EQ(tree.GetLinks1().count("A"), 1u);
  EXPECT_THROW(tree.SetParameterValue("A", 1), boost::bad_function_call);
}

// Destroying the tree calls no link. calls is reset after the immediate calls that AddLink made.
TEST(TuningLinks, DestroyingTheTreeCallsNoLink) {
  int calls = 0;
  {
    TuningControl tree;
    tree.AddLink("A", [&](float) { ++calls; });
    tree.AddLink("A", "B", [&](float, float) { ++calls; });
    calls = 0;
  }
  EXPECT_EQ(calls, 0);
}
