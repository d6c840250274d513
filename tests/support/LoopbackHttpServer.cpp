#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the socket in slices, so that a stop request is seen.
bool WaitFor(int fd, short events, Clock::time_point end, const std::atomic<bool>& stop) {
  // Each poll lasts at most 50 ms, so a stop request is noticed within about that long. EINTR
  // retries; any other poll error, a stop or the deadline returns false.
  while (!stop && Clock::now() < end) {
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, 50);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
  return false;
}

// Reads and writes go through TLS when ssl is set and straight to the socket otherwise.
// MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE.
struct Connection {
  int fd;
  SSL* ssl;
  int Read(char* buf, int n) { return ssl ? SSL_read(ssl, buf, n) : static_cast<int>(::recv(fd, buf, n, 0)); }
  int Write(const char* buf, int n) {
    return ssl ? SSL_write(ssl, buf, n) : static_cast<int>(::send(fd, buf, n, MSG_NOSIGNAL));
  }
};

}  // namespace

std::string TestCertificateFolder() { return QM_TEST_CERT_DIR; }

LoopbackHttpServer::LoopbackHttpServer(Handler handler, int maxConnections, const Tls* tls,
                                       int deadlineMs)
    : m_Handler(std::move(handler)), m_bTls(tls != nullptr) {
  // A client that refuses the certificate closes the connection while the
  // handshake still writes to it: that must fail the write, not end the test.
  signal(SIGPIPE, SIG_IGN);
  if (tls) {
    // One context serves every connection. It loads the certificate chain and key from the PEM
    // files named in tls.
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(ctx, tls->certificate.c_str());
    SSL_CTX_use_PrivateKey_file(ctx, tls->key.c_str(), SSL_FILETYPE_PEM);
    m_Context = ctx;
  }
  m_Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, and getsockname reads back which one into m_Port.
  a.sin_port = 0;
  bind(m_Listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(m_Listener, 8);
  socklen_t len = sizeof a;
  getsockname(m_Listener, reinterpret_cast<sockaddr*>(&a), &len);
  m_Port = ntohs(a.sin_port);
  // The thread starts last because Serve reads m_Listener, m_Context and m_bTls, which must
  // already be set.
  m_Thread = std::thread(&LoopbackHttpServer::Serve, this, maxConnections, deadlineMs);
}

// The thread is joined before the listener and context are released, since Serve may still be
// using both.
LoopbackHttpServer::~LoopbackHttpServer() {
  m_bStop = true;
  if (m_Thread.joinable()) m_Thread.join();
  if (m_Listener >= 0) close(m_Listener);
  if (m_Context) SSL_CTX_free(static_cast<SSL_CTX*>(m_Context));
}

std::string LoopbackHttpServer::host() const { return "127.0.0.1:" + std::to_string(m_Port); }

// Returns a copy taken under the lock, because the serving thread appends concurrently.
std::vector<std::string> LoopbackHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_Requests;
}

size_t LoopbackHttpServer::requestCount() const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_Requests.size();
}

// For example, Response("hi") gives "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection:
// close\r\n\r\nhi". Any status of 400 or more gets the reason " Error". withLength false leaves
// the body to end when the connection closes.
std::string LoopbackHttpServer::Response(const std::string& body, const std::string& extraHeaders,
                                         int status, bool withLength) {
  std::string r = "HTTP/1.1 " + std::to_string(status) + (status < 400 ? " OK" : " Error") + "\r\n";
  if (withLength) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  r += extraHeaders + "Connection: close\r\n\r\n" + body;
  return r;
}

void LoopbackHttpServer::Serve(int maxConnections, int deadlineMs) {
  // One deadline covers the server's whole life, so a stalled client cannot keep the thread past
  // it.
  const auto end = Clock::now() + std::chrono::milliseconds(deadlineMs);
  // served also increments on a failed accept4 (continue runs ++served) and on a failed handshake,
  // so those use up connections too.
  for (int served = 0; served < maxConnections && !m_bStop && Clock::now() < end; ++served) {
    if (!WaitFor(m_Listener, POLLIN, end, m_bStop)) break;
    int fd = accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Connection c{fd, nullptr};
    bool ok = true;
    if (m_bTls) {
      c.ssl = SSL_new(static_cast<SSL_CTX*>(m_Context));
      SSL_set_fd(c.ssl, fd);
      // The handshake with a blocking socket; a client that refuses the
      // certificate closes the connection, which ends it.
      timeval tv{5, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      // On a failed handshake the connection is counted and closed without reading anything.
      if (SSL_accept(c.ssl) <= 0) {
        ++m_FailedHandshakes;
        ok = false;
      }
    }
    std::string head;
    // Reads until the blank line that ends the head, or until 64 KiB. Body bytes that arrive in
    // the same read stay in head and are passed to the handler.
    while (ok && head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      // TLS may already hold decrypted bytes that poll cannot see, so the code waits on the socket
      // only when nothing is pending.
      if (!c.ssl || SSL_pending(c.ssl) == 0) {
        if (!WaitFor(fd, POLLIN, end, m_bStop)) {
          ok = false;
          break;
        }
      }
      char buf[4096];
      int n = c.Read(buf, sizeof buf);
      if (n <= 0) {
        ok = false;
        break;
      }
      head.append(buf, static_cast<size_t>(n));
    }
    if (ok) {
      {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Requests.push_back(head);
      }
      // Without a handler every request gets a 200 with an empty body.
      std::string answer = m_Handler ? m_Handler(head) : Response("");
      if (answer.empty()) {
        // Stall: hold the connection until the client leaves.
        char buf[256];
        // Reads and discards until the client closes, a read fails, a stop is requested or the
        // deadline passes.
        while (WaitFor(fd, POLLIN, end, m_bStop) && c.Read(buf, sizeof buf) > 0) {
        }
      } else {
        size_t sent = 0;
        while (sent < answer.size()) {
          if (!WaitFor(fd, POLLOUT, end, m_bStop)) break;
          int n = c.Write(answer.data() + sent, static_cast<int>(answer.size() - sent));
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
        // Sends the TLS close notification before the socket is closed.
        if (c.ssl) SSL_shutdown(c.ssl);
      }
    }
    if (c.ssl) SSL_free(c.ssl);
    close(fd);
  }
}
