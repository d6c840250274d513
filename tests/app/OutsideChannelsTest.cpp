// The viewer's outside channels, end to end: the wallpaper's tray icon in an
// XEmbed tray with its menu and a balloon that reaches a notification
// service on a private session bus; and a crash that leaves a report, which
// the next start offers and hands to the mail program once a day.
#include "app/ShellFixture.h"

#include "app/Autostart.h"
#include "app/CrashReport.h"
#include "app/ScreensaverApp.h"
#include "app/TrayIcon.h"
#include "shared/LanguageManager.h"
#include "platform/Text.h"
#include "shared/RegistryHelpers.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitUntil.h"

#include <gtk/gtk.h>

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char kWallpaperTitle[] = "Quillmere 3D Animated Wallpaper - Halvenor";

// A helper program of the test, ended with it.
class Helper {
 public:
  explicit Helper(const std::vector<std::string>& args) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    m_Pid = fork();
    if (m_Pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Helper() {
    if (m_Pid > 0) {
      kill(m_Pid, SIGTERM);
      int status;
      waitpid(m_Pid, &status, 0);
    }
  }

 private:
  pid_t m_Pid = -1;
};

class OutsideChannels : public ViewerProcessTest {
 protected:
  // Starts a viewer; its process id too.
  HANDLE StartViewer(const std::string& arguments, DWORD* pid) {
    std::wstring cmd = L"\"" + plat::Utf8ToWideString(ViewerPath()) + L"\"";
    if (!arguments.empty()) cmd += L" " + plat::Utf8ToWideString(arguments);
    STARTUPINFOW si{};
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    m_Started.push_back(pi.hProcess);
    if (pid) *pid = pi.dwProcessId;
    return pi.hProcess;
  }

  static bool WallpaperShown() {
    for (const auto& w : ViewerWindows()) {
      if (w.title == kWallpaperTitle && w.mapped) return true;
    }
    return false;
  }
};

// ---- the tray --------------------------------------------------------------------

struct IconPlace {
  bool found = false;
  int x = 0, y = 0, width = 0, height = 0;
};

// The docked icon: a window with XEmbed information that a tray has
// reparented (its parent is not the root window).
void FindDockedIcon(Display* d, Window w, Atom xembed, IconPlace& out) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  plat::XErrorTrap trap(d);
  if (!XQueryTree(d, w, &root, &parent, &children, &n) || trap.Failed()) return;
  for (unsigned i = 0; i < n && !out.found; ++i) {
    Window c = children[i];
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, c, xembed, 0, 2, False, AnyPropertyType, &type, &format, &count, &after, &data);
    XWindowAttributes a{};
    if (data && count > 0 && w != root && XGetWindowAttributes(d, c, &a) && a.map_state == IsViewable) {
      Window child;
      XTranslateCoordinates(d, c, root, 0, 0, &out.x, &out.y, &child);
      out.width = a.width;
      out.height = a.height;
      out.found = !trap.Failed();
    }
    if (data) XFree(data);
    if (!out.found) FindDockedIcon(d, c, xembed, out);
  }
  if (children) XFree(children);
}

IconPlace DockedIcon() {
  IconPlace place;
  Display* d = XOpenDisplay(ShellXServer().display().c_str());
  if (!d) return place;
  FindDockedIcon(d, DefaultRootWindow(d), XInternAtom(d, "_XEMBED_INFO", False), place);
  XCloseDisplay(d);
  return place;
}

// Mapped override-redirect windows (menus) of the display.
int OpenMenus() {
  Display* d = XOpenDisplay(ShellXServer().display().c_str());
  if (!d) return 0;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  int menus = 0;
  Atom typeAtom = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  Atom popup = XInternAtom(d, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  plat::XErrorTrap trap(d);
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || !a.override_redirect) continue;
      Atom type;
      int format;
      unsigned long count = 0, after;
      unsigned char* data = nullptr;
      XGetWindowProperty(d, children[i], typeAtom, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data);
      if (data && count == 1 && *reinterpret_cast<Atom*>(data) == popup) ++menus;
      if (data) XFree(data);
    }
  }
  if (children) XFree(children);
  XCloseDisplay(d);
  return menus;
}

void Key(Display* d, KeySym sym) {
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), True, 0);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), False, 0);
  XSync(d, False);
}

// Opens the icon's menu with a right click and picks an item with the keys.
bool ChooseFromTrayMenu(const IconPlace& icon, const std::vector<KeySym>& keys) {
  Display* d = XOpenDisplay(ShellXServer().display().c_str());
  if (!d) return false;
  bool opened = WaitUntil([&] {
    XTestFakeMotionEvent(d, -1, icon.x + icon.width / 2, icon.y + icon.height / 2, 0);
    XTestFakeButtonEvent(d, 3, True, 0);
    XTestFakeButtonEvent(d, 3, False, 0);
    XSync(d, False);
    return WaitUntil([] { return OpenMenus() > 0; }, 2000);
  });
  if (opened) {
    usleep(200000);  // the menu takes the keyboard once it shows
    for (KeySym k : keys) Key(d, k);
    Key(d, XK_Return);
    WaitUntil([] { return OpenMenus() == 0; });
  }
  XCloseDisplay(d);
  return opened;
}

// The menu's items, their texts in the four languages, and which are gray or
// checked in which state.
TEST_F(OutsideChannels, TheTrayMenuFollowsTheStateInEveryLanguage) {
  setenv("DISPLAY", ShellXServer().display().c_str(), 1);
  auto* table = new CLanguageManager(std::string(QM_SOURCE_DIR) + "/content/lang/Languages.xml", 104);
  table->SetTextBlock(L"Screensaver");
  CTrayIcon tray;
  auto translate = [&](const std::wstring& key) { return table->Translate(key); };
  ASSERT_TRUE(tray.Add(nullptr, L"tip", nullptr, translate));

  // Each item as "text[,gray][,checked]"; separators as "-".
  auto items = [&](const TrayMenuState& state) {
    GtkWidget* menu = GTK_WIDGET(tray.BuildMenu(state));
    std::vector<std::string> out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* c = children; c; c = c->next) {
      GtkWidget* item = GTK_WIDGET(c->data);
      if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
        out.push_back("-");
        continue;
      }
      std::string text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
      if (!gtk_widget_get_sensitive(item)) text += ",gray";
      if (GTK_IS_CHECK_MENU_ITEM(item) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)))
        text += ",checked";
      out.push_back(text);
    }
    g_list_free(children);
    gtk_widget_destroy(menu);
    return out;
  };
  using V = std::vector<std::string>;
  table->SetLanguage(L"en");
  EXPECT_EQ(items({true, true, false, false}),
            (V{"Start,gray", "Stop", "-", "Restart", "-", "Enable music", "-", "Settings...", "-",
               "Run at startup", "-", "Exit"}));
  // Stopped, music and autostart on; without music the item is left out.
  EXPECT_EQ(items({false, true, true, true}),
            (V{"Start", "Stop,gray", "-", "Restart", "-", "Enable music,checked", "-", "Settings...", "-",
               "Run at startup,checked", "-", "Exit"}));
  EXPECT_EQ(items({true, false, false, false}),
            (V{"Start,gray", "Stop", "-", "Restart", "-", "-", "Settings...", "-", "Run at startup", "-",
               "Exit"}));
  table->SetLanguage(L"de");
  EXPECT_EQ(items({true, true, false, false}),
            (V{"Start,gray", "Stopp", "-", "Restart", "-", "Musik aktivieren", "-", "Einstellungen...", "-",
               "Wallpaper beim Anmelden starten", "-", "Exit"}));
  table->SetLanguage(L"fr");
  EXPECT_EQ(items({true, true, false, false}),
            (V{"Démarrer,gray", "Stop", "-", "Redémarrer", "-", "Valider la musique", "-", "Paramètres...", "-",
               "Exécuter au démarrage de la session", "-", "Exit"}));
  table->SetLanguage(L"ru");
  EXPECT_EQ(items({true, true, false, false}),
            (V{"Запустить,gray", "Остановить", "-", "Перезапустить", "-", "Включить музыку", "-", "Настройки...",
               "-", "Запускать при входе в систему", "-", "Выход"}));
  tray.Remove();
}

TEST_F(OutsideChannels, TheWallpapersTrayIconDocksItsMenuWorksAndABalloonIsShown) {
  // A private session bus with a notification service that records.
  const std::string bus = "unix:path=" + (m_Dir / "bus");
  Helper daemon({"dbus-daemon", "--session", "--nofork", "--address=" + bus});
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(m_Dir / "bus"); }));
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  const std::string balloons = m_Dir / "balloons";
  Helper recorder({std::string(QM_BINARY_DIR) + "/tests/bin/notification_recorder", balloons, "120"});
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(balloons + ".ready"); }));

  // The desktop's own wallpaper, which the viewer watches: the picture a
  // wallpaper setter has published on the root window.
  SetRootProperty("_XROOTPMAP_ID", 0x400001);

  ASSERT_TRUE(ShellXServer().StartWindowManager());
  ASSERT_TRUE(ShellXServer().StartCompositor());
  ASSERT_TRUE(ShellXServer().StartTray());
  HANDLE wallpaper = StartViewer("/w", nullptr);
  ASSERT_TRUE(WaitUntil(WallpaperShown));
  IconPlace icon;
  ASSERT_TRUE(WaitUntil([&] { return (icon = DockedIcon()).found; }));
  EXPECT_GT(icon.width, 0);
  WaitForScene();
  // Another property of the root window changes: no change of the wallpaper
  // (the steps below give the viewer many frames to notice it).
  SetRootProperty("_HALVENOR_TEST_OTHER", 5, XA_CARDINAL);

  // A new tray after the old one ended gets the icon again.
  ShellXServer().StopNewestHelper();
  ASSERT_TRUE(WaitUntil([] { return !DockedIcon().found; }));
  ASSERT_TRUE(ShellXServer().StartTray());
  ASSERT_TRUE(WaitUntil([&] { return (icon = DockedIcon()).found; }));

  // "Start" is gray while the wallpaper runs: the first item that can be
  // chosen is "Stop", which hides the window.
  ASSERT_TRUE(ChooseFromTrayMenu(icon, {XK_Down}));
  EXPECT_TRUE(WaitUntil([] { return !WallpaperShown(); }));
  // Now "Start" can be chosen, and shows it again.
  ASSERT_TRUE(ChooseFromTrayMenu(icon, {XK_Down}));
  EXPECT_TRUE(WaitUntil(WallpaperShown));
  EXPECT_NE(ReadText(LogPath()).find("Start wallpaper: composition Enabled"), std::string::npos);

  EXPECT_EQ("", ReadText(balloons));

  // A wallpaper setter publishes a new picture: the wallpaper stops with
  // the balloon.
  SetRootProperty("_XROOTPMAP_ID", 0x800001);
  EXPECT_TRUE(WaitUntil([&] { return !ReadText(balloons).empty(); }));
  EXPECT_EQ(ReadText(balloons), "Quillmere 3D Animated Wallpaper\tWallpaper has been stopped.\t3000\n");
  EXPECT_TRUE(WaitUntil([] { return !WallpaperShown(); }));

  // "Run at startup" (two up from the bottom, past a separator),
  // then "Exit" (the last item): the autostart entry is written at the end.
  ASSERT_TRUE(ChooseFromTrayMenu(icon, {XK_Up, XK_Up}));
  ASSERT_TRUE(ChooseFromTrayMenu(icon, {XK_Up}));
  EXPECT_EQ(0u, ExitCode(wallpaper));
  std::wstring command;
  EXPECT_TRUE(ReadAutostartEntry(command));
  EXPECT_EQ(L" /w", command.substr(command.size() > 3 ? command.size() - 3 : 0));
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// ---- analytics ------------------------------------------------------------------------

// The events of the hits a collector received, in order.
std::vector<std::string> Events(const LoopbackHttpServer& collector) {
  std::vector<std::string> events;
  for (const std::string& r : collector.requests()) {
    size_t at = r.find("&en=");
    events.push_back(at == std::string::npos ? "?" : r.substr(at + 4, r.find_first_of("& ", at + 4) - at - 4));
  }
  return events;
}

// A collector that serves for the whole run of a viewer, however slowly the
// machine starts and ends it.
constexpr int kCollectorServesMs = 600000;

class ViewerAnalytics : public OutsideChannels {
 protected:
  void SetUp() override {
    OutsideChannels::SetUp();
    setenv("HALVENOR_CA_FILE", (TestCertificateFolder() + "/ca.pem").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("HALVENOR_CA_FILE");
    setenv("HALVENOR_ANALYTICS_HOST", "127.0.0.1:9", 1);
    OutsideChannels::TearDown();
  }
  LoopbackHttpServer::Tls m_Tls{TestCertificateFolder() + "/server.pem", TestCertificateFolder() + "/server.key"};
};

TEST_F(ViewerAnalytics, AViewerSendsItsStartBurstAndEndsWithEnd) {
  LoopbackHttpServer collector([](const std::string&) { return LoopbackHttpServer::Response(""); }, 4, &m_Tls,
                               kCollectorServesMs);
  setenv("HALVENOR_ANALYTICS_HOST", collector.host().c_str(), 1);
  HANDLE viewer = StartViewer("", nullptr);
  WaitForScene();
  EXPECT_TRUE(WaitUntil([&] { return collector.requestCount() == 3; }));
  EXPECT_EQ(0u, EndWith(viewer, [] { PressKey(XK_a); }));
  // The last request may still be read by the collector when the viewer is gone.
  WaitUntil([&] { return collector.requestCount() >= 4; }, 5000);
  EXPECT_EQ(Events(collector), (std::vector<std::string>{"timing", "page_view", "ScreenView", "end"}));
  const std::string first = collector.requests()[0];
  EXPECT_NE(first.find("&sct=1&"), std::string::npos) << first;
  EXPECT_NE(first.find("&up.is_wallpaper=False&"), std::string::npos) << first;
  EXPECT_NE(first.find("&upn.screen_count=2"), std::string::npos) << first;
  EXPECT_NE(collector.requests()[1].find("&dl=Quillmere%2FScreensaver&"), std::string::npos);
  // Nothing of it in the log.
  std::wstring id;
  ASSERT_EQ(0, RegReadString(HKEY_LOCAL_MACHINE, L"Software\\Halvenor", L"ClientGuid", id, true));
  const std::string log = ReadText(LogPath());
  EXPECT_EQ(log.find(plat::WideToUtf8String(id)), std::string::npos);
  EXPECT_EQ(log.find("/g/collect"), std::string::npos);
}

TEST_F(ViewerAnalytics, DisableAnalyticsKeepsTheViewerQuiet) {
  LoopbackHttpServer collector([](const std::string&) { return LoopbackHttpServer::Response(""); }, 1, &m_Tls,
                               kCollectorServesMs);
  setenv("HALVENOR_ANALYTICS_HOST", collector.host().c_str(), 1);
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Halvenor", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  const std::wstring yes = L"1";
  RegSetValueExW(key, L"DisableAnalytics", 0, REG_SZ, reinterpret_cast<const BYTE*>(yes.data()), sizeof(wchar_t));
  RegCloseKey(key);
  HANDLE viewer = StartViewer("", nullptr);
  WaitForScene();
  EXPECT_EQ(0u, EndWith(viewer, [] { PressKey(XK_a); }));
  EXPECT_EQ(collector.requestCount(), 0u);
  std::wstring text;
  EXPECT_NE(0, RegReadString(HKEY_LOCAL_MACHINE, L"Software\\Halvenor", L"ClientGuid", text, true));
  EXPECT_NE(0, RegReadString(HKEY_LOCAL_MACHINE, L"Software\\Halvenor", L"SessionCount", text, true));
}

// ---- crashes ------------------------------------------------------------------------

class CrashReports : public OutsideChannels {
 protected:
  void SetUp() override {
    OutsideChannels::SetUp();
    m_OldPath = getenv("PATH") ? getenv("PATH") : "";
    std::filesystem::create_directories(m_Dir / "bin");
    std::string script = m_Dir / "bin/xdg-email";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\" >> '" << (m_Dir / "mail")
                          << "'; done\necho >> '" << (m_Dir / "mail") << "'\nexit 0\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    setenv("PATH", ((m_Dir / "bin") + ":" + m_OldPath).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", m_OldPath.c_str(), 1);
    unsetenv("HALVENOR_DIALOG_ANSWER");
    OutsideChannels::TearDown();
  }
  std::string Crash() const { return m_Dir / "state/Halvenor/Quillmere.crash"; }
  std::string Report() const { return m_Dir / "state/Halvenor/Quillmere error report.txt"; }

  // Runs a screensaver and ends it with SIGSEGV.
  void CrashAViewer() {
    // The scene is awaited in this run's log.
    std::filesystem::remove(LogPath());
    DWORD pid = 0;
    HANDLE viewer = StartViewer("", &pid);
    WaitForScene();
    kill(static_cast<pid_t>(pid), SIGSEGV);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(viewer, test_wait::kDeadlineMs));
  }

  // Waits until the report process that a crash started has made the
  // report and ended.
  bool WaitForTheReportProcess() {
    if (!WaitUntil([&] { return !std::filesystem::exists(Crash()); })) return false;
    return WaitUntil([&] { return !ReportProcessRunning(); });
  }

  // Whether a viewer of this test runs with "/SHOWEXCEPTION": its message
  // box log is this test's.
  bool ReportProcessRunning() const {
    const std::string mine = "HALVENOR_MESSAGEBOX_LOG=" + (m_Dir / "boxes");
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string pid = entry.path().filename();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string cmdline = ReadText("/proc/" + pid + "/cmdline");
      if (cmdline.find("/SHOWEXCEPTION") == std::string::npos) continue;
      std::string environ = ReadText("/proc/" + pid + "/environ");
      for (char& c : environ)
        if (c == 0) c = '\n';
      if (("\n" + environ).find("\n" + mine + "\n") != std::string::npos) return true;
    }
    return false;
  }

  std::string m_OldPath;
};

const char kDialogLine[] =
    "Error\tThis 3D screensaver has encountered a problem\\nand needs to close. We are sorry for the "
    "inconvenience.\\n\\nWe have created an error report that you can send to us.\\nWe will treat this report "
    "as confidencial and anonymous.\\nPlease tell Halvenor about this problem.\n";

TEST_F(CrashReports, ACrashOffersItsReportAtOnceAndASentReportSilencesTheRestOfTheDay) {
  // The crashed viewer starts the report by itself; the dialog's answer
  // reaches that new process through the environment.
  setenv("HALVENOR_DIALOG_ANSWER", "202", 1);
  CrashAViewer();
  ASSERT_TRUE(WaitForTheReportProcess()) << ReadText(LogPath());
  EXPECT_EQ(Boxes(), kDialogLine);
  EXPECT_EQ(ReadText(m_Dir / "mail"),
            "--subject|Error report|--attach|" + Report() + "|" + kErrorReportAddress + "|\n");
  // The report is the crashed run's log followed by the crash text.
  const std::string report = ReadText(Report());
  const size_t logPart = report.find("Sound initialization completed");
  const size_t crashPart = report.find("Signal: 11\nException Address: <0x");
  ASSERT_NE(logPart, std::string::npos);
  ASSERT_NE(crashPart, std::string::npos) << report;
  EXPECT_LT(logPart, crashPart);
  EXPECT_NE(report.find("\tRIP: 0x", crashPart), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Crash()));
  std::wstring date;
  ASSERT_EQ(0, RegReadString(HKEY_LOCAL_MACHINE, L"Software\\Halvenor\\Quillmere 3D Screensaver",
                             L"LastErrorReportTime", date, true));
  EXPECT_EQ(ErrorReportDate(), date);

  // A second crash the same day: the report is made, but neither offered
  // nor mailed.
  CrashAViewer();
  ASSERT_TRUE(WaitForTheReportProcess());
  EXPECT_EQ(Boxes(), kDialogLine);
  EXPECT_EQ(ReadText(m_Dir / "mail"),
            "--subject|Error report|--attach|" + Report() + "|" + kErrorReportAddress + "|\n");
  EXPECT_EQ(1u, ExitCode(StartViewer("/SHOWEXCEPTION", nullptr)));
  EXPECT_EQ(Boxes(), kDialogLine);
}

TEST_F(CrashReports, DontSendStoresNothingAndACrashThatNoRestartTookIsOfferedByTheNextStart) {
  setenv("HALVENOR_DIALOG_ANSWER", "200", 1);
  CrashAViewer();
  ASSERT_TRUE(WaitForTheReportProcess());
  EXPECT_EQ(Boxes(), kDialogLine);
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "mail"));
  std::wstring date;
  EXPECT_NE(0, RegReadString(HKEY_LOCAL_MACHINE, L"Software\\Halvenor\\Quillmere 3D Screensaver",
                             L"LastErrorReportTime", date, true));

  // The crash text of a run whose restart failed is still there: an
  // ordinary start makes the report before its own log replaces the
  // crashed one, and starts the offer by itself.
  std::ofstream(Crash()) << "Signal: 11\nException Address: <0x1>\n";
  HANDLE next = StartViewer("", nullptr);
  EXPECT_TRUE(WaitUntil([&] { return Boxes() == std::string(kDialogLine) + kDialogLine; })) << Boxes() << ReadText(LogPath());
  EXPECT_NE(ReadText(Report()).find("Exception Address: <0x1>"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Crash()));
  WaitForScene();
  TerminateProcess(next, 9);
}

}  // namespace
