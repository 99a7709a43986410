#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "resolver/share_resolver.h"
#include "support/raw_server.h"
#include "support/test_certificate.h"

namespace corvelle {
namespace {

using Clock = std::chrono::steady_clock;

// One resolver operation, reduced to whether it succeeded.
struct OperationRow {
  const char* name;
  std::function<bool(ShareResolver&, const std::string& origin)> run;
};

void PrintTo(const OperationRow& row, std::ostream* out) {
  *out << row.name;
}

const std::vector<OperationRow> kOperations = {
    {"LoadShare",
     [](ShareResolver& resolver, const std::string& origin) {
       return resolver.LoadShare(origin + "/s/1Stalled", Text());
     }},
    {"VerifyingLoadShare",
     [](ShareResolver& resolver, const std::string& origin) {
       return resolver.LoadShare(origin + "/s/1Stalled", Text("abcd"));
     }},
    {"RequestDownloadLink",
     [](ShareResolver& resolver, const std::string&) {
       FileEntry entry;
       return resolver.RequestDownloadLink(std::nullopt, entry) == 0;
     }},
    // The captcha is fetched over a session of the operation's own, which the abort must reach too.
    {"FetchCaptcha",
     [](ShareResolver& resolver, const std::string&) { return !resolver.FetchCaptcha().empty(); }},
};

// A service that takes every request and never answers: without an abort each operation would wait for
// the receive timeout, five minutes.
class ResolverAbortTest : public ::testing::TestWithParam<OperationRow> {
 protected:
  void SetUp() override { ASSERT_NE(server_.Port(), 0); }

  testing::RawServer server_{[](testing::RawConnection& connection) {
    std::string request;
    if (connection.ReadRequest(request)) connection.WaitUntilStopped();
  }};
  testing::ScopedEnvironment origin_{"CORVELLE_SERVICE_ORIGIN", server_.Origin().c_str()};
  ShareResolver resolver_;
};

TEST_P(ResolverAbortTest, AbortEndsTheRequestInFlightAndStopsLaterOnesUntilCleared) {
  const OperationRow& row = GetParam();
  std::thread aborter([this] {
    while (server_.Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    resolver_.Abort();
  });
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(row.run(resolver_, server_.Origin()));
  aborter.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));  // far below the receive timeout

  // Aborted stays aborted: the next call fails without reaching the server.
  const std::size_t sent = server_.Requests().size();
  EXPECT_FALSE(row.run(resolver_, server_.Origin()));
  EXPECT_EQ(server_.Requests().size(), sent);

  // Cleared, requests go out again (and are aborted once more to end the test quickly).
  resolver_.ClearAbort();
  std::thread again([this, sent] {
    while (server_.Requests().size() == sent) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    resolver_.Abort();
  });
  EXPECT_FALSE(row.run(resolver_, server_.Origin()));
  again.join();
  EXPECT_GT(server_.Requests().size(), sent);
}

INSTANTIATE_TEST_SUITE_P(ResolverOperations, ResolverAbortTest, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<OperationRow>& info) { return info.param.name; });

}  // namespace
}  // namespace corvelle
