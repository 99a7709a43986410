#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace corvelle {

// One thread of its own that runs posted tasks one after another, in the order they were posted. The
// window hands it whatever blocks (a request, a download) so that its own thread never waits.
// Destroying it waits for the task that is running (whoever owns it cancels that first) and drops the
// tasks that have not started.
class TaskThread {
 public:
  using Task = std::function<void()>;

  TaskThread();
  ~TaskThread();
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  void Post(Task task);

 private:
  void RunTasks();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the queue above exists
};

}  // namespace corvelle
