/*
 * Builds an aria2.addUri JSON-RPC body from a DownloadJob and POSTs it with an HttpSession that
 * has short timeouts and follows no redirect. A string "result" in the reply becomes the gid;
 * otherwise the error text names a redirect status, aria2's own error.message, or the bare status,
 * in that order. An optional SessionAbortSlot watch lets another thread end the wait.
 */
#include "download/aria2_client.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "download/clean_file_name.h"
#include "http/http_session.h"
#include "http/session_abort_slot.h"
#include "json/json_document.h"
#include "text/encoding.h"

namespace corvelle {
namespace {

constexpr std::size_t kMd5Digits = 32;
// aria2 answers at once or not at all; a peer that accepts and then says nothing must not hold the
// command for the session's default five minutes.
constexpr int kResolveMs = 10000;
constexpr int kConnectMs = 10000;
constexpr int kSendMs = 30000;
constexpr int kReceiveMs = 30000;

bool IsMd5(std::string_view text) {
  return text.size() == kMd5Digits &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

JsonDocument Utf8String(const JsonDocument& maker, std::string_view utf8) {
  return maker.NewStringW(Utf8ToUtf16(utf8));
}

// The request body: {"jsonrpc":"2.0","id":"corvelle","method":"aria2.addUri","params":[...]}.
std::string AddUriRequest(const DownloadJob& job, const std::string& secret) {
  JsonDocument request;
  (void)request.Load({}, false);
  (void)request.SetString("jsonrpc", "2.0");
  (void)request.SetString("id", "corvelle");
  (void)request.SetString("method", "aria2.addUri");

  JsonDocument params = request.NewArray();
  // aria2 takes the secret as a first parameter "token:<secret>"; with no secret the URI list is
  // the first parameter.
  if (!secret.empty()) (void)params.Append({}, Utf8String(request, "token:" + secret));
  JsonDocument uris = request.NewArray();
  (void)uris.Append({}, Utf8String(request, job.url));
  (void)params.Append({}, uris);

  JsonDocument options = request.NewObject();
  (void)options.SetMember({}, "out", Utf8String(request, CleanFileName(job.fileName)));
  JsonDocument headers = request.NewArray();
  for (const std::string& line : job.headers) (void)headers.Append({}, Utf8String(request, line));
  (void)options.SetMember({}, "header", headers);
  // A checksum goes out only for exactly 32 hex digits, lowercased, so an upper-case digest still
  // becomes "md5=" plus lower-case hex; anything else sends no checksum.
  if (IsMd5(job.expectedMd5))
    (void)options.SetMember({}, "checksum", Utf8String(request, "md5=" + Lower(job.expectedMd5)));
  (void)params.Append({}, options);
  (void)request.SetMember({}, "params", params);
  // ToTextW gives UTF-16; the body goes out as UTF-8.
  return Utf16ToUtf8(request.ToTextW());
}

}  // namespace

Aria2Client::Aria2Client(std::string rpcUrl, std::string secret)
    : rpcUrl_(std::move(rpcUrl)), secret_(std::move(secret)) {}

Aria2Result Aria2Client::AddUri(const DownloadJob& job, SessionAbortSlot* abort) const {
  Aria2Result result;
  HttpSession session;
  std::optional<SessionAbortSlot::Watch> watch;
  // The watch stays in scope until return, covering both the send and the reading of the reply.
  if (abort != nullptr) watch.emplace(*abort, session);
  session.SetTimeouts(kResolveMs, kConnectMs, kSendMs, kReceiveMs);
  session.SetRequestDeadline(kSendMs);  // the whole hand-off, however aria2 trickles its answer
  // The secret goes to the address the user gave and nowhere else: a redirect is an answer, not a way.
  session.SetFollowRedirects(0);
  if (!session.OpenRequest("POST", rpcUrl_)) {
    result.error = "not a usable aria2 address: " + rpcUrl_;
    return result;
  }
  session.SetContentType("application/json");
  session.SendText(AddUriRequest(job, secret_));
  const int status = session.GetStatusCode();
  // Status 0 is treated as no answer at all, and the body is not read.
  if (status == 0) {
    result.error = "no answer from aria2 at " + rpcUrl_;
    return result;
  }
  const Bytes body = session.GetResponseBytes();
  JsonDocument reply;
  const bool parsed =
      reply.Load({}, false) &&
      reply.ParseW(Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(body.data()), body.size())));
  // Only a string result counts: aria2 answers addUri with the new download's gid there.
  if (parsed && reply.GetKindW(u"result") == static_cast<std::int32_t>(NodeKind::String)) {
    result.gid = Utf16ToUtf8(reply.GetStringW(u"result"));
    // An empty gid is still a failure and falls through to the error texts.
    result.ok = !result.gid.empty();
  }
  if (result.ok) return result;
  // A 3xx comes back as is because redirects are off, so it is named before any error body is
  // looked at.
  if (status >= 300 && status < 400) {
    result.error = "aria2 at " + rpcUrl_ + " answered with a redirect (status " + std::to_string(status) +
                   "), which is not followed";
  } else if (parsed && reply.ExistsW(u"error.message")) {
    result.error = "aria2 refused the download: " + Utf16ToUtf8(reply.GetStringW(u"error.message"));
  } else {
    result.error = "aria2 at " + rpcUrl_ + " answered status " + std::to_string(status) + " without a result";
  }
  return result;
}

}  // namespace corvelle
