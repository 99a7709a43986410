/*
 * A worker thread started by the constructor hashes the published prefix of the file. Publish only
 * raises `published_`; Work reads the range from `hashed_` to `published_` in blocks of at most 1
 * MiB with the mutex released, and `busy_` marks a read in flight. Reset and Finish wait on
 * `changed_` until no block is in flight; the destructor sets `stopping_` and joins.
 */
#include "download/detail/prefix_digest.h"

#include <algorithm>
#include <chrono>

namespace corvelle::detail {
namespace {

// Bytes read back at a time: the memory the digest holds.
constexpr std::size_t kReadBlockBytes = 1U << 20;
// How often Finish wakes to look at `cancelled` while it waits.
constexpr std::chrono::milliseconds kCancelCheck{50};

}  // namespace

PrefixDigest::PrefixDigest(const PartialFile& file)
    : file_(file), buffer_(kReadBlockBytes), failed_(!digest_.Ready()), thread_([this] { Work(); }) {}

PrefixDigest::~PrefixDigest() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void PrefixDigest::Publish(std::int64_t end) {
  {
    const std::lock_guard lock(mutex_);
    // A smaller end is ignored: Publish(300) after Publish(500) keeps 500.
    if (end <= published_) return;
    published_ = end;
  }
  changed_.notify_all();
}

void PrefixDigest::Reset() {
  std::unique_lock lock(mutex_);
  // Waiting out a block in flight keeps it from being counted into the fresh digest.
  changed_.wait(lock, [&] { return !busy_; });
  published_ = hashed_ = 0;
  digest_.Reset();
  failed_ = !digest_.Ready();
}

std::optional<std::string> PrefixDigest::Finish(std::int64_t end, const std::atomic<bool>& cancelled) {
  Publish(end);
  std::unique_lock lock(mutex_);
  // The rest of a large file can take a while to hash: a cancel is looked for in between.
  while (!changed_.wait_for(lock, kCancelCheck, [&] { return failed_ || (hashed_ >= end && !busy_); })) {
    if (cancelled.load()) return std::nullopt;
  }
  // Answers empty also when more than `end` was published and hashed.
  if (failed_ || hashed_ != end) return std::string();
  return digest_.Finish();
}

void PrefixDigest::Work() {
  std::unique_lock lock(mutex_);
  while (true) {
    // Sleeps while nothing new is published; once failed, it waits only for Reset or stop.
    changed_.wait(lock, [&] { return stopping_ || (!failed_ && published_ > hashed_); });
    if (stopping_) return;
    const std::int64_t at = hashed_;
    const auto length = static_cast<std::size_t>(
        std::min<std::int64_t>(published_ - at, static_cast<std::int64_t>(buffer_.size())));
    busy_ = true;
    // Released during the read so that Publish never waits on disk I/O.
    lock.unlock();
    const bool read = file_.Read(at, buffer_.data(), length) == 0;
    if (read) digest_.Written(at, buffer_.data(), length);
    lock.lock();
    busy_ = false;
    // A failure sticks until Reset.
    if (read && digest_.Ready()) {
      hashed_ = at + static_cast<std::int64_t>(length);
    } else {
      failed_ = true;
    }
    changed_.notify_all();
  }
}

}  // namespace corvelle::detail
