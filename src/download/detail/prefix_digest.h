#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "download/detail/partial_file.h"
#include "download/detail/stream_digest.h"

namespace corvelle::detail {

// The MD5 of a partial file, computed by a thread of its own while the file is downloaded, so that
// verifying needs no second pass at the end and hashing never holds up the connections. The thread
// reads back (from the page cache, in practice) whatever prefix of the file the download has
// published as finished. It never touches the network.
class PrefixDigest {
 public:
  explicit PrefixDigest(const PartialFile& file);
  ~PrefixDigest();
  PrefixDigest(const PrefixDigest&) = delete;
  PrefixDigest& operator=(const PrefixDigest&) = delete;

  // Bytes [0, end) of the file are written for good.
  void Publish(std::int64_t end);
  // A stream starts again from byte 0: what was hashed is dropped.
  void Reset();
  // Waits until bytes [0, end) are hashed and answers their MD5 as 32 lower-case hexadecimal digits;
  // empty when the file could not be read back, nothing when `cancelled` turned true meanwhile.
  [[nodiscard]] std::optional<std::string> Finish(std::int64_t end, const std::atomic<bool>& cancelled);

 private:
  void Work();

  const PartialFile& file_;
  StreamDigest digest_;
  std::vector<char> buffer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t published_ = 0;
  std::int64_t hashed_ = 0;
  bool busy_ = false;
  bool failed_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once everything above is in place
};

}  // namespace corvelle::detail
