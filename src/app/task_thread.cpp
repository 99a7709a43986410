/*
 * Post appends a task to a mutex-guarded deque and wakes the one worker, which pops and runs tasks
 * in order outside the lock; the destructor sets stopping_, clears the queue and joins.
 */
#include "app/task_thread.h"

#include <utility>

namespace corvelle {

TaskThread::TaskThread() : thread_([this] { RunTasks(); }) {}

TaskThread::~TaskThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    tasks_.clear();
  }
  wake_.notify_one();
  thread_.join();
}

void TaskThread::Post(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskThread::RunTasks() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (stopping_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace corvelle
