// Fire-and-forget POST requests with an empty body, sent in the background.
//
// Each Send queues one request; a worker thread of the object sends the
// queue in order. The destructor gives the queue a short deadline to go out
// (so a last event at exit is not lost), then stops what is still running and
// joins the worker: no transfer outlives the object.
#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class CHttpPostRequest {
 public:
  // secure: HTTPS (port 443), else HTTP (port 80). host: a server name or
  // address, optionally with ":port"; empty means "localhost". headers: one
  // header a line, lines separated by "\n". agent: the user-agent text.
  CHttpPostRequest(bool secure, const std::string& host, const std::string& headers,
                   const std::string& agent);
  ~CHttpPostRequest();
  CHttpPostRequest(const CHttpPostRequest&) = delete;
  CHttpPostRequest& operator=(const CHttpPostRequest&) = delete;

  // Queues a POST of path (which begins with "/") with an empty body. The
  // request completes in the background, so the result is false; false with
  // the last error set also when the request cannot be queued (bad host or
  // path).
  bool Send(const char* path);

  // Replaces the request headers of later sends.
  void SetHeaders(const std::string& headers);
  std::string GetHeaders() const;

  // Waits until every queued request is finished or the time is up; true
  // when the queue is empty.
  bool Flush(unsigned milliseconds);

  // Time-outs of each request, in milliseconds.
  void SetTimeouts(long connectMs, long totalMs);

  // How long the destructor lets queued requests go out.
  static constexpr unsigned kDrainMs = 2000;

  DWORD GetLastError() const { return m_LastError.load(); }
  // Requests that reached the server and got an answer; requests that failed.
  unsigned GetCompletedCount() const { return m_Completed.load(); }
  unsigned GetFailedCount() const { return m_Failed.load(); }

 private:
  void Worker();
  void Perform(const std::string& url, const std::string& headers);

  bool m_bSecure;
  std::string m_Host;
  std::string m_Agent;
  mutable std::mutex m_Mutex;
  std::condition_variable m_Wake;
  std::condition_variable m_Idle;
  std::string m_Headers;
  std::deque<std::string> m_Queue;
  bool m_bBusy = false;
  bool m_bStopping = false;
  std::atomic<bool> m_bAbort{false};
  long m_ConnectTimeoutMs = 5000;
  long m_TotalTimeoutMs = 15000;
  std::thread m_Thread;
  std::atomic<DWORD> m_LastError{0};
  std::atomic<unsigned> m_Completed{0};
  std::atomic<unsigned> m_Failed{0};
};
