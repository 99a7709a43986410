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
  thread_.Post([this, key, job = std::move(job)] { Run(key, job); });
}

void DownloadQueue::Run(int key, const DownloadJob& job) {
  DownloadEngine engine;
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    running_ = &engine;
  }
  Report([this, key] { onStart_(key); });
  const DownloadResult result = engine.Run(job, [this, key](const DownloadProgress& progress) {
    Report([this, key, progress] { onProgress_(key, progress); });
  });
  {
    std::lock_guard lock(mutex_);
    running_ = nullptr;
  }
  Report([this, key, result] { onDone_(key, result); });
}

void DownloadQueue::Report(std::function<void()> work) {
  QMetaObject::invokeMethod(&windowSide_, std::move(work), Qt::QueuedConnection);
}

}  // namespace corvelle
