#include "aria2_secret_warning.h"

#include <algorithm>
#include <cctype>

namespace corvelle {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The host of an authority "user@host:port", without user and port; an IPv6 address keeps its brackets.
std::string_view HostOf(std::string_view authority) {
  // rfind keeps only what follows the last '@', even when the user info contains one.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
  }
  // Without a port, find returns npos and substr keeps the whole host. For example,
  // "host.example:6800" gives "host.example".
  return authority.substr(0, authority.find(':'));
}

bool IsThisMachine(const std::string& host) {
  if (host == "localhost" || host.ends_with(".localhost") || host == "[::1]") return true;
  // 127.0.0.0/8: four dotted numbers, the first 127.
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (const char c : host) {
    if (c == '.') {
      ++dots;
    } else if (!std::isdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return dots == 3;
}

}  // namespace

std::optional<std::string> SecretExposedTo(std::string_view rpcUrl, std::string_view secret) {
  constexpr std::string_view kPlain = "http://";
  if (secret.empty() || !Lower(rpcUrl.substr(0, kPlain.size())).starts_with(kPlain)) return std::nullopt;
  std::string_view rest = rpcUrl.substr(kPlain.size());
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const std::string host = Lower(HostOf(rest));
  if (IsThisMachine(host)) return std::nullopt;
  return host;
}

}  // namespace corvelle
