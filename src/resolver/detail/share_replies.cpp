#include "resolver/detail/share_replies.h"

#include "json/json_document.h"
#include "resolver/share_text.h"

namespace corvelle::detail {

SharePageIds ScrapeSharePage(std::string_view page) {
  SharePageIds ids;
  ids.app_id = TextBetween(page, "app_id\":\"", "\"");
  ids.sign = TextBetween(page, "sign\":\"", "\"");
  ids.timestamp = TextBetween(page, "timestamp\":", ",");
  ids.uk = TextBetween(page, "uk\":", ",");
  ids.shareid = TextBetween(page, "shareid\":", ",");
  ids.fileId = TextBetween(page, "fs_id\":", ",");
  return ids;
}

bool VerifyReplyAccepts(std::string_view reply) {
  JsonDocument document;
  if (!document.Parse(reply, false)) return false;
  if (!document.Exists("errno")) return false;
  return document.GetInteger("errno") == 0;
}

std::int32_t ReadDownloadReply(std::string_view reply, FileEntry& entry) {
  JsonDocument document;
  if (!document.Parse(reply, true)) return kReplyNotParsed;
  if (!document.Exists("errno")) return kReplyWithoutErrno;
  const std::int64_t errnoValue = document.GetInteger("errno");
  if (errnoValue != 0) return static_cast<std::int32_t>(static_cast<std::uint32_t>(errnoValue & 0xFFFFFFFF));

  entry.file_name = document.GetString("list[0].server_filename");
  entry.md5 = document.GetString("list[0].md5");
  entry.dlink = document.GetString("list[0].dlink");
  entry.size = document.GetInteger("list[0].size");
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

}  // namespace corvelle::detail
