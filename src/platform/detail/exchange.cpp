/*
 * Runs one HTTP exchange for a request handle, redirect chain included, on the connection's
 * CurlTransfer. SendRequest resolves the request's options against its connection and session,
 * fixes one deadline and starts the first hop. ReceiveResponse then waits for each hop's head,
 * stores its cookies and checks the announced body size. For a followed redirect it builds the
 * next Hop and starts it on the same transfer. QueryAvailable and ReadBody read the final body. A
 * connection has one transfer, and activeRequest names the request it serves; a request that is no
 * longer that one, or whose session was aborted, is cancelled.
 */
#include "platform/detail/exchange.h"

#include <charconv>
#include <ctime>

#include "platform/detail/response_head.h"
#include "platform/detail/url_parts.h"

namespace corvelle::platform::detail {
namespace {

// The most redirects one ReceiveResponse follows; the eleventh redirect response fails the
// exchange with kErrorRedirectFailed.
constexpr int kMaxRedirects = 10;

// Where one hop of an exchange goes.
struct Hop {
  bool secure = false;
  std::string host;
  std::uint16_t port = 0;
  std::string target;
  std::string method;
  // Whether request.body goes out on this hop; a redirect that turns the method into GET clears
  // it.
  bool withBody = false;
  // False after such a redirect, so the caller's Content-Type and Content-Length headers are left
  // off the later hops.
  bool keepContentType = true;
};

// The options one exchange runs with, resolved from the request, its connection and its session. A
// zero deadline sets none, and a zero body limit refuses no announced length.
struct Effective {
  std::uint32_t disabled = 0;
  std::uint32_t securityFlags = 0;
  std::uint32_t requestDeadlineMs = 0;
  std::uint32_t bodyLimit = 0;
  bool useProxy = false;
  std::string proxy;
  std::string proxyUser;
  std::string proxyPassword;
};

// Returns the first engaged optional in request, connection, session order, else the unset session
// one. For example, own unset, connection 5000 and session 0 give 5000.
template <typename T>
const std::optional<T>& FirstSet(const std::optional<T>& a, const std::optional<T>& b,
                                 const std::optional<T>& c) {
  return a ? a : (b ? b : c);
}

Effective EffectiveOptions(const RequestObject& request) {
  const HandleOptions& own = request.options;
  const HandleOptions& connection = request.connection->options;
  const HandleOptions& session = request.connection->session->options;
  Effective effective;
  // Disabled features add up: a bit set at any level stays off, and no level can turn it back on.
  effective.disabled = own.disabledFeatures | connection.disabledFeatures | session.disabledFeatures;
  effective.securityFlags =
      FirstSet(own.securityFlags, connection.securityFlags, session.securityFlags).value_or(0);
  effective.requestDeadlineMs =
      FirstSet(own.requestDeadlineMs, connection.requestDeadlineMs, session.requestDeadlineMs).value_or(0);
  effective.bodyLimit = FirstSet(own.bodyLimit, connection.bodyLimit, session.bodyLimit).value_or(0);
  // The access type and proxy name come together from the first level that set an access type. So
  // a request that chose no proxy hides a named proxy set on its session.
  const HandleOptions& proxySource =
      own.proxyAccessType ? own : (connection.proxyAccessType ? connection : session);
  effective.useProxy = proxySource.proxyAccessType.value_or(kAccessTypeNoProxy) == kAccessTypeNamedProxy &&
                       !proxySource.proxy.empty();
  effective.proxy = proxySource.proxy;
  effective.proxyUser = FirstSet(own.proxyUser, connection.proxyUser, session.proxyUser).value_or("");
  effective.proxyPassword =
      FirstSet(own.proxyPassword, connection.proxyPassword, session.proxyPassword).value_or("");
  return effective;
}

// Brackets an IPv6 literal for a URL: "::1" becomes "[::1]". A host already bracketed, or a name
// without colons, is left as it is.
std::string HostForUrl(const std::string& host) {
  return host.find(':') != std::string::npos && !host.starts_with("[") ? "[" + host + "]" : host;
}

std::string UrlOf(const Hop& hop) {
  return std::string(hop.secure ? "https://" : "http://") + HostForUrl(hop.host) + ":" +
         std::to_string(hop.port) + hop.target;
}

// Same host, port and scheme as the request was opened for; basic authentication is sent only when
// this holds.
bool HopMatchesOrigin(const Hop& hop, const RequestObject& request) {
  return hop.host == request.connection->host && hop.port == request.connection->port &&
         hop.secure == request.secure;
}

// Only host and port count here, so a hop that changes nothing but the scheme still carries the
// caller's credential headers.
bool HopLeavesHost(const Hop& hop, const RequestObject& request) {
  return hop.host != request.connection->host || hop.port != request.connection->port;
}

// Credentials the caller put on the request as headers are meant for the server it was opened for.
bool IsCredentialHeader(std::string_view name) {
  return EqualsNoCase(name, "Authorization") || EqualsNoCase(name, "Cookie") ||
         EqualsNoCase(name, "Proxy-Authorization");
}

// Turns one hop into transfer settings: URL, method, body, header lines, proxy, credentials, TLS
// checks, timeouts and limits. setup.body points at request.body rather than holding a copy of it.
TransferSetup BuildSetup(const RequestObject& request, const Hop& hop, const Effective& options) {
  const SessionObject& session = *request.connection->session;
  TransferSetup setup;
  setup.url = UrlOf(hop);
  setup.method = hop.method;
  setup.body = hop.withBody ? &request.body : nullptr;
  std::string jarCookies;
  if ((options.disabled & kDisableCookies) == 0) {
    // Jar cookies are looked up by this hop's URL, so each hop of a redirect chain gets the
    // cookies for the host it goes to.
    jarCookies = session.cookies.CookiesFor(setup.url, {}, std::time(nullptr));
  }
  bool cookieSent = false;
  const bool leftHost = HopLeavesHost(hop, request);
  const RequestHeaders& headers = request.headers;
  // Caller headers go out in the order they were added, less those dropped for a method change or
  // for a change of host.
  for (const auto& field : headers.Fields()) {
    if (!hop.keepContentType &&
        (EqualsNoCase(field.name, "Content-Type") || EqualsNoCase(field.name, "Content-Length"))) {
      continue;
    }
    if (leftHost && IsCredentialHeader(field.name)) {
      continue;
    }
    std::string value = field.value;
    // Jar cookies join the first caller Cookie header that survives, so "a=1" with jar "b=2" goes
    // out as "Cookie: a=1; b=2". When no Cookie header survives, they get a Cookie line of their
    // own after the loop.
    if (EqualsNoCase(field.name, "Cookie") && !jarCookies.empty() && !cookieSent) {
      value += value.empty() ? jarCookies : "; " + jarCookies;
      cookieSent = true;
    }
    // libcurl sends "Name;" as a header with an empty value; "Name:" would remove the header instead.
    setup.headerLines.push_back(value.empty() ? field.name + ";" : field.name + ": " + value);
  }
  if (!jarCookies.empty() && !cookieSent) {
    setup.headerLines.push_back("Cookie: " + jarCookies);
  }
  // libcurl's own defaults that nobody asked for stay off the wire.
  if (!headers.Has("Accept")) {
    setup.headerLines.emplace_back("Accept:");
  }
  if (!headers.Has("Expect")) {
    setup.headerLines.emplace_back("Expect:");
  }
  // With a body going out, an empty Content-Type line keeps libcurl from adding one when the
  // caller gave none or a method change dropped theirs.
  if (hop.withBody && (!hop.keepContentType || !headers.Has("Content-Type"))) {
    setup.headerLines.emplace_back("Content-Type:");
  }
  // The session's user agent is used only when the caller set no User-Agent header.
  if (!headers.Has("User-Agent")) {
    setup.userAgent = session.userAgent;
  }
  setup.useProxy = options.useProxy;
  setup.proxy = options.proxy;
  setup.proxyUser = options.proxyUser;
  setup.proxyPassword = options.proxyPassword;
  // Server credentials go to the server they were given for, never to a host a redirect points at.
  setup.basicAuth = request.basicAuth && HopMatchesOrigin(hop, request);
  setup.user = request.user;
  setup.password = request.password;
  setup.verifyPeer = (options.securityFlags & 0x2300) == 0;  // unknown CA, wrong usage, date invalid
  setup.verifyHost = (options.securityFlags & 0x1000) == 0;  // name mismatch
  setup.connectTimeoutMs = session.connectTimeoutMs;
  // The resolve time is added into the connect limit only when both are limited. Connect 60000 and
  // resolve 5000 give 65000, while a connect limit of 0 stays unlimited.
  if (session.connectTimeoutMs > 0 && session.resolveTimeoutMs > 0) {
    setup.connectTimeoutMs += session.resolveTimeoutMs;
  }
  setup.sendTimeoutMs = session.sendTimeoutMs;
  setup.receiveTimeoutMs = session.receiveTimeoutMs;
  // The transfer watches the session's own flag, so HttpAbort from another thread reaches a wait
  // already in progress.
  setup.abortFlag = &session.aborted;
  setup.deadline = request.deadline;
  setup.bodyLimit = options.bodyLimit;
  return setup;
}

// Reuses the connection's transfer, making it on first use, and claims it for this request before
// starting, so the destructor and OwnsTransfer know whom it serves. Returns once the request is
// sent, or the first error.
std::uint32_t StartHop(RequestObject& request, const Hop& hop, const Effective& options) {
  ConnectionObject& connection = *request.connection;
  if (!connection.transfer) {
    connection.transfer = CurlTransfer::Create();
    if (!connection.transfer) {
      return kErrorInternal;
    }
  }
  connection.activeRequest = request.self;
  if (const std::uint32_t error = connection.transfer->Start(BuildSetup(request, hop, options)); error != 0) {
    return error;
  }
  return connection.transfer->WaitUntilSent();
}

bool SessionAborted(const RequestObject& request) {
  return request.connection->session->aborted.load();
}

// Every Set-Cookie value of the head goes into the session jar against the hop's URL, all with one
// timestamp.
void StoreCookies(RequestObject& request, const std::string& url, std::string_view head) {
  const std::time_t now = std::time(nullptr);
  for (const std::string_view value : HeaderValues(head, "Set-Cookie")) {
    // A head of thousands of cookies takes a while; an abort should not have to wait for all of them.
    if (SessionAborted(request)) {
      return;
    }
    request.connection->session->cookies.Set(url, value, CookieJar::EmptyValue::kKeep, now);
  }
}

// Reads the leading digits of the status code; an empty or non-numeric code gives 0, which no
// later check treats as special.
int StatusNumber(const std::string& code) {
  int status = 0;
  std::from_chars(code.data(), code.data() + code.size(), status);
  return status;
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A body announced past the limit is refused with its head, before a byte of it is taken. Responses
// that never have a body may announce any length.
bool AnnouncesBodyPast(std::string_view head, std::string_view method, int status, std::uint32_t limit) {
  // A zero limit turns the check off. A missing or non-numeric Content-Length makes from_chars
  // fail with invalid_argument and is let through. With limit 1000, "Content-Length: 5000" is
  // refused.
  if (limit == 0 || method == "HEAD" || status == 204 || status == 304) {
    return false;
  }
  const std::string length = HeaderValue(head, "Content-Length");
  std::uint64_t announced = 0;
  const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), announced);
  // A length too large to read is past any limit.
  return (error == std::errc::result_out_of_range) || (error == std::errc() && announced > limit);
}

// The hop SendRequest starts; ReceiveResponse rebuilds the same one so its redirects begin from
// it. A POST counts as having a body even when it is empty.
Hop FirstHop(const RequestObject& request) {
  Hop hop;
  hop.secure = request.secure;
  hop.host = request.connection->host;
  hop.port = request.connection->port;
  hop.target = request.target;
  hop.method = request.method;
  hop.withBody = !request.body.empty() || request.method == "POST";
  return hop;
}

// Marks the request failed, so later receive, query and read calls get kErrorIncorrectHandleState,
// and passes the error through.
std::uint32_t Fail(RequestObject& request, std::uint32_t error) {
  request.state = RequestObject::State::kFailed;
  return error;
}

// False once another request on the same connection has started its own exchange and taken over
// the transfer.
bool OwnsTransfer(const RequestObject& request) {
  return request.connection->transfer && request.connection->activeRequest == request.self;
}

}  // namespace

// Only the request the transfer serves may stop it. activeRequest is reset so no later request
// takes the transfer for its own.
RequestObject::~RequestObject() {
  if (connection && connection->transfer && connection->activeRequest == self) {
    // A connection that stays open is worth keeping alive for its next request; one closing with this
    // request has no next request to wait for.
    if (connection->closing) {
      connection->transfer->Abort();
    } else {
      connection->transfer->Discard();
    }
    connection->activeRequest = 0;
  }
}

// Records the body (none when body is null) and clears the previous response, so a resend starts
// clean. It fixes one deadline for all hops and body reads, then starts the first hop; on success
// the state becomes kSent.
std::uint32_t SendRequest(RequestObject& request, const void* body, std::size_t length) {
  request.body.assign(static_cast<const char*>(body), body != nullptr ? length : 0);
  request.head.clear();
  request.statusCode.clear();
  request.statusText.clear();
  if (SessionAborted(request)) {
    return Fail(request, kErrorOperationCancelled);
  }
  const Effective options = EffectiveOptions(request);
  request.deadline = options.requestDeadlineMs > 0 ? std::chrono::steady_clock::now() +
                                                         std::chrono::milliseconds(options.requestDeadlineMs)
                                                   : std::chrono::steady_clock::time_point::max();
  if (const std::uint32_t error = StartHop(request, FirstHop(request), options); error != 0) {
    return Fail(request, error);
  }
  request.state = RequestObject::State::kSent;
  return 0;
}

// Options are resolved again here, so a change made between send and receive applies to the body
// limit and to redirects. Each pass waits for one hop's head and publishes it as the current
// response, so the loop ends with the response the caller sees.
std::uint32_t ReceiveResponse(RequestObject& request) {
  if (request.state != RequestObject::State::kSent) {
    return kErrorIncorrectHandleState;
  }
  if (!OwnsTransfer(request) || SessionAborted(request)) {
    return Fail(request, kErrorOperationCancelled);
  }
  const Effective options = EffectiveOptions(request);
  Hop hop = FirstHop(request);
  for (int redirects = 0;; ++redirects) {
    CurlTransfer& transfer = *request.connection->transfer;
    if (const std::uint32_t error = transfer.WaitForHead(); error != 0) {
      return Fail(request, error);
    }
    request.head = transfer.HeadBlock();
    StatusLine statusLine = ParseStatusLine(request.head);
    request.statusCode = std::move(statusLine.code);
    request.statusText = std::move(statusLine.text);
    const std::string url = UrlOf(hop);
    // Cookies are stored before the redirect decision so the next hop already sends any that the
    // redirect set.
    if ((options.disabled & kDisableCookies) == 0) {
      StoreCookies(request, url, request.head);
    }
    const int status = StatusNumber(request.statusCode);
    if (AnnouncesBodyPast(request.head, hop.method, status, options.bodyLimit)) {
      return Fail(request, kErrorBodySizeOverflow);
    }
    // A status that is not a redirect, disabled redirects or a redirect without Location ends the
    // chain; that response becomes the answer.
    if ((options.disabled & kDisableRedirects) != 0 || !IsRedirect(status)) {
      break;
    }
    const std::string location = HeaderValue(request.head, "Location");
    if (location.empty()) {
      break;
    }
    // The Location is resolved against the current hop's URL, so relative locations work; a result
    // that is empty or cannot be split fails the exchange.
    const std::string next = EscapeForWire(ResolveReference(url, location));
    UrlPieces<char> pieces;
    if (next.empty() || SplitUrl(next, pieces) != CrackResult::kOk) {
      return Fail(request, kErrorRedirectFailed);
    }
    if (hop.secure && !pieces.secure) {
      break;  // never from https down to http: the redirect itself is the answer
    }
    if (redirects + 1 > kMaxRedirects) {
      return Fail(request, kErrorRedirectFailed);
    }
    // 303 turns anything but HEAD into GET; 301 and 302 do so only for POST; 307 and 308 keep the
    // method and body.
    const bool becomesGet =
        (status == 303 && hop.method != "HEAD") || ((status == 301 || status == 302) && hop.method == "POST");
    hop.secure = pieces.secure;
    hop.host = std::string(pieces.host);
    hop.port = pieces.port;
    // An empty path becomes "/", and the query part follows unchanged.
    hop.target = std::string(pieces.path.empty() ? "/" : pieces.path) + std::string(pieces.extra);
    if (becomesGet) {
      hop.method = "GET";
      hop.withBody = false;
      hop.keepContentType = false;
    }
    // The finished hop's response is dropped before the same transfer starts the next hop.
    transfer.Discard();
    if (const std::uint32_t error = StartHop(request, hop, options); error != 0) {
      return Fail(request, error);
    }
  }
  request.state = RequestObject::State::kReceived;
  return 0;
}

// available is zeroed first, so a refusal never leaves a stale count. State, ownership and abort
// are checked before the transfer is asked.
std::uint32_t QueryAvailable(RequestObject& request, std::size_t& available) {
  available = 0;
  if (request.state != RequestObject::State::kReceived) {
    return kErrorIncorrectHandleState;
  }
  if (!OwnsTransfer(request) || SessionAborted(request)) {
    return kErrorOperationCancelled;
  }
  return request.connection->transfer->Available(available);
}

std::uint32_t ReadBody(RequestObject& request, void* buffer, std::size_t size, std::size_t& read) {
  read = 0;
  std::size_t available = 0;
  if (const std::uint32_t error = QueryAvailable(request, available); error != 0) {
    return error;
  }
  // QueryAvailable is called for its checks: a wrong state, a lost transfer or an abort refuses
  // the read. The byte count comes from the transfer's Read.
  read = request.connection->transfer->Read(buffer, size);
  return 0;
}

}  // namespace corvelle::platform::detail
