/*
 * Parses the header text of HttpAddRequestHeaders into name/value pairs and applies them to a
 * request's ordered header list under the kAddHeader* flags. Apply parses every line before
 * applying any, so nothing changes unless all of them parse. ApplyLine then adds, replaces,
 * refuses or coalesces one header, matching names without regard to ASCII case.
 */
#include "platform/detail/request_headers.h"

#include <algorithm>

#include "platform/detail/blank_trim.h"
#include "platform/http_api.h"

namespace corvelle::platform::detail {
namespace {

bool IsTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

struct ParsedLine {
  std::string_view name;
  std::string_view value;
};

// The lines of an HttpAddRequestHeaders text: LF or CRLF separated, blank lines skipped. False when a
// line is malformed.
bool ParseLines(std::string_view lines, std::vector<ParsedLine>& parsed) {
  // Splits on LF, taking the rest as the last line when no LF is left. For example, "A:
  // 1\r\n\r\nB:2" gives A/1 and B/2, and the blank line is skipped.
  while (!lines.empty()) {
    const auto end = std::min(lines.find('\n'), lines.size());
    std::string_view line = lines.substr(0, end);
    lines.remove_prefix(std::min(end + 1, lines.size()));
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (TrimBlanks(line).empty()) {
      continue;
    }
    const auto colon = line.find(':');
    // This runs after one trailing CR is removed, so a bare CR or a NUL inside a line still
    // refuses it.
    if (colon == std::string_view::npos || !IsSingleLineText(line)) {
      return false;
    }
    const std::string_view name = TrimBlanks(line.substr(0, colon));
    if (!IsHttpToken(name)) {
      return false;
    }
    // Name and value are trimmed views into the input text; an empty value is kept.
    parsed.push_back({name, TrimBlanks(line.substr(colon + 1))});
  }
  return true;
}

}  // namespace

bool IsSingleLineText(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool IsHttpToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

// Folds only A-Z; every other byte must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) {
             return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(x) == lower(y);
         });
}

std::uint32_t RequestHeaders::Apply(std::string_view lines, std::uint32_t flags) {
  std::vector<ParsedLine> parsed;
  // Text holding nothing but blank lines is refused too.
  if (!ParseLines(lines, parsed) || parsed.empty()) {
    return kErrorInvalidParameter;
  }
  std::uint32_t firstError = 0;
  for (const ParsedLine& line : parsed) {
    const std::uint32_t error = ApplyLine(line.name, line.value, flags);
    // Lines after a refused one are still applied; only the first error is reported.
    if (firstError == 0) {
      firstError = error;
    }
  }
  return firstError;
}

std::uint32_t RequestHeaders::ApplyLine(std::string_view name, std::string_view value, std::uint32_t flags) {
  const auto first = std::find_if(fields_.begin(), fields_.end(), [name](const HeaderField& field) {
    return EqualsNoCase(field.name, name);
  });
  const bool exists = first != fields_.end();
  // Replace fails for an absent name unless kAddHeaderAdd is also set, and an empty value removes
  // every copy. Otherwise the first copy takes the value and later copies go: X:1, Y:2, X:3
  // replaced with X:9 leaves X:9, Y:2.
  if ((flags & kAddHeaderReplace) != 0) {
    if (!exists) {
      if ((flags & kAddHeaderAdd) == 0) {
        return kErrorHeaderNotFound;
      }
      fields_.push_back({std::string(name), std::string(value)});
      return 0;
    }
    if (value.empty()) {
      Remove(name);
      return 0;
    }
    first->value = std::string(value);
    const auto firstIndex = first - fields_.begin();
    const auto later =
        std::remove_if(fields_.begin() + firstIndex + 1, fields_.end(),
                       [name](const HeaderField& field) { return EqualsNoCase(field.name, name); });
    fields_.erase(later, fields_.end());
    return 0;
  }
  // Coalescing is looked at only without kAddHeaderAddIfNew, and it appends to the first copy, so
  // "a" and "b" make "a, b". A plain add appends a duplicate.
  if ((flags & kAddHeaderAddIfNew) != 0) {
    if (exists) {
      return kErrorHeaderAlreadyExists;
    }
  } else if ((flags & kAddHeaderCoalesce) != 0 && exists) {
    first->value += ", ";
    first->value += value;
    return 0;
  }
  fields_.push_back({std::string(name), std::string(value)});
  return 0;
}

bool RequestHeaders::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [name](const HeaderField& field) { return EqualsNoCase(field.name, name); });
}

void RequestHeaders::Remove(std::string_view name) {
  std::erase_if(fields_, [name](const HeaderField& field) { return EqualsNoCase(field.name, name); });
}

}  // namespace corvelle::platform::detail
