#include "platform/Dialog.h"
#include "platform/Text.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtk/gtk.h>

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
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
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, kind, GTK_BUTTONS_OK, "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return IDOK;
}
