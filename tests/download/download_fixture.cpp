/*
 * Helpers shared by the download tests. They make repeatable content and files, give a temporary
 * folder that removes itself, build jobs with short retry timings, and add up nginx access-log
 * lines. ChildDownload forks a process that runs DownloadEngine::Run, so a test can kill it
 * mid-transfer. The child writes each progress report's bytesDone into a pipe. The parent reads
 * those values in WaitForBytes, and Wait reaps the child and hands back its exit code, which is
 * the outcome's number.
 */
#include "download_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace corvelle::testing {

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Opens without O_TRUNC and lets ftruncate set the exact length, so an existing file is shrunk or
// extended. The descriptor is closed even when sizing failed, and either failure gives false.
bool MakeSparseFile(const std::filesystem::path& path, std::int64_t size) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) return false;
  const bool sized = ::ftruncate(descriptor, size) == 0;
  return ::close(descriptor) == 0 && sized;
}

// Reads /proc/self/io as whitespace-separated key/value pairs and returns the value after
// "rchar:". The result is -1 when the file can't be read or has no such key.
std::int64_t BytesReadByThisProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

// Errors go to a discarded error_code, so a missing or unreadable folder gives an empty list
// instead of throwing.
std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// mkdtemp fills in the X characters in place and creates the folder. On failure path_ stays empty,
// and the destructor then removes nothing.
TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvelle-download-XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

DownloadJob MakeJob(const std::string& url, const std::filesystem::path& folder, const std::string& name,
                    const std::string& content, int connections) {
  DownloadJob job;
  job.url = url;
  job.headers = {std::string(kBrowserAgentLine)};
  job.folder = folder;
  job.fileName = name;
  job.expectedSize = static_cast<std::int64_t>(content.size());
  job.expectedMd5 = Md5Hex(content);
  job.connections = connections;
  job.receiveTimeout = std::chrono::milliseconds(1000);
  job.maxRetries = 4;
  job.retryBackoff = std::chrono::milliseconds(20);
  return job;
}

// A line matches when the text after its first space starts with uriPrefix, so the leading method
// field is skipped. With prefix "/", every request whose URI starts with a slash matches.
std::vector<std::string> LogLines(const std::string& accessLog, std::string_view uriPrefix) {
  std::vector<std::string> lines;
  std::istringstream stream(accessLog);
  std::string line;
  while (std::getline(stream, line)) {
    const std::size_t space = line.find(' ');
    if (space != std::string::npos && std::string_view(line).substr(space + 1).starts_with(uriPrefix)) {
      lines.push_back(line);
    }
  }
  return lines;
}

// Reads the fields in the order method, URI, status, bytes; a line whose fourth field doesn't
// parse adds 0. Example: "GET /slow/a.bin 206 1048576" adds 1048576.
std::int64_t ServedBytes(const std::string& accessLog, std::string_view uriPrefix) {
  std::int64_t total = 0;
  for (const auto& line : LogLines(accessLog, uriPrefix)) {
    std::istringstream fields(line);
    std::string method, uri, status;
    std::int64_t bytes = 0;
    fields >> method >> uri >> status >> bytes;
    total += bytes;
  }
  return total;
}

ChildDownload::ChildDownload(const DownloadJob& job, std::int64_t fileSizeLimit) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    if (fileSizeLimit > 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The child runs the engine itself and leaves only through _exit, so it never returns into the
    // test body or runs the parent's destructors.
    DownloadEngine engine;
    const int out = fds[1];
    // Each progress call writes bytesDone as a raw 8-byte value, the same size WaitForBytes reads.
    const DownloadResult result = engine.Run(job, [out](const DownloadProgress& progress) {
      (void)!::write(out, &progress.bytesDone, sizeof progress.bytesDone);
    });
    ::_exit(static_cast<int>(result.outcome));
  }
  ::close(fds[1]);
  // The write end was closed just above. Once the child exits, read then sees end-of-file and
  // WaitForBytes stops instead of blocking.
  pipe_ = fds[0];
}

ChildDownload::~ChildDownload() {
  if (pid_ > 0) {
    Kill();
    (void)Wait();
  }
  if (pipe_ >= 0) ::close(pipe_);
}

// Polls in 100 ms steps until the deadline, reading and dropping reports below bytes. A short
// read, including end-of-file after the child is gone, ends the wait with false.
bool ChildDownload::WaitForBytes(std::int64_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd readable{pipe_, POLLIN, 0};
    if (::poll(&readable, 1, 100) <= 0) continue;
    std::int64_t done = 0;
    if (::read(pipe_, &done, sizeof done) != static_cast<ssize_t>(sizeof done)) return false;
    if (done >= bytes) return true;
  }
  return false;
}

void ChildDownload::Kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

// Blocks until the child ends. Setting pid_ to -1 makes a later Kill, Wait or the destructor leave
// the process alone.
int ChildDownload::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace corvelle::testing
