#include "content_md5_cache.h"

namespace corvelle::share_service {

ContentMd5Cache& ContentMd5Cache::Instance() {
  static ContentMd5Cache cache;
  return cache;
}

std::string ContentMd5Cache::Md5(const std::string& name, std::int64_t size) {
  std::promise<std::string> digest;
  std::shared_future<std::string> ready;
  {
    const std::lock_guard lock(mutex_);
    const auto [entry, added] = digests_.try_emplace({name, size});
    if (!added) {
      ready = entry->second;
    } else {
      entry->second = digest.get_future().share();
    }
  }
  // Digested outside the lock, so other files are not held up by this one.
  if (ready.valid()) return ready.get();
  const std::string md5 = StoredFile(name, size).Md5();
  digest.set_value(md5);
  return md5;
}

}  // namespace corvelle::share_service
