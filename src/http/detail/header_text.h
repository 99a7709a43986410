#pragma once

#include <string_view>

// What a caller may hand to the request side: every text ends up inside a request line or a header
// line, and a line break or NUL inside it would end that line early and let the rest pass for lines
// of its own.
namespace corvelle::detail {

// No CR, LF or NUL: fits inside one header line (a name, a value, a cookie text).
[[nodiscard]] bool IsSingleLineText(std::string_view text);

// Complete header lines separated by CRLF: no NUL, and every CR and LF part of a CRLF pair.
[[nodiscard]] bool IsHeaderLinesText(std::string_view lines);

// A non-empty HTTP token ("GET", "PROPFIND"): what a request method may be.
[[nodiscard]] bool IsHttpToken(std::string_view text);

}  // namespace corvelle::detail
