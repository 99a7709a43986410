#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "download/detail/curl_handles.h"

namespace corvelle::detail {

// What the first request learned about the file behind a link.
struct ProbeResult {
  enum class Kind { Ready, Failed, Cancelled };
  Kind kind = Kind::Failed;
  std::int64_t size = -1;  // -1: the server did not say
  bool ranged = false;     // the server answered a byte range with 206 and a Content-Range
  std::string reason;      // when Failed
  bool refused = false;    // when Failed: the server refused for good rather than failing again and again
  long refusedStatus = 0;  // when refused: the HTTP status the server refused the file with (0: not one)
};

// Asks for the first byte ("Range: bytes=0-0") following redirects: a 206 with a Content-Range total
// shows the size and range support; a 200 shows that ranges are not served (its Content-Length, when
// there is one, is the size) and its body is cut off at once. Servers that refuse HEAD answer this as
// they answer the download itself. Connection failures, server errors and a response head not complete
// within settings.headTimeout are retried like a segment; a redirect from HTTPS to HTTP is refused.
[[nodiscard]] ProbeResult Probe(const RequestSettings& settings, curl_slist* headers, int maxRetries,
                                std::chrono::milliseconds retryBackoff, const std::atomic<bool>& cancelled);

}  // namespace corvelle::detail
