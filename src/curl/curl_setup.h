#pragma once

#include <curl/curl.h>

#include <string>

// What every request of the program has in common, whichever layer makes it.
namespace corvelle::curl {

// libcurl's process-wide set-up, done once on first use (a function-local static, so threads that
// race to it wait for the one that does it); false when it failed.
[[nodiscard]] bool CurlReady();

// The transport policy of every request:
// - HTTP and HTTPS only, for the request and for any redirect libcurl follows;
// - HTTP/1.1, so that each connection is a connection of its own;
// - no signals (requests run on several threads);
// - certificates checked against the system's CA bundle, or the file SSL_CERT_FILE names instead;
// - proxies: only `proxy`, the one the caller configured; an empty text means none. The environment's
//   proxy variables (http_proxy, https_proxy, ALL_PROXY, NO_PROXY) are never read, so where a request
//   goes does not depend on the shell the program was started from.
// False when libcurl refused an option.
[[nodiscard]] bool ApplyTransportPolicy(CURL* easy, const std::string& proxy = {});

}  // namespace corvelle::curl
