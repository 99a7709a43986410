#include "request_checks.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <regex>

namespace corvelle::share_service {
namespace {

constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/63.0.3239.84 "
    "Safari/537.36";
constexpr char kFormType[] = "application/x-www-form-urlencoded";
constexpr std::array<std::string_view, 8> kClientHeaders = {"Host",   "User-Agent",    "X-Requested-With",
                                                            "Accept", "Referer",       "Content-Type",
                                                            "Cookie", "Content-Length"};
// How far a client's clock may stand from the service's: generous, clocks of one machine agree.
constexpr std::int64_t kClockToleranceMillis = 10 * 60 * 1000;
constexpr std::int64_t kChinaStandardOffsetSeconds = 8 * 3600;
constexpr std::size_t kMillisDigits = 13;

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string CheckExact(const std::vector<RawHeader>& headers, std::string_view name, std::string_view want) {
  const auto value = HeaderValue(headers, name);
  if (!value) return std::string(name) + " is missing";
  if (*value != want) return std::string(name) + " is \"" + *value + "\", not \"" + std::string(want) + "\"";
  return {};
}

std::string CheckAbsent(const std::vector<RawHeader>& headers, std::string_view name) {
  return HeaderValue(headers, name) ? std::string(name) + " is sent where the client sends none"
                                    : std::string();
}

std::optional<std::string> Base64Decode(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    std::uint32_t group = 0;
    int symbols = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = text[at + i];
      if (c == '=') {
        // Padding only at the very end, and only after two or three symbols.
        if (!last || i < 2 || (i == 2 && text[at + 3] != '=')) return std::nullopt;
        group <<= 6;
        continue;
      }
      const std::size_t value = kAlphabet.find(c);
      if (value == std::string_view::npos || symbols != static_cast<int>(i)) return std::nullopt;
      group = (group << 6) | static_cast<std::uint32_t>(value);
      ++symbols;
    }
    const int bytes = symbols - 1;
    // The bits the padding leaves over must be zero, as a standard encoder writes them.
    if (bytes < 3 && (group & ((1U << (8 * (3 - bytes))) - 1)) != 0) return std::nullopt;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((group >> (16 - 8 * i)) & 0xFF);
  }
  return out;
}

bool ReadMillis(std::string_view digits, std::int64_t& value) {
  if (digits.size() != kMillisDigits ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  value = std::strtoll(std::string(digits).c_str(), nullptr, 10);
  return true;
}

}  // namespace

std::optional<std::string> HeaderValue(const std::vector<RawHeader>& headers, std::string_view name) {
  for (const RawHeader& header : headers) {
    if (SameName(header.name, name)) return header.value;
  }
  return std::nullopt;
}

std::string CheckHeaders(const std::vector<RawHeader>& headers, const HeaderRules& rules) {
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const std::string& name = headers[i].name;
    if (std::none_of(kClientHeaders.begin(), kClientHeaders.end(),
                     [&](std::string_view known) { return SameName(known, name); }))
      return "header " + name + " is not one the client sends";
    for (std::size_t j = 0; j < i; ++j) {
      if (SameName(headers[j].name, name)) return name + " is sent twice";
    }
  }
  for (const auto& [name, want] : {std::pair<const char*, const char*>{"User-Agent", kUserAgent},
                                   {"X-Requested-With", "XMLHttpRequest"},
                                   {"Accept", "*/*"}}) {
    if (std::string reason = CheckExact(headers, name, want); !reason.empty()) return reason;
  }
  std::string reason =
      rules.referer ? CheckExact(headers, "Referer", *rules.referer) : CheckAbsent(headers, "Referer");
  if (reason.empty())
    reason =
        rules.form ? CheckExact(headers, "Content-Type", kFormType) : CheckAbsent(headers, "Content-Type");
  return reason;
}

std::vector<FormField> RequestCookies(const std::vector<RawHeader>& headers) {
  std::vector<FormField> cookies;
  const auto header = HeaderValue(headers, "Cookie");
  if (!header || header->empty()) return cookies;
  std::string_view rest = *header;
  while (true) {
    const std::size_t end = rest.find("; ");
    const std::string_view pair = rest.substr(0, end);
    const std::size_t eq = pair.find('=');
    cookies.push_back(eq == std::string_view::npos
                          ? FormField{std::string(pair), {}}
                          : FormField{std::string(pair.substr(0, eq)), std::string(pair.substr(eq + 1))});
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  return cookies;
}

std::string CheckLogId(std::string_view logid, std::int64_t nowMillis) {
  const auto decoded = Base64Decode(logid);
  if (!decoded) return "logid \"" + std::string(logid) + "\" is not standard Base64";
  std::int64_t millis = 0;
  if (decoded->size() < kMillisDigits ||
      !ReadMillis(std::string_view(*decoded).substr(0, kMillisDigits), millis))
    return "logid does not start with 13 digits of epoch milliseconds";
  if (std::llabs(millis - nowMillis) > kClockToleranceMillis) return "logid time is not now";
  // The random number as the script language writes it: "0", "0." and digits without a trailing zero,
  // or below 1e-6 the exponent form.
  static const std::regex kScriptNumber(R"(0|0\.[0-9]*[1-9]|[1-9](\.[0-9]*[1-9])?e-[1-9][0-9]*)");
  if (!std::regex_match(decoded->begin() + kMillisDigits, decoded->end(), kScriptNumber))
    return "logid does not end in a random number in [0, 1)";
  return {};
}

std::string CheckVerifyTime(std::string_view t, std::int64_t expectedMillis) {
  std::int64_t millis = 0;
  if (!ReadMillis(t, millis)) return "t is not 13 digits of milliseconds";
  if (std::llabs(millis - expectedMillis) > kClockToleranceMillis)
    return "t is not the time now on a UTC+8 clock";
  return {};
}

std::int64_t EpochMillisNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t VerifyTimeNow() {
  // The local wall clock counted from 1970-01-01 08:00:00 of the same calendar.
  const std::int64_t epochMillis = EpochMillisNow();
  const std::time_t seconds = static_cast<std::time_t>(epochMillis / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  const std::int64_t localSeconds = static_cast<std::int64_t>(timegm(&local));
  return (localSeconds - kChinaStandardOffsetSeconds) * 1000 + epochMillis % 1000;
}

}  // namespace corvelle::share_service
