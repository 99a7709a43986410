#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "form_fields.h"
#include "raw_head_server.h"

// The service's judgement of a request's bytes as the client wrote them: the headers every request of
// the web client carries, the cookies, the request id and the verify time. Each check answers the
// reason a request is refused, or an empty text when it is what the client sends.
namespace corvelle::share_service {

// What one request's headers must hold besides the browser headers every request carries.
struct HeaderRules {
  std::optional<std::string> referer;  // std::nullopt: no Referer at all
  bool form = false;                   // the form Content-Type; otherwise no Content-Type at all
};

// Only the headers the client sends, each once: Host, User-Agent (the browser's), X-Requested-With
// (XMLHttpRequest), Accept (*/*), Referer and Content-Type as the rules say, Cookie, Content-Length.
[[nodiscard]] std::string CheckHeaders(const std::vector<RawHeader>& headers, const HeaderRules& rules);

// The value of the header of that name (any letter case), as sent.
[[nodiscard]] std::optional<std::string> HeaderValue(const std::vector<RawHeader>& headers,
                                                     std::string_view name);

// The name=value pairs of the request's Cookie header, values as sent; empty when there is none.
[[nodiscard]] std::vector<FormField> RequestCookies(const std::vector<RawHeader>& headers);

// A request id: Base64 of the epoch milliseconds (13 digits, within the tolerance of `nowMillis`)
// followed by a random number in [0, 1) as the script language writes it.
[[nodiscard]] std::string CheckLogId(std::string_view logid, std::int64_t nowMillis);

// The verify time: the client's clock read as if it ran on UTC+8, in milliseconds, within the
// tolerance of `expectedMillis`.
[[nodiscard]] std::string CheckVerifyTime(std::string_view t, std::int64_t expectedMillis);

// The epoch milliseconds now, and the verify time a client on this machine computes now.
[[nodiscard]] std::int64_t EpochMillisNow();
[[nodiscard]] std::int64_t VerifyTimeNow();

}  // namespace corvelle::share_service
