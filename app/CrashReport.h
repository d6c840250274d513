// Crash handling and the error report.
//
// A fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) runs a handler on
// its own stack that does only async-signal-safe work: it writes the
// faulting address, a bounded dump of the stack and the registers into the
// crash file, starts the program again to offer the report (when a restart
// is set) and ends the process by the same signal. The new process turns
// the crashed run's log and the crash text into the error report, which the
// user may send through the mail program, at most once a day. A crash file
// that no restart took is offered by the next start.
#pragma once

#include <string>

// Installs the handler; the crash text goes to crashPath.
void InstallCrashHandler(const std::string& crashPath);

// The program the handler starts after a crash, with its one argument;
// nothing is started until this is set.
void SetCrashRestart(const std::string& program, const std::string& argument);

// Files in the program's state folder: the crash text of the last crash, and
// the error report made from it.
std::string CrashFilePath(const std::string& appName);
std::string ErrorReportPath(const std::string& appName);

// When a crash file exists: the report = the log text, then the crash text;
// written to reportPath, and the crash file removed. True when a report was
// made.
bool ComposeErrorReport(const std::string& logPath, const std::string& crashPath,
                        const std::string& reportPath);

// Today's local date as "ddMMyy".
std::wstring ErrorReportDate();
// Whether "LastErrorReportTime" under the settings key holds today's date;
// storing it.
bool ErrorReportSentToday(const std::wstring& settingsKey);
void StoreErrorReportTime(const std::wstring& settingsKey);

// The mail to the maker's support address, handed to the user's mail program
// ("xdg-email", found in PATH, started without a shell) with the report as
// an attachment.
class CMapiMail {
 public:
  void AddRecipient(const std::string& address) { m_Recipient = address; }
  void SetSubject(const std::string& subject) { m_Subject = subject; }
  void SetAttachment(const std::string& path) { m_Attachment = path; }
  // True when the mail program took the message (exit status 0).
  bool Send();

 private:
  std::string m_Recipient;
  std::string m_Subject;
  std::string m_Attachment;
};

// The report dialog's answers.
constexpr int kErrorReportDontSend = 200;
constexpr int kErrorReportSend = 202;

// Shows the report dialog for the report file; on "Send Error Report" mails
// it and, once the mail program took it, stores today's date. Returns the
// answer.
int ShowErrorReport(const std::string& reportPath, const std::wstring& settingsKey);

// The support address the report goes to.
extern const char kErrorReportAddress[];
