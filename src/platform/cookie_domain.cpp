#include "platform/cookie_domain.h"

#include <libpsl.h>

#include <algorithm>
#include <memory>
#include <string>

namespace corvelle::platform {
namespace {

struct PslFree {
  void operator()(psl_ctx_t* context) const { psl_free(context); }
};

// The system's list (kept current by Debian's publicsuffix package) when it can be read, else the copy
// built into the library. Neither changes while the process runs.
const psl_ctx_t* SuffixList() {
  static const std::unique_ptr<psl_ctx_t, PslFree> latest(psl_latest(nullptr));
  return latest ? latest.get() : psl_builtin();
}

}  // namespace

bool IsPublicSuffix(std::string_view domain) {
  const psl_ctx_t* list = SuffixList();
  // Without any list every name has to count as a suffix: refusing a Domain attribute only narrows a
  // cookie to its own host, while accepting one could hand it to every site under a suffix.
  if (list == nullptr) return true;
  const std::string name(domain);
  return psl_is_public_suffix2(list, name.c_str(), PSL_TYPE_ANY) != 0;
}

bool IsAddressLiteral(std::string_view host) {
  return host.find(':') != std::string_view::npos ||
         std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool DomainMatches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return !IsAddressLiteral(host) && host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

CookieDomain ClassifyCookieDomain(std::string_view host, std::string_view domain) {
  if (domain.empty() || !DomainMatches(host, domain)) return CookieDomain::kRefused;
  const bool publicSuffix = !IsAddressLiteral(domain) && IsPublicSuffix(domain);
  if (domain == host) {
    return IsAddressLiteral(domain) || publicSuffix ? CookieDomain::kHostOnly : CookieDomain::kDomain;
  }
  return publicSuffix ? CookieDomain::kRefused : CookieDomain::kDomain;
}

}  // namespace corvelle::platform
