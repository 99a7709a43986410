#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "platform/client.h"
#include "support/raw_server.h"

// Servers that keep the client waiting by sending a little now and then. The receive timeout bounds
// the whole response head, however it trickles in, and every silence in the body.
namespace corvelle::platform::testing {
namespace {

using corvelle::testing::RawConnection;
using corvelle::testing::RawServer;

constexpr int kReceiveTimeoutMs = 1000;
// Far beyond the receive timeout: a wait that ends within it ended because of the timeout.
constexpr auto kGenerousBound = std::chrono::seconds(20);

// Sends `first` once and then `again` every 200 ms, for far longer than the client should wait.
RawServer::Script Trickle(std::string first, std::string again) {
  return [first = std::move(first), again = std::move(again)](RawConnection& connection) {
    std::string request;
    if (!connection.ReadRequest(request) || !connection.Send(first)) return;
    for (int i = 0; i < 150 && connection.Send(again); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  };
}

struct SlowCase {
  std::string label;
  RawServer::Script script;
  bool headArrives;
};

void PrintTo(const SlowCase& row, std::ostream* out) {
  *out << row.label;
}

class PlatformSlowServer : public ::testing::TestWithParam<SlowCase> {};

TEST_P(PlatformSlowServer, EndsAtTheReceiveTimeout) {
  const SlowCase& row = GetParam();
  RawServer server(row.script);
  Client client(u"ua");
  HttpSetTimeouts(client.Session(), 5000, 5000, 5000, kReceiveTimeoutMs);
  ASSERT_NE(client.Open("GET", server.Origin() + "/"), 0u);
  const auto started = std::chrono::steady_clock::now();
  const Response response = client.Finish();
  EXPECT_LT(std::chrono::steady_clock::now() - started, kGenerousBound);
  EXPECT_TRUE(response.sent);
  EXPECT_EQ(response.received, row.headArrives);
  EXPECT_FALSE(response.bodyComplete);
  EXPECT_EQ(response.error, kErrorTimeout);
}

const SlowCase kSlowCases[] = {
    {"HeaderLinesTrickleIn", Trickle("HTTP/1.1 200 OK\r\n", "X-Slow: 1\r\n"), false},
    {"EndlessInterimResponses", Trickle("", "HTTP/1.1 100 Continue\r\n\r\n"), false},
    {"BodyFallsSilent",
     [](RawConnection& connection) {
       std::string request;
       if (connection.ReadRequest(request) &&
           connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab")) {
         connection.WaitUntilStopped();
       }
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Platform, PlatformSlowServer, ::testing::ValuesIn(kSlowCases),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace corvelle::platform::testing
