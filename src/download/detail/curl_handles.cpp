#include "download/detail/curl_handles.h"

#include <cstdlib>

namespace corvelle::detail {
namespace {

constexpr long kMaxRedirects = 20;
// libcurl's receive buffer per connection: large enough that writes come in big pieces, small enough
// that sixteen connections stay within a few MiB.
constexpr long kReceiveBufferBytes = 256L * 1024L;

}  // namespace

bool CurlReady() {
  // The same once-only set-up as the platform layer's: libcurl counts its global init calls, so the two
  // layers may both make theirs.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return initialised;
}

HeaderList MakeHeaderList(const std::vector<std::string>& lines) {
  HeaderList list;
  for (const auto& line : lines) {
    if (line.find_first_of("\r\n") != std::string::npos || line.find('\0') != std::string::npos) continue;
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return list;
    (void)list.release();
    list.reset(grown);
  }
  return list;
}

bool SetCommonOptions(CURL* easy, const RequestSettings& settings, curl_slist* headers) {
  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, settings.url.c_str());
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.receiveTimeout.count()));
  if (const char* caFile = std::getenv("SSL_CERT_FILE"); caFile != nullptr && *caFile != '\0') {
    set(CURLOPT_CAINFO, caFile);
  }
  return ok;
}

}  // namespace corvelle::detail
