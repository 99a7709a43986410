/*
 * Edits the session's cookie jar text in place and reads cookies out of raw response header
 * blocks. Jar edits find an entry by the key "; name=" from JarKey and end it at the next "; ", so
 * they rely on the shape NormaliseJar gives; JarContents strips that shape again.
 */
#include "http/detail/cookie_text.h"

#include <array>
#include <string>

#include "http/detail/header_block.h"
#include "http/detail/header_text.h"
#include "text/text_ops.h"

namespace corvelle::detail {

namespace {

constexpr std::string_view kSeparator = "; ";

Text JarKey(std::string_view name) {
  Text key(kSeparator);
  key.append(name);
  key.push_back('=');
  return key;
}

}  // namespace

std::size_t FindFrom(std::string_view text, std::string_view needle, std::size_t from) {
  if (from >= text.size()) return std::string_view::npos;
  // FindText is called with a 1-based start and its answer is taken back to 0-based; a negative
  // answer means not found.
  const int position = FindText(text, needle, static_cast<int>(from) + 1);
  return position < 0 ? std::string_view::npos : static_cast<std::size_t>(position - 1);
}

bool IsDeletionMarker(std::string_view pair) {
  constexpr std::array<std::string_view, 3> kMarkers = {"=deleted", "=DELETED", "=Deleted"};
  for (const std::string_view marker : kMarkers) {
    if (pair.ends_with(marker)) return true;
  }
  return false;
}

std::vector<Text> SetCookiePairs(std::string_view headers) {
  std::vector<Text> pairs;
  for (const std::string_view value : HeaderValues(headers, "Set-Cookie")) {
    pairs.push_back(TrimLeadingSpaces(value.substr(0, value.find(';'))));
  }
  return pairs;
}

Text LiveResponseCookies(std::string_view headers) {
  Text cookies;
  for (const Text& pair : SetCookiePairs(headers)) {
    if (IsDeletionMarker(pair)) continue;
    if (!cookies.empty()) cookies.append(kSeparator);
    cookies.append(pair);
  }
  return cookies;
}

Text ResponseCookieValue(std::string_view headers, std::string_view name) {
  const Text key = Text(name) + "=";
  for (const std::string_view header : HeaderValues(headers, "Set-Cookie")) {
    const Text value = TrimLeadingSpaces(header);
    // Example: name "sid" against "SID=abc; Path=/" gives a key length of 4 and ';' at 7, so
    // "abc". With no ';', npos minus the key size is still past the end, and substr takes the
    // rest.
    if (StartsWithIgnoringCase(value, key)) return value.substr(key.size(), value.find(';') - key.size());
  }
  return {};
}

bool MergeCallerPair(Text& jar, std::string_view pair) {
  if (!IsSingleLineText(pair)) return false;
  const Text key = JarKey(pair.substr(0, pair.find('=')));
  const std::size_t entry = FindFrom(jar, key);
  if (entry == std::string_view::npos) {
    jar.append(pair);
    jar.append(kSeparator);
    return true;
  }
  // Example: jar "; a=1; b=2; " and pair "a=9": the entry is at 0 and its closing separator at 5,
  // so [2,5) becomes "a=9". An entry with no closing separator is left unchanged.
  const std::size_t entryEnd = FindFrom(jar, kSeparator, entry + key.size());
  if (entryEnd == std::string_view::npos) return false;
  const std::size_t nameStart = entry + kSeparator.size();
  jar.replace(nameStart, entryEnd - nameStart, pair);
  return true;
}

bool RemoveJarEntry(Text& jar, std::string_view name) {
  const Text key = JarKey(name);
  const std::size_t entry = FindFrom(jar, key);
  if (entry == std::string_view::npos) return false;
  const std::size_t entryEnd = FindFrom(jar, kSeparator, entry + key.size());
  if (entryEnd == std::string_view::npos) return false;
  // Erasing from the entry's leading separator keeps the next entry's, so "; a=1; b=2; " becomes
  // "; b=2; ".
  jar.erase(entry, entryEnd - entry);
  return true;
}

Text NormaliseJar(std::string_view text) {
  Text jar;
  if (!text.starts_with(kSeparator)) jar = kSeparator;
  jar.append(text);
  // Empty text becomes "; " alone, which already ends in the separator, so back() never reads an
  // empty jar; "a=1;" gains only the space.
  if (!jar.ends_with(kSeparator)) {
    const char last = jar.back();
    if (last != ';') jar.push_back(';');
    if (last != ' ') jar.push_back(' ');
  }
  return jar;
}

Text JarContents(std::string_view jar, int storedLength) {
  constexpr int kFrame = 2 * static_cast<int>(kSeparator.size());
  // storedLength counts both separators, so "; a=1; " with 7 gives the 3 bytes "a=1"; 4 or less,
  // or more than the jar holds, gives empty.
  if (storedLength <= kFrame || static_cast<std::size_t>(storedLength) > jar.size()) return {};
  return Text(jar.substr(kSeparator.size(), static_cast<std::size_t>(storedLength - kFrame)));
}

}  // namespace corvelle::detail
