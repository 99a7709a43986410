// corvelle-share-service: the simulated share service as a program of its own, for trying the window
// and the command-line resolver against something local.

#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

#include "simulated_share_service.h"

namespace {

using corvelle::share_service::SampleShares;
using corvelle::share_service::SimulatedShareService;

// Goes to stdout for --help and to stderr, with exit code 2, for any argument it cannot read.
constexpr char kUsage[] =
    "usage: corvelle-share-service [--port N] [--https-port N] [--cert-out FILE] [--no-http] [--no-https]\n"
    "                              [--download-rate BYTES]\n"
    "\n"
    "Serves a simulated share service on 127.0.0.1 until interrupted, over HTTP and over HTTPS with a\n"
    "certificate made at start-up. Prints the origins, the certificate file and the sample share links.\n"
    "Point a client at it with CORVELLE_SERVICE_ORIGIN=<origin>, and for HTTPS SSL_CERT_FILE=<certificate>.\n"
    "\n"
    "  --port N          HTTP port (default: any free port)\n"
    "  --https-port N    HTTPS port (default: any free port)\n"
    "  --cert-out FILE   where to write the certificate (default: a temporary file)\n"
    "  --no-http         serve HTTPS only\n"
    "  --no-https        serve HTTP only\n"
    "  --download-rate BYTES  serve the shares' files at most this many bytes a second a connection\n";

// Set only by the signal handler; main polls it instead of stopping the service inside the
// handler.
volatile std::sig_atomic_t stopRequested = 0;

void OnSignal(int) {
  stopRequested = 1;
}

// The whole text must be a number from 0 to 65535; "80x" or "70000" fails.
bool ReadPort(std::string_view text, int& port) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  return ec == std::errc() && end == text.data() + text.size() && port >= 0 && port <= 65535;
}

// Only a positive rate is accepted, so "0" fails; leaving the option out keeps downloads
// unthrottled.
bool ReadRate(std::string_view text, std::int64_t& rate) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rate);
  return ec == std::errc() && end == text.data() + text.size() && rate > 0;
}

}  // namespace

int main(int argc, char** argv) {
  SimulatedShareService::Options options;
  std::int64_t downloadRate = 0;  // 0: as fast as the connection goes
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option that needs a value but comes last falls through to the final branch, printing the
    // usage and returning 2.
    const bool hasValue = i + 1 < argc;
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--port" && hasValue) {
      // The comma expression writes the usage to stderr and then returns 2.
      if (!ReadPort(argv[++i], options.httpPort)) return std::cerr << kUsage, 2;
    } else if (arg == "--https-port" && hasValue) {
      if (!ReadPort(argv[++i], options.httpsPort)) return std::cerr << kUsage, 2;
    } else if (arg == "--cert-out" && hasValue) {
      options.certOut = argv[++i];
    } else if (arg == "--no-http") {
      options.http = false;
    } else if (arg == "--no-https") {
      options.https = false;
    } else if (arg == "--download-rate" && hasValue) {
      if (!ReadRate(argv[++i], downloadRate)) return std::cerr << kUsage, 2;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }

  // Each sample share gets the same per-connection download rate before it is added; 0 means no
  // limit.
  SimulatedShareService service(options);
  for (auto& share : SampleShares()) {
    share.download.bytesPerSecond = downloadRate;
    service.AddShare(share);
  }
  if (!service.Start()) {
    std::cerr << "corvelle-share-service: could not start (port in use or certificate failure)\n";
    return 1;
  }
  // HTTP comes first when both are served, so the share links below use the HTTP origin.
  std::vector<std::string> origins;
  if (options.http) origins.push_back(service.HttpOrigin());
  if (options.https) origins.push_back(service.HttpsOrigin());
  for (const std::string& origin : origins) std::cout << "origin " << origin << "\n";
  // The certificate path is printed only with HTTPS, for use as SSL_CERT_FILE.
  if (options.https) std::cout << "certificate " << service.CertPath() << "\n";
  for (const auto& share : SampleShares()) {
    // A share with a password or a captcha says so on its line, so a client knows what the link
    // will ask for.
    std::cout << "share " << origins.front() << SimulatedShareService::LinkPath(share.surl);
    if (!share.password.empty()) std::cout << " password " << share.password;
    if (share.captcha) std::cout << " captcha";
    std::cout << "\n";
  }
  std::cout.flush();

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // Checks the flag every 100 ms, so a stop takes effect within about that time.
  while (stopRequested == 0) {
    timespec pause{0, 100'000'000};
    nanosleep(&pause, nullptr);
  }
  // Runs on the main thread after the loop, not in the handler.
  service.Stop();
  return 0;
}
