/*
 * Reads response heads line by line. Each line passes the HeadReader first, which can flag the
 * head as too large. A status line clears the per-response fields, and other lines fill
 * Content-Length, Location and Content-Range. The line that completes a head either marks it final
 * or counts a redirect hop. hops_, secure_ and downgraded_ outlast status lines, so they span the
 * whole redirect chain.
 */
#include "download/detail/response_head.h"

#include <cctype>
#include <charconv>
#include <string>

namespace corvelle::detail {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// A whole non-negative decimal number, nothing else.
std::optional<std::int64_t> ParseCount(std::string_view text) {
  std::int64_t value = 0;
  // from_chars takes no leading space or plus, so " 5" fails the error check and "12x" fails the
  // end check; "-5" parses but is refused by value < 0.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || text.empty())
    return std::nullopt;
  return value;
}

}  // namespace

bool ResponseHead::Feed(std::string_view line) {
  const curl::HeadReader::Step step = reader_.Feed(line);
  if (step == curl::HeadReader::Step::TooLarge) {
    tooLarge_ = true;
    return false;
  }
  line = Trim(curl::WithoutLineEnd(line));
  if (line.starts_with("HTTP/")) {
    status_ = reader_.Status();
    complete_ = false;
    hasLocation_ = false;
    locationSecure_.reset();
    rangeFirst_.reset();
    rangeTotal_.reset();
    contentLength_.reset();
    return true;
  }
  if (!line.empty()) {
    Parse(line);
    return true;
  }
  // Only a line the reader calls Complete ends the head. Returning !downgraded_ is how a redirect
  // head that downgrades stops the exchange.
  if (step == curl::HeadReader::Step::Complete) EndOfHead();
  return !downgraded_;
}

void ResponseHead::EndOfHead() {
  // Example: a 200, or a 304 without Location, is final; a 302 with Location is a hop, and its
  // head does not count as complete.
  if (status_ < 300 || status_ >= 400 || !hasLocation_) {
    complete_ = true;
    return;
  }
  // libcurl follows it (a relative Location keeps the scheme); the next head belongs to the next hop.
  ++hops_;
  if (locationSecure_) {
    if (secure_ && !*locationSecure_) downgraded_ = true;
    secure_ = *locationSecure_;
  }
}

void ResponseHead::Parse(std::string_view line) {
  if (StartsWithNoCase(line, "content-length:")) {
    // 15 is the length of "content-length:"; an unreadable value clears the length.
    contentLength_ = ParseCount(Trim(line.substr(15)));
  } else if (StartsWithNoCase(line, "location:")) {
    const std::string_view target = Trim(line.substr(9));
    hasLocation_ = true;
    if (StartsWithNoCase(target, "https:")) {
      locationSecure_ = true;
    } else if (StartsWithNoCase(target, "http:")) {
      locationSecure_ = false;
    }
  } else if (StartsWithNoCase(line, "content-range:")) {
    std::string_view value = Trim(line.substr(14));
    if (!StartsWithNoCase(value, "bytes ")) return;
    value = Trim(value.substr(6));
    const std::size_t dash = value.find('-');
    const std::size_t slash = value.find('/');
    if (slash == std::string_view::npos) return;
    if (dash != std::string_view::npos && dash < slash) rangeFirst_ = ParseCount(value.substr(0, dash));
    rangeTotal_ = ParseCount(value.substr(slash + 1));
  }
}

bool IsRetryableStatus(long status) {
  return status >= 500 || status == 408 || status == 429;
}

}  // namespace corvelle::detail
