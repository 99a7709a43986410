#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvelle::testing {

// The MD5 of `bytes` as 32 lower-case hexadecimal digits, for checking what a test received.
[[nodiscard]] std::string Md5Hex(std::string_view bytes);
// A whole file's bytes; empty when it cannot be read.
[[nodiscard]] std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace corvelle::testing
