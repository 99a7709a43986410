// The shared speed limit against a local nginx that serves as fast as it can: for several limits and
// numbers of connections, one download sized to take about four seconds at the limit, timed from start
// to end; then two downloads at once sharing one limit, each timed on its own. Reports the rate reached
// beside the limit and how far apart they are. Reports only; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "download/download_engine.h"
#include "download/rate_limit.h"
#include "support/nginx_server.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kSecondsAtLimit = 4.0;
constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";

bool WriteRandomFile(const std::filesystem::path& path, std::int64_t size) {
  std::ofstream file(path, std::ios::binary);
  std::mt19937_64 generator(7);
  std::vector<std::uint64_t> block(1 << 14);
  for (std::int64_t written = 0; written < size;) {
    for (auto& word : block) word = generator();
    const auto length = std::min<std::int64_t>(size - written, static_cast<std::int64_t>(block.size() * 8));
    file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(length));
    written += length;
  }
  return static_cast<bool>(file.flush());
}

struct Run {
  bool ok = false;
  double seconds = 0;
  std::int64_t bytes = 0;
};

Run Download(const std::string& url, const std::filesystem::path& folder, const std::string& name,
             int connections, std::shared_ptr<corvelle::RateLimit> limit, std::int64_t size) {
  std::filesystem::remove_all(folder);
  corvelle::DownloadJob job;
  job.url = url;
  job.headers = {std::string("User-Agent: ") + kUserAgent};
  job.folder = folder;
  job.fileName = name;
  job.expectedSize = size;
  job.connections = connections;
  job.rateLimit = std::move(limit);
  corvelle::DownloadEngine engine;
  const auto start = Clock::now();
  const corvelle::DownloadResult result = engine.Run(job);
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.ok = result.outcome == corvelle::DownloadOutcome::NotVerified;
  run.bytes = result.bytesFetched;
  return run;
}

void Report(const char* what, double limitMiB, const Run& run) {
  const double rate = static_cast<double>(run.bytes) / kMiB / run.seconds;
  std::printf("%-34s limit %6.2f MiB/s  reached %6.2f MiB/s  (%+5.1f%%)  %5.2f s%s\n", what, limitMiB, rate,
              (rate / limitMiB - 1.0) * 100.0, run.seconds, run.ok ? "" : "  FAILED");
}

}  // namespace

int main() {
  corvelle::testing::NginxServer nginx;
  if (!nginx.Running()) {
    std::fprintf(stderr, "nginx did not start\n");
    return 1;
  }
  const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "corvelle-rate-bench";
  struct Case {
    double limitMiB;
    int connections;
  };
  const std::vector<Case> cases = {{1, 1}, {1, 8}, {4, 1}, {4, 4}, {4, 16}, {16, 8}, {16, 16}};
  for (const Case& c : cases) {
    const auto limit = static_cast<std::int64_t>(c.limitMiB * kMiB);
    const auto size = static_cast<std::int64_t>(c.limitMiB * kMiB * kSecondsAtLimit);
    const std::string name = "rate-" + std::to_string(size) + ".bin";
    if (!std::filesystem::exists(nginx.Root() / name) && !WriteRandomFile(nginx.Root() / name, size))
      return 1;
    char what[64];
    std::snprintf(what, sizeof what, "one download, %2d connection%s", c.connections,
                  c.connections == 1 ? "" : "s");
    Report(what, c.limitMiB,
           Download(nginx.Origin() + "/" + name, scratch / "one", name, c.connections,
                    std::make_shared<corvelle::RateLimit>(limit), size));
  }

  // Two downloads at once under one limit of 4 MiB/s, shared by connection: the one with more connections
  // gets more while both run, the other all of it once it is alone. Together they keep to the limit.
  const double sharedMiB = 4;
  const auto sharedSize = static_cast<std::int64_t>(sharedMiB * kMiB * kSecondsAtLimit / 2);
  const std::string sharedName = "shared.bin";
  if (!WriteRandomFile(nginx.Root() / sharedName, sharedSize)) return 1;
  auto shared = std::make_shared<corvelle::RateLimit>(static_cast<std::int64_t>(sharedMiB * kMiB));
  Run first, second;
  const auto start = Clock::now();
  std::thread other([&] {
    second = Download(nginx.Origin() + "/" + sharedName, scratch / "b", sharedName, 8, shared, sharedSize);
  });
  first = Download(nginx.Origin() + "/" + sharedName, scratch / "a", sharedName, 2, shared, sharedSize);
  other.join();
  Run both;
  both.ok = first.ok && second.ok;
  both.bytes = first.bytes + second.bytes;
  both.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Report("two downloads together", sharedMiB, both);
  std::printf(
      "  the one with 2 connections: %.2f MiB/s over %.2f s; the one with 8: %.2f MiB/s over %.2f s\n",
      static_cast<double>(first.bytes) / kMiB / first.seconds, first.seconds,
      static_cast<double>(second.bytes) / kMiB / second.seconds, second.seconds);
  std::filesystem::remove_all(scratch);
  return 0;
}
