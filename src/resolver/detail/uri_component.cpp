/*
 * Encodes UTF-16 text as encodeURIComponent does. Each code unit is read in turn: a valid
 * surrogate pair is joined into one code point and a lone surrogate becomes U+FFFD. The result is
 * then either copied, if it is an unreserved ASCII character, or written as its UTF-8 bytes, each
 * as "%XY".
 */
#include "resolver/detail/uri_component.h"

#include <cstdint>

namespace corvelle::detail {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsUnreserved(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::u32string_view(U"-_.!~*'()").find(c) != std::u32string_view::npos;
}

void AppendByte(std::string& out, std::uint32_t byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[(byte >> 4) & 0xF];
  out += kHex[byte & 0xF];
}

// For example, U+00E9 is below 0x800, so it takes two bytes: 0xC0|(0xE9>>6)=0xC3 and
// 0x80|(0xE9&0x3F)=0xA9, giving "%C3%A9".
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    AppendByte(out, c);
  } else if (c < 0x800) {
    AppendByte(out, 0xC0 | (c >> 6));
    AppendByte(out, 0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    AppendByte(out, 0xE0 | (c >> 12));
    AppendByte(out, 0x80 | ((c >> 6) & 0x3F));
    AppendByte(out, 0x80 | (c & 0x3F));
  } else {
    AppendByte(out, 0xF0 | (c >> 18));
    AppendByte(out, 0x80 | ((c >> 12) & 0x3F));
    AppendByte(out, 0x80 | ((c >> 6) & 0x3F));
    AppendByte(out, 0x80 | (c & 0x3F));
  }
}

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string EncodeUriComponent(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // For example, D83D DE00 gives 0x10000 + (0x3D<<10) + 0x200 = 0x1F600, a four-byte sequence;
    // ++i skips the consumed low unit.
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      c = 0x10000 + ((static_cast<char32_t>(text[i]) - 0xD800) << 10) +
          (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      c = kReplacement;
    }
    if (IsUnreserved(c)) {
      // Only ASCII passes IsUnreserved, so the narrowing cast keeps the character intact.
      out += static_cast<char>(c);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

}  // namespace corvelle::detail
