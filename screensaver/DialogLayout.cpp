#include "screensaver/DialogLayout.h"

#include <algorithm>

namespace {

using Fit = LayoutItem::Fit;

// Room opened between two controls that reached into each other, and the
// most room kept inside a group box's or the dialog's edge (less where the
// template keeps less).
constexpr int kGap = 8;
constexpr int kEdge = 6;

bool Overlap(const LayoutRect& a, const LayoutRect& b) {
  return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

bool Inside(const LayoutRect& inner, const LayoutRect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() &&
         inner.bottom() <= outer.bottom();
}

class Fitter {
 public:
  Fitter(const std::vector<LayoutItem>& items, int width, int height)
      : m_Items(items),
        m_Width(width),
        m_Height(height),
        m_TemplateWidth(width),
        m_TemplateHeight(height) {
    m_Parent.assign(items.size(), -1);
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].fit == Fit::Container) continue;
      // The smallest group box that holds the control in the template.
      for (size_t p = 0; p < items.size(); ++p) {
        if (items[p].fit != Fit::Container || !Inside(items[i].box, items[p].box)) continue;
        const int parent = m_Parent[i];
        if (parent < 0 || Inside(items[p].box, items[parent].box)) m_Parent[i] = static_cast<int>(p);
      }
    }
    for (size_t i = 0; i < items.size(); ++i) m_Boxes.push_back(Sized(i));
  }

  FittedLayout Run() {
    // Every step opens the dialog where a control needs it; a control's
    // need is met by one step, so the steps are bounded by the pairs.
    const size_t limit = 4 * (m_Items.size() + 1) * (m_Items.size() + 1);
    for (size_t step = 0; step < limit && OpenOnce(); ++step) {
    }
    FitDialog();
    return {m_Boxes, m_Width, m_Height};
  }

 private:
  LayoutRect Sized(size_t i) const {
    const LayoutItem& item = m_Items[i];
    LayoutRect r = item.box;
    if (item.fit != Fit::Container) r.height = std::max(r.height, item.needHeight);
    switch (item.fit) {
      case Fit::Text:
        r.width = item.needWidth;
        break;
      case Fit::TextRight: {
        // From the right edge leftwards, but not past the inner edge of
        // what holds it: beyond that it grows to the right.
        const int parent = m_Parent[i];
        const int left = std::min(item.box.x, parent < 0 ? kEdge : m_Items[parent].box.x + kEdge);
        r.width = item.needWidth;
        r.x = std::max(left, item.box.right() - item.needWidth);
        break;
      }
      case Fit::AtLeast:
      case Fit::Container:
        r.width = std::max(r.width, item.needWidth);
        break;
    }
    return r;
  }

  // The room the template keeps between a control and its holder's edges.
  int EdgeRight(size_t i, const LayoutRect& holder) const {
    return std::clamp(holder.right() - m_Items[i].box.right(), 0, kEdge);
  }
  int EdgeBottom(size_t i, const LayoutRect& holder) const {
    return std::clamp(holder.bottom() - m_Items[i].box.bottom(), 0, kEdge);
  }

  // Opens a strip `size` wide at x (or y): what starts at or past it moves,
  // group boxes across it grow.
  void CutX(int x, int size) {
    for (size_t i = 0; i < m_Boxes.size(); ++i) {
      LayoutRect& r = m_Boxes[i];
      if (r.x >= x) r.x += size;
      else if (m_Items[i].fit == Fit::Container && r.right() >= x) r.width += size;
    }
    m_Width += size;
  }
  void CutY(int y, int size) {
    for (size_t i = 0; i < m_Boxes.size(); ++i) {
      LayoutRect& r = m_Boxes[i];
      if (r.y >= y) r.y += size;
      else if (m_Items[i].fit == Fit::Container && r.bottom() >= y) r.height += size;
    }
    m_Height += size;
  }

  // Mends the first place where a control reaches into another or out of
  // its group box; false when there is none.
  bool OpenOnce() {
    for (size_t i = 0; i < m_Boxes.size(); ++i) {
      if (m_Items[i].fit == Fit::Container) continue;
      for (size_t j = i + 1; j < m_Boxes.size(); ++j) {
        if (m_Items[j].fit == Fit::Container || !Overlap(m_Boxes[i], m_Boxes[j])) continue;
        if (Separate(i, j)) return true;
      }
    }
    for (size_t i = 0; i < m_Boxes.size(); ++i) {
      const int p = m_Parent[i];
      if (p < 0) continue;
      const LayoutRect& r = m_Boxes[i];
      const LayoutRect& holder = m_Boxes[p];
      const int wantRight = r.right() + EdgeRight(i, m_Items[p].box);
      if (wantRight > holder.right()) {
        CutX(holder.right(), wantRight - holder.right());
        return true;
      }
      const int wantBottom = r.bottom() + EdgeBottom(i, m_Items[p].box);
      if (wantBottom > holder.bottom()) {
        CutY(holder.bottom(), wantBottom - holder.bottom());
        return true;
      }
    }
    return false;
  }

  // Two controls that overlap: side by side when they share a row in the
  // template, else one above the other.
  bool Separate(size_t i, size_t j) {
    const LayoutRect& ti = m_Items[i].box;
    const LayoutRect& tj = m_Items[j].box;
    const bool sameRow = ti.y < tj.bottom() && tj.y < ti.bottom();
    const LayoutRect& a = m_Boxes[i];
    const LayoutRect& b = m_Boxes[j];
    if (sameRow && a.x != b.x) {
      const LayoutRect& left = a.x < b.x ? a : b;
      const LayoutRect& right = a.x < b.x ? b : a;
      CutX(right.x, left.right() + kGap - right.x);
      return true;
    }
    if (a.y != b.y) {
      const LayoutRect& top = a.y < b.y ? a : b;
      const LayoutRect& below = a.y < b.y ? b : a;
      CutY(below.y, top.bottom() + kGap - below.y);
      return true;
    }
    return false;  // one on the other from the start: nothing to open
  }

  // The dialog holds every control with the room the template kept.
  void FitDialog() {
    const LayoutRect templateDialog{0, 0, m_TemplateWidth, m_TemplateHeight};
    for (size_t i = 0; i < m_Boxes.size(); ++i) {
      m_Width = std::max(m_Width, m_Boxes[i].right() + EdgeRight(i, templateDialog));
      m_Height = std::max(m_Height, m_Boxes[i].bottom() + EdgeBottom(i, templateDialog));
    }
  }

  const std::vector<LayoutItem>& m_Items;
  std::vector<LayoutRect> m_Boxes;
  std::vector<int> m_Parent;
  int m_Width, m_Height;
  const int m_TemplateWidth, m_TemplateHeight;
};

}  // namespace

FittedLayout FitLayout(const std::vector<LayoutItem>& items, int width, int height) {
  return Fitter(items, width, height).Run();
}
