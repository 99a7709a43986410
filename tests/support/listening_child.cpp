/*
 * Starts a server program as a child process, waits until it accepts connections on a loopback
 * port, and stops such a child again. PickFreePort finds a port by binding port 0 and reading back
 * the number the system chose. SpawnListening then polls that port every 10 ms until a connect
 * succeeds, the child exits, or the time limit passes. StopChild escalates from SIGTERM to SIGKILL
 * and reaps the child.
 */
#include "support/listening_child.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/loopback_socket.h"

namespace corvelle::testing {
namespace {

constexpr auto kPollStep = std::chrono::milliseconds(10);

// A successful connect is the readiness signal, and the probe socket is closed right away.
bool Accepts(std::uint16_t port) {
  const int socket = ConnectLoopback(port);
  if (socket < 0) {
    return false;
  }
  ::close(socket);
  return true;
}

}  // namespace

std::uint16_t PickFreePort() {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) {
    return 0;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  // The socket is closed before returning, so the port is only free, not reserved; another process
  // can take it before the child binds it.
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(socket);
  return port;
}

pid_t SpawnListening(const std::vector<std::string>& args, std::uint16_t port,
                     std::chrono::milliseconds limit) {
  // posix_spawn takes mutable char* arguments, so the strings are copied and argv points into the
  // copy, followed by the null terminator.
  std::vector<std::string> owned = args;
  std::vector<char*> argv;
  for (auto& arg : owned) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  // A size below 2 means args was empty and argv holds only the terminator.
  if (argv.size() < 2 || ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // waitpid has already reaped a child that exited, so returning -1 leaves no zombie.
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      return -1;  // it gave up, most likely because the port was taken meanwhile
    }
    if (Accepts(port)) {
      return pid;
    }
    std::this_thread::sleep_for(kPollStep);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

void StopChild(pid_t pid, std::chrono::milliseconds limit) {
  if (pid <= 0) {
    return;
  }
  ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      return;
    }
    std::this_thread::sleep_for(kPollStep);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace corvelle::testing
