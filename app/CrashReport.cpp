#include "app/CrashReport.h"

#include "platform/Dialog.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "platform/Time.h"
#include "shared/Format.h"
#include "shared/RegistryHelpers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

const char kErrorReportAddress[] = "support@halvenor.example";

namespace {

// ---- the handler: only async-signal-safe calls below ----

char g_CrashPath[4096];
// A pipe through which the handler reads memory: write() reports a bad
// address as EFAULT where a plain read would fault again.
int g_ProbePipe[2] = {-1, -1};
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kStackLines = 40;
constexpr int kWordsPerLine = 10;

struct Out {
  explicit Out(int file) : fd(file) {}
  int fd;
  char buffer[512];
  size_t used = 0;
  void Flush() {
    size_t done = 0;
    while (done < used) {
      ssize_t n = write(fd, buffer + done, used - done);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        break;
      }
      done += static_cast<size_t>(n);
    }
    used = 0;
  }
  void Text(const char* s) {
    while (*s) {
      if (used == sizeof buffer) Flush();
      buffer[used++] = *s++;
    }
  }
  void Hex(uint64_t v, int digits) {
    char t[24];
    int n = 0;
    do {
      t[n++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v != 0 || n < digits);
    char s[28] = {'0', 'x'};
    for (int i = 0; i < n; ++i) s[2 + i] = t[n - 1 - i];
    s[2 + n] = 0;
    Text(s);
  }
  void Decimal(int v) {
    char t[16];
    int n = 0;
    unsigned u = v < 0 ? static_cast<unsigned>(-v) : static_cast<unsigned>(v);
    do {
      t[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    if (v < 0) Text("-");
    char s[16];
    for (int i = 0; i < n; ++i) s[i] = t[n - 1 - i];
    s[n] = 0;
    Text(s);
  }
};

// Copies up to size bytes at address into out; the number of bytes that
// could be read (0 when the memory is not readable).
size_t ProbeRead(uintptr_t address, void* out, size_t size) {
  if (g_ProbePipe[0] < 0) return 0;
  ssize_t n = write(g_ProbePipe[1], reinterpret_cast<const void*>(address), size);
  if (n <= 0) return 0;
  ssize_t got = read(g_ProbePipe[0], out, static_cast<size_t>(n));
  return got > 0 ? static_cast<size_t>(got) : 0;
}

void WriteCrash(int sig, siginfo_t* info, void* context) {
  int fd = open(g_CrashPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  Out out(fd);
  uintptr_t pc = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  uintptr_t sp = 0;
#if defined(__x86_64__)
  const greg_t* r = context ? static_cast<ucontext_t*>(context)->uc_mcontext.gregs : nullptr;
  if (r) {
    pc = static_cast<uintptr_t>(r[REG_RIP]);
    sp = static_cast<uintptr_t>(r[REG_RSP]);
  }
#else
  (void)context;
#endif
  out.Text("Signal: ");
  out.Decimal(sig);
  out.Text("\nException Address: <");
  out.Hex(pc, 1);
  out.Text(">\nStack:\n");
  for (int line = 0; sp && line < kStackLines; ++line) {
    uint64_t words[kWordsPerLine];
    size_t got = ProbeRead(sp + line * sizeof words, words, sizeof words) / sizeof(uint64_t);
    for (size_t i = 0; i < got; ++i) {
      out.Hex(words[i], 16);
      out.Text(" ");
    }
    if (got > 0) out.Text("\n");
    if (got < static_cast<size_t>(kWordsPerLine)) break;
  }
#if defined(__x86_64__)
  if (r) {
    auto reg = [&](const char* name, int index, const char* after) {
      out.Text(name);
      out.Hex(static_cast<uint64_t>(r[index]), 1);
      out.Text(after);
    };
    out.Text("\nRegisters: \n");
    reg("RAX: ", REG_RAX, "\t");
    reg("RBX: ", REG_RBX, "\t");
    reg("RCX: ", REG_RCX, "\t");
    reg("RDX: ", REG_RDX, "\n");
    reg("RDI: ", REG_RDI, "\t");
    reg("RSI: ", REG_RSI, "\t");
    reg("RBP: ", REG_RBP, "\t");
    reg("RIP: ", REG_RIP, "\t");
    reg("RSP: ", REG_RSP, "\n");
    out.Text("SegCS: ");
    out.Hex(static_cast<uint64_t>(r[REG_CSGSFS]) & 0xFFFF, 1);
    out.Text("\tFlags: ");
    out.Hex(static_cast<uint64_t>(r[REG_EFL]), 1);
    out.Text("\n");
  }
#endif
  out.Flush();
  fsync(fd);
  close(fd);
}

// The program that offers the report, and its arguments: set up before any
// crash, so that the handler only has to start it.
char g_RestartPath[4096];
char g_RestartArgument[64];
char* g_RestartArgv[3] = {g_RestartPath, g_RestartArgument, nullptr};

void StartReportProgram() {
  if (!g_RestartPath[0]) return;
  // _Fork, unlike fork, runs no handlers of the libraries and may be called
  // here; the child calls only execve and what prepares it.
  pid_t pid = _Fork();
  if (pid != 0) return;
  // The crashing signal is blocked while its handler runs, and the new
  // program would inherit that.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Its own session: whatever ends the crashed program's group or terminal
  // does not end the report with it.
  setsid();
  execve(g_RestartPath, g_RestartArgv, environ);
  _exit(127);
}

void OnFatalSignal(int sig, siginfo_t* info, void* context) {
  const int saved = errno;
  WriteCrash(sig, info, context);
  // The crash text is on disk: the new process makes the report of it.
  StartReportProgram();
  // The default action ends the process (with a core dump where enabled) once
  // the handler returns: the signal is blocked until then.
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved;
}

// ---- outside the handler ----

std::string StateFile(const std::string& name) {
  char dir[1024] = {};
  GetSystemDirectoryA(dir, sizeof dir);
  return std::string(dir) + "/" + name;
}

std::string ReadFile(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

void InstallCrashHandler(const std::string& crashPath) {
  snprintf(g_CrashPath, sizeof g_CrashPath, "%s", crashPath.c_str());
  if (g_ProbePipe[0] < 0 && pipe2(g_ProbePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_ProbePipe[0] = g_ProbePipe[1] = -1;
  }
  static bool stackSet = false;
  if (!stackSet) {
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    stackSet = sigaltstack(&ss, nullptr) == 0;
  }
  struct sigaction sa {};
  sa.sa_sigaction = OnFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaction(s, &sa, nullptr);
}

void SetCrashRestart(const std::string& program, const std::string& argument) {
  if (program.size() >= sizeof g_RestartPath || argument.size() >= sizeof g_RestartArgument) {
    g_RestartPath[0] = 0;
    return;
  }
  snprintf(g_RestartArgument, sizeof g_RestartArgument, "%s", argument.c_str());
  snprintf(g_RestartPath, sizeof g_RestartPath, "%s", program.c_str());
}

std::string CrashFilePath(const std::string& appName) { return StateFile(appName + ".crash"); }

std::string ErrorReportPath(const std::string& appName) {
  return StateFile(appName + " error report.txt");
}

bool ComposeErrorReport(const std::string& logPath, const std::string& crashPath,
                        const std::string& reportPath) {
  bool haveCrash = false, haveLog = false;
  std::string crash = ReadFile(crashPath, &haveCrash);
  if (!haveCrash) return false;
  std::string log = ReadFile(logPath, &haveLog);
  if (!log.empty() && log.back() != '\n') log += '\n';
  std::string temp = reportPath + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << log << crash;
    if (!out.flush()) return false;
  }
  if (rename(temp.c_str(), reportPath.c_str()) != 0) return false;
  unlink(crashPath.c_str());
  return true;
}

std::wstring ErrorReportDate() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return FormatWString(L"%02u%02u%02u", static_cast<unsigned>(t.wDay),
                       static_cast<unsigned>(t.wMonth), static_cast<unsigned>(t.wYear % 100));
}

bool ErrorReportSentToday(const std::wstring& settingsKey) {
  std::wstring stored;
  return RegReadString(HKEY_LOCAL_MACHINE, settingsKey.c_str(), L"LastErrorReportTime", stored,
                       true) == 0 &&
         stored == ErrorReportDate();
}

void StoreErrorReportTime(const std::wstring& settingsKey) {
  RegWriteString64(HKEY_LOCAL_MACHINE, settingsKey.c_str(), L"LastErrorReportTime",
                   ErrorReportDate());
}

bool CMapiMail::Send() {
  if (m_Recipient.empty()) return false;
  std::vector<std::string> args = {"xdg-email", "--subject", m_Subject};
  if (!m_Attachment.empty()) {
    args.push_back("--attach");
    args.push_back(m_Attachment);
  }
  args.push_back(m_Recipient);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-email", nullptr, nullptr, argv.data(), environ) != 0) return false;
  // The mail program usually hands the message to a window of its own and
  // ends; one that stays open past a minute counts as having taken it.
  for (int i = 0; i < 600; ++i) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (r < 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

int ShowErrorReport(const std::string& reportPath, const std::wstring& settingsKey) {
  const std::wstring text =
      L"This 3D screensaver has encountered a problem\nand needs to close. We are sorry for the "
      L"inconvenience.\n\nWe have created an error report that you can send to us.\nWe will "
      L"treat this report as confidencial and anonymous.\nPlease tell Halvenor about this "
      L"problem.";
  int answer = ShowTwoButtonDialog(L"Error", text, L"Don't send", kErrorReportDontSend,
                                   L"Send Error Report", kErrorReportSend);
  if (answer != kErrorReportSend) return answer;
  CMapiMail mail;
  mail.AddRecipient(kErrorReportAddress);
  mail.SetSubject("Error report");
  mail.SetAttachment(reportPath);
  // The date is stored only once the report is on its way.
  if (mail.Send()) StoreErrorReportTime(settingsKey);
  return answer;
}
