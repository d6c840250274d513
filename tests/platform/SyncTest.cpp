// Named mutexes and events between processes, and the process functions.
// The other processes are this test program started again with a role
// (see ChildMain below).
#include "platform/Process.h"
#include "platform/Sync.h"
#include "platform/Text.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// Path of the running test program, which the tests start again as child processes;
// GetModuleFileNameW reads it into a fixed buffer of 4096 wide characters.
std::string SelfPath() {
  wchar_t buf[4096];
  GetModuleFileNameW(nullptr, buf, 4096);
  return plat::WideToUtf8String(buf);
}

// The roles a child process plays: "hold-mutex NAME" takes the mutex and
// sleeps; "hold-release NAME MS" takes it and releases it after MS; "wait-event
// NAME COUNT" opens the event and waits for it COUNT times, setting the event
// "NAME ready" (when there is one) before each wait (exit code: the number of
// successful waits); "hold-event NAME" creates the event, sets it and sleeps.
int RunChild(const std::vector<std::string>& args) {
  // args[0] is the role and args[1] the object name, which StartChild puts right after the role.
  std::wstring name = plat::Utf8ToWideString(args[1]);
  if (args[0] == "hold-mutex") {
    HANDLE m = CreateMutexW(nullptr, TRUE, name.c_str());
    // Exit code 2 means the child did not become the mutex's creator and owner; reusing a mutex
    // someone else made would let the test watch the wrong holder.
    if (!m || GetLastError() == ERROR_ALREADY_EXISTS) return 2;
    // Sleeps while owning the mutex, so only TerminateProcess from the test or from TearDown ends
    // the child, and that ending abandons the mutex.
    for (;;) sleep(1);
  }
  if (args[0] == "hold-release") {
    HANDLE m = CreateMutexW(nullptr, TRUE, name.c_str());
    if (!m || GetLastError() == ERROR_ALREADY_EXISTS) return 2;
    // MS is in milliseconds and usleep wants microseconds: "300" becomes 300 * 1000 = 300000.
    usleep(static_cast<useconds_t>(atoi(args[2].c_str())) * 1000);
    ReleaseMutex(m);
    // Stays alive after releasing, so the parent sees a plain release and never an abandon caused
    // by the child's exit.
    for (;;) sleep(1);
  }
  if (args[0] == "wait-event") {
    HANDLE e = nullptr;
    // Polls until the parent's event exists; the lambda stores the opened handle in e as a side
    // effect, so e holds it when WaitUntil returns.
    WaitUntil([&] { return (e = OpenEventW(SYNCHRONIZE, FALSE, name.c_str())) != nullptr; });
    // 100 means the event never appeared, a value none of the tests expects as a wait count.
    if (!e) return 100;
    // The ready event is optional: when the parent made none, ready is null and the loop below
    // skips signalling it.
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, (name + L" ready").c_str());
    int got = 0;
    for (int i = 0; i < atoi(args[2].c_str()); ++i) {
      // Signalling before each wait lets the parent set an auto-reset event only when the child is
      // about to wait, so two sets never land before one wait and merge into a single signal.
      if (ready) SetEvent(ready);
      // A timed-out wait just leaves got unchanged, so the exit code is the number of waits that
      // succeeded.
      if (WaitForSingleObject(e, test_wait::kDeadlineMs) == WAIT_OBJECT_0) ++got;
    }
    return got;
  }
  if (args[0] == "hold-event") {
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    SetEvent(e);
    for (;;) sleep(1);
  }
  // 99 marks an unknown role.
  return 99;
}

// Started again with "--qm-child ROLE ...": play the role before any test.
struct ChildMain {
  // g_childMain is built during static initialisation; args[0] is the program itself, so the role
  // begins at index 2, and _exit ends the child with the role's result without running any test or
  // static destructor.
  ChildMain() {
    std::vector<std::string> args = plat::GetProcessArguments(GetCurrentProcessId());
    if (args.size() >= 3 && args[1] == "--qm-child") {
      _exit(RunChild(std::vector<std::string>(args.begin() + 2, args.end())));
    }
  }
} g_childMain;

class Sync : public ::testing::Test {
 protected:
  void SetUp() override {
    // A private runtime folder, which the children inherit.
    setenv("XDG_RUNTIME_DIR", m_Dir.path().c_str(), 1);
    // Joining the process id and the test's name keeps concurrent runs and separate tests from
    // meeting the same object; the spaces also make every test use names with spaces, e.g. "Qm
    // test 4711 AnEventEndsWithItsLastHolder".
    m_Name = L"Qm test " + std::to_wstring(getpid()) + L" " +
             plat::Utf8ToWideString(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    // Kills and reaps every child started by StartChild, including ones a test already ended; the
    // bounded wait lets each child finish before the handle is closed and the next test begins.
    for (HANDLE p : m_Children) {
      TerminateProcess(p, 9);
      WaitForSingleObject(p, test_wait::kDeadlineMs);
      CloseHandle(p);
    }
  }

  // Starts this program in a role; the handle is ended in TearDown.
  HANDLE StartChild(const std::string& role, const std::string& extra = std::string()) {
    // Both the program path and the object name are quoted because both contain spaces, so the
    // child receives each as one argument, e.g. "/path/test" --qm-child hold-release "Qm test 4711
    // Name" 300.
    std::wstring cmd = L"\"" + plat::Utf8ToWideString(SelfPath()) + L"\" --qm-child " +
                       plat::Utf8ToWideString(role) + L" \"" + m_Name + L"\"";
    if (!extra.empty()) cmd += L" " + plat::Utf8ToWideString(extra);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi));
    CloseHandle(pi.hThread);
    m_Children.push_back(pi.hProcess);
    return pi.hProcess;
  }

  // Waits until a child holds the mutex.
  bool WaitForHolder() {
    // Opens the mutex by name and closes it again at once; the name exists only while some handle
    // is open, and the children create it already owned, so success means a child holds it.
    return WaitUntil([&] {
      HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, m_Name.c_str());
      if (h) CloseHandle(h);
      return h != nullptr;
    });
  }

  // A member, so the folder exists before SetUp points XDG_RUNTIME_DIR at it and is removed only
  // after TearDown has ended the children.
  TempDir m_Dir;
  std::wstring m_Name;
  // Process handles of every started child, in start order.
  std::vector<HANDLE> m_Children;
};

TEST_F(Sync, MutexExistsWhileAHandleIsOpenAndNamesIgnoreCase) {
  // The name must be unused at the start, which the per-test name ensures.
  EXPECT_EQ(nullptr, OpenMutexW(SYNCHRONIZE, FALSE, m_Name.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());

  HANDLE first = CreateMutexW(nullptr, TRUE, m_Name.c_str());
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());

  std::wstring upper = m_Name;
  // Upper-casing the whole name gives a different string that must still reach the same mutex.
  for (auto& c : upper) c = static_cast<wchar_t>(towupper(c));
  HANDLE second = CreateMutexW(nullptr, TRUE, upper.c_str());
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());

  // Owned by this thread: waits are recursive; another thread cannot take
  // or release it.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second, 0));
  // The thread writes these and the test reads them only after join, so they need no further
  // synchronisation.
  DWORD otherWait = 0;
  BOOL otherRelease = TRUE;
  DWORD otherError = 0;
  std::thread([&] {
    otherWait = WaitForSingleObject(first, 20);
    otherRelease = ReleaseMutex(first);
    otherError = GetLastError();
  }).join();
  EXPECT_EQ(WAIT_TIMEOUT, otherWait);
  EXPECT_FALSE(otherRelease);
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_OWNER), otherError);

  // Ownership is counted twice, once by the first creation and once by the recursive wait; the
  // second CreateMutexW, which found the mutex already there, adds nothing, so a third release
  // fails.
  EXPECT_TRUE(ReleaseMutex(first));
  EXPECT_TRUE(ReleaseMutex(first));
  EXPECT_FALSE(ReleaseMutex(first));
  // Fully released, the mutex is taken at once by another thread.
  std::thread([&] { otherWait = WaitForSingleObject(first, 0); }).join();
  EXPECT_EQ(WAIT_OBJECT_0, otherWait);

  // Closing first leaves the mutex alive through second; closing second as well removes the name.
  CloseHandle(first);
  HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, m_Name.c_str());
  EXPECT_NE(nullptr, opened);
  CloseHandle(opened);
  CloseHandle(second);
  EXPECT_EQ(nullptr, OpenMutexW(SYNCHRONIZE, FALSE, m_Name.c_str()));
  // A handle that is already closed is invalid, so closing it again fails.
  EXPECT_FALSE(CloseHandle(second));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST_F(Sync, MutexHeldByAnotherProcessIsFreedWhenItsHolderDies) {
  // WaitForHolder makes sure the child owns the mutex before this process opens it by creating it.
  HANDLE child = StartChild("hold-mutex");
  ASSERT_TRUE(WaitForHolder());

  HANDLE mine = CreateMutexW(nullptr, TRUE, m_Name.c_str());
  ASSERT_NE(nullptr, mine);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  // 100 ms is only there to show that the mutex is busy.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(mine, 100));

  ASSERT_TRUE(TerminateProcess(child, 9));
  // Killing the owner abandons the mutex: the waiter is told WAIT_ABANDONED but still gets
  // ownership, hence the ReleaseMutex that follows.
  EXPECT_EQ(WAIT_ABANDONED, WaitForSingleObject(mine, test_wait::kDeadlineMs));
  EXPECT_TRUE(ReleaseMutex(mine));
  CloseHandle(mine);

  // Nobody holds it now: the next creator gets a new one.
  HANDLE again = CreateMutexW(nullptr, TRUE, m_Name.c_str());
  // ERROR_SUCCESS shows the name was gone once the last handle closed, so this is a new mutex.
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  CloseHandle(again);
}

TEST_F(Sync, MutexReleasedByAnotherProcessIsTakenWithoutAbandon) {
  // The child releases after 300 ms, so the wait below must last longer than that.
  StartChild("hold-release", "300");
  ASSERT_TRUE(WaitForHolder());
  HANDLE mine = CreateMutexW(nullptr, TRUE, m_Name.c_str());
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  // A living holder's release hands the mutex over with WAIT_OBJECT_0, not WAIT_ABANDONED.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mine, test_wait::kDeadlineMs));
  CloseHandle(mine);
}

TEST_F(Sync, EventsResetAsTheirKindSays) {
  struct Case {
    BOOL manual;
    DWORD secondWait;
  } cases[] = {{FALSE, WAIT_TIMEOUT}, {TRUE, WAIT_OBJECT_0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manual ? "manual reset" : "auto reset");
    HANDLE e = CreateEventW(nullptr, c.manual, FALSE, m_Name.c_str());
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e, 0));
    // A second handle opened by name does the setting, which shows that both handles reach one
    // event.
    HANDLE other = OpenEventW(EVENT_MODIFY_STATE, FALSE, m_Name.c_str());
    ASSERT_NE(nullptr, other);
    EXPECT_TRUE(SetEvent(other));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(e, 0));
    EXPECT_EQ(c.secondWait, WaitForSingleObject(e, 0));
    EXPECT_TRUE(ResetEvent(e));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e, 0));
    CloseHandle(other);
    // Closing both handles ends the event, so the next case creates a fresh one of the other kind
    // under the same name.
    CloseHandle(e);
  }
}

TEST_F(Sync, AnAutoResetEventWakesOneWaitPerSet) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, m_Name.c_str());
  // Must exist before the child starts, because the child opens it only once, without polling.
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, (m_Name + L" ready").c_str());
  HANDLE child = StartChild("wait-event", "2");
  // Each set lets exactly one wait of the child through.
  for (int i = 0; i < 2; ++i) {
    // Sets only after the child reports that it is about to wait, so each set is consumed by a
    // separate wait.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, test_wait::kDeadlineMs));
    SetEvent(e);
  }
  // The child ends after its two waits, with its count of successes as the exit code.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child, test_wait::kDeadlineMs));
  CloseHandle(ready);
  DWORD code = 0;
  GetExitCodeProcess(child, &code);
  EXPECT_EQ(2u, code);
  // Both sets were used up by the child's waits, so the event is clear again.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e, 0));
  CloseHandle(e);
}

TEST_F(Sync, AManualResetEventStaysSetForEveryWaiter) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, m_Name.c_str());
  HANDLE child = StartChild("wait-event", "3");
  // 100 ms gives the child time to open the event; with manual reset, even a set that comes before
  // its first wait would still be seen.
  usleep(100000);
  SetEvent(e);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child, test_wait::kDeadlineMs));
  DWORD code = 0;
  GetExitCodeProcess(child, &code);
  EXPECT_EQ(3u, code);
  // The child's three waits did not clear the manual-reset event.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(e, 0));
  CloseHandle(e);
}

TEST_F(Sync, AnEventEndsWithItsLastHolder) {
  HANDLE child = StartChild("hold-event");
  HANDLE opened = nullptr;
  // Polls until the child has created the event.
  WaitUntil([&] { return (opened = OpenEventW(SYNCHRONIZE, FALSE, m_Name.c_str())) != nullptr; });
  ASSERT_NE(nullptr, opened);
  // The child sets the event right after creating it; the deadline covers an open that lands
  // between those two steps.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(opened, test_wait::kDeadlineMs));
  CloseHandle(opened);

  TerminateProcess(child, 9);
  WaitForSingleObject(child, test_wait::kDeadlineMs);
  // The dead child held the last handle, so the name no longer exists.
  EXPECT_EQ(nullptr, OpenEventW(SYNCHRONIZE, FALSE, m_Name.c_str()));
  // A new event of the name starts from its own initial state.
  HANDLE fresh = CreateEventW(nullptr, TRUE, FALSE, m_Name.c_str());
  // ERROR_SUCCESS shows a brand-new event rather than the old, set one.
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(fresh, 0));
  CloseHandle(fresh);
}

TEST(Process, SplitsCommandLinesLikeTheRuntime) {
  struct Case {
    const wchar_t* line;
    std::vector<std::wstring> args;
  } cases[] = {
      {L"a b  c", {L"a", L"b", L"c"}},
      {L"\"/opt/Quillmere 3D Screensaver\" /w", {L"/opt/Quillmere 3D Screensaver", L"/w"}},
      {L"x \"\" y", {L"x", L"", L"y"}},
      {L"say \\\"hi\\\"", {L"say", L"\"hi\""}},
      {L"  ", {}},
  };
  for (const Case& c : cases) {
    // Runs of spaces separate arguments, quotes group them, "" is an empty argument, \" is a
    // literal quote, and a blank line gives no arguments; the input line is printed on failure.
    EXPECT_EQ(c.args, plat::SplitCommandLine(c.line)) << plat::WideToUtf8String(c.line);
  }
}

TEST(Process, StartsAProgramAndReportsItsExitCode) {
  std::wstring cmd = L"/bin/sh -c \"exit 7\"";
  STARTUPINFOW si{};
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &si, &pi));
  // Both the thread handle and the process handle are signalled once the program has ended.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hThread, test_wait::kDeadlineMs));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, test_wait::kDeadlineMs));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(7u, code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  // The path is quoted because it contains spaces; since no such file exists, creation fails with
  // ERROR_FILE_NOT_FOUND.
  std::wstring missing = L"\"/nonexistent/Quillmere 3D Screensaver.scr\" /c";
  EXPECT_FALSE(CreateProcessW(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &si, &pi));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST(Process, OnlyProcessesOfTheSameRuntimeFolderShareNamedObjects) {
  // Children that sleep, started with this runtime folder and with another.
  const char* mine = getenv("XDG_RUNTIME_DIR");
  // Saved so it can be restored at the end; an empty value is restored as unset.
  std::string saved = mine ? mine : "";
  auto start = [](const char* runtime) {
    // A null runtime keeps the current value, so the first child inherits /tmp/qm-runtime-a.
    if (runtime) setenv("XDG_RUNTIME_DIR", runtime, 1);
    std::wstring cmd = L"/bin/sleep 30";
    STARTUPINFOW si{};
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi));
    CloseHandle(pi.hThread);
    return pi;
  };
  setenv("XDG_RUNTIME_DIR", "/tmp/qm-runtime-a", 1);
  PROCESS_INFORMATION same = start(nullptr);
  PROCESS_INFORMATION other = start("/tmp/qm-runtime-b");
  // The second start changed the variable, so it is set back to folder a before the checks compare
  // against it.
  setenv("XDG_RUNTIME_DIR", "/tmp/qm-runtime-a", 1);
  EXPECT_TRUE(plat::SharesNamedObjects(same.dwProcessId));
  EXPECT_FALSE(plat::SharesNamedObjects(other.dwProcessId));
  // A process id taken to be unused, which must not count as sharing.
  EXPECT_FALSE(plat::SharesNamedObjects(0x7FFFFFF0));  // no such process
  for (const PROCESS_INFORMATION& pi : {same, other}) {
    TerminateProcess(pi.hProcess, 9);
    WaitForSingleObject(pi.hProcess, test_wait::kDeadlineMs);
    CloseHandle(pi.hProcess);
  }
  if (saved.empty()) unsetenv("XDG_RUNTIME_DIR");
  else setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

TEST(Process, SnapshotListsThisProcessWithItsParentAndProgramName) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0);
  ASSERT_NE(INVALID_HANDLE_VALUE, snap);
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  bool found = false;
  std::string self = SelfPath();
  // Walks every entry; the loop stops when Process32NextW fails, and that failure leaves
  // ERROR_NO_MORE_FILES, which is checked below.
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
    if (e.th32ProcessID == GetCurrentProcessId()) {
      found = true;
      EXPECT_EQ(static_cast<DWORD>(getppid()), e.th32ParentProcessID);
      // szExeFile holds only the file name, the part of SelfPath after its last slash.
      EXPECT_EQ(self.substr(self.rfind('/') + 1), plat::WideToUtf8String(e.szExeFile));
    }
  }
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
  EXPECT_TRUE(found);
  CloseHandle(snap);
}

TEST(Process, EndingGoesThroughTheReplaceableTerminator) {
  std::vector<std::pair<DWORD, UINT>> ended;
  // The replacement records each request and reports success, so TerminateProcess on this
  // process's own handle leaves the test running.
  plat::SetProcessTerminator([&](DWORD pid, UINT code) {
    ended.push_back({pid, code});
    return true;
  });
  HANDLE self = OpenProcess(PROCESS_TERMINATE, FALSE, GetCurrentProcessId());
  ASSERT_NE(nullptr, self);
  EXPECT_TRUE(TerminateProcess(self, 9));
  // Cleared right after the call, so the terminations that later tests and their TearDown make are
  // not recorded here.
  plat::SetProcessTerminator(nullptr);
  CloseHandle(self);
  ASSERT_EQ(1u, ended.size());
  EXPECT_EQ(GetCurrentProcessId(), ended[0].first);
  EXPECT_EQ(9u, ended[0].second);
}

TEST(Process, CommandLineHoldsTheProgramAndItsArguments) {
  std::string line = GetCommandLineA();
  std::string args = plat::GetArgumentsA();
  ASSERT_GE(line.size(), args.size());
  // GetArgumentsA is the tail of the full command line, and the program's file name appears in the
  // part before it.
  EXPECT_EQ(args, line.substr(line.size() - args.size()));
  EXPECT_NE(std::string::npos, line.find(SelfPath().substr(SelfPath().rfind('/') + 1)));
}

}  // namespace
