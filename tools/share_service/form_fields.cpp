/*
 * Parses and builds the text forms the simulated service handles: SplitFields cuts a query or form
 * body into key and raw value pairs, RawField picks the first value for a key, and PercentDecode
 * turns that value into bytes. JsonString and UriComponent go the other way, writing UTF-8 text as
 * a JSON literal or as a percent-encoded URI component.
 */
#include "form_fields.h"

#include <cstdint>

#include "text/encoding.h"

namespace corvelle::share_service {
namespace {

// -1 marks a character that is not a hex digit, which PercentDecode takes as a broken escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUnicodeEscape(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present and hex, so "%41%4" decodes to "A%4" and "%zz" stays as it is.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "a=1&&b" gives {a,1}, {"",""} and {b,""}; a trailing "&" adds one empty pair, and only the first
// "=" splits, so "k=a=b" has the value "a=b".
std::vector<FormField> SplitFields(std::string_view text) {
  std::vector<FormField> fields;
  if (text.empty()) return fields;
  std::size_t at = 0;
  while (true) {
    const std::size_t amp = text.find('&', at);
    const std::string_view piece = text.substr(at, amp == std::string_view::npos ? text.npos : amp - at);
    const std::size_t eq = piece.find('=');
    fields.push_back(eq == std::string_view::npos
                         ? FormField{std::string(piece), {}}
                         : FormField{std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1))});
    if (amp == std::string_view::npos) break;
    at = amp + 1;
  }
  return fields;
}

// An empty value comes back as "", which is not the same as nullopt for a missing key.
std::optional<std::string> RawField(const std::vector<FormField>& fields, std::string_view key) {
  for (const FormField& field : fields) {
    if (field.key == key) return field.raw;
  }
  return std::nullopt;
}

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  // The conversion stops at a NUL, which a hostile name may hold: each piece between NULs goes on its
  // own, and each NUL as its escape.
  std::size_t at = 0;
  while (true) {
    const std::size_t nul = utf8.find('\0', at);
    for (const char16_t unit :
         Utf8ToUtf16(utf8.substr(at, nul == std::string_view::npos ? utf8.npos : nul - at))) {
      if (unit == u'"' || unit == u'\\' || unit == u'/') {
        out += '\\';
        out += static_cast<char>(unit);
      } else if (unit < 0x20 || unit >= 0x7F) {
        AppendUnicodeEscape(out, unit);  // a character past the BMP comes as its two surrogates
      } else {
        out += static_cast<char>(unit);
      }
    }
    if (nul == std::string_view::npos) break;
    AppendUnicodeEscape(out, 0);
    at = nul + 1;
  }
  return out + "\"";
}

std::string UriComponent(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kUnreserved = "-_.!~*'()";
  std::string out;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    const bool alphanumeric =
        (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
    // Everything else is escaped byte by byte, so "a b/é" becomes "a%20b%2F%C3%A9".
    if (alphanumeric || kUnreserved.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

}  // namespace corvelle::share_service
