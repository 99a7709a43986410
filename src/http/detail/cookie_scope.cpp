/*
 * Turns a Set-Cookie value and the request it came on into the scope the cookie is kept with, then
 * checks each later request against that scope; hosts are lowercased on both sides, so matching
 * ignores ASCII case.
 */
#include "http/detail/cookie_scope.h"

#include "platform/cookie_domain.h"
#include "text/text_ops.h"

namespace corvelle::detail {

std::optional<CookieScope> ResponseCookieScope(std::string_view setCookie, bool https,
                                               std::string_view host) {
  const Text origin = ToLowerAscii(host);
  Text domain;
  bool secure = false;
  // Scanning from the first ';' skips the name=value part; a cookie without attributes leaves this
  // npos and gets the host-only scope.
  std::size_t at = setCookie.find(';');
  while (at != std::string_view::npos) {
    const std::size_t next = setCookie.find(';', at + 1);
    const std::string_view attribute =
        setCookie.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
    const std::size_t equals = attribute.find('=');
    // An attribute without '=', such as Secure, yields its whole text as the key.
    const Text key = ToLowerAscii(TrimSpaces(attribute.substr(0, equals)));
    if (key == "secure") {
      secure = true;
    } else if (key == "domain" && equals != std::string_view::npos) {
      const Text value = TrimSpaces(attribute.substr(equals + 1));
      // The last Domain attribute wins, as in a browser; an empty one is ignored.
      if (!value.empty()) domain = ToLowerAscii(value.front() == '.' ? value.substr(1) : value);
    }
    at = next;
  }
  if (secure && !https) return std::nullopt;
  // Any cookie received over https is kept https-only, whether it carried Secure or not.
  CookieScope scope{origin, true, secure || https};
  if (domain.empty()) return scope;
  switch (platform::ClassifyCookieDomain(origin, domain)) {
    case platform::CookieDomain::kRefused:
      return std::nullopt;
    case platform::CookieDomain::kHostOnly:
      return scope;
    case platform::CookieDomain::kDomain:
      return CookieScope{domain, false, scope.httpsOnly};
  }
  return std::nullopt;
}

bool ScopeAdmits(const CookieScope& scope, bool https, std::string_view host) {
  if (scope.httpsOnly && !https) return false;
  const Text target = ToLowerAscii(host);
  return scope.hostOnly ? target == scope.domain : platform::DomainMatches(target, scope.domain);
}

}  // namespace corvelle::detail
