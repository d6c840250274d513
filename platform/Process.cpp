/*
 * Gives Linux versions of the Windows process calls. CreateProcessW splits the command line and
 * starts the program with posix_spawn. It then wraps the process in ProcessHandle kernel objects,
 * which wait through a process descriptor or by polling and collect exit codes with waitpid.
 * Command lines, image paths, environments and the process list are read from /proc.
 * CreateToolhelp32Snapshot takes the list once, sorted by pid, and Process32FirstW and
 * Process32NextW walk it with a cursor. TerminateProcess calls the terminator installed by
 * SetProcessTerminator, else sends SIGKILL.
 */
#include "platform/Process.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

// Returns -1 when the kernel has no pidfd_open or the process no longer exists; ProcessHandle then
// falls back on polling.
int OpenPidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// EPERM means the process exists but belongs to someone else, so it still counts as alive.
bool ProcessAlive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// A process (or its primary thread: both end together here).
class ProcessHandle : public plat::KernelObject {
 public:
  // The descriptor is opened at construction, so a handle made after the process ended has none.
  ProcessHandle(pid_t pid, bool child) : m_Pid(pid), m_Child(child), m_Fd(OpenPidFd(pid)) {}
  ~ProcessHandle() override {
    if (m_Fd >= 0) close(m_Fd);
  }

  DWORD Wait(DWORD milliseconds) override {
    if (m_Fd >= 0) {
      pollfd p{m_Fd, POLLIN, 0};
      // INFINITE maps to poll's -1; other values are taken as milliseconds.
      int timeout = milliseconds == INFINITE ? -1 : static_cast<int>(milliseconds);
      int r;
      do {
        // A signal interrupting poll restarts it with the full timeout.
        r = poll(&p, 1, timeout);
      } while (r < 0 && errno == EINTR);
      if (r > 0) {
        // A readable descriptor means the process has ended; Reap collects a child's status so it
        // leaves no zombie.
        Reap();
        return WAIT_OBJECT_0;
      }
      return r == 0 ? WAIT_TIMEOUT : WAIT_FAILED;
    }
    // No process descriptor: poll for the end.
    DWORD waited = 0;
    for (;;) {
      if (Reap() || !ProcessAlive(m_Pid)) return WAIT_OBJECT_0;
      if (milliseconds != INFINITE && waited >= milliseconds) return WAIT_TIMEOUT;
      // Only the 5 ms sleeps are counted, so a timed wait lasts at least the time asked for.
      usleep(5000);
      waited += 5;
    }
  }

  // Collects the exit status of a child; true when it has ended.
  bool Reap() {
    // The exit code is collected once and kept, since waitpid can report it only once.
    if (m_Ended) return true;
    // Only the process's parent can wait for it; for other processes the caller checks
    // ProcessAlive.
    if (!m_Child) return false;
    int status = 0;
    pid_t r = waitpid(m_Pid, &status, WNOHANG);
    if (r == m_Pid) {
      m_Ended = true;
      // A process killed by a signal reports the signal's number as its exit code.
      if (WIFEXITED(status)) m_ExitCode = static_cast<DWORD>(WEXITSTATUS(status));
      else if (WIFSIGNALED(status)) m_ExitCode = static_cast<DWORD>(WTERMSIG(status));
      return true;
    }
    return false;
  }

  // Always succeeds: a child's collected code, 0 for an ended non-child whose code cannot be
  // known, else STILL_ACTIVE.
  bool ExitCode(DWORD* code) {
    if (Reap()) {
      *code = m_ExitCode;
      return true;
    }
    if (!m_Child && !ProcessAlive(m_Pid)) {
      *code = 0;
      return true;
    }
    *code = STILL_ACTIVE;
    return true;
  }

  pid_t pid() const { return m_Pid; }

 private:
  pid_t m_Pid;
  bool m_Child;
  int m_Fd;
  bool m_Ended = false;
  DWORD m_ExitCode = STILL_ACTIVE;
};

struct SnapshotEntry {
  DWORD pid;
  DWORD parent;
  std::wstring exeName;
};

class SnapshotHandle : public plat::KernelObject {
 public:
  // Filled once at creation; next is the index FillEntry hands out after it.
  std::vector<SnapshotEntry> entries;
  size_t next = 0;
  DWORD Wait(DWORD) override {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The kernel appends " (deleted)" to the link of an executable removed from disk; it is stripped
// so the path stays usable. Empty when the link cannot be read.
std::string ReadLink(const std::string& path) {
  std::string buf(4096, '\0');
  ssize_t n = readlink(path.c_str(), buf.data(), buf.size() - 1);
  if (n <= 0) return std::string();
  buf.resize(static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  if (buf.size() > deleted.size() &&
      buf.compare(buf.size() - deleted.size(), deleted.size(), deleted) == 0) {
    buf.resize(buf.size() - deleted.size());
  }
  return buf;
}

// /proc argument and environment files hold NUL-terminated strings: "a\0b\0" gives {"a", "b"},
// with no empty entry after the final NUL.
std::vector<std::string> ArgumentsOf(const std::string& procFile) {
  std::string raw = ReadFile(procFile);
  std::vector<std::string> args;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::string Quoted(const std::string& arg) {
  // Arguments without blanks, tabs or quotes stay bare; an empty one becomes "", and say "hi"
  // becomes "say \"hi\"", which SplitCommandLine reads back.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string JoinArguments(const std::vector<std::string>& args, size_t from) {
  std::string out;
  for (size_t i = from; i < args.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += Quoted(args[i]);
  }
  return out;
}

std::mutex g_terminatorLock;
plat::ProcessTerminator g_terminator;

// SIGKILL cannot carry an exit code, so the requested one is dropped.
bool KillProcess(DWORD pid, UINT) {
  if (kill(static_cast<pid_t>(pid), SIGKILL) == 0) return true;
  SetLastError(errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
  return false;
}

}  // namespace

namespace plat {

// Starts at index 1, leaving out the program itself.
std::string GetArgumentsA() { return JoinArguments(ArgumentsOf("/proc/self/cmdline"), 1); }

// Blanks and tabs outside quotes separate arguments; quotes toggle quoting and \" gives a literal
// quote. Example: a "b c" \"d gives {a, b c, "d}. The any flag lets "" give an empty argument,
// while runs of blanks give none.
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine) {
  std::vector<std::wstring> args;
  std::wstring current;
  bool inQuotes = false;
  bool any = false;
  for (size_t i = 0; i < commandLine.size(); ++i) {
    wchar_t c = commandLine[i];
    if (c == L'\\' && i + 1 < commandLine.size() && commandLine[i + 1] == L'"') {
      current += L'"';
      any = true;
      ++i;
    } else if (c == L'"') {
      inQuotes = !inQuotes;
      any = true;
    } else if ((c == L' ' || c == L'\t') && !inQuotes) {
      if (any) args.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) args.push_back(current);
  return args;
}

std::string GetProcessImagePath(DWORD processId) {
  return ReadLink("/proc/" + std::to_string(processId) + "/exe");
}

std::vector<std::string> GetProcessArguments(DWORD processId) {
  return ArgumentsOf("/proc/" + std::to_string(processId) + "/cmdline");
}

// True only for a process of the same user whose XDG_RUNTIME_DIR equals ours; both unset count as
// equal, and an unreadable or empty environment gives false.
bool SharesNamedObjects(DWORD processId) {
  const std::string proc = "/proc/" + std::to_string(processId);
  struct stat st;
  if (stat(proc.c_str(), &st) != 0 || st.st_uid != getuid()) return false;
  // The environment of another user's process cannot be read; ours can.
  const std::string key = "XDG_RUNTIME_DIR=";
  std::string theirs;
  bool readable = false;
  for (const std::string& entry : ArgumentsOf(proc + "/environ")) {
    readable = true;
    if (entry.compare(0, key.size(), key) == 0) theirs = entry.substr(key.size());
  }
  if (!readable) return false;
  const char* mine = getenv("XDG_RUNTIME_DIR");
  return theirs == (mine ? mine : "");
}

void SetProcessTerminator(ProcessTerminator terminator) {
  std::lock_guard<std::mutex> lk(g_terminatorLock);
  g_terminator = std::move(terminator);
}

}  // namespace plat

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, SECURITY_ATTRIBUTES*,
                    SECURITY_ATTRIBUTES*, BOOL, DWORD, LPVOID, LPCWSTR currentDirectory,
                    STARTUPINFOW*, PROCESS_INFORMATION* info) {
  std::vector<std::wstring> wargs;
  if (commandLine) wargs = plat::SplitCommandLine(commandLine);
  std::string program;
  if (applicationName && *applicationName) {
    program = plat::WideToUtf8String(applicationName);
    // With no command line, the application name also becomes argv[0].
    if (wargs.empty()) wargs.push_back(applicationName);
  } else if (!wargs.empty()) {
    program = plat::WideToUtf8String(wargs[0]);
  }
  if (program.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::string> args;
  for (const auto& w : wargs) args.push_back(plat::WideToUtf8String(w));
  std::vector<char*> argv;
  // argv points into args, which must outlive the spawn call.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string dir;
  if (currentDirectory && *currentDirectory) {
    dir = plat::WideToUtf8String(currentDirectory);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  }
  pid_t pid = 0;
  // A name without a slash is searched for in PATH; one with a slash is used as given, relative to
  // the current directory.
  int err = program.find('/') == std::string::npos
                ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    SetLastError(err == EACCES || err == EPERM ? ERROR_ACCESS_DENIED
                 : err == ENOENT || err == ENOTDIR ? ERROR_FILE_NOT_FOUND
                                                    : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (info) {
    // Both handles refer to the same pid; only the process handle is a child and can collect the
    // exit code, so the thread handle's exit code stays STILL_ACTIVE while the process runs.
    info->hProcess = plat::AddHandle(new ProcessHandle(pid, true));
    info->hThread = plat::AddHandle(new ProcessHandle(pid, false));
    info->dwProcessId = static_cast<DWORD>(pid);
    info->dwThreadId = static_cast<DWORD>(pid);
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

LPSTR GetCommandLineA() {
  // Built on first call and kept, so the returned pointer stays valid for the process's life.
  static std::string line = JoinArguments(ArgumentsOf("/proc/self/cmdline"), 0);
  return line.data();
}

LPWSTR GetCommandLineW() {
  static std::wstring line = plat::Utf8ToWideString(GetCommandLineA());
  return line.data();
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  // Only the calling program's own module, passed as null, is supported.
  if (module || !fileName || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring path = plat::Utf8ToWideString(ReadLink("/proc/self/exe"));
  // A path that does not fit is truncated and NUL-terminated and size is returned: with size 5,
  // "/usr/bin/x" gives "/usr".
  if (path.size() >= size) {
    std::copy(path.begin(), path.begin() + (size - 1), fileName);
    fileName[size - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(path.begin(), path.end(), fileName);
  fileName[path.size()] = L'\0';
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  // Process 0 and processes no longer alive are refused.
  if (processId == 0 || !ProcessAlive(static_cast<pid_t>(processId))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return plat::AddHandle(new ProcessHandle(static_cast<pid_t>(processId), false));
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  auto* handle = dynamic_cast<ProcessHandle*>(plat::ObjectOf(process));
  if (!handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The terminator is copied under the lock and called outside it, so it may call
  // SetProcessTerminator itself.
  plat::ProcessTerminator terminator;
  {
    std::lock_guard<std::mutex> lk(g_terminatorLock);
    terminator = g_terminator;
  }
  DWORD pid = static_cast<DWORD>(handle->pid());
  bool ok = terminator ? terminator(pid, exitCode) : KillProcess(pid, exitCode);
  return ok ? TRUE : FALSE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  auto* handle = dynamic_cast<ProcessHandle*>(plat::ObjectOf(process));
  if (!handle || !exitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return handle->ExitCode(exitCode) ? TRUE : FALSE;
}

// Only process snapshots are supported; the list is read once here, and later calls see no new
// processes.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  if (!(flags & TH32CS_SNAPPROCESS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto* snapshot = new SnapshotHandle();
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      const char* name = e->d_name;
      // Only all-digit names under /proc are processes.
      if (!*name || strspn(name, "0123456789") != strlen(name)) continue;
      std::string base = std::string("/proc/") + name;
      // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
      std::string stat = ReadFile(base + "/stat");
      // The last ')' is taken because the command name itself may contain parentheses.
      size_t close = stat.rfind(')');
      size_t open = stat.find('(');
      if (close == std::string::npos || open == std::string::npos) continue;
      SnapshotEntry entry;
      entry.pid = static_cast<DWORD>(strtoul(name, nullptr, 10));
      char state = 0;
      unsigned long ppid = 0;
      // Entries whose state and parent pid cannot be read, such as processes that ended meanwhile,
      // are skipped.
      if (sscanf(stat.c_str() + close + 1, " %c %lu", &state, &ppid) != 2) continue;
      entry.parent = static_cast<DWORD>(ppid);
      std::string exe = ReadLink(base + "/exe");
      // The executable's base name when its link is readable, else the short command name from
      // stat.
      std::string file = exe.empty() ? stat.substr(open + 1, close - open - 1)
                                     : exe.substr(exe.rfind('/') + 1);
      entry.exeName = plat::Utf8ToWideString(file);
      snapshot->entries.push_back(entry);
    }
    closedir(d);
  }
  std::sort(snapshot->entries.begin(), snapshot->entries.end(),
            [](const SnapshotEntry& a, const SnapshotEntry& b) { return a.pid < b.pid; });
  SetLastError(ERROR_SUCCESS);
  return plat::AddHandle(snapshot);
}

namespace {
BOOL FillEntry(HANDLE snapshot, PROCESSENTRY32W* entry, bool first) {
  auto* s = dynamic_cast<SnapshotHandle*>(plat::ObjectOf(snapshot));
  if (!s || !entry || entry->dwSize < sizeof(PROCESSENTRY32W)) {
    SetLastError(!s ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Process32FirstW resets the cursor, so a walk can be repeated; each call otherwise moves it on
  // by one.
  if (first) s->next = 0;
  if (s->next >= s->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  const SnapshotEntry& e = s->entries[s->next++];
  DWORD size = entry->dwSize;
  // Clears the entry while keeping the caller's dwSize.
  memset(entry, 0, sizeof(PROCESSENTRY32W));
  entry->dwSize = size;
  // Threads are not counted; every entry reports one.
  entry->cntThreads = 1;
  entry->th32ProcessID = e.pid;
  entry->th32ParentProcessID = e.parent;
  // Names longer than MAX_PATH - 1 are cut so the terminating NUL always fits.
  size_t n = std::min(e.exeName.size(), static_cast<size_t>(MAX_PATH - 1));
  std::copy(e.exeName.begin(), e.exeName.begin() + n, entry->szExeFile);
  entry->szExeFile[n] = L'\0';
  return TRUE;
}
}  // namespace

BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry) {
  return FillEntry(snapshot, entry, true);
}

BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry) {
  return FillEntry(snapshot, entry, false);
}
