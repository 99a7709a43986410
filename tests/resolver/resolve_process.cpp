/*
 * Runs the resolve program named by CORVELLE_RESOLVE_PROGRAM as a child with posix_spawn. Standard
 * input comes from /dev/null, standard output goes into a pipe the test reads, and standard error
 * goes into a temporary file that ErrorText reads back. ReadUpTo keeps bytes past the delimiter in
 * pending_, and ReadRest returns those first, so the two can be mixed without losing output.
 * Running reaps the child without blocking and stores its exit status. Wait polls Running every 10
 * ms, and Signal and the destructor act only on a child that has not been reaped.
 */
#include "resolve_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvelle::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0, so a poll after the deadline returns at once; a negative timeout would make poll
// wait with no limit.
int MillisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

ResolveProcess::ResolveProcess(const std::vector<std::string>& args) {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvelle-resolve-err-XXXXXX").string();
  // mkstemp only creates the file. The child reopens it by path without O_CREAT, so it must
  // already exist. If mkstemp or pipe fails, pid_ stays -1 and Started reports false.
  const int errFd = ::mkstemp(pattern.data());
  if (errFd < 0) return;
  ::close(errFd);
  errPath_ = pattern;

  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return;
  std::vector<std::string> all = {CORVELLE_RESOLVE_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of `all`, which must stay alive until posix_spawn has returned.
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  // The child closes its copy of the read end, so the only remaining reader is the parent's.
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_TRUNC, 0);
  // When spawning fails, pid_ is set back to -1, because Started, Signal and the destructor all
  // rely on pid_ being positive.
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  out_ = pipeFds[0];
}

ResolveProcess::~ResolveProcess() {
  // The child is killed and reaped so no zombie outlives the object.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
  if (!errPath_.empty()) ::unlink(errPath_.c_str());
}

std::string ResolveProcess::ReadUpTo(char delimiter, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // Buffered bytes are searched before reading again. After a read of "a\tb\nc\n", the first
    // call returns "a\tb\n" and the second returns "c\n" without reading.
    if (const std::size_t end = pending_.find(delimiter); end != std::string::npos) {
      std::string text = pending_.substr(0, end + 1);
      pending_.erase(0, end + 1);
      return text;
    }
    pollfd ready = {out_, POLLIN, 0};
    // On timeout, error or end of file, an empty string is returned, and any partial line stays in
    // pending_.
    if (::poll(&ready, 1, MillisLeft(deadline)) <= 0) return {};
    char buffer[4096];
    const ssize_t got = ::read(out_, buffer, sizeof(buffer));
    if (got <= 0) return {};
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string ResolveProcess::ReadRest(int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  std::string rest = std::move(pending_);
  // The moved-from string is only valid with an unspecified value, so clear makes it empty for
  // later calls.
  pending_.clear();
  for (;;) {
    pollfd ready = {out_, POLLIN, 0};
    if (::poll(&ready, 1, MillisLeft(deadline)) <= 0) return rest;
    char buffer[4096];
    const ssize_t got = ::read(out_, buffer, sizeof(buffer));
    if (got <= 0) return rest;
    rest.append(buffer, static_cast<std::size_t>(got));
  }
}

bool ResolveProcess::Running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  // A return of 0 (still running) or -1 (error) counts as running. A child killed by a signal
  // leaves status_ at -1.
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
  reaped_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}

void ResolveProcess::Signal(int signal) const {
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

int ResolveProcess::Wait(int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Running() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return reaped_ ? status_ : -1;
}

std::string ResolveProcess::ErrorText() const {
  std::ifstream file(errPath_, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace corvelle::testing
