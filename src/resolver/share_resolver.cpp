#include "resolver/share_resolver.h"

#include <atomic>
#include <map>
#include <utility>

#include "http/http_session.h"
#include "http/session_abort_slot.h"
#include "resolver/browser_agent.h"
#include "resolver/detail/password_page.h"
#include "resolver/detail/share_replies.h"
#include "resolver/log_id.h"
#include "resolver/service_origin.h"
#include "resolver/share_text.h"

namespace corvelle {
namespace {

constexpr char kPasswordCheckFailed[] = "\xC3\xDC\xC2\xEB\xD0\xA3\xD1\xE9\xCA\xA7\xB0\xDC";  // 密码校验失败

constexpr char kVerifyQuery[] =
    "/share/verify?surl=&t=&bdstoken=null&channel=chunlei&clienttype=0&web=1&app_id=250528&logid=";
constexpr char kVerifyBody[] = "pwd=&vcode=&vcode_str=";
constexpr char kDownloadQuery[] =
    "/api/sharedownload?sign=&timestamp=&bdstoken=null&channel=chunlei&clienttype=0&web=1&app_id=&logid=";
constexpr char kDownloadBody[] = "encrypt=0&product=share&uk=&primaryid=&fid_list=&path_list=";
constexpr char kCaptchaQuery[] =
    "/api/getvcode?prod=pan&t=0.35008895617264724&bdstoken=null&channel=chunlei&clienttype=0&web=1&app_id=&"
    "logid=";

// Bounds that no answer of the service comes near; a reply past them is not the service's.
constexpr std::int64_t kSharePageLimit = 8LL * 1024 * 1024;
constexpr std::int64_t kJsonReplyLimit = 1024 * 1024;
constexpr std::int64_t kCaptchaImageLimit = 2LL * 1024 * 1024;
// No request of the protocol may hold a run longer than this, however slowly a server answers.
constexpr int kRequestDeadlineMs = 120000;

constexpr int kRedirectStatus = 302;
constexpr int kSuccessStatus = 200;
constexpr std::size_t kVerifiedPasswordLength = 4;

// Every request of the protocol carries the browser's user agent and the script-request marker.
void AddBrowserHeaders(HttpSession& session) {
  session.SetUserAgent(kBrowserUserAgent);
  session.SetHeader("X-Requested-With", "XMLHttpRequest");
}

NetworkFailure NetworkFailureOf(std::uint32_t platformError) {
  switch (platformError) {
    case platform::kErrorCannotConnect:
      return NetworkFailure::Refused;
    case platform::kErrorNameNotResolved:
      return NetworkFailure::NameNotFound;
    case platform::kErrorSecureFailure:
      return NetworkFailure::Tls;
    case platform::kErrorTimeout:
      return NetworkFailure::TimedOut;
    default:
      return NetworkFailure::Other;
  }
}

}  // namespace

struct ShareResolver::State {
  State() { session.SetRequestDeadline(kRequestDeadlineMs); }

  // Declared first so that it is destroyed last: the session goes before the context.
  ShareContext context;
  HttpSession session;
  LogIdSource logIdSource = DefaultLogIdSource();
  // Links this resolver unlocked, each with the BDCLND its successful verify left in the jar.
  std::map<Text, Text, std::less<>> unlockedLinks;
  // An abort must also reach the short-lived session of a captcha fetch, which another thread cannot
  // otherwise see.
  SessionAbortSlot captchaAbort;
  std::atomic<bool> aborted{false};
  std::optional<NetworkFailure> networkFailure;
  bool passwordPage = false;

  // Sends the open request of the resolver's session and remembers why it got no answer, if it did not.
  bool Send(std::optional<std::string_view> body = std::nullopt) {
    const bool sent = session.SendText(body);
    // The platform's code of the failed call is read at once, before another call replaces it.
    if (!sent && !aborted.load()) networkFailure = NetworkFailureOf(platform::HttpGetLastError());
    return sent;
  }
};

ShareResolver::ShareResolver() : state_(std::make_unique<State>()) {}

ShareResolver::~ShareResolver() = default;

// A resolver of its own: a fresh session (the session's own copy never shares handles), the same ids.
ShareResolver::ShareResolver(const ShareResolver& other) : state_(std::make_unique<State>()) {
  state_->context = other.state_->context;
  state_->logIdSource = other.state_->logIdSource;
  state_->unlockedLinks = other.state_->unlockedLinks;
}

bool ShareResolver::LoadShare(const Text& link, const std::optional<Text>& password, Text* error) {
  ShareContext& context = state_->context;
  HttpSession& session = state_->session;
  state_->passwordPage = false;
  if (password && password->size() == kVerifiedPasswordLength && !VerifyPassword(link, *password)) {
    if (error != nullptr) *error = kPasswordCheckFailed;
    return false;
  }

  // The cookie mode and the redirect switch stay as the earlier operations left them. A link the
  // session cannot open leaves the previous response in place; it must not be scraped as this page.
  Text page;
  if (session.OpenRequest("GET", link)) {
    session.SetReferer();
    AddBrowserHeaders(session);
    session.SetBodyLimit(kSharePageLimit);
    (void)state_->Send();
    page = session.GetResponseText();
    if (context.bdclnd.empty()) context.bdclnd = session.GetResponseCookie("BDCLND");
    state_->passwordPage = detail::IsPasswordPage(page, session.Url(), session.GetRedirectLocation(1));
  }

  detail::SharePageIds ids = detail::ScrapeSharePage(page);
  context.app_id = std::move(ids.app_id);
  context.sign = std::move(ids.sign);
  context.timestamp = std::move(ids.timestamp);
  context.uk = std::move(ids.uk);
  context.shareid = std::move(ids.shareid);
  context.fid_list = "[" + ids.fileId + "]";
  return !context.uk.empty() && !context.shareid.empty() && !ids.fileId.empty();
}

bool ShareResolver::VerifyPassword(const Text& link, const Text& password) {
  ShareContext& context = state_->context;
  HttpSession& session = state_->session;

  session.SetAutoHeaders();
  session.SetCookieMode(1);
  // The redirect switch goes off before the first request whether or not the link can be opened, so
  // that the requests after a failed check run with the switch this step order leaves, never with
  // whatever an earlier resolution left.
  const bool opened = session.OpenRequest("GET", link);
  session.SetFollowRedirects(0);
  if (!opened) return false;
  session.SetReferer();
  AddBrowserHeaders(session);
  session.SetBodyLimit(kSharePageLimit);
  (void)state_->Send();
  const int status = session.GetStatusCode();
  // A share this resolver has unlocked answers its page at once while the jar still holds the BDCLND
  // its verify got; without this a second resolution of the same protected link would always fail.
  // Any other share that answers at once was never unlocked here: an open share, or one whose verify
  // failed, even when that reply set a BDCLND.
  if (status == kSuccessStatus) {
    const auto unlocked = state_->unlockedLinks.find(link);
    const bool stillUnlocked = unlocked != state_->unlockedLinks.end() && !unlocked->second.empty() &&
                               session.GetJarCookie("BDCLND") == unlocked->second;
    if (stillUnlocked) session.SetFollowRedirects(1);
    return stillUnlocked;
  }
  if (status != kRedirectStatus) return false;
  const Text surl = TextAfterLast(session.GetRedirectLocation(1), "surl=");
  if (surl.empty()) return false;

  const Text origin = ServiceOrigin();
  Text url = origin + kVerifyQuery;
  (void)FillParam(url, "surl", surl);
  (void)FillParam(url, "t", MillisTimestamp());
  (void)FillParam(url, "logid", MakeLogId());
  Text body = kVerifyBody;
  (void)FillParam(body, "pwd", password);

  Text replyText;
  const bool posted = session.OpenRequest("POST", url);
  session.SetFollowRedirects(1);
  if (posted) {
    session.SetReferer(origin + "/share/init?surl=" + link);
    AddBrowserHeaders(session);
    session.SetBodyLimit(kJsonReplyLimit);
    (void)state_->Send(body);
    replyText = session.GetResponseText();
    const Text cookie = session.GetResponseCookie("BDCLND");
    if (!cookie.empty()) context.bdclnd = cookie;
  }
  if (context.bdclnd.empty()) return false;
  if (!detail::VerifyReplyAccepts(replyText)) return false;
  state_->unlockedLinks[link] = session.GetJarCookie("BDCLND");
  return true;
}

std::int32_t ShareResolver::RequestDownloadLink(const std::optional<Text>& captchaAnswer, FileEntry& entry) {
  const ShareContext& context = state_->context;
  HttpSession& session = state_->session;

  Text url = ServiceOrigin() + kDownloadQuery;
  (void)FillParam(url, "sign", context.sign);
  (void)FillParam(url, "timestamp", context.timestamp);
  (void)FillParam(url, "app_id", context.app_id);
  (void)FillParam(url, "logid", MakeLogId());

  Text body = kDownloadBody;
  if (captchaAnswer) {
    PutParam(body, "vcode_input", *captchaAnswer);
    PutParam(body, "vcode_str", context.vcode_str);
  }
  if (!context.bdclnd.empty()) {
    // {"sekey":"<bdclnd>"} percent-encoded; the cookie value is already in its encoded form.
    PutParam(body, "extra", "%7B%22sekey%22%3A%22" + context.bdclnd + "%22%7D");
  }
  (void)FillParam(body, "uk", context.uk);
  (void)FillParam(body, "primaryid", context.shareid);
  (void)FillParam(body, "fid_list", UrlEncode(context.fid_list));

  session.SetAutoHeaders();
  session.SetCookieMode();
  Text replyText;
  if (session.OpenRequest("POST", url)) {
    AddBrowserHeaders(session);
    session.SetBodyLimit(kJsonReplyLimit);
    (void)state_->Send(body);
    replyText = session.GetResponseText();
  }
  return detail::ReadDownloadReply(replyText, entry);
}

Bytes ShareResolver::FetchCaptcha() {
  ShareContext& context = state_->context;
  // A session of its own for each captcha: its cookies never reach the main session, nor the reverse.
  HttpSession captchaSession;
  const SessionAbortSlot::Watch watch(state_->captchaAbort, captchaSession);
  captchaSession.SetAutoHeaders();
  captchaSession.SetCookieMode();
  captchaSession.SetRequestDeadline(kRequestDeadlineMs);

  const Text origin = ServiceOrigin();
  Text url = origin + kCaptchaQuery;
  (void)FillParam(url, "app_id", context.app_id);
  (void)FillParam(url, "logid", MakeLogId());

  const auto get = [&](const Text& address, std::int64_t bodyLimit) {
    if (!captchaSession.OpenRequest("GET", address)) return false;
    AddBrowserHeaders(captchaSession);
    captchaSession.SetBodyLimit(bodyLimit);
    captchaSession.SetRequestCookies(context.captcha_cookies);
    captchaSession.SendText();
    return true;
  };
  if (!get(url, kJsonReplyLimit)) return {};
  const detail::CaptchaReply reply = detail::ReadCaptchaReply(captchaSession.GetResponseText());
  if (!reply.usable) return {};
  context.vcode_str = reply.vcode;
  if (reply.img.empty() || !detail::CaptchaImageAllowed(reply.img, origin)) return {};
  if (!get(reply.img, kCaptchaImageLimit)) return {};
  return captchaSession.GetResponseBytes();
}

Text ShareResolver::MakeLogId() {
  const LogIdSource& source = state_->logIdSource;
  return MakeLogIdFrom(source.millisSinceEpoch(), source.random());
}

void ShareResolver::SetLogIdSource(LogIdSource source) {
  state_->logIdSource = std::move(source);
}

void ShareResolver::Abort() {
  state_->aborted.store(true);
  state_->session.Abort();
  state_->captchaAbort.Abort();
}

void ShareResolver::ClearAbort() {
  state_->session.ClearAbort();
  state_->captchaAbort.ClearAbort();
  state_->aborted.store(false);
}

bool ShareResolver::Aborted() const {
  return state_->aborted.load();
}

std::optional<NetworkFailure> ShareResolver::TakeNetworkFailure() {
  return std::exchange(state_->networkFailure, std::nullopt);
}

bool ShareResolver::PasswordPageSeen() const {
  return state_->passwordPage;
}

const ShareContext& ShareResolver::Context() const {
  return state_->context;
}

HttpSession& ShareResolver::Session() {
  return state_->session;
}

}  // namespace corvelle
