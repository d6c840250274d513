// The analytics client: its registry values, the hits' keys and order at a
// loopback collector, the keep-alive rule and the switch that disables it.
#include "app/net/GoogleAnalytics4.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "shared/RegistryHelpers.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// The registry key, under HKEY_LOCAL_MACHINE, that holds the client's values; Stored and Write
// both read and write below it.
const wchar_t kMakerKey[] = L"Software\\Halvenor";

// The query of a request's first line, split into its keys and values.
KeyValues Query(const std::string& request) {
  // The query runs from just past "/g/collect?" (11 characters) to the next space. For "GET
  // /g/collect?v=2&tid=G HTTP/1.1" it is "v=2&tid=G", which gives {v, 2} and {tid, G}.
  size_t begin = request.find("/g/collect?");
  size_t end = request.find(' ', begin);
  std::string query = request.substr(begin + 11, end - begin - 11);
  KeyValues out;
  size_t at = 0;
  // The loop runs while at <= size, so an empty query or a trailing '&' yields one pair with an
  // empty key; a part without '=' gets an empty value.
  while (at <= query.size()) {
    size_t amp = query.find('&', at);
    if (amp == std::string::npos) amp = query.size();
    std::string part = query.substr(at, amp - at);
    size_t eq = part.find('=');
    out.emplace_back(part.substr(0, eq), eq == std::string::npos ? "" : part.substr(eq + 1));
    at = amp + 1;
  }
  return out;
}

// Keeps the keys in request order, duplicates included, so the test can compare the exact sequence
// of keys.
std::vector<std::string> Keys(const KeyValues& q) {
  std::vector<std::string> keys;
  for (const auto& kv : q) keys.push_back(kv.first);
  return keys;
}

std::string Value(const KeyValues& q, const std::string& key) {
  for (const auto& kv : q) {
    if (kv.first == key) return kv.second;
  }
  return "<none>";
}

std::wstring Stored(const wchar_t* name) {
  std::wstring text;
  if (RegReadString(HKEY_LOCAL_MACHINE, kMakerKey, name, text, true) != 0) return L"<none>";
  return text;
}

class AnalyticsTest : public ::testing::Test {
 protected:
  // Each test gets a registry rooted in its own empty temporary folder, and the client's clock
  // reads m_Now, so a test moves time on by changing that field.
  void SetUp() override {
    plat::SetRegistryRoot(m_Root.path());
    setenv("HALVENOR_CA_FILE", (TestCertificateFolder() + "/ca.pem").c_str(), 1);
    setenv("HALVENOR_ANALYTICS_TID", "G-TEST", 1);
    GoogleAnalytics4::SetClock([this] { return m_Now; });
  }
  void TearDown() override {
    GoogleAnalytics4::SetClock(nullptr);
    // Back to the closed port the test environment names: nothing after
    // this test may reach the outside collector.
    setenv("HALVENOR_ANALYTICS_HOST", "127.0.0.1:9", 1);
    unsetenv("HALVENOR_CA_FILE");
    unsetenv("HALVENOR_ANALYTICS_TID");
    plat::SetRegistryRoot("");
  }
  static void Write(const wchar_t* name, const std::wstring& text) {
    ASSERT_EQ(RegWriteString64(HKEY_LOCAL_MACHINE, kMakerKey, name, text), 0);
  }

  TempDir m_Root;
  uint64_t m_Now = 1000000;
  // The collector speaks TLS with the test server certificate; HALVENOR_CA_FILE in SetUp points
  // the client at the matching CA.
  LoopbackHttpServer::Tls m_Tls{TestCertificateFolder() + "/server.pem", TestCertificateFolder() + "/server.key"};
};

TEST_F(AnalyticsTest, ViewerStartBurstKeepAliveAndEndReachTheCollectorInOrder) {
  LoopbackHttpServer collector([](const std::string&) { return LoopbackHttpServer::Response(""); }, 5, &m_Tls);
  setenv("HALVENOR_ANALYTICS_HOST", collector.host().c_str(), 1);
  AnalyticsStartInfo info;
  info.appName = "Quillmere_3D_Screensaver";
  info.version = "1.0";
  info.buildHash = "main_2a9385a";
  info.language = "en";
  info.width = 1280;
  info.height = 720;
  info.wallpaper = true;
  info.screens = {{1280, 720}, {800, 600}};
  info.osVersion = "6.1.0";
  info.startupMs = 4321;
  {
    // The client lives only inside this block; its destruction at the closing brace sends the
    // "end" hit.
    std::shared_ptr<GoogleAnalytics4> client = StartViewerAnalytics(info);
    ASSERT_TRUE(client);
    // A keep-alive after more than 300 s goes out as a page view.
    CAnalyticsKeepAlive keepAlive;
    keepAlive.Start(m_Now);
    // 300001 ms is one millisecond more than 300 s, the least wait that makes Poll ask for a
    // support session.
    m_Now += 300001;
    ASSERT_EQ(keepAlive.Poll(m_Now), CAnalyticsKeepAlive::Action::kSupportSession);
    client->SendEvent("supportSession");
    // These 250 ms are what the end hit reports as "_et".
    m_Now += 250;
  }  // "end"
  auto requests = collector.requests();
  // Five hits in order: timing, page_view, ScreenView, the keep-alive page_view and end.
  ASSERT_EQ(requests.size(), 5u);
  std::vector<KeyValues> q;
  for (const auto& r : requests) q.push_back(Query(r));

  // The first hit: the fixed part, then the hit's keys in byte order.
  const std::vector<std::string> first = {
      "v", "tid", "cid", "seg", "sr", "ul", "_et", "_fv", "_p", "_s", "_ss", "en", "epn.value", "sct", "sid",
      "up.app_name", "up.app_version", "up.is_wallpaper", "up.language", "up.os_version", "up.screen_size",
      "up.screen_size2", "upn.screen_count"};
  EXPECT_EQ(Keys(q[0]), first);
  EXPECT_EQ(Value(q[0], "v"), "2");
  EXPECT_EQ(Value(q[0], "tid"), "G-TEST");
  EXPECT_EQ(Value(q[0], "cid"), plat::WideToUtf8String(Stored(L"ClientGuid")));
  EXPECT_EQ(Value(q[0], "sr"), "1280x720");
  EXPECT_EQ(Value(q[0], "ul"), "en");
  EXPECT_EQ(Value(q[0], "_et"), "0");
  EXPECT_EQ(Value(q[0], "_fv"), "1");
  EXPECT_EQ(Value(q[0], "_ss"), "1");
  EXPECT_EQ(Value(q[0], "_s"), "1");
  EXPECT_EQ(Value(q[0], "en"), "timing");
  EXPECT_EQ(Value(q[0], "epn.value"), "4321");
  EXPECT_EQ(Value(q[0], "sct"), "1");
  // The version joins "1.0" to the part of the build hash after '_': "1.0" + "." + "2a9385a".
  EXPECT_EQ(Value(q[0], "up.app_version"), "1.0.2a9385a");
  EXPECT_EQ(Value(q[0], "upn.screen_count"), "2");
  EXPECT_EQ(Value(q[0], "up.screen_size2"), "800x600");

  // The screen view: a page view without "sid" and "_et", then "ScreenView".
  EXPECT_EQ(Value(q[1], "en"), "page_view");
  EXPECT_EQ(Value(q[1], "sid"), "<none>");
  EXPECT_EQ(Value(q[1], "_et"), "<none>");
  EXPECT_EQ(Value(q[1], "_fv"), "<none>");
  EXPECT_EQ(Value(q[1], "_ss"), "<none>");
  // "%2F" is the percent-encoded '/' between the app name and "Wallpaper".
  EXPECT_EQ(Value(q[1], "dl"), "Quillmere_3D_Screensaver%2FWallpaper");
  EXPECT_EQ(Value(q[2], "en"), "ScreenView");
  EXPECT_EQ(Value(q[2], "ep.page_title"), "Quillmere_3D_Screensaver%2FWallpaper");
  // The session id carries across hits, and "_s" counts hits: the ScreenView is the third.
  EXPECT_EQ(Value(q[2], "sid"), Value(q[0], "sid"));
  EXPECT_EQ(Value(q[2], "_s"), "3");

  // The keep-alive and the end.
  EXPECT_EQ(Value(q[3], "en"), "page_view");
  EXPECT_EQ(Value(q[3], "dl"), "Quillmere_3D_Screensaver%2FWallpaper");
  EXPECT_EQ(Value(q[3], "_s"), "4");
  EXPECT_EQ(Value(q[4], "en"), "end");
  EXPECT_EQ(Value(q[4], "_s"), "5");
  EXPECT_EQ(Value(q[4], "_et"), "250");

  // Every hit has its own page id; the headers name the program.
  EXPECT_NE(Value(q[0], "_p"), Value(q[1], "_p"));
  EXPECT_NE(requests[4].find("User-Agent: Quillmere_3D_Screensaver/1.0.2a9385a\r\n"), std::string::npos);
  EXPECT_NE(requests[4].find("Origin: https://"), std::string::npos);
  // The registry started empty, so this first session counts as 1.
  EXPECT_EQ(Stored(L"SessionCount"), L"1");
}

TEST_F(AnalyticsTest, DisableAnalyticsSendsAndWritesNothing) {
  LoopbackHttpServer collector([](const std::string&) { return LoopbackHttpServer::Response(""); }, 1, &m_Tls, 2000);
  setenv("HALVENOR_ANALYTICS_HOST", collector.host().c_str(), 1);
  // Any text value disables analytics; the checks below show that no client id or session count is
  // written either.
  Write(L"DisableAnalytics", L"anything");
  AnalyticsStartInfo info;
  info.appName = "App";
  EXPECT_FALSE(StartViewerAnalytics(info));
  EXPECT_EQ(Stored(L"ClientGuid"), L"<none>");
  EXPECT_EQ(Stored(L"SessionCount"), L"<none>");
  EXPECT_EQ(collector.requestCount(), 0u);
}

TEST_F(AnalyticsTest, OnlyATextValueDisablesAnalytics) {
  EXPECT_FALSE(IsAnalyticsDisabled());
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMakerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  DWORD one = 1;
  // A DWORD value, even 1, does not disable.
  RegSetValueExW(key, L"DisableAnalytics", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  EXPECT_FALSE(IsAnalyticsDisabled());
  // An empty text value (zero bytes) does not disable.
  RegSetValueExW(key, L"DisableAnalytics", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), 0);
  EXPECT_FALSE(IsAnalyticsDisabled());
  // A text of one wchar_t, "0" without a terminator, does disable: the content of the text does
  // not matter once there is some.
  RegSetValueExW(key, L"DisableAnalytics", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"0"), sizeof(wchar_t));
  EXPECT_TRUE(IsAnalyticsDisabled());
  RegCloseKey(key);
}

TEST_F(AnalyticsTest, ClientIdIsKeptOnlyInGuidForm) {
  const std::string kept = "0A1B2C3D-4E5F-4061-8A7B-8C9DAEBFC0D1";
  struct Case {
    const wchar_t* stored;  // null: no value
    bool keep;
  } cases[] = {{nullptr, false}, {L"0A1B2C3D-4E5F-4061-8A7B-8C9DAEBFC0D1", true},
               {L"abc&tid=X", false}, {L"0A1B2C3D-4E5F-4061-8A7B-8C9DAEBFC0D1&x=1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? plat::WideToUtf8String(c.stored) : "none");
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMakerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (c.stored) {
      Write(L"ClientGuid", c.stored);
    } else {
      // A DWORD value under ClientGuid stands for "no text value"; a fresh id must be created.
      RegSetValueExW(key, L"ClientGuid", 0, REG_DWORD, reinterpret_cast<const BYTE*>(L"\0\0"), 4);
    }
    RegCloseKey(key);
    AnalyticsClientId id = GetAnalyticsClientId();
    EXPECT_TRUE(IsGuidString(id.id)) << id.id;
    // created is true exactly when the stored value was not kept, and in every case the registry
    // afterwards holds the id returned.
    EXPECT_EQ(id.created, !c.keep);
    if (c.keep) {
      EXPECT_EQ(id.id, kept);
    }
    EXPECT_EQ(plat::WideToUtf8String(Stored(L"ClientGuid")), id.id);
  }
}

TEST_F(AnalyticsTest, NewGuidsAreUpperCaseVersion4AndDiffer) {
  std::string a = MakeGuidString(), b = MakeGuidString();
  EXPECT_TRUE(IsGuidString(a));
  EXPECT_NE(a, b);
  // In the 8-4-4-4-12 layout, index 14 is the first digit of the third group, the version digit.
  EXPECT_EQ(a[14], '4');
  for (char c : a) EXPECT_FALSE(c >= 'a' && c <= 'f') << a;
}

TEST_F(AnalyticsTest, SessionCountRestartsAtOneUnlessItIsANumber) {
  struct Case {
    const wchar_t* stored;
    int expected;
  } cases[] = {{L"41", 42}, {L"abc", 1}, {L"", 1}, {L"-3", 1}, {L"99999999999", 1}, {L"2147483647", 1}, {L"0", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::WideToUtf8String(c.stored));
    Write(L"SessionCount", c.stored);
    EXPECT_EQ(IncrementSessionCount(), c.expected);
    EXPECT_EQ(Stored(L"SessionCount"), std::to_wstring(c.expected));
  }
}

TEST_F(AnalyticsTest, SessionCountsOfProgramsStartingTogetherAreNotLost) {
  // Each thread counts like a program of its own would.
  const int kEach = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kEach; ++i) IncrementSessionCount();
    });
  }
  for (auto& t : threads) t.join();
  // Three threads of 15 each must leave exactly 45; any lost read-modify-write would leave less.
  EXPECT_EQ(Stored(L"SessionCount"), std::to_wstring(3 * kEach));
}

TEST(PercentEncodeTest, KeepsUnreservedBytesAndEncodesTheRest) {
  // Each byte outside the unreserved set, the two UTF-8 bytes of "é" included, becomes '%' plus
  // two upper-case hex digits; empty input stays empty.
  const std::pair<std::string, std::string> cases[] = {
      {"a b", "a%20b"}, {"\xC3\xA9", "%C3%A9"}, {"-._~AZaz09", "-._~AZaz09"}, {"a/b&c=d", "a%2Fb%26c%3Dd"}, {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(PercentEncode(in), out) << in;
}

TEST(AnalyticsKeepAliveTest, WaitsMoreThanFiveMinutesAndAfterHalfAnHourSendsAScreenView) {
  using A = CAnalyticsKeepAlive::Action;
  // The clock is 64-bit: beyond 2^32 ms (49.7 days) it keeps working.
  const uint64_t start = (uint64_t{1} << 32) - 1000;
  CAnalyticsKeepAlive k;
  k.Start(start);
  struct Step {
    uint64_t at;
    A expected;
  } steps[] = {{start + 300000, A::kNone},           {start + 300001, A::kSupportSession},
               {start + 600001, A::kNone},           {start + 600002, A::kSupportSession},
               {start + 600002 + 1800001, A::kScreenView}, {start + 600002 + 1800001 + 1, A::kNone}};
  // Trace: at exactly 300000 nothing is due, because the wait must be longer. At 300001 a support
  // session is due and the wait restarts, so 600001 is again too early and 600002 is due. 1800001
  // ms later the screen view is due in place of a support session, and one millisecond after that
  // nothing is.
  for (const Step& s : steps) EXPECT_EQ(k.Poll(s.at), s.expected) << s.at - start;
}

}  // namespace
