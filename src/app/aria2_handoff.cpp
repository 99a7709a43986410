/*
 * Runs each aria2 hand-off as a task on the worker thread and queues its result to the window's
 * thread for the callback.
 */
#include "app/aria2_handoff.h"

#include <utility>

namespace corvelle {

Aria2Handoff::Aria2Handoff(DoneCallback onDone) : onDone_(std::move(onDone)) {}

Aria2Handoff::~Aria2Handoff() {
  abort_.Abort();
}

void Aria2Handoff::Send(int key, const std::string& rpcUrl, const std::string& secret, DownloadJob job) {
  thread_.Post([this, key, client = Aria2Client(rpcUrl, secret), job = std::move(job)] {
    // Passing abort_ lets the destructor's Abort end an AddUri still waiting on aria2.
    const Aria2Result result = client.AddUri(job, &abort_);
    QMetaObject::invokeMethod(
        &windowSide_, [this, key, result] { onDone_(key, result); }, Qt::QueuedConnection);
  });
}

}  // namespace corvelle
