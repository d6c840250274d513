/*
 * Helpers shared by the HTTP clients: the CA bundle path from the environment, one-time libcurl
 * setup, and the checking and parsing of text that goes into a request's address and headers.
 * IsValidHost and ParseContentLength reject bad input rather than repair it, and BuildHeaderList
 * filters the owner's header lines before libcurl sees them.
 */
#include "app/net/NetSettings.h"

#include <curl/curl.h>

#include <strings.h>

#include <cctype>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <sstream>

namespace net {

std::string CaFile() {
  const char* file = getenv("HALVENOR_CA_FILE");
  return file && *file ? std::string(file) : std::string();
}

void InitCurl() {
  static std::once_flag once;
  // curl_global_init must not run twice at once, so call_once guards it; its result is not
  // checked.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

static bool IsPort(const std::string& text) {
  // At most five digits keeps atol from overflowing; "65536" passes the digit check and fails the
  // range check, while "" and "8a" fail at once.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  }
  return std::atol(text.c_str()) <= 65535;
}

bool IsValidHost(const std::string& host) {
  if (host.empty()) return false;
  size_t end = 0;
  if (host[0] == '[') {
    end = host.find(']');
    // Example: "[::1]:8080" finds ']' at 4, checks "::1", moves end to 5 and accepts the port
    // "8080"; "[]" and "[::1" are rejected.
    if (end == std::string::npos || end == 1) return false;
    for (size_t i = 1; i < end; ++i) {
      char c = host[i];
      if (!isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    ++end;
  } else {
    while (end < host.size() && host[end] != ':') {
      char c = host[end];
      if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
      ++end;
    }
    if (end == 0) return false;
  }
  if (end == host.size()) return true;
  // Anything after the name must be a colon and a valid port, so "host:" and "host:80x" fail.
  return host[end] == ':' && IsPort(host.substr(end + 1));
}

long ParseContentLength(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  if (b == e) return -1;
  long value = 0;
  for (size_t i = b; i < e; ++i) {
    if (!isdigit(static_cast<unsigned char>(text[i]))) return -1;
    value = value * 10 + (text[i] - '0');
    // Checked after every digit, so the value is at most the limit before the next multiply and
    // the long cannot overflow; " 42 " gives 42, while "4 2", "+5" and "" give -1.
    if (value > kMaxContentLength) return -1;
  }
  return value;
}

std::string TrimBlanks(const std::string& text) {
  const size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  const size_t e = text.find_last_not_of(" \t\r\n");
  return text.substr(b, e - b + 1);
}

curl_slist* BuildHeaderList(const std::string& text, std::string* acceptEncoding) {
  auto isHeader = [](const std::string& line, const char* name) {
    const size_t n = std::strlen(name);
    // The colon must follow the name directly, so "Accept-Encoding : gzip" is not matched and
    // stays in the list as an ordinary line.
    return line.size() > n && strncasecmp(line.c_str(), name, n) == 0 && line[n] == ':';
  };
  curl_slist* list = nullptr;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    line = TrimBlanks(line);
    if (line.empty() || isHeader(line, "Content-Length")) continue;
    if (isHeader(line, "Accept-Encoding")) {
      // Example: "Accept-Encoding:gzip, deflate" stores "gzip, deflate"; a later such line
      // overwrites an earlier one.
      if (acceptEncoding) *acceptEncoding = TrimBlanks(line.substr(std::strlen("Accept-Encoding:")));
      continue;
    }
    list = curl_slist_append(list, line.c_str());
  }
  return list;
}

}  // namespace net
