#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

// Debian's aria2c run with its JSON-RPC interface on 127.0.0.1, downloading into a temporary folder of
// its own, for tests that hand downloads to a real aria2. It stops with the test process even when that
// dies. The destructor stops it and removes the folder.
namespace corvelle::testing {

class Aria2Daemon {
 public:
  explicit Aria2Daemon(std::string secret);
  ~Aria2Daemon();
  Aria2Daemon(const Aria2Daemon&) = delete;
  Aria2Daemon& operator=(const Aria2Daemon&) = delete;

  // False when aria2c could not be started (the tests using it should then fail, not skip).
  [[nodiscard]] bool Running() const { return pid_ > 0; }
  // "http://127.0.0.1:port/jsonrpc"
  [[nodiscard]] std::string RpcUrl() const;
  // Where aria2 saves what it downloads.
  [[nodiscard]] const std::filesystem::path& Folder() const { return folder_; }

  // Asks aria2 about download `gid` until it is no longer waiting or active: its last status
  // ("complete", "error", "removed", ...), or empty when it did not end within `limit`.
  [[nodiscard]] std::string WaitForEnd(const std::string& gid, std::chrono::milliseconds limit) const;

 private:
  [[nodiscard]] std::string Status(const std::string& gid) const;

  std::string secret_;
  std::filesystem::path folder_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace corvelle::testing
