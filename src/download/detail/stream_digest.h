#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "download/detail/partial_file.h"
#include "download/detail/range_set.h"

namespace corvelle::detail {

// The MD5 of a partial file computed while it is downloaded, so that verifying does not read the whole
// file again at the end. The digest covers the file's prefix [0, Hashed()): bytes written right at that
// point are taken straight from the write; bytes that arrived further on are read back from the file
// (the page cache, in practice) once everything before them is there.
class StreamDigest {
 public:
  StreamDigest();
  ~StreamDigest();
  StreamDigest(const StreamDigest&) = delete;
  StreamDigest& operator=(const StreamDigest&) = delete;

  // False when OpenSSL could not set the digest up; nothing is hashed then.
  [[nodiscard]] bool Ready() const { return ready_; }
  [[nodiscard]] std::int64_t Hashed() const { return hashed_; }
  // Bytes just written at `offset`: taken when they continue the prefix, ignored otherwise.
  void Written(std::int64_t offset, const char* data, std::size_t length);
  // Extends the prefix over what `done` covers, reading at most `budget` bytes back from `file`. False
  // when the file could not be read.
  [[nodiscard]] bool CatchUp(const RangeSet& done, const PartialFile& file, std::int64_t budget);
  // True when `done` covers bytes right after the prefix that are not hashed yet.
  [[nodiscard]] bool Behind(const RangeSet& done) const;
  // Starts again from byte 0 (a stream that restarts).
  void Reset();
  // The digest as 32 lower-case hexadecimal digits; the object is spent afterwards.
  [[nodiscard]] std::string Finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool ready_ = false;
  std::int64_t hashed_ = 0;
  std::vector<char> buffer_;
};

}  // namespace corvelle::detail
