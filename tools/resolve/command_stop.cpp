/*
 * Lets another thread stop a running command. Stop records the first non-zero status, aborts the
 * registered resolver and cancels the registered engine. mutex_ orders Stop against Watch, so a
 * stop that arrives before registration is applied as soon as Watch registers the object.
 */
#include "command_stop.h"

#include "download/download_engine.h"
#include "resolver/share_resolver.h"

namespace corvelle {

void CommandStop::Stop(int exitStatus) {
  const std::lock_guard lock(mutex_);
  int none = 0;
  (void)status_.compare_exchange_strong(none, exitStatus);
  StopWatchedLocked();
}

std::optional<int> CommandStop::Requested() const {
  const int status = status_.load();
  if (status == 0) return std::nullopt;
  return status;
}

void CommandStop::Watch(ShareResolver* resolver) {
  const std::lock_guard lock(mutex_);
  resolver_ = resolver;
  // A stop that came before the watch still reaches the next request.
  if (status_.load() != 0) StopWatchedLocked();
}

void CommandStop::Watch(DownloadEngine* engine) {
  const std::lock_guard lock(mutex_);
  engine_ = engine;
  if (status_.load() != 0) StopWatchedLocked();
}

void CommandStop::StopWatchedLocked() {
  if (resolver_ != nullptr) resolver_->Abort();
  if (engine_ != nullptr) engine_->Cancel();
}

}  // namespace corvelle
