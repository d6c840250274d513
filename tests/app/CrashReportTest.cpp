// The crash handler in child processes, and the error report's parts: the
// report file, the date, the mail program and the dialog's answers.
#include "app/CrashReport.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "shared/RegistryHelpers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Reads the whole file in binary mode, so the text compares byte for byte with what was written.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs crash() in a child process with the handler installed; the signal
// that ended the child (0 when it exited).
int CrashInChild(const std::string& crashFile, void (*crash)()) {
  // The child installs the handler and then crashes. `_exit(0)` runs only if `crash()` returns,
  // and it skips the child's copy of gtest's exit work.
  pid_t pid = fork();
  if (pid == 0) {
    InstallCrashHandler(crashFile);
    crash();
    _exit(0);
  }
  int status = 0;
  // This blocks until the child ends. A child killed by a signal reports that signal. An ordinary
  // exit, whatever its code, comes back as 0.
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Counts the newlines between the end of `from` and the start of `to`. It gives -1 when `from` is
// absent and counts to the end when `to` is absent. `to` starts with its own newline, so a dump
// whose lines each end in a newline counts one per line: "Stack:\nA\nB\n\nRegisters: " gives 2.
int CountLines(const std::string& text, const std::string& from, const std::string& to) {
  size_t b = text.find(from);
  size_t e = text.find(to, b);
  if (b == std::string::npos) return -1;
  std::string part = text.substr(b + from.size(), e == std::string::npos ? std::string::npos : e - b - from.size());
  int n = 0;
  for (char c : part) n += c == '\n';
  return n;
}

// The volatile pointer keeps the store to address 0 from being dropped, so the call raises
// SIGSEGV.
void NullWrite() {
  volatile int* p = nullptr;
  *p = 1;
}

// A crash on a small stack with nothing mapped above it.
ucontext_t g_Main, g_Small;
// Maps three pages and unmaps the top one. The two-page stack then has an unmapped page right
// above its highest address.
void CrashOnSmallStack() {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  char* region = static_cast<char*>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE,
                                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  munmap(region + 2 * page, page);
  getcontext(&g_Small);
  g_Small.uc_stack.ss_sp = region;
  g_Small.uc_stack.ss_size = 2 * page;
  // If `NullWrite` ever returned, control would go back to `g_Main` and resume after the
  // `swapcontext` call.
  g_Small.uc_link = &g_Main;
  makecontext(&g_Small, NullWrite, 0);
  // Saves the current context in `g_Main` and runs `NullWrite` on the small stack, so the fault
  // happens near the stack's upper end.
  swapcontext(&g_Main, &g_Small);
}

TEST(CrashHandler, WritesTheAddressFortyStackLinesAndTheRegistersThenDiesOfTheSignal) {
  TempDir dir;
  const std::string file = dir / "app.crash";
  EXPECT_EQ(CrashInChild(file, NullWrite), SIGSEGV);
  const std::string text = Read(file);
  // `rfind` at position 0 returns 0 only when the text starts with this prefix.
  EXPECT_EQ(text.rfind("Signal: 11\nException Address: <0x", 0), 0u) << text;
  EXPECT_EQ(CountLines(text, "Stack:\n", "\nRegisters: "), 40) << text;
  // Ten 64-bit words a line.
  std::istringstream lines(text.substr(text.find("Stack:\n") + 7));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line.size(), 10u * 19u) << line;
  // Each register row starts after a newline, and the fields within a row are separated by tabs.
  for (const char* part : {"\nRegisters: \nRAX: 0x", "\tRBX: 0x", "\nRDI: 0x", "\tRIP: 0x", "\tRSP: 0x",
                           "\nSegCS: 0x", "\tFlags: 0x"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

TEST(CrashHandler, StackDumpEndsWhereTheStackEndsWithoutFaultingAgain) {
  TempDir dir;
  const std::string file = dir / "app.crash";
  // The small stack ends well before 40 lines' worth of words.
  EXPECT_EQ(CrashInChild(file, CrashOnSmallStack), SIGSEGV);
  const std::string text = Read(file);
  int lines = CountLines(text, "Stack:\n", "\nRegisters: ");
  // A count of at least 0 shows the "Stack:" header was written. The Flags check shows the handler
  // got past the stack to the registers, not killed by a second fault.
  EXPECT_GE(lines, 0) << text;
  EXPECT_LT(lines, 40) << text;
  EXPECT_NE(text.find("\tFlags: 0x"), std::string::npos) << text;
}

TEST(CrashHandler, AbortIsRecordedToo) {
  TempDir dir;
  const std::string file = dir / "app.crash";
  EXPECT_EQ(CrashInChild(file, [] { abort(); }), SIGABRT);
  // The file must start with the signal number of `abort()`.
  EXPECT_EQ(Read(file).rfind("Signal: 6\n", 0), 0u);
}

// The report is the log, with a newline added if the log lacks one, followed by the crash file. It
// is made only when a crash file exists.
TEST(ErrorReportFile, IsTheLogFollowedByTheCrashAndTakesTheCrashFile) {
  struct Case {
    const char* log;    // null: no log file
    const char* crash;  // null: no crash file
    bool made;
    const char* report;
  } cases[] = {
      {"line 1\nline 2\n", "Signal: 11\n", true, "line 1\nline 2\nSignal: 11\n"},
      {"no newline", "Signal: 6\n", true, "no newline\nSignal: 6\n"},
      {nullptr, "Signal: 11\n", true, "Signal: 11\n"},
      {"line\n", nullptr, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log ? c.log : "no log");
    TempDir dir;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // `ComposeErrorReport` reads it.
    if (c.log) std::ofstream(dir / "app.log") << c.log;
    if (c.crash) std::ofstream(dir / "app.crash") << c.crash;
    EXPECT_EQ(ComposeErrorReport(dir / "app.log", dir / "app.crash", dir / "report.txt"), c.made);
    // This is checked in every case, including the one where no crash file was ever written.
    EXPECT_FALSE(std::filesystem::exists(dir / "app.crash"));
    if (c.report) {
      EXPECT_EQ(Read(dir / "report.txt"), c.report);
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir / "report.txt"));
    }
  }
}

class ErrorReportMail : public ::testing::Test {
 protected:
  // Points the registry at the temp folder and puts the temp `bin` first on PATH, so the fake mail
  // program shadows any real one. Message boxes are recorded in the `boxes` file.
  void SetUp() override {
    plat::SetRegistryRoot(m_Dir / "registry");
    // An unset PATH is saved as empty, which TearDown then restores as an empty PATH.
    m_OldPath = getenv("PATH") ? getenv("PATH") : "";
    std::filesystem::create_directories(m_Dir / "bin");
    setenv("PATH", ((m_Dir / "bin") + ":" + m_OldPath).c_str(), 1);
    setenv("HALVENOR_MESSAGEBOX_LOG", (m_Dir / "boxes").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", m_OldPath.c_str(), 1);
    unsetenv("HALVENOR_MESSAGEBOX_LOG");
    unsetenv("HALVENOR_DIALOG_ANSWER");
    plat::SetRegistryRoot("");
  }
  // A mail program that notes its arguments, one a line, and exits with code.
  void FakeMailProgram(int code) {
    // The script appends each argument it gets as its own line to the `mail` file, then exits with
    // `code`.
    std::string script = m_Dir / "bin/xdg-email";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << (m_Dir / "mail")
                          << "'; done\nexit " << code << "\n";
    // Without the execute bit, the PATH lookup would not run the script.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  std::wstring Stored() {
    std::wstring text;
    if (RegReadString(HKEY_LOCAL_MACHINE, kKey, L"LastErrorReportTime", text, true) != 0) return L"<none>";
    return text;
  }

  const wchar_t* kKey = L"Software\\Halvenor\\Test 3D Screensaver";
  TempDir m_Dir;
  std::string m_OldPath;
};

TEST_F(ErrorReportMail, TheReportTravelsAsOneAttachmentArgumentWithoutAShell) {
  FakeMailProgram(0);
  // The quote, double quotes and `$(...)` would split the name or run a command if a shell parsed
  // it. The expected `mail` file shows the name as one argument.
  const std::string report = m_Dir / "it's a \"report\" $(touch pwned).txt";
  CMapiMail mail;
  mail.AddRecipient(kErrorReportAddress);
  mail.SetSubject("Error report");
  mail.SetAttachment(report);
  EXPECT_TRUE(mail.Send());
  EXPECT_EQ(Read(m_Dir / "mail"),
            "--subject\nError report\n--attach\n" + report + "\n" + kErrorReportAddress + "\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(ErrorReportMail, TheDateIsStoredOnlyWhenTheMailProgramTookTheReport) {
  struct Case {
    const char* answer;
    int mailExit;  // -1: no mail program
    bool mailed;
    bool stored;
  } cases[] = {{"202", 0, true, true}, {"202", 1, true, false}, {"202", -1, false, false},
               {"200", 0, false, false}, {nullptr, 0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answer ? c.answer : "closed") + " " + std::to_string(c.mailExit));
    // Each case starts with no `mail` file, no mail program and an empty registry.
    std::filesystem::remove(m_Dir / "mail");
    std::filesystem::remove(m_Dir / "bin/xdg-email");
    std::filesystem::remove_all(m_Dir / "registry");
    if (c.mailExit >= 0) FakeMailProgram(c.mailExit);
    if (c.answer) {
      setenv("HALVENOR_DIALOG_ANSWER", c.answer, 1);
    } else {
      unsetenv("HALVENOR_DIALOG_ANSWER");
    }
    const int answer = ShowErrorReport(m_Dir / "report.txt", kKey);
    // Only the answer "202" is expected to come back as `kErrorReportSend`; "200" and an unset
    // answer give `kErrorReportDontSend`.
    EXPECT_EQ(answer, c.answer && std::string(c.answer) == "202" ? kErrorReportSend : kErrorReportDontSend);
    EXPECT_EQ(std::filesystem::exists(m_Dir / "mail"), c.mailed);
    // The date is stored only in the first case, where the program ran and exited with 0. An exit
    // of 1 leaves the `mail` file but no date.
    EXPECT_EQ(Stored(), c.stored ? ErrorReportDate() : L"<none>");
    EXPECT_EQ(ErrorReportSentToday(kKey), c.stored);
  }
  // The `boxes` line holds the title, a tab, then the text with its line break as a literal
  // backslash-n.
  EXPECT_NE(Read(m_Dir / "boxes").find("Error\tThis 3D screensaver has encountered a problem\\nand needs to close."),
            std::string::npos);
}

TEST(ErrorReportDate, IsTodayAsDayMonthYearInSixDigits) {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char expected[16];
  // Day, month and two-digit year, each zero-padded to two digits, from the same local time.
  strftime(expected, sizeof expected, "%d%m%y", &local);
  EXPECT_EQ(plat::WideToUtf8String(ErrorReportDate()), expected);
}

}  // namespace
