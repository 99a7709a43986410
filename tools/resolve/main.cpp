// corvelle-resolve: the share resolver on the command line.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "command_stop.h"
#include "resolve_command.h"

namespace {

// Exit statuses of a run stopped by a signal, as a shell reports a process the signal killed.
constexpr int kSignalStatusBase = 128;
// How often a wait for the captcha answer looks whether the run was stopped.
constexpr int kPromptPollMs = 100;

int stopPipe[2] = {-1, -1};

// Only async-signal-safe work here: the watcher thread does the rest.
void OnStopSignal(int signal) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  (void)!write(stopPipe[1], &byte, 1);
  errno = saved;
}

// Reads signals off the pipe and stops the command; a zero byte ends the watch.
void WatchSignals(corvelle::CommandStop& stop) {
  for (;;) {
    unsigned char signal = 0;
    const ssize_t got = read(stopPipe[0], &signal, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || signal == 0) return;
    stop.Stop(kSignalStatusBase + signal);
  }
}

bool InstallStopSignals() {
  if (pipe(stopPipe) != 0) return false;
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

// One line from standard input, given up on when the run is stopped meanwhile.
std::optional<std::string> ReadAnswerLine(const corvelle::CommandStop& stop) {
  std::string line;
  for (;;) {
    if (stop.Requested()) return std::nullopt;
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, kPromptPollMs);
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (ready <= 0) continue;
    char c = 0;
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  corvelle::CommandStop stop;
  std::thread watcher;
  if (InstallStopSignals()) watcher = std::thread(WatchSignals, std::ref(stop));

  const corvelle::CaptchaPrompt askOnTerminal =
      [&stop](const std::string& imagePath) -> std::optional<std::string> {
    if (!imagePath.empty()) std::cerr << "captcha image: " << imagePath << "\n";
    std::cerr << "captcha answer: " << std::flush;
    return ReadAnswerLine(stop);
  };
  const int status = corvelle::RunResolveCommand(args, askOnTerminal, std::cout, std::cerr,
                                                 isatty(STDERR_FILENO) == 1, &stop);

  if (watcher.joinable()) {
    const unsigned char end = 0;
    (void)!write(stopPipe[1], &end, 1);
    watcher.join();
  }
  return status;
}
