/*
 * Checks caller text before it is placed into a request line or a header line.
 */
#include "http/detail/header_text.h"

#include <algorithm>

namespace corvelle::detail {

namespace {

constexpr std::string_view kTokenMarks = "!#$%&'*+-.^_`|~";

}  // namespace

bool IsSingleLineText(std::string_view text) {
  // The length 3 keeps the NUL in the set; the literal on its own would stop before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool IsHeaderLinesText(std::string_view lines) {
  for (std::size_t at = 0; at < lines.size(); ++at) {
    const char c = lines[at];
    if (c == '\0') return false;
    // A CR as the last byte, or an LF as the first, fails too.
    if (c == '\r' && (at + 1 >= lines.size() || lines[at + 1] != '\n')) return false;
    if (c == '\n' && (at == 0 || lines[at - 1] != '\r')) return false;
  }
  return true;
}

bool IsHttpToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kTokenMarks.find(c) != std::string_view::npos;
  });
}

}  // namespace corvelle::detail
