/*
 * Wraps the platform HTTP layer for tests: free helpers convert text to UTF-16 and read header
 * values, and Client holds one session, at most one connection and at most one open request. Open
 * reuses the connection while host and port stay the same, Finish sends the open request and
 * gathers status, head and body into a Response, and Fetch chains the two with optional extra
 * headers. Callers must call Open before Finish, because Finish works on whatever request_ Open
 * left behind.
 */
#include "platform/client.h"

#include <charconv>
#include <vector>

#include "text/encoding.h"

namespace corvelle::platform::testing {

std::u16string Wide(std::string_view ascii) {
  // The conversion ends a text at its first NUL; tests that hand the layer a NUL keep it.
  std::u16string wide;
  // Converts the text one NUL-free piece at a time and puts each NUL back by hand; for "a\0b" it
  // converts "a", appends u'\0', drops "a\0" and converts "b".
  for (;;) {
    const std::size_t nul = ascii.find('\0');
    wide += Utf8ToUtf16(ascii.substr(0, nul));
    // When no NUL is left, substr(0, npos) was the whole remainder, so the result is complete.
    if (nul == std::string_view::npos) return wide;
    wide += u'\0';
    ascii.remove_prefix(nul + 1);
  }
}

std::string QueryText(HttpHandle request, std::uint32_t infoLevel) {
  std::size_t bytes = 0;
  // The first call passes no buffer only to learn the size; success here, or any error other than
  // an insufficient buffer, means there is no value to read.
  if (HttpQueryHeaders(request, infoLevel, nullptr, bytes) ||
      HttpGetLastError() != kErrorInsufficientBuffer) {
    return {};
  }
  // The size is in bytes, so the buffer holds bytes / 2 UTF-16 units.
  std::vector<char16_t> buffer(bytes / sizeof(char16_t));
  if (!HttpQueryHeaders(request, infoLevel, buffer.data(), bytes)) {
    return {};
  }
  return Utf16ToUtf8(std::u16string_view(buffer.data(), bytes / sizeof(char16_t)));
}

// The session opened here lives as long as the Client; every connection and request hangs off it.
Client::Client(std::u16string_view userAgent) : session_(HttpOpen(userAgent)) {}

Client::~Client() {
  // A zero handle means nothing is open, so only real handles are closed, and the request goes
  // before the connection it was opened on.
  if (request_ != 0) {
    HttpCloseHandle(request_);
  }
  if (connection_ != 0) {
    HttpCloseHandle(connection_);
  }
  HttpCloseHandle(session_);
}

void Client::SetShortTimeouts(int ms) {
  HttpSetTimeouts(session_, ms, ms, ms, ms);
}

HttpHandle Client::Open(std::string_view method, std::string_view url) {
  // HttpCrackUrl works on this local wide copy, so the host name is copied into host_ below before
  // the copy goes away.
  const std::u16string wideUrl = Wide(url);
  UrlComponents parts;
  // A URL that cannot be parsed returns 0 and leaves the previous request and connection as they
  // were.
  if (!HttpCrackUrl(wideUrl, parts)) {
    return 0;
  }
  if (request_ != 0) {
    HttpCloseHandle(request_);
    request_ = 0;
  }
  // Only a change of host or port opens a new connection; two URLs on the same origin share one.
  if (connection_ == 0 || host_ != parts.hostName || port_ != parts.port) {
    if (connection_ != 0) {
      HttpCloseHandle(connection_);
    }
    host_ = std::u16string(parts.hostName);
    port_ = parts.port;
    connection_ = HttpConnect(session_, host_, port_);
  }
  // The request object is the path plus any query, so "/final?q=1" is sent whole.
  std::u16string object = std::u16string(parts.urlPath) + std::u16string(parts.extraInfo);
  request_ =
      HttpOpenRequest(connection_, Wide(method), object, parts.scheme == kSchemeHttps ? kFlagSecure : 0);
  return request_;
}

Response Client::Finish(std::string_view body, bool readBody) {
  Response response;
  response.sent = HttpSendRequest(request_, body.data(), body.size());
  if (!response.sent) {
    response.error = HttpGetLastError();
    return response;
  }
  response.received = HttpReceiveResponse(request_);
  if (!response.received) {
    response.error = HttpGetLastError();
    return response;
  }
  const std::string code = QueryText(request_, kQueryStatusCode);
  // from_chars leaves status untouched when the status text is not a number.
  std::from_chars(code.data(), code.data() + code.size(), response.status);
  response.statusText = QueryText(request_, kQueryStatusText);
  response.head = QueryText(request_, kQueryRawHeadersCrlf);
  // With readBody false the body stays unread and bodyComplete stays as the Response default.
  if (!readBody) {
    return response;
  }
  for (;;) {
    std::size_t available = 0;
    if (!HttpQueryDataAvailable(request_, available)) {
      response.error = HttpGetLastError();
      return response;
    }
    // Zero bytes available marks the end of the body; only then is the body called complete.
    if (available == 0) {
      response.bodyComplete = true;
      return response;
    }
    std::string chunk(available, '\0');
    std::size_t read = 0;
    if (!HttpReadData(request_, chunk.data(), chunk.size(), read)) {
      response.error = HttpGetLastError();
      return response;
    }
    // Only the bytes actually read are kept, which can be fewer than the chunk that was allocated.
    response.body.append(chunk, 0, read);
  }
}

Response Client::Fetch(std::string_view method, std::string_view url, std::string_view headerLines,
                       std::string_view body) {
  // A failed Open yields a Response carrying nothing but the layer's last error.
  if (Open(method, url) == 0) {
    Response failed;
    failed.error = HttpGetLastError();
    return failed;
  }
  if (!headerLines.empty()) {
    // The headers go in as add-or-replace, and the result of that call is not checked.
    HttpAddRequestHeaders(request_, Wide(headerLines), kAddHeaderAdd | kAddHeaderReplace);
  }
  return Finish(body);
}

}  // namespace corvelle::platform::testing
