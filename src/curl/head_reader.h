#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvelle::curl {

// Collects a response head from the lines libcurl's header callback hands over, one call a line. A
// status line starts a head afresh, so after an interim 1xx answer or a redirect libcurl followed it
// holds the response that came last.
class HeadReader {
 public:
  // A head larger than this is refused, as a browser would: it is either broken or hostile.
  static constexpr std::size_t kMaxHeadBytes = 65536;

  enum class Step {
    More,      // the head goes on
    Complete,  // the blank line ended a final (not 1xx) head
    TooLarge,  // over kMaxHeadBytes: the caller ends the exchange
  };

  // One line as libcurl gives it, line end included. Lines after a complete head that are not a new
  // status line are trailers of a chunked body and are not part of the head.
  Step Feed(std::string_view rawLine);
  void Reset() { *this = HeadReader(); }

  // True once the blank line of a final head arrived.
  [[nodiscard]] bool Complete() const { return complete_; }
  // The status line and header lines, each ended by CRLF, and the blank line once complete.
  [[nodiscard]] const std::string& Block() const { return block_; }
  // The status code of the head, or 0.
  [[nodiscard]] int Status() const { return status_; }

 private:
  std::string block_;
  int status_ = 0;
  bool complete_ = false;
};

// A line without its line end.
[[nodiscard]] std::string_view WithoutLineEnd(std::string_view line);

}  // namespace corvelle::curl
