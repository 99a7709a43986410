#pragma once

#include <string_view>

// Which hosts a cookie's domain covers, shared by every cookie jar of the program. Hosts and domains
// are lower case, without a leading dot.
namespace corvelle::platform {

// True when `domain` is a public suffix such as "com" or "co.uk", under which anyone may register
// names: no cookie may be scoped to it. Names the list does not know count as suffixes when they have
// a single label ("localhost", "internal"). Safe from several threads.
[[nodiscard]] bool IsPublicSuffix(std::string_view domain);

// True for an IPv4 or IPv6 address: an address has no domains above it.
[[nodiscard]] bool IsAddressLiteral(std::string_view host);

// True when a cookie for `domain` may go to `host`: the host itself, or a name under the domain.
[[nodiscard]] bool DomainMatches(std::string_view host, std::string_view domain);

// What a Domain attribute (leading dot already removed) makes of a cookie set by `host`.
enum class CookieDomain {
  kRefused,   // the domain does not cover the host, or is a public suffix above it
  kHostOnly,  // the host named itself and has no domain to share (an address, or a suffix of its own)
  kDomain,    // the cookie goes to the domain and every name under it
};
[[nodiscard]] CookieDomain ClassifyCookieDomain(std::string_view host, std::string_view domain);

}  // namespace corvelle::platform
