// Processes: the command line and path of this program, starting programs,
// listing the running processes and ending one.
//
// Ending another process goes through a replaceable terminator, so that a
// test can watch what would be ended without ending anything.
#pragma once

#include "platform/Sync.h"
#include "platform/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr WORD SW_HIDE = 0;
constexpr WORD SW_SHOWNORMAL = 1;
constexpr WORD SW_SHOWMAXIMIZED = 3;
constexpr WORD SW_SHOW = 5;
constexpr WORD SW_SHOWNA = 8;

constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr DWORD STILL_ACTIVE = 259;

constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;
constexpr DWORD TH32CS_SNAPTHREAD = 0x00000004;
constexpr DWORD TH32CS_SNAPALL = 0x0000000F;

constexpr int MAX_PATH = 260;
constexpr LONG ERROR_NO_MORE_FILES = 18;

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};

struct PROCESSENTRY32W {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  uintptr_t th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];  // the file name of the program, without folder
};

// The arguments are split as the system's C runtime splits them: blanks
// separate, double quotes group, and a backslash escapes a quote only. With
// no application name the first argument names the program (searched in
// PATH when it has no folder). The new process gets this process's
// environment. Failures: ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED,
// ERROR_INVALID_PARAMETER (empty command).
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, SECURITY_ATTRIBUTES* process,
                    SECURITY_ATTRIBUTES* thread, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* processInformation);

// The program path, quoted when it has blanks, then every argument (quoted
// when it has blanks or is empty), joined by blanks.
LPSTR GetCommandLineA();
LPWSTR GetCommandLineW();
// The path of the running program; module must be null. The result is cut
// to size - 1 characters (ERROR_INSUFFICIENT_BUFFER) like the original.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

DWORD GetCurrentProcessId();
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry);
BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry);

namespace plat {

// The arguments of this process after the program path, joined as in
// GetCommandLineA (empty without arguments).
std::string GetArgumentsA();
// Splits a command line the way CreateProcessW does.
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine);
// The full path of a process's program and its arguments; empty when the
// process is gone or not ours to read.
std::string GetProcessImagePath(DWORD processId);
std::vector<std::string> GetProcessArguments(DWORD processId);
// True when the process runs as this process's user and sees the same
// folder for named kernel objects (the same XDG_RUNTIME_DIR): only such a
// process can hold this process's named mutexes and events.
bool SharesNamedObjects(DWORD processId);

// Ends a process (the real one sends SIGKILL). Tests install their own; an
// empty function restores the real one. Returns false with the error code
// set on failure.
using ProcessTerminator = std::function<bool(DWORD processId, UINT exitCode)>;
void SetProcessTerminator(ProcessTerminator terminator);

}  // namespace plat
