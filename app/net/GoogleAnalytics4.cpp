/*
 * Collects usage analytics and sends them as GA4 measurement-protocol hits. Free functions keep
 * the client id and the session count in the registry and read the locale and kernel version, and
 * StartViewerAnalytics uses them to create a GoogleAnalytics4 and send the start burst. Each
 * GoogleAnalytics4 keeps a base query, user properties and per-session counters. Every Send call
 * goes through BuildRequest, which adds the event's fields and queues a POST of "/g/collect?..."
 * on the owned CHttpPostRequest. Engagement times come from Now, which tests can replace through
 * SetClock.
 */
#include "app/net/GoogleAnalytics4.h"

#include <sys/utsname.h>
#include <cstdio>
#include <algorithm>

#include "platform/Sync.h"
#include "platform/Text.h"
#include "shared/Format.h"
#include "shared/RegistryHelpers.h"

#include <sys/random.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The key under HKEY_LOCAL_MACHINE that holds ClientGuid, SessionCount and DisableAnalytics.
const wchar_t kMakerKey[] = L"Software\\Halvenor";
// Defaults, used when the environment variables read in the constructor are unset or empty.
const char kDefaultCollector[] = "www.google-analytics.com";
const char kDefaultMeasurementId[] = "G-Q3DSCRNSVR";
// Sent as the Origin header by SetHeaders.
const char kOrigin[] = "https://www.halvenor.example";
// Serialises "SessionCount" between the programs.
const wchar_t kSessionCountMutex[] = L"Halvenor analytics session count mutex";

// Guards g_Clock, because SetClock may replace it while another thread calls Now.
std::mutex g_ClockMutex;
std::function<uint64_t()> g_Clock;

// Random bytes from the system's source.
void RandomBytes(void* out, size_t size) {
  // getrandom may return fewer bytes than asked for, so the loop advances by what it got until the
  // buffer is full.
  auto* p = static_cast<unsigned char*>(out);
  while (size > 0) {
    ssize_t got = getrandom(p, size, 0);
    if (got <= 0) continue;
    p += got;
    size -= static_cast<size_t>(got);
  }
}

// Uniform in 0..limit.
uint32_t RandomUpTo(uint32_t limit) {
  // Rejection sampling: bound is the largest multiple of range not above 2^32, so every remainder
  // is equally likely. For limit 9, range is 10 and bound is 4294967290, so the six values
  // 4294967290..4294967295 are drawn again. For limit UINT32_MAX, range and bound are both 2^32,
  // so every value is accepted.
  const uint64_t range = static_cast<uint64_t>(limit) + 1;
  const uint64_t bound = (uint64_t{1} << 32) - ((uint64_t{1} << 32) % range);
  for (;;) {
    uint32_t v = 0;
    RandomBytes(&v, sizeof v);
    if (v < bound) return static_cast<uint32_t>(v % range);
  }
}

// A variable that is set but empty counts as unset.
std::string Env(const char* name, const char* fallback) {
  const char* v = getenv(name);
  return v && *v ? std::string(v) : std::string(fallback);
}

}  // namespace

std::string MakeGuidString() {
  unsigned char b[16];
  RandomBytes(b, sizeof b);
  // Sets the version nibble to 4 and the top two bits of byte 8 to 10, as random UUIDs have them.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant
  // Bytes 0-3, 4-5 and 6-7 are read big-endian into the first three groups, so bytes 12 34 56 78
  // print as 12345678.
  uint32_t d1 = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  unsigned d2 = (unsigned{b[4]} << 8) | b[5];
  unsigned d3 = (unsigned{b[6]} << 8) | b[7];
  return FormatString("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", d1, d2, d3, b[8], b[9],
                      b[10], b[11], b[12], b[13], b[14], b[15]);
}

bool IsGuidString(const std::string& text) {
  // 36 characters: 32 hex digits plus hyphens at 8, 13, 18 and 23. Neither case nor the version
  // bits are checked.
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
    } else if (!isxdigit(static_cast<unsigned char>(text[i]))) {
      return false;
    }
  }
  return true;
}

AnalyticsClientId GetAnalyticsClientId() {
  std::wstring stored;
  // A stored GUID is kept as it is; a failed read or a value that is not a GUID falls through to a
  // new id.
  if (RegReadString(HKEY_LOCAL_MACHINE, kMakerKey, L"ClientGuid", stored, true) == 0) {
    std::string id = plat::WideToUtf8String(stored);
    // Anything but a GUID is replaced: the id travels in every request.
    if (IsGuidString(id)) return {id, false};
  }
  std::string id = MakeGuidString();
  // If the new id cannot be written, an empty id is returned and StartViewerAnalytics sends
  // nothing, rather than using an id that would change on every run.
  if (RegWriteString64(HKEY_LOCAL_MACHINE, kMakerKey, L"ClientGuid", plat::Utf8ToWideString(id)) !=
      0) {
    return {std::string(), false};
  }
  return {id, true};
}

int IncrementSessionCount() {
  // Every process that opens this name shares the mutex. If it cannot be created or the 2 s wait
  // times out, the count is still read and written, only without the lock.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kSessionCountMutex);
  bool held = false;
  if (mutex) {
    DWORD r = WaitForSingleObject(mutex, 2000);
    // WAIT_ABANDONED also grants ownership; it means the previous owner exited while holding the
    // mutex.
    held = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
  }
  int count = 1;
  std::wstring text;
  // Only a non-empty, all-digit value is parsed, so "41" gives 42. A missing value, anything else
  // or a number out of range restarts the count at 1.
  if (RegReadString(HKEY_LOCAL_MACHINE, kMakerKey, L"SessionCount", text, true) == 0 &&
      !text.empty() && IsAllDigitsW(text)) {
    errno = 0;
    char* end = nullptr;
    std::string narrow = plat::WideToUtf8String(text);
    long long v = strtoll(narrow.c_str(), &end, 10);
    // A value of INT_MAX or more is not incremented, so the +1 cannot overflow int.
    if (errno == 0 && v < INT_MAX) count = static_cast<int>(v) + 1;
  }
  RegWriteString64(HKEY_LOCAL_MACHINE, kMakerKey, L"SessionCount", FormatWString(L"%d", count));
  if (held) ReleaseMutex(mutex);
  if (mutex) CloseHandle(mutex);
  return count;
}

bool IsAnalyticsDisabled() {
  std::wstring text;
  // Only whether the read succeeds matters. The text is ignored, so any value, even an empty one,
  // disables analytics.
  return RegReadString(HKEY_LOCAL_MACHINE, kMakerKey, L"DisableAnalytics", text, true) == 0;
}

std::string PercentEncode(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // isalnum may accept locale letters above 0x7F, so the extra test keeps only ASCII letters and
    // digits literal; "a b/é" in UTF-8 becomes "a%20b%2F%C3%A9".
    if (isalnum(c) && c < 0x80) {
      out += static_cast<char>(c);
    } else if (c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

void GoogleAnalytics4::SetClock(std::function<uint64_t()> clock) {
  std::lock_guard<std::mutex> lock(g_ClockMutex);
  g_Clock = std::move(clock);
}

uint64_t GoogleAnalytics4::Now() {
  {
    std::lock_guard<std::mutex> lock(g_ClockMutex);
    // The test clock is called while the mutex is held, so it must not call SetClock or Now.
    if (g_Clock) return g_Clock();
  }
  // steady_clock never goes backwards, so a change of the system time cannot make now -
  // m_LastHitTime in BuildRequest negative.
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

GoogleAnalytics4::GoogleAnalytics4(int sessionCount, bool firstVisit, const std::string& clientId)
    : m_ClientId(clientId), m_SessionCount(sessionCount), m_bFirstVisit(firstVisit) {
  // Clearing both names makes the user agent passed to the sender here "/". The SetAppName and
  // SetAppVersion calls later put the real one into the header text through SetHeaders.
  appName.clear();
  appVersion.clear();
  m_pSender = std::make_unique<CHttpPostRequest>(
      true, Env("HALVENOR_ANALYTICS_HOST", kDefaultCollector),
      "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8", GetUserAgent());
  // Fields shared by every hit: protocol version 2, the measurement id, the client id and seg=1.
  // SetScreenResolution and SetUserLanguage append to this.
  baseQuery = "v=2&tid=" + PercentEncode(Env("HALVENOR_ANALYTICS_TID", kDefaultMeasurementId)) +
              "&cid=" + PercentEncode(m_ClientId) + "&seg=1";
  appName = "undefined";
  // A random session id in 0..1000000000 for each object.
  m_SessionId = static_cast<long>(RandomUpTo(1000000000u));
  m_HitNumber = 0;
  // The first hit's engagement time counts from construction.
  m_LastHitTime = Now();
}

GoogleAnalytics4::GoogleAnalytics4(const std::string& clientId, int sessionCount, bool firstVisit)
    : GoogleAnalytics4(sessionCount, firstVisit, clientId) {}

GoogleAnalytics4::~GoogleAnalytics4() {
  SendEvent("end");
  // The sender's destructor lets the queue (with "end") go out within its
  // short deadline, then stops.
  m_pSender.reset();
}

std::string GoogleAnalytics4::GetUserAgent() {
  // There is no browser to ask for its user agent: the program names itself.
  return appName + "/" + appVersion;
}

void GoogleAnalytics4::SetHeaders() {
  // Rebuilt each time from the current appName and appVersion, replacing the sender's header text
  // for later requests.
  std::string h;
  h += "User-Agent: " + GetUserAgent() + "\n";
  h += "Content-Length: 0\n";
  h += "Content-Type: text/plain; charset=utf-8\n";
  h += std::string("Origin: ") + kOrigin + "\n";
  h += "sec-fetch-site: cross-site\n";
  h += "sec-fetch-mode: no-cors\n";
  h += "sec-fetch-dest: empty\n";
  h += "Connection: close\n";
  m_pSender->SetHeaders(h);
}

void GoogleAnalytics4::SetUserProperty(const std::string& name, const std::string& value) {
  m_UserProperties[name] = value;
}

void GoogleAnalytics4::SetAppName(const std::string& name) {
  // Also stored as a user property, so every later hit carries app_name.
  appName = name;
  SetUserProperty("app_name", name);
  SetHeaders();
}

void GoogleAnalytics4::SetAppVersion(const std::string& version) {
  appVersion = version;
  SetUserProperty("app_version", version);
  SetHeaders();
}

void GoogleAnalytics4::SetScreenResolution(const std::string& resolution) {
  screenResolution = resolution;
  // Appends on every call, so a second call adds a second sr field instead of replacing the first.
  baseQuery += "&sr=" + PercentEncode(resolution);
}

void GoogleAnalytics4::SetUserLanguage(const std::string& language) {
  userLanguage = language;
  baseQuery += "&ul=" + PercentEncode(language);
}

void GoogleAnalytics4::SendEvent(const std::string& name) {
  // supportSession keep-alives go out as page_view events.
  BuildRequest(name == "supportSession" ? "page_view" : name, {});
}

void GoogleAnalytics4::SendScreenView(const std::string& screenName) {
  std::map<std::string, std::string> parameters{{"page_location", screenName},
                                                {"page_title", screenName}};
  // Two hits with the same parameters. The page_view sets the document location that the
  // ScreenView hit and every later hit carry.
  BuildRequest("page_view", parameters);
  BuildRequest("ScreenView", parameters);
}

void GoogleAnalytics4::SendTiming(unsigned milliseconds) {
  // The value is all digits, so it goes out as the numeric field epn.value.
  BuildRequest("timing", {{"value", FormatString("%u", milliseconds)}});
}

void GoogleAnalytics4::BuildRequest(std::string eventName,
                                    std::map<std::string, std::string> parameters) {
  std::string query = baseQuery;
  const uint64_t now = Now();
  // Every event gets session_id and engagement_time_msec; non-page_view events send them as sid
  // and _et below.
  parameters["session_id"] = FormatString("%ld", m_SessionId);
  // The time since the previous hit, or since construction for the first; hits at 1000 and 4500 ms
  // give 3500.
  parameters["engagement_time_msec"] =
      FormatString("%llu", static_cast<unsigned long long>(now - m_LastHitTime));
  m_LastHitTime = now;

  std::map<std::string, std::string> hit;
  // _fv goes only with the first hit of a first visit, and _ss only with the first hit of the
  // object.
  if (m_bFirstVisit) {
    hit["_fv"] = "1";
    m_bFirstVisit = false;
  }
  // _s numbers the hits from 1: 1, 2, 3 and so on.
  if (m_HitNumber == 0) {
    hit["_ss"] = "1";
    m_HitNumber = 1;
  } else {
    ++m_HitNumber;
  }
  hit["sct"] = FormatString("%d", m_SessionCount);
  hit["_s"] = FormatString("%d", m_HitNumber);
  // A fresh random number in 0..INT_MAX for each hit.
  hit["_p"] = FormatString("%u", RandomUpTo(INT_MAX));
  hit["en"] = eventName;

  // For page_view the parameters only update the document location; they are not sent as ep
  // fields, sid or _et on these hits.
  if (eventName == "page_view") {
    auto location = parameters.find("page_location");
    if (location != parameters.end()) m_DocumentLocation = location->second;
  } else {
    for (const auto& [name, value] : parameters) {
      if (name == "engagement_time_msec") {
        hit["_et"] = value;
      } else if (name == "session_id") {
        hit["sid"] = value;
      } else {
        // All-digit values go out as numbers (epn.) and the rest as text (ep.), so a value "250"
        // becomes epn.value=250.
        hit[(IsAllDigits(value) ? "epn." : "ep.") + name] = value;
      }
    }
  }
  // Once a page_view has set a location, every later hit carries it as dl and dt.
  if (!m_DocumentLocation.empty()) {
    hit["dl"] = m_DocumentLocation;
    hit["dt"] = m_DocumentLocation;
  }
  for (const auto& [name, value] : m_UserProperties) {
    hit[(IsAllDigits(value) ? "upn." : "up.") + name] = value;
  }
  // std::map sorts the keys, so the fields follow the base query in key order.
  for (const auto& [key, value] : hit) query += "&" + key + "=" + PercentEncode(value);
  // Send only queues the URL; the request runs on the sender's thread.
  m_pSender->Send(("/g/collect?" + query).c_str());
}

CAnalyticsKeepAlive::Action CAnalyticsKeepAlive::Poll(uint64_t nowMs) {
  // Nothing is due within 300000 ms of m_Last; after that the keep-alive fires and m_Last is
  // reset. With m_Last at 0, Poll(300000) gives kNone, Poll(300001) kSupportSession and
  // Poll(1800001) kScreenView.
  const uint64_t elapsed = nowMs - m_Last;
  if (elapsed <= 300000) return Action::kNone;
  m_Last = nowMs;
  return elapsed > 1800000 ? Action::kScreenView : Action::kSupportSession;
}

std::shared_ptr<GoogleAnalytics4> StartViewerAnalytics(const AnalyticsStartInfo& info) {
  // Checked before anything is read or written, so a disabled install gets no registry writes.
  if (IsAnalyticsDisabled()) return nullptr;
  AnalyticsClientId id = GetAnalyticsClientId();
  if (id.id.empty()) return nullptr;
  // id.created marks a first visit, so the first hit carries _fv.
  auto client = std::make_shared<GoogleAnalytics4>(IncrementSessionCount(), id.created, id.id);
  client->SetAppName(info.appName);
  // The part of the build hash after its last '_' joins the version: "3.1" and "lin_ab12" give
  // "3.1.ab12". A hash without '_' is used whole.
  size_t underscore = info.buildHash.rfind('_');
  client->SetAppVersion(info.version + "." +
                        (underscore == std::string::npos ? info.buildHash
                                                         : info.buildHash.substr(underscore + 1)));
  // 1920 by 1080 gives "1920x1080".
  client->SetScreenResolution(FormatString("%ux%u", info.width, info.height));
  client->SetUserLanguage(info.language);
  client->SetUserProperty("language", info.language);
  if (!info.osVersion.empty()) client->SetUserProperty("os_version", info.osVersion);
  client->SetUserProperty("is_wallpaper", info.wallpaper ? "True" : "False");
  client->SetUserProperty("screen_count", FormatString("%u", static_cast<unsigned>(info.screens.size())));
  for (size_t i = 0; i < info.screens.size(); ++i) {
    // The first monitor is screen_size, and later ones are screen_size2, screen_size3 and so on.
    std::string name = i == 0 ? "screen_size" : FormatString("screen_size%i", static_cast<int>(i + 1));
    client->SetUserProperty(name, FormatString("%ix%i", info.screens[i].first, info.screens[i].second));
  }
  if (!info.country.empty()) client->SetUserProperty("country", info.country);
  if (!info.osLanguage.empty()) client->SetUserProperty("os_language", info.osLanguage);
  // The timing hit goes first, so it is the session's first hit and carries _ss.
  client->SendTiming(info.startupMs);
  client->SendScreenView(info.appName + "/" + (info.wallpaper ? "Wallpaper" : "Screensaver"));
  return client;
}

namespace {

// The user's locale name, as the C library chooses it ("en_US.UTF-8").
std::string UserLocale() {
  // LC_ALL, then LC_MESSAGES, then LANG, and the first non-empty one wins; when all are empty the
  // result is empty.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = getenv(var);
    if (v && *v) return v;
  }
  return std::string();
}

// True only for exactly n ASCII letters of the given case.
bool IsLetters(const std::string& s, size_t n, bool upper) {
  if (s.size() != n) return false;
  return std::all_of(s.begin(), s.end(), [&](char c) { return upper ? (c >= 'A' && c <= 'Z') : (c >= 'a' && c <= 'z'); });
}

}  // namespace

std::string AnalyticsOsVersion() {
  utsname u{};
  if (uname(&u) != 0) return std::string();
  int major = 0, minor = 0, patch = 0;
  // At least the major and minor numbers must parse, and a missing patch stays 0:
  // "6.8.0-45-generic" gives "6.8.0" and "6.8" gives "6.8.0".
  if (sscanf(u.release, "%d.%d.%d", &major, &minor, &patch) < 2) return std::string();
  char text[64];
  snprintf(text, sizeof text, "%i.%i.%i", major, minor, patch);
  return text;
}

void AnalyticsLocale(std::string& language, std::string& country) {
  language.clear();
  country.clear();
  // The locale "ll_CC": the interface language and the country.
  const std::string locale = UserLocale();
  // The language is the text before the first '_', '.' or '@'. "en_US.UTF-8" gives "en" and "US",
  // while "C.UTF-8" and "POSIX" give neither.
  const std::string ll = locale.substr(0, locale.find_first_of("_.@"));
  if (IsLetters(ll, 2, false)) language = ll;
  const size_t underscore = locale.find('_');
  if (underscore != std::string::npos) {
    // Exactly two upper-case letters must follow the '_', so "de_de" gives the language only.
    const std::string cc = locale.substr(underscore + 1, 2);
    if (IsLetters(cc, 2, true)) country = cc;
  }
}
