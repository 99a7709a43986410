/*
 * Drives platform HTTP requests through three handles: session, connection and request.
 * OpenRequest parses the URL, reuses the connection while host and port stay the same, and opens a
 * request. SendBody then runs SendOnce, which applies pending options and default headers, sends
 * with retries and captures headers and cookies. In cookie modes 1 and 2, FollowRedirect then
 * walks the redirect chain itself. The body is read lazily into bodyBuffer within bodyLimit.
 * Cookies live in the session jar (mode 1) or in the platform store (mode 2). Abort state is
 * guarded by abortMutex and carried over to any new session handle.
 */
#include "http/http_session.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>

#include "http/detail/cookie_text.h"
#include "http/detail/header_block.h"
#include "http/detail/header_text.h"
#include "http/detail/redirect_location.h"
#include "platform/cookie_store.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace corvelle {

namespace {

namespace api = platform;

// Sent as the user agent when Open or SetUserAgent gets none.
constexpr std::string_view kDefaultUserAgent = "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)";
constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded";
// Resolve, connect, send and receive timeouts in milliseconds, in the order SetTimeouts takes
// them; each missing argument falls back to its entry.
constexpr int kDefaultTimeouts[4] = {10000, 15000, 120000, 300000};

// Buffer size at Open, and the starting capacity when no body length was announced.
constexpr std::size_t kInitialBodyBlock = 10240;
// Extra room added when an unannounced body outgrows the buffer.
constexpr std::size_t kUnknownLengthStep = 10240;
// Caps the first allocation for an announced length and each later step toward it; an announced 5
// MB body starts with 1 MB.
constexpr std::size_t kAnnouncedLengthStep = 1048576;
// bodyLength is a 32-bit count: no body past it can be held, whatever the limit says.
constexpr std::int64_t kLargestBody = INT_MAX;

// The platform reads the option from the address of this local 32-bit copy.
bool SetIntegerOption(api::HttpHandle handle, std::uint32_t option, std::uint32_t value) {
  return api::HttpSetOption(handle, option, &value, sizeof value);
}

// The header text the platform answers for `infoLevel`, or nothing when it has none.
std::optional<Text> QueryHeaderText(api::HttpHandle request, std::uint32_t infoLevel) {
  // A first call with no buffer only learns the size in bytes; a size of 0 means the platform has
  // no such header.
  std::size_t bytes = 0;
  static_cast<void>(api::HttpQueryHeaders(request, infoLevel, nullptr, bytes));
  if (bytes < 1) return std::nullopt;
  // Rounds an odd byte count up to whole UTF-16 units: 7 bytes gives 4 units, or 8 bytes.
  std::u16string buffer((bytes + 1) / 2, u'\0');
  std::size_t size = buffer.size() * sizeof(char16_t);
  if (!api::HttpQueryHeaders(request, infoLevel, buffer.data(), size)) return std::nullopt;
  return Utf16ToText(buffer);
}

// "http://" in front of anything that does not already start with an http or https scheme; a text of
// fewer than 8 bytes always gets it.
Text WithScheme(std::string_view url) {
  if (url.size() >= 8) {
    const Text head = ToLowerAscii(url.substr(0, 8));
    if (head == "https://" || head.starts_with("http://")) return Text(url);
  }
  return "http://" + Text(url);
}

}  // namespace

// Opens a session with the default agent, then sets the jar, cookie mode, automatic headers and
// timeouts to their starting values.
HttpSession::HttpSession() {
  Open();
  ResetDefaults();
}

// Closes the request, connection and session handles in that order.
HttpSession::~HttpSession() {
  Close();
}

// Copies settings, jar and scopes but no handles or response: the copy gets its own session.
HttpSession::HttpSession(const HttpSession& other)
    : url(other.url),
      scheme(other.scheme),
      isPost(other.isPost),
      autoHeaders(other.autoHeaders),
      cookieMode(other.cookieMode),
      cookieJar(other.cookieJar),
      cookieJarLength(other.cookieJarLength),
      noRedirects(other.noRedirects),
      proxyCredentialsPending(other.proxyCredentialsPending),
      proxyUser(other.proxyUser),
      proxyPassword(other.proxyPassword),
      ignoreCertErrorsPending(other.ignoreCertErrorsPending),
      jarScopes(other.jarScopes),
      bodyLimit(other.bodyLimit),
      requestDeadlineMs(other.requestDeadlineMs) {
  // Open applies the bodyLimit and requestDeadlineMs already copied above, but it resets timeouts
  // to the defaults, hence the next line.
  Open(other.userAgent);
  static_cast<void>(SetTimeouts(other.timeouts[0], other.timeouts[1], other.timeouts[2], other.timeouts[3]));
  if (!other.proxyName.empty()) {
    // SetProxy would take the pending credentials as new ones; keep the copied ones as they are.
    const WideText proxy = TextToUtf16(other.proxyName);
    const api::ProxyInfo info{api::kAccessTypeNamedProxy, proxy};
    // proxyName is only taken over when the platform accepted the proxy.
    if (api::HttpSetOption(sessionHandle, api::kOptionProxy, &info, sizeof info)) proxyName = other.proxyName;
  }
}

// Remembers the given agent (nullopt for the default) so a copy reopens with the same one; the new
// handle passes through SetSessionHandle so that a standing abort reaches it.
void HttpSession::Open(std::optional<std::string_view> agent) {
  if (sessionHandle != 0 || connectionHandle != 0 || requestHandle != 0 || bodyBuffer.Data() != nullptr) {
    Close();
  }
  userAgent = agent ? std::optional<Text>(Text(*agent)) : std::nullopt;
  SetSessionHandle(api::HttpOpen(TextToUtf16(agent.value_or(kDefaultUserAgent))));
  bodyBuffer.Release();
  static_cast<void>(bodyBuffer.Resize(kInitialBodyBlock));
  // Only the stored timeouts are reset here; ResetDefaults or SetTimeouts hands them to the
  // platform.
  std::copy(std::begin(kDefaultTimeouts), std::end(kDefaultTimeouts), std::begin(timeouts));
  ApplyLimits();
}

// The jar, cookie mode, autoHeaders and limits survive a Close; the URL, host, proxy, pending
// credentials and response do not.
void HttpSession::Close() {
  if (requestHandle != 0) api::HttpCloseHandle(requestHandle);
  if (connectionHandle != 0) api::HttpCloseHandle(connectionHandle);
  if (sessionHandle != 0) api::HttpCloseHandle(sessionHandle);
  bodyBuffer.Release();
  requestHandle = 0;
  connectionHandle = 0;
  SetSessionHandle(0);
  bodyLength = 0;
  contentLength = 0;
  port = 0;
  noRedirects = 0;
  proxyCredentialsPending = 0;
  responseHeaders.clear();
  proxyUser.clear();
  proxyPassword.clear();
  hostName.clear();
  url.clear();
  proxyName.clear();
}

void HttpSession::ResetDefaults() {
  autoHeaders = 1;
  cookieMode = 0;
  // Certificates are checked from the first request on; leniency is only for a caller who asks.
  ignoreCertErrorsPending = 0;
  // SetJar also drops every scope, so the empty jar holds no response cookies.
  SetJar(Text(detail::kEmptyJar));
  static_cast<void>(SetTimeouts());
}

void HttpSession::MergeResponseCookies(std::optional<int> keepOnEmpty) {
  // The scope check uses the scheme and host of the request that was last opened, which is the one
  // that got this response.
  const detail::ResponseSource source{scheme == static_cast<int>(api::kSchemeHttps), hostName};
  if (detail::MergeResponseCookies(cookieJar, jarScopes, detail::HeaderValues(responseHeaders, "Set-Cookie"),
                                   keepOnEmpty.value_or(0) == 1, source, aborted)) {
    cookieJarLength = static_cast<int>(cookieJar.size());
  }
}

// Hands each Set-Cookie value to the platform store for the current URL, attributes included.
void HttpSession::StoreResponseCookies(std::optional<int> keepOnEmpty) {
  const bool keep = keepOnEmpty.value_or(0) == 1;
  for (const std::string_view header : detail::HeaderValues(responseHeaders, "Set-Cookie")) {
    if (aborted.load()) return;
    const Text cookie = TrimLeadingSpaces(header);
    // With no ';', find gives npos and the whole value is the pair.
    const std::size_t pairEnd = std::min(cookie.find(';'), cookie.size());
    const std::string_view pair = std::string_view(cookie).substr(0, pairEnd);
    const std::size_t equals = pair.find('=');
    if (equals == Text::npos) continue;
    const std::string_view name = pair.substr(0, equals);
    const std::string_view value = pair.substr(equals + 1);
    // The attributes go along: the store keeps Path, Domain, expiry and Secure as a browser does.
    const std::string_view attributes = std::string_view(cookie).substr(pairEnd);
    // A deletion value passes only its attributes; with keep set, it is ignored.
    if (detail::IsDeletionMarker(pair)) {
      if (!keep) static_cast<void>(api::SetStoredCookie(url, name, attributes));
    } else if (!keep || !TrimSpaces(value).empty()) {
      static_cast<void>(api::SetStoredCookie(url, name, std::string_view(cookie).substr(equals + 1)));
    }
  }
}

bool HttpSession::SetSystemCookies(std::string_view cookies) {
  // Text spanning lines is refused outright, and pieces without '=' are skipped. The result says
  // only whether some pair was handed on, whatever the store answered.
  if (!detail::IsSingleLineText(cookies)) return false;
  bool handedOn = false;
  for (const Text& piece : SplitText(cookies, ";")) {
    const Text pair = TrimLeadingSpaces(piece);
    const std::size_t equals = pair.find('=');
    if (equals == Text::npos) continue;
    static_cast<void>(api::SetStoredCookie(url, std::string_view(pair).substr(0, equals),
                                           std::string_view(pair).substr(equals + 1)));
    handedOn = true;
  }
  return handedOn;
}

bool HttpSession::AttachJarCookies() {
  // A jar holding only the caller's cookies goes out whole, exactly as written.
  const Text cookies =
      jarScopes.empty() ? detail::JarContents(cookieJar, cookieJarLength)
                        : detail::VisibleJarCookies(cookieJar, jarScopes,
                                                    scheme == static_cast<int>(api::kSchemeHttps), hostName);
  // kHeaderAddOrReplace replaces any Cookie header already on the request.
  return AddHeaderText("Cookie:" + cookies, kHeaderAddOrReplace);
}

bool HttpSession::AttachSystemCookies() {
  const Text cookies = api::GetStoredCookies(url);
  // With nothing stored, no Cookie header is added and the result is false.
  if (cookies.empty()) return false;
  return AddHeaderText("Cookie:" + cookies, kHeaderAddOrReplace);
}

void HttpSession::AddDefaultHeaders(bool hasBody) {
  // kHeaderAddIfNew leaves any Accept or Content-Type the caller already set.
  static_cast<void>(AddHeaderText("Accept:*/*", kHeaderAddIfNew));
  // isPost comes from the last verb OpenRequest saw with autoHeaders on, so a form type is also
  // added when a body is present.
  if (isPost == 1 || hasBody) {
    static_cast<void>(AddHeaderText("Content-Type:" + Text(kFormContentType), kHeaderAddIfNew));
  }
}

void HttpSession::ApplyPendingOptions() {
  // Credentials that SetProxy held back because no request was open reach this request once, then
  // are forgotten.
  if (proxyCredentialsPending == 1) {
    static_cast<void>(SetTextOption(requestHandle, api::kOptionProxyUsername, proxyUser));
    static_cast<void>(SetTextOption(requestHandle, api::kOptionProxyPassword, proxyPassword));
    proxyCredentialsPending = 0;
    proxyUser.clear();
    proxyPassword.clear();
  }
  // In any cookie mode the platform does not follow redirects itself: FollowRedirect does, so each
  // hop's Set-Cookie values are captured.
  if (noRedirects == 1 || cookieMode > 0) {
    static_cast<void>(SetIntegerOption(requestHandle, api::kOptionDisableFeature, api::kDisableRedirects));
  }
  // Certificate leniency covers this one request and is then cleared.
  if (ignoreCertErrorsPending == 1) {
    static_cast<void>(
        SetIntegerOption(requestHandle, api::kOptionSecurityFlags, api::kSecurityIgnoreAllCertErrors));
    ignoreCertErrorsPending = 0;
  }
  // Platform cookie handling is switched off, and the jar or store cookies are attached by hand.
  if (cookieMode != 0) {
    static_cast<void>(SetIntegerOption(requestHandle, api::kOptionDisableFeature, api::kDisableCookies));
    if (cookieMode == 1) static_cast<void>(AttachJarCookies());
    if (cookieMode == 2) static_cast<void>(AttachSystemCookies());
  }
}

bool HttpSession::CaptureResponse(std::optional<int> keepOnEmpty) {
  // With no readable headers, contentLength becomes -1, so status queries are not cut short the
  // way a 0 would cut them.
  std::optional<Text> headers = QueryHeaderText(requestHandle, api::kQueryRawHeadersCrlf);
  if (!headers) {
    contentLength = -1;
    return false;
  }
  responseHeaders = std::move(*headers);
  // GetResponseBytes treats a negative length as unannounced and 0 as no body at all.
  contentLength = detail::AnnouncedLength(responseHeaders);
  if (cookieMode == 1) MergeResponseCookies(keepOnEmpty.value_or(0));
  if (cookieMode == 2) StoreResponseCookies(keepOnEmpty.value_or(0));
  return true;
}

bool HttpSession::FollowRedirect(int keepOnEmpty, int retries) {
  // A loop rather than a send calling back into itself: each hop replaces the request and the captured
  // response, so the caller finally sees the last response of the chain.
  bool opened = true;
  // Only in cookie modes, because otherwise the platform either follows redirects itself or was
  // told not to.
  while (cookieMode != 0 && noRedirects != 1) {
    const Text location = GetRedirectLocation(1);
    // A response with no Location ends the chain there.
    if (location.empty()) break;
    // A hop from https to plain http is not followed.
    if (scheme == static_cast<int>(api::kSchemeHttps) &&
        detail::StartsWithIgnoringCase(location, "http://")) {
      break;
    }
    // Pre-incremented: with kRedirectLimit of N, N hops are followed and the next one stops the
    // chain.
    if (++redirectCount > kRedirectLimit) break;
    // No method is passed, so each hop is a GET. OpenRequest leaves requestStale set on failure,
    // and Exchange reads that flag.
    if (!OpenRequest(std::nullopt, location)) {
      ForgetResponse();
      opened = false;
      break;
    }
    // Hops carry no body; a failed send ends the chain but still counts as opened.
    if (!SendOnce(nullptr, 0, keepOnEmpty, retries)) break;
  }
  // Whatever ended the chain, the next one starts counting afresh.
  redirectCount = 0;
  // False only when a hop's URL could not be opened.
  return opened;
}

api::HttpHandle HttpSession::SessionHandle(std::optional<api::HttpHandle> newHandle) {
  // Goes through SetSessionHandle so that a standing abort also reaches the new handle; the
  // connection and request setters below store the value without closing the old one.
  if (newHandle) SetSessionHandle(*newHandle);
  return sessionHandle;
}

api::HttpHandle HttpSession::ConnectionHandle(std::optional<api::HttpHandle> newHandle) {
  if (newHandle) connectionHandle = *newHandle;
  return connectionHandle;
}

api::HttpHandle HttpSession::RequestHandle(std::optional<api::HttpHandle> newHandle) {
  if (newHandle) requestHandle = *newHandle;
  return requestHandle;
}

void HttpSession::SetAutoHeaders(std::optional<int> on) {
  autoHeaders = on.value_or(1);
}

void HttpSession::SetCookieMode(std::optional<int> mode) {
  const int value = mode.value_or(1);
  // A missing value turns cookies on (mode 1); anything outside 0 to 2 turns them off, so
  // SetCookieMode(3) gives mode 0.
  cookieMode = value < 0 || value > 2 ? 0 : value;
}

// Unlike Open alone, this also empties the jar and resets the cookie mode and timeouts.
void HttpSession::Reopen(std::optional<std::string_view> agent) {
  Close();
  Open(agent);
  ResetDefaults();
}

bool HttpSession::OpenRequest(std::optional<std::string_view> method, std::string_view requestUrl) {
  if (sessionHandle == 0) return false;
  // Until this call succeeds, the request still open is the previous one: it must not go out again as
  // if it were the one asked for now.
  requestStale = true;
  // A method that is not an HTTP token is refused; an empty one means GET.
  if (method && !method->empty() && !detail::IsHttpToken(*method)) return false;
  // url is stored before parsing, so a failed parse still changes it.
  url = WithScheme(requestUrl);
  const WideText wideUrl = TextToUtf16(url);
  api::UrlComponents parts;
  if (!api::HttpCrackUrl(wideUrl, parts)) return false;
  // The previous response is dropped only once the new URL has parsed.
  ForgetResponse();
  if (requestHandle != 0) api::HttpCloseHandle(requestHandle);
  requestHandle = 0;

  const Text host = Utf16ToText(parts.hostName);
  // The connection is reused only for the same host and port; a failed connect leaves
  // connectionHandle at 0, so the next call connects anew.
  if (connectionHandle == 0 || host != hostName || parts.port != port) {
    if (connectionHandle != 0) api::HttpCloseHandle(connectionHandle);
    connectionHandle = api::HttpConnect(sessionHandle, parts.hostName, parts.port);
    if (connectionHandle == 0) return false;
    hostName = host;
    port = parts.port;
  }

  WideText verb = u"GET";
  if (method && !method->empty()) {
    const Text upper = ToUpperAscii(*method);
    // "post" becomes "POST" and sets isPost; with autoHeaders off, isPost keeps its value.
    if (autoHeaders == 1) isPost = upper == "POST" ? 1 : 0;
    verb = TextToUtf16(upper);
  }
  // A URL without a path ("http://host?x=1") still keeps its query behind the "/".
  std::u16string objectName = parts.urlPath.empty() ? std::u16string(u"/") : std::u16string(parts.urlPath);
  // extraInfo holds the query and fragment that follow the path.
  objectName.append(parts.extraInfo);

  scheme = static_cast<int>(parts.scheme);
  const std::uint32_t flags = parts.scheme == api::kSchemeHttps ? api::kFlagSecure : 0;
  requestHandle = api::HttpOpenRequest(connectionHandle, verb, objectName, flags);
  // The request is fresh again only when the platform opened it.
  requestStale = requestHandle == 0;
  return requestHandle != 0;
}

bool HttpSession::SendText(std::optional<std::string_view> body, std::optional<int> keepOnEmpty,
                           std::optional<int> retries) {
  // A missing body is sent as zero bytes.
  const std::string_view text = body.value_or(std::string_view());
  return SendBody(text.data(), text.size(), keepOnEmpty, retries);
}

bool HttpSession::SendBytes(std::optional<std::span<const std::uint8_t>> body, std::optional<int> keepOnEmpty,
                            std::optional<int> retries) {
  const std::span<const std::uint8_t> bytes = body.value_or(std::span<const std::uint8_t>());
  return SendBody(bytes.data(), bytes.size(), keepOnEmpty, retries);
}

Bytes HttpSession::GetResponseBytes() {
  // A contentLength of 0, either announced or left by ForgetResponse, means there is no body to
  // read.
  if (requestHandle == 0 || contentLength == 0) return {};
  // Read once; later calls copy from bodyBuffer. A body that read as 0 bytes is tried again on the
  // next call.
  if (bodyLength == 0) {
    // Capped at kLargestBody, so the total also fits bodyLength.
    const auto limit = static_cast<std::size_t>(std::min(bodyLimit, kLargestBody));
    const std::size_t announced = contentLength < 0 ? 0 : static_cast<std::size_t>(contentLength);
    std::size_t capacity = announced == 0 ? kInitialBodyBlock : std::min(announced, kAnnouncedLengthStep);
    if (!bodyBuffer.Resize(capacity)) return {};
    std::size_t total = 0;
    for (;;) {
      std::size_t available = 0;
      // When the platform reports a failure, a size overflow or a passed deadline drops the
      // response, while any other error keeps the bytes read so far.
      if (!api::HttpQueryDataAvailable(requestHandle, available)) {
        if (BodyFailed()) return DropResponse();
        break;
      }
      if (available < 1) break;
      // A body that passes the limit is no answer at all: a cut-short body must never pass for one.
      if (available > limit - total) return DropResponse();
      // Growth example for an announced 3 MB (3145728): at needed 1048577 there is more than a
      // step left, so capacity becomes 2097153; at needed 2097154 only 1048574 remains, so
      // capacity becomes 3145728. Unannounced, needed 10241 gives max(20481, 20480) = 20481.
      const std::size_t needed = total + available;
      if (needed > bodyBuffer.Capacity()) {
        if (announced == 0 || needed > announced) {
          // Unannounced (or overrun) lengths grow geometrically so a long body is not copied over and
          // over again.
          capacity = std::max(needed + kUnknownLengthStep, bodyBuffer.Capacity() * 2);
        } else if (announced - needed > kAnnouncedLengthStep) {
          capacity = needed + kAnnouncedLengthStep;
        } else {
          capacity = announced;
        }
        // Never grows past the limit; a failed resize ends reading with what is already held.
        if (!bodyBuffer.Resize(std::min(capacity, limit))) break;
      }
      std::size_t read = 0;
      // Reads as much as the free capacity takes, which can be more than the bytes reported
      // available.
      if (!api::HttpReadData(requestHandle, bodyBuffer.Data() + total, bodyBuffer.Capacity() - total, read)) {
        if (BodyFailed()) return DropResponse();
        break;
      }
      if (read == 0) break;
      total += read;
    }
    // Fits because total stays within limit, which is at most INT_MAX.
    bodyLength = static_cast<int>(total);
  }
  Bytes body;
  // The caller gets a copy; bodyBuffer keeps the body for later calls.
  body.reserve(static_cast<std::size_t>(bodyLength));
  detail::PrefaultForWriting(body.data(), body.capacity());
  body.assign(bodyBuffer.Data(), bodyBuffer.Data() + bodyLength);
  return body;
}

Text HttpSession::GetResponseText() {
  // BytesToText converts the raw bytes, while GetResponseTextUtf8 below decodes them as UTF-8.
  return BytesToText(GetResponseBytes());
}

Text HttpSession::GetResponseTextUtf8() {
  const Bytes body = GetResponseBytes();
  return Utf8ToText(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

int HttpSession::GetStatusCode() {
  // Answers 0 when no request is open or contentLength is 0; Exchange counts that as no response
  // and tries again.
  if (requestHandle == 0 || contentLength == 0) return 0;
  const std::optional<Text> status = QueryHeaderText(requestHandle, api::kQueryStatusCode);
  return status ? TextToInt(*status) : 0;
}

Text HttpSession::GetStatusText() {
  if (requestHandle == 0 || contentLength == 0) return {};
  return QueryHeaderText(requestHandle, api::kQueryStatusText).value_or(Text());
}

Text HttpSession::GetResponseHeaders() const {
  return responseHeaders;
}

Text HttpSession::GetResponseHeader(std::string_view name) const {
  const std::optional<std::string_view> value = detail::FirstHeaderValue(responseHeaders, name);
  // Only the first header of that name counts, with its leading spaces trimmed.
  return value ? TrimLeadingSpaces(*value) : Text();
}

Text HttpSession::GetResponseCookies() const {
  return detail::LiveResponseCookies(responseHeaders);
}

Text HttpSession::GetResponseCookie(std::string_view name) const {
  return detail::ResponseCookieValue(responseHeaders, name);
}

Text HttpSession::GetRedirectLocation(std::optional<int> absolute) const {
  Text location = detail::LocationValue(responseHeaders);
  // Unless absolute is 1, the value comes back exactly as the server sent it.
  if (absolute.value_or(0) != 1) return location;
  return detail::AbsoluteLocation(location, scheme == static_cast<int>(api::kSchemeHttps), hostName, port,
                                  url);
}

bool HttpSession::SetTimeouts(std::optional<int> resolveMs, std::optional<int> connectMs,
                              std::optional<int> sendMs, std::optional<int> receiveMs) {
  if (sessionHandle == 0) return false;
  // The values are kept in timeouts so that a copy can apply the same ones.
  timeouts[0] = resolveMs.value_or(kDefaultTimeouts[0]);
  timeouts[1] = connectMs.value_or(kDefaultTimeouts[1]);
  timeouts[2] = sendMs.value_or(kDefaultTimeouts[2]);
  timeouts[3] = receiveMs.value_or(kDefaultTimeouts[3]);
  return api::HttpSetTimeouts(sessionHandle, timeouts[0], timeouts[1], timeouts[2], timeouts[3]);
}

bool HttpSession::SetProxy(std::optional<std::string_view> proxy, std::optional<std::string_view> user,
                           std::optional<std::string_view> password) {
  if (sessionHandle == 0) return false;
  const std::string_view proxyText = proxy.value_or(std::string_view());
  // An empty proxy means a direct connection; any pending credentials stay as they are.
  if (proxyText.empty()) {
    const api::ProxyInfo direct{api::kAccessTypeNoProxy, {}};
    proxyName.clear();
    return api::HttpSetOption(sessionHandle, api::kOptionProxy, &direct, sizeof direct);
  }
  const std::string_view userText = user.value_or(std::string_view());
  const std::string_view passwordText = password.value_or(std::string_view());
  // With a request open, the credentials go straight onto it; otherwise ApplyPendingOptions sets
  // them on the next send.
  if (requestHandle != 0) {
    static_cast<void>(SetTextOption(requestHandle, api::kOptionProxyUsername, userText));
    static_cast<void>(SetTextOption(requestHandle, api::kOptionProxyPassword, passwordText));
  } else {
    proxyCredentialsPending = 1;
    proxyUser = userText;
    proxyPassword = passwordText;
  }
  const WideText wideProxy = TextToUtf16(proxyText);
  const api::ProxyInfo named{api::kAccessTypeNamedProxy, wideProxy};
  proxyName = proxyText;
  return api::HttpSetOption(sessionHandle, api::kOptionProxy, &named, sizeof named);
}

bool HttpSession::SetCredentials(std::string_view user, std::string_view password, std::optional<int> target,
                                 std::optional<int> authScheme) {
  // Credentials belong to a request, so one must already be open.
  if (requestHandle == 0) return false;
  return api::HttpSetCredentials(requestHandle,
                                 static_cast<std::uint32_t>(target.value_or(api::kAuthTargetServer)),
                                 static_cast<std::uint32_t>(authScheme.value_or(api::kAuthSchemeBasic)),
                                 TextToUtf16(user), TextToUtf16(password));
}

bool HttpSession::SetOption(std::optional<int> selector, std::uint32_t option, std::uint32_t value,
                            std::size_t size) {
  const int which = selector.value_or(0);
  // Selector 1 picks the connection, 2 the request, and anything else the session.
  const api::HttpHandle handle = which == 1 ? connectionHandle : which == 2 ? requestHandle : sessionHandle;
  if (handle == 0) return false;
  // The value lives in a 32-bit integer here; a larger size would let the platform read past it.
  if (size > sizeof value) return false;
  return api::HttpSetOption(handle, option, &value, size);
}

void HttpSession::SetFollowRedirects(std::optional<int> follow) {
  // No argument means follow. An even number turns following off: 2 gives noRedirects 1, while 3
  // gives 0.
  noRedirects = follow && (*follow & 1) == 0 ? 1 : 0;
}

void HttpSession::SetBodyLimit(std::int64_t bytes) {
  // 0 or less means no limit beyond kLargestBody, and 5000000000 is also cut down to kLargestBody.
  bodyLimit = bytes < 1 ? kLargestBody : std::min(bytes, kLargestBody);
  ApplyLimits();
}

void HttpSession::SetRequestDeadline(int milliseconds) {
  // A negative deadline becomes 0, which BodyFailed treats as no deadline.
  requestDeadlineMs = std::max(milliseconds, 0);
  ApplyLimits();
}

bool HttpSession::SetHeader(std::string_view name, std::string_view value,
                            std::optional<std::uint32_t> flags) {
  if (requestHandle == 0 || name.empty()) return false;
  // A name or value spanning lines is refused, so it cannot add headers of its own.
  if (!detail::IsSingleLineText(name) || !detail::IsSingleLineText(value)) return false;
  // With cookie mode 0, a hand-written Cookie header switches off the platform's cookie handling
  // for this request, so it goes out as written.
  if (cookieMode == 0 && ToLowerAscii(name) == "cookie") {
    static_cast<void>(SetIntegerOption(requestHandle, api::kOptionDisableFeature, api::kDisableCookies));
  }
  return AddHeaderText(Text(name) + ":" + Text(value), flags.value_or(kHeaderAddOrReplace));
}

bool HttpSession::AddHeaderLines(std::string_view lines, std::optional<std::uint32_t> flags) {
  if (requestHandle == 0 || lines.empty() || !detail::IsHeaderLinesText(lines)) return false;
  // FindText answers -1 when no "cookie:" appears in any case.
  if (cookieMode == 0 && FindText(lines, "cookie:", 1, CaseMode::Insensitive) != -1) {
    static_cast<void>(SetIntegerOption(requestHandle, api::kOptionDisableFeature, api::kDisableCookies));
  }
  return AddHeaderText(lines, flags.value_or(kHeaderAddOrReplace));
}

bool HttpSession::RemoveHeader(std::string_view name) {
  if (requestHandle == 0 || name.empty() || !detail::IsSingleLineText(name)) return false;
  if (cookieMode == 0 && ToLowerAscii(name) == "cookie") {
    static_cast<void>(SetIntegerOption(requestHandle, api::kOptionDisableFeature, api::kDisableCookies));
  }
  // A name with an empty value and kHeaderReplace is how the header is taken off the request.
  return AddHeaderText(Text(name) + ":", kHeaderReplace);
}

bool HttpSession::SetRequestCookies(std::string_view cookies) {
  // Mode 1 merges the cookies into the jar and mode 2 into the platform store; neither needs an
  // open request.
  if (cookieMode == 1) return MergeJarCookies(cookies);
  if (cookieMode == 2) return SetSystemCookies(cookies);
  if (requestHandle == 0) return false;
  static_cast<void>(SetIntegerOption(requestHandle, api::kOptionDisableFeature, api::kDisableCookies));
  return SetHeader("Cookie", cookies);
}

bool HttpSession::SetUserAgent(std::optional<std::string_view> value) {
  return SetHeader("User-Agent", value.value_or(kDefaultUserAgent));
}

bool HttpSession::SetReferer(std::optional<std::string_view> value) {
  // With no value, the current request URL is sent.
  return SetHeader("Referer", value.value_or(std::string_view(url)));
}

bool HttpSession::SetOrigin(std::optional<std::string_view> value) {
  return SetHeader("Origin", value.value_or(std::string_view(url)));
}

bool HttpSession::SetAccept(std::optional<std::string_view> value) {
  return SetHeader("Accept", value.value_or("*/*"));
}

bool HttpSession::SetAcceptLanguage(std::optional<std::string_view> value) {
  return SetHeader("Accept-Language", value.value_or("zh-cn"));
}

bool HttpSession::SetContentType(std::optional<std::string_view> value) {
  return SetHeader("Content-Type", value.value_or(kFormContentType));
}

bool HttpSession::SetAjaxHeader() {
  return SetHeader("x-requested-with", "XMLHttpRequest");
}

bool HttpSession::SetForwardedFor(std::string_view address) {
  if (requestHandle == 0 || !detail::IsSingleLineText(address)) return false;
  const Text value(address);
  // The same address goes out in all four headers.
  return AddHeaderText(
      "X-Forwarded-For:" + value + "\r\nCLIENT_IP:" + value + "\r\nVIA:" + value + "\r\nREMOTE_ADDR:" + value,
      kHeaderAddOrReplace);
}

void HttpSession::ApplyLimits() {
  // Called from Open and from each limit setter, so every new session carries the current limits.
  if (sessionHandle == 0) return;
  // The platform stops taking body bytes at the same limit, so not even its read-ahead passes it.
  static_cast<void>(
      SetIntegerOption(sessionHandle, api::kOptionBodyLimit, static_cast<std::uint32_t>(bodyLimit)));
  static_cast<void>(SetIntegerOption(sessionHandle, api::kOptionRequestDeadline,
                                     static_cast<std::uint32_t>(requestDeadlineMs)));
}

bool HttpSession::BodyFailed() const {
  const std::uint32_t code = api::HttpGetLastError();
  // A size overflow always counts as a failure. A timeout counts only once the deadline has run
  // out since requestStart, which SendOnce sets before the first attempt.
  if (code == api::kErrorBodySizeOverflow) return true;
  return code == api::kErrorTimeout && requestDeadlineMs > 0 &&
         std::chrono::steady_clock::now() - requestStart >= std::chrono::milliseconds(requestDeadlineMs);
}

Bytes HttpSession::DropResponse() {
  ForgetResponse();
  return {};
}

Text HttpSession::CookieJar(std::optional<std::string_view> newJar) {
  // Without an argument this reads the jar; with one, it replaces the jar.
  if (!newJar) return detail::JarContents(cookieJar, cookieJarLength);
  // The jar goes out as a Cookie header line: a refused text leaves it alone and answers empty.
  if (!detail::IsSingleLineText(*newJar)) return {};
  // Replacing the jar drops every scope, so all its cookies become the caller's; the text is
  // returned exactly as given.
  SetJar(detail::NormaliseJar(*newJar));
  return Text(*newJar);
}

Text HttpSession::GetJarCookie(std::string_view name, std::optional<int> withName) const {
  if (name.empty()) return {};
  // Relies on the jar's "; a=1; b=2; " form. For "b": the entry is at 5, the name starts at 7, the
  // value at 9 and the ';' at 10, giving "b=2" with the name or "2" without.
  const std::size_t entry = detail::FindFrom(cookieJar, "; " + Text(name) + "=");
  if (entry == Text::npos) return {};
  const std::size_t nameStart = entry + 2;
  const std::size_t valueStart = nameStart + name.size() + 1;
  const std::size_t end = detail::FindFrom(cookieJar, ";", nameStart + name.size());
  if (end == Text::npos) return {};
  if (withName.value_or(0) == 1) return cookieJar.substr(nameStart, end - nameStart);
  return cookieJar.substr(valueStart, end - valueStart);
}

bool HttpSession::MergeJarCookies(std::string_view cookies) {
  if (!detail::IsSingleLineText(cookies)) return false;
  bool changed = false;
  for (const Text& piece : SplitText(cookies, ";")) {
    const Text pair = TrimLeadingSpaces(piece);
    const std::size_t equals = pair.find('=');
    if (equals == Text::npos) continue;
    // Pieces without '=' have been skipped already; a merged pair loses any scope it had taken
    // from a response.
    if (detail::MergeCallerPair(cookieJar, pair)) {
      // The caller's cookie now: it goes wherever the caller sends requests.
      jarScopes.erase(pair.substr(0, equals));
      changed = true;
    }
  }
  if (changed) cookieJarLength = static_cast<int>(cookieJar.size());
  return changed;
}

bool HttpSession::RemoveJarCookies(std::string_view names) {
  bool removed = false;
  for (const Text& piece : SplitText(names, ";")) {
    const Text name = TrimLeadingSpaces(piece);
    // Anything from '=' on is ignored, so "a; b=1" removes a and b; with no '=' the whole piece is
    // the name.
    const Text bare = name.substr(0, name.find('='));
    if (detail::RemoveJarEntry(cookieJar, bare)) {
      jarScopes.erase(bare);
      removed = true;
    }
  }
  if (removed) cookieJarLength = static_cast<int>(cookieJar.size());
  return removed;
}

bool HttpSession::Get(std::string_view requestUrl, std::optional<std::string_view> cookies,
                      std::optional<std::string_view> headerLines, std::optional<std::string_view> proxy,
                      std::optional<int> attempts) {
  // Exchange tries up to 5 times unless attempts says otherwise.
  return Exchange("GET", requestUrl, nullptr, 0, cookies, headerLines, proxy, attempts);
}

bool HttpSession::PostText(std::string_view requestUrl, std::string_view body,
                           std::optional<std::string_view> cookies,
                           std::optional<std::string_view> headerLines, std::optional<std::string_view> proxy,
                           std::optional<int> attempts) {
  return Exchange("POST", requestUrl, body.data(), body.size(), cookies, headerLines, proxy, attempts);
}

bool HttpSession::PostBytes(std::string_view requestUrl, const Bytes& body,
                            std::optional<std::string_view> cookies,
                            std::optional<std::string_view> headerLines,
                            std::optional<std::string_view> proxy, std::optional<int> attempts) {
  return Exchange("POST", requestUrl, body.data(), body.size(), cookies, headerLines, proxy, attempts);
}

bool HttpSession::SendBody(const void* body, std::size_t length, std::optional<int> keepOnEmpty,
                           std::optional<int> retries) {
  // Keeping on empty defaults to on here, while the merge and store default to off when called
  // directly. No retries means one attempt.
  const int keep = keepOnEmpty.value_or(1);
  const int retryCount = retries.value_or(0);
  if (!SendOnce(body, length, keep, retryCount)) return false;
  // Redirects are followed only after the first send went through.
  return FollowRedirect(keep, retryCount);
}

bool HttpSession::SendOnce(const void* body, std::size_t length, int keepOnEmpty, int retries) {
  // Refuses a request that failed to open and any send after Abort.
  if (requestHandle == 0 || requestStale || aborted.load()) return false;
  ApplyPendingOptions();
  if (autoHeaders == 1) AddDefaultHeaders(length > 0);
  bool received = false;
  // Set once before the attempts, so the deadline spans every retry and the body read.
  requestStart = std::chrono::steady_clock::now();
  // Makes retries + 1 attempts; counting in long long keeps a retries of INT_MAX from overflowing,
  // and a negative value makes no attempt at all.
  for (long long attempt = 0; attempt <= static_cast<long long>(retries) && !received; ++attempt) {
    received = api::HttpSendRequest(requestHandle, body, length) && api::HttpReceiveResponse(requestHandle);
    if (!received) {
      const std::uint32_t code = api::HttpGetLastError();
      // Only failures to connect are retried; any other error fails at once.
      if (code != api::kErrorCannotConnect && code != api::kErrorConnectionError) return false;
    }
  }
  if (!received) return false;
  // A send counts as done even if the headers cannot be read; CaptureResponse then leaves
  // contentLength at -1.
  static_cast<void>(CaptureResponse(keepOnEmpty));
  return true;
}

void HttpSession::ForgetResponse() {
  // bodyBuffer keeps its bytes, but with bodyLength at 0 the next GetResponseBytes reads anew.
  bodyLength = 0;
  contentLength = 0;
  responseHeaders.clear();
}

bool HttpSession::AddHeaderText(std::string_view header, std::uint32_t flags) {
  return api::HttpAddRequestHeaders(requestHandle, TextToUtf16(header), flags);
}

bool HttpSession::SetTextOption(api::HttpHandle handle, std::uint32_t option, std::string_view value) {
  // An empty value is passed with size 0; any other value is sized with its terminating NUL.
  if (value.empty()) return api::HttpSetOption(handle, option, u"", 0);
  const WideText wide = TextToUtf16(value);
  return api::HttpSetOption(handle, option, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
}

bool HttpSession::Exchange(std::string_view method, std::string_view requestUrl, const void* body,
                           std::size_t length, std::optional<std::string_view> cookies,
                           std::optional<std::string_view> headerLines, std::optional<std::string_view> proxy,
                           std::optional<int> attempts) {
  int status = 0;
  // Each attempt reopens the request and sets the proxy, headers and cookies again, because the
  // earlier request was used up.
  for (int attempt = 1; attempt <= attempts.value_or(5); ++attempt) {
    if (proxy) static_cast<void>(SetProxy(*proxy));
    // A URL that cannot be opened leaves the previous request open; sending that would deliver this
    // body to the previous endpoint.
    if (!OpenRequest(method, requestUrl)) return false;
    if (headerLines) static_cast<void>(AddHeaderLines(*headerLines));
    if (cookies) static_cast<void>(SetRequestCookies(*cookies));
    static_cast<void>(SendBody(body, length, std::nullopt, std::nullopt));
    // A redirect target that could not be opened, or an abort, will not go better on another try.
    if (requestStale || aborted.load()) return false;
    status = GetStatusCode();
    // Status 0 (no response), 504 and 407 are tried again; with 407 every time, 5 attempts run and
    // the result is false.
    if (status >= 1 && status != 504 && status != 407) break;
  }
  // The status is that of the last hop FollowRedirect reached, and only 200, 301 or 302 counts as
  // success.
  return status == 200 || status == 301 || status == 302;
}

void HttpSession::Abort() {
  // Shares abortMutex with SetSessionHandle, so a handle installed at the same moment is either
  // aborted here or aborts itself there.
  const std::lock_guard lock(abortMutex);
  aborted.store(true);
  if (sessionHandle != 0) static_cast<void>(api::HttpAbort(sessionHandle));
}

void HttpSession::ClearAbort() {
  const std::lock_guard lock(abortMutex);
  aborted.store(false);
  // Clears the platform's abort too, so the session can send again.
  if (sessionHandle != 0) static_cast<void>(api::HttpClearAbort(sessionHandle));
}

void HttpSession::SetSessionHandle(api::HttpHandle handle) {
  const std::lock_guard lock(abortMutex);
  sessionHandle = handle;
  // A session reopened while an abort stands is aborted too: the abort belongs to this object.
  if (handle != 0 && aborted.load()) static_cast<void>(api::HttpAbort(handle));
}

void HttpSession::SetJar(Text jar) {
  // Every scope goes with the old jar, so each cookie in the new text counts as the caller's.
  jarScopes.clear();
  cookieJar = std::move(jar);
  cookieJarLength = static_cast<int>(cookieJar.size());
}

}  // namespace corvelle
