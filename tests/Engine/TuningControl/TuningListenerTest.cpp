// The listener base class: reading parameters, keeping and dropping links.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/TuningControl/TuningControlListener.h"
#include "TuningTestSupport.h"

namespace {

// Sums the entries of all five link lists. A link over n parameters adds n entries, so the
// destroyed-listener test expects 1 + (1 + 2 + 3 + 4 + 5) = 16: the outside link plus the
// listener's five links.
size_t AllLinks(const TuningControl& tree) {
  return tree.GetLinks1().size() + tree.GetLinks2().size() + tree.GetLinks3().size() +
         tree.GetLinks4().size() + tree.GetLinks5().size();
}

// The size guard comes first so the start offset text.size() - end.size() never wraps below zero;
// for example, text "ab" with end "abc" returns false before compare runs.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Checks that the one logged line is the message with the signature of the
// named operation in front.
void ExpectSignatureLine(LogCapture& log, const std::string& operation, const std::string& message) {
  // Take empties the capture, so each check sees only the lines logged since the previous Take.
  const std::vector<std::string> lines = log.Take();
  ASSERT_EQ(lines.size(), 1u);
  // Only requires the class-qualified operation name followed by an opening parenthesis somewhere
  // in the line; the parameter list itself is not checked.
  EXPECT_NE(lines[0].find("CTuningControlListener::" + operation + "("), std::string::npos)
      << lines[0];
  // Accepts a plain or a const-qualified signature right before the message, so the check holds
  // whether or not the operation is const.
  EXPECT_TRUE(EndsWith(lines[0], "): " + message) || EndsWith(lines[0], ") const: " + message))
      << lines[0];
}

}  // namespace

// An unbound listener hands back the default and logs one line. A bound one creates the parameter
// on its first read, and a later read ignores its new default: 9 is asked for, 2 comes back.
TEST(TuningListener, GetParameterReadsOrCreatesWithTheDefault) {
  LogCapture log;
  CTuningControlListener unbound;
  // The int default 2 comes back as the float 2.0f.
  EXPECT_EQ(unbound.GetParameter("Sun.ScaleFactor", 2), 2.0f);
  ExpectSignatureLine(log, "GetParameter", "Tuning control isn't set.");

  TuningControl tree;
  CTuningControlListener bound(&tree);
  EXPECT_EQ(bound.GetParameter("Sun.ScaleFactor", 2), 2.0f);
  EXPECT_TRUE(tree.HasParameter("Sun.ScaleFactor"));
  EXPECT_EQ(bound.GetParameter("Sun.ScaleFactor", 9), 2.0f);
  // Neither bound read logs anything.
  EXPECT_TRUE(log.Take().empty());
}

TEST(TuningListener, AnUnboundListenerLinksNothing) {
  LogCapture log;
  CTuningControlListener unbound;
  int calls = 0;
  // Held as a reference, which the test uses again after later calls. The callback never runs
  // because nothing was linked.
  const TuningControl::LinkId1& id = unbound.AddParameterLink("A", [&](float) { ++calls; });
  EXPECT_EQ(calls, 0);
  ExpectSignatureLine(log, "AddParameterLink", "Tuning control isn't set.");
  const TuningControl::LinkId2& id2 =
      unbound.AddParameterLink("A", "B", [&](float, float) { ++calls; });
  // The two-parameter overload of an unbound listener also returns an empty id.
  EXPECT_TRUE(id2.empty());
  // Drops the second line, logged by the two-parameter add, without checking it.
  log.Take();

  // Clearing the empty id is reported as "id not found", not as a missing tuning control.
  unbound.ClearParameterLink(id);
  ExpectSignatureLine(log, "ClearParameterLink", "id not found.");
  unbound.ClearParameterLink(id2);
  ExpectSignatureLine(log, "ClearParameterLink", "id not found.");

  // The shared empty id matches no link of a bound listener either.
  TuningControl tree;
  CTuningControlListener bound(&tree);
  bound.AddParameterLink("A", [&](float) { ++calls; });
  bound.ClearParameterLink(id);
  ExpectSignatureLine(log, "ClearParameterLink", "id not found.");
  // The bound listener's own link survives the failed clear.
  EXPECT_EQ(tree.GetLinks1().size(), 1u);
}

TEST(TuningListener, ClearingALinkTwiceRemovesItOnce) {
  LogCapture log;
  TuningControl tree;
  CTuningControlListener listener(&tree);
  int a = 0, b = 0;
  // Copied by value, so it can still be passed after its link is gone.
  const TuningControl::LinkId1 first = listener.AddParameterLink("A", [&](float) { ++a; });
  // Linking calls the callback once at once with the current value, which is why a is already 1
  // before any store.
  listener.AddParameterLink("A", [&](float) { ++b; });
  listener.ClearParameterLink(first);
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ(tree.GetLinks1().size(), 1u);
  tree.SetParameterValue("A", 1);
  EXPECT_EQ(a, 1);  // only the call made when it was linked
  // b counts the call made when it was linked plus the one from SetParameterValue.
  EXPECT_EQ(b, 2);

  // Clearing the same id a second time only logs "id not found"; the other link stays.
  listener.ClearParameterLink(first);
  ExpectSignatureLine(log, "ClearParameterLink", "id not found.");
  EXPECT_EQ(tree.GetLinks1().size(), 1u);
}

TEST(TuningListener, ClearParameterLinkOfSeveralParameters) {
  LogCapture log;
  TuningControl tree;
  CTuningControlListener listener(&tree);
  int calls = 0;
  // The returned references stay valid while other links are added.
  const TuningControl::LinkId2& two = listener.AddParameterLink("A", "B", [&](float, float) { ++calls; });
  const TuningControl::LinkId3& three =
      listener.AddParameterLink("A", "B", "C", [&](float, float, float) { ++calls; });
  // The four-parameter id is copied, while the two and three ids are held as references into the
  // listener.
  const TuningControl::LinkId4 four = listener.AddParameterLink(
      "A", "B", "C", "D", [&](float, float, float, float) { ++calls; });
  // This link shares parameter A with the others; clearing them must not touch it.
  const TuningControl::LinkId2 keep = listener.AddParameterLink("X", "A", [&](float, float) {});
  EXPECT_EQ(two.size(), 2u);
  EXPECT_EQ(three.size(), 3u);

  // Cleared in the reverse order of creation. Two entries remain, one for X and one for A.
  listener.ClearParameterLink(four);
  listener.ClearParameterLink(three);
  listener.ClearParameterLink(two);
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ(AllLinks(tree), 2u);  // the two entries of the kept link
  calls = 0;
  // B was watched by all three cleared links, and now no callback runs.
  tree.SetParameterValue("B", 1);
  EXPECT_EQ(calls, 0);

  // A copy with the iterators in another order is not the same id.
  listener.ClearParameterLink(TuningControl::LinkId2{keep[1], keep[0]});
  ExpectSignatureLine(log, "ClearParameterLink", "id not found.");
  listener.ClearParameterLink(keep);
  EXPECT_EQ(AllLinks(tree), 0u);
}

TEST(TuningListener, RebindingDropsTheOldLinks) {
  LogCapture log;
  TuningControl first, second;
  CTuningControlListener listener(&first);
  int calls = 0;
  listener.AddParameterLink("A", [&](float) { ++calls; });
  // One entry for the single link and five for this one: 6 in all, as checked below.
  listener.AddParameterLink("A", "B", "C", "D", "E",
                            [&](float, float, float, float, float) { ++calls; });

  listener.SetTuningControl(&first);  // the same tree: nothing changes
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ(AllLinks(first), 6u);

  calls = 0;
  // Moving to another tree removes every link from the old tree and carries none over. No callback
  // runs, and one line is logged.
  listener.SetTuningControl(&second);
  ExpectSignatureLine(log, "SetTuningControl", "Tuning conttol's already set.");
  EXPECT_EQ(AllLinks(first), 0u);
  EXPECT_EQ(AllLinks(second), 0u);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(listener.GetTuningControl(), &second);

  // Unbinding from a bound tree reports the same way; binding an unbound
  // listener does not.
  listener.SetTuningControl(nullptr);
  ExpectSignatureLine(log, "SetTuningControl", "Tuning conttol's already set.");
  // Binding from null logs nothing.
  listener.SetTuningControl(&first);
  EXPECT_TRUE(log.Take().empty());
}

TEST(TuningListener, ADestroyedListenerLeavesNoLinkBehind) {
  TuningControl tree;
  int calls = 0;
  // Added on the tree directly, not through the listener, so the listener's destruction must leave
  // it.
  const TuningControl::LinkId1 other = tree.AddLink("A", [&](float) {});
  {
    CTuningControlListener listener(&tree);
    listener.AddParameterLink("A", [&](float) { ++calls; });
    listener.AddParameterLink("A", "B", [&](float, float) { ++calls; });
    listener.AddParameterLink("A", "B", "C", [&](float, float, float) { ++calls; });
    listener.AddParameterLink("A", "B", "C", "D", [&](float, float, float, float) { ++calls; });
    listener.AddParameterLink("A", "B", "C", "D", "E",
                              [&](float, float, float, float, float) { ++calls; });
    // Each of the five links ran its callback once when it was made.
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(AllLinks(tree), 1u + 1 + 2 + 3 + 4 + 5);
    calls = 0;
  }
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(AllLinks(tree), 1u);
  // The only entry left is the outside link, matched by its iterator.
  EXPECT_EQ(tree.GetLinks1().begin(), other);
  // Storing into every watched parameter reaches no callback of the destroyed listener.
  for (const char* name : {"A", "B", "C", "D", "E"}) tree.SetParameterValue(name, 3);
  EXPECT_EQ(calls, 0);
}

TEST(TuningListener, ClearAllParameterLinksKeepsTheBinding) {
  TuningControl tree;
  CTuningControlListener listener(&tree);
  listener.AddParameterLink("A", [](float) {});
  listener.AddParameterLink("A", "B", "C", [](float, float, float) {});
  // Removes all of the listener's links from the tree but keeps the listener bound.
  listener.ClearAllParameterLinks();
  EXPECT_EQ(AllLinks(tree), 0u);
  EXPECT_EQ(listener.GetTuningControl(), &tree);
  // The listener's lists are empty too: destroying it removes nothing twice.
  tree.AddLink("A", [](float) {});
  // A second clear removes only links the listener itself made, so the link added straight on the
  // tree stays.
  listener.ClearAllParameterLinks();
  EXPECT_EQ(AllLinks(tree), 1u);
}

TEST(TuningListener, LinesAreLoggedAtNormalLevelOnlyWithALogManager) {
  {
    LogCapture log;
    CTuningControlListener unbound;
    unbound.GetParameter("X", 1);
    // With a capture alive, the unbound read logs exactly one line.
    ASSERT_EQ(log.Levels().size(), 1u);
    EXPECT_EQ(log.Levels()[0], Ogre::LML_NORMAL);
  }
  // The capture's scope has ended, and the log manager it owned with it; the check confirms there
  // is none before the next read.
  ASSERT_EQ(Ogre::LogManager::getSingletonPtr(), nullptr);
  CTuningControlListener unbound;
  EXPECT_EQ(unbound.GetParameter("X", 4), 4.0f);  // no log manager: nothing breaks
}
