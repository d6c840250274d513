/*
 * Stands in for Win32 folder and shell calls on a POSIX desktop. The folder queries build a path,
 * widen it where needed, and copy it out through CopyOut using the Win32 convention of returning
 * the needed size when the buffer is too small. ShellExecuteW either spawns an executable directly
 * with its split parameters or hands the file or web address to xdg-open, and it returns without
 * waiting for the child.
 */
#include "platform/Shell.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

// The base is XDG_STATE_HOME if it is set and non-empty, otherwise HOME/.local/state, otherwise
// /tmp. Every component of the path is then created with mkdir, and its failures, including
// already existing, are ignored.
std::string StateFolder() {
  std::string base;
  if (const char* xdg = getenv("XDG_STATE_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/state";
  } else {
    base = "/tmp";
  }
  std::string dir = base + "/Halvenor";
  std::string part;
  // Each step finds the next '/' after pos. For "/home/a/Halvenor" this creates "/home", then
  // "/home/a", and finally the whole path, once find returns npos and substr takes everything.
  for (size_t pos = 0; pos != std::string::npos;) {
    pos = dir.find('/', pos + 1);
    part = dir.substr(0, pos);
    if (!part.empty()) mkdir(part.c_str(), 0700);
  }
  return dir;
}

template <typename Char>
UINT CopyOut(const std::basic_string<Char>& text, Char* buffer, UINT size) {
  // The size must exceed the length to leave room for the terminator. For "abc", a size of 3
  // returns 4 (the size needed), while a size of 4 copies the text and returns 3.
  if (!buffer || size <= text.size()) return static_cast<UINT>(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return static_cast<UINT>(text.size());
}

}  // namespace

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
  return CopyOut(plat::Utf8ToWideString(StateFolder()), buffer, size);
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) { return CopyOut(StateFolder(), buffer, size); }

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  // With a null buffer and size 0, getcwd allocates the string itself, which is why it is released
  // with free after the conversion.
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) return 0;
  std::wstring w = plat::Utf8ToWideString(cwd);
  free(cwd);
  return CopyOut(w, buffer, size);
}

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR path, int folder, BOOL) {
  if (!path || folder != CSIDL_PROGRAM_FILES) return FALSE;
  // The result is always the fixed "/opt"; the create flag has no effect.
  wcscpy(path, L"/opt");
  return TRUE;
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, int) {
  // A null file gets 2, the same value the header gives for a missing file.
  if (!file) return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(2));
  std::string path = plat::WideToUtf8String(file);
  // Web addresses go to the desktop's browser as they are.
  const bool web = path.rfind("http://", 0) == 0 || path.rfind("https://", 0) == 0;
  struct stat st {};
  // Only local paths must exist. For a web address, st stays zeroed, so the executable test below
  // is false and the address goes to xdg-open.
  if (!web && stat(path.c_str(), &st) != 0) {
    return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(2));
  }
  std::vector<std::string> args;
  // The file is run directly only when the owner-execute bit is set, it is not a directory, and
  // the operation is null or "open". For example, "edit" on an executable still goes to xdg-open.
  bool program = !web && (st.st_mode & S_IXUSR) && !S_ISDIR(st.st_mode) &&
                 (!operation || std::wstring(operation) == L"open");
  if (program) {
    args.push_back(path);
    if (parameters) {
      for (const auto& p : plat::SplitCommandLine(parameters)) {
        args.push_back(plat::WideToUtf8String(p));
      }
    }
  } else {
    args = {"xdg-open", path};
  }
  std::vector<char*> argv;
  // argv points into the strings held by args, so args must stay unchanged until the spawn call
  // returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string dir = directory ? plat::WideToUtf8String(directory) : std::string();
  // The directory change applies only in the child; the caller's working directory stays as it is.
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  // posix_spawnp searches PATH for argv[0], which is how a bare "xdg-open" is found.
  int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // ENOENT maps to 2 and every other spawn failure to 5. Success returns 42, which is above 32 as
  // the header requires.
  if (err != 0) return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(err == ENOENT ? 2 : 5));
  return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(42));
}
