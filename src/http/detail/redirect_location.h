#pragma once

#include <string_view>

#include "text/text_types.h"

// Where a response's Location header points, made absolute the way the session resolves it.
namespace corvelle::detail {

// The trimmed Location value of a raw header block; empty when there is none.
[[nodiscard]] Text LocationValue(std::string_view headers);

// `location` made absolute against the request it answered: a root-relative one gets the scheme
// (https when `secure`), host and port (always written out); an http or https URL stays as it is; any
// other is resolved against the directory of `url`.
[[nodiscard]] Text AbsoluteLocation(std::string_view location, bool secure, std::string_view host, int port,
                                    std::string_view url);

}  // namespace corvelle::detail
