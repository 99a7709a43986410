#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvelle {

// The host the aria2 secret would travel to unencrypted: `rpcUrl` is plain HTTP, the secret is not
// empty and the host is not this machine (localhost, 127.0.0.0/8, ::1). Nothing when the secret is
// safe, or stays on this machine anyway.
[[nodiscard]] std::optional<std::string> SecretExposedTo(std::string_view rpcUrl, std::string_view secret);

}  // namespace corvelle
