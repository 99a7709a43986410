// Arbitrary service answers through the resolver's reading of them: the share page scrape and the
// verify, download-link and captcha replies, exactly as the resolver reads what came off the wire.
//
//   resolver_fuzz -max_total_time=900 /tmp/resolver-corpus
//
// The whole input is each of the four answers in turn, and a captcha image address; the scraped ids
// must lie inside the page, and an image address is only ever allowed on https or the service's origin.
// It is also text a user pasted, read for share links: each link found is one the resolver takes, and
// no more than the text plus the scheme put in front.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "resolver/detail/share_replies.h"
#include "resolver/share_link_reader.h"

namespace {

using corvelle::FileEntry;
namespace detail = corvelle::detail;

// A scraped id is a piece of the page: never longer than the page itself.
void CheckInside(std::string_view page, const corvelle::Text& id) {
  if (id.size() > page.size()) std::abort();
}

constexpr std::string_view kServiceHost = "http://pan.example.com:";
constexpr std::string_view kServiceOrigin = "http://pan.example.com:8080";

// What an allowed captcha address has to look like, seen without the URL cracker: https, or the
// service's host and port (8080, however many leading zeros) followed by the end of the authority.
void CheckCaptchaAddress(std::string_view address) {
  std::string lower(address);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.starts_with("https://")) return;
  if (!lower.starts_with(kServiceHost)) std::abort();
  std::string_view rest = std::string_view(lower).substr(kServiceHost.size());
  while (rest.starts_with('0')) rest.remove_prefix(1);
  if (!rest.starts_with("8080")) std::abort();
  rest.remove_prefix(4);
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const detail::SharePageIds ids = detail::ScrapeSharePage(text);
  for (const corvelle::Text* id :
       {&ids.app_id, &ids.sign, &ids.timestamp, &ids.uk, &ids.shareid, &ids.fileId})
    CheckInside(text, *id);

  (void)detail::VerifyReplyAccepts(text);

  FileEntry entry{"kept", "kept", "kept", 7};
  const std::int32_t code = detail::ReadDownloadReply(text, entry);
  // Any code but 0 leaves the caller's entry as it was.
  if (code != 0 &&
      (entry.file_name != "kept" || entry.md5 != "kept" || entry.dlink != "kept" || entry.size != 7))
    std::abort();

  const detail::CaptchaReply captcha = detail::ReadCaptchaReply(text);
  if (!captcha.usable && (!captcha.vcode.empty() || !captcha.img.empty())) std::abort();
  // Only https or the service's own origin: a plain http address elsewhere is never fetched.
  for (const std::string_view address : {std::string_view(captcha.img), text}) {
    if (detail::CaptchaImageAllowed(address, kServiceOrigin)) CheckCaptchaAddress(address);
  }

  constexpr std::size_t kSchemeAdded = 8;  // "https://"
  for (const corvelle::FoundShareLink& found : corvelle::ReadShareLinks(text)) {
    if (!corvelle::IsShareLink(found.link)) std::abort();
    if (found.link.size() > text.size() + kSchemeAdded || found.password.size() > text.size()) std::abort();
  }
  return 0;
}
