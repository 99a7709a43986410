// The resolver against the simulated share service over HTTPS: how many requests and TLS connections
// an open share, a protected share and a captcha turn take, and the wall time of a protected-share
// resolution beside the same four requests made with plain libcurl on one kept-alive connection.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "resolver/log_id.h"
#include "resolver/share_resolver.h"
#include "resolver/share_text.h"
#include "simulated_share_service.h"

namespace {

using Clock = std::chrono::steady_clock;
using corvelle::share_service::ShareSetup;
using corvelle::share_service::SimulatedShareService;

constexpr int kRounds = 60;
constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/63.0.3239.84 "
    "Safari/537.36";
constexpr char kPassword[] = "ab12";

struct CurlFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlFree>;
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

// libcurl write callback: appends each chunk to the std::string passed as WRITEDATA and returns
// size * count, so libcurl sees every byte taken (size 1, count 512 returns 512); any other return
// would abort the transfer.
std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Every share set up here carries the same single file; only the link name, password and captcha
// flag differ between them.
ShareSetup Share(const std::string& surl, const std::string& password, bool captcha) {
  ShareSetup share;
  share.surl = surl;
  share.password = password;
  share.captcha = captcha;
  share.files = {{"report.pdf", 123456, ""}};
  return share;
}

struct Traffic {
  std::size_t requests = 0;
  std::size_t connections = 0;
  std::size_t rejected = 0;
};

// Requests that share a connection value count once, so the connection figure is the number of
// distinct connections in the log, not the number of requests; a request with a non-empty
// rejection adds to rejected.
Traffic Count(const SimulatedShareService& service) {
  Traffic traffic;
  std::set<std::string> connections;
  for (const auto& request : service.Requests()) {
    ++traffic.requests;
    connections.insert(request.connection);
    if (!request.rejection.empty()) ++traffic.rejected;
  }
  traffic.connections = connections.size();
  return traffic;
}

// Succeeds only when the share loads with the password, the download-link request answers 0 and
// the entry comes back with a non-empty dlink.
bool ResolveProtected(const std::string& link) {
  corvelle::ShareResolver resolver;
  corvelle::FileEntry entry;
  return resolver.LoadShare(link, corvelle::Text(kPassword)) &&
         resolver.RequestDownloadLink(std::nullopt, entry) == 0 && !entry.dlink.empty();
}

// The first link request must answer exactly -20; any other value, a failed load or an empty
// captcha ends the turn as a failure before a second request is sent.
bool ResolveWithCaptcha(SimulatedShareService& service, const std::string& link) {
  corvelle::ShareResolver resolver;
  corvelle::FileEntry entry;
  if (!resolver.LoadShare(link) || resolver.RequestDownloadLink(std::nullopt, entry) != -20) return false;
  if (resolver.FetchCaptcha().empty()) return false;
  // The service reports the answer to the captcha it just served, so the second request can pass
  // the check.
  return resolver.RequestDownloadLink(service.LastCaptchaAnswer(), entry) == 0;
}

bool ResolveOpen(const std::string& link) {
  corvelle::ShareResolver resolver;
  corvelle::FileEntry entry;
  return resolver.LoadShare(link) && resolver.RequestDownloadLink(std::nullopt, entry) == 0;
}

// The protected share's four requests with a plain libcurl handle: its cookie engine on, redirects not
// followed, the same headers and bodies; one handle, so one kept-alive connection.
class PlainCurlPeer {
 public:
  PlainCurlPeer(std::string origin, std::string certPath, std::string link, SimulatedShareService& service,
                const std::string& surl)
      : origin_(std::move(origin)), certPath_(std::move(certPath)), link_(std::move(link)) {
    // When Facts answers nothing, facts_ keeps its default value and the download request is built
    // from it.
    const auto facts = service.Facts(surl);
    surl_ = surl;
    if (facts) facts_ = *facts;
  }

  // With `lenientFirst` the first request goes over a connection of its own with certificate checks
  // off, as a new session sends its first request; the others share the checked connection.
  bool Resolve(bool lenientFirst = false) {
    CurlHandle curl = NewHandle();
    // The lenient handle exists only when asked for; the first GET then goes over it and the rest
    // over the checked handle h.
    CurlHandle lenient = lenientFirst ? NewHandle() : nullptr;
    if (!curl || (lenientFirst && !lenient)) return false;
    CURL* h = curl.get();
    if (lenient) {
      curl_easy_setopt(lenient.get(), CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(lenient.get(), CURLOPT_SSL_VERIFYHOST, 0L);
    }

    std::string page;
    // Redirects are not followed, so the first visit to the link must answer 302 itself; a failed
    // transfer gives status 0 and also ends here.
    if (Get(lenient ? lenient.get() : h, link_, page) != 302) return false;
    if (lenient) CopyCookies(lenient.get(), h);  // the password post must bring back the 302's cookie
    // FillParam fills the empty surl, t and logid values; its results are discarded, so a missing
    // key leaves the URL as built.
    Text verify =
        origin_ +
        "/share/verify?surl=&t=&bdstoken=null&channel=chunlei&clienttype=0&web=1&app_id=250528&logid=";
    (void)corvelle::FillParam(verify, "surl", surl_);
    (void)corvelle::FillParam(verify, "t", corvelle::MillisTimestamp());
    (void)corvelle::FillParam(verify, "logid", NewLogId());
    std::string reply;
    if (Post(h, verify, "pwd=" + std::string(kPassword) + "&vcode=&vcode_str=",
             origin_ + "/share/init?surl=" + link_, reply) != 200)
      return false;
    // After the password post the same link must answer 200, and its page is where uk is read.
    if (Get(h, link_, page) != 200) return false;
    const std::string uk = corvelle::TextBetween(page, "uk\":", ",");
    Text download = origin_ + "/api/sharedownload?sign=" + facts_.sign + "&timestamp=" + facts_.timestamp +
                    "&bdstoken=null&channel=chunlei&clienttype=0&web=1&app_id=250528&logid=" + NewLogId();
    // %5B and %5D put fsId in square brackets, and extra is a percent-encoded JSON object whose
    // sekey is the BDCLND cookie value.
    const std::string body = "encrypt=0&product=share&uk=" + uk + "&primaryid=" + facts_.shareid +
                             "&fid_list=%5B" + facts_.fsId + "%5D&path_list=&extra=%7B%22sekey%22%3A%22" +
                             Bdclnd(h) + "%22%7D";
    // Success needs both a 200 and a "dlink" key somewhere in the reply text.
    return Post(h, download, body, "", reply) == 200 && reply.find("\"dlink\"") != std::string::npos;
  }

 private:
  using Text = corvelle::Text;

  // The empty COOKIEFILE turns on libcurl's cookie engine without reading any file, so cookies set
  // by one answer go back on later requests of the same handle.
  CurlHandle NewHandle() const {
    CurlHandle curl(curl_easy_init());
    if (curl) {
      curl_easy_setopt(curl.get(), CURLOPT_CAINFO, certPath_.c_str());
      curl_easy_setopt(curl.get(), CURLOPT_COOKIEFILE, "");
      curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, kUserAgent);
      curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendBody);
    }
    return curl;
  }

  static Text NewLogId() {
    // One source shared by every call, made on first use, so the log ids of all peers come from
    // it.
    static corvelle::LogIdSource source = corvelle::DefaultLogIdSource();
    return corvelle::MakeLogIdFrom(source.millisSinceEpoch(), source.random());
  }

  static void CopyCookies(CURL* from, CURL* to) {
    curl_slist* cookies = nullptr;
    curl_easy_getinfo(from, CURLINFO_COOKIELIST, &cookies);
    // The list from CURLINFO_COOKIELIST belongs to the caller; owning it here frees it on return.
    HeaderList owned(cookies);
    // Each Netscape-format line fed to CURLOPT_COOKIELIST adds that cookie to the receiving
    // handle's engine.
    for (curl_slist* c = cookies; c != nullptr; c = c->next)
      curl_easy_setopt(to, CURLOPT_COOKIELIST, c->data);
  }

  static std::string Bdclnd(CURL* h) {
    curl_slist* cookies = nullptr;
    curl_easy_getinfo(h, CURLINFO_COOKIELIST, &cookies);
    HeaderList owned(cookies);
    for (curl_slist* c = cookies; c != nullptr; c = c->next) {
      // Netscape format: the name is the sixth tab-separated field, the value the seventh.
      const std::string line = c->data;
      // The search pattern is eight characters (tab, six letters, tab), so the substring starts at
      // the value: a line ending in a tab, BDCLND, a tab and then xyz yields xyz.
      const std::size_t nameAt = line.find("\tBDCLND\t");
      if (nameAt != std::string::npos) return line.substr(nameAt + 8);
    }
    return {};
  }

  // Builds fresh headers for each request; a body turns it into a form POST, otherwise the handle
  // is switched back to GET.
  long Send(CURL* h, const std::string& url, const std::string& referer, const std::string* body,
            std::string& out) {
    out.clear();
    HeaderList headers(curl_slist_append(nullptr, "X-Requested-With: XMLHttpRequest"));
    headers.reset(curl_slist_append(headers.release(), "Accept: */*"));
    if (body != nullptr) {
      headers.reset(curl_slist_append(headers.release(), "Content-Type: application/x-www-form-urlencoded"));
      // An empty Expect header stops libcurl from adding its own Expect line to the POST.
      headers.reset(curl_slist_append(headers.release(), "Expect:"));
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // An empty referer becomes nullptr, which sends no Referer header at all.
    curl_easy_setopt(h, CURLOPT_REFERER, referer.empty() ? nullptr : referer.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (body != nullptr) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->c_str());
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
    long status = 0;
    // status stays 0 when the transfer fails, so every status check made by Resolve fails too.
    if (curl_easy_perform(h) == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // The header list is freed when this method returns, and libcurl does not copy it, so the
    // handle must stop pointing at it before any later request.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    return status;
  }

  // A GET uses its own URL as the referer.
  long Get(CURL* h, const std::string& url, std::string& out) { return Send(h, url, url, nullptr, out); }
  long Post(CURL* h, const std::string& url, const std::string& body, const std::string& referer,
            std::string& out) {
    return Send(h, url, referer, &body, out);
  }

  std::string origin_;
  std::string certPath_;
  std::string link_;
  std::string surl_;
  corvelle::share_service::ShareFacts facts_;
};

// The upper middle for an even count: 60 samples give index 30, the 31st smallest; no samples give
// 0.
double MedianMillis(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0 : samples[samples.size() / 2];
}

}  // namespace

int main() {
  // Global libcurl setup comes before any handle is created, and the matching cleanup is the last
  // call in main.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  SimulatedShareService::Options options;
  options.http = false;
  SimulatedShareService service(options);
  service.AddShare(Share("Open", "", false));
  service.AddShare(Share("Locked", kPassword, false));
  service.AddShare(Share("Captcha", "", true));
  if (!service.Start()) {
    std::fprintf(stderr, "the simulated service did not start\n");
    return 1;
  }
  const std::string origin = service.HttpsOrigin();
  // SSL_CERT_FILE is the variable OpenSSL consults for its default CA file, here the simulated
  // service's certificate.
  setenv("CORVELLE_SERVICE_ORIGIN", origin.c_str(), 1);
  setenv("SSL_CERT_FILE", service.CertPath().c_str(), 1);
  const std::string open = origin + SimulatedShareService::LinkPath("Open");
  const std::string locked = origin + SimulatedShareService::LinkPath("Locked");
  const std::string captcha = origin + SimulatedShareService::LinkPath("Captcha");

  std::printf("%-28s %9s %16s %9s\n", "resolution (HTTPS)", "requests", "TLS connections", "rejected");
  const auto traffic = [&](const char* name, bool ok) {
    const Traffic t = Count(service);
    std::printf("%-28s %9zu %16zu %9zu%s\n", name, t.requests, t.connections, t.rejected,
                ok ? "" : "  FAILED");
    // Clearing after each row makes the next row count only its own resolution.
    service.ClearLog();
  };
  // Cleared first so the open-share row excludes whatever happened during startup.
  service.ClearLog();
  traffic("open share", ResolveOpen(open));
  traffic("protected share", ResolveProtected(locked));
  traffic("captcha turn", ResolveWithCaptcha(service, captcha));

  PlainCurlPeer peer(origin, service.CertPath(), locked, service, "Locked");
  // This one untimed run fills the plain-libcurl row; the timed rounds follow it.
  bool peerOk = peer.Resolve();
  traffic("plain libcurl, protected", peerOk);

  // Alternate the two sides so that both see the same machine load.
  std::vector<double> resolver, curl, curlLenient;
  bool ok = true;
  // run() is evaluated before ok, so every round still runs after an earlier failure, and one
  // failure keeps ok false.
  const auto timed = [&ok](std::vector<double>& samples, const auto& run) {
    const auto start = Clock::now();
    ok = run() && ok;
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  };
  for (int round = 0; round < kRounds; ++round) {
    timed(resolver, [&] { return ResolveProtected(locked); });
    timed(curl, [&] { return peer.Resolve(); });
    timed(curlLenient, [&] { return peer.Resolve(true); });
  }
  // The log was last cleared after the plain-libcurl row, so these counts cover all 180 timed
  // resolutions, and any rejected request marks the ratio line.
  const Traffic all = Count(service);
  const double resolverMs = MedianMillis(resolver);
  const double curlMs = MedianMillis(curl);
  std::printf("\nprotected-share resolution, median of %d rounds, each on a new connection:\n", kRounds);
  std::printf("  ShareResolver          %8.3f ms\n", resolverMs);
  std::printf("  plain libcurl (4 req.) %8.3f ms\n", curlMs);
  std::printf("  plain libcurl, first request lenient on a connection of its own %8.3f ms (%.3f x)\n",
              MedianMillis(curlLenient), MedianMillis(curlLenient) / curlMs);
  // The ratio is printed as 0 when the curl median is 0, so it never divides by zero.
  std::printf("  ratio                  %8.3f x  (bar: at most 1.2 x)%s\n",
              curlMs > 0 ? resolverMs / curlMs : 0.0, ok && all.rejected == 0 ? "" : "  SOME ROUND FAILED");
  service.Stop();
  curl_global_cleanup();
  return 0;
}
