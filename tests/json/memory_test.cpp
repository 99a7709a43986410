// Running out of memory, and the pool's regions of threads that end.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "json/detail/block_pool.h"
#include "json/detail/json_parser.h"
#include "json/json_document.h"
#include "text/encoding.h"

#if defined(__SANITIZE_ADDRESS__)
#define CORVELLE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVELLE_TEST_ASAN 1
#endif
#endif

namespace corvelle {
namespace {

// While in scope, the n-th pool block this thread asks for is refused.
class RefusedAllocation {
 public:
  explicit RefusedAllocation(long long n) { detail::PoolFailAllocation(n); }
  ~RefusedAllocation() { detail::PoolFailAllocation(0); }
  RefusedAllocation(const RefusedAllocation&) = delete;
  RefusedAllocation& operator=(const RefusedAllocation&) = delete;
};

struct MemoryRow {
  const char* name;
  const char* text;
};

void PrintTo(const MemoryRow& row, std::ostream* os) {
  *os << row.text;
}

class RefusedBlocks : public testing::TestWithParam<MemoryRow> {};

// Whichever block is refused, the parse either fails with the root left empty or gives the whole tree;
// never a tree with values missing.
TEST_P(RefusedBlocks, ParseFailsOrGivesTheWholeTree) {
  const MemoryRow& row = GetParam();
  JsonDocument reference;
  ASSERT_TRUE(reference.Parse(row.text));
  const Text whole = reference.ToText();
  const WideText text = TextToUtf16(row.text);
  constexpr long long kMoreThanTheTextNeeds = 300;
  int failures = 0;
  for (long long n = 1; n <= kMoreThanTheTextNeeds; ++n) {
    JsonDocument document;
    ASSERT_TRUE(document.Load("", false));
    int code = 0;
    {
      const RefusedAllocation refused(n);
      code = detail::ParseJsonText(document.GetRootNode(), text.c_str(), text.size(), false);
    }
    if (code == detail::kParseOk) {
      EXPECT_EQ(document.ToText(), whole) << "block " << n << " refused";
      continue;
    }
    ++failures;
    EXPECT_TRUE(code == detail::kParseNoMemory || code == detail::kParseAttachFailed) << code;
    EXPECT_EQ(document.GetCount(), 0) << "block " << n << " refused";
    EXPECT_LT(n, kMoreThanTheTextNeeds) << "this text needs more blocks than the test refuses";
  }
  EXPECT_GT(failures, 0);
}

const MemoryRow kMemoryRows[] = {
    {"Scalars", R"({"a":[null,true,false,"x","y\tz",raw,-7,2.5],"k":"v","e":"","n":12})"},
    {"NumberRuns", "[1,2,3,4.5,-6,1e3,77777777777777777777]"},
    {"NestedContainers", R"({"a":{"b":[{"c":1},[2,[3]]]},"d":{"e":"f"},"g":[]})"},
    {"ManyMembers", R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":{"l":[11]}})"},
};

INSTANTIATE_TEST_SUITE_P(Json, RefusedBlocks, testing::ValuesIn(kMemoryRows),
                         [](const testing::TestParamInfo<MemoryRow>& info) {
                           return std::string(info.param.name);
                         });

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The address space this process uses now, in bytes.
std::size_t AddressSpaceInUse() {
  unsigned long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Caps this process's address space `headroom` bytes above what it uses now.
void CapAddressSpace(std::size_t headroom) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) _exit(90);
  limit.rlim_cur = AddressSpaceInUse() + headroom;
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(91);
}

// Takes every block malloc can still give from memory freed earlier, then lets the address space grow
// by `headroom` bytes only: what the work gets is that, however much the process used and freed before.
void LeaveOnly(std::size_t headroom) {
  CapAddressSpace(0);
  for (std::size_t size = kMiB; size >= 16; size /= 2) {
    while (std::malloc(size) != nullptr) {
    }
  }
  CapAddressSpace(headroom);
}

// Runs `work` in a child process and answers its exit status; a child killed by a signal (an abort
// from std::terminate) answers 128 + the signal.
int InChild(const std::function<int()>& work) {
  const pid_t child = fork();
  if (child == 0) _exit(work());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class MemoryCap : public testing::Test {
 protected:
  void SetUp() override {
#if defined(CORVELLE_TEST_ASAN)
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than any cap would leave";
#endif
  }
};

// Eight million numbers need some 300 MiB of nodes; with 128 MiB to spare the parse must fail, not
// answer true with the numbers that fitted.
TEST_F(MemoryCap, NumbersThatDoNotFitFailTheParse) {
  std::string text = "[";
  for (int i = 0; i < 8000000; ++i) text += "1,";
  text.back() = ']';
  EXPECT_EQ(InChild([&] {
              LeaveOnly(128 * kMiB);
              JsonDocument document;
              if (document.Parse(text)) return 1;
              return document.GetCount() == 0 ? 0 : 2;
            }),
            0);
}

// A tree of a million containers written and torn down with no memory left: the writers answer
// nothing and the teardown needs no memory of its own.
TEST_F(MemoryCap, WritingAndTearingDownNeedNoSpareMemory) {
  std::string text = "[";
  for (int i = 0; i < 1000000; ++i) text += "[1],";
  text.back() = ']';
  EXPECT_EQ(InChild([&] {
              JsonDocument document;
              if (!document.Parse(text)) return 1;
              // A small write first lets go of large buffers kept from earlier writes, which would
              // otherwise be memory to spare.
              if (document.ToText("[0]") != "[1]" || document.ToTextW(u"[0]") != u"[1]") return 3;
              LeaveOnly(0);
              if (!document.ToText().empty() || !document.ToTextW().empty()) return 2;
              document.Unload();
              return 0;
            }),
            0);
}

// Parses a small reply on a thread of its own, which ends before this answers; the tree goes to `kept`
// when one is given, and is let go of on that thread otherwise.
void ParseOnAThreadOfItsOwn(JsonDocument* kept) {
  std::thread([kept] {
    JsonDocument document;
    ASSERT_TRUE(document.Parse(R"({"list":[{"size":1,"md5":"x"}],"errno":0})"));
    if (kept != nullptr) *kept = document;
  }).join();
}

TEST(PoolRegions, ThreadsThatEndGiveTheirRegionsBack) {
  const long long before = detail::PoolLiveRegions();
  for (int i = 0; i < 100; ++i) ParseOnAThreadOfItsOwn(nullptr);
  EXPECT_EQ(detail::PoolLiveRegions(), before);
}

TEST(PoolRegions, TreeThatOutlivesItsThreadKeepsItsRegionUntilReleased) {
  JsonDocument kept;
  const long long before = detail::PoolLiveRegions();
  ParseOnAThreadOfItsOwn(&kept);
  EXPECT_EQ(kept.GetString("list[0].md5"), "x");
#if !defined(CORVELLE_TEST_ASAN)
  EXPECT_EQ(detail::PoolLiveRegions(), before + 1);
#endif
  kept.Unload();
  EXPECT_EQ(detail::PoolLiveRegions(), before);
}

}  // namespace
}  // namespace corvelle
