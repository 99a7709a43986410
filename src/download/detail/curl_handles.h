#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "curl/curl_handles.h"
#include "curl/curl_setup.h"

// libcurl stays inside the download layer: only its own sources include this header.
namespace corvelle {
class RateLimit;
}

namespace corvelle::detail {

using curl::CurlReady;
using curl::EasyHandle;
using curl::HeaderList;
using curl::MultiHandle;

// What every request of a job shares.
struct RequestSettings {
  std::string url;
  std::vector<std::string> headers;
  std::chrono::milliseconds receiveTimeout{0};
  // The response head of every request must be complete this long after the request went out.
  std::chrono::milliseconds headTimeout{0};
  RateLimit* rateLimit = nullptr;  // the job's speed limit; none when null
};

// The job's header lines as libcurl wants them; a line with CR or LF in it is dropped rather than let
// it smuggle a second header. Null (no headers) when the list is empty.
[[nodiscard]] HeaderList MakeHeaderList(const std::vector<std::string>& lines);

// Sets the options every request of a job carries: the program's transport policy (HTTP and HTTPS
// only, HTTP/1.1 so each connection is a connection of its own, certificates, no proxy), the URL, the
// header lines, redirects followed (from an HTTPS link to HTTPS only), no content encoding (byte
// offsets must mean file offsets), the connect timeout. False when libcurl refused one.
[[nodiscard]] bool SetCommonOptions(CURL* easy, const RequestSettings& settings, curl_slist* headers);

// True for an absolute URL of scheme https (any case).
[[nodiscard]] bool IsHttps(std::string_view url);

}  // namespace corvelle::detail
