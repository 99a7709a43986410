#include "curl/curl_setup.h"

#include <cstdlib>

namespace corvelle::curl {

bool CurlReady() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return initialised;
}

bool ApplyTransportPolicy(CURL* easy, const std::string& proxy) {
  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_NOSIGNAL, 1L);
  // An empty proxy text switches every proxy off, the environment's included.
  set(CURLOPT_PROXY, proxy.c_str());
  // SSL_CERT_FILE replaces the system's bundle, as it does for OpenSSL's own default paths.
  if (const char* caFile = std::getenv("SSL_CERT_FILE"); caFile != nullptr && *caFile != '\0') {
    set(CURLOPT_CAINFO, caFile);
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  return ok;
}

}  // namespace corvelle::curl
