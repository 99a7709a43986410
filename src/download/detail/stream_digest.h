#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace corvelle::detail {

// An MD5 fed in order, from byte 0 on.
class StreamDigest {
 public:
  StreamDigest();
  ~StreamDigest();
  StreamDigest(const StreamDigest&) = delete;
  StreamDigest& operator=(const StreamDigest&) = delete;

  // False when OpenSSL could not set the digest up; nothing is hashed then.
  [[nodiscard]] bool Ready() const { return ready_; }
  // Bytes at `offset`: taken when they continue what was hashed, ignored otherwise.
  void Written(std::int64_t offset, const char* data, std::size_t length);
  // Starts again from byte 0 (a stream that restarts).
  void Reset();
  // The digest as 32 lower-case hexadecimal digits; the object is spent afterwards.
  [[nodiscard]] std::string Finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool ready_ = false;
  std::int64_t hashed_ = 0;
};

}  // namespace corvelle::detail
