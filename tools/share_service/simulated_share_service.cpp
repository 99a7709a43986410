/*
 * Runs an in-process imitation of a file-share web service over HTTP and HTTPS, so a download
 * client can be tested against it. Every GET and POST reaches one handler, which takes the state
 * mutex, sends the request to Handle by path, records the Set-Cookie pairs it answers with, and
 * appends a log entry; it then sleeps out any delay and writes or streams the answer outside the
 * lock. A share goes from its link page (a 302 to the password form when locked), through the
 * password post that sets BDCLND, to folder listings and download-link batches; captchas and file
 * bytes come from their own routes. Shares, cookies, captchas and the log live in State, and
 * AddShare may run while the servers answer.
 */
#include "simulated_share_service.h"

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <initializer_list>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "browser_agent.h"
#include "captcha_image.h"
#include "download_routes.h"
#include "form_fields.h"
#include "raw_head_server.h"
#include "request_checks.h"
#include "share_pages.h"
#include "share_tree.h"
#include "test_certificate.h"

namespace corvelle::share_service {
namespace {

// Sent back as app_id in each download link and required as app_id in every web-client query.
constexpr char kAppId[] = "250528";
// Content type of every JSON answer; pages use the HTML type below.
constexpr char kJsonType[] = "application/json; charset=utf-8";
constexpr char kHtmlType[] = "text/html; charset=utf-8";
// The captcha query's t must equal this text exactly.
constexpr char kCaptchaT[] = "0.35008895617264724";
constexpr int kRejectedErrno = 2;  // the service's "parameter error"
// Errno of a verify answer whose pwd does not match; it goes with status 200.
constexpr int kWrongPasswordErrno = -9;
// Errno of a download-link answer when a captcha is wanted and not solved.
constexpr int kCaptchaErrno = -20;
// Requests one kept-alive connection may carry before the server closes it.
constexpr std::size_t kKeepAliveRequests = 1000;
// Enough for a download's sixteen connections beside the resolver's kept-alive ones.
constexpr std::size_t kServerThreads = 32;
// How long StartServing waits for an accept loop to report that it runs.
constexpr std::chrono::seconds kStartTimeout{5};
// Upper-case hex digits, the alphabet of the visitor cookie.
constexpr char kHex[] = "0123456789ABCDEF";
// The "extra" field of the download-link form: {"sekey":"<BDCLND as the cookie has it>"} percent-encoded.
constexpr char kExtraHead[] = "%7B%22sekey%22%3A%22";
// The closing quote and brace of the "extra" object, percent-encoded.
constexpr char kExtraTail[] = "%22%7D";
// One download-link request names at most this many files, and a folder's listing answers at most this
// many entries a page.
constexpr std::size_t kMaxFilesPerRequest = 100;
// The first entry of page p is (p - 1) * 100, less one when a folder's pages overlap.
constexpr std::size_t kListPageSize = 100;

using FixedValues = std::initializer_list<std::pair<const char*, const char*>>;

// What a route decides, built under the lock and written to the response after it is released.
struct Answer {
  int status = 200;
  std::string contentType = kHtmlType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Slept out after the lock is released, so a slow share holds up only its own request.
  std::chrono::milliseconds delay{0};
  // Non-empty only for a rejected request; the log keeps it so a test can see why.
  std::string rejection;
  std::string range;                               // of a file's bytes, for the log
  std::function<void(httplib::Response&)> stream;  // a streamed body in place of `body`
};

// Everything the service keeps about one share, keyed in State::shares by its surl.
struct ShareRecord {
  ShareSetup setup;
  ShareFacts facts;
  // The fs_id the share's files are numbered from; it also seeds the reply's request_id.
  std::int64_t firstFsId = 0;
  ShareTree tree;
  std::string bdclnd;       // as it appears in the Set-Cookie header (percent-encoded)
  int batchesAnswered = 0;  // download-link requests answered with files
};

// A status-200 JSON answer; the errno inside the body carries any service-level failure.
Answer JsonAnswer(std::string body) {
  Answer answer;
  answer.contentType = kJsonType;
  answer.body = std::move(body);
  return answer;
}

// A status-400 answer whose body carries errno 2 and the reason as show_msg; the same reason goes
// to the log.
Answer RejectJson(std::string reason) {
  Answer answer = JsonAnswer("{\"errno\":" + std::to_string(kRejectedErrno) +
                             ",\"show_msg\":" + JsonString(reason) + "}");
  answer.status = 400;
  answer.rejection = std::move(reason);
  return answer;
}

// An HTML error page, 400 unless the caller passes another status, such as 404 for an unknown
// address.
Answer RejectPage(std::string reason, int status = 400) {
  Answer answer;
  answer.status = status;
  answer.body = ErrorPage(reason);
  answer.rejection = std::move(reason);
  return answer;
}

// Built from the Host header, so expected Referers and the download links use the address the
// client itself used.
std::string Origin(const httplib::Request& req, bool https) {
  return (https ? "https://" : "http://") + req.get_header_value("Host");
}

// The keys in the order they were sent, joined by commas; empty when there are none.
std::string Keys(const std::vector<FormField>& fields) {
  std::string out;
  for (const FormField& field : fields) out += (out.empty() ? "" : ",") + field.key;
  return out;
}

// Keys must match the expected list exactly: same order, same count, no extras and no repeats.
// Returns an empty string on a match, otherwise a reason that names both lists.
std::string CheckKeys(const std::vector<FormField>& fields, std::initializer_list<const char*> expected,
                      std::string_view what) {
  std::string wanted;
  for (const char* key : expected) wanted += (wanted.empty() ? "" : ",") + std::string(key);
  const std::string got = Keys(fields);
  return got == wanted ? std::string()
                       : std::string(what) + " keys are [" + got + "], expected [" + wanted + "]";
}

// A missing key reads as "", so an expected value of "" accepts both an empty field and an absent
// one. Stops at the first mismatch.
std::string CheckFixed(const std::vector<FormField>& fields, FixedValues expected) {
  for (const auto& [key, value] : expected) {
    if (RawField(fields, key).value_or("") != value) return std::string(key) + " is not " + value;
  }
  return {};
}

// The fields every call of the web client carries in its query, whatever the endpoint.
std::string CheckWebClientQuery(const std::vector<FormField>& query) {
  if (std::string reason = CheckFixed(query, {{"bdstoken", "null"},
                                              {"channel", "chunlei"},
                                              {"clienttype", "0"},
                                              {"web", "1"},
                                              {"app_id", kAppId}});
      !reason.empty())
    return reason;
  return CheckLogId(RawField(query, "logid").value_or(""), EpochMillisNow());
}

// The value of one cookie as the request sent it; empty when it sent none of that name.
std::string CookieValue(const std::vector<FormField>& cookies, std::string_view name) {
  return RawField(cookies, name).value_or("");
}

// The raw query of a request target: what follows its first "?", empty when there is none.
std::string_view QueryOf(const httplib::Request& req) {
  // The query is returned raw, without decoding, so the checks see the client's own encoding.
  const std::size_t q = req.target.find('?');
  return q == std::string::npos ? std::string_view() : std::string_view(req.target).substr(q + 1);
}

// A count written in decimal digits only; std::nullopt for anything else.
std::optional<std::int64_t> DecimalCount(std::string_view text) {
  std::int64_t value = 0;
  if (text.empty() || text.size() > 18) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The ids of a fid_list as the client writes it: "[id1,id2,...]" form-encoded byte by byte, hex digits
// in upper case. std::nullopt when it is written any other way.
std::optional<std::vector<std::int64_t>> ReadFidList(std::string_view raw) {
  constexpr std::string_view kOpen = "%5B", kClose = "%5D", kComma = "%2C";
  if (!raw.starts_with(kOpen) || !raw.ends_with(kClose) || raw.size() < kOpen.size() + kClose.size())
    return std::nullopt;
  std::string_view ids = raw.substr(kOpen.size(), raw.size() - kOpen.size() - kClose.size());
  std::vector<std::int64_t> read;
  while (true) {
    const std::size_t comma = ids.find(kComma);
    const auto id = DecimalCount(ids.substr(0, comma));
    if (!id) return std::nullopt;
    read.push_back(*id);
    if (comma == std::string_view::npos) return read;
    ids.remove_prefix(comma + kComma.size());
  }
}

// Whether a Referer names the share's link, as the client has it: the link path, a query allowed.
bool NamesShareLink(std::string_view referer, const std::string& origin, std::string_view surl) {
  const std::string link = origin + SimulatedShareService::LinkPath(surl);
  return referer.starts_with(link) && (referer.size() == link.size() || referer[link.size()] == '?');
}

}  // namespace

// Header names compare without regard to letter case; the first match wins, and a missing header
// gives an empty string.
std::string LoggedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return value;
  }
  return {};
}

// The visit of a share's bare link that a 302 answered, found again by the cookie that 302 set.
struct LinkVisit {
  std::string surl;
  std::string link;  // the link as the client wrote it: origin and request target
};

// The service's mutable data. The request handler reads and writes these fields under mutex, and
// so do the public accessors; the server, thread, port and certificate fields are touched only by
// Start, Stop and the destructor.
struct SimulatedShareService::State {
  Options options;
  mutable std::mutex mutex;
  std::map<std::string, ShareRecord, std::less<>> shares;
  // An entry is erased once a download request answers it, right or wrong, so each captcha gets
  // one try.
  std::map<std::string, std::string, std::less<>> captchas;        // captcha id -> answer, until answered
  // Kept after the captcha is answered: a reused vcode_str is still recognised as one the service
  // made, but it can no longer be solved.
  std::map<std::string, std::string, std::less<>> captchaCookies;  // captcha id -> the cookie its reply set
  std::map<std::string, LinkVisit, std::less<>> linkVisits;        // BAIDUID value a 302 set -> the visit
  std::set<std::string, std::less<>> cookiesSet;    // every name=value the service has set, as set
  std::set<std::string, std::less<>> strayBdclnds;  // BDCLND values handed out that unlock nothing
  std::string lastCaptchaAnswer;
  std::vector<LoggedRequest> log;
  // The absolute index of a log entry, minus logCleared, is its place in log.
  std::size_t logCleared = 0;  // entries ClearLog dropped: a streaming answer finds its entry past them
  DownloadRoutes downloads;
  // Seeded from Options::seed, so a nonzero seed makes the same sequence of calls yield the same
  // cookies, signs and captchas.
  std::mt19937_64 engine;
  int sharesMade = 0;

  std::unique_ptr<httplib::Server> httpServer;
  std::unique_ptr<httplib::SSLServer> httpsServer;
  std::thread httpThread;
  std::thread httpsThread;
  int httpPort = 0;
  int httpsPort = 0;
  std::string certPath;
  bool certIsTemporary = false;

  // Draws from engine; callers hold mutex. The alphabet must be non-empty, since the
  // distribution's upper bound is size - 1.
  std::string RandomText(std::string_view alphabet, std::size_t length) {
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += alphabet[pick(engine)];
    return out;
  }

  Answer Handle(const httplib::Request& req, bool https);
  Answer SharePageAnswer(const httplib::Request& req, bool https, std::string_view surl);
  Answer VerifyAnswer(const httplib::Request& req, bool https);
  Answer DownloadAnswer(const httplib::Request& req, bool https);
  Answer ListAnswer(const httplib::Request& req, bool https);
  Answer CaptchaApiAnswer(const httplib::Request& req, bool https);
  Answer CaptchaImageAnswer(const httplib::Request& req);
  Answer FileAnswer(const httplib::Request& req, bool https);
  ShareRecord* FindByIds(std::string_view uk, std::string_view shareid);
  std::string NewVisitorCookie();
  std::string NewBdclnd();
  bool KnownBdclnd(std::string_view value) const;
  std::string CheckCookiesWereSet(const std::vector<FormField>& cookies) const;
  std::string FileListReply(const ShareRecord& share, const std::vector<std::int64_t>& fsIds,
                            const std::string& origin) const;
  void Serve(httplib::Server& server, bool https);
};

// Routes by path alone. A share link is "/s/1" followed by the surl, so "/s/1abc" asks for share
// "abc", the reverse of LinkPath.
Answer SimulatedShareService::State::Handle(const httplib::Request& req, bool https) {
  if (req.path.rfind("/s/1", 0) == 0)
    return SharePageAnswer(req, https, std::string_view(req.path).substr(4));
  // The password form, named by its surl parameter; it is served without any checks.
  if (req.path == "/share/init") {
    Answer answer;
    answer.body = InitPage(req.get_param_value("surl"));
    return answer;
  }
  if (req.path == "/share/verify") return VerifyAnswer(req, https);
  if (req.path == "/api/sharedownload") return DownloadAnswer(req, https);
  if (req.path == "/share/list") return ListAnswer(req, https);
  if (req.path == "/api/getvcode") return CaptchaApiAnswer(req, https);
  if (req.path == "/genimage") return CaptchaImageAnswer(req);
  if (DownloadRoutes::Serves(req.path)) return FileAnswer(req, https);
  return RejectPage("no such address", 404);
}

Answer SimulatedShareService::State::SharePageAnswer(const httplib::Request& req, bool https,
                                                     std::string_view surl) {
  // The share is looked up before the method is checked, so an unknown surl gets 404 whatever the
  // method.
  const auto found = shares.find(surl);
  if (found == shares.end()) return RejectPage("no such share", 404);
  const ShareRecord& share = found->second;
  if (req.method != "GET") return RejectPage("method is not GET");
  const std::string origin = Origin(req, https);
  const auto headers = RawHeaders(req);
  // The Referer is the request's own URL: the link as the client wrote it.
  if (std::string reason = CheckHeaders(headers, {origin + req.target, false}); !reason.empty())
    return RejectPage(reason);
  const auto cookies = RequestCookies(headers);
  if (std::string reason = CheckCookiesWereSet(cookies); !reason.empty()) return RejectPage(reason);

  Answer answer;
  answer.delay = share.setup.delay;
  // A share counts as locked when it has a password and the request lacks the share's own BDCLND;
  // once the password post has set that cookie, the same link serves the page.
  if (!share.setup.password.empty() && CookieValue(cookies, "BDCLND") != share.bdclnd) {
    // Locked: the bare link sends the browser to the password form, with a visitor cookie the
    // password post has to bring back.
    const std::string visitor = NewVisitorCookie();
    // The visit is remembered under the cookie's value, without the "BAIDUID=" prefix, because
    // VerifyAnswer looks it up by the value the client sends back.
    linkVisits[visitor] = {share.setup.surl, origin + req.target};
    answer.status = 302;
    answer.headers.emplace_back("Set-Cookie", "BAIDUID=" + visitor + "; max-age=31536000; path=/");
    const std::string init = "/share/init?surl=" + share.setup.surl;
    // ShareSetup chooses whether Location carries the origin or only the path.
    answer.headers.emplace_back("Location",
                                share.setup.location == LocationForm::Absolute ? origin + init : init);
    answer.body = InitPage(share.setup.surl);
    return answer;
  }
  // Only for shares set up so that the page itself hands out BDCLND.
  if (share.setup.pageSetsBdclnd)
    answer.headers.emplace_back("Set-Cookie", "BDCLND=" + share.bdclnd + "; path=/; HttpOnly");
  answer.body = SharePage(share.setup, share.facts, share.tree);
  return answer;
}

// Checks the password post in a fixed order: method, query keys and values, the share, its
// cookies, the visit left by the link's 302, the headers, and then the body. The first failure
// answers 400 with a reason.
Answer SimulatedShareService::State::VerifyAnswer(const httplib::Request& req, bool https) {
  if (req.method != "POST") return RejectJson("method is not POST");
  const auto query = SplitFields(QueryOf(req));
  if (std::string reason = CheckKeys(
          query, {"surl", "t", "bdstoken", "channel", "clienttype", "web", "app_id", "logid"}, "query");
      !reason.empty())
    return RejectJson(reason);
  if (std::string reason = CheckWebClientQuery(query); !reason.empty()) return RejectJson(reason);
  // t is checked against the current time through CheckVerifyTime.
  if (std::string reason = CheckVerifyTime(RawField(query, "t").value_or(""), VerifyTimeNow());
      !reason.empty())
    return RejectJson(reason);

  // surl is compared as it was sent, undecoded.
  const auto found = shares.find(RawField(query, "surl").value_or(""));
  if (found == shares.end()) return RejectJson("surl names no share");
  const ShareRecord& share = found->second;
  if (share.setup.password.empty()) return RejectJson("the share has no password");
  const auto headers = RawHeaders(req);
  const auto cookies = RequestCookies(headers);
  if (std::string reason = CheckCookiesWereSet(cookies); !reason.empty()) return RejectJson(reason);
  // The BAIDUID value must be one that a link 302 set, and for this same share; a visit to another
  // share's link does not count.
  const auto visit = linkVisits.find(CookieValue(cookies, "BAIDUID"));
  if (visit == linkVisits.end() || visit->second.surl != share.setup.surl)
    return RejectJson("the cookie the link's 302 set is not sent");
  // The init page's address followed by the whole link as the client wrote it.
  if (std::string reason =
          CheckHeaders(headers, {Origin(req, https) + "/share/init?surl=" + visit->second.link, true});
      !reason.empty())
    return RejectJson(reason);

  const auto body = SplitFields(req.body);
  if (std::string reason = CheckKeys(body, {"pwd", "vcode", "vcode_str"}, "body"); !reason.empty())
    return RejectJson(reason);
  // Both captcha fields have to be present and empty; CheckKeys above has already required them to
  // be present.
  if (std::string reason = CheckFixed(body, {{"vcode", ""}, {"vcode_str", ""}}); !reason.empty())
    return RejectJson(reason);

  // Both outcomes answer 200; a wrong password shows only in errno.
  Answer answer = JsonAnswer("");
  answer.delay = share.setup.delay;
  // A random number below 10^11, sent as a bare JSON number.
  const std::string requestId = std::to_string(engine() % 100000000000ULL);
  if (RawField(body, "pwd").value_or("") != share.setup.password) {
    if (share.setup.bdclndOnWrongPassword) {
      // A stray value is remembered so that KnownBdclnd accepts it later in "extra", though it
      // never unlocks the share.
      const std::string stray = NewBdclnd();
      strayBdclnds.insert(stray);
      answer.headers.emplace_back("Set-Cookie", "BDCLND=" + stray + "; path=/; HttpOnly");
    }
    answer.body = "{\"errno\":" + std::to_string(kWrongPasswordErrno) +
                  ",\"err_msg\":\"\",\"request_id\":" + requestId + "}";
    return answer;
  }
  answer.headers.emplace_back("Set-Cookie", "BDCLND=" + share.bdclnd + "; path=/; HttpOnly");
  answer.body = "{\"errno\":0,\"err_msg\":\"\",\"request_id\":" + requestId + "}";
  return answer;
}

std::string SimulatedShareService::State::NewVisitorCookie() {
  // 32 upper-case hex digits followed by ":FG=1".
  return RandomText(kHex, 32) + ":FG=1";
}

// Like the service's own: Base64 with its "+", "/" and "=" percent-encoded.
std::string SimulatedShareService::State::NewBdclnd() {
  // The value is 43 characters as set: 20 alphanumerics, "%2B", 8 lower-case letters, "%2F", 6
  // digits and "%3D". Clients are expected to send it back in this encoded form.
  return RandomText("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 20) + "%2B" +
         RandomText("abcdefghijklmnopqrstuvwxyz", 8) + "%2F" + RandomText("0123456789", 6) + "%3D";
}

// A value counts as known if it is a stray one handed out on a wrong password or if it is any
// share's own BDCLND.
bool SimulatedShareService::State::KnownBdclnd(std::string_view value) const {
  return strayBdclnds.contains(value) || std::any_of(shares.begin(), shares.end(), [&](const auto& entry) {
           return entry.second.bdclnd == value;
         });
}

// A client sends back only cookies it was given, byte for byte as they were set.
std::string SimulatedShareService::State::CheckCookiesWereSet(const std::vector<FormField>& cookies) const {
  // The request fails on the first unknown cookie. The message says whether that cookie is a
  // percent-decoded form of one that was set, or was never set at all. A request with no cookies
  // passes.
  for (const FormField& cookie : cookies) {
    const std::string pair = cookie.key + "=" + cookie.raw;
    if (cookiesSet.contains(pair)) continue;
    const bool decoded = std::any_of(cookiesSet.begin(), cookiesSet.end(),
                                     [&](const std::string& set) { return PercentDecode(set) == pair; });
    return decoded ? "cookie " + cookie.key + " is sent decoded" : "cookie " + pair + " was never set";
  }
  return {};
}

// A linear scan that returns the first share whose uk and shareid both match, or nullptr.
ShareRecord* SimulatedShareService::State::FindByIds(std::string_view uk, std::string_view shareid) {
  for (auto& [surl, share] : shares) {
    if (share.facts.uk == uk && share.facts.shareid == shareid) return &share;
  }
  return nullptr;
}

// The caller has to pass only fs_ids the share holds, because files.at throws on any other.
std::string SimulatedShareService::State::FileListReply(const ShareRecord& share,
                                                        const std::vector<std::int64_t>& fsIds,
                                                        const std::string& origin) const {
  std::string list = "[";
  for (const std::int64_t fsId : fsIds) {
    const SharedFile& file = share.tree.files.at(fsId);
    if (list.size() > 1) list += ',';
    // For uk 1100000037 and fs_id 300000000001009 the link ends in
    // "?fid=1100000037-250528-300000000001009&rt=sh&expires=8h&chkbd=0", followed by whatever
    // LinkDeadline adds for the share's download setup.
    const std::string dlink = origin + "/file/" + file.md5 + "?fid=" + share.facts.uk + "-" + kAppId + "-" +
                              std::to_string(fsId) + "&rt=sh&expires=8h&chkbd=0" +
                              LinkDeadline(share.setup.download);
    list += "{\"fs_id\":" + std::to_string(fsId) + ",\"server_filename\":" + JsonString(file.name) +
            ",\"size\":" + std::to_string(file.size) + ",\"md5\":" + JsonString(file.md5) +
            ",\"isdir\":0,\"dlink\":" + JsonString(dlink) + "}";
  }
  list += "]";
  // The request_id depends only on firstFsId, so it stays the same for every batch of a share.
  return "{\"errno\":0,\"request_id\":" + std::to_string(share.firstFsId % 1000000007) +
         ",\"server_time\":" + share.facts.timestamp + ",\"list\":" + list + "}";
}

// Checks a download-link request in a fixed order: headers, query, the body's layout and fixed
// values, the share and its sign and timestamp, fid_list, cookies, "extra" and BDCLND, and then
// any captcha. After that the share's ReplyKind chooses the body.
Answer SimulatedShareService::State::DownloadAnswer(const httplib::Request& req, bool https) {
  if (req.method != "POST") return RejectJson("method is not POST");
  const auto headers = RawHeaders(req);
  if (std::string reason = CheckHeaders(headers, {std::nullopt, true}); !reason.empty())
    return RejectJson(reason);
  const auto query = SplitFields(QueryOf(req));
  if (std::string reason = CheckKeys(
          query, {"sign", "timestamp", "bdstoken", "channel", "clienttype", "web", "app_id", "logid"},
          "query");
      !reason.empty())
    return RejectJson(reason);
  if (std::string reason = CheckWebClientQuery(query); !reason.empty()) return RejectJson(reason);

  const auto body = SplitFields(req.body);
  // The first six fields are checked apart from the rest, because the captcha fields and "extra"
  // may follow them.
  std::vector<FormField> head(body.begin(), body.begin() + std::min<std::size_t>(6, body.size()));
  if (std::string reason =
          CheckKeys(head, {"encrypt", "product", "uk", "primaryid", "fid_list", "path_list"}, "body");
      !reason.empty())
    return RejectJson(reason);
  // The CheckKeys above only passes with six named fields, so the body has at least six fields and
  // begin() + 6 is in range.
  const std::vector<FormField> tail(body.begin() + 6, body.end());
  const std::string tailKeys = Keys(tail);
  // Only four tails pass: none; vcode_input,vcode_str; extra; or all three, in that order.
  if (tailKeys != "" && tailKeys != "vcode_input,vcode_str" && tailKeys != "extra" &&
      tailKeys != "vcode_input,vcode_str,extra")
    return RejectJson("appended body keys are [" + tailKeys + "]");
  if (std::string reason = CheckFixed(body, {{"encrypt", "0"}, {"product", "share"}, {"path_list", ""}});
      !reason.empty())
    return RejectJson(reason);

  ShareRecord* share = FindByIds(RawField(body, "uk").value_or(""), RawField(body, "primaryid").value_or(""));
  if (share == nullptr) return RejectJson("uk and primaryid name no share");
  // sign and timestamp must equal the share's facts exactly, as the share page gave them out.
  if (RawField(query, "sign").value_or("") != share->facts.sign) return RejectJson("sign is not the share's");
  if (RawField(query, "timestamp").value_or("") != share->facts.timestamp)
    return RejectJson("timestamp is not the share's");
  // "[<fs_id>,...]" form-encoded byte by byte: 1 to 100 distinct files of the share.
  const auto fsIds = ReadFidList(RawField(body, "fid_list").value_or(""));
  if (!fsIds) return RejectJson("fid_list is not a list of ids, encoded");
  if (fsIds->empty() || fsIds->size() > kMaxFilesPerRequest)
    return RejectJson("fid_list names " + std::to_string(fsIds->size()) + " files");
  // Duplicates show up as a set that is smaller than the list.
  if (std::set<std::int64_t>(fsIds->begin(), fsIds->end()).size() != fsIds->size())
    return RejectJson("fid_list names a file twice");
  for (const std::int64_t fsId : *fsIds) {
    if (!share->tree.files.contains(fsId)) return RejectJson("fid_list names no file of the share");
  }

  const auto cookies = RequestCookies(headers);
  if (std::string reason = CheckCookiesWereSet(cookies); !reason.empty()) return RejectJson(reason);
  // The BDCLND inside "extra" goes as the cookie has it, already encoded, wrapped in the encoded object.
  std::string extraBdclnd;
  // For an unlocked share "extra" may be left out; when it is present it must still hold a BDCLND
  // that the service handed out.
  if (const auto extra = RawField(body, "extra")) {
    // The size check keeps the head and the tail from overlapping in a value that is too short.
    if (!extra->starts_with(kExtraHead) || !extra->ends_with(kExtraTail) ||
        extra->size() < std::string_view(kExtraHead).size() + std::string_view(kExtraTail).size())
      return RejectJson("extra is not the encoded sekey object");
    extraBdclnd = extra->substr(
        std::string_view(kExtraHead).size(),
        extra->size() - std::string_view(kExtraHead).size() - std::string_view(kExtraTail).size());
    if (!KnownBdclnd(extraBdclnd)) return RejectJson("extra holds a BDCLND the service never set, as set");
  }
  // A locked share needs its BDCLND twice: once as the cookie and once inside "extra".
  if (!share->setup.password.empty()) {
    if (CookieValue(cookies, "BDCLND") != share->bdclnd)
      return RejectJson("the BDCLND cookie is not the share's");
    if (extraBdclnd != share->bdclnd) return RejectJson("extra does not hold the share's BDCLND");
  }

  Answer answer = JsonAnswer("");
  answer.delay = share->setup.delay;
  // Either every batch wants a captcha, or batches from the captchaFromBatch-th on do. With
  // captchaFromBatch 3 and two batches answered, 2 + 1 >= 3, so the third batch wants one.
  const bool captchaWanted =
      share->setup.captcha ||
      (share->setup.captchaFromBatch > 0 && share->batchesAnswered + 1 >= share->setup.captchaFromBatch);
  if (captchaWanted) {
    const auto input = RawField(body, "vcode_input");
    bool solved = false;
    // With no vcode_input the request is not rejected; it simply gets the captcha errno, which
    // asks the client to fetch a captcha.
    if (input) {
      const std::string vcode = RawField(body, "vcode_str").value_or("");
      if (!captchaCookies.contains(vcode)) return RejectJson("vcode_str names no captcha the service made");
      const auto captcha = captchas.find(vcode);
      if (captcha != captchas.end()) {
        // The answer goes as typed; another letter case is another answer.
        solved = *input == captcha->second;
        captchas.erase(captcha);  // one answer per captcha
      }
    }
    if (!solved) {
      answer.body = "{\"errno\":" + std::to_string(kCaptchaErrno) + ",\"request_id\":1}";
      return answer;
    }
  }

  // Built for every kind, but only Files and Truncated send it.
  const std::string reply = FileListReply(*share, *fsIds, Origin(req, https));
  switch (share->setup.reply) {
    case ReplyKind::Files:
      answer.body = reply;
      // Only a full file list counts towards captchaFromBatch; the other reply kinds leave the
      // count unchanged.
      ++share->batchesAnswered;
      break;
    case ReplyKind::EmptyList:
      answer.body = "{\"errno\":0,\"request_id\":1,\"list\":[]}";
      break;
    case ReplyKind::ServiceError:
      answer.body = "{\"errno\":" + std::to_string(share->setup.serviceErrno) + ",\"request_id\":1}";
      break;
    case ReplyKind::Malformed:
      answer.body = "{\"errno\":0,\"list\":[{\"fs_id\":1},]}";
      break;
    case ReplyKind::Truncated:
      // The first half of the real reply's bytes, cut wherever that falls.
      answer.body = reply.substr(0, reply.size() / 2);
      break;
    case ReplyKind::NoErrno:
      answer.body = "{\"request_id\":1,\"list\":[]}";
      break;
  }
  return answer;
}

// A folder listing. It checks the query, the share, the Referer (the share link), the cookies and
// the encoding of dir, and then answers one page of the folder's entries or the folder's set
// errno.
Answer SimulatedShareService::State::ListAnswer(const httplib::Request& req, bool https) {
  if (req.method != "GET") return RejectJson("method is not GET");
  const auto query = SplitFields(QueryOf(req));
  if (std::string reason = CheckKeys(query,
                                     {"uk", "shareid", "order", "desc", "showempty", "web", "page", "num",
                                      "dir", "channel", "app_id", "bdstoken", "logid", "clienttype"},
                                     "query");
      !reason.empty())
    return RejectJson(reason);
  if (std::string reason =
          CheckFixed(query, {{"order", "other"}, {"desc", "1"}, {"showempty", "0"}, {"num", "100"}});
      !reason.empty())
    return RejectJson(reason);
  if (std::string reason = CheckWebClientQuery(query); !reason.empty()) return RejectJson(reason);
  // page must be written in decimal digits and be at least 1; "0" or "-1" fails.
  const auto page = DecimalCount(RawField(query, "page").value_or(""));
  if (!page || *page < 1) return RejectJson("page is not a number from 1 on");

  ShareRecord* share = FindByIds(RawField(query, "uk").value_or(""), RawField(query, "shareid").value_or(""));
  if (share == nullptr) return RejectJson("uk and shareid name no share");
  const std::string origin = Origin(req, https);
  const auto headers = RawHeaders(req);
  const std::string referer = HeaderValue(headers, "Referer").value_or("");
  if (!NamesShareLink(referer, origin, share->setup.surl))
    return RejectJson("the Referer is not the share link");
  if (std::string reason = CheckHeaders(headers, {referer, false}); !reason.empty())
    return RejectJson(reason);
  const auto cookies = RequestCookies(headers);
  if (std::string reason = CheckCookiesWereSet(cookies); !reason.empty()) return RejectJson(reason);
  if (!share->setup.password.empty() && CookieValue(cookies, "BDCLND") != share->bdclnd)
    return RejectJson("the BDCLND cookie is not the share's");

  // The folder's path encoded as encodeURIComponent writes it, and nothing else.
  const std::string rawDir = RawField(query, "dir").value_or("");
  const std::string dir = PercentDecode(rawDir);
  // The path is decoded and then re-encoded, and the result must equal the raw text, so any other
  // encoding of the same path is rejected.
  if (UriComponent(dir) != rawDir) return RejectJson("dir is not encoded as encodeURIComponent encodes it");
  const auto folder = share->tree.folders.find(dir);
  if (folder == share->tree.folders.end()) return RejectJson("dir names no folder of the share");

  Answer answer = JsonAnswer("");
  answer.delay = share->setup.delay;
  if (folder->second.listErrno != 0) {
    answer.body = "{\"errno\":" + std::to_string(folder->second.listErrno) + ",\"request_id\":3}";
    return answer;
  }
  const std::vector<TreeEntry>& entries = folder->second.entries;
  // With overlapping pages, page 2 starts at entry 99 instead of 100 and repeats the last entry of
  // page 1. overlap is zero on page 1, so the subtraction below cannot go below zero.
  const std::size_t overlap = folder->second.pagesOverlap && *page > 1 ? 1 : 0;
  const std::size_t first =
      std::min(entries.size(), static_cast<std::size_t>(*page - 1) * kListPageSize - overlap);
  // A page past the end starts at entries.size(), so it answers an empty list with errno 0.
  const std::size_t end = std::min(entries.size(), first + kListPageSize);
  std::string list = "[";
  for (std::size_t i = first; i < end; ++i) {
    if (list.size() > 1) list += ',';
    list += EntryJson(entries[i], share->facts.timestamp);
  }
  answer.body = "{\"errno\":0,\"list\":" + list + "],\"request_id\":3}";
  return answer;
}

// Starts a captcha. It checks headers and query, makes a vcode and a four-character answer, and
// sets a fresh BAIDUID that the image request must bring back.
Answer SimulatedShareService::State::CaptchaApiAnswer(const httplib::Request& req, bool https) {
  if (req.method != "GET") return RejectJson("method is not GET");
  const auto headers = RawHeaders(req);
  if (std::string reason = CheckHeaders(headers, {std::nullopt, false}); !reason.empty())
    return RejectJson(reason);
  // The captcha has a session of its own, which starts without cookies. (The HTTP layer still writes an
  // empty "Cookie:" line for an empty jar, where the client it stands in for writes none; an empty one
  // holds no cookie and passes.)
  if (!RequestCookies(headers).empty())
    return RejectJson("the captcha session's first request carries cookies");
  const auto query = SplitFields(QueryOf(req));
  if (std::string reason = CheckKeys(
          query, {"prod", "t", "bdstoken", "channel", "clienttype", "web", "app_id", "logid"}, "query");
      !reason.empty())
    return RejectJson(reason);
  if (std::string reason = CheckFixed(query, {{"prod", "pan"}, {"t", kCaptchaT}}); !reason.empty())
    return RejectJson(reason);
  if (std::string reason = CheckWebClientQuery(query); !reason.empty()) return RejectJson(reason);

  // 96 characters: 64 lower-case hex digits followed by 32 upper-case ones.
  const std::string vcode = RandomText("0123456789abcdef", 64) + RandomText("0123456789ABCDEF", 32);
  // Kept apart as well, so a test can read the newest answer without knowing the vcode.
  lastCaptchaAnswer = RandomText(kCaptchaAlphabet, 4);
  captchas[vcode] = lastCaptchaAnswer;
  // The image request has to bring back the cookie of this reply, and nothing else.
  const std::string cookie = "BAIDUID=" + NewVisitorCookie();
  captchaCookies[vcode] = cookie;
  // The image URL's whole query is the vcode, which is how CaptchaImageAnswer finds the captcha.
  Answer answer = JsonAnswer("{\"errno\":0,\"img\":" + JsonString(Origin(req, https) + "/genimage?" + vcode) +
                             ",\"request_id\":2,\"vcode\":" + JsonString(vcode) + "}");
  answer.headers.emplace_back("Set-Cookie", cookie + "; max-age=31536000; path=/");
  return answer;
}

// The image is only served while the captcha is unanswered: once a download request has used the
// vcode, it answers 404.
Answer SimulatedShareService::State::CaptchaImageAnswer(const httplib::Request& req) {
  if (req.method != "GET") return RejectPage("method is not GET");
  const auto captcha = captchas.find(QueryOf(req));
  if (captcha == captchas.end()) return RejectPage("no such captcha", 404);
  const auto headers = RawHeaders(req);
  if (std::string reason = CheckHeaders(headers, {std::nullopt, false}); !reason.empty())
    return RejectPage(reason);
  // The Cookie header must be exactly "BAIDUID=<value>" as set, with no other cookie beside it.
  // The stored pair has no attributes, since they were added only to the Set-Cookie header.
  if (HeaderValue(headers, "Cookie").value_or("") != captchaCookies[captcha->first])
    return RejectPage("the image request does not carry exactly the cookie of its captcha reply");
  Answer answer;
  answer.contentType = "image/png";
  // The picture is drawn with a fresh seed from engine, while the answer text stays the same.
  const auto png = RenderCaptchaPng(captcha->second, static_cast<std::uint32_t>(engine()));
  answer.body.assign(png.begin(), png.end());
  return answer;
}

// File bytes come from DownloadRoutes. Its callback adds the bytes it sends to this request's log
// entry, which it finds by an absolute index that stays valid across ClearLog.
Answer SimulatedShareService::State::FileAnswer(const httplib::Request& req, bool https) {
  // The handler logs this request under the same lock right after: its entry is the next one.
  const std::size_t ticket = logCleared + log.size();
  // The callback takes the mutex itself; it runs while the stream writes, after the handler has
  // released the lock.
  RouteAnswer route = downloads.Answer(req, Origin(req, https), [this, ticket](std::int64_t bytes) {
    std::lock_guard lock(mutex);
    // When ClearLog has since dropped the entry, the byte count is simply not recorded.
    if (ticket >= logCleared && ticket - logCleared < log.size()) log[ticket - logCleared].bytesSent += bytes;
  });
  Answer answer;
  answer.status = route.status;
  answer.contentType = "text/plain";
  answer.body = std::move(route.body);
  answer.headers = std::move(route.headers);
  answer.rejection = std::move(route.rejection);
  answer.range = std::move(route.range);
  answer.stream = std::move(route.stream);
  return answer;
}

// Installs the shared handler and connection settings on one server; Start calls it before
// binding.
void SimulatedShareService::State::Serve(httplib::Server& server, bool https) {
  const auto handler = [this, https](const httplib::Request& req, httplib::Response& res) {
    Answer answer;
    {
      std::lock_guard lock(mutex);
      answer = Handle(req, https);
      for (const auto& [name, value] : answer.headers) {
        // Only the name=value part before the first ';' is kept, the form a client sends back in
        // its Cookie header.
        if (name == "Set-Cookie") cookiesSet.insert(value.substr(0, value.find(';')));
      }
      LoggedRequest entry;
      entry.https = https;
      // Address and port together tell apart the kept-alive connections a client opens.
      entry.connection = req.remote_addr + ":" + std::to_string(req.remote_port);
      entry.method = req.method;
      entry.target = req.target;
      entry.path = req.path;
      for (RawHeader& header : RawHeaders(req))
        entry.headers.emplace_back(std::move(header.name), std::move(header.value));
      entry.body = req.body;
      entry.status = answer.status;
      entry.rejection = answer.rejection;
      entry.range = answer.range;
      // Pushed under the same lock as Handle, so the ticket that FileAnswer took names this entry.
      log.push_back(std::move(entry));
    }
    // Outside the lock, so a delayed share does not hold up other requests.
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    // A streamed answer writes its own body; the body and content type of the Answer are then not
    // used.
    if (answer.stream) {
      answer.stream(res);
    } else {
      res.set_content(answer.body, answer.contentType);
    }
  };
  // Every path goes to the one handler, and Handle rejects unknown ones with 404.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.set_keep_alive_max_count(kKeepAliveRequests);
  // Each server gets a pool of kServerThreads threads for its connections.
  server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  // Head and body go out in separate writes; without this each answer waits for a delayed ACK.
  server.set_tcp_nodelay(true);
}

namespace {

// Starts the accept loop on a new thread and waits, for up to kStartTimeout, until the server
// reports that it runs. After the timeout it returns the thread anyway.
std::thread StartServing(httplib::Server& server) {
  std::promise<void> started;
  std::future<void> running = started.get_future();
  std::thread thread([&server, &started] {
    started.set_value();
    server.listen_after_bind();
  });
  // Returns only after the thread body has begun.
  running.wait();
  // The server marks itself running at the top of its accept loop, just after the thread starts.
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return thread;
}

}  // namespace

SimulatedShareService::SimulatedShareService() : SimulatedShareService(Options{}) {}

// A seed of 0 means a random seed from std::random_device.
SimulatedShareService::SimulatedShareService(Options options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  state_->engine.seed(state_->options.seed != 0 ? state_->options.seed : std::random_device{}());
}

SimulatedShareService::~SimulatedShareService() {
  Stop();
  // Only a certificate file that Start made in the temp directory is removed; a path given through
  // certOut is left in place.
  if (state_->certIsTemporary && !state_->certPath.empty()) {
    std::error_code ignored;
    std::filesystem::remove(state_->certPath, ignored);
  }
}

// Returns false when already started or when any step fails; whatever was built by then is left
// for Stop or the destructor to release.
bool SimulatedShareService::Start() {
  State& s = *state_;
  if (s.httpServer || s.httpsServer) return false;
  if (s.options.http) {
    s.httpServer = MakeRawHeadServer();
    s.Serve(*s.httpServer, false);
    // Port 0 binds any free port and keeps the number it got; a fixed port is kept on success, and
    // -1 on failure makes Start return false.
    s.httpPort =
        s.options.httpPort == 0
            ? s.httpServer->bind_to_any_port(s.options.host)
            : (s.httpServer->bind_to_port(s.options.host, s.options.httpPort) ? s.options.httpPort : -1);
    if (s.httpPort <= 0) return false;
  }
  if (s.options.https) {
    const TestCertificate cert = MakeTestCertificate();
    if (!cert.certificate || !cert.key) return false;
    s.certPath = s.options.certOut;
    if (s.certPath.empty()) {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "corvelle-share-service-XXXXXX.pem").string();
      // The suffix length 4 keeps ".pem" at the end while the six X's are replaced; the file is
      // created here, closed, and then written by the stream below.
      const int fd = mkstemps(pattern.data(), 4);
      if (fd < 0) return false;
      close(fd);
      s.certPath = pattern;
      s.certIsTemporary = true;
    }
    // The PEM file lets a client trust the test certificate; CertPath gives its location.
    std::ofstream(s.certPath, std::ios::binary | std::ios::trunc) << cert.pem;
    // The server takes its own references on the certificate and the key.
    s.httpsServer = MakeRawHeadSslServer(cert.certificate.get(), cert.key.get());
    if (!s.httpsServer->is_valid()) return false;
    s.Serve(*s.httpsServer, true);
    s.httpsPort =
        s.options.httpsPort == 0
            ? s.httpsServer->bind_to_any_port(s.options.host)
            : (s.httpsServer->bind_to_port(s.options.host, s.options.httpsPort) ? s.options.httpsPort : -1);
    if (s.httpsPort <= 0) return false;
  }
  // The sockets listen from the bind on, so a client may connect as soon as Start returns. Start still
  // waits until each accept loop runs: a stop that came before it would be lost and the join would hang.
  if (s.httpServer) s.httpThread = StartServing(*s.httpServer);
  if (s.httpsServer) s.httpsThread = StartServing(*s.httpsServer);
  return true;
}

// Both servers are stopped before either thread is joined. Since the servers are reset, Stop may
// be called twice, and Start may run again afterwards.
void SimulatedShareService::Stop() {
  State& s = *state_;
  if (s.httpServer) s.httpServer->stop();
  if (s.httpsServer) s.httpsServer->stop();
  if (s.httpThread.joinable()) s.httpThread.join();
  if (s.httpsThread.joinable()) s.httpsThread.join();
  s.httpServer.reset();
  s.httpsServer.reset();
}

int SimulatedShareService::HttpPort() const {
  return state_->httpPort;
}
int SimulatedShareService::HttpsPort() const {
  return state_->httpsPort;
}

// Reads the port without the lock; before a successful Start the port is 0.
std::string SimulatedShareService::HttpOrigin() const {
  return "http://" + state_->options.host + ":" + std::to_string(state_->httpPort);
}

std::string SimulatedShareService::HttpsOrigin() const {
  return "https://" + state_->options.host + ":" + std::to_string(state_->httpsPort);
}

std::string SimulatedShareService::CertPath() const {
  return state_->certPath;
}

// The share number comes under the lock, the tree is built without it, and the record is filled
// and stored under the lock again.
void SimulatedShareService::AddShare(ShareSetup share) {
  State& s = *state_;
  int number = 0;
  {
    std::lock_guard lock(s.mutex);
    number = ++s.sharesMade;
  }
  ShareRecord record;
  // Share 1 gets firstFsId 300000000001009, uk 1100000037 and shareid 20000000101; each later
  // share adds 1009, 37 and 101 to them.
  record.firstFsId = 300000000000000LL + 1009LL * number;
  // Digesting the content takes a while; the service goes on answering meanwhile.
  record.tree = BuildShareTree(share, record.firstFsId);
  std::lock_guard lock(s.mutex);
  record.facts.uk = std::to_string(1100000000LL + 37LL * number);
  record.facts.shareid = std::to_string(20000000000LL + 101LL * number);
  record.facts.fsId = std::to_string(record.firstFsId);
  s.downloads.AddFiles(record.facts.uk, record.tree.files, share.download);
  record.facts.sign = s.RandomText("0123456789abcdef", 40);
  // Seconds since the epoch when the share was added; it is sent as server_time, and download
  // requests must echo it as timestamp.
  record.facts.timestamp = std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  record.bdclnd = s.NewBdclnd();
  record.setup = std::move(share);
  // The surl is copied before the record is moved; a share whose surl is already taken replaces
  // the earlier record.
  const std::string surl = record.setup.surl;
  s.shares[surl] = std::move(record);
}

std::string SimulatedShareService::LinkPath(std::string_view surl) {
  return "/s/1" + std::string(surl);
}

// A copy of the facts, or std::nullopt for an unknown surl.
std::optional<ShareFacts> SimulatedShareService::Facts(std::string_view surl) const {
  std::lock_guard lock(state_->mutex);
  const auto found = state_->shares.find(surl);
  if (found == state_->shares.end()) return std::nullopt;
  return found->second.facts;
}

// Empty for an unknown surl.
std::string SimulatedShareService::Bdclnd(std::string_view surl) const {
  std::lock_guard lock(state_->mutex);
  const auto found = state_->shares.find(surl);
  return found == state_->shares.end() ? std::string() : found->second.bdclnd;
}

std::string SimulatedShareService::LastCaptchaAnswer() const {
  std::lock_guard lock(state_->mutex);
  return state_->lastCaptchaAnswer;
}

// std::nullopt once the captcha has been answered, or for a vcode the service never made.
std::optional<std::string> SimulatedShareService::CaptchaAnswer(std::string_view vcode) const {
  std::lock_guard lock(state_->mutex);
  const auto found = state_->captchas.find(vcode);
  if (found == state_->captchas.end()) return std::nullopt;
  return found->second;
}

// A copy, taken under the lock, that later requests do not change.
std::vector<LoggedRequest> SimulatedShareService::Requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

// logCleared grows by the number of dropped entries, so tickets held by streams that are still
// running point past them.
void SimulatedShareService::ClearLog() {
  std::lock_guard lock(state_->mutex);
  state_->logCleared += state_->log.size();
  state_->log.clear();
}

}  // namespace corvelle::share_service
