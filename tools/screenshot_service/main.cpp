// corvelle-screenshot-service: the simulated share service's sample shares on 127.0.0.1 over plain
// HTTP, their files served slowly enough that a screenshot catches a download in progress. Prints
// "origin URL" and one "share LINK" line per sample share, then serves until SIGINT or SIGTERM.

#include <csignal>
#include <ctime>
#include <iostream>

#include "share_setup.h"
#include "simulated_share_service.h"

namespace {

// One megabyte then takes eight seconds.
constexpr std::int64_t kBytesPerSecond = 128 << 10;

volatile std::sig_atomic_t stopRequested = 0;

void OnSignal(int /*signal*/) {
  stopRequested = 1;
}

}  // namespace

int main() {
  using corvelle::share_service::SimulatedShareService;
  SimulatedShareService::Options options;
  options.https = false;
  SimulatedShareService service(options);
  for (auto share : corvelle::share_service::SampleShares()) {
    share.download.bytesPerSecond = kBytesPerSecond;
    service.AddShare(share);
  }
  if (!service.Start()) {
    std::cerr << "corvelle-screenshot-service: could not start\n";
    return 1;
  }
  std::cout << "origin " << service.HttpOrigin() << "\n";
  for (const auto& share : corvelle::share_service::SampleShares()) {
    std::cout << "share " << service.HttpOrigin() << SimulatedShareService::LinkPath(share.surl) << "\n";
  }
  std::cout.flush();

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (stopRequested == 0) {
    timespec pause{0, 100'000'000};
    nanosleep(&pause, nullptr);
  }
  service.Stop();
  return 0;
}
