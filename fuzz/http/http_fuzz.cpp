// Arbitrary bytes through the response side of the HTTP layer, without a socket: the header block
// readers of both layers, the recorded content length, the Set-Cookie merge into the session's jar text
// (with the scopes that keep each cookie with its host) and into the platform's scoped jar, the
// response cookie readers, redirect location resolution and URL cracking.
//
//   http_fuzz -max_total_time=900 /tmp/http-corpus
//
// The input is a header block as the platform layer hands it on; a byte 0xFF (never part of code page
// 936 text) may split off a request URL in front of it, else a fixed https URL is the request's.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <string_view>

#include "http/detail/cookie_text.h"
#include "http/detail/header_block.h"
#include "http/detail/header_text.h"
#include "http/detail/jar_merge.h"
#include "http/detail/redirect_location.h"
#include "platform/detail/cookie_jar.h"
#include "platform/detail/response_head.h"
#include "platform/detail/url_parts.h"
#include "text/encoding.h"

namespace {

namespace http = corvelle::detail;
namespace platform = corvelle::platform::detail;

constexpr std::string_view kDefaultUrl = "https://pan.example.com:8443/s/1abc?x=1";
constexpr std::time_t kNow = 1700000000;
// A host no fuzzed URL is likely to name: cookies of any other host must never be visible to it.
constexpr std::string_view kStranger = "192.0.2.1";

// A broken invariant is a finding: libFuzzer keeps the input that caused it.
void Require(bool holds) {
  if (!holds) std::abort();
}

void CrackUrl(std::string_view url) {
  platform::UrlPieces<char> pieces;
  if (platform::SplitUrl(url, pieces) == platform::CrackResult::kOk) {
    Require(!pieces.host.empty() && pieces.port != 0);
    Require(pieces.path.empty() || pieces.path.front() == '/');
  }
  const corvelle::WideText wide = corvelle::TextToUtf16(url);
  platform::UrlPieces<char16_t> widePieces;
  static_cast<void>(platform::SplitUrl(wide, widePieces));
  const std::string escaped = platform::EscapeForWire(url);
  for (const char c : escaped) {
    const auto byte = static_cast<unsigned char>(c);
    Require(byte > 0x20 && byte < 0x7F);
  }
  static_cast<void>(platform::RemoveDotSegments(url));
}

void PlatformSide(std::string_view url, std::string_view head) {
  static_cast<void>(platform::ParseStatusLine(head));
  platform::CookieJar jar;
  for (const std::string_view value : platform::HeaderValues(head, "Set-Cookie")) {
    static_cast<void>(platform::ParseCookieDate(value));
    static_cast<void>(jar.Set(url, value, platform::CookieJar::EmptyValue::kKeep, kNow));
    static_cast<void>(jar.Set(url, value, platform::CookieJar::EmptyValue::kRemove, kNow));
  }
  Require(http::IsSingleLineText(jar.CookiesFor(url, {}, kNow)));
  platform::UrlPieces<char> pieces;
  if (platform::SplitUrl(url, pieces) == platform::CrackResult::kOk && pieces.host != kStranger) {
    Require(jar.CookiesFor("http://" + std::string(kStranger) + "/", {}, kNow).empty());
  }
  const std::string location = platform::HeaderValue(head, "Location");
  const std::string next = platform::ResolveReference(url, location);
  if (!next.empty()) CrackUrl(platform::EscapeForWire(next));
}

// The jar of cookie mode 1: the response merged twice (the second time replacing what the first set),
// once keeping stored cookies on empty values and once not.
void ScopedJar(bool cracked, const platform::UrlPieces<char>& pieces, std::string_view head) {
  const std::atomic<bool> notAborted{false};
  const http::ResponseSource source{cracked && pieces.secure, cracked ? pieces.host : std::string_view()};
  const std::vector<std::string_view> setCookies = http::HeaderValues(head, "Set-Cookie");
  for (const bool keep : {false, true}) {
    corvelle::Text jar(http::kEmptyJar);
    http::JarScopes scopes;
    for (int round = 0; round < 2; ++round) {
      static_cast<void>(http::MergeResponseCookies(jar, scopes, setCookies, keep, source, notAborted));
    }
    // The jar keeps its frame and never holds anything that could end its Cookie header line.
    Require(jar.starts_with(http::kEmptyJar) && jar.ends_with(http::kEmptyJar));
    Require(http::IsSingleLineText(jar));
    static_cast<void>(http::JarContents(jar, static_cast<int>(jar.size())));
    std::map<corvelle::Text, std::size_t> perDomain;
    for (const auto& [name, scope] : scopes) {
      Require(name.size() <= http::kMaxJarCookieBytes);
      Require(++perDomain[scope.domain] <= http::kMaxJarCookiesPerDomain);
    }
    // Every cookie here came from a response: none of them may reach an unrelated host, and one that
    // came over https never goes over http.
    if (source.host != kStranger) Require(http::VisibleJarCookies(jar, scopes, true, kStranger).empty());
    if (source.https) Require(http::VisibleJarCookies(jar, scopes, false, source.host).empty());
  }
}

void SessionSide(std::string_view url, std::string_view head) {
  static_cast<void>(http::AnnouncedLength(head));
  static_cast<void>(http::LiveResponseCookies(head));
  for (const corvelle::Text& pair : http::SetCookiePairs(head)) {
    static_cast<void>(http::ResponseCookieValue(head, pair.substr(0, pair.find('='))));
  }
  platform::UrlPieces<char> pieces;
  const bool cracked = platform::SplitUrl(url, pieces) == platform::CrackResult::kOk;
  ScopedJar(cracked, pieces, head);
  const corvelle::Text location = http::LocationValue(head);
  const corvelle::Text absolute =
      http::AbsoluteLocation(location, cracked && pieces.secure, cracked ? pieces.host : std::string_view(),
                             cracked ? pieces.port : 0, url);
  Require(location.empty() == absolute.empty());
  CrackUrl(absolute);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\xFF');
  const std::string_view url = split == std::string_view::npos ? kDefaultUrl : input.substr(0, split);
  const std::string_view head = split == std::string_view::npos ? input : input.substr(split + 1);
  CrackUrl(url);
  PlatformSide(url, head);
  SessionSide(url, head);
  return 0;
}
