#pragma once

#include <atomic>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http/detail/cookie_scope.h"
#include "text/text_types.h"

// The session's jar text ("; a=1; b=2; ") together with the scopes of the cookies it took from
// responses. Cookies the caller wrote have no scope and go wherever the caller sends requests.
namespace corvelle::detail {

// Scopes by cookie name; a name without an entry is the caller's.
using JarScopes = std::unordered_map<Text, CookieScope>;

// At most this many bytes of name and value a cookie, and this many cookies a domain, as browsers keep.
inline constexpr std::size_t kMaxJarCookieBytes = 4096;
inline constexpr std::size_t kMaxJarCookiesPerDomain = 150;

// Where a response came from.
struct ResponseSource {
  bool https = false;
  std::string_view host;
};

// Merges the cookies of `setCookies` (Set-Cookie values, in header order) received from `source`: new
// cookies are appended, known ones replaced in place, deletion values remove them; with keepOnEmpty an
// empty or deletion value leaves a stored cookie alone. A cookie is skipped when its scope is refused,
// when it passes kMaxJarCookieBytes, when it holds CR, LF or NUL, or when it would replace or delete a
// cookie the source could not see. A domain's oldest cookie makes room past kMaxJarCookiesPerDomain.
// The jar is split once and written once, so a merge costs the size of jar and response together.
// Stops between two cookies once `aborted` is raised. True when the jar changed.
bool MergeResponseCookies(Text& jar, JarScopes& scopes, const std::vector<std::string_view>& setCookies,
                          bool keepOnEmpty, const ResponseSource& source, const std::atomic<bool>& aborted);

// The jar's cookies that may go with a request over https or http to `host`, "a=1; b=2", in jar order.
[[nodiscard]] Text VisibleJarCookies(std::string_view jar, const JarScopes& scopes, bool https,
                                     std::string_view host);

}  // namespace corvelle::detail
