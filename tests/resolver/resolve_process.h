#pragma once

#include <string>
#include <vector>

namespace corvelle::testing {

// corvelle-resolve as a process of its own, for what only a process shows: output that reaches a pipe
// while the run goes on, signals, a kill in the middle. Standard output comes through a pipe, standard
// error goes to a temporary file. The process is killed and reaped when the object goes.
class ResolveProcess {
 public:
  explicit ResolveProcess(const std::vector<std::string>& args);
  ~ResolveProcess();
  ResolveProcess(const ResolveProcess&) = delete;
  ResolveProcess& operator=(const ResolveProcess&) = delete;

  [[nodiscard]] bool Started() const { return pid_ > 0; }
  // Standard output up to and including the next `delimiter`; empty when none came within `seconds`.
  [[nodiscard]] std::string ReadUpTo(char delimiter, int seconds);
  // Everything standard output still brings until it closes (at most `seconds`).
  [[nodiscard]] std::string ReadRest(int seconds);
  [[nodiscard]] bool Running();
  void Signal(int signal) const;
  // The exit status once the process ended within `seconds`; -1 when it did not, or died of a signal.
  [[nodiscard]] int Wait(int seconds);
  [[nodiscard]] std::string ErrorText() const;

 private:
  int pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  std::string errPath_;
  std::string pending_;
};

}  // namespace corvelle::testing
