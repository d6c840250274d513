// The viewer's analytics session: what it tells about the program and the
// machine, and the keep-alive of the message loop.
#include "app/D3DApplication.h"
#include "app/ShellClock.h"
#include "platform/Time.h"

#include <sys/utsname.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// "major.minor.patch" of the kernel, empty when it cannot be told.
std::string OsVersion() {
  utsname u{};
  if (uname(&u) != 0) return std::string();
  int major = 0, minor = 0, patch = 0;
  if (sscanf(u.release, "%d.%d.%d", &major, &minor, &patch) < 2) return std::string();
  char text[64];
  snprintf(text, sizeof text, "%i.%i.%i", major, minor, patch);
  return text;
}

// The user's locale name, as the C library chooses it ("en_US.UTF-8").
std::string UserLocale() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = getenv(var);
    if (v && *v) return v;
  }
  return std::string();
}

bool IsLetters(const std::string& s, size_t n, bool upper) {
  if (s.size() != n) return false;
  return std::all_of(s.begin(), s.end(), [&](char c) { return upper ? (c >= 'A' && c <= 'Z') : (c >= 'a' && c <= 'z'); });
}

}  // namespace

void CD3DApplication::StartAnalytics() {
  AnalyticsStartInfo info;
  info.appName = GetAppName();
  std::replace(info.appName.begin(), info.appName.end(), ' ', '_');
  info.version = GetVersion();
  info.buildHash = GetBuildHash();
  info.language = GetDefaultLanguage();
  info.width = static_cast<unsigned>(m_BackBufferWidth);
  info.height = static_cast<unsigned>(m_BackBufferHeight);
  info.wallpaper = m_bWallpaperMode;
  for (int i = 0; i < m_NumMonitors; ++i) {
    const RECT& r = m_Monitors[i].rect;
    info.screens.emplace_back(r.right - r.left, r.bottom - r.top);
  }
  info.osVersion = OsVersion();
  // The locale "ll_CC": the interface language and the country.
  std::string locale = UserLocale();
  std::string language = locale.substr(0, locale.find_first_of("_.@"));
  if (IsLetters(language, 2, false)) info.osLanguage = language;
  size_t underscore = locale.find('_');
  if (underscore != std::string::npos) {
    std::string country = locale.substr(underscore + 1, 2);
    if (IsLetters(country, 2, true)) info.country = country;
  }
  info.startupMs = GetShellClock().timeGetTime() - m_StartTime;
  m_pAnalytics = StartViewerAnalytics(info);
  m_KeepAlive.Start(GetTickCount64());
}

void CD3DApplication::SendAnalyticsKeepAlive() {
  if (!m_pAnalytics) return;
  switch (m_KeepAlive.Poll(GetTickCount64())) {
    case CAnalyticsKeepAlive::Action::kScreenView:
      m_pAnalytics->SendScreenView(m_ScreenName);
      break;
    case CAnalyticsKeepAlive::Action::kSupportSession:
      m_pAnalytics->SendEvent("supportSession");
      break;
    case CAnalyticsKeepAlive::Action::kNone:
      break;
  }
}
