#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "share_setup.h"

namespace corvelle::share_service {

// One request as the service received it, and how it was judged.
struct LoggedRequest {
  bool https = false;
  std::string connection;  // remote address and port: one value per connection
  std::string method;
  std::string target;  // path and query exactly as sent
  std::string path;
  // As the client wrote them, in its order: each name, and its value without the blanks around it.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int status = 0;
  // Why the request was refused as not what the protocol expects; empty when it was accepted.
  std::string rejection;
  // For a file's storage address: the byte range answered ("first-last"; empty for the whole file), and
  // the body bytes sent so far (a cut-off or abandoned answer counts what went out).
  std::string range;
  std::int64_t bytesSent = 0;

  [[nodiscard]] std::string Header(std::string_view name) const;  // first header of that name, any case
};

// The identifiers a share page carries.
struct ShareFacts {
  std::string uk;
  std::string shareid;
  std::string fsId;  // the id of the first file at the top level
  std::string sign;
  std::string timestamp;
};

// Speaks the service's side of the share protocol on loopback, over HTTP and over HTTPS (with a
// certificate made at start-up): share pages under "/s/1<surl>", "/share/init", "/share/verify",
// "/api/sharedownload" (for up to 100 files at once), "/share/list" (a folder's entries, 100 a page),
// "/api/getvcode" and the captcha images it names. Every request is logged and
// judged byte for byte as the web client writes it: headers, cookies (sent back exactly as they were
// set), query and form fields (encoded as the client encodes them), request ids and times. A request
// that is not what the client sends is answered with an error (JSON errno 2 or an HTML page without
// identifiers, status 400) and the log says why. The bare link of a protected share answers 302 with
// a visitor cookie the password post must bring back; the captcha API sets a cookie its image request
// must bring back.
class SimulatedShareService {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    bool http = true;
    bool https = true;
    int httpPort = 0;        // 0: any free port
    int httpsPort = 0;       // 0: any free port
    std::string certOut;     // where the certificate's PEM file goes; empty: a temporary file
    std::uint32_t seed = 0;  // 0: identifiers and captcha answers differ on every run
  };

  SimulatedShareService();
  explicit SimulatedShareService(Options options);
  ~SimulatedShareService();
  SimulatedShareService(const SimulatedShareService&) = delete;
  SimulatedShareService& operator=(const SimulatedShareService&) = delete;

  // Binds the ports and starts serving; false when a port or the certificate could not be set up.
  [[nodiscard]] bool Start();
  void Stop();

  [[nodiscard]] int HttpPort() const;
  [[nodiscard]] int HttpsPort() const;
  [[nodiscard]] std::string HttpOrigin() const;   // "http://127.0.0.1:port"
  [[nodiscard]] std::string HttpsOrigin() const;  // "https://127.0.0.1:port"
  [[nodiscard]] std::string CertPath() const;     // PEM file a client can trust through SSL_CERT_FILE

  // Adds or replaces a share; may be called while the service runs. The download links its file list
  // hands out lead to the files' bytes (see DownloadRoutes).
  void AddShare(ShareSetup share);
  [[nodiscard]] static std::string LinkPath(std::string_view surl);  // "/s/1" + surl
  [[nodiscard]] std::optional<ShareFacts> Facts(std::string_view surl) const;
  // The "BDCLND" value the right password of a protected share sets.
  [[nodiscard]] std::string Bdclnd(std::string_view surl) const;

  // The answer of the captcha most recently handed out, and of a given captcha id.
  [[nodiscard]] std::string LastCaptchaAnswer() const;
  [[nodiscard]] std::optional<std::string> CaptchaAnswer(std::string_view vcode) const;

  [[nodiscard]] std::vector<LoggedRequest> Requests() const;
  void ClearLog();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvelle::share_service
