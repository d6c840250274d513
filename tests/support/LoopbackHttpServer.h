// A small HTTP (or HTTPS) server on 127.0.0.1 for the network tests. It
// serves at most a given number of connections, one after the other, and
// stops by itself at its deadline or when destroyed.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttpServer {
 public:
  // Gets the request's head (request line and headers) and returns the raw
  // response bytes. An empty answer makes the server stall: it sends nothing
  // and holds the connection until the client gives up (or the deadline).
  using Handler = std::function<std::string(const std::string& request)>;

  struct Tls {
    std::string certificate;  // PEM files
    std::string key;
  };

  LoopbackHttpServer(Handler handler, int maxConnections, const Tls* tls = nullptr,
                     int deadlineMs = 30000);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return m_Port; }
  // "127.0.0.1:<port>".
  std::string host() const;
  std::vector<std::string> requests() const;
  size_t requestCount() const;
  // Connections whose TLS handshake failed.
  int failedHandshakes() const { return m_FailedHandshakes.load(); }

  // An answer with the given status, headers (each ending in "\r\n") and body.
  static std::string Response(const std::string& body, const std::string& extraHeaders = "",
                              int status = 200, bool withLength = true);

 private:
  void Serve(int maxConnections, int deadlineMs);

  Handler m_Handler;
  const bool m_bTls;
  void* m_Context = nullptr;  // SSL_CTX
  int m_Listener = -1;
  int m_Port = 0;
  std::atomic<bool> m_bStop{false};
  std::atomic<int> m_FailedHandshakes{0};
  mutable std::mutex m_Mutex;
  std::vector<std::string> m_Requests;
  std::thread m_Thread;
};

// The folder of the test certificates (ca.pem, server.pem/.key for
// 127.0.0.1, wronghost.pem/.key for another name).
std::string TestCertificateFolder();
