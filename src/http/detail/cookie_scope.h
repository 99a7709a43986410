#pragma once

#include <optional>
#include <string_view>

#include "text/text_types.h"

// Where a cookie the session's jar took from a response may go back to. A cookie goes only to the host
// that set it (or, with a Domain attribute, to that domain), and a cookie that came over https, or
// carried Secure, never goes over plain http: the scheme that set it is the one it keeps.
namespace corvelle::detail {

struct CookieScope {
  Text domain;  // lower case; the setting host for a host-only cookie
  bool hostOnly = true;
  bool httpsOnly = false;
};

// The scope of the cookie in Set-Cookie value `setCookie` ("name=value; Domain=...; Secure") received
// over https or http from `host`; empty when the cookie has to be refused: Secure over plain http, or
// a Domain that does not cover the host or is a public suffix.
[[nodiscard]] std::optional<CookieScope> ResponseCookieScope(std::string_view setCookie, bool https,
                                                             std::string_view host);

// True when a cookie of `scope` may go with a request over https or http to `host`.
[[nodiscard]] bool ScopeAdmits(const CookieScope& scope, bool https, std::string_view host);

}  // namespace corvelle::detail
