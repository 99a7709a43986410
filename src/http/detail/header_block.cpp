/*
 * Reads header values straight from a raw CRLF-delimited response head, rescanning the block on
 * every lookup; FirstHeaderValue and AnnouncedLength are HeaderValues stopped after one match.
 */
#include "http/detail/header_block.h"

#include "text/text_ops.h"

namespace corvelle::detail {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ToLowerAscii(text.substr(0, prefix.size())) == ToLowerAscii(prefix);
}

std::vector<std::string_view> HeaderValues(std::string_view block, std::string_view name, std::size_t limit) {
  std::vector<std::string_view> values;
  // Code-page-936 trail bytes never take the values of CR or LF, so a plain byte search finds line ends.
  std::size_t lineStart = block.find(kLineEnd);
  // The limit counts matches, not lines, so a limit of 1 stops at the first matching header.
  while (lineStart != std::string_view::npos && values.size() < limit) {
    lineStart += kLineEnd.size();
    const std::size_t lineEnd = block.find(kLineEnd, lineStart);
    if (lineEnd == std::string_view::npos) break;
    const std::string_view line = block.substr(lineStart, lineEnd - lineStart);
    const std::size_t colon = line.find(':');
    // The colon must follow the name directly: neither "Location :" nor "Content-Location:"
    // matches "Location".
    if (colon == name.size() && StartsWithIgnoringCase(line, name)) values.push_back(line.substr(colon + 1));
    // Leaving lineStart on the CRLF lets the next pass step over it; the blank line closing the
    // head is empty and matches nothing.
    lineStart = lineEnd;
  }
  return values;
}

int AnnouncedLength(std::string_view block) {
  const std::optional<std::string_view> announced = FirstHeaderValue(block, "Content-Length");
  const int length = announced ? TextToInt(*announced) : 0;
  return length > 0 ? length : -1;
}

std::optional<std::string_view> FirstHeaderValue(std::string_view block, std::string_view name) {
  const std::vector<std::string_view> values = HeaderValues(block, name, 1);
  if (values.empty()) return std::nullopt;
  return values.front();
}

}  // namespace corvelle::detail
