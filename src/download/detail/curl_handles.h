#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// libcurl stays inside the download layer: only its own sources include this header.
namespace corvelle {
class RateLimit;
}

namespace corvelle::detail {

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;
using HeaderList = std::unique_ptr<curl_slist, ListFree>;

// What every request of a job shares.
struct RequestSettings {
  std::string url;
  std::vector<std::string> headers;
  std::chrono::milliseconds receiveTimeout{0};
  RateLimit* rateLimit = nullptr;  // the job's speed limit; none when null
};

// libcurl's process-wide set-up, done once on first use; false when it failed.
[[nodiscard]] bool CurlReady();

// The job's header lines as libcurl wants them; a line with CR or LF in it is dropped rather than let
// it smuggle a second header. Null (no headers) when the list is empty.
[[nodiscard]] HeaderList MakeHeaderList(const std::vector<std::string>& lines);

// Sets the options every request of a job carries: the URL, the header lines, redirects followed over
// HTTP and HTTPS only, HTTP/1.1 (so each connection is a connection of its own, not a stream of one
// shared HTTP/2 connection), no content encoding (byte offsets must mean file offsets), the connect
// timeout, SSL_CERT_FILE. False when libcurl refused one.
[[nodiscard]] bool SetCommonOptions(CURL* easy, const RequestSettings& settings, curl_slist* headers);

}  // namespace corvelle::detail
