#include "platform/Dialog.h"
#include "platform/MonitorName.h"
#include "platform/Text.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtk/gtk.h>

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  return MessageBoxForWindow(nullptr, text, caption, type);
}

int MessageBoxForWindow(GtkWindow* owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  std::string body = plat::WideToUtf8String(text ? text : L"");
  std::string title = plat::WideToUtf8String(caption ? caption : L"Error");
  if (const char* log = getenv("HALVENOR_MESSAGEBOX_LOG")) {
    if (FILE* f = fopen(log, "a")) {
      std::string escaped;
      for (char c : body) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
      fprintf(f, "%s\t%s\n", title.c_str(), escaped.c_str());
      fclose(f);
    }
    return IDOK;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
    return IDOK;
  }
  GtkMessageType kind = (type & 0xF0) == MB_ICONERROR     ? GTK_MESSAGE_ERROR
                        : (type & 0xF0) == MB_ICONWARNING ? GTK_MESSAGE_WARNING
                                                          : GTK_MESSAGE_INFO;
  GtkWidget* dialog =
      gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, kind, GTK_BUTTONS_OK, "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return IDOK;
}

int ShowTwoButtonDialog(const std::wstring& caption, const std::wstring& text,
                        const std::wstring& cancelText, int cancelId, const std::wstring& okText,
                        int okId) {
  std::string body = plat::WideToUtf8String(text);
  std::string title = plat::WideToUtf8String(caption);
  if (const char* log = getenv("HALVENOR_MESSAGEBOX_LOG")) {
    if (FILE* f = fopen(log, "a")) {
      std::string escaped;
      for (char c : body) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
      fprintf(f, "%s\t%s\n", title.c_str(), escaped.c_str());
      fclose(f);
    }
    const char* answer = getenv("HALVENOR_DIALOG_ANSWER");
    int id = answer ? atoi(answer) : cancelId;
    return id == okId ? okId : cancelId;
  }
  if (!gtk_init_check(nullptr, nullptr)) return cancelId;
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  GtkWidget* label = gtk_label_new(body.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_widget_set_margin_start(label, 12);
  gtk_widget_set_margin_end(label, 12);
  gtk_widget_set_margin_top(label, 12);
  gtk_widget_set_margin_bottom(label, 12);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), label, TRUE, TRUE,
                     0);
  gtk_dialog_add_button(GTK_DIALOG(dialog), plat::WideToUtf8String(cancelText).c_str(), cancelId);
  gtk_dialog_add_button(GTK_DIALOG(dialog), plat::WideToUtf8String(okText).c_str(), okId);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), okId);
  gtk_widget_show_all(dialog);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return response == okId ? okId : cancelId;
}

bool SetToolkitLanguage(const std::wstring& tag) {
  const std::string language = plat::WideToUtf8String(tag.substr(0, 2));
  // The system's other texts (a monitor's generic name) follow the same
  // language, whether or not the toolkit's locale is installed.
  plat::SetSystemTextLanguage(language == "de" || language == "fr" || language == "ru" ? language : "en");
  struct Locale {
    const char* tag;
    const char* names[2];
  } static const kLocales[] = {{"de", {"de_DE.UTF-8", "de_DE.utf8"}},
                               {"fr", {"fr_FR.UTF-8", "fr_FR.utf8"}},
                               {"ru", {"ru_RU.UTF-8", "ru_RU.utf8"}}};
  // The toolkit's texts are English in the plain locale.
  const char* const english[2] = {"C.UTF-8", "C"};
  const char* const* names = english;
  for (const Locale& l : kLocales)
    if (language == l.tag) names = l.names;
  // The locale and the environment are written only when they differ from
  // what is wanted: other threads (the network library's, the toolkit's
  // own) read them, and writing them is not safe while they do. Opening a
  // dialog again in the same language writes nothing.
  for (int i = 0; i < 2; ++i) {
    const char* current = setlocale(LC_MESSAGES, nullptr);
    const char* list = getenv("LANGUAGE");
    // A language list of the user's would still come first: ours replaces it.
    const bool listRight = names != english ? list && language == list : !list;
    if (listRight && current && strcmp(current, names[i]) == 0) return true;
    // Setting the locale also drops the translations looked up so far.
    if (!setlocale(LC_MESSAGES, names[i])) continue;
    if (!listRight) {
      if (names != english) {
        setenv("LANGUAGE", language.c_str(), 1);
      } else {
        unsetenv("LANGUAGE");
      }
    }
    return true;
  }
  return false;
}
