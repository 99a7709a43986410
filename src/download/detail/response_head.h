#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "curl/head_reader.h"

namespace corvelle::detail {

// The parts of a response head the engine acts on, read line by line as libcurl hands the lines over.
// A new status line starts afresh, so after redirects it describes the final response. It also watches
// the redirects libcurl follows: once a hop was made over HTTPS, a Location that leads to plain HTTP is
// a downgrade and ends the exchange.
class ResponseHead {
 public:
  // `secure`: the request went out over HTTPS.
  explicit ResponseHead(bool secure = false) : secure_(secure) {}

  // One line as libcurl gives it. False when the exchange must end: the head is too large, or a
  // redirect leads from HTTPS to HTTP.
  [[nodiscard]] bool Feed(std::string_view line);

  [[nodiscard]] long Status() const { return status_; }
  // The final head is complete (a redirect's head does not count: another one follows).
  [[nodiscard]] bool Complete() const { return complete_; }
  // A redirect's head just completed: the next hop's head is awaited from now on.
  [[nodiscard]] int HopsCompleted() const { return hops_; }
  [[nodiscard]] bool Downgraded() const { return downgraded_; }
  [[nodiscard]] bool TooLarge() const { return tooLarge_; }
  // "Content-Range: bytes first-last/total": first, and total when it is not "*".
  [[nodiscard]] std::optional<std::int64_t> RangeFirst() const { return rangeFirst_; }
  [[nodiscard]] std::optional<std::int64_t> RangeTotal() const { return rangeTotal_; }
  [[nodiscard]] std::optional<std::int64_t> ContentLength() const { return contentLength_; }

 private:
  void Parse(std::string_view line);
  void EndOfHead();

  curl::HeadReader reader_;
  bool secure_ = false;
  long status_ = 0;
  bool complete_ = false;
  int hops_ = 0;
  bool downgraded_ = false;
  bool tooLarge_ = false;
  bool hasLocation_ = false;
  std::optional<bool> locationSecure_;  // the scheme of an absolute Location; nothing for a relative one
  std::optional<std::int64_t> rangeFirst_;
  std::optional<std::int64_t> rangeTotal_;
  std::optional<std::int64_t> contentLength_;
};

// True for statuses worth asking again: the server's own troubles, a timeout, too many requests.
[[nodiscard]] bool IsRetryableStatus(long status);

}  // namespace corvelle::detail
