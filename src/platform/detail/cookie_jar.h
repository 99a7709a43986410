#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Cookies with the scoping a browser gives them: a host-only or domain cookie, a path, an optional
// expiry and the secure flag. Used by each session handle (cookies its responses set) and by the
// process-wide cookie store. Safe from several threads.
//
// A hostile server must not be able to grow the jar without bound or make it slow: a cookie holds at
// most kMaxCookieBytes of name and value, a domain at most kMaxCookiesPerDomain cookies (the oldest goes
// first), and cookies are kept in one bucket a domain, so storing one costs the size of its bucket, not
// of the whole jar.
namespace corvelle::platform::detail {

inline constexpr std::size_t kMaxCookieBytes = 4096;
inline constexpr std::size_t kMaxCookiesPerDomain = 150;

class CookieJar {
 public:
  enum class EmptyValue { kKeep, kRemove };

  // Takes one Set-Cookie value ("name=value; Path=/; Domain=...; Expires=...; Max-Age=...; Secure")
  // received from `url`. With EmptyValue::kRemove an empty value deletes the cookie. False when the
  // URL has no host, the name is empty, name and value pass kMaxCookieBytes, the domain attribute does
  // not cover the URL's host or names a public suffix, the text holds a CR, LF or NUL, or a plain-http
  // URL sets a Secure cookie or would replace one.
  bool Set(std::string_view url, std::string_view setCookie, EmptyValue emptyValue, std::time_t now);
  // Every live cookie for `url` (only those named `name` when it is not empty) as "a=1; b=2", longer
  // paths first, then oldest first.
  [[nodiscard]] std::string CookiesFor(std::string_view url, std::string_view name, std::time_t now) const;
  void Clear();

 private:
  struct Cookie {
    std::string name;
    std::string value;
    std::string domain;
    bool hostOnly = true;
    std::string path;
    std::optional<std::time_t> expires;
    bool secure = false;
    std::uint64_t created = 0;
  };

  // Oldest first; the oldest is the one that makes room, so the front has to go cheaply.
  using Bucket = std::deque<Cookie>;

  [[nodiscard]] bool ShadowsSecureCookie(const Cookie& cookie, std::time_t now) const;
  void Store(Cookie cookie, bool remove, std::time_t now);

  mutable std::mutex mutex_;
  // Keyed by the cookie's domain (its host for a host-only cookie).
  std::unordered_map<std::string, Bucket> buckets_;
  std::uint64_t nextCreated_ = 0;
};

// The expiry a Max-Age value gives at `now`: the earliest moment for zero or less, the latest one a
// time_t holds for a value beyond it; empty when the value is not a number.
[[nodiscard]] std::optional<std::time_t> MaxAgeExpiry(std::string_view value, std::time_t now);

// The moment a cookie date such as "Thu, 01 Jan 2037 00:00:00 GMT" (also the older
// "Thursday, 01-Jan-37 00:00:00 GMT" and asctime forms) names; empty when it names none.
[[nodiscard]] std::optional<std::time_t> ParseCookieDate(std::string_view text);

}  // namespace corvelle::platform::detail
