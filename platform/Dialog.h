// Message boxes (GTK 3).
//
// When HALVENOR_MESSAGEBOX_LOG names a file, a message box is not shown: its
// caption and text are appended to that file (caption, a tab, the text with
// newlines as "\n", a newline) and IDOK is the answer. Test programs start
// viewers that way.
#pragma once

#include "platform/Window.h"

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr int IDOK = 1;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

typedef struct _GtkWindow GtkWindow;
// The same box owned by a dialog window of this program (null: none): it
// stays above its owner, which takes no input until the box is closed.
int MessageBoxForWindow(GtkWindow* owner, LPCWSTR text, LPCWSTR caption, UINT type);

// A modal dialog with a caption, a text (lines separated by "\n") and two
// buttons; the second is the default. Returns the id of the button pressed,
// cancelId when the dialog is closed. With HALVENOR_MESSAGEBOX_LOG set the
// dialog is written to that file like a message box, and the answer is
// HALVENOR_DIALOG_ANSWER when it names one of the two ids, else cancelId.
int ShowTwoButtonDialog(const std::wstring& caption, const std::wstring& text,
                        const std::wstring& cancelText, int cancelId, const std::wstring& okText,
                        int okId);

// The toolkit's own texts (the file chooser, the standard buttons) in the
// language of the tag ("de", "fr", "ru"; anything else is English): the
// process's messages locale becomes that language's where the system has
// it. False (and the toolkit's locale unchanged) where it has none. The
// system's other texts (a monitor's generic name) take the language either
// way.
bool SetToolkitLanguage(const std::wstring& tag);
