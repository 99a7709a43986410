#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "download/download_engine.h"
#include "support/file_bytes.h"
#include "support/nginx_server.h"

// Helpers the download tests share: file content, folders, jobs, and running the engine in a child
// process that a test may kill.
namespace corvelle::testing {

inline constexpr std::string_view kBrowserAgentLine =
    "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) CorvelleTest/1.0";

// `size` pseudo-random bytes, the same for the same seed.
[[nodiscard]] std::string RandomBytes(std::size_t size, std::uint32_t seed);
void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);
// A file of `size` bytes that takes no disk space (a hole throughout); false on failure.
[[nodiscard]] bool MakeSparseFile(const std::filesystem::path& path, std::int64_t size);
// Bytes this process read through read() and its kin so far (all threads), or -1.
[[nodiscard]] std::int64_t BytesReadByThisProcess();
// The names in a folder, sorted.
[[nodiscard]] std::vector<std::string> FolderNames(const std::filesystem::path& folder);

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A job for `content` (its size and MD5 listed) with the browser User-Agent and short fault timings.
[[nodiscard]] DownloadJob MakeJob(const std::string& url, const std::filesystem::path& folder,
                                  const std::string& name, const std::string& content, int connections);

// Sums the body bytes of access log lines (as NginxServer writes them) whose URI starts with `uriPrefix`.
[[nodiscard]] std::int64_t ServedBytes(const std::string& accessLog, std::string_view uriPrefix);
// The access log lines whose URI starts with `uriPrefix`.
[[nodiscard]] std::vector<std::string> LogLines(const std::string& accessLog, std::string_view uriPrefix);

// The engine running one job in a forked child, which reports its progress (bytes done) through a pipe
// and exits with the outcome's number. Fork only while the test process runs no other thread.
class ChildDownload {
 public:
  // `fileSizeLimit` > 0 caps the size of any file the child writes (RLIMIT_FSIZE), with SIGXFSZ ignored
  // so the write fails with EFBIG instead of killing the child.
  explicit ChildDownload(const DownloadJob& job, std::int64_t fileSizeLimit = 0);
  ~ChildDownload();
  ChildDownload(const ChildDownload&) = delete;
  ChildDownload& operator=(const ChildDownload&) = delete;

  // Waits (at most 20 s) until the child reported at least `bytes` done; false when it ended first.
  [[nodiscard]] bool WaitForBytes(std::int64_t bytes);
  void Kill();
  // Waits for the child's end: the outcome it exited with, or -1 when it was killed or crashed.
  [[nodiscard]] int Wait();

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;
};

// A test that downloads from its own nginx into a fresh folder.
class NginxDownloadFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(nginx_.Running()); }

  // Puts `size` bytes made from `seed` on the server as `name` and answers them.
  std::string Publish(const std::string& name, std::size_t size, std::uint32_t seed) {
    std::string content = RandomBytes(size, seed);
    WriteWholeFile(nginx_.Root() / name, content);
    return content;
  }

  NginxServer nginx_;
  TempFolder folder_;
};

}  // namespace corvelle::testing
