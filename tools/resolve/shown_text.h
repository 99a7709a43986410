#pragma once

#include <string>
#include <string_view>

namespace corvelle {

// UTF-8 text fit to be written to a terminal or a tab-separated line: every control character (C0,
// DEL and the C1 range) becomes U+FFFD, so that text from a link list or a server can neither start a
// line or field of its own nor send the terminal an escape sequence.
[[nodiscard]] std::string ShownText(std::string_view utf8);

}  // namespace corvelle
