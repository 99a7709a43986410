/*
 * Serves one in-memory file over raw connections. Each request is answered with a 503, an
 * unbounded whole-file stream, or a ranged or whole body that may be cut short. One request
 * counter, shared across all connections, decides which request is the probe (the first) and which
 * get 503. A separate counter of body answers picks which ones break. served_ adds up the body
 * bytes that Send accepted.
 */
#include "flaky_file_server.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace corvelle::testing {
namespace {

struct RequestedRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// Parses the number after "Range: bytes=" and, if a dash follows, the end number. An open end, or
// one past the file, becomes size-1. Example: "bytes=100-" on a 1000-byte file gives 100..999. No
// header, or no number-and-dash, gives nullopt and a 200 answer.
std::optional<RequestedRange> RangeOf(const std::string& request, std::int64_t size) {
  const std::string marker = "\r\nRange: bytes=";
  const std::size_t at = request.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const char* text = request.c_str() + at + marker.size();
  RequestedRange range;
  const auto [dash, error] = std::from_chars(text, request.c_str() + request.size(), range.first);
  if (error != std::errc() || *dash != '-') return std::nullopt;
  range.last = size - 1;
  std::from_chars(dash + 1, request.c_str() + request.size(), range.last);
  range.last = std::min(range.last, size - 1);
  return range;
}

}  // namespace

FlakyFileServer::FlakyFileServer(std::string content, FlakyBehaviour behaviour)
    : content_(std::move(content)), behaviour_(behaviour), server_([this](RawConnection& c) { Serve(c); }) {}

void FlakyFileServer::Serve(RawConnection& connection) {
  std::string request;
  while (connection.ReadRequest(request)) {
    const int number = ++requests_;
    const bool probe = number == 1;
    // The probe is never refused. With every503 = 3, requests 3, 6, 9 and so on get 503, counted
    // over all connections.
    if (!probe && (behaviour_.always503 || (behaviour_.every503 > 0 && number % behaviour_.every503 == 0))) {
      if (!connection.Send(MakeResponse(503, "Service Unavailable", {}, "busy\n"))) return;
      continue;
    }
    // This branch runs for every request, the probe included, and closing the connection is the
    // only end marker.
    if (behaviour_.unknownLength) {
      if (connection.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") && connection.Send(content_)) {
        served_ += static_cast<std::int64_t>(content_.size());
      }
      return;
    }
    const auto size = static_cast<std::int64_t>(content_.size());
    const auto range = behaviour_.ignoreRanges ? std::nullopt : RangeOf(request, size);
    const std::int64_t first = range ? range->first : 0;
    const std::int64_t last = range ? range->last : size - 1;
    std::string head = range
                           ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) +
                                 "-" + std::to_string(last) + "/" + std::to_string(size) + "\r\n"
                           : "HTTP/1.1 200 OK\r\n";
    head += "Content-Length: " + std::to_string(last - first + 1) + "\r\n\r\n";
    std::string_view body = std::string_view(content_).substr(static_cast<std::size_t>(first),
                                                              static_cast<std::size_t>(last - first + 1));
    // Only non-probe body answers advance the count. With brokenResponses = 2 and breakAfterBytes
    // = 200000, the first two answers send the full Content-Length head but at most 200000 body
    // bytes.
    const bool breaks = !probe && ++bodyResponses_ <= behaviour_.brokenResponses;
    if (breaks)
      body = body.substr(
          0, static_cast<std::size_t>(std::min<std::int64_t>(behaviour_.breakAfterBytes, body.size())));
    if (!connection.Send(head) || !connection.Send(body)) return;
    served_ += static_cast<std::int64_t>(body.size());
    // A broken answer ends this connection either by a reset or by holding it open silently until
    // the server stops.
    if (breaks) {
      if (behaviour_.breakBySilence) {
        connection.WaitUntilStopped();
      } else {
        connection.Reset();
      }
      return;
    }
  }
}

}  // namespace corvelle::testing
