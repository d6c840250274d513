// The viewer's analytics session: what it tells about the program and the
// machine, and the keep-alive of the message loop.
#include "app/D3DApplication.h"
#include "app/ShellClock.h"
#include "platform/Time.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>


// Gathers the start report from the window, monitors, OS and locale, starts the session, then
// starts the keep-alive timer on the tick count that SendAnalyticsKeepAlive later polls with.
void CD3DApplication::StartAnalytics() {
  AnalyticsStartInfo info;
  info.appName = GetAppName();
  // Spaces in the reported name become underscores, so "My App" is sent as "My_App".
  std::replace(info.appName.begin(), info.appName.end(), ' ', '_');
  info.version = GetVersion();
  info.buildHash = GetBuildHash();
  info.language = GetDefaultLanguage();
  info.width = static_cast<unsigned>(m_BackBufferWidth);
  info.height = static_cast<unsigned>(m_BackBufferHeight);
  info.wallpaper = m_bWallpaperMode;
  for (int i = 0; i < m_NumMonitors; ++i) {
    const RECT& r = m_Monitors[i].rect;
    // Each monitor is reported by the width and height of its rectangle: left 0 and right 1920
    // give a width of 1920.
    info.screens.emplace_back(r.right - r.left, r.bottom - r.top);
  }
  info.osVersion = AnalyticsOsVersion();
  AnalyticsLocale(info.osLanguage, info.country);
  // Startup time is the milliseconds on the shell clock since m_StartTime.
  info.startupMs = GetShellClock().timeGetTime() - m_StartTime;
  m_pAnalytics = StartViewerAnalytics(info);
  m_KeepAlive.Start(GetTickCount64());
}

void CD3DApplication::SendAnalyticsKeepAlive() {
  // Nothing is sent while there is no session, as before StartAnalytics or when it produced none.
  if (!m_pAnalytics) return;
  // Poll uses the current tick count to decide whether a screen view, a support-session event or
  // nothing is due.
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
