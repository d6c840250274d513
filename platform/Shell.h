// Folders of the system and opening files with the desktop.
#pragma once

#include "platform/Window.h"

// The folder that takes the place of the system directory: the program's
// state folder, $XDG_STATE_HOME/Halvenor (~/.local/state/Halvenor), created
// when missing. Returns the length, or the size needed when the buffer is
// too small (0 on failure), like the original.
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);

// CSIDL_PROGRAM_FILES: the folder of add-on programs, /opt.
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int folder, BOOL create);

// "open": a program is started with the parameters, anything else (web
// addresses included) is handed to xdg-open. Above 32 on success, like the original; 2 when the file is
// missing.
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, int show);
