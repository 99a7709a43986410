#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvelle::detail {

// True for exactly 32 hexadecimal digits, either case: the only MD5 worth verifying against.
[[nodiscard]] bool IsMd5Hex(std::string_view text);

// The MD5 of a file's content as 32 lower-case hexadecimal digits, read in blocks; nothing when the
// file cannot be read or `cancelled` turned true meanwhile (it is looked at after every block, so a
// cancel stops the reading within a fraction of a second, however large the file).
[[nodiscard]] std::optional<std::string> FileMd5(const std::filesystem::path& path,
                                                 const std::atomic<bool>* cancelled = nullptr);

// Compares two MD5 texts without regard to case.
[[nodiscard]] bool SameMd5(std::string_view a, std::string_view b);

}  // namespace corvelle::detail
