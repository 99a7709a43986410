#pragma once

#include <QObject>
#include <functional>
#include <string>

#include "app/task_thread.h"
#include "download/aria2_client.h"
#include "http/session_abort_slot.h"

namespace corvelle {

// Hands rows to a running aria2 from a thread of its own, one after another, so the window never waits
// for aria2's reply. Each job carries a key of the caller's (its row); the callback runs on the
// window's thread.
class Aria2Handoff {
 public:
  using DoneCallback = std::function<void(int key, const Aria2Result&)>;

  explicit Aria2Handoff(DoneCallback onDone);
  ~Aria2Handoff();  // ends a hand-off that waits for aria2, so that closing the window never waits
  Aria2Handoff(const Aria2Handoff&) = delete;
  Aria2Handoff& operator=(const Aria2Handoff&) = delete;

  void Send(int key, const std::string& rpcUrl, const std::string& secret, DownloadJob job);

 private:
  DoneCallback onDone_;
  QObject windowSide_;  // lives on the window's thread; reports queued to it die with it
  SessionAbortSlot abort_;
  TaskThread thread_;  // last: joined before anything above goes
};

}  // namespace corvelle
