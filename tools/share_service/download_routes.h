#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "share_setup.h"
#include "stored_file.h"

namespace corvelle::share_service {

// The MD5 the file list names for a file listed without one (see SharedFile::md5).
[[nodiscard]] std::string ListedMd5(const SharedFile& file, const DownloadScenario& scenario);

// What a download link handed out now carries to say when it expires: "&deadline=<ms>" on the
// service's steady clock, or nothing when the scenario's links never expire.
[[nodiscard]] std::string LinkDeadline(const DownloadScenario& scenario);

// One answer of the download routes, for the service to send and to log.
struct RouteAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;       // a short text, for answers without the file's bytes
  std::string rejection;  // why the request was refused, as the log says it
  std::string range;      // the byte range answered, as LoggedRequest::range
  // Puts the file's bytes on the response as a body that streams once the handler returns.
  std::function<void(httplib::Response&)> stream;
};

// The service's side of its download links. A link, "/file/<md5>?fid=<uk>-<app id>-<fs id>&...",
// answers 302 to the file's storage address "/storage/<uk>-<fs id>", which serves the file's bytes
// (StoredFile) with HEAD and single byte ranges, as the share's DownloadScenario says. Both want the
// browser's User-Agent (403 otherwise). Not synchronised: the service calls it under its own lock, and
// the bodies it hands out stream later without touching it.
class DownloadRoutes {
 public:
  // Told the body bytes of one response as they go out (negative when a write failed after all).
  using SentCounter = std::function<void(std::int64_t bytes)>;

  [[nodiscard]] static bool Serves(std::string_view path);

  // Makes the files of a share downloadable under the share's owner and each file's id; the files carry
  // their listed MD5.
  void AddFiles(const std::string& uk, const std::map<std::int64_t, SharedFile>& files,
                const DownloadScenario& scenario);

  // The answer to a request whose path Serves. `origin` is the scheme and host the request came in on;
  // `sent` learns the bytes of the streamed body as they go out.
  [[nodiscard]] RouteAnswer Answer(const httplib::Request& req, const std::string& origin, SentCounter sent);

 private:
  struct File {
    StoredFile content;
    std::string listedMd5;
    DownloadScenario scenario;
    int requests = 0;
    int drops = 0;
  };

  [[nodiscard]] RouteAnswer AnswerLink(const httplib::Request& req, const std::string& origin) const;
  [[nodiscard]] RouteAnswer AnswerStorage(const httplib::Request& req, SentCounter sent);

  std::map<std::string, File, std::less<>> files_;  // by "<uk>-<fs id>"
};

}  // namespace corvelle::share_service
