// Fitting a dialog template to its texts: what needs more room gets it,
// the arrangement stays, and nothing reaches into anything else.
#include "screensaver/DialogLayout.h"

#include <gtest/gtest.h>

namespace {

using Fit = LayoutItem::Fit;

LayoutItem Item(Fit fit, LayoutRect box, int needWidth, int needHeight = 0) {
  LayoutItem item;
  item.fit = fit;
  item.box = box;
  item.needWidth = needWidth;
  item.needHeight = needHeight;
  return item;
}

// A group box holding a check box on the left and, on the same row, a
// right-aligned text before a slider; a button below; the dialog 400 x 200.
std::vector<LayoutItem> Row(int checkNeed, int textNeed, int buttonNeed, int buttonHeight = 20) {
  return {
      Item(Fit::Container, {10, 10, 380, 100}, 60),
      Item(Fit::Text, {20, 30, 150, 16}, checkNeed, 16),
      Item(Fit::TextRight, {140, 30, 100, 16}, textNeed, 16),
      Item(Fit::AtLeast, {250, 30, 120, 20}, 40, 20),
      Item(Fit::AtLeast, {290, 80, 80, 20}, buttonNeed, buttonHeight),
  };
}

TEST(DialogLayout, TextsThatFitKeepTheTemplatesPlacesAndTheDialogItsSize) {
  const FittedLayout f = FitLayout(Row(100, 60, 60), 400, 200);
  EXPECT_EQ(400, f.width);
  EXPECT_EQ(200, f.height);
  EXPECT_EQ((LayoutRect{10, 10, 380, 100}), f.boxes[0]);
  EXPECT_EQ((LayoutRect{20, 30, 100, 16}), f.boxes[1]);   // to its text
  EXPECT_EQ((LayoutRect{180, 30, 60, 16}), f.boxes[2]);   // to its text, from the right
  EXPECT_EQ((LayoutRect{250, 30, 120, 20}), f.boxes[3]);
  EXPECT_EQ((LayoutRect{290, 80, 80, 20}), f.boxes[4]);
}

TEST(DialogLayout, ALongTextOpensItsRowAndWhatFollowsMovesWithTheGroupAndDialogGrowing) {
  struct Case {
    const char* what;
    int checkNeed, textNeed;
    int shift;  // how far the text and the slider move right
  } cases[] = {
      {"the check box reaches the text", 200, 60, 200 + 20 + 8 - 180},
      {"the text reaches back into the check box", 100, 150, 20 + 100 + 8 - 90},
      {"both", 200, 150, 20 + 200 + 8 - 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FittedLayout f = FitLayout(Row(c.checkNeed, c.textNeed, 60), 400, 200);
    const LayoutRect& check = f.boxes[1];
    const LayoutRect& text = f.boxes[2];
    const LayoutRect& slider = f.boxes[3];
    EXPECT_EQ(20, check.x);
    EXPECT_EQ(check.right() + 8, text.x);
    EXPECT_EQ(240 - c.textNeed + c.shift, text.x);
    EXPECT_EQ(250 + c.shift, slider.x);       // the column moves as one
    EXPECT_EQ(380 + c.shift, f.boxes[0].width);  // the group grows across the strip
    EXPECT_EQ(400 + c.shift, f.width);
    EXPECT_EQ(290 + c.shift, f.boxes[4].x);   // the button below is past the strip too
    EXPECT_EQ(200, f.height);
  }
}

TEST(DialogLayout, AControlThatOutgrowsItsGroupOrTheDialogWidensOrDeepensThem) {
  // A wide button: the group's right edge moves out, keeping the template's
  // 10 pixels of room (more than the 6 kept at most: 6).
  FittedLayout f = FitLayout(Row(100, 60, 150), 400, 200);
  EXPECT_EQ(290, f.boxes[4].x);
  EXPECT_EQ(f.boxes[4].right() + 6, f.boxes[0].right());
  EXPECT_GE(f.width, f.boxes[0].right() + 6);
  // A tall button: the group deepens below it, the dialog with it.
  f = FitLayout(Row(100, 60, 60, 40), 400, 200);
  EXPECT_EQ(80, f.boxes[4].y);
  EXPECT_EQ(120 + 6, f.boxes[0].bottom());
  EXPECT_EQ(200 + 16, f.height);
  EXPECT_EQ(400, f.width);
}

TEST(DialogLayout, ControlsOfTwoRowsThatGrowIntoEachOtherMoveApartDownwards) {
  const std::vector<LayoutItem> items = {
      Item(Fit::AtLeast, {10, 10, 100, 20}, 50, 34),
      Item(Fit::Text, {10, 35, 100, 16}, 80, 16),
      Item(Fit::Text, {10, 60, 100, 16}, 80, 16),
  };
  const FittedLayout f = FitLayout(items, 200, 100);
  EXPECT_EQ(44 + 8, f.boxes[1].y);
  EXPECT_EQ(60 + 17, f.boxes[2].y);  // the rows below keep their spacing
  EXPECT_EQ(100 + 17, f.height);
}

}  // namespace
