// What a user sees of a dialog's layout: controls that reach into each
// other, out of their group box or the dialog, or texts cut by their
// control. One line per fault found.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace dialog_checks {

inline std::string Name(GtkWidget* w) {
  if (GTK_IS_LABEL(w)) return gtk_label_get_text(GTK_LABEL(w));
  if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w))) return gtk_button_get_label(GTK_BUTTON(w));
  if (GTK_IS_FRAME(w) && gtk_frame_get_label(GTK_FRAME(w))) return gtk_frame_get_label(GTK_FRAME(w));
  return G_OBJECT_TYPE_NAME(w);
}

inline bool Overlap(const GtkAllocation& a, const GtkAllocation& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

inline bool Inside(const GtkAllocation& in, const GtkAllocation& out) {
  return in.x >= out.x && in.y >= out.y && in.x + in.width <= out.x + out.width &&
         in.y + in.height <= out.y + out.height;
}

// The label that shows a control's text: the control itself, the label in
// a button or check box, or a group box's title.
inline GtkWidget* TextLabel(GtkWidget* w) {
  if (GTK_IS_LABEL(w)) return w;
  if (GTK_IS_FRAME(w)) return gtk_frame_get_label_widget(GTK_FRAME(w));
  if (GTK_IS_BUTTON(w)) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
    return child && GTK_IS_LABEL(child) ? child : nullptr;
  }
  return nullptr;
}

// Lays the shown dialog out, then lists its faults.
inline std::vector<std::string> LayoutFaults(GtkWidget* window) {
  GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(window));
  // The layout a user sees: shown, and the same over several passes of the
  // toolkit's frame clock (a first allocation may still be the one made
  // before the dialog fitted its controls).
  auto snapshot = [fixed] {
    std::vector<int> values;
    GList* children = gtk_container_get_children(GTK_CONTAINER(fixed));
    for (GList* l = children; l; l = l->next) {
      GtkAllocation a;
      gtk_widget_get_allocation(GTK_WIDGET(l->data), &a);
      values.insert(values.end(), {a.x, a.y, a.width, a.height});
    }
    g_list_free(children);
    return values;
  };
  std::vector<int> last;
  int same = 0;
  for (int i = 0; i < 300 && same < 5; ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    g_usleep(20000);
    const std::vector<int> now = snapshot();
    same = gtk_widget_get_mapped(window) && now == last ? same + 1 : 0;
    last = now;
  }
  std::vector<std::string> faults;
  GtkAllocation area;
  gtk_widget_get_allocation(fixed, &area);
  GList* children = gtk_container_get_children(GTK_CONTAINER(fixed));
  std::vector<GtkWidget*> kids;
  for (GList* l = children; l; l = l->next) kids.push_back(GTK_WIDGET(l->data));
  g_list_free(children);
  auto allocation = [](GtkWidget* w) {
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    return a;
  };
  for (GtkWidget* w : kids) {
    const GtkAllocation a = allocation(w);
    if (!Inside(a, area)) faults.push_back("outside the dialog: " + Name(w));
    if (GtkWidget* label = TextLabel(w)) {
      int textWidth = 0, textHeight = 0;
      pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(label)), &textWidth, &textHeight);
      const GtkAllocation l = allocation(label);
      if (l.width < textWidth || l.height < textHeight || (label != w && !Inside(l, a)))
        faults.push_back("text cut: " + Name(w));
    }
  }
  for (size_t i = 0; i < kids.size(); ++i) {
    const GtkAllocation a = allocation(kids[i]);
    for (size_t j = i + 1; j < kids.size(); ++j) {
      const GtkAllocation b = allocation(kids[j]);
      if (!Overlap(a, b)) continue;
      const bool frameA = GTK_IS_FRAME(kids[i]), frameB = GTK_IS_FRAME(kids[j]);
      if (frameA && frameB) continue;
      if (frameA && Inside(b, a)) continue;
      if (frameB && Inside(a, b)) continue;
      faults.push_back((frameA || frameB ? "out of its group: " : "overlap: ") + Name(kids[i]) + " / " +
                       Name(kids[j]));
    }
  }
  return faults;
}

}  // namespace dialog_checks
