#include "download/detail/durable_claims.h"

namespace corvelle::detail {

DurableClaims::DurableClaims(PartialFile& file, Save save)
    : file_(file), save_(std::move(save)), thread_([this] { Work(); }) {}

DurableClaims::~DurableClaims() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void DurableClaims::Offer(const RangeSet& done) {
  {
    const std::lock_guard lock(mutex_);
    offered_ = done;
  }
  changed_.notify_all();
}

bool DurableClaims::SaveNow(const RangeSet& done) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !busy_; });
  // What was offered is covered by `done`, which is newer.
  offered_.reset();
  return FlushAndSave(done);
}

bool DurableClaims::FlushAndSave(const RangeSet& done) {
  return file_.SyncData() == 0 && save_(done);
}

void DurableClaims::Work() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stopping_ || offered_.has_value(); });
    if (stopping_) return;
    const RangeSet done = std::move(*offered_);
    offered_.reset();
    busy_ = true;
    lock.unlock();
    // Every byte of `done` was written before it was offered, so the flush that starts now covers it.
    // A save that fails here is made again by the next one; the last one, SaveNow, reports.
    (void)FlushAndSave(done);
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace corvelle::detail
