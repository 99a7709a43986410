/*
 * Runs a private aria2c with JSON-RPC on a loopback port, downloading into a fresh temporary
 * folder, retrying on up to five newly picked ports until SpawnListening yields a positive pid,
 * which is what Running reports. Status posts aria2.tellStatus with the secret as its token and
 * cuts the status out of the reply by text search; WaitForEnd polls it every 20 ms until a status
 * other than waiting or active appears or the limit passes. The destructor stops the child with no
 * wait and removes the folder.
 */
#include "support/aria2_daemon.h"

#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "support/listening_child.h"

namespace corvelle::testing {
namespace {

constexpr const char* kAria2 = "/usr/bin/aria2c";
constexpr int kStartAttempts = 5;
constexpr auto kStartLimit = std::chrono::seconds(10);
// aria2 winds its downloads down for seconds after SIGTERM; nothing of it is kept, so it is killed.
constexpr auto kStopLimit = std::chrono::milliseconds(0);
constexpr auto kPollStep = std::chrono::milliseconds(20);
constexpr auto kRequestLimit = std::chrono::seconds(5);

}  // namespace

Aria2Daemon::Aria2Daemon(std::string secret) : secret_(std::move(secret)) {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvelle-aria2-XXXXXX").string();
  // Without a folder nothing is started, so Running stays false.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return;
  }
  folder_ = pattern;
  for (int attempt = 0; attempt < kStartAttempts && !Running(); ++attempt) {
    const std::uint16_t port = PickFreePort();
    // A failed port pick still uses up one of the five attempts.
    if (port == 0) {
      continue;
    }
    pid_ = SpawnListening({kAria2, "--enable-rpc", "--rpc-listen-port=" + std::to_string(port),
                           "--rpc-secret=" + secret_, "--dir=" + folder_.string(), "--no-conf", "--quiet",
                           "--stop-with-process=" + std::to_string(::getpid())},
                          port, kStartLimit);
    // Set even when the spawn failed, so port_ always holds the last port tried.
    port_ = port;
  }
}

Aria2Daemon::~Aria2Daemon() {
  StopChild(pid_, kStopLimit);
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::string Aria2Daemon::RpcUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/jsonrpc";
}

std::string Aria2Daemon::Status(const std::string& gid) const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(kRequestLimit);
  const std::string request = R"({"jsonrpc":"2.0","id":"t","method":"aria2.tellStatus","params":["token:)" +
                              secret_ + R"(",")" + gid + R"(",["status"]]})";
  const auto answer = client.Post("/jsonrpc", request, "application/json");
  if (!answer) {
    return {};
  }
  // {"id":"t","jsonrpc":"2.0","result":{"status":"active"}}
  const std::string key = R"("status":")";
  const std::size_t at = answer->body.find(key);
  if (at == std::string::npos) {
    return {};
  }
  const std::size_t from = at + key.size();
  // Without a closing quote find returns npos, and substr then keeps the rest of the body.
  return answer->body.substr(from, answer->body.find('"', from) - from);
}

std::string Aria2Daemon::WaitForEnd(const std::string& gid, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string status = Status(gid);
    // Empty means no answer or no status, which counts as not yet ended.
    if (!status.empty() && status != "waiting" && status != "active") {
      return status;
    }
    std::this_thread::sleep_for(kPollStep);
  }
  return {};
}

}  // namespace corvelle::testing
