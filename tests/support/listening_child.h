#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Starting and stopping a real server program (nginx, aria2) that a test runs on 127.0.0.1. Such
// programs cannot listen on port 0, so a free port is picked by binding port 0 and closing it; a start
// that loses the port to someone else is retried with another by the caller.
namespace corvelle::testing {

// A port that was free a moment ago, or 0.
[[nodiscard]] std::uint16_t PickFreePort();

// Starts `args` (args[0] is the program's path) and waits until it accepts connections on
// 127.0.0.1:port: its process id, or -1 when it exited or did not accept within `limit` (it is then
// killed and reaped).
[[nodiscard]] pid_t SpawnListening(const std::vector<std::string>& args, std::uint16_t port,
                                   std::chrono::milliseconds limit);

// SIGTERM, then SIGKILL when the process is still there after `limit`; reaps it either way.
void StopChild(pid_t pid, std::chrono::milliseconds limit);

}  // namespace corvelle::testing
