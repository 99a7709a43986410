/*
 * Feeds libcurl's header lines into a HeadReader, which appends each with CRLF to one block,
 * restarts on every status line, drops 1xx heads at their blank line and marks the first final
 * head complete.
 */
#include "curl/head_reader.h"

#include <charconv>

namespace corvelle::curl {
namespace {

// The status code of a status line "HTTP/1.1 200 OK", or 0.
int StatusOf(std::string_view statusLine) {
  const auto space = statusLine.find(' ');
  if (space == std::string_view::npos) return 0;
  int code = 0;
  // On text that is no number, from_chars leaves code at 0, so the status reads as 0.
  std::from_chars(statusLine.data() + space + 1, statusLine.data() + statusLine.size(), code);
  return code;
}

}  // namespace

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

HeadReader::Step HeadReader::Feed(std::string_view rawLine) {
  const std::string_view line = WithoutLineEnd(rawLine);
  if (line.starts_with("HTTP/")) {
    Reset();
    status_ = StatusOf(line);
  } else if (complete_) {
    return Step::Complete;
  }
  // The 2 counts the CRLF appended below, so the block never grows past kMaxHeadBytes.
  if (block_.size() + line.size() + 2 > kMaxHeadBytes) return Step::TooLarge;
  block_.append(line);
  block_.append("\r\n");
  if (!line.empty()) return Step::More;
  if (status_ >= 100 && status_ < 200) {
    Reset();  // an interim response; the real one follows
    return Step::More;
  }
  complete_ = true;
  return Step::Complete;
}

}  // namespace corvelle::curl
