#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvelle {

// A speed as curl's and aria2's --limit-rate take it: bytes a second, or with a K or M suffix (either
// case) kibibytes or mebibytes a second. 0 means no limit. Nothing for anything else.
[[nodiscard]] std::optional<std::int64_t> ReadRate(std::string_view text);

}  // namespace corvelle
