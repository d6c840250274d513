/*
 * Reads the module's command line into a run mode and an X window number, finds the viewer program
 * from the stored settings or this program's own folder, and runs it as a child process.
 * LaunchViewer forks, reports a failed exec back to the parent through a close-on-exec pipe,
 * forwards termination signals to the child while waiting, and turns the child's ending into this
 * module's exit code. A global child id is shared between LaunchViewer and the signal handler.
 */
#include "screensaver/CommandLine.h"
#include "screensaver/ProductKeys.h"

#include "platform/Dialog.h"
#include "platform/Text.h"
#include "shared/RegistryHelpers.h"

#include <cerrno>
#include <csignal>
#include <cwctype>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

CommandLineRequest ParseCommandLine(const std::wstring& line) {
  CommandLineRequest request;
  size_t i = 0;
  const size_t n = line.size();
  // Skips the program name: a quoted one up to its closing quote, any other up to the first space.
  // In "saver /p 42", i becomes 6.
  if (n > 0 && line[0] == L'"') {
    i = line.find(L'"', 1);
    i = i == std::wstring::npos ? n : i + 1;
  } else {
    i = line.find(L' ');
    i = i == std::wstring::npos ? n : i + 1;
  }
  // Nothing after the program name keeps the default Settings mode.
  if (i >= n) return request;
  size_t sw = line.find_first_of(L"/-", i);
  if (sw == std::wstring::npos) return request;
  // A switch sign at the very end gives '\0', which falls to the default Launch mode, as any other
  // letter does.
  wchar_t letter = sw + 1 < n ? static_cast<wchar_t>(std::towlower(line[sw + 1])) : L'\0';
  bool readsWindow = true;
  switch (letter) {
    case L'c': request.mode = RunMode::Settings; break;
    case L'p': request.mode = RunMode::Preview; break;
    case L'a': request.mode = RunMode::ChangePassword; break;
    case L't': request.mode = RunMode::Exit; readsWindow = false; break;
    default: request.mode = RunMode::Launch; readsWindow = false; break;
  }
  if (!readsWindow) return request;
  size_t d = sw + 2;
  while (d < n && !(line[d] >= L'0' && line[d] <= L'9')) ++d;
  uint64_t value = 0;
  bool tooLong = false;
  for (; d < n && line[d] >= L'0' && line[d] <= L'9'; ++d) {
    value = value * 10 + static_cast<uint64_t>(line[d] - L'0');
    // Past 32 bits the value is pinned at 2^32, so later digits cannot overflow the 64-bit sum;
    // "/p 4294967296" thus yields window 0.
    if (value > 0xFFFFFFFFull) tooLong = true, value = 0xFFFFFFFFull + 1;
  }
  // No digits at all also gives 0.
  request.window = tooLong ? 0 : static_cast<uint32_t>(value);
  return request;
}

std::wstring GetDirectoryPart(const std::wstring& path) {
  size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring GetModuleFolder() {
  std::vector<char> buffer(4096);
  ssize_t len = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (len <= 0) return std::wstring();
  return GetDirectoryPart(plat::Utf8ToWideString(std::string(buffer.data(), len)));
}

namespace {

// A failed read yields empty text even if something was written into it.
std::wstring ReadValue(const wchar_t* key, const wchar_t* name, bool use64) {
  std::wstring text;
  if (RegReadString(HKEY_LOCAL_MACHINE, key, name, text, use64) != 0) text.clear();
  return text;
}

// Adds the separator only when the folder lacks one.
std::wstring Joined(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'/') folder += L'/';
  return folder + kViewerFileName;
}

bool IsRunnableFile(const std::wstring& path) {
  // Relative paths are refused outright; an absolute one must name an existing regular file,
  // whatever its permissions.
  if (path.empty() || path[0] != L'/') return false;
  struct stat st {};
  std::string p = plat::WideToUtf8String(path);
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The child's process id for the signal handler, 0 while no child runs.
volatile sig_atomic_t g_Child = 0;

void PassOn(int signal) {
  if (g_Child > 0) kill(static_cast<pid_t>(g_Child), signal);
}

}  // namespace

std::wstring FindViewerPath() {
  std::vector<std::wstring> candidates;
  // AppPath is read from the 64-bit view, the install locations from the other one.
  std::wstring appPath = ReadValue(kSettingsKey, L"AppPath", true);
  if (!appPath.empty()) {
    candidates.push_back(Joined(appPath));
  } else {
    std::wstring install = ReadValue(kUninstallKey, L"InstallLocation", false);
    if (!install.empty()) candidates.push_back(Joined(install));
    install = ReadValue(kUninstallKeyWithWallpaper, L"InstallLocation", false);
    if (!install.empty()) candidates.push_back(Joined(install));
  }
  // In place of the system's program folder: the folder this program was
  // installed to. The current directory is never searched.
  std::wstring own = GetModuleFolder();
  if (!own.empty()) candidates.push_back(Joined(own));
  // The first candidate, in the order added, that exists wins.
  for (const std::wstring& c : candidates) {
    if (IsRunnableFile(c)) return c;
  }
  return std::wstring();
}

std::wstring GetViewerWorkingDirectory(const std::wstring& viewerPath) {
  std::wstring dir = ReadValue(kSettingsKey, L"AppPath", true);
  // Unlike FindViewerPath, this reads the uninstall key's location from the 64-bit view.
  if (dir.empty()) dir = ReadValue(kUninstallKey, L"InstallLocation", true);
  if (dir.empty()) dir = GetDirectoryPart(viewerPath);
  return dir;
}

int LaunchViewer() {
  std::wstring viewer = FindViewerPath();
  if (viewer.empty()) {
    MessageBoxW(nullptr, L"Can't find the main file! Please reinstall screensaver.", L"Error!",
                MB_ICONERROR | MB_OK);
    return 1;
  }
  const std::string path = plat::WideToUtf8String(viewer);
  const std::string dir = plat::WideToUtf8String(GetViewerWorkingDirectory(viewer));

  // The child reports a failed exec through a pipe that a successful one
  // closes.
  int report[2];
  // Without a pipe the launch still goes ahead, but a failed exec then looks like a viewer that
  // ended with 127.
  if (pipe2(report, O_CLOEXEC) != 0) report[0] = report[1] = -1;
  struct sigaction pass {};
  pass.sa_handler = PassOn;
  sigemptyset(&pass.sa_mask);
  // Signals that arrive before the child's id is known wait until it is.
  sigset_t block, previous;
  sigemptyset(&block);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&block, s);
  // Blocked before fork, so the child inherits the mask and the parent queues these signals until
  // g_Child is set.
  sigprocmask(SIG_BLOCK, &block, &previous);
  const pid_t parent = getpid();
  pid_t child = fork();
  if (child == 0) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    // The kernel sends SIGTERM to the child when the parent dies; the parent may have died before
    // this call, hence the check after it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
      // The viewer still runs from wherever it lies.
    }
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    execv(path.c_str(), argv);
    // errno is taken before write can change it; the write's own result is ignored.
    int error = errno;
    if (report[1] >= 0 && write(report[1], &error, sizeof error) < 0) {
    }
    // _exit keeps the child from running the parent's exit handlers and flushing its copied stdio
    // buffers.
    _exit(127);
  }
  bool started = child > 0;
  // The parent drops its write end, so the read below sees end of file once the child's exec
  // closes the last copy.
  if (report[1] >= 0) close(report[1]);
  if (started && report[0] >= 0) {
    int error = 0;
    ssize_t got;
    do {
      // Blocks until the exec either succeeds (0 bytes, end of file) or fails (the error's 4
      // bytes), retrying when a signal interrupts it.
      got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof error)) {
      // Reaps the child whose exec failed.
      waitpid(child, nullptr, 0);
      started = false;
    }
  }
  if (report[0] >= 0) close(report[0]);
  // Reached when fork failed or the exec failed; the old mask is restored before the message box.
  if (!started) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    MessageBoxW(nullptr, L"Can't start the screensaver! Please try to restart your computer.",
                L"Error!", MB_ICONERROR | MB_OK);
    return 1;
  }
  // Set before the handlers are installed and before the unblock at the next steps, so signals
  // queued since the fork reach the child.
  g_Child = child;
  struct sigaction old[4];
  int i = 0;
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(s, &pass, &old[i++]);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  int status = 0;
  // The forwarding handlers interrupt waitpid, so it is retried until the child has ended.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Cleared before the old handlers return, so no later signal is forwarded to a reaped id.
  g_Child = 0;
  i = 0;
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(s, &old[i++], nullptr);
  // The viewer's ending is the module's: its exit code, or 128 and the
  // signal that ended it, as a shell reports it.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A viewer ended by SIGTERM (15) gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  // Neither exited nor signaled: 0.
  return 0;
}
