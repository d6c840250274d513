// The module as a program: started with its switches, it exits at once,
// starts the viewer installed beside it and never one from elsewhere, and
// takes the viewer down with it.
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn below, so the module inherits this process's environment, including the
// variables that SetUp points into the test's home.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// SetUp copies this built module into a fresh install folder, so the tests control exactly what
// lies beside it.
const char kModule[] = QM_BIN_DIR "/Quillmere 3D Screensaver.scr";

// A missing or unreadable file yields the empty string, which Alive reads as "gone" and ViewerPid
// reads as "not there yet".
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Alive(pid_t pid) {
  // A zombie counts as gone.
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return false;
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

class ModuleProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sends registry writes and message boxes into this test's home, so any error box the module
    // shows lands in boxes.log, where the tests read it.
    setenv("HALVENOR_REGISTRY_ROOT", (home / "registry").c_str(), 1);
    setenv("HALVENOR_MESSAGEBOX_LOG", (home / "boxes.log").c_str(), 1);
    fs::create_directories(install.path() + "/bin");
    module = install / "bin/Quillmere 3D Screensaver.scr";
    // From here on, the module's own folder is install/bin, where each test puts a viewer or
    // leaves it out.
    fs::copy_file(kModule, module);
  }

  // A stand-in viewer that notes its arguments, folder and process id.
  void InstallFakeViewer(const std::string& folder) {
    // The script records its argument count, working folder and pid in home. The pid goes through
    // a temporary file and a rename, so ViewerPid never reads half a number. exec keeps that pid
    // for the sleeping process, so killing the pid ends the viewer itself.
    std::string path = folder + "/Quillmere 3D Screensaver";
    std::ofstream(path) << "#!/bin/sh\n"
                           "echo \"$#\" > \"" << home.path() << "/viewer.args\"\n"
                           "pwd > \"" << home.path() << "/viewer.cwd\"\n"
                           "echo $$ > \"" << home.path() << "/viewer.pid.tmp\"\n"
                           "mv \"" << home.path() << "/viewer.pid.tmp\" \"" << home.path()
                        << "/viewer.pid\"\n"
                           "exec sleep 600\n";
    // owner_all includes execute, without which the module could not start the script.
    fs::permissions(path, fs::perms::owner_all);
  }

  pid_t Start(const std::vector<std::string>& args, const std::string& cwd = "") {
    std::vector<char*> argv;
    argv.push_back(module.data());
    // posix_spawn wants non-const char*, so the arguments are copied. argv[0] is the module's
    // path, and the list ends with nullptr.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child changes directory only when cwd is given; this glibc extension does it before
    // exec.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    int rc = posix_spawn(&pid, module.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // -1 marks a failed spawn; callers check for it with ASSERT_GT.
    return rc == 0 ? pid : -1;
  }

  int Finish(pid_t pid) {
    int status = 0;
    // Polling with WNOHANG lets WaitUntil's time limit catch a hung module instead of hanging the
    // test.
    bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      // -100 lies outside both exit codes (0 to 255) and negated signal numbers, so a hang is told
      // apart from every real end.
      return -100;
    }
    // Example: exit 1 gives 1, while death by SIGTERM gives -15.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  pid_t ViewerPid() {
    pid_t pid = 0;
    WaitUntil([&] {
      // The file is read again on each poll; 0 comes back if it never appears.
      std::istringstream(ReadFile(home / "viewer.pid")) >> pid;
      return pid > 0;
    });
    return pid;
  }

  TempDir home;
  TempDir install;
  std::string module;
};

TEST_F(ModuleProgram, ExitSwitchEndsAtOnce) {
  InstallFakeViewer(install.path() + "/bin");
  // "/t" must end with 0 without starting the viewer, which the absence of viewer.args shows.
  EXPECT_EQ(Finish(Start({"/t"})), 0);
  EXPECT_FALSE(fs::exists(home / "viewer.args"));
}

TEST_F(ModuleProgram, LaunchStartsTheViewerBesideItWithoutArgumentsAndEndsItWhenStopped) {
  InstallFakeViewer(install.path() + "/bin");
  // SIGKILL cannot be caught, so the viewer still ending in that round shows its life is tied to
  // the module's without relying on a signal handler.
  for (int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal);
    // Removed so that ViewerPid waits for this round's viewer, not the pid left by the previous
    // one.
    fs::remove(home / "viewer.pid");
    pid_t module = Start({"/s"});
    ASSERT_GT(module, 0);
    pid_t viewer = ViewerPid();
    ASSERT_GT(viewer, 0);
    // "0\n" is the script's $#, so the viewer got no arguments; it must also run in the module's
    // own folder.
    EXPECT_EQ(ReadFile(home / "viewer.args"), "0\n");
    EXPECT_EQ(ReadFile(home / "viewer.cwd"), install.path() + "/bin\n");
    EXPECT_TRUE(Alive(module));
    kill(module, signal);
    Finish(module);
    EXPECT_TRUE(WaitUntil([&] { return !Alive(viewer); }));
    // Ensures no sleeping viewer outlives a failing round.
    if (Alive(viewer)) kill(viewer, SIGKILL);
  }
}

TEST_F(ModuleProgram, ViewerEndingEndsTheModule) {
  InstallFakeViewer(install.path() + "/bin");
  pid_t module = Start({"/s"});
  pid_t viewer = ViewerPid();
  ASSERT_GT(viewer, 0);
  // The module must end with 128 + SIGTERM, the status a shell reports for a process killed by
  // that signal; with SIGTERM as 15 that is 143.
  kill(viewer, SIGTERM);
  // The module ends as its viewer did.
  EXPECT_EQ(Finish(module), 128 + SIGTERM);
}

TEST_F(ModuleProgram, TheViewersExitCodeIsTheModules) {
  for (int code : {0, 1, 3}) {
    SCOPED_TRACE(code);
    // Each round overwrites the viewer with a script that exits at once with the round's code.
    std::ofstream(install.path() + "/bin/Quillmere 3D Screensaver") << "#!/bin/sh\nexit " << code << "\n";
    fs::permissions(install.path() + "/bin/Quillmere 3D Screensaver", fs::perms::owner_all);
    EXPECT_EQ(Finish(Start({"/s"})), code);
  }
}

TEST_F(ModuleProgram, ViewerInTheCurrentDirectoryIsNeverStarted) {
  TempDir elsewhere;
  InstallFakeViewer(elsewhere.path());
  // The viewer lies only in the working folder. The module looks beside itself, finds nothing,
  // exits with 1 and logs the box as title, tab, then message.
  EXPECT_EQ(Finish(Start({"/s"}, elsewhere.path())), 1);
  EXPECT_FALSE(fs::exists(home / "viewer.args"));
  EXPECT_EQ(ReadFile(home / "boxes.log"),
            "Error!\tCan't find the main file! Please reinstall screensaver.\n");
}

TEST_F(ModuleProgram, ViewerThatCannotStartIsAnError) {
  std::string path = install.path() + "/bin/Quillmere 3D Screensaver";
  std::ofstream(path) << "not a program";
  // Read and write only, no execute: the spawn fails, which must give 1 and the second message.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Finish(Start({"/s"})), 1);
  EXPECT_EQ(ReadFile(home / "boxes.log"),
            "Error!\tCan't start the screensaver! Please try to restart your computer.\n");
}

// Both programs without an X display: the viewer and the module's settings
// and preview end at once with an exit code and a line that says why.
TEST(WithoutADisplay, BothProgramsEndWithAnErrorAndOneLineOnStandardError) {
  TempDir home;
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* display;  // null: DISPLAY unset
  } cases[] = {
      {QM_BIN_DIR "/Quillmere 3D Screensaver", {}, nullptr},
      {QM_BIN_DIR "/Quillmere 3D Screensaver", {"/s"}, ":4093"},
      {kModule, {}, nullptr},
      {kModule, {"/c"}, ":4093"},
      // The viewer it starts says why, and its failure is the module's.
      {kModule, {"/s"}, ":4093"},
      {kModule, {"/p", "12345"}, nullptr},
  };
  for (const Case& c : cases) {
    std::string what = c.program;
    for (const std::string& a : c.args) what += " " + a;
    // The trace names the program, its arguments and DISPLAY, e.g. "... /c on :4093".
    what += c.display ? std::string(" on ") + c.display : " without DISPLAY";
    SCOPED_TRACE(what);
    // The environment of this test, redirected, with DISPLAY as the case has it.
    std::vector<std::string> env = {"HOME=" + home.path(),
                                    "XDG_CONFIG_HOME=" + home / "config",
                                    "XDG_STATE_HOME=" + home / "state",
                                    "XDG_RUNTIME_DIR=" + home.path(),
                                    "HALVENOR_REGISTRY_ROOT=" + home / "registry",
                                    "HALVENOR_MESSAGEBOX_LOG=" + home / "boxes.log",
                                    "SDL_AUDIODRIVER=dummy"};
    // DISPLAY is added only when the case names one; the test expects no server to answer on that
    // display.
    if (c.display) env.push_back(std::string("DISPLAY=") + c.display);
    // PATH is carried over only if it is set; nothing else of this process's environment reaches
    // the child.
    if (const char* path = getenv("PATH")) env.push_back(std::string("PATH=") + path);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = c.program;
    std::vector<std::string> args = c.args;
    std::vector<char*> argv = {program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int err[2];
    // err[0] is read by this test, and err[1] becomes the child's standard error.
    ASSERT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The child gets no copy of the read end.
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's write end lets read see end of file once every process holding it, the
    // module and any viewer it started alike, has closed it.
    close(err[1]);
    ASSERT_EQ(rc, 0);
    int status = 0;
    // A program that hangs is killed so the loop can go on to the next case; the "still running"
    // check then reports it.
    const bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(err[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    close(err[0]);

    EXPECT_TRUE(ended) << "still running";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_NE(WEXITSTATUS(status), 0);
    // Exactly one newline means one line of text, which must mention "display". No message box may
    // be shown, so boxes.log must not exist.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("display"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(home / "boxes.log"));
  }
}

}  // namespace
