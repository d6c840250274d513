/*
 * Implements the dialog class on GTK. Create builds a top-level window holding a fixed container,
 * makes one widget per control template, places it at its dialog-unit rectangle converted to
 * pixels, runs OnInitDialog with change signals muted by m_Filling, and then fits the controls to
 * their texts. Controls are looked up by id in m_Controls, whose entries keep the template, the
 * widget, the outer widget that is placed and any combo item data. GTK signals come back through
 * static callbacks to OnCommand, OnHScroll and OnClose; DoModal runs the main loop until EndDialog
 * sets m_Ended, and Destroy tears everything down.
 */
#include "screensaver/DialogWindow.h"

#include "screensaver/DialogLayout.h"

#include "platform/Dialog.h"
#include "platform/Text.h"
#include "platform/XErrorTrap.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

// Dialog units to pixels, for the toolkit's default font.
int PixelsX(int units) { return units * 8 / 5; }
// Integer scaling that truncates: 100 units give 160 pixels across and 175 down; 3 units give 4
// and 5.
int PixelsY(int units) { return units * 7 / 4; }

std::string Utf8(const std::wstring& text) { return plat::WideToUtf8String(text); }
// A null string becomes empty text.
std::wstring Wide(const char* text) { return plat::Utf8ToWideString(text ? text : ""); }

GtkTreeModel* ListModel(GtkWidget* view) { return gtk_tree_view_get_model(GTK_TREE_VIEW(view)); }

// A negative index is refused before the model is asked.
bool NthRow(GtkWidget* view, int index, GtkTreeIter* iter) {
  return index >= 0 && gtk_tree_model_iter_nth_child(ListModel(view), iter, nullptr, index);
}

}  // namespace

// GTK is initialized once; a failure is remembered and never retried, so every later call also
// returns false.
bool EnsureGtk() {
  static int state = 0;  // 0 untried, 1 running, 2 failed
  if (state == 0) state = gtk_init_check(nullptr, nullptr) ? 1 : 2;
  return state == 1;
}

CDialogWindow::CDialogWindow(const DialogTemplate& layout) : m_Layout(layout) {}

CDialogWindow::~CDialogWindow() { Destroy(); }

// Returns false only when GTK cannot start; the window is built, filled by OnInitDialog, fitted
// and shown.
bool CDialogWindow::Create(unsigned long owner) {
  if (!EnsureGtk()) return false;
  m_Ended = false;
  m_Result = 0;
  m_Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Takes the floating reference, so the window lives until Destroy drops it after
  // gtk_widget_destroy.
  g_object_ref_sink(m_Window);
  gtk_window_set_title(GTK_WINDOW(m_Window), Utf8(m_Layout.caption).c_str());
  gtk_window_set_resizable(GTK_WINDOW(m_Window), FALSE);
  gtk_window_set_position(GTK_WINDOW(m_Window), GTK_WIN_POS_CENTER);
  // DeleteEvent returns TRUE, so closing from the window manager never destroys the window itself;
  // OnClose decides.
  g_signal_connect(m_Window, "delete-event", G_CALLBACK(&CDialogWindow::DeleteEvent), this);
  // The texts take their final font only once the window is on the screen
  // (the desktop's font settings): the controls are fitted again then.
  g_signal_connect(m_Window, "map", G_CALLBACK(&CDialogWindow::Refit), this);
  g_signal_connect(m_Window, "style-updated", G_CALLBACK(&CDialogWindow::Refit), this);
  GtkWidget* fixed = gtk_fixed_new();
  m_Fixed = fixed;
  // Keeps Refit from fitting while the controls are still being made; set at the end of Create.
  m_Fitted = false;
  gtk_widget_set_size_request(fixed, PixelsX(m_Layout.width), PixelsY(m_Layout.height));
  gtk_container_add(GTK_CONTAINER(m_Window), fixed);

  // Consecutive radio buttons share a group; any other control between them starts a new group.
  GtkWidget* previousRadio = nullptr;
  m_Controls.clear();
  m_Controls.reserve(m_Layout.controls.size());
  for (const ControlTemplate& c : m_Layout.controls) {
    Entry e;
    e.layout = c;
    const std::string text = Utf8(c.text ? c.text : L"");
    GtkWidget* w = nullptr;
    GtkWidget* outer = nullptr;
    switch (c.kind) {
      case ControlKind::DefaultButton:
      case ControlKind::Button:
        w = gtk_button_new_with_label(text.c_str());
        g_signal_connect(w, "clicked", G_CALLBACK(&CDialogWindow::Clicked), this);
        break;
      case ControlKind::CheckBox:
        w = gtk_check_button_new_with_label(text.c_str());
        g_signal_connect(w, "clicked", G_CALLBACK(&CDialogWindow::Clicked), this);
        break;
      case ControlKind::RadioButton:
        w = previousRadio
                ? gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(previousRadio),
                                                              text.c_str())
                : gtk_radio_button_new_with_label(nullptr, text.c_str());
        g_signal_connect(w, "clicked", G_CALLBACK(&CDialogWindow::Clicked), this);
        break;
      case ControlKind::ComboBox:
      case ControlKind::SortedComboBox:
        w = gtk_combo_box_text_new();
        g_signal_connect(w, "changed", G_CALLBACK(&CDialogWindow::ComboChanged), this);
        break;
      case ControlKind::TrackBar:
        w = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
        gtk_scale_set_draw_value(GTK_SCALE(w), FALSE);
        g_signal_connect(w, "value-changed", G_CALLBACK(&CDialogWindow::ValueChanged), this);
        break;
      case ControlKind::TextLeft:
      case ControlKind::TextRight:
        w = gtk_label_new(text.c_str());
        gtk_label_set_xalign(GTK_LABEL(w), c.kind == ControlKind::TextLeft ? 0.0f : 1.0f);
        break;
      case ControlKind::GroupBox:
        w = gtk_frame_new(text.empty() ? nullptr : text.c_str());
        break;
      case ControlKind::ListView: {
        GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
        w = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
        // The view holds its own reference to the store, so dropping this one leaves the store
        // owned by the view.
        g_object_unref(store);
        // The list's column comes with `ListInsertColumn`.
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(w), FALSE);
        gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(w)),
                                    GTK_SELECTION_MULTIPLE);
        // The list sits in a scrolled window: the scrolled window is the outer widget that gets
        // placed and sized, the tree view is the control.
        outer = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(outer), GTK_SHADOW_IN);
        gtk_container_add(GTK_CONTAINER(outer), w);
        break;
      }
    }
    previousRadio = c.kind == ControlKind::RadioButton ? w : nullptr;
    if (!outer) outer = w;
    gtk_widget_set_size_request(outer, PixelsX(c.width), PixelsY(c.height));
    gtk_fixed_put(GTK_FIXED(fixed), outer, PixelsX(c.x), PixelsY(c.y));
    if (c.kind == ControlKind::DefaultButton) {
      gtk_widget_set_can_default(w, TRUE);
      // The default button becomes the window's default widget.
      gtk_window_set_default(GTK_WINDOW(m_Window), w);
    }
    e.widget = w;
    e.outer = outer;
    m_Controls.push_back(e);
  }
  // Realized before SetOwner, which needs the window's X id for a foreign owner's transient hint.
  gtk_widget_realize(m_Window);
  SetOwner(owner);
  // Muted so that values set up in OnInitDialog produce no commands.
  m_Filling = true;
  bool ok = OnInitDialog();
  m_Filling = false;
  (void)ok;
  // The controls have their texts now (translated ones among them): the
  // template makes room for what they need. Hidden widgets have no size.
  gtk_widget_show_all(fixed);
  m_Fitted = true;
  FitToTexts();
  gtk_widget_show_all(m_Window);
  return true;
}

void CDialogWindow::Refit(GtkWidget*, void* self) { static_cast<CDialogWindow*>(self)->FitToTexts(); }

// Always starts from the template's rectangles, not the current ones, so repeated refits never add
// up growth. Each control's own preferred size is measured after its size request is cleared, its
// kind picks how it may grow, and FitLayout's result is applied to the outer widgets and the
// container.
void CDialogWindow::FitToTexts() {
  if (!m_Fixed || !m_Fitted) return;
  std::vector<LayoutItem> items;
  items.reserve(m_Controls.size());
  for (const Entry& e : m_Controls) {
    const ControlTemplate& c = e.layout;
    LayoutItem item;
    item.box = {PixelsX(c.x), PixelsY(c.y), PixelsX(c.width), PixelsY(c.height)};
    // What the control needs of its own, without the size it was given.
    gtk_widget_set_size_request(e.outer, -1, -1);
    int minWidth = 0, naturalWidth = 0, minHeight = 0, naturalHeight = 0;
    gtk_widget_get_preferred_width(e.outer, &minWidth, &naturalWidth);
    gtk_widget_get_preferred_height(e.outer, &minHeight, &naturalHeight);
    // The minimum height counts, so a control is never made taller than its template unless it
    // needs to be.
    item.needHeight = minHeight;
    switch (c.kind) {
      case ControlKind::CheckBox:
      case ControlKind::RadioButton:
      case ControlKind::TextLeft:
        item.fit = LayoutItem::Fit::Text;
        item.needWidth = naturalWidth;
        break;
      case ControlKind::TextRight:
        item.fit = LayoutItem::Fit::TextRight;
        item.needWidth = naturalWidth;
        break;
      case ControlKind::DefaultButton:
      case ControlKind::Button:
        // A button's frame can grow once it is drawn (focus and default
        // borders): room for that as well.
        item.fit = LayoutItem::Fit::AtLeast;
        item.needWidth = naturalWidth + 24;
        break;
      case ControlKind::GroupBox:
        item.fit = LayoutItem::Fit::Container;
        item.needWidth = naturalWidth;
        break;
      case ControlKind::ComboBox:
      case ControlKind::SortedComboBox:
      case ControlKind::TrackBar:
      case ControlKind::ListView:
        item.fit = LayoutItem::Fit::AtLeast;
        // These controls take the minimum width, keeping their template width unless that is too
        // narrow.
        item.needWidth = minWidth;
        break;
    }
    items.push_back(item);
  }
  const FittedLayout fitted =
      FitLayout(items, PixelsX(m_Layout.width), PixelsY(m_Layout.height));
  for (size_t i = 0; i < m_Controls.size(); ++i) {
    // FitLayout returns one box per item in order, so box i belongs to control i.
    const LayoutRect& r = fitted.boxes[i];
    gtk_widget_set_size_request(m_Controls[i].outer, r.width, r.height);
    gtk_fixed_move(GTK_FIXED(m_Fixed), m_Controls[i].outer, r.x, r.y);
  }
  gtk_widget_set_size_request(m_Fixed, fitted.width, fitted.height);
}

// The old owner's weak pointer goes first; while registered, GObject clears m_Owner when that
// owner is finalized, which DoModal checks before re-enabling it.
void CDialogWindow::SetOwner(unsigned long owner) {
  if (m_Owner) g_object_remove_weak_pointer(G_OBJECT(m_Owner), reinterpret_cast<gpointer*>(&m_Owner));
  m_Owner = nullptr;
  if (!owner) return;
  // A window of this program: the toolkit keeps the dialog above it.
  GdkWindow* known = gdk_x11_window_lookup_for_display(gdk_display_get_default(), owner);
  gpointer widget = nullptr;
  if (known) gdk_window_get_user_data(known, &widget);
  // Only a window whose user data is a widget is taken as this program's; its top-level window
  // becomes the owner unless it is the dialog itself.
  if (widget && GTK_IS_WIDGET(widget)) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(widget));
    if (GTK_IS_WINDOW(top) && top != m_Window) {
      gtk_window_set_transient_for(GTK_WINDOW(m_Window), GTK_WINDOW(top));
      m_Owner = top;
      g_object_add_weak_pointer(G_OBJECT(m_Owner), reinterpret_cast<gpointer*>(&m_Owner));
    }
    return;
  }
  // The owner belongs to another program and may be gone already.
  Display* d = GDK_WINDOW_XDISPLAY(gtk_widget_get_window(m_Window));
  plat::XErrorTrap trap(d);
  XWindowAttributes attributes;
  // An owner that no longer exists fails the attribute query, and no hint is set.
  if (XGetWindowAttributes(d, owner, &attributes) && !trap.Failed()) {
    XSetTransientForHint(d, GDK_WINDOW_XID(gtk_widget_get_window(m_Window)), owner);
    // The sync runs while the trap is still open, so an error from the hint, for an owner
    // destroyed in between, lands in the trap too.
    XSync(d, False);
  }
}

// Returns -1 when GTK cannot start, else the code passed to EndDialog.
int CDialogWindow::DoModal(unsigned long owner) {
  if (!Create(owner)) return -1;
  gtk_window_set_modal(GTK_WINDOW(m_Window), TRUE);
  // The owner takes no input until the dialog ends, as a disabled window.
  const bool ownerWasSensitive = m_Owner && gtk_widget_get_sensitive(m_Owner);
  if (ownerWasSensitive) gtk_widget_set_sensitive(m_Owner, FALSE);
  while (!m_Ended) gtk_main_iteration();
  // m_Owner is checked again because the weak pointer clears it if the owner was finalized
  // meanwhile.
  if (ownerWasSensitive && m_Owner) gtk_widget_set_sensitive(m_Owner, TRUE);
  Destroy();
  return m_Result;
}

unsigned long CDialogWindow::Handle() const {
  GdkWindow* window = m_Window ? gtk_widget_get_window(m_Window) : nullptr;
  return window ? GDK_WINDOW_XID(window) : 0;
}

// Texts are translated only when a language manager exists; otherwise the English text is shown.
void CDialogWindow::TellRegistryWriteFailed() {
  auto translate = [](const wchar_t* text) {
    return g_pLanguageManager ? g_pLanguageManager->Translate(text) : std::wstring(text);
  };
  MessageBoxForWindow(m_Window ? GTK_WINDOW(m_Window) : nullptr,
                      translate(L"Error writing the settings. Please make sure that your settings "
                                L"folder can be written to.")
                          .c_str(),
                      translate(L"Error!").c_str(), MB_ICONERROR | MB_OK);
}

// Only sets the flags; DoModal's loop sees them after the current event.
void CDialogWindow::EndDialog(int code) {
  m_Result = code;
  m_Ended = true;
}

// Safe to call twice, as the destructor does after DoModal. The owner link is dropped before the
// window goes, OnDestroy still sees the widgets, and pending events are run afterwards so the
// destruction is done on return.
void CDialogWindow::Destroy() {
  if (!m_Window) return;
  SetOwner(0);
  OnDestroy();
  gtk_widget_destroy(m_Window);
  g_object_unref(m_Window);
  m_Window = nullptr;
  m_Fixed = nullptr;
  m_Fitted = false;
  m_Controls.clear();
  while (gtk_events_pending()) gtk_main_iteration();
}

CDialogWindow::Entry* CDialogWindow::Find(int id) {
  for (Entry& e : m_Controls) {
    // Controls whose id is -1 are never found by id; ChildText and SetChildText reach them by
    // index.
    if (e.layout.id == id && id != -1) return &e;
  }
  return nullptr;
}

const CDialogWindow::Entry* CDialogWindow::Find(int id) const {
  // Shares the lookup of the non-const overload.
  return const_cast<CDialogWindow*>(this)->Find(id);
}

GtkWidget* CDialogWindow::Control(int id) const {
  const Entry* e = Find(id);
  return e ? e->widget : nullptr;
}

// -1 for a widget that is not one of this dialog's controls.
int CDialogWindow::IdOf(GtkWidget* widget) const {
  for (const Entry& e : m_Controls) {
    if (e.widget == widget) return e.layout.id;
  }
  return -1;
}

bool CDialogWindow::IsChecked(int id) const {
  GtkWidget* w = Control(id);
  return w && GTK_IS_TOGGLE_BUTTON(w) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w));
}

void CDialogWindow::SetChecked(int id, bool checked) {
  GtkWidget* w = Control(id);
  if (!w || !GTK_IS_TOGGLE_BUTTON(w)) return;
  Quietly([&] { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), checked); });
}

bool CDialogWindow::IsEnabled(int id) const {
  GtkWidget* w = Control(id);
  return w && gtk_widget_get_sensitive(w);
}

void CDialogWindow::Enable(int id, bool enabled) {
  if (GtkWidget* w = Control(id)) gtk_widget_set_sensitive(w, enabled);
}

std::wstring CDialogWindow::GetText(int id) const {
  const Entry* e = Find(id);
  if (!e) return std::wstring();
  GtkWidget* w = e->widget;
  if (GTK_IS_LABEL(w)) return Wide(gtk_label_get_text(GTK_LABEL(w)));
  if (GTK_IS_BUTTON(w)) return Wide(gtk_button_get_label(GTK_BUTTON(w)));
  if (GTK_IS_FRAME(w)) return Wide(gtk_frame_get_label(GTK_FRAME(w)));
  return std::wstring();
}

void CDialogWindow::SetText(int id, const std::wstring& text) {
  const Entry* e = Find(id);
  if (!e) return;
  GtkWidget* w = e->widget;
  std::string t = Utf8(text);
  if (GTK_IS_LABEL(w)) {
    gtk_label_set_text(GTK_LABEL(w), t.c_str());
  } else if (GTK_IS_BUTTON(w)) {
    gtk_button_set_label(GTK_BUTTON(w), t.c_str());
  } else if (GTK_IS_FRAME(w)) {
    gtk_frame_set_label(GTK_FRAME(w), t.empty() ? nullptr : t.c_str());
  }
  // A changed text may need more or less room, so the dialog is fitted again.
  FitToTexts();
}

std::wstring CDialogWindow::ChildText(int index) {
  if (index < 0 || index >= ChildCount()) return std::wstring();
  const Entry& e = m_Controls[static_cast<size_t>(index)];
  // Controls with an id go through GetText; for id -1 only labels and frames are read, buttons
  // give empty text.
  if (e.layout.id != -1) return GetText(e.layout.id);
  GtkWidget* w = e.widget;
  if (GTK_IS_LABEL(w)) return Wide(gtk_label_get_text(GTK_LABEL(w)));
  if (GTK_IS_FRAME(w)) return Wide(gtk_frame_get_label(GTK_FRAME(w)));
  return std::wstring();
}

void CDialogWindow::SetChildText(int index, const std::wstring& text) {
  if (index < 0 || index >= ChildCount()) return;
  Entry& e = m_Controls[static_cast<size_t>(index)];
  GtkWidget* w = e.widget;
  std::string t = Utf8(text);
  if (GTK_IS_LABEL(w)) {
    gtk_label_set_text(GTK_LABEL(w), t.c_str());
  } else if (GTK_IS_BUTTON(w)) {
    gtk_button_set_label(GTK_BUTTON(w), t.c_str());
  } else if (GTK_IS_FRAME(w)) {
    gtk_frame_set_label(GTK_FRAME(w), t.empty() ? nullptr : t.c_str());
  }
  FitToTexts();
}

std::wstring CDialogWindow::GetCaption() const {
  return m_Window ? Wide(gtk_window_get_title(GTK_WINDOW(m_Window))) : std::wstring();
}

void CDialogWindow::SetCaption(const std::wstring& text) {
  if (m_Window) gtk_window_set_title(GTK_WINDOW(m_Window), Utf8(text).c_str());
}

int CDialogWindow::GetTrackPos(int id) const {
  GtkWidget* w = Control(id);
  // Rounds to the nearest whole number for nonnegative values: 49.6 gives 50.
  return w && GTK_IS_RANGE(w) ? static_cast<int>(gtk_range_get_value(GTK_RANGE(w)) + 0.5) : 0;
}

void CDialogWindow::SetTrackRange(int id, int low, int high) {
  GtkWidget* w = Control(id);
  if (!w || !GTK_IS_RANGE(w)) return;
  Quietly([&] { gtk_range_set_range(GTK_RANGE(w), low, high); });
}

void CDialogWindow::SetTrackPos(int id, int position) {
  GtkWidget* w = Control(id);
  if (!w || !GTK_IS_RANGE(w)) return;
  Quietly([&] { gtk_range_set_value(GTK_RANGE(w), position); });
}

void CDialogWindow::ResetContent(int id) {
  Entry* e = Find(id);
  if (!e || !GTK_IS_COMBO_BOX_TEXT(e->widget)) return;
  Quietly([&] {
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(e->widget));
    e->itemData.clear();
  });
}

int CDialogWindow::AddItem(int id, const std::wstring& text, long data) {
  Entry* e = Find(id);
  if (!e || !GTK_IS_COMBO_BOX_TEXT(e->widget)) return -1;
  // Appends by default; an unsorted combo always does.
  int at = static_cast<int>(e->itemData.size());
  // Inserted before the first item whose folded text sorts after the new one, so equal texts go
  // after the ones already there. Adding "banana" to "apple", "Cherry" puts it at 1.
  if (e->layout.kind == ControlKind::SortedComboBox) {
    // Case-blind text order, as a sorted list box keeps it.
    const std::wstring key = plat::FoldCase(text);
    for (int i = 0; i < static_cast<int>(e->itemData.size()); ++i) {
      if (key < plat::FoldCase(GetItemText(id, i))) {
        at = i;
        break;
      }
    }
  }
  Quietly([&] {
    gtk_combo_box_text_insert_text(GTK_COMBO_BOX_TEXT(e->widget), at, Utf8(text).c_str());
    // itemData is kept parallel to the combo's rows, so item i's data is itemData[i].
    e->itemData.insert(e->itemData.begin() + at, data);
  });
  return at;
}

int CDialogWindow::GetItemCount(int id) const {
  const Entry* e = Find(id);
  return e ? static_cast<int>(e->itemData.size()) : 0;
}

std::wstring CDialogWindow::GetItemText(int id, int index) const {
  const Entry* e = Find(id);
  if (!e || index < 0 || index >= static_cast<int>(e->itemData.size())) return std::wstring();
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(e->widget));
  GtkTreeIter iter;
  if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, index)) return std::wstring();
  gchar* text = nullptr;
  gtk_tree_model_get(model, &iter, 0, &text, -1);
  std::wstring out = Wide(text);
  g_free(text);
  return out;
}

long CDialogWindow::GetItemData(int id, int index) const {
  const Entry* e = Find(id);
  if (!e || index < 0 || index >= static_cast<int>(e->itemData.size())) return -1;
  return e->itemData[static_cast<size_t>(index)];
}

int CDialogWindow::GetCurSel(int id) const {
  GtkWidget* w = Control(id);
  // -1 when nothing is chosen or the control is not a combo box.
  return w && GTK_IS_COMBO_BOX(w) ? gtk_combo_box_get_active(GTK_COMBO_BOX(w)) : -1;
}

void CDialogWindow::SetCurSel(int id, int index) {
  GtkWidget* w = Control(id);
  if (!w || !GTK_IS_COMBO_BOX(w)) return;
  Quietly([&] { gtk_combo_box_set_active(GTK_COMBO_BOX(w), index); });
}

void CDialogWindow::ListInsertColumn(int id, const std::wstring& text) {
  GtkWidget* w = Control(id);
  if (!w || !GTK_IS_TREE_VIEW(w)) return;
  const std::string title = Utf8(text);
  GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
  // Text wider than the column ends in an ellipsis.
  g_object_set(renderer, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  GtkTreeViewColumn* column =
      gtk_tree_view_column_new_with_attributes(title.c_str(), renderer, "text", 0, nullptr);
  // As wide as the title in the list's font, and 15 pixels more.
  PangoLayout* layout = gtk_widget_create_pango_layout(w, title.c_str());
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
  // A title 60 pixels wide gives a column of 75.
  gtk_tree_view_column_set_fixed_width(column, width + 15);
  gtk_tree_view_append_column(GTK_TREE_VIEW(w), column);
}

int CDialogWindow::ListCount(int id) const {
  GtkWidget* w = Control(id);
  return w ? gtk_tree_model_iter_n_children(ListModel(w), nullptr) : 0;
}

void CDialogWindow::ListInsert(int id, int index, const std::wstring& text) {
  GtkWidget* w = Control(id);
  if (!w) return;
  GtkTreeIter iter;
  // GTK appends when the index is -1 or past the last row.
  gtk_list_store_insert_with_values(GTK_LIST_STORE(ListModel(w)), &iter, index, 0,
                                    Utf8(text).c_str(), -1);
}

void CDialogWindow::ListDelete(int id, int index) {
  GtkWidget* w = Control(id);
  GtkTreeIter iter;
  if (w && NthRow(w, index, &iter)) gtk_list_store_remove(GTK_LIST_STORE(ListModel(w)), &iter);
}

std::wstring CDialogWindow::ListText(int id, int index) const {
  GtkWidget* w = Control(id);
  GtkTreeIter iter;
  if (!w || !NthRow(w, index, &iter)) return std::wstring();
  gchar* text = nullptr;
  gtk_tree_model_get(ListModel(w), &iter, 0, &text, -1);
  std::wstring out = Wide(text);
  g_free(text);
  return out;
}

bool CDialogWindow::ListSelected(int id, int index) const {
  GtkWidget* w = Control(id);
  GtkTreeIter iter;
  return w && NthRow(w, index, &iter) &&
         gtk_tree_selection_iter_is_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(w)),
                                             &iter);
}

void CDialogWindow::ListSelect(int id, int index, bool selected) {
  GtkWidget* w = Control(id);
  GtkTreeIter iter;
  if (!w || !NthRow(w, index, &iter)) return;
  GtkTreeSelection* s = gtk_tree_view_get_selection(GTK_TREE_VIEW(w));
  if (selected) {
    gtk_tree_selection_select_iter(s, &iter);
  } else {
    gtk_tree_selection_unselect_iter(s, &iter);
  }
}

namespace {

// Whether the pointer reaches a widget: it and its window are enabled, and
// no modal window of another holds the toolkit's grab.
bool TakesInput(GtkWidget* w) {
  if (!gtk_widget_is_sensitive(w)) return false;
  GtkWidget* grab = gtk_grab_get_current();
  return !grab || grab == w || gtk_widget_is_ancestor(w, grab);
}

}  // namespace

// Acts as a user's click: unlike SetChecked it is not silenced, so Clicked reports the command
// unless the dialog is filling.
void CDialogWindow::Click(int id) {
  if (GtkWidget* w = Control(id)) {
    if (TakesInput(w)) gtk_button_clicked(GTK_BUTTON(w));
  }
}

// Unlike SetTrackPos, the change reaches OnHScroll through ValueChanged.
void CDialogWindow::MoveTrack(int id, int position) {
  GtkWidget* w = Control(id);
  if (w && GTK_IS_RANGE(w)) gtk_range_set_value(GTK_RANGE(w), position);
}

// Unlike SetCurSel, the change reaches OnCommand through ComboChanged.
void CDialogWindow::ChooseItem(int id, int index) {
  GtkWidget* w = Control(id);
  if (w && GTK_IS_COMBO_BOX(w)) gtk_combo_box_set_active(GTK_COMBO_BOX(w), index);
}

void CDialogWindow::Clicked(GtkWidget* widget, void* self) {
  auto* dialog = static_cast<CDialogWindow*>(self);
  if (dialog->m_Filling) return;
  // A radio button that the click turned off is no click of its own.
  if (GTK_IS_RADIO_BUTTON(widget) && !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget))) {
    return;
  }
  dialog->OnCommand(dialog->IdOf(widget), kClicked);
}

void CDialogWindow::ValueChanged(GtkWidget* widget, void* self) {
  auto* dialog = static_cast<CDialogWindow*>(self);
  if (!dialog->m_Filling) dialog->OnHScroll(dialog->IdOf(widget));
}

void CDialogWindow::ComboChanged(GtkWidget* widget, void* self) {
  auto* dialog = static_cast<CDialogWindow*>(self);
  if (dialog->m_Filling) return;
  const int id = dialog->IdOf(widget);
  // Each change is reported as two commands, selection changed and then selection ended, in that
  // order.
  dialog->OnCommand(id, kSelectionChanged);
  dialog->OnCommand(id, kSelectionEndOk);
}

int CDialogWindow::DeleteEvent(GtkWidget* widget, void*, void* self) {
  // A dialog disabled under a modal one of its own is not closed either.
  if (gtk_widget_is_sensitive(widget)) static_cast<CDialogWindow*>(self)->OnClose();
  // TRUE stops GTK from destroying the window on its own.
  return TRUE;
}
