#include "json/detail/block_pool.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

namespace corvelle::detail {

#if defined(CORVELLE_POOL_BYPASS)

namespace {
thread_local long long failIn = 0;
}

void* PoolAlloc(std::size_t bytes) {
  if (failIn > 0 && --failIn == 0) return nullptr;
  return std::malloc(bytes == 0 ? 1 : bytes);
}
void PoolFree(void* block, std::size_t) {
  std::free(block);
}

long long PoolLiveRegions() {
  return 0;
}

void PoolFailAllocation(long long n) {
  failIn = n;
}

#else

thread_local ThreadPool threadPool;

namespace {

constexpr std::size_t kRegionBytes = 64 * 1024;

// At the start of every region. `balance` is blocks counted as made minus blocks counted as freed.
// While a thread still cuts the region its blocks are counted as made only when it moves on (or ends),
// so the balance cannot reach zero before then; afterwards zero means no block is alive.
struct alignas(64) RegionHeader {
  std::atomic<long long> balance;
};

std::atomic<long long> liveRegions{0};

// Empty regions wait here for reuse, up to a limit, rather than going back to the C library at once:
// a program that parses again and again would otherwise have the memory mapped afresh every time.
constexpr std::size_t kSpareRegions = 128;
std::mutex spareMutex;
void* spareRegions[kSpareRegions];
std::size_t spareCount = 0;

void* NewRegionMemory() {
  {
    const std::lock_guard<std::mutex> lock(spareMutex);
    if (spareCount > 0) return spareRegions[--spareCount];
  }
  return std::aligned_alloc(kRegionBytes, kRegionBytes);
}

void ReleaseIfEmpty(RegionHeader* header, long long change) {
  if (header->balance.fetch_add(change, std::memory_order_acq_rel) + change != 0) return;
  header->~RegionHeader();
  liveRegions.fetch_sub(1, std::memory_order_relaxed);
  {
    const std::lock_guard<std::mutex> lock(spareMutex);
    if (spareCount < kSpareRegions) {
      spareRegions[spareCount++] = header;
      return;
    }
  }
  std::free(header);
}

// Hands the counted frees to their region.
void SettleFrees(ThreadPool& pool) {
  if (pool.freeingRegion != nullptr && pool.freedInRegion != 0) {
    ReleaseIfEmpty(static_cast<RegionHeader*>(pool.freeingRegion), -pool.freedInRegion);
  }
  pool.freeingRegion = nullptr;
  pool.freedInRegion = 0;
}

// Hands the region being cut over to its blocks: it goes back once they are all freed.
void HandBackRegion(ThreadPool& pool) {
  // Frees counted for it go first, so that its balance is complete once its blocks are.
  if (pool.freeingRegion == pool.region) SettleFrees(pool);
  if (pool.region != nullptr) ReleaseIfEmpty(static_cast<RegionHeader*>(pool.region), pool.madeInRegion);
  pool.region = nullptr;
  pool.madeInRegion = 0;
  pool.bump = nullptr;
  pool.bumpEnd = nullptr;
  pool.armedEnd = nullptr;
}

// Gives back what the thread holds when it ends; blocks still alive keep their regions until freed.
void OnThreadEnd(void*) {
  ThreadPool& pool = threadPool;
  SettleFrees(pool);
  HandBackRegion(pool);
  pool.failIn = 0;
  pool.ended = true;
}

// The thread's end is watched through a thread-specific key rather than a thread_local object with a
// destructor: the C library must allocate to remember such a destructor and aborts the process when it
// cannot, while a key's slot needs no memory. Key destructors also run after those of thread_local
// objects, so blocks those free are counted before the region is handed over. Should watching fail,
// the next region tries again.
pthread_key_t threadEndKey;
bool threadEndKeyMade = false;
pthread_once_t threadEndKeyOnce = PTHREAD_ONCE_INIT;

void WatchThreadEnd(ThreadPool& pool) {
  if (pool.watched) return;
  pthread_once(&threadEndKeyOnce,
               [] { threadEndKeyMade = pthread_key_create(&threadEndKey, OnThreadEnd) == 0; });
  pool.watched = threadEndKeyMade && pthread_setspecific(threadEndKey, &pool) == 0;
}

// Starts a new region and cuts the block from it; nullptr when memory runs out.
void* CutFromNewRegion(std::size_t bytes) {
  void* memory = NewRegionMemory();
  if (memory == nullptr) return nullptr;
  auto* header = new (memory) RegionHeader;
  header->balance.store(0, std::memory_order_relaxed);
  liveRegions.fetch_add(1, std::memory_order_relaxed);
  ThreadPool& pool = threadPool;
  HandBackRegion(pool);
  pool.region = memory;
  pool.bump = static_cast<char*>(memory) + sizeof(RegionHeader);
  pool.bumpEnd = static_cast<char*>(memory) + kRegionBytes;
  void* block = PoolAlloc(bytes);
  if (pool.ended) {
    // Blocks made while the thread's end is under way, by other objects' clean-up: nothing would hand
    // this region over later, so it is handed over at once, with its one block.
    HandBackRegion(pool);
  } else {
    WatchThreadEnd(pool);
  }
  return block;
}

// A request while PoolFailAllocation is in force: the room is given back for the request, unless it is
// the one to refuse.
void* AllocWhileArmed(ThreadPool& pool, std::size_t bytes) {
  const long long left = pool.failIn - 1;
  pool.bumpEnd = pool.armedEnd;
  pool.failIn = 0;
  if (left == 0) return nullptr;
  void* block = PoolAlloc(bytes);
  pool.failIn = left;
  pool.armedEnd = pool.bumpEnd;
  pool.bumpEnd = pool.bump;
  return block;
}

}  // namespace

void PoolFreeInOtherRegion(void* region) {
  ThreadPool& pool = threadPool;
  if (pool.ended) {
    ReleaseIfEmpty(static_cast<RegionHeader*>(region), -1);
    return;
  }
  SettleFrees(pool);
  pool.freeingRegion = region;
  pool.freedInRegion = 1;
}

void* PoolAllocSlow(std::size_t bytes) {
  ThreadPool& pool = threadPool;
  if (pool.failIn > 0) return AllocWhileArmed(pool, bytes);
  if (bytes > kPoolLargest) return std::malloc(bytes);
  return CutFromNewRegion(bytes);
}

void PoolFreeLarge(void* block) {
  std::free(block);
}

long long PoolLiveRegions() {
  SettleFrees(threadPool);
  return liveRegions.load(std::memory_order_relaxed);
}

void PoolFailAllocation(long long n) {
  ThreadPool& pool = threadPool;
  if (pool.failIn > 0) pool.bumpEnd = pool.armedEnd;
  pool.failIn = n > 0 ? n : 0;
  if (pool.failIn > 0) {
    pool.armedEnd = pool.bumpEnd;
    pool.bumpEnd = pool.bump;
  }
}

#endif

}  // namespace corvelle::detail
