// Settings shared by the HTTP clients: the trusted certificates and the
// time-outs, and checks of the texts that go into a request's address.
#pragma once

#include <curl/curl.h>

#include <string>

namespace net {

// The CA bundle that servers are verified against: $HALVENOR_CA_FILE when it
// is set (tests trust a loopback server's certificate that way), else the
// system's bundle (empty result). Peers and host names are always verified.
std::string CaFile();

// Initialises libcurl once per process (safe from any thread).
void InitCurl();

// True for a host text that can stand in a URL unchanged: a name or IPv4
// address of letters, digits, "." and "-", or an IPv6 address in brackets,
// each optionally followed by ":" and a port number.
bool IsValidHost(const std::string& host);

// The largest response body a reader accepts (16 MiB).
constexpr long kMaxContentLength = 16L << 20;

// A Content-Length value: all decimal digits (blanks around allowed), within
// 0..kMaxContentLength. -1 for anything else.
long ParseContentLength(const std::string& text);

// The text without blanks (spaces, tabs, line ends) at either end.
std::string TrimBlanks(const std::string& text);

// The owner's header lines (one a line) as libcurl's list, without blank
// lines and without a Content-Length (libcurl states the body's length
// itself). An "Accept-Encoding" line goes to *acceptEncoding instead, since
// libcurl asks for the encodings it decodes itself. The caller frees the
// list with curl_slist_free_all.
curl_slist* BuildHeaderList(const std::string& text, std::string* acceptEncoding);

}  // namespace net
