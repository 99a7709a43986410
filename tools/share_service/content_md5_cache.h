#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "stored_file.h"

namespace corvelle::share_service {

// The MD5 of stored files, each computed once per process and kept: a file of gigabytes takes seconds
// to digest, and every share that lists it again, in this service or another one of the process, gets
// the digest at once. Callers that ask for a file being digested wait for that one digest.
class ContentMd5Cache {
 public:
  [[nodiscard]] static ContentMd5Cache& Instance();

  // The MD5 of the file made up from `name` and `size` (see StoredFile::Md5).
  [[nodiscard]] std::string Md5(const std::string& name, std::int64_t size);

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::int64_t>, std::shared_future<std::string>> digests_;
};

}  // namespace corvelle::share_service
