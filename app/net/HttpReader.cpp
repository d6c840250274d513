/*
 * Fetches one HTTP or HTTPS resource with libcurl in a single blocking call and keeps the whole
 * body in memory for later reads. SendRequest picks the server through Connect and builds the
 * header list with net::BuildHeaderList. Three callbacks then fill a Transfer on the stack:
 * OnHeader records the announced length and encoding, OnBody collects bytes up to
 * net::kMaxContentLength, and OnProgress aborts when Cancel sets the shared flag. Only a
 * successful exchange moves the Transfer into the members that GetContentLength and Read use, so
 * those calls must come after SendRequest. Report passes progress to the optional listener after
 * each exchange and after each piece that Read copies.
 */
#include "app/net/HttpReader.h"

#include "app/net/NetSettings.h"
#include "platform/Text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {

constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorBadLength = 0x2F00;   // a refused length or body
constexpr DWORD kErrorNoRequest = 0x2F02;
constexpr DWORD kErrorCancelled = 0x2F03;

// Called once for each header line, status lines included; any return other than size * count
// makes libcurl abort the transfer, and that is how a bad length is refused.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<CHttpReader::Transfer*>(user);
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response (after an interim one): forget what the last one said.
    t->announced = -1;
    t->encoded = false;
    return size * count;
  }
  size_t colon = line.find(':');
  if (colon == std::string::npos) return size * count;
  std::string name = net::TrimBlanks(line.substr(0, colon));
  std::string value = net::TrimBlanks(line.substr(colon + 1));
  // Names compare without regard to case, and blanks are trimmed from name and value first, so
  // "content-length : 42" sets announced to 42.
  if (strcasecmp(name.c_str(), "Content-Length") == 0) {
    long length = net::ParseContentLength(value);
    // A length that is not all digits or is above the limit, say "17000000" against 16777216,
    // marks the transfer refused and aborts it; SendRequest then reports kErrorBadLength.
    if (length < 0) {
      t->refused = true;
      return 0;
    }
    t->announced = length;
  } else if (strcasecmp(name.c_str(), "Content-Encoding") == 0 &&
             strcasecmp(value.c_str(), "identity") != 0) {
    t->encoded = true;
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<CHttpReader::Transfer*>(user);
  size_t n = size * count;
  // The total is checked before appending, so the body never grows past the limit; the chunk that
  // would cross it aborts the transfer as refused, also when no length was announced.
  if (t->body.size() + n > static_cast<size_t>(net::kMaxContentLength)) {
    t->refused = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<CHttpReader::Transfer*>(user);
  // A nonzero result makes libcurl abort the transfer, which lets Cancel from another thread end a
  // running exchange.
  return t->cancel->load() ? 1 : 0;
}

}  // namespace

CHttpReader::CHttpReader(const std::string& hostName, int, const std::string& agentText)
    : host(hostName), agent(agentText) {
  // libcurl's global setup is done here, before this object makes any handle.
  net::InitCurl();
}

CHttpReader::CHttpReader(const std::string& hostName, const std::string& agentText)
    : CHttpReader(hostName, 0, agentText) {}

CHttpReader::~CHttpReader() = default;

void CHttpReader::SetTimeouts(long connectMs, long totalMs) {
  m_ConnectTimeoutMs = connectMs;
  m_TotalTimeoutMs = totalMs;
}

void CHttpReader::Cancel() {
  m_bCancel = true;
  // Clearing reading also ends a Read loop running on another thread after its current piece.
  reading = false;
}

void CHttpReader::Report(int code) {
  if (!listener) return;
  HttpProgressRecord record{code, progress.load(), reading.load()};
  listener->OnHttpProgress(&record);
}

bool CHttpReader::Connect(const std::string& hostOverride) {
  // Example: with an empty override and an empty host the server is "localhost"; a host of
  // "example.org:8080" is used as given when it passes IsValidHost.
  std::string server = !hostOverride.empty() ? hostOverride : !host.empty() ? host : "localhost";
  if (!net::IsValidHost(server)) {
    lastError = kErrorInvalidParameter;
    return false;
  }
  m_Server = server;
  return true;
}

bool CHttpReader::SendRequest() {
  if (!Connect(std::string())) return false;
  // The previous response is dropped before anything can fail, so a failed call never leaves old
  // data behind for GetContentLength or Read.
  m_bHaveResponse = false;
  m_Body.clear();
  m_AnnouncedLength = -1;
  m_bEncoded = false;
  m_Status = 0;
  contentLength = 0;
  if (m_bCancel) {
    lastError = kErrorCancelled;
    return false;
  }

  CURL* curl = curl_easy_init();
  if (!curl) {
    lastError = kErrorNoRequest;
    return false;
  }
  // The header lines; libcurl asks for the encodings it decodes itself.
  std::string encoding;
  // headers is wide text and is turned into UTF-8 first; an Accept-Encoding line comes back in
  // encoding and goes to CURLOPT_ACCEPT_ENCODING below.
  curl_slist* list = net::BuildHeaderList(plat::WideToUtf8String(headers), &encoding);
  list = curl_slist_append(list, "Accept: */*");
  list = curl_slist_append(list, "Cache-Control: no-cache");

  // The callbacks get the address of this stack Transfer, which stays valid because
  // curl_easy_perform returns only when the exchange is over.
  Transfer t;
  t.cancel = &m_bCancel;
  const std::string url =
      std::string(secure ? "https://" : "http://") + m_Server + path;
  const std::string ca = net::CaFile();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Only plain and secure HTTP are allowed; NOSIGNAL keeps libcurl's time-outs from using signals,
  // which matters off the main thread.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  if (!encoding.empty()) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, encoding.c_str());
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, m_ConnectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, m_TotalTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  CURLcode result = curl_easy_perform(curl);
  // The status is read before the handle is cleaned up; it stays 0 when no response arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &m_Status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  Report(0);

  // Checked before the curl result, because a refusal by a callback also ends the transfer with an
  // error, and the more specific error code should be the one reported.
  if (t.refused) {
    lastError = kErrorBadLength;
    return false;
  }
  // A body shorter than announced still counts as a response: Read then
  // returns null with the bytes that did arrive.
  if (result != CURLE_OK && result != CURLE_PARTIAL_FILE) {
    // An abort by OnProgress is told apart by the cancel flag; any other failure keeps libcurl's
    // CURLcode as the error number.
    lastError = m_bCancel ? kErrorCancelled : static_cast<DWORD>(result);
    return false;
  }
  // The status is the caller's to judge: an error page is a response
  // like any other, and its body is read as one.
  m_bHaveResponse = true;
  m_Body = std::move(t.body);
  m_AnnouncedLength = t.announced;
  m_bEncoded = t.encoded;
  return true;
}

int CHttpReader::GetContentLength() {
  if (!m_bHaveResponse || m_AnnouncedLength < 0) return 0;
  // A compressed body arrives decoded: its decoded size is what Read hands
  // over.
  contentLength = static_cast<int>(m_bEncoded ? static_cast<long>(m_Body.size())
                                              : m_AnnouncedLength);
  return contentLength;
}

const char* CHttpReader::Read(char* buffer, int n) {
  if (n <= 0 || !buffer || !m_bHaveResponse) return nullptr;
  // A cancel made before Read starts leaves reading false, so no byte is copied.
  reading = !m_bCancel;
  size_t received = 0;
  const size_t wanted = static_cast<size_t>(n);
  // Pieces follow one another: each starts where the previous one ended.
  while (reading && received < wanted) {
    // Example: n = 2500 with the whole body present copies 1024, 1024 and 452 bytes and sets
    // progress to 0.4096, 0.8192 and 1.0; a 1500-byte body stops after 1024 and 476 with a piece
    // of 0.
    size_t piece = std::min<size_t>({1024, wanted - received, m_Body.size() - received});
    if (piece == 0) break;
    memcpy(buffer + received, m_Body.data() + received, piece);
    received += piece;
    progress = static_cast<float>(received) / static_cast<float>(n);
    Report(0);
  }
  // The terminator goes at buffer[received], so buffer needs n + 1 bytes even when every byte
  // arrives.
  buffer[received] = 0;
  const bool complete = reading && received == wanted;
  reading = false;
  // A short body gives kErrorBadLength and a cancel gives kErrorCancelled.
  if (!complete) lastError = m_bCancel ? kErrorCancelled : kErrorBadLength;
  return complete ? buffer : nullptr;
}
