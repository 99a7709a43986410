/*
 * ProbeOnce sends one request for byte 0 through a libcurl easy handle. Its header callback feeds
 * each line to a ResponseHead, its body callback aborts at the first body byte, and its progress
 * callback aborts on cancel, on silence longer than the receive timeout, or on a head left
 * incomplete past the head timeout. The outcome is sorted into Ready, Failed or Cancelled, with
 * `retry` set for failures worth another try. Probe repeats ProbeOnce until a result with no
 * retry, a cancel, or more than `maxRetries` retries, sleeping in between in steps that notice a
 * cancel.
 */
#include "download/detail/probe.h"

#include <cstdio>
#include <thread>

#include "download/detail/response_head.h"
#include "download/detail/retry_delay.h"

namespace corvelle::detail {
namespace {

using Clock = std::chrono::steady_clock;

// The state of one probe request, shared with libcurl's callbacks.
struct ProbeExchange {
  ResponseHead head;
  const std::atomic<bool>* cancelled = nullptr;
  std::chrono::milliseconds receiveTimeout{0};
  std::chrono::milliseconds headTimeout{0};
  // Moved by every header line; the stall check measures from here.
  Clock::time_point lastActivity = Clock::now();
  // Restarted for each redirect hop, so the head timeout applies to each response on its own.
  Clock::time_point headSince = lastActivity;
  int hops = 0;
  bool headOverdue = false;

  std::size_t OnHeader(std::string_view line) {
    lastActivity = Clock::now();
    // Returning 0 makes libcurl end the transfer with an error.
    if (!head.Feed(line)) return 0;
    if (head.HopsCompleted() != hops) {
      hops = head.HopsCompleted();
      headSince = lastActivity;
    }
    return line.size();
  }

  // Non-zero ends the request.
  int OnProgress() {
    const auto now = Clock::now();
    // Kept in a field so that ProbeOnce can tell a head timeout apart from other aborts.
    headOverdue = !head.Complete() && now - headSince > headTimeout;
    const bool stalled = now - lastActivity > receiveTimeout;
    return cancelled->load() || stalled || headOverdue ? 1 : 0;
  }
};

std::size_t ProbeHeader(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<ProbeExchange*>(self)->OnHeader(std::string_view(data, size * count));
}

// The head is all the probe wants: any body ends the request (a 200 would otherwise bring the whole
// file).
std::size_t ProbeBody(char*, std::size_t, std::size_t, void*) {
  // Any count other than the one offered makes libcurl abort the transfer.
  return 0;
}

int ProbeProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<ProbeExchange*>(self)->OnProgress();
}

std::string FormatSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  // For example, 2.5 seconds gives "2.5".
  return text;
}

// Sleeps for `delay` in short steps; false when cancelled meanwhile.
bool WaitUnlessCancelled(std::chrono::milliseconds delay, const std::atomic<bool>& cancelled) {
  const auto until = Clock::now() + delay;
  while (Clock::now() < until) {
    if (cancelled.load()) return false;
    // Sleeps at most 50 ms at a time, so a cancel is noticed within about 50 ms.
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(50), until - Clock::now()));
  }
  return !cancelled.load();
}

// One request; Ready, Failed (for good) or a reason to try again (kind Failed, `retry` set).
ProbeResult ProbeOnce(const RequestSettings& settings, curl_slist* headers,
                      const std::atomic<bool>& cancelled, bool& retry) {
  retry = false;
  const EasyHandle easy(curl_easy_init());
  ProbeExchange exchange;
  exchange.head = ResponseHead(IsHttps(settings.url));
  exchange.cancelled = &cancelled;
  exchange.receiveTimeout = settings.receiveTimeout;
  exchange.headTimeout = settings.headTimeout;
  // Because `ok &&` comes first, no further option is set once one fails.
  bool ok = easy != nullptr && SetCommonOptions(easy.get(), settings, headers);
  auto set = [&](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(easy.get(), option, value) == CURLE_OK;
  };
  set(CURLOPT_RANGE, "0-0");
  set(CURLOPT_HEADERFUNCTION, ProbeHeader);
  set(CURLOPT_HEADERDATA, &exchange);
  set(CURLOPT_WRITEFUNCTION, ProbeBody);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, ProbeProgress);
  set(CURLOPT_XFERINFODATA, &exchange);
  if (!ok) return {ProbeResult::Kind::Failed, -1, false, "libcurl could not be set up"};

  const CURLcode result = curl_easy_perform(easy.get());
  // A cancel outranks whatever arrived, since aborting through the callback can leave a partial
  // head.
  if (cancelled.load()) return {ProbeResult::Kind::Cancelled, -1, false, ""};
  const ResponseHead& head = exchange.head;
  if (head.Downgraded()) {
    // The last field makes this `refused`, so it is never retried.
    return {ProbeResult::Kind::Failed, -1, false, "the server redirected from HTTPS to plain HTTP", true};
  }
  if (exchange.headOverdue) {
    retry = true;
    const auto seconds = std::chrono::duration<double>(settings.headTimeout).count();
    return {ProbeResult::Kind::Failed, -1, false,
            "no complete response head within " + FormatSeconds(seconds) + " s"};
  }
  const long status = head.Status();
  if (status == 206) {
    // A range answer without a usable Content-Range cannot place bytes: fetch the file as one stream.
    const bool usable = head.RangeFirst() == 0 && head.RangeTotal();
    return {ProbeResult::Kind::Ready, usable ? *head.RangeTotal() : -1, usable, ""};
  }
  if (status == 200) return {ProbeResult::Kind::Ready, head.ContentLength().value_or(-1), false, ""};
  // An empty file has no first byte to give.
  if (status == 416 && head.RangeTotal() == 0) return {ProbeResult::Kind::Ready, 0, false, ""};
  // Informational codes left as the final status and every status from 300 up; a refused status is
  // recorded only when it is not retried.
  if (status >= 300 || (status != 0 && status < 200)) {
    retry = IsRetryableStatus(status);
    return {ProbeResult::Kind::Failed, -1, false, "the server answered " + std::to_string(status), !retry,
            retry ? 0 : status};
  }
  // What remains is no status at all or a 2xx other than 200 and 206. A callback abort here can
  // only be a stall, because cancel and head timeout are handled above.
  retry = true;
  const bool stalled = result == CURLE_ABORTED_BY_CALLBACK;
  return {ProbeResult::Kind::Failed, -1, false,
          stalled       ? "no data from the server"
          : status == 0 ? curl_easy_strerror(result)
                        : "the server's answer was not usable"};
}

}  // namespace

ProbeResult Probe(const RequestSettings& settings, curl_slist* headers, int maxRetries,
                  std::chrono::milliseconds retryBackoff, const std::atomic<bool>& cancelled) {
  for (int attempt = 0;; ++attempt) {
    bool retry = false;
    ProbeResult result = ProbeOnce(settings, headers, cancelled, retry);
    if (!retry) return result;
    // For example, with `maxRetries` 2 the third failure stops with "the first request failed 3
    // times: ...".
    if (attempt >= maxRetries) {
      result.reason = "the first request failed " + std::to_string(attempt + 1) + " times: " + result.reason;
      return result;
    }
    if (!WaitUnlessCancelled(RetryDelay(retryBackoff, attempt + 1), cancelled)) {
      return {ProbeResult::Kind::Cancelled, -1, false, ""};
    }
  }
}

}  // namespace corvelle::detail
