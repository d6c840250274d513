/*
 * Sends HTTP(S) POST requests with empty bodies on a background thread, using libcurl. Send checks
 * the path, builds the URL and queues it, and the first Send starts Worker. Worker takes the URLs
 * one at a time under m_Mutex and runs Perform outside the lock with a copy of the current
 * headers. Flush waits until the queue is empty and no request is running. The destructor flushes
 * for kDrainMs, drops whatever is left, sets m_bAbort to cut off a running transfer and joins the
 * thread. Perform counts each outcome in m_Completed or m_Failed and keeps the last libcurl code
 * in m_LastError.
 */
#include "app/net/HttpPostRequest.h"

#include "app/net/NetSettings.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <sstream>

namespace {

// The value Send stores in m_LastError when it rejects a path or host.
constexpr DWORD kErrorInvalidParameter = 87;

// Response bodies are accepted and dropped.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// A non-zero return makes libcurl abort the transfer, so setting m_bAbort stops a request in
// progress.
int Progress(void* abort, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(abort)->load() ? 1 : 0;
}

}  // namespace

CHttpPostRequest::CHttpPostRequest(bool secure, const std::string& host,
                                   const std::string& headers, const std::string& agent)
    : m_bSecure(secure), m_Host(host.empty() ? "localhost" : host), m_Agent(agent),
      m_Headers(headers) {
  net::InitCurl();
}

CHttpPostRequest::~CHttpPostRequest() {
  // The drain must come before m_bStopping is set, since Send refuses new URLs once it is set.
  Flush(kDrainMs);
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bStopping = true;
    m_Queue.clear();
  }
  m_bAbort = true;
  m_Wake.notify_all();
  if (m_Thread.joinable()) m_Thread.join();
}

void CHttpPostRequest::SetHeaders(const std::string& headers) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Headers = headers;
}

std::string CHttpPostRequest::GetHeaders() const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_Headers;
}

void CHttpPostRequest::SetTimeouts(long connectMs, long totalMs) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_ConnectTimeoutMs = connectMs;
  m_TotalTimeoutMs = totalMs;
}

bool CHttpPostRequest::Send(const char* path) {
  // Rejects paths that do not start with '/' or that contain whitespace or '#', which would
  // otherwise change the request line or cut off the query.
  if (!path || path[0] != '/' || !net::IsValidHost(m_Host) ||
      strpbrk(path, " \t\r\n#") != nullptr) {
    m_LastError = kErrorInvalidParameter;
    return false;
  }
  std::string url = std::string(m_bSecure ? "https://" : "http://") + m_Host + path;
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (m_bStopping) return false;
  m_Queue.push_back(std::move(url));
  // The thread starts on the first queued URL, so a sender that is never used creates none.
  if (!m_Thread.joinable()) m_Thread = std::thread(&CHttpPostRequest::Worker, this);
  m_Wake.notify_all();
  return false;
}

bool CHttpPostRequest::Flush(unsigned milliseconds) {
  std::unique_lock<std::mutex> lock(m_Mutex);
  // Returns false when the deadline passes before the queue is drained.
  return m_Idle.wait_for(lock, std::chrono::milliseconds(milliseconds),
                         [this] { return m_Queue.empty() && !m_bBusy; });
}

void CHttpPostRequest::Worker() {
  std::unique_lock<std::mutex> lock(m_Mutex);
  for (;;) {
    // Stopping takes precedence over a non-empty queue, so the destructor's flag ends the loop.
    m_Wake.wait(lock, [this] { return m_bStopping || !m_Queue.empty(); });
    if (m_bStopping) break;
    std::string url = std::move(m_Queue.front());
    m_Queue.pop_front();
    // The headers are copied under the lock, so SetHeaders can run while a request is in flight.
    std::string headers = m_Headers;
    m_bBusy = true;
    lock.unlock();
    Perform(url, headers);
    lock.lock();
    m_bBusy = false;
    // m_Idle is signalled only once the queue is drained, which is the condition Flush waits for.
    if (m_Queue.empty()) m_Idle.notify_all();
  }
  m_bBusy = false;
  m_Idle.notify_all();
}

void CHttpPostRequest::Perform(const std::string& url, const std::string& headerText) {
  CURL* curl = curl_easy_init();
  if (!curl) {
    ++m_Failed;
    return;
  }
  // The header lines of the owner. libcurl states the body's length itself
  // (a second Content-Length would make the request malformed) and decodes
  // the encodings that it asks for.
  std::string encoding;
  curl_slist* headers = net::BuildHeaderList(headerText, &encoding);
  long connectMs, totalMs;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    connectMs = m_ConnectTimeoutMs;
    totalMs = m_TotalTimeoutMs;
  }
  const std::string ca = net::CaFile();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Only http and https are allowed, so the URL cannot switch libcurl to another protocol.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // An empty body of size 0 makes a POST with no content.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, m_Agent.c_str());
  curl_easy_setopt(curl, CURLOPT_REFERER, "Application");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (!encoding.empty()) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, encoding.c_str());
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, nullptr);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  // Stops libcurl from using signals for its timeouts, since it runs on a worker thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, totalMs);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &m_bAbort);
  // Blocks this worker until the transfer ends, times out or is stopped by the progress callback.
  CURLcode result = curl_easy_perform(curl);
  if (result == CURLE_OK) {
    ++m_Completed;
  } else {
    m_LastError = static_cast<DWORD>(result);
    ++m_Failed;
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}
