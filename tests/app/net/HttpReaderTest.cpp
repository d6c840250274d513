// The blocking reader against loopback HTTP and HTTPS servers.
#include "app/net/HttpReader.h"
#include "app/net/NetSettings.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Window bits 31 (15 + 16) make zlib write a gzip wrapper rather than a zlib one. A single
// Z_FINISH pass needs the output buffer to be large enough; input size plus 64 bytes covers these
// tests' text. The buffer is then cut to total_out.
std::string Gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(text.size() + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

LoopbackHttpServer::Tls ServerTls(const std::string& name) {
  return {TestCertificateFolder() + "/" + name + ".pem", TestCertificateFolder() + "/" + name + ".key"};
}

class HttpReaderTest : public ::testing::Test {
 protected:
  // Trusts the test CA through HALVENOR_CA_FILE. TearDown unsets it, which also matters after the
  // case that unsets it itself.
  void SetUp() override { setenv("HALVENOR_CA_FILE", (TestCertificateFolder() + "/ca.pem").c_str(), 1); }
  void TearDown() override { unsetenv("HALVENOR_CA_FILE"); }

  // The weather component's sequence: request, length, buffer, read.
  static std::string Fetch(CHttpReader& reader, bool* ok) {
    *ok = false;
    if (!reader.SendRequest()) return "SendRequest failed";
    int n = reader.GetContentLength();
    // The buffer gets two spare bytes filled with 'x', so stray writes past n would show. The body
    // is copied with an explicit length because it may hold zero bytes.
    std::vector<char> buffer(static_cast<size_t>(n) + 2, 'x');
    const char* body = reader.Read(buffer.data(), n);
    if (!body) return "Read failed";
    *ok = true;
    return std::string(body, static_cast<size_t>(n));
  }
};

// Keeps only the reports that have code 0 and reading set, which are the per-piece read progress
// values.
struct ProgressLog : CHttpProgressListener {
  std::vector<float> progress;
  void OnHttpProgress(const HttpProgressRecord* r) override {
    if (r->code == 0 && r->reading) progress.push_back(r->progress);
  }
};

TEST_F(HttpReaderTest, FetchesAPageOverHttpWithTheCallersHeaders) {
  LoopbackHttpServer server([](const std::string&) { return LoopbackHttpServer::Response("12\tSunny\n"); }, 1);
  // A reader built this way asks for /1.0/getcurrent, as the request-line check shows.
  CHttpReader reader(server.host(), "Halvenor HTTP Reader");
  // These wide headers must reach the wire unchanged, ending in CRLF.
  reader.headers = L"Accept-Language:en-US";
  bool ok = false;
  EXPECT_EQ(Fetch(reader, &ok), "12\tSunny\n");
  EXPECT_TRUE(ok);
  ASSERT_EQ(server.requestCount(), 1u);
  const std::string request = server.requests()[0];
  EXPECT_EQ(request.rfind("GET /1.0/getcurrent HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("User-Agent: Halvenor HTTP Reader\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("Accept-Language:en-US\r\n"), std::string::npos) << request;
}

TEST_F(HttpReaderTest, DownloadsAFileOverHttpsPieceAfterPiece) {
  // Not a multiple of the 1024-byte piece, with every byte value.
  std::string file(5 * 1024 + 300, '\0');
  // Adding i / 251 shifts each later 256-byte run of i * 7. The 5420 bytes therefore hold every
  // byte value, including zero.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  auto tls = ServerTls("server");
  LoopbackHttpServer server([&](const std::string&) { return LoopbackHttpServer::Response(file); }, 1, &tls);
  CHttpReader reader(server.host(), 0, "agent");
  // Setting secure switches the reader to HTTPS.
  reader.secure = true;
  ProgressLog log;
  reader.listener = &log;
  bool ok = false;
  EXPECT_EQ(Fetch(reader, &ok), file);
  EXPECT_TRUE(ok);
  // 5420 bytes in 1024-byte pieces are five full pieces plus one of 300, giving six reports. The
  // first is 1024/5420 and the last is 1.0, after which reading is cleared.
  ASSERT_EQ(log.progress.size(), 6u);
  EXPECT_FLOAT_EQ(log.progress.front(), 1024.0f / static_cast<float>(file.size()));
  EXPECT_FLOAT_EQ(log.progress.back(), 1.0f);
  EXPECT_FALSE(reader.reading);
}

TEST_F(HttpReaderTest, CompressedBodyArrivesDecodedWithItsDecodedLength) {
  const std::string text(3000, 'w');
  LoopbackHttpServer server(
      [&](const std::string&) { return LoopbackHttpServer::Response(Gzip(text), "Content-Encoding: gzip\r\n"); }, 1);
  CHttpReader reader(server.host(), "agent");
  bool ok = false;
  EXPECT_EQ(Fetch(reader, &ok), text);
  EXPECT_TRUE(ok);
  EXPECT_NE(server.requests()[0].find("Accept-Encoding: gzip, deflate\r\n"), std::string::npos);
}

TEST_F(HttpReaderTest, RefusesServersItCannotTrust) {
  // A certificate for another host name, and a CA the reader does not know.
  struct Case {
    const char* what;
    const char* certificate;
    bool trustTestCa;
  } cases[] = {{"wrong host name", "wronghost", true}, {"unknown CA", "server", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Nothing sets the variable again inside the loop, so the trusted case must come first.
    if (!c.trustTestCa) unsetenv("HALVENOR_CA_FILE");
    auto tls = ServerTls(c.certificate);
    LoopbackHttpServer server([](const std::string&) { return LoopbackHttpServer::Response("secret"); }, 1, &tls);
    CHttpReader reader(server.host(), "agent");
    reader.secure = true;
    // The handshake fails before any request is written. The length therefore stays 0, Read
    // returns null, and the server counts no request.
    EXPECT_FALSE(reader.SendRequest());
    EXPECT_EQ(reader.GetContentLength(), 0);
    char buffer[16];
    EXPECT_EQ(reader.Read(buffer, 6), nullptr);
    EXPECT_EQ(server.requestCount(), 0u);
  }
}

TEST_F(HttpReaderTest, SilentServerTimesOut) {
  LoopbackHttpServer server([](const std::string&) { return std::string(); }, 1);
  CHttpReader reader(server.host(), "agent");
  // Short limits make SendRequest give up on the silent server instead of blocking. The server has
  // still received the request.
  reader.SetTimeouts(1000, 1000);
  EXPECT_FALSE(reader.SendRequest());
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(HttpReaderTest, CancelEndsAWaitingRequestFromAnotherThread) {
  LoopbackHttpServer server([](const std::string&) { return std::string(); }, 1);
  CHttpReader reader(server.host(), "agent");
  // Cancel is called only once the request has reached the server, so it ends a SendRequest that
  // is already waiting. The join comes before the reader is destroyed.
  std::thread stopper([&] {
    WaitUntil([&] { return server.requestCount() == 1; });
    reader.Cancel();
  });
  EXPECT_FALSE(reader.SendRequest());
  stopper.join();
}

TEST_F(HttpReaderTest, RefusesLengthsThatAreNotAPlainNumberOrTooLarge) {
  // These are a negative value, letters, trailing letters, hex, a value beyond int, and a plain
  // number still refused as too large. Each one fails SendRequest and leaves the length at 0.
  for (const char* length : {"-5", "abc", "12abc", "0x10", "99999999999", "17000000"}) {
    SCOPED_TRACE(length);
    LoopbackHttpServer server(
        [&](const std::string&) {
          // A raw reply with ten body bytes, whatever the header claims.
          return std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + length +
                 "\r\nConnection: close\r\n\r\n0123456789";
        },
        1);
    CHttpReader reader(server.host(), "agent");
    EXPECT_FALSE(reader.SendRequest());
    EXPECT_EQ(reader.GetContentLength(), 0);
  }
}

TEST_F(HttpReaderTest, ShortBodyIsNotReturnedButWhatArrivedIsInTheBuffer) {
  LoopbackHttpServer server(
      [](const std::string&) {
        // The header promises 3000 bytes, but only 1500 arrive before the connection closes.
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 3000\r\nConnection: close\r\n\r\n") +
               std::string(1500, 'a');
      },
      1);
  CHttpReader reader(server.host(), "agent");
  ASSERT_TRUE(reader.SendRequest());
  ASSERT_EQ(reader.GetContentLength(), 3000);
  std::vector<char> buffer(3002, 'x');
  EXPECT_EQ(reader.Read(buffer.data(), 3000), nullptr);
  // Appended without holes, and ended where the data ends.
  EXPECT_EQ(std::string(buffer.data()), std::string(1500, 'a'));
}

TEST_F(HttpReaderTest, BodyBeyondTheCapWithoutALengthIsRefused) {
  LoopbackHttpServer server(
      [](const std::string&) {
        // The body is one byte over net::kMaxContentLength and is sent without a Content-Length
        // header.
        return LoopbackHttpServer::Response(std::string(net::kMaxContentLength + 1, 'z'), "", 200, false);
      },
      1);
  CHttpReader reader(server.host(), "agent");
  EXPECT_FALSE(reader.SendRequest());
}

TEST_F(HttpReaderTest, AnErrorStatusIsAnAnswerWhoseBodyIsRead) {
  const std::string page = "<html><body>Internal Server Error</body></html>";
  // 404, 500 and a 302 redirect are not errors here. The status is reported, the redirect is not
  // followed, and the body reads like any other.
  for (int status : {500, 404, 302}) {
    SCOPED_TRACE(status);
    LoopbackHttpServer server([&](const std::string&) { return LoopbackHttpServer::Response(page, "", status); },
                              1);
    CHttpReader reader(server.host(), "agent");
    ASSERT_TRUE(reader.SendRequest());
    EXPECT_EQ(reader.GetStatus(), status);
    ASSERT_EQ(reader.GetContentLength(), static_cast<int>(page.size()));
    // The zero-filled spare bytes let the comparison below stop at the end of the page.
    std::vector<char> buffer(page.size() + 2);
    ASSERT_NE(reader.Read(buffer.data(), static_cast<int>(page.size())), nullptr);
    EXPECT_EQ(std::string(buffer.data()), page);
  }
}

TEST_F(HttpReaderTest, NoLengthGivesZeroAndReadsNeedALengthAndARequest) {
  // Without a length the reader reports 0. A Read of 0 bytes then returns null, just as a Read
  // does before any request is sent.
  LoopbackHttpServer server([](const std::string&) { return LoopbackHttpServer::Response("abc", "", 200, false); }, 1);
  CHttpReader reader(server.host(), "agent");
  char buffer[8];
  EXPECT_EQ(reader.Read(buffer, 3), nullptr);  // no request yet
  ASSERT_TRUE(reader.SendRequest());
  EXPECT_EQ(reader.GetContentLength(), 0);
  EXPECT_EQ(reader.Read(buffer, 0), nullptr);
}

TEST_F(HttpReaderTest, HostsThatWouldChangeTheAddressAreRefused) {
  // These are a host with a path and query, one with a user part, one with a port, one with a
  // space, and an unclosed bracket. Each is refused before connecting.
  for (const char* host : {"evil.example/x?", "user@host", "host:port", "a b", "[::1"}) {
    SCOPED_TRACE(host);
    CHttpReader reader(host, "agent");
    EXPECT_FALSE(reader.SendRequest());
  }
  // An empty host is allowed, and Connect("") succeeds.
  CHttpReader reader("", "agent");
  EXPECT_TRUE(reader.Connect(""));  // "localhost"
}

}  // namespace
