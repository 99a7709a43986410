#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <mutex>

#include "app/task_thread.h"
#include "download/download_job.h"

namespace corvelle {

class DownloadEngine;

// The window's downloads: one file after another on a thread of their own, each over the connections
// its job asks for, so a download goes on while further links are resolved. Each job carries a key of
// the caller's (the row it belongs to). Callbacks run on the window's thread.
class DownloadQueue {
 public:
  using ProgressCallback = std::function<void(int key, const DownloadProgress&)>;
  using StartCallback = std::function<void(int key)>;
  using DoneCallback = std::function<void(int key, const DownloadResult&)>;

  DownloadQueue(StartCallback onStart, ProgressCallback onProgress, DoneCallback onDone);
  // Stops the running download within a second (its partial file resumes on the next run of the same
  // file) and drops those that have not started.
  ~DownloadQueue();
  DownloadQueue(const DownloadQueue&) = delete;
  DownloadQueue& operator=(const DownloadQueue&) = delete;

  void Add(int key, DownloadJob job);
  // Stops the key's download: a waiting one never starts (and reports nothing); a running one ends as
  // Cancelled within a second, its partial file kept.
  void Stop(int key);

 private:
  void Run(int key, const DownloadJob& job);
  void Report(std::function<void()> work);

  StartCallback onStart_;
  ProgressCallback onProgress_;
  DoneCallback onDone_;
  std::mutex mutex_;
  DownloadEngine* running_ = nullptr;  // guarded by mutex_
  int runningKey_ = 0;                 // guarded by mutex_; meaningful while running_ is set
  std::map<int, int> waiting_;         // guarded by mutex_: jobs posted and not started, by key
  bool closing_ = false;               // guarded by mutex_
  QObject windowSide_;                 // lives on the window's thread; reports queued to it die with it
  TaskThread thread_;                  // last: joined before anything above goes
};

}  // namespace corvelle
