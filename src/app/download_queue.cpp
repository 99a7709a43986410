/*
 * Counts posted jobs per key in waiting_ and runs them one at a time on the worker thread. The
 * engine that is running is recorded under the mutex, so Stop and the destructor can cancel it.
 * Start, progress and done reports are queued to windowSide_, so every callback runs on the
 * window's thread.
 */
#include "app/download_queue.h"

#include <utility>

#include "download/download_engine.h"

namespace corvelle {

DownloadQueue::DownloadQueue(StartCallback onStart, ProgressCallback onProgress, DoneCallback onDone)
    : onStart_(std::move(onStart)), onProgress_(std::move(onProgress)), onDone_(std::move(onDone)) {}

DownloadQueue::~DownloadQueue() {
  std::lock_guard lock(mutex_);
  closing_ = true;
  if (running_ != nullptr) running_->Cancel();
}

void DownloadQueue::Add(int key, DownloadJob job) {
  {
    std::lock_guard lock(mutex_);
    ++waiting_[key];
  }
  thread_.Post([this, key, job = std::move(job)] { Run(key, job); });
}

void DownloadQueue::Run(int key, const DownloadJob& job) {
  DownloadEngine engine;
  {
    std::lock_guard lock(mutex_);
    // A key stopped while it waited has no job left to run; of several posted, the first one runs.
    const auto waiting = waiting_.find(key);
    // Run erases the key's whole entry, so later jobs posted under the same key find nothing here
    // and return without reporting.
    if (closing_ || waiting == waiting_.end()) return;
    waiting_.erase(waiting);
    running_ = &engine;
    runningKey_ = key;
  }
  Report([this, key] { onStart_(key); });
  const DownloadResult result = engine.Run(job, [this, key](const DownloadProgress& progress) {
    Report([this, key, progress] { onProgress_(key, progress); });
  });
  {
    std::lock_guard lock(mutex_);
    // Cleared before the local engine is destroyed, so Stop and the destructor never cancel an
    // engine that no longer exists.
    running_ = nullptr;
  }
  Report([this, key, result] { onDone_(key, result); });
}

void DownloadQueue::Stop(int key) {
  std::lock_guard lock(mutex_);
  waiting_.erase(key);
  if (running_ != nullptr && runningKey_ == key) running_->Cancel();
}

void DownloadQueue::Report(std::function<void()> work) {
  QMetaObject::invokeMethod(&windowSide_, std::move(work), Qt::QueuedConnection);
}

}  // namespace corvelle
