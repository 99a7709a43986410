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
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || text.empty())
    return std::nullopt;
  return value;
}

}  // namespace

void ResponseHead::Feed(std::string_view line) {
  line = Trim(line);
  if (line.starts_with("HTTP/")) {
    *this = ResponseHead();
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      const std::string_view code = line.substr(space + 1, 3);
      status_ = static_cast<long>(ParseCount(code).value_or(0));
    }
    return;
  }
  if (StartsWithNoCase(line, "content-length:")) {
    contentLength_ = ParseCount(Trim(line.substr(15)));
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
