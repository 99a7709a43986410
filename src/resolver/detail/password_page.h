#pragma once

#include <string_view>

namespace corvelle::detail {

// Whether the answer to a share link was the service's password form rather than the share page: the
// link led (itself, or by a redirect followed or not) to the "/share/init" address, or the page asks
// for the extraction code. The page is service text as it came off the wire.
[[nodiscard]] bool IsPasswordPage(std::string_view page, std::string_view finalUrl,
                                  std::string_view redirectTarget);

}  // namespace corvelle::detail
