#include "download/clean_file_name.h"

#include <vector>

#include "text/encoding.h"

namespace corvelle {
namespace {

// An extension longer than this is more likely part of the name than a type, and cutting before it
// would leave too little of the name.
constexpr std::size_t kMaxExtensionBytes = 32;

// The converters stop at the first NUL, as C strings do; a listed name is converted piece by piece so
// that a NUL inside it is dropped rather than cutting the rest off.
std::string ListedNameToUtf8(std::string_view listed) {
  std::string utf8;
  std::size_t start = 0;
  while (start <= listed.size()) {
    const std::size_t nul = listed.find('\0', start);
    const std::size_t end = nul == std::string_view::npos ? listed.size() : nul;
    utf8 += TextToUtf8(listed.substr(start, end - start));
    start = end + 1;
  }
  return utf8;
}

// Drops C0 controls, DEL and the C1 controls (U+0080 to U+009F, "\xC2\x80" to "\xC2\x9F" in UTF-8).
std::string WithoutControls(const std::string& utf8) {
  std::string kept;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x20 || byte == 0x7F) continue;
    if (byte == 0xC2 && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    kept += utf8[i];
  }
  return kept;
}

// Removes the path structure: the components between separators are joined with "_", and the empty,
// "." and ".." components are dropped, so "../../x" becomes "x" and "a/b" becomes "a_b".
std::string WithoutPath(const std::string& name) {
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&] {
    if (!part.empty() && part != "." && part != "..") parts.push_back(part);
    part.clear();
  };
  for (const char c : name) {
    if (c == '/' || c == '\\') {
      flush();
    } else {
      part += c;
    }
  }
  flush();
  std::string joined;
  for (const auto& p : parts) {
    if (!joined.empty()) joined += '_';
    joined += p;
  }
  return joined;
}

// Leading dots would hide the file; leading and trailing blanks are invisible in most listings.
std::string Trimmed(const std::string& name) {
  std::size_t begin = 0;
  while (begin < name.size() && (name[begin] == '.' || name[begin] == ' ')) ++begin;
  std::size_t end = name.size();
  while (end > begin && name[end - 1] == ' ') --end;
  return name.substr(begin, end - begin);
}

// The position where the extension starts, or the size when there is none.
std::size_t ExtensionStart(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot > kMaxExtensionBytes) return name.size();
  return dot;
}

// The longest prefix of `utf8` of at most `limit` bytes that ends on a character boundary.
std::string_view CutUtf8(std::string_view utf8, std::size_t limit) {
  if (utf8.size() <= limit) return utf8;
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
  return utf8.substr(0, cut);
}

// stem + infix + extension, the stem cut so that the whole fits kMaxFileNameBytes.
std::string Compose(const std::string& name, const std::string& infix) {
  const std::size_t extensionStart = ExtensionStart(name);
  const std::string_view stem = std::string_view(name).substr(0, extensionStart);
  const std::string_view extension = std::string_view(name).substr(extensionStart);
  const std::size_t room = kMaxFileNameBytes - infix.size() - extension.size();
  return std::string(CutUtf8(stem, room)) + infix + std::string(extension);
}

}  // namespace

std::string CleanFileName(std::string_view listedName) {
  const std::string name = Trimmed(WithoutPath(WithoutControls(ListedNameToUtf8(listedName))));
  if (name.empty()) return std::string(kFallbackFileName);
  return Compose(name, "");
}

std::string NumberedFileName(const std::string& name, int n) {
  return Compose(name, n == 0 ? std::string() : " (" + std::to_string(n) + ")");
}

}  // namespace corvelle
