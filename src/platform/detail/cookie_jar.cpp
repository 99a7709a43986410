/*
 * Implements the cookie jar behind the process-wide store. Set parses one Set-Cookie line for a
 * URL and checks it against the origin; Store then files it in the bucket named by its domain.
 * CookiesFor walks the request host's chain of domains and collects the live cookies that match.
 * Buckets live in buckets_, guarded by mutex_, which Set and CookiesFor take only after parsing;
 * ShadowsSecureCookie and Store run under it. Expiry is always compared with a now supplied by the
 * caller.
 */
#include "platform/detail/cookie_jar.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "platform/cookie_domain.h"
#include "platform/detail/blank_trim.h"
#include "platform/detail/request_headers.h"
#include "platform/detail/url_parts.h"
#include "text/text_ops.h"

namespace corvelle::platform::detail {
namespace {

using platform::CookieDomain;

struct CookieUrl {
  bool secure = false;
  std::string host;
  std::string path;
};

// Hosts are lower-cased so that bucket keys and domain checks compare exactly. An empty path
// becomes "/".
bool ParseCookieUrl(std::string_view url, CookieUrl& parsed) {
  UrlPieces<char> pieces;
  if (SplitUrl(url, pieces) != CrackResult::kOk) {
    return false;
  }
  parsed.secure = pieces.secure;
  parsed.host = ToLowerAscii(pieces.host);
  parsed.path = pieces.path.empty() ? std::string("/") : std::string(pieces.path);
  return true;
}

// The directory of a request path: the cookie path when a cookie names none.
std::string DefaultPath(std::string_view path) {
  const auto lastSlash = path.rfind('/');
  // Empty paths, relative paths and paths whose only slash comes first give "/". For example "/a"
  // gives "/", while "/a/b/c" gives "/a/b".
  if (path.empty() || path.front() != '/' || lastSlash == 0) {
    return "/";
  }
  return std::string(path.substr(0, lastSlash));
}

// The host itself and every domain above it ("a.b.c", "b.c", "c"): the buckets a host's cookies can
// be in. An address has no domains above it.
std::vector<std::string_view> DomainChain(std::string_view host) {
  std::vector<std::string_view> chain{host};
  if (IsAddressLiteral(host)) return chain;
  // For "a.b.c" each dot adds the rest after it: "b.c", then "c". A trailing dot adds nothing,
  // because the rest would be empty.
  for (auto dot = host.find('.'); dot != std::string_view::npos; dot = host.find('.', dot + 1)) {
    if (dot + 1 < host.size()) chain.push_back(host.substr(dot + 1));
  }
  return chain;
}

bool PathMatches(std::string_view requestPath, std::string_view cookiePath) {
  // A prefix alone is not enough: "/foo" matches "/foo" and "/foo/x" but not "/foobar". A cookie
  // path ending in '/' matches everything under it. cookiePath always starts with '/', from either
  // DefaultPath or the path attribute.
  if (!requestPath.starts_with(cookiePath)) {
    return false;
  }
  return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
         requestPath[cookiePath.size()] == '/';
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // The year is counted from March, so the leap day falls at its end; January and February belong
  // to the previous year.
  year -= month <= 2 ? 1 : 0;
  // This is floor division for negative years. Each 400-year era has 146097 days.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  // Gives the day of the year from March 1. March gives 0, and January gives (153*10+2)/5 = 306.
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // For 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080. 4*146097 +
  // 135080 = 719468, so the result is 0.
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool ReadNumber(std::string_view token, int& value) {
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  // The whole token has to be digits. "12a", "+5" and an empty token all fail.
  return error == std::errc() && end == token.data() + token.size();
}

}  // namespace

std::optional<std::time_t> MaxAgeExpiry(std::string_view value, std::time_t now) {
  const bool negative = value.starts_with('-');
  const std::string_view digits = negative ? value.substr(1) : value;
  // Anything but digits after an optional leading '-' makes the attribute ignored, shown by
  // nullopt.
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const bool zero = std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0'; });
  // Zero or a negative age means already expired. It becomes the epoch, which lies at or before
  // any later now.
  if (negative || zero) return std::time_t(0);
  constexpr std::time_t kLatest = std::numeric_limits<std::time_t>::max();
  std::time_t seconds = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
  // A number too long for 64 bits means "for ever" as much as the longest one that fits.
  if (error != std::errc() || end != digits.data() + digits.size() || seconds > kLatest - now) return kLatest;
  return now + seconds;
}

std::optional<std::time_t> ParseCookieDate(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  // -1 marks a field not found yet. Each token fills the first empty field it fits, tried in the
  // order time, month, day, year.
  int hour = -1, minute = -1, second = -1, day = -1, month = -1, year = -1;
  std::size_t position = 0;
  while (position < text.size()) {
    // Anything but letters, digits and ':' separates tokens. "Thu, 01 Jan 2037 00:00:00 GMT" gives
    // day 1, month 1, year 2037 and 00:00:00; "Thu" and "GMT" fit no field.
    const auto isDelimiter = [](char c) {
      return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':');
    };
    while (position < text.size() && isDelimiter(text[position])) {
      ++position;
    }
    const std::size_t start = position;
    while (position < text.size() && !isDelimiter(text[position])) {
      ++position;
    }
    const std::string_view token = text.substr(start, position - start);
    // Only reached when the text ends in delimiters; the outer loop then stops.
    if (token.empty()) {
      continue;
    }
    int number = 0;
    // Only an h:m:s token with exactly three numeric parts sets the time. A failed attempt resets
    // hour so a later token can still try. Once hour is set, later tokens with ':' fall through to
    // the other fields.
    if (hour < 0 && token.find(':') != std::string_view::npos) {
      const auto first = token.find(':');
      const auto secondColon = token.find(':', first + 1);
      if (secondColon != std::string_view::npos && ReadNumber(token.substr(0, first), hour) &&
          ReadNumber(token.substr(first + 1, secondColon - first - 1), minute) &&
          ReadNumber(token.substr(secondColon + 1), second)) {
        continue;
      }
      hour = -1;
    } else if (month < 0 && token.size() >= 3 &&
               std::find(kMonths.begin(), kMonths.end(), ToLowerAscii(token.substr(0, 3))) != kMonths.end()) {
      month = static_cast<int>(std::find(kMonths.begin(), kMonths.end(), ToLowerAscii(token.substr(0, 3))) -
                               kMonths.begin()) +
              1;
    } else if (day < 0 && token.size() <= 2 && ReadNumber(token, number)) {
      day = number;
    } else if (year < 0 && token.size() >= 2 && token.size() <= 4 && ReadNumber(token, number)) {
      year = number;
    }
  }
  // Two-digit years from 70 to 99 become 1970 to 1999, and 0 to 69 become 2000 to 2069. A missing
  // year stays -1.
  if (year >= 70 && year <= 99) {
    year += 1900;
  } else if (year >= 0 && year <= 69) {
    year += 2000;
  }
  // Fields never found are still -1 and fail here. month cannot exceed 12, because it comes from
  // the table.
  if (day < 1 || day > 31 || month < 1 || year < 1601 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59) {
    return std::nullopt;
  }
  const std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // Seconds since the epoch, with the date read as UTC; any zone token is ignored.
  return static_cast<std::time_t>(days * 86400 + hour * 3600 + minute * 60 + second);
}

bool CookieJar::Set(std::string_view url, std::string_view setCookie, EmptyValue emptyValue,
                    std::time_t now) {
  CookieUrl origin;
  // A cookie goes back out in a Cookie header line; a line break or NUL in it would end that line.
  if (!IsSingleLineText(setCookie) || !ParseCookieUrl(url, origin)) {
    return false;
  }
  // The first ';' ends the name=value pair. Without one, the whole line is the pair and there are
  // no attributes.
  const auto pairEnd = std::min(setCookie.find(';'), setCookie.size());
  const std::string_view pair = setCookie.substr(0, pairEnd);
  const auto equals = pair.find('=');
  if (equals == std::string_view::npos) {
    return false;
  }
  Cookie cookie;
  cookie.name = std::string(TrimBlanks(pair.substr(0, equals)));
  cookie.value = std::string(TrimBlanks(pair.substr(equals + 1)));
  if (cookie.name.empty()) {
    return false;
  }
  // Until a domain attribute says otherwise, the cookie's bucket is the origin host and its path
  // is the URL's directory.
  cookie.domain = origin.host;
  cookie.path = DefaultPath(origin.path);
  std::optional<std::time_t> maxAgeExpiry;
  std::string_view attributes = setCookie.substr(pairEnd);
  while (!attributes.empty()) {
    attributes.remove_prefix(1);  // the ';'
    const auto end = std::min(attributes.find(';'), attributes.size());
    const std::string_view attribute = attributes.substr(0, end);
    attributes.remove_prefix(end);
    // An attribute without '=', such as Secure, uses its whole text as the key and has an empty
    // value.
    const auto attributeEquals = attribute.find('=');
    const std::string key = ToLowerAscii(TrimBlanks(attribute.substr(0, attributeEquals)));
    const std::string_view value = attributeEquals == std::string_view::npos
                                       ? std::string_view()
                                       : TrimBlanks(attribute.substr(attributeEquals + 1));
    if (key == "expires") {
      // An unparsable date is ignored and leaves any earlier expires in place.
      if (const auto moment = ParseCookieDate(value)) {
        cookie.expires = moment;
      }
    } else if (key == "max-age") {
      if (const auto expiry = MaxAgeExpiry(value, now)) {
        maxAgeExpiry = expiry;
      }
    } else if (key == "domain" && !value.empty()) {
      // One leading dot is dropped, so ".example.com" and "example.com" name the same domain.
      std::string domain = ToLowerAscii(value.front() == '.' ? value.substr(1) : value);
      // A cookie for a whole public suffix would reach every site under it.
      const CookieDomain kind = ClassifyCookieDomain(origin.host, domain);
      if (kind == CookieDomain::kRefused) {
        // A refused domain rejects the whole cookie, not just the attribute.
        return false;
      }
      cookie.hostOnly = kind == CookieDomain::kHostOnly;
      cookie.domain = std::move(domain);
    } else if (key == "path" && !value.empty() && value.front() == '/') {
      cookie.path = std::string(value);
    } else if (key == "secure") {
      cookie.secure = true;
    }
  }
  // Max-Age wins over Expires in either order, because it is applied only after the loop.
  if (maxAgeExpiry) {
    cookie.expires = maxAgeExpiry;
  }
  // Only a secure origin may set a Secure cookie; a cookie that travels in clear text only would be
  // readable and writable by anyone on the way.
  if (cookie.secure && !origin.secure) {
    return false;
  }
  // kMaxCookieBytes bounds only the name plus the value; attributes do not count.
  if (cookie.name.size() + cookie.value.size() > kMaxCookieBytes) {
    return false;
  }
  // A cookie expiring at or before now, or one with an empty value when the caller asks for
  // kRemove, turns the call into a removal.
  const bool remove = (cookie.expires && *cookie.expires <= now) ||
                      (emptyValue == EmptyValue::kRemove && cookie.value.empty());

  // ShadowsSecureCookie and Store both read buckets_, so both run under this lock.
  std::lock_guard lock(mutex_);
  // Nor may a plain-http response replace or delete a Secure cookie its host could see.
  if (!origin.secure && ShadowsSecureCookie(cookie, now)) {
    return false;
  }
  Store(std::move(cookie), remove, now);
  return true;
}

bool CookieJar::ShadowsSecureCookie(const Cookie& cookie, std::time_t now) const {
  // Checks the cookie's own bucket and every domain above it. A live Secure cookie of the same
  // name blocks, whatever its path, unless it is host-only for another host.
  for (const std::string_view domain : DomainChain(cookie.domain)) {
    const auto bucket = buckets_.find(std::string(domain));
    if (bucket == buckets_.end()) {
      continue;
    }
    for (const Cookie& stored : bucket->second) {
      if (stored.secure && stored.name == cookie.name && (!stored.expires || *stored.expires > now) &&
          (!stored.hostOnly || stored.domain == cookie.domain)) {
        return true;
      }
    }
  }
  return false;
}

void CookieJar::Store(Cookie cookie, bool remove, std::time_t now) {
  const auto found = buckets_.find(cookie.domain);
  // Removing from a bucket that does not exist does nothing, so no empty bucket is created.
  if (found == buckets_.end() && remove) {
    return;
  }
  const auto bucket = found != buckets_.end() ? found : buckets_.try_emplace(cookie.domain).first;
  Bucket& cookies = bucket->second;
  // Expired cookies in this bucket are swept on each store, so they never count toward the
  // per-domain limit. Other buckets are not swept.
  std::erase_if(cookies, [now](const Cookie& stored) { return stored.expires && *stored.expires <= now; });
  // Within its bucket a cookie is identified by name and path.
  const auto same = std::find_if(cookies.begin(), cookies.end(), [&cookie](const Cookie& stored) {
    return stored.name == cookie.name && stored.path == cookie.path;
  });
  if (remove) {
    if (same != cookies.end()) {
      cookies.erase(same);
    }
  } else if (same != cookies.end()) {
    // A replaced cookie keeps its creation number, so its place in the CookiesFor order does not
    // change.
    cookie.created = same->created;
    *same = std::move(cookie);
  } else {
    // nextCreated_ goes up with each new cookie and gives the tie-break order in CookiesFor.
    cookie.created = nextCreated_++;
    cookies.push_back(std::move(cookie));
    // A bucket keeps its cookies oldest first: the one that has to make room is at the front.
    if (cookies.size() > kMaxCookiesPerDomain) {
      cookies.erase(cookies.begin());
    }
  }
  // An emptied bucket is erased, whether by removal or by the sweep, so buckets_ holds no empty
  // entries.
  if (cookies.empty()) {
    buckets_.erase(bucket);
  }
}

std::string CookieJar::CookiesFor(std::string_view url, std::string_view name, std::time_t now) const {
  CookieUrl target;
  if (!ParseCookieUrl(url, target)) {
    return {};
  }
  // These pointers into buckets_ stay valid only while the lock is held. The joined string is
  // built before the lock is released.
  std::vector<const Cookie*> matches;
  std::lock_guard lock(mutex_);
  for (const std::string_view domain : DomainChain(target.host)) {
    const auto bucket = buckets_.find(std::string(domain));
    if (bucket == buckets_.end()) {
      continue;
    }
    for (const auto& cookie : bucket->second) {
      // A host-only cookie matches only its exact host. A Secure cookie goes only to secure URLs.
      const bool hostMatches = !cookie.hostOnly || cookie.domain == target.host;
      if (hostMatches && PathMatches(target.path, cookie.path) && (!cookie.secure || target.secure) &&
          (!cookie.expires || *cookie.expires > now) && (name.empty() || cookie.name == name)) {
        matches.push_back(&cookie);
      }
    }
  }
  // Longer paths come first; paths of equal length go oldest first. "/a/b" precedes "/a", and two
  // cookies on "/" come in the order they were first set.
  std::stable_sort(matches.begin(), matches.end(), [](const Cookie* a, const Cookie* b) {
    return a->path.size() != b->path.size() ? a->path.size() > b->path.size() : a->created < b->created;
  });
  std::string joined;
  for (const Cookie* cookie : matches) {
    if (!joined.empty()) {
      joined += "; ";
    }
    joined += cookie->name + "=" + cookie->value;
  }
  return joined;
}

void CookieJar::Clear() {
  std::lock_guard lock(mutex_);
  buckets_.clear();
}

}  // namespace corvelle::platform::detail
