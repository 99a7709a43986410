// The order of a download's writes, flushes and claims: the control file never claims a byte that was
// not flushed to disk before the claim.
#include "download/detail/durable_claims.h"

#include <gtest/gtest.h>

#include <mutex>
#include <variant>

#include "download_fixture.h"

namespace corvelle {
namespace {

using detail::ByteRange;
using detail::RangeSet;

// Every write, flush and claim, in the order they happened.
class Recorder : public detail::PartialFileObserver {
 public:
  struct Write {
    ByteRange range;
  };
  struct Flush {};
  struct Claim {
    RangeSet done;
  };
  using Event = std::variant<Write, Flush, Claim>;

  void Wrote(std::int64_t offset, std::size_t length) override {
    Add(Write{{offset, offset + static_cast<std::int64_t>(length)}});
  }
  void Flushed(bool done) override {
    if (done) Add(Flush{});
  }
  bool Claimed(const RangeSet& done) {
    Add(Claim{done});
    return true;
  }
  std::vector<Event> Events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void Add(Event event) {
    const std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// The bytes known to be on disk at each claim must cover everything it claims.
void ExpectEveryClaimFlushed(const std::vector<Recorder::Event>& events) {
  RangeSet written;
  RangeSet flushed;
  int claims = 0;
  for (const auto& event : events) {
    if (const auto* write = std::get_if<Recorder::Write>(&event)) {
      written.Add(write->range);
    } else if (std::holds_alternative<Recorder::Flush>(event)) {
      flushed = written;
    } else {
      ++claims;
      for (const ByteRange& range : std::get<Recorder::Claim>(event).done.Ranges()) {
        RangeSet both = flushed;
        both.Add(range);
        EXPECT_EQ(both.Total(), flushed.Total())
            << "claim " << claims << " holds [" << range.begin << ", " << range.end << ") before its flush";
      }
    }
  }
  EXPECT_GT(claims, 0);
}

TEST(DurableClaimsTest, EveryClaimedRangeWasFlushedBeforeTheClaim) {
  testing::TempFolder folder;
  detail::PartialFile file;
  ASSERT_EQ(file.Open(folder.Path() / "claims.part"), 0);
  Recorder recorder;
  file.Observe(&recorder);
  const std::string block(64 * 1024, 'b');
  RangeSet done;
  {
    detail::DurableClaims claims(file, [&](const RangeSet& claimed) { return recorder.Claimed(claimed); });
    // Writes keep coming while claims are saved in the background, as in a download.
    for (int i = 0; i < 200; ++i) {
      const std::int64_t offset = static_cast<std::int64_t>(i) * static_cast<std::int64_t>(block.size());
      ASSERT_EQ(file.Write(offset, block.data(), block.size()), 0);
      done.Add({offset, offset + static_cast<std::int64_t>(block.size())});
      if (i % 10 == 9) claims.Offer(done);
    }
    EXPECT_TRUE(claims.SaveNow(done));
  }
  const auto events = recorder.Events();
  ExpectEveryClaimFlushed(events);
  // The last claim is everything written.
  ASSERT_TRUE(std::holds_alternative<Recorder::Claim>(events.back()));
  EXPECT_EQ(std::get<Recorder::Claim>(events.back()).done.Total(), done.Total());
}

}  // namespace
}  // namespace corvelle
