#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvelle::detail {

// The parts of a response head the engine acts on, read line by line as libcurl hands the lines over.
// A new status line starts afresh, so after redirects it describes the final response.
class ResponseHead {
 public:
  void Feed(std::string_view line);

  [[nodiscard]] long Status() const { return status_; }
  // "Content-Range: bytes first-last/total": first, and total when it is not "*".
  [[nodiscard]] std::optional<std::int64_t> RangeFirst() const { return rangeFirst_; }
  [[nodiscard]] std::optional<std::int64_t> RangeTotal() const { return rangeTotal_; }
  [[nodiscard]] std::optional<std::int64_t> ContentLength() const { return contentLength_; }

 private:
  long status_ = 0;
  std::optional<std::int64_t> rangeFirst_;
  std::optional<std::int64_t> rangeTotal_;
  std::optional<std::int64_t> contentLength_;
};

// True for statuses worth asking again: the server's own troubles, a timeout, too many requests.
[[nodiscard]] bool IsRetryableStatus(long status);

}  // namespace corvelle::detail
