#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "download/detail/partial_file.h"
#include "download/detail/range_set.h"

namespace corvelle::detail {

// Keeps the control file's claims honest: a range is saved as done only after its bytes were flushed
// to disk, so that after a power cut a resumed download never trusts bytes that never got there. The
// flush and the save run on a thread of their own, so the connections never wait for the disk; the
// writeback the download starts every few MiB keeps each flush short.
class DurableClaims {
 public:
  // Writes the control file with `done` as its ranges; false when it could not.
  using Save = std::function<bool(const RangeSet& done)>;

  DurableClaims(PartialFile& file, Save save);
  // Waits for a save in progress.
  ~DurableClaims();
  DurableClaims(const DurableClaims&) = delete;
  DurableClaims& operator=(const DurableClaims&) = delete;

  // Hands over the ranges whose bytes are written so far. They are flushed and saved in the
  // background; when a save is in progress, the next one takes the latest ranges offered.
  void Offer(const RangeSet& done);
  // Waits for the background, then flushes and saves `done` on the calling thread. False when this
  // flush or save failed.
  [[nodiscard]] bool SaveNow(const RangeSet& done);

 private:
  void Work();
  [[nodiscard]] bool FlushAndSave(const RangeSet& done);

  PartialFile& file_;
  Save save_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<RangeSet> offered_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once everything above is in place
};

}  // namespace corvelle::detail
