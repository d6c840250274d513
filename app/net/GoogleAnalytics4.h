// The usage-analytics client: builds measurement-protocol hits for the GA4
// collector and sends them with a CHttpPostRequest in the background.
//
// The collector's host (optionally with ":port") and the measurement
// identifier can be replaced through $HALVENOR_ANALYTICS_HOST and
// $HALVENOR_ANALYTICS_TID; tests send to a loopback collector that way.
// Nothing here writes an address or the client identifier into a log.
#pragma once

#include "app/net/HttpPostRequest.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A new random GUID as "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X".
std::string MakeGuidString();
// True for a GUID in the form above (hexadecimal digits of either case).
bool IsGuidString(const std::string& text);

struct AnalyticsClientId {
  std::string id;
  bool created;
};
// The client identifier "ClientGuid" under HKLM "Software\Halvenor": the
// stored one when it is a GUID, else a new one, stored (created = true);
// empty when it cannot be stored.
AnalyticsClientId GetAnalyticsClientId();
// Counts this start in "SessionCount" and returns the new count. The read and
// the write are one step for all programs of the user (a named mutex).
int IncrementSessionCount();
// True when a text value "DisableAnalytics" can be read under
// HKLM "Software\Halvenor".
bool IsAnalyticsDisabled();
// "major.minor.patch" of the running kernel, empty when it cannot be told.
std::string AnalyticsOsVersion();
// The two-letter language ("en") and country ("US") of the user's locale
// (LC_ALL, LC_MESSAGES, LANG); each empty when the locale does not say.
void AnalyticsLocale(std::string& language, std::string& country);

// Bytes other than ASCII letters, digits and "-._~" become "%" and two
// upper-case hexadecimal digits.
std::string PercentEncode(const std::string& text);

class GoogleAnalytics4 {
 public:
  GoogleAnalytics4(int sessionCount, bool firstVisit, const std::string& clientId);
  GoogleAnalytics4(const std::string& clientId, int sessionCount, bool firstVisit);
  // Sends "end" and lets it go out within a short deadline.
  virtual ~GoogleAnalytics4();

  std::string GetUserAgent();
  // Builds the request headers from the current user agent.
  void SetHeaders();
  void SetUserProperty(const std::string& name, const std::string& value);
  void SetAppName(const std::string& name);
  void SetAppVersion(const std::string& version);
  void SetScreenResolution(const std::string& resolution);
  void SetUserLanguage(const std::string& language);

  void SendEvent(const std::string& name);
  void SendScreenView(const std::string& screenName);
  void SendTiming(unsigned milliseconds);
  void BuildRequest(std::string eventName, std::map<std::string, std::string> parameters);

  CHttpPostRequest* GetSender() { return m_pSender.get(); }

  // The clock of the hits' engagement times, in milliseconds of a monotonic
  // clock. Tests install their own; an empty function restores the system's.
  static void SetClock(std::function<uint64_t()> clock);
  static uint64_t Now();

  std::string screenResolution;
  std::string userLanguage;
  std::string appVersion;
  std::string appName = "undefined";
  std::string baseQuery;

 private:
  std::unique_ptr<CHttpPostRequest> m_pSender;
  std::string m_ClientId;
  uint64_t m_LastHitTime = 0;
  std::string m_DocumentLocation;
  int m_SessionCount = 0;
  long m_SessionId = 0;
  int m_HitNumber = 0;
  bool m_bFirstVisit = false;
  std::map<std::string, std::string> m_UserProperties;
};

// What the viewer tells the analytics session about itself and the machine.
struct AnalyticsStartInfo {
  std::string appName;    // blanks already replaced by "_"
  std::string version;
  std::string buildHash;  // the part after its last "_" joins the version
  std::string language;   // the application's default language
  unsigned width = 0, height = 0;  // the main window's back buffer
  bool wallpaper = false;
  std::vector<std::pair<int, int>> screens;  // each monitor's size, in order
  std::string osVersion;   // empty when unknown
  std::string country;     // ISO 3166 code, empty when unknown
  std::string osLanguage;  // ISO 639 code, empty when unknown
  unsigned startupMs = 0;  // from the application's construction to now
};

// The viewer's analytics start: nothing at all (no hit, no registry write)
// when analytics is disabled or no client id can be kept; otherwise the
// session is counted, the client made and described, and the start burst
// sent (the start-up time, then the screen view "<app>/Wallpaper" or
// "<app>/Screensaver").
std::shared_ptr<GoogleAnalytics4> StartViewerAnalytics(const AnalyticsStartInfo& info);

// When the viewer's keep-alive hits are due: more than 300 s after the start
// or the last keep-alive a "supportSession" event, more than 1800 s a screen
// view instead. Times are milliseconds of a 64-bit monotonic clock.
class CAnalyticsKeepAlive {
 public:
  enum class Action { kNone, kSupportSession, kScreenView };
  void Start(uint64_t nowMs) { m_Last = nowMs; }
  Action Poll(uint64_t nowMs);

 private:
  uint64_t m_Last = 0;
};
