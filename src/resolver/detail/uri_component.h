#pragma once

#include <string>
#include <string_view>

namespace corvelle::detail {

// A text as a browser's encodeURIComponent writes it: the UTF-8 bytes of each character as "%XY" with
// upper-case hex digits, but the letters, the digits and - _ . ! ~ * ' ( ) as they are. A lone
// surrogate, which the browser refuses, is written as U+FFFD; a NUL as "%00".
[[nodiscard]] std::string EncodeUriComponent(std::u16string_view text);

}  // namespace corvelle::detail
