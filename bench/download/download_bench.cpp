// The download engine beside aria2 and curl, all fetching one 512 MiB file from a local nginx:
// (a) each connection limited to 20 MiB/s, with 1, 4, 8 and 16 connections; (b) unlimited, one
// connection, best of three. Corvelle runs twice in each case: verifying the listed MD5 (its normal
// work), and with no MD5 listed, which is the work aria2c and curl do here. Every client runs as a child
// process, so its CPU time and peak memory are its own. Reports only; asserts nothing.
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "download/download_engine.h"
#include "support/nginx_server.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileSize = 512U * 1024U * 1024U;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";

struct Measure {
  bool ok = false;
  double seconds = 0;
  double cpuSeconds = 0;
  double peakMiB = 0;
};

// Real pseudo-random bytes (a sparse or repeating file would flatter every client), written in 1 MiB
// blocks; answers the MD5 as hexadecimal, empty on failure.
std::string WriteRandomFile(const std::filesystem::path& path) {
  std::ofstream file(path, std::ios::binary);
  std::mt19937_64 generator(2024);
  std::vector<std::uint64_t> block((1U << 20) / sizeof(std::uint64_t));
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_md5(), nullptr);
  for (std::size_t written = 0; written < kFileSize; written += block.size() * sizeof(std::uint64_t)) {
    for (auto& word : block) word = generator();
    const auto* bytes = reinterpret_cast<const char*>(block.data());
    const std::size_t length = block.size() * sizeof(std::uint64_t);
    file.write(bytes, static_cast<std::streamsize>(length));
    EVP_DigestUpdate(context, bytes, length);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  if (!file.flush()) return {};
  std::string hex;
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

// Waits for `pid` and fills in the wall time since `start`, its CPU time and peak resident size.
Measure Collect(pid_t pid, Clock::time_point start) {
  Measure measure;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return measure;
  measure.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  measure.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  measure.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  measure.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return measure;
}

Measure RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
  return Collect(pid, start);
}

// An empty `md5` lists none: the engine then fetches and stores without verifying, the same work as
// the other clients do.
Measure RunCorvelle(const std::string& url, const std::filesystem::path& folder, const std::string& md5,
                    int connections) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    corvelle::DownloadJob job;
    job.url = url;
    job.headers = {std::string("User-Agent: ") + kUserAgent};
    job.folder = folder;
    job.fileName = "large.bin";
    job.expectedSize = static_cast<std::int64_t>(kFileSize);
    job.expectedMd5 = md5;
    job.connections = connections;
    corvelle::DownloadEngine engine;
    const corvelle::DownloadResult result = engine.Run(job);
    const auto expected =
        md5.empty() ? corvelle::DownloadOutcome::NotVerified : corvelle::DownloadOutcome::Verified;
    if (result.outcome != expected) std::fprintf(stderr, "corvelle: %s\n", result.reason.c_str());
    ::_exit(result.outcome == expected ? 0 : 1);
  }
  return pid > 0 ? Collect(pid, start) : Measure{};
}

Measure RunAria2(const std::string& url, const std::filesystem::path& folder, int connections) {
  const std::string n = std::to_string(connections);
  return RunProgram({"aria2c", "-x", n, "-s", n, "--min-split-size=1M", "--file-allocation=none", "-d",
                     folder.string(), "-o", "large.bin", "--user-agent", kUserAgent, "--allow-overwrite=true",
                     "--auto-file-renaming=false", "--summary-interval=0", "--console-log-level=error", "-q",
                     url});
}

Measure RunCurl(const std::string& url, const std::filesystem::path& folder) {
  return RunProgram({"curl", "-s", "-f", "-A", kUserAgent, "-o", (folder / "large.bin").string(), url});
}

// Runs one client into a fresh folder and removes what it wrote, so the runs do not share page cache
// or disk space.
Measure Fresh(const std::filesystem::path& base,
              const std::function<Measure(const std::filesystem::path&)>& run) {
  const std::filesystem::path folder = base / "out";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder, ignored);
  const Measure measure = run(folder);
  std::filesystem::remove_all(folder, ignored);
  return measure;
}

void PrintRow(const char* scenario, const char* client, int connections, const Measure& m) {
  if (!m.ok) {
    std::printf("| %s | %s | %d | failed | | |\n", scenario, client, connections);
    return;
  }
  std::printf("| %s | %s | %d | %.1f | %.2f | %.1f |\n", scenario, client, connections,
              static_cast<double>(kFileSize) / kMiB / m.seconds, m.cpuSeconds, m.peakMiB);
}

double Rate(const Measure& m) {
  return m.ok ? static_cast<double>(kFileSize) / kMiB / m.seconds : 0;
}

// The faster of two runs, with the larger CPU time and peak memory of the two.
Measure Better(const Measure& a, const Measure& b) {
  if (!a.ok || !b.ok) return a.ok ? a : b;
  Measure best = a.seconds <= b.seconds ? a : b;
  best.cpuSeconds = std::max(a.cpuSeconds, b.cpuSeconds);
  best.peakMiB = std::max(a.peakMiB, b.peakMiB);
  return best;
}

}  // namespace

int main() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvelle-download-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path base = pattern;
  int status = 1;
  {
    corvelle::testing::NginxServer nginx;
    const std::string md5 = nginx.Running() ? WriteRandomFile(nginx.Root() / "large.bin") : std::string();
    if (md5.empty()) {
      std::fprintf(stderr, "nginx could not be started or fed\n");
    } else {
      const std::string limited = nginx.Origin() + "/rate20m/large.bin";
      const std::string open = nginx.Origin() + "/large.bin";
      std::printf(
          "512 MiB file from nginx on loopback; rates in MiB/s, CPU in seconds (user + system), peak "
          "resident memory in MiB\n\n");
      std::printf(
          "| scenario | client | connections | MiB/s | CPU s | peak MiB |\n|---|---|---|---|---|---|\n");
      constexpr const char* kLimited = "20 MiB/s a connection";
      double peak = 0;
      Measure plainOne, plainEight, ariaEight;
      for (const int n : {1, 4, 8, 16}) {
        const Measure verifying = Fresh(base, [&](const auto& f) { return RunCorvelle(limited, f, md5, n); });
        const Measure plain = Fresh(base, [&](const auto& f) { return RunCorvelle(limited, f, "", n); });
        const Measure aria = Fresh(base, [&](const auto& f) { return RunAria2(limited, f, n); });
        PrintRow(kLimited, "Corvelle, MD5 verified", n, verifying);
        PrintRow(kLimited, "Corvelle, no MD5", n, plain);
        PrintRow(kLimited, "aria2c", n, aria);
        std::fflush(stdout);
        if (n == 1) plainOne = plain;
        if (n == 8) plainEight = plain, ariaEight = aria;
        peak = std::max({peak, verifying.peakMiB, plain.peakMiB});
      }
      // The unlimited runs take a second or two, so the shared machine's moods weigh more: the clients
      // take three turns each and the fastest run of each counts.
      Measure verifyingOpen, plainOpen, curlOpen;
      for (int round = 0; round < 3; ++round) {
        verifyingOpen =
            Better(verifyingOpen, Fresh(base, [&](const auto& f) { return RunCorvelle(open, f, md5, 1); }));
        plainOpen =
            Better(plainOpen, Fresh(base, [&](const auto& f) { return RunCorvelle(open, f, "", 1); }));
        curlOpen = Better(curlOpen, Fresh(base, [&](const auto& f) { return RunCurl(open, f); }));
      }
      PrintRow("unlimited", "Corvelle, MD5 verified", 1, verifyingOpen);
      PrintRow("unlimited", "Corvelle, no MD5", 1, plainOpen);
      PrintRow("unlimited", "curl -o", 1, curlOpen);
      peak = std::max({peak, verifyingOpen.peakMiB, plainOpen.peakMiB});
      std::printf(
          "\nlike for like (no MD5): limited, 8 connections: %.2fx aria2c, %.2fx Corvelle's single "
          "connection; "
          "unlimited: %.2fx curl\n",
          Rate(plainEight) / Rate(ariaEight), Rate(plainEight) / Rate(plainOne),
          Rate(plainOpen) / Rate(curlOpen));
      std::printf("verifying the MD5 as well: unlimited %.2fx curl; Corvelle's peak memory %.1f MiB\n",
                  Rate(verifyingOpen) / Rate(curlOpen), peak);
      status = 0;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(base, ignored);
  return status;
}
