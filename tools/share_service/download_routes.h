#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "share_setup.h"
#include "simulated_share_service.h"
#include "stored_file.h"

namespace corvelle::share_service {

// The MD5 the file list names for a file listed without one (see SharedFile::md5).
[[nodiscard]] std::string ListedMd5(const SharedFile& file, const DownloadScenario& scenario);

// The service's side of its download links. A link, "/file/<md5>?fid=<uk>-<app id>-<fs id>&...",
// answers 302 to the file's storage address "/storage/<uk>-<fs id>", which serves the file's bytes
// (StoredFile) with HEAD and single byte ranges, as the share's DownloadScenario says. Both want the
// browser's User-Agent (403 otherwise). Not synchronised: the service calls it under its own lock, and
// the bodies it sets stream later without touching it.
class DownloadRoutes {
 public:
  // Told the body bytes of one response as they go out (negative when a write failed after all).
  using SentCounter = std::function<void(std::int64_t bytes)>;

  [[nodiscard]] static bool Serves(std::string_view path);

  // Makes the files of a share downloadable under the share's ids; the files carry their listed MD5.
  void AddFiles(const std::string& uk, std::int64_t firstFsId, const ShareSetup& share);

  // Answers one request whose path Serves: status, headers and, for a GET of the storage address, a
  // body that streams after the call. `origin` is the scheme and host the request came in on. Fills in
  // the status, range and rejection of the request's log entry; `sent` learns the bytes sent.
  void Answer(const httplib::Request& req, httplib::Response& res, const std::string& origin,
              LoggedRequest& entry, SentCounter sent);

 private:
  struct File {
    StoredFile content;
    std::string listedMd5;
    DownloadScenario scenario;
    int requests = 0;
    int drops = 0;
  };

  void AnswerLink(const httplib::Request& req, httplib::Response& res, const std::string& origin,
                  LoggedRequest& entry);
  void AnswerStorage(const httplib::Request& req, httplib::Response& res, LoggedRequest& entry,
                     SentCounter sent);

  std::map<std::string, File, std::less<>> files_;  // by "<uk>-<fs id>"
};

}  // namespace corvelle::share_service
