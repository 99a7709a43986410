#pragma once

#include <cstdint>
#include <string_view>

#include "resolver/share_records.h"
#include "text/text_types.h"

// How the resolver reads what the service answers, apart from the requests that fetch it: the share
// page's identifiers cut out of its raw text, and the JSON replies of the verify, download-link and
// captcha requests. Every input is untrusted service text.
namespace corvelle::detail {

// The identifiers of a share page, each the text between its fixed markers (empty when absent).
struct SharePageIds {
  Text app_id;
  Text sign;
  Text timestamp;
  Text uk;
  Text shareid;
  Text fileId;
};

[[nodiscard]] SharePageIds ScrapeSharePage(std::string_view page);

// True when the verify reply is JSON with an "errno" of 0.
[[nodiscard]] bool VerifyReplyAccepts(std::string_view reply);

// The service's code of the download-link request when it wants a captcha, and of the answered request
// when the answer was wrong.
inline constexpr std::int32_t kCaptchaRequired = -20;

// Our own codes for a download-link reply that cannot be used.
inline constexpr std::int32_t kReplyNotParsed = -99;
inline constexpr std::int32_t kReplyWithoutErrno = -100;

// 0 with `entry` filled from the first listed file; a non-zero "errno", or one of the codes above, with
// `entry` untouched. An "errno" outside 32 bits, or a negative "size", makes the reply not usable
// (kReplyNotParsed): a number the service cannot have meant is never read as success.
[[nodiscard]] std::int32_t ReadDownloadReply(std::string_view reply, FileEntry& entry);

// What the captcha API answered: whether it is usable (parsed, "errno" 0 or absent), the captcha id
// and the image address.
struct CaptchaReply {
  bool usable = false;
  Text vcode;
  Text img;
};

[[nodiscard]] CaptchaReply ReadCaptchaReply(std::string_view reply);

// True when the captcha image address `img` may be fetched: any https address, or a plain http one on
// the service's own origin (scheme, host and port). A reply must not be able to point Corvelle's GET
// requests at services of the user's own network, such as an aria2 without a secret.
[[nodiscard]] bool CaptchaImageAllowed(std::string_view img, std::string_view serviceOrigin);

}  // namespace corvelle::detail
