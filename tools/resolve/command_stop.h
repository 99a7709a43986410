#pragma once

#include <atomic>
#include <mutex>
#include <optional>

namespace corvelle {

class DownloadEngine;
class ShareResolver;

// Stops a running command from another thread, as a signal watcher does on Ctrl-C: the request or
// download in flight ends within a second (a partial file stays resumable), no further link starts,
// and the command returns the status given.
class CommandStop {
 public:
  // Thread-safe; the first status given wins.
  void Stop(int exitStatus);
  // The status of a stop asked for, if any.
  [[nodiscard]] std::optional<int> Requested() const;

  // The command's side: what Stop must reach while it runs. Each pointer is given for as long as the
  // object lives and taken back (nullptr) before it goes.
  void Watch(ShareResolver* resolver);
  void Watch(DownloadEngine* engine);

 private:
  void StopWatchedLocked();

  mutable std::mutex mutex_;
  std::atomic<int> status_{0};
  ShareResolver* resolver_ = nullptr;
  DownloadEngine* engine_ = nullptr;
};

}  // namespace corvelle
