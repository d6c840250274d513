// A small blocking HTTP client that fetches one fixed path of one host.
//
// SendRequest makes the whole exchange (with connect and transfer
// time-outs) and keeps the body; GetContentLength tells the caller how much
// to expect, and Read hands the body over in pieces of 1024 bytes, reporting
// the progress. Lengths that are not a plain number, or that exceed
// net::kMaxContentLength, are refused, and so is a body beyond that size.
#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <string>

// What a progress listener receives: code 0 for the reader's own progress,
// else a status of the exchange.
struct HttpProgressRecord {
  int code;
  float progress;
  bool reading;
};

class CHttpProgressListener {
 public:
  virtual ~CHttpProgressListener() = default;
  virtual void OnHttpProgress(const HttpProgressRecord* record) = 0;
};

class CHttpReader {
 public:
  // host: a server name or address, optionally with ":port"; empty means
  // "localhost". The int is not used.
  CHttpReader(const std::string& host, int, const std::string& agent);
  CHttpReader(const std::string& host, const std::string& agent);
  ~CHttpReader();
  CHttpReader(const CHttpReader&) = delete;
  CHttpReader& operator=(const CHttpReader&) = delete;

  // Chooses the server (the override, else the host, else "localhost");
  // false when it cannot stand in an address.
  bool Connect(const std::string& hostOverride);
  // GET `path` with the headers. True when the server answered, whatever
  // its status (GetStatus tells it); false when it cannot be reached, does
  // not answer in time, or announces or sends a body that is refused.
  bool SendRequest();
  // The length that the response announced (the decoded length when the
  // body came compressed); 0 without a request or without a length.
  int GetContentLength();
  // Whether the last response announced its length.
  bool HasContentLength() const { return m_bHaveResponse && m_AnnouncedLength >= 0; }
  // Copies n bytes of the body into buffer (which holds n + 1 bytes at
  // least) and ends them with a 0 byte. Returns buffer when all n bytes were
  // there, else null (the bytes that arrived are in the buffer).
  const char* Read(char* buffer, int n);
  // Stops a running exchange or Read from another thread.
  void Cancel();

  // Time-outs of the exchange, in milliseconds.
  void SetTimeouts(long connectMs, long totalMs);

  std::atomic<bool> reading{false};
  std::atomic<float> progress{0.0f};
  CHttpProgressListener* listener = nullptr;
  DWORD lastError = 0;
  // HTTPS (port 443) instead of HTTP (port 80).
  bool secure = false;
  std::string host;
  // The path that SendRequest fetches.
  std::string path = "/1.0/getcurrent";
  std::wstring headers = L"Accept-Language:en-US\nAccept-Encoding:gzip, deflate";
  std::string agent;
  int contentLength = 0;

  // The HTTP status of the last response (0 when there was none).
  long GetStatus() const { return m_Status; }

  // The state of one exchange, filled by libcurl's callbacks.
  struct Transfer {
    std::string body;
    long announced = -1;
    bool encoded = false;
    bool refused = false;
    const std::atomic<bool>* cancel = nullptr;
  };

 private:
  void Report(int code);

  std::string m_Server;
  bool m_bHaveResponse = false;
  std::string m_Body;
  long m_AnnouncedLength = -1;
  bool m_bEncoded = false;
  long m_Status = 0;
  long m_ConnectTimeoutMs = 10000;
  long m_TotalTimeoutMs = 60000;
  std::atomic<bool> m_bCancel{false};
};
