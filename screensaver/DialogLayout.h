// Fitting a dialog's template to the texts it shows: a translated text may
// need more room than the template gives it. The template's arrangement
// stays (rows, columns, groups); controls take the size their texts need,
// and where one then reaches into another, or out of its group box or the
// dialog, the dialog is opened up by a strip at that place: what lies past
// the strip moves, group boxes across it grow.
#pragma once

#include <vector>

struct LayoutRect {
  int x = 0, y = 0, width = 0, height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool operator==(const LayoutRect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

struct LayoutItem {
  enum class Fit {
    Text,        // takes its text's width, from its left edge (check boxes, left texts)
    TextRight,   // takes its text's width, from its right edge (right-aligned texts)
    AtLeast,     // keeps its template width unless it needs more (buttons, lists)
    Container,   // a group box: holds what lies inside it in the template
  };
  LayoutRect box;      // the template's place, in pixels
  int needWidth = 0;   // what its content needs
  int needHeight = 0;
  Fit fit = Fit::AtLeast;
};

struct FittedLayout {
  std::vector<LayoutRect> boxes;  // one per item, in the items' order
  int width = 0, height = 0;      // the dialog's client area
};

// Lays out the items; `width` x `height` is the template's client area. No
// two controls that are not group boxes overlap afterwards, each lies
// inside the group boxes that held it and inside the dialog.
FittedLayout FitLayout(const std::vector<LayoutItem>& items, int width, int height);
