// The background POST sender against loopback HTTPS servers.
#include "app/net/HttpPostRequest.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Joins a base name to the test certificate folder to give the server's certificate and key paths;
// "server" gives ".../server.pem" and ".../server.key".
LoopbackHttpServer::Tls ServerTls(const std::string& name) {
  return {TestCertificateFolder() + "/" + name + ".pem", TestCertificateFolder() + "/" + name + ".key"};
}

// Counts how often part occurs in text. The search resumes one character after each hit, so
// overlapping hits count: "aa" in "aaa" gives 2.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class HttpPostRequestTest : public ::testing::Test {
 protected:
  // Points the sender at the test CA through HALVENOR_CA_FILE so the loopback server's certificate
  // verifies. TearDown removes the variable so it does not carry into other tests.
  void SetUp() override { setenv("HALVENOR_CA_FILE", (TestCertificateFolder() + "/ca.pem").c_str(), 1); }
  void TearDown() override { unsetenv("HALVENOR_CA_FILE"); }
  LoopbackHttpServer::Tls m_Tls = ServerTls("server");
};

TEST_F(HttpPostRequestTest, PostsWithTheOwnersHeadersAndOneContentLength) {
  LoopbackHttpServer server([](const std::string&) { return LoopbackHttpServer::Response(""); }, 2, &m_Tls);
  CHttpPostRequest sender(true, server.host(), "Accept-Encoding:gzip, deflate", "agent/1");
  // The owner's headers are separated by newlines. Their Content-Length must not appear twice in
  // the request, so the test checks for exactly one copy below.
  sender.SetHeaders("User-Agent: app/2.0\nContent-Length: 0\nOrigin: https://site.example\nConnection: close\n");
  EXPECT_FALSE(sender.Send("/g/collect?v=2&en=a"));  // pending, not failed
  sender.Send("/g/collect?v=2&en=b");
  // Both queued posts must finish inside the 30000 limit before the counts and the server's log
  // mean anything.
  ASSERT_TRUE(sender.Flush(30000));
  EXPECT_EQ(sender.GetCompletedCount(), 2u);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].rfind("POST /g/collect?v=2&en=a HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_EQ(requests[1].rfind("POST /g/collect?v=2&en=b HTTP/1.1\r\n", 0), 0u);
  const std::string& r = requests[0];
  EXPECT_EQ(Count(r, "Content-Length"), 1u) << r;
  EXPECT_NE(r.find("Content-Length: 0\r\n"), std::string::npos);
  EXPECT_NE(r.find("User-Agent: app/2.0\r\n"), std::string::npos);
  // Referer is not among the owner's headers, so the sender adds it itself.
  EXPECT_NE(r.find("Referer: Application\r\n"), std::string::npos);
  EXPECT_NE(r.find("Origin: https://site.example\r\n"), std::string::npos);
}

TEST_F(HttpPostRequestTest, DestructorLetsQueuedRequestsGoOut) {
  LoopbackHttpServer server([](const std::string&) { return LoopbackHttpServer::Response(""); }, 3, &m_Tls);
  {
    CHttpPostRequest sender(true, server.host(), "", "agent");
    // The destructor runs right after the third Send. A server count of 3 shows that it lets the
    // queue go out rather than dropping it.
    for (const char* path : {"/a", "/b", "/c"}) sender.Send(path);
  }
  EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(HttpPostRequestTest, DestructorStopsARequestThatHangs) {
  // The handler returns an empty string instead of a Response, so the server never answers.
  LoopbackHttpServer server([](const std::string&) { return std::string(); }, 1, &m_Tls);
  auto sender = std::make_unique<CHttpPostRequest>(true, server.host(), "", "agent");
  sender->Send("/stall");
  // Waiting until the server holds the request makes the reset below happen mid-request rather
  // than while the post is still queued.
  ASSERT_TRUE(WaitUntil([&] { return server.requestCount() == 1; }));
  sender.reset();  // returns although the server never answers
  SUCCEED();
}

TEST_F(HttpPostRequestTest, WrongHostCertificateIsRefused) {
  auto tls = ServerTls("wronghost");
  // Here the TLS handshake fails before any request is written. The server therefore counts
  // nothing, yet Flush still returns true and the post counts as failed with a nonzero last error.
  LoopbackHttpServer server([](const std::string&) { return LoopbackHttpServer::Response(""); }, 1, &tls);
  CHttpPostRequest sender(true, server.host(), "", "agent");
  sender.Send("/g/collect?v=2");
  ASSERT_TRUE(sender.Flush(30000));
  EXPECT_EQ(sender.GetCompletedCount(), 0u);
  EXPECT_EQ(sender.GetFailedCount(), 1u);
  EXPECT_NE(sender.GetLastError(), 0u);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpPostRequestTest, AddressesThatWouldChangeMeaningAreNotSent) {
  struct Case {
    const char* host;
    const char* path;
  } cases[] = {{"127.0.0.1", "no-slash"}, {"127.0.0.1", "/a b"}, {"127.0.0.1", "/a\r\nX: y"},
               {"evil.example/x?", "/p"}, {"user@127.0.0.1", "/p"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " " + c.path);
    CHttpPostRequest sender(true, c.host, "", "agent");
    EXPECT_FALSE(sender.Send(c.path));
    EXPECT_NE(sender.GetLastError(), 0u);
    EXPECT_TRUE(sender.Flush(0));
  }
}

}  // namespace
