#include "download_routes.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "browser_agent.h"
#include "content_md5_cache.h"

namespace corvelle::share_service {
namespace {

constexpr char kLinkPrefix[] = "/file/";
constexpr char kStoragePrefix[] = "/storage/";
constexpr char kOctetType[] = "application/octet-stream";
constexpr std::int64_t kChunk = 64 * 1024;
// A throttled connection sends about this many pieces a second, so that its rate is even.
constexpr std::int64_t kThrottleSteps = 16;

std::optional<std::int64_t> ReadCount(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// The single range of a "Range: bytes=first-last" header, as first and last byte.
struct ByteRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// What a Range header asks of a file of `size` bytes.
struct RangeRequest {
  bool whole = true;        // no usable range: the whole file, 200
  bool satisfiable = true;  // false: 416
  ByteRange range;
};

// A header that is not one single byte range is ignored, as HTTP allows; a range that starts beyond
// the end cannot be served.
RangeRequest ReadRange(std::string_view header, std::int64_t size) {
  RangeRequest request;
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit) || header.find(',') != std::string_view::npos) return request;
  const std::string_view byteRange = header.substr(kUnit.size());
  const std::size_t dash = byteRange.find('-');
  if (dash == std::string_view::npos) return request;
  const std::string_view firstText = byteRange.substr(0, dash), lastText = byteRange.substr(dash + 1);
  const auto first = ReadCount(firstText), last = ReadCount(lastText);
  if (firstText.empty()) {  // "-n": the last n bytes
    if (!last) return request;
    request.whole = false;
    request.satisfiable = *last > 0 && size > 0;
    request.range = {std::max<std::int64_t>(size - *last, 0), size - 1};
    return request;
  }
  if (!first || (!lastText.empty() && (!last || *last < *first))) return request;
  request.whole = false;
  request.satisfiable = *first < size;
  request.range = {*first, lastText.empty() ? size - 1 : std::min(*last, size - 1)};
  return request;
}

// Streams bytes [from, from + length) of `content`, cut off after `cutAfter` bytes when that is set,
// at most `bytesPerSecond` when that is set.
class BodyStream {
 public:
  BodyStream(StoredFile content, std::int64_t from, std::int64_t cutAfter, std::int64_t bytesPerSecond,
             DownloadRoutes::SentCounter sent)
      : content_(content),
        from_(from),
        cutAfter_(cutAfter),
        bytesPerSecond_(bytesPerSecond),
        sent_(std::move(sent)) {}

  // The content provider: `offset` and `length` are relative to the start of the body. False ends the
  // response, and with it the connection.
  bool operator()(std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    const auto done = static_cast<std::int64_t>(offset);
    if (cutAfter_ >= 0 && done >= cutAfter_) return false;
    std::int64_t piece = std::min<std::int64_t>(static_cast<std::int64_t>(length), Piece());
    if (cutAfter_ >= 0) piece = std::min(piece, cutAfter_ - done);
    Throttle(done);
    buffer_.resize(static_cast<std::size_t>(piece));
    content_.Read(from_ + done, buffer_);
    // Counted before the write, so that a client that has the bytes finds them in the log already.
    sent_(piece);
    if (!sink.write(buffer_.data(), buffer_.size())) {
      sent_(-piece);
      return false;
    }
    return true;
  }

 private:
  std::int64_t Piece() const {
    return bytesPerSecond_ > 0 ? std::clamp<std::int64_t>(bytesPerSecond_ / kThrottleSteps, 1024, kChunk)
                               : kChunk;
  }

  // Waits until sending `done` bytes so far keeps the connection within its rate.
  void Throttle(std::int64_t done) {
    if (bytesPerSecond_ <= 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (!started_) started_ = now;
    const auto due = *started_ + std::chrono::microseconds(done * 1'000'000 / bytesPerSecond_);
    if (due > now) std::this_thread::sleep_until(due);
  }

  StoredFile content_;
  std::int64_t from_;
  std::int64_t cutAfter_;
  std::int64_t bytesPerSecond_;
  DownloadRoutes::SentCounter sent_;
  std::optional<std::chrono::steady_clock::time_point> started_;
  std::vector<char> buffer_;
};

RouteAnswer Refuse(int status, std::string reason) {
  RouteAnswer answer;
  answer.status = status;
  answer.body = reason + "\n";
  answer.rejection = std::move(reason);
  return answer;
}

}  // namespace

std::string ListedMd5(const SharedFile& file, const DownloadScenario& scenario) {
  std::string md5 = ContentMd5Cache::Instance().Md5(file.name, file.size);
  if (scenario.wrongMd5 && !md5.empty()) md5[0] = md5[0] == '0' ? '1' : '0';
  return md5;
}

namespace {

std::int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string LinkDeadline(const DownloadScenario& scenario) {
  if (scenario.linkLifetime.count() <= 0) return {};
  return "&deadline=" + std::to_string(SteadyMilliseconds() + scenario.linkLifetime.count());
}

bool DownloadRoutes::Serves(std::string_view path) {
  return path.starts_with(kLinkPrefix) || path.starts_with(kStoragePrefix);
}

void DownloadRoutes::AddFiles(const std::string& uk, const std::map<std::int64_t, SharedFile>& files,
                              const DownloadScenario& scenario) {
  for (const auto& [fsId, file] : files)
    files_[uk + "-" + std::to_string(fsId)] = File{StoredFile(file.name, file.size), file.md5, scenario};
}

RouteAnswer DownloadRoutes::Answer(const httplib::Request& req, const std::string& origin, SentCounter sent) {
  if (req.method != "GET" && req.method != "HEAD") return Refuse(405, "method is not GET or HEAD");
  if (req.get_header_value("User-Agent") != kUserAgent) return Refuse(403, "User-Agent is not the browser's");
  if (req.path.starts_with(kLinkPrefix)) return AnswerLink(req, origin);
  return AnswerStorage(req, std::move(sent));
}

RouteAnswer DownloadRoutes::AnswerLink(const httplib::Request& req, const std::string& origin) const {
  // fid is "<uk>-<app id>-<fs id>"; the storage address leaves the app id out.
  const std::string fid = req.get_param_value("fid");
  const std::size_t firstDash = fid.find('-');
  const std::size_t lastDash = fid.rfind('-');
  if (firstDash == std::string::npos || firstDash == lastDash) return Refuse(404, "fid names no file");
  const std::string key = fid.substr(0, firstDash) + fid.substr(lastDash);
  const auto found = files_.find(key);
  if (found == files_.end()) return Refuse(404, "fid names no file");
  if (std::string_view(req.path).substr(std::string_view(kLinkPrefix).size()) != found->second.listedMd5)
    return Refuse(404, "the link's MD5 is not the file's");
  // An expired link is refused as the real storage refuses it; that is the scenario, not a fault of the
  // client, so it is no rejection.
  const std::string deadline = req.get_param_value("deadline");
  std::int64_t due = 0;
  if (!deadline.empty() &&
      (std::from_chars(deadline.data(), deadline.data() + deadline.size(), due).ec != std::errc() ||
       SteadyMilliseconds() > due)) {
    // The server library would answer a ranged request of this short text with 416 on its own.
    const_cast<httplib::Request&>(req).ranges.clear();
    RouteAnswer expired;
    expired.status = 403;
    expired.body = "the link has expired\n";
    return expired;
  }
  RouteAnswer answer;
  answer.status = 302;
  answer.headers.emplace_back("Location", origin + kStoragePrefix + key);
  return answer;
}

RouteAnswer DownloadRoutes::AnswerStorage(const httplib::Request& req, SentCounter sent) {
  const auto found = files_.find(std::string_view(req.path).substr(std::string_view(kStoragePrefix).size()));
  if (found == files_.end()) return Refuse(404, "no such stored file");
  File& file = found->second;
  const DownloadScenario& scenario = file.scenario;
  const std::int64_t size = file.content.Size();

  RouteAnswer answer;
  if (scenario.failEvery > 0 && ++file.requests % scenario.failEvery == 0) {
    answer.status = 503;
    answer.body = "busy\n";
    return answer;
  }

  // The server library would cut a streamed body to the request's ranges on its own; this route
  // decides about ranges itself (also to ignore them), so it takes them out of the request.
  const_cast<httplib::Request&>(req).ranges.clear();

  RangeRequest wanted;
  if (scenario.ranges) {
    answer.headers.emplace_back("Accept-Ranges", "bytes");
    wanted = ReadRange(req.get_header_value("Range"), size);
  }
  if (!wanted.satisfiable) {
    answer.status = 416;
    answer.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return answer;
  }
  std::int64_t from = 0, length = size;
  if (!wanted.whole) {
    from = wanted.range.first;
    length = wanted.range.last - from + 1;
    answer.range = std::to_string(from) + "-" + std::to_string(wanted.range.last);
    answer.status = 206;
    answer.headers.emplace_back("Content-Range", "bytes " + answer.range + "/" + std::to_string(size));
  }
  if (length == 0) return answer;
  std::int64_t cutAfter = -1;
  if (req.method == "GET" && scenario.dropAfterBytes >= 0 && length > scenario.dropAfterBytes &&
      file.drops < scenario.drops) {
    ++file.drops;
    cutAfter = scenario.dropAfterBytes;
  }
  answer.stream = [length, body = BodyStream(file.content, from, cutAfter, scenario.bytesPerSecond,
                                             std::move(sent))](httplib::Response& res) {
    res.set_content_provider(static_cast<std::size_t>(length), kOctetType, body);
  };
  return answer;
}

}  // namespace corvelle::share_service
