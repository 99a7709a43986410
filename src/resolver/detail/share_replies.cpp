/*
 * Cuts the share page's identifiers out of its raw text, and parses the verify, download-link and
 * captcha replies as JSON, each into a result the resolver can branch on. It also decides whether
 * a captcha image address may be fetched, by cracking both addresses with the platform layer's URL
 * splitter and comparing their origins. The functions share no state and can be called in any
 * order.
 */
#include "resolver/detail/share_replies.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "json/json_document.h"
#include "platform/http_api.h"
#include "resolver/share_text.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace corvelle::detail {

SharePageIds ScrapeSharePage(std::string_view page) {
  SharePageIds ids;
  ids.app_id = TextBetween(page, "app_id\":\"", "\"");
  ids.sign = TextBetween(page, "sign\":\"", "\"");
  // String fields end at their closing quote; the numeric ones (timestamp, uk, shareid, fs_id) end
  // at the next comma.
  ids.timestamp = TextBetween(page, "timestamp\":", ",");
  ids.uk = TextBetween(page, "uk\":", ",");
  ids.shareid = TextBetween(page, "shareid\":", ",");
  ids.fileId = TextBetween(page, "fs_id\":", ",");
  return ids;
}

bool VerifyReplyAccepts(std::string_view reply) {
  JsonDocument document;
  // Unlike ReadCaptchaReply, a reply without "errno" is refused here.
  if (!document.Parse(reply, false)) return false;
  if (!document.Exists("errno")) return false;
  return document.GetInteger("errno") == 0;
}

std::int32_t ReadDownloadReply(std::string_view reply, FileEntry& entry) {
  JsonDocument document;
  if (!document.Parse(reply, true)) return kReplyNotParsed;
  if (!document.Exists("errno")) return kReplyWithoutErrno;
  const std::int64_t errnoValue = document.GetInteger("errno");
  // Cutting a code to 32 bits could turn it into success or into the captcha request.
  if (errnoValue < std::numeric_limits<std::int32_t>::min() ||
      errnoValue > std::numeric_limits<std::int32_t>::max()) {
    return kReplyNotParsed;
  }
  // The errno is checked before "list", so an error reply carrying no list still reports its code;
  // for instance -20 reaches the sequence as kCaptchaRequired.
  if (errnoValue != 0) return static_cast<std::int32_t>(errnoValue);
  // The size is checked before any field is written, which keeps `entry` untouched on every
  // failing path.
  const std::int64_t size = document.GetInteger("list[0].size");
  if (size < 0) return kReplyNotParsed;

  entry.file_name = document.GetString("list[0].server_filename");
  entry.md5 = document.GetString("list[0].md5");
  entry.dlink = document.GetString("list[0].dlink");
  entry.size = size;
  return 0;
}

CaptchaReply ReadCaptchaReply(std::string_view reply) {
  CaptchaReply read;
  JsonDocument document;
  // No presence test: a reply without "errno" counts as 0.
  if (!document.Parse(reply, false) || document.GetInteger("errno") != 0) return read;
  read.usable = true;
  read.vcode = document.GetString("vcode");
  read.img = document.GetString("img");
  return read;
}

namespace {

struct Origin {
  std::uint32_t scheme = 0;
  Text host;
  std::uint16_t port = 0;
};

std::optional<Origin> OriginOf(std::string_view address) {
  const WideText wide = TextToUtf16(address);
  platform::UrlComponents parts;
  if (!platform::HttpCrackUrl(wide, parts)) return std::nullopt;
  return Origin{parts.scheme, ToLowerAscii(Utf16ToText(parts.hostName)), parts.port};
}

}  // namespace

bool CaptchaImageAllowed(std::string_view img, std::string_view serviceOrigin) {
  const std::optional<Origin> image = OriginOf(img);
  if (!image) return false;
  // An https image is accepted without comparing host or port to the service.
  if (image->scheme == platform::kSchemeHttps) return true;
  const std::optional<Origin> service = OriginOf(serviceOrigin);
  return service && service->scheme == image->scheme && service->host == image->host &&
         service->port == image->port;
}

}  // namespace corvelle::detail
