#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvelle {

// The longest file name the engine makes. The partial file, its control file and the control file's
// replacement carry a suffix of up to 14 bytes (".part.json.tmp"), and all must fit the file system's 255.
inline constexpr std::size_t kMaxFileNameBytes = 241;
// The name used when nothing usable is left of the listed one.
inline constexpr std::string_view kFallbackFileName = "download";

// A file name as the service listed it (code page 936, hostile) turned into a UTF-8 name that can only
// land directly inside a folder: NUL and control characters dropped, path separators and the "." and
// ".." components they delimit removed, leading dots and surrounding spaces trimmed, at most
// kMaxFileNameBytes bytes (cut before the extension, on a character boundary), never empty.
[[nodiscard]] std::string CleanFileName(std::string_view listedName);

// `name` with " (n)" before its extension ("a.txt", 2 -> "a (2).txt"), cut to kMaxFileNameBytes as
// CleanFileName cuts. n = 0 answers the name itself.
[[nodiscard]] std::string NumberedFileName(const std::string& name, int n);

}  // namespace corvelle
