// Modal dialogs on GTK 3, laid out from a template of controls in dialog
// units and reached through their control ids, as the settings code expects.
#pragma once

#include "shared/LanguageManager.h"

#include <map>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

enum class ControlKind {
  DefaultButton,
  Button,
  CheckBox,
  RadioButton,   // starts a new group when the previous control is no radio button
  ComboBox,      // drop-down list
  SortedComboBox,
  TrackBar,      // horizontal, 0..100 unless set otherwise
  TextLeft,
  TextRight,
  GroupBox,
  ListView,      // one column, several rows selectable
};

struct ControlTemplate {
  int id;  // -1: a control that is never addressed
  ControlKind kind;
  const wchar_t* text;
  int x, y, width, height;  // dialog units
};

struct DialogTemplate {
  const wchar_t* caption;
  int width, height;  // dialog units
  std::vector<ControlTemplate> controls;
};

// Notifications of OnCommand.
constexpr int kClicked = 0;           // BN_CLICKED
constexpr int kSelectionChanged = 1;  // CBN_SELCHANGE
constexpr int kSelectionEndOk = 9;    // CBN_SELENDOK

class CDialogWindow : public CDialogTexts {
 public:
  explicit CDialogWindow(const DialogTemplate& layout);
  ~CDialogWindow() override;
  CDialogWindow(const CDialogWindow&) = delete;
  CDialogWindow& operator=(const CDialogWindow&) = delete;

  // Builds the window (owned by the X window `owner` when it exists; 0 for
  // none) and runs OnInitDialog. False when GTK cannot start.
  bool Create(unsigned long owner);
  // Create, show, and run until EndDialog; returns the EndDialog code. The
  // dialog is modal: no other window of the program takes input while it
  // runs, and an owner of this program (another dialog) is disabled.
  int DoModal(unsigned long owner);
  void EndDialog(int code);
  bool Ended() const { return m_Ended; }
  void Destroy();

  GtkWidget* Window() const { return m_Window; }
  // The dialog's X window, the owner that a dialog it opens is given; 0
  // before Create.
  unsigned long Handle() const;
  GtkWidget* Control(int id) const;

  // Controls by id (the first of an id).
  bool IsChecked(int id) const;
  void SetChecked(int id, bool checked);
  bool IsEnabled(int id) const;
  void Enable(int id, bool enabled);
  std::wstring GetText(int id) const;
  void SetText(int id, const std::wstring& text);
  std::wstring GetCaption() const;
  void SetCaption(const std::wstring& text);
  int GetTrackPos(int id) const;
  void SetTrackRange(int id, int low, int high);
  void SetTrackPos(int id, int position);
  // Combo boxes: items with a text and an item value. Sorted boxes keep
  // their items in text order. AddItem answers the new item's index.
  void ResetContent(int id);
  int AddItem(int id, const std::wstring& text, long data);
  int GetItemCount(int id) const;
  std::wstring GetItemText(int id, int index) const;
  long GetItemData(int id, int index) const;
  int GetCurSel(int id) const;  // -1 for none
  void SetCurSel(int id, int index);
  // List views: rows of text with a multiple selection, in one column of the
  // title's width (the title itself is not shown).
  void ListInsertColumn(int id, const std::wstring& text);
  int ListCount(int id) const;
  void ListInsert(int id, int index, const std::wstring& text);
  void ListDelete(int id, int index);
  std::wstring ListText(int id, int index) const;
  bool ListSelected(int id, int index) const;
  void ListSelect(int id, int index, bool selected);

  // What a user does: click a button or check box, move a track bar, pick
  // a combo-box entry. Each reaches the handlers as from the widget; a
  // click on a disabled control, or on any control while another modal
  // window runs, does nothing.
  void Click(int id);
  void MoveTrack(int id, int position);
  void ChooseItem(int id, int index);

  // CDialogTexts: the caption and every addressed control's own text.
  std::wstring DialogCaption() override { return GetCaption(); }
  void SetDialogCaption(const std::wstring& text) override { SetCaption(text); }
  int ChildCount() override { return static_cast<int>(m_Controls.size()); }
  std::wstring ChildText(int index) override;
  void SetChildText(int index, const std::wstring& text) override;

 protected:
  virtual bool OnInitDialog() { return true; }
  virtual void OnCommand(int /*id*/, int /*notification*/) {}
  virtual void OnHScroll(int /*id*/) {}
  // The close box.
  virtual void OnClose() { EndDialog(0); }
  // Tells in an error box owned by the dialog that the registry could not
  // be written.
  void TellRegistryWriteFailed();
  virtual void OnDestroy() {}

  // While true, changes made by the program raise no handlers.
  bool m_Filling = false;
  // Makes a change of the program's own without raising handlers.
  template <typename Change>
  void Quietly(const Change& change) {
    const bool was = m_Filling;
    m_Filling = true;
    change();
    m_Filling = was;
  }

 private:
  struct Entry {
    ControlTemplate layout;
    GtkWidget* widget = nullptr;
    GtkWidget* outer = nullptr;  // what is placed: the widget, or the frame around a list
    std::vector<long> itemData;  // combo boxes
  };
  Entry* Find(int id);
  const Entry* Find(int id) const;
  static void Clicked(GtkWidget* widget, void* self);
  static void ValueChanged(GtkWidget* widget, void* self);
  static void ComboChanged(GtkWidget* widget, void* self);
  static int DeleteEvent(GtkWidget* widget, void* event, void* self);
  static void Refit(GtkWidget* widget, void* self);
  int IdOf(GtkWidget* widget) const;
  // Places and sizes the controls from the template so that each has the
  // room its text needs (after the texts are set; again when one changes).
  void FitToTexts();
  // Makes the X window `owner` (0: none) the dialog's owner.
  void SetOwner(unsigned long owner);

  DialogTemplate m_Layout;
  GtkWidget* m_Window = nullptr;
  GtkWidget* m_Fixed = nullptr;
  bool m_Fitted = false;
  // The owner's window when it is a dialog of this program (set by Create,
  // cleared when that window goes).
  GtkWidget* m_Owner = nullptr;
  std::vector<Entry> m_Controls;
  bool m_Ended = false;
  int m_Result = 0;
};

// Starts GTK on this thread once; false without a display.
bool EnsureGtk();
