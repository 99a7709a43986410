#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>

#include "platform/client.h"
#include "support/raw_server.h"

// The bounds a caller sets on a session's exchanges: the body limit and the request deadline.
namespace corvelle::platform {
namespace {

using corvelle::testing::RawConnection;
using corvelle::testing::RawServer;
using testing::Client;
using testing::Response;

constexpr std::size_t kHeldBack = 262144;  // what the layer reads ahead of a reader before it pauses

struct LimitCase {
  std::string label;
  std::uint32_t limit;
  int readDelayMs;  // a reader that comes late finds the transfer paused with bytes held back
};

void PrintTo(const LimitCase& row, std::ostream* out) {
  *out << row.label;
}

class PlatformBodyLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(PlatformBodyLimit, APassedLimitIsItsOwnFailure) {
  const LimitCase& row = GetParam();
  RawServer server([](RawConnection& c) {
    std::string request;
    if (!c.ReadRequest(request)) return;
    static_cast<void>(
        c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(4 * kHeldBack, 'b')));
  });
  Client client;
  const std::uint32_t limit = row.limit;
  ASSERT_TRUE(HttpSetOption(client.Session(), kOptionBodyLimit, &limit, sizeof limit));
  ASSERT_NE(client.Open("GET", server.Origin() + "/"), 0U);
  Response response = client.Finish({}, false);
  ASSERT_TRUE(response.received);
  std::this_thread::sleep_for(std::chrono::milliseconds(row.readDelayMs));
  response = client.Finish({}, true);
  EXPECT_FALSE(response.bodyComplete);
  EXPECT_EQ(response.error, kErrorBodySizeOverflow);
  EXPECT_LE(response.body.size(), row.limit);
}

const LimitCase kLimitCases[] = {
    {"ReadAtOnce", kHeldBack / 2, 0},
    {"LimitJustPastTheHeldBackBytes", kHeldBack + 1, 300},
    {"LimitInsideTheNextRead", kHeldBack + 8192, 300},
    {"LimitAtTheEndOfTheNextRead", kHeldBack + 16384, 300},
};

INSTANTIATE_TEST_SUITE_P(Platform, PlatformBodyLimit, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return info.param.label; });

TEST(PlatformRequestDeadline, EndsAnExchangeThatTricklesOn) {
  RawServer server([](RawConnection& c) {
    std::string request;
    if (!c.ReadRequest(request) || !c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
    for (int i = 0; i < 600 && c.Send("x"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  Client client;
  const std::uint32_t deadline = 800;
  ASSERT_TRUE(HttpSetOption(client.Session(), kOptionRequestDeadline, &deadline, sizeof deadline));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_NE(client.Open("GET", server.Origin() + "/"), 0U);
  const Response response = client.Finish();
  EXPECT_TRUE(response.received);
  EXPECT_EQ(response.error, kErrorTimeout);
  // Only a bound proving the exchange ends at all; the server would trickle on for a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
}  // namespace corvelle::platform
