#include "resolver/share_link_reader.h"

#include <array>
#include <optional>

namespace corvelle {
namespace {

constexpr std::string_view kSharePath = "/s/";
constexpr std::string_view kInitPath = "/share/init?surl=";
constexpr std::string_view kPasswordKey = "pwd";
constexpr std::string_view kAssumedScheme = "https://";

// Words that introduce the extraction code in messages, as the service's own share text and people
// write them. "code" is matched in any letter case.
constexpr std::array<std::string_view, 4> kPasswordWords = {
    "\xE6\x8F\x90\xE5\x8F\x96\xE7\xA0\x81",  // 提取码
    "\xE5\xAF\x86\xE7\xA0\x81",              // 密码
    "\xE8\xAE\xBF\xE9\x97\xAE\xE7\xA0\x81",  // 访问码
    "code",
};
constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";  // ：
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsCodeChar(char c) {
  return IsAsciiAlnum(c) || c == '-' || c == '_';
}

bool IsHostChar(char c) {
  return IsAsciiAlnum(c) || c == '-' || c == '.' || c == ':' || c == '[' || c == ']';
}

// Characters a query can hold before the text around the link takes over.
bool IsQueryChar(char c) {
  return IsAsciiAlnum(c) || std::string_view("-._~%=&+/:@!$*,;").find(c) != std::string_view::npos;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

std::size_t SpanOf(std::string_view text, std::size_t from, bool (*accept)(char)) {
  std::size_t end = from;
  while (end < text.size() && accept(text[end])) ++end;
  return end;
}

// A share link found in place: where it starts and ends in the text, and what it becomes.
struct LinkAt {
  std::size_t begin = 0;
  std::size_t end = 0;
  FoundShareLink found;
};

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// How much of a host written without a scheme is a word glued to it with a colon ("link:pan.baidu.com"):
// a host holds no colon but the one before its port.
std::size_t GluedWordLength(std::string_view host) {
  if (host.starts_with('[')) return 0;
  const std::size_t colon = host.rfind(':');
  if (colon == std::string_view::npos) return 0;
  if (!AllDigits(host.substr(colon + 1))) return colon + 1;
  const std::size_t before = colon == 0 ? std::string_view::npos : host.rfind(':', colon - 1);
  return before == std::string_view::npos ? 0 : before + 1;
}

// The scheme and host before the path that starts at `path`: where they begin, or nothing when no host
// stands there. Without a scheme the host must hold a dot, so that a bare "word/s/x" is no link.
std::optional<std::size_t> HostStart(std::string_view text, std::size_t path, bool& hasScheme) {
  std::size_t host = path;
  while (host > 0 && IsHostChar(text[host - 1])) --host;
  // A colon or dot glued to the front ("链接:pan.baidu.com") belongs to the words before the host.
  while (host < path && !IsAsciiAlnum(text[host]) && text[host] != '[') ++host;
  if (host == path) return std::nullopt;
  hasScheme = false;
  for (const std::string_view scheme : {std::string_view("https://"), std::string_view("http://")}) {
    if (host >= scheme.size() && StartsWithNoCase(text.substr(host - scheme.size()), scheme)) {
      hasScheme = true;
      return host - scheme.size();
    }
  }
  host += GluedWordLength(text.substr(host, path - host));
  while (host < path && !IsAsciiAlnum(text[host]) && text[host] != '[') ++host;
  if (host == path || text.substr(host, path - host).find('.') == std::string_view::npos) return std::nullopt;
  // "x/host/s/..." is a path of something else, and another scheme is not ours.
  if (host > 0 && text[host - 1] == '/') return std::nullopt;
  return host;
}

// The query after a link's code: "pwd" taken out as the password, every other parameter kept.
void ReadQuery(std::string_view query, std::string& kept, std::string& password) {
  std::size_t at = 0;
  while (at <= query.size()) {
    std::size_t amp = query.find('&', at);
    if (amp == std::string_view::npos) amp = query.size();
    const std::string_view param = query.substr(at, amp - at);
    if (param.size() > kPasswordKey.size() && param.substr(0, kPasswordKey.size()) == kPasswordKey &&
        param[kPasswordKey.size()] == '=') {
      password = std::string(param.substr(kPasswordKey.size() + 1));
    } else if (!param.empty()) {
      kept += '&';
      kept += param;
    }
    at = amp + 1;
  }
}

// The share link whose path starts at `path` (at "/s/" or "/share/init?surl="), if one stands there.
std::optional<LinkAt> LinkWithPathAt(std::string_view text, std::size_t path, std::string_view marker) {
  bool hasScheme = false;
  const std::optional<std::size_t> begin = HostStart(text, path, hasScheme);
  if (!begin) return std::nullopt;
  const std::size_t code = path + marker.size();
  const std::size_t codeEnd = SpanOf(text, code, IsCodeChar);
  if (codeEnd == code) return std::nullopt;

  LinkAt at;
  at.begin = *begin;
  std::string kept;
  std::size_t end = codeEnd;
  // The init address carries its code as the first parameter; further ones follow with "&".
  const bool initAddress = marker == kInitPath;
  if (end < text.size() && (text[end] == '?' || (initAddress && text[end] == '&'))) {
    const std::size_t queryEnd = SpanOf(text, end + 1, IsQueryChar);
    ReadQuery(text.substr(end + 1, queryEnd - end - 1), kept, at.found.password);
    end = queryEnd;
  }
  // A fragment never reaches the service; it ends the link.
  if (end < text.size() && text[end] == '#') end = SpanOf(text, end + 1, IsQueryChar);
  at.end = end;

  at.found.link = hasScheme ? std::string() : std::string(kAssumedScheme);
  at.found.link += text.substr(at.begin, codeEnd - at.begin);
  if (!kept.empty()) {
    if (!initAddress) kept[0] = '?';
    at.found.link += kept;
  }
  return at;
}

// The next share link at or after `from`.
std::optional<LinkAt> NextLink(std::string_view text, std::size_t from) {
  std::size_t share = text.find(kSharePath, from);
  std::size_t init = text.find(kInitPath, from);
  while (share != std::string_view::npos || init != std::string_view::npos) {
    const bool atShare = share < init;
    const std::size_t path = atShare ? share : init;
    if (std::optional<LinkAt> link = LinkWithPathAt(text, path, atShare ? kSharePath : kInitPath))
      return link;
    if (atShare) {
      share = text.find(kSharePath, share + 1);
    } else {
      init = text.find(kInitPath, init + 1);
    }
  }
  return std::nullopt;
}

// Blanks and colons between a password word and the password: at least one.
std::size_t SkipSeparators(std::string_view text, std::size_t at) {
  for (;;) {
    if (at < text.size() && (IsBlank(text[at]) || text[at] == ':')) {
      ++at;
    } else if (text.substr(at).starts_with(kFullWidthColon)) {
      at += kFullWidthColon.size();
    } else if (text.substr(at).starts_with(kIdeographicSpace)) {
      at += kIdeographicSpace.size();
    } else {
      return at;
    }
  }
}

// "提取码: wxyz" and its kin anywhere in `region`.
std::string PasswordAfterWord(std::string_view region) {
  for (std::size_t at = 0; at < region.size(); ++at) {
    for (const std::string_view word : kPasswordWords) {
      if (!StartsWithNoCase(region.substr(at), word)) continue;
      const std::size_t value = SkipSeparators(region, at + word.size());
      if (value == at + word.size()) continue;
      const std::size_t valueEnd = SpanOf(region, value, IsAsciiAlnum);
      if (valueEnd > value) return std::string(region.substr(value, valueEnd - value));
    }
  }
  return {};
}

// "LINK wxyz": a word of letters and digits after blanks, standing alone on the link's line.
std::string PasswordOnSameLine(std::string_view region) {
  const std::size_t value = SpanOf(region, 0, IsBlank);
  if (value == 0) return {};
  const std::size_t valueEnd = SpanOf(region, value, IsAsciiAlnum);
  if (valueEnd == value) return {};
  if (valueEnd < region.size() && !IsBlank(region[valueEnd]) && region[valueEnd] != '\r' &&
      region[valueEnd] != '\n')
    return {};
  return std::string(region.substr(value, valueEnd - value));
}

}  // namespace

std::vector<FoundShareLink> ReadShareLinks(std::string_view text) {
  std::vector<FoundShareLink> links;
  std::optional<LinkAt> link = NextLink(text, 0);
  while (link) {
    std::optional<LinkAt> next = NextLink(text, link->end);
    const std::size_t regionEnd = next ? next->begin : text.size();
    const std::string_view region = text.substr(link->end, regionEnd - link->end);
    if (link->found.password.empty()) link->found.password = PasswordAfterWord(region);
    if (link->found.password.empty()) link->found.password = PasswordOnSameLine(region);
    links.push_back(std::move(link->found));
    link = std::move(next);
  }
  return links;
}

bool IsShareLink(std::string_view link) {
  const std::optional<LinkAt> found = NextLink(link, 0);
  return found && found->begin == 0 && found->end == link.size() && found->found.password.empty() &&
         found->found.link == link;
}

}  // namespace corvelle
