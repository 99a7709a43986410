#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// What the window program wrote on standard output and how it ended.
struct ProgramRun {
  std::string out;
  int status = -1;  // the exit status, or -1 when it did not exit normally in time
};

// Runs the window program with `args` in an environment without any display: no DISPLAY or
// WAYLAND_DISPLAY, and Qt told to use X11, so that making a QApplication would fail at once.
ProgramRun RunWithoutDisplay(const std::vector<std::string>& args) {
  std::vector<std::string> all = {CORVELLE_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string path = "PATH=/usr/bin:/bin";
  std::string platform = "QT_QPA_PLATFORM=xcb";
  char* envp[] = {path.data(), platform.data(), nullptr};

  ProgramRun run;
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (!started) {
    ::close(pipeEnds[0]);
    return run;
  }

  // Read until the program closes its end; one that never does is killed after a generous while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    pollfd waiting{pipeEnds[0], POLLIN, 0};
    if (::poll(&waiting, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (got > 0) {
      run.out.append(buffer, static_cast<std::size_t>(got));
    } else {
      ended = true;
    }
  }
  ::close(pipeEnds[0]);
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (ended && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

struct AnswerRow {
  const char* name;
  std::vector<std::string> args;
  std::string expectedStart;
};

void PrintTo(const AnswerRow& row, std::ostream* os) {
  *os << row.name;
}

class ProgramAnswersWithoutDisplayTest : public ::testing::TestWithParam<AnswerRow> {};

TEST_P(ProgramAnswersWithoutDisplayTest, WritesItsAnswerAndExitsWithZero) {
  const ProgramRun run = RunWithoutDisplay(GetParam().args);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.substr(0, GetParam().expectedStart.size()), GetParam().expectedStart) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    HelpAndVersion, ProgramAnswersWithoutDisplayTest,
    ::testing::Values(AnswerRow{"Help", {"--help"}, "Usage: corvelle [OPTION]...\n"},
                      AnswerRow{"Version", {"--version"}, "corvelle " CORVELLE_VERSION "\n"},
                      // Behind one of Qt's own options, as a desktop launcher might pass it.
                      AnswerRow{"HelpAfterQtOption", {"-platform", "xcb", "--help"}, "Usage: corvelle"}),
    [](const ::testing::TestParamInfo<AnswerRow>& info) { return std::string(info.param.name); });

}  // namespace
