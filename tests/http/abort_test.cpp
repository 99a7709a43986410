#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "http/http_session.h"
#include "http/session_abort_slot.h"
#include "support/raw_server.h"

// Abort from another thread: the wait in flight ends long before the 300-second receive timeout with
// the ordinary failure result, every later request fails at once, and ClearAbort lets the session
// work again.
namespace corvelle {
namespace {

using testing::MakeResponse;
using testing::RawConnection;
using testing::RawServer;

// Far below the default receive timeout (300 s): a wait that ends within it was ended by the abort.
constexpr auto kGenerousBound = std::chrono::seconds(5);

class HttpAbortTest : public ::testing::Test {
 protected:
  // Reads a request, says so, and never answers it.
  RawServer silent{[this](RawConnection& connection) {
    std::string request;
    if (connection.ReadRequest(request)) {
      requestRead.set_value();
      connection.WaitUntilStopped();
    }
  }};
  // Sends a head and the first bytes of a long body, says so, and sends nothing more.
  RawServer stalling{[this](RawConnection& connection) {
    std::string request;
    if (connection.ReadRequest(request) &&
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nfirst")) {
      bodyStarted.set_value();
      connection.WaitUntilStopped();
    }
  }};
  RawServer working{RawServer::Respond({MakeResponse(200, "OK", {}, "fine")})};
  std::promise<void> requestRead;
  std::promise<void> bodyStarted;
  HttpSession session;

  // Aborts the session from another thread once `ready` is fulfilled, after `pause` (which gives the
  // owner thread time to block in the wait the abort is meant to end).
  std::thread AbortWhen(std::future<void> ready, std::chrono::milliseconds pause = {}) {
    return std::thread([this, ready = std::move(ready), pause]() mutable {
      ready.wait();
      std::this_thread::sleep_for(pause);
      session.Abort();
    });
  }
};

TEST_F(HttpAbortTest, EndsTheWaitForAResponseAndStaysUntilCleared) {
  std::thread aborter = AbortWhen(requestRead.get_future());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(session.Get(silent.Origin() + "/"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, kGenerousBound);
  aborter.join();
  EXPECT_EQ(session.GetStatusCode(), 0);
  EXPECT_EQ(silent.Requests().size(), 1U);

  // Sticky: the next request fails at once without reaching the wire.
  EXPECT_FALSE(session.Get(working.Origin() + "/"));
  ASSERT_TRUE(session.OpenRequest("GET", working.Origin() + "/"));
  EXPECT_FALSE(session.SendText());
  EXPECT_TRUE(working.Requests().empty());

  session.ClearAbort();
  EXPECT_TRUE(session.Get(working.Origin() + "/"));
  EXPECT_EQ(session.GetResponseText(), "fine");
}

TEST_F(HttpAbortTest, EndsABodyReadWithTheBytesReadSoFar) {
  ASSERT_TRUE(session.OpenRequest("GET", stalling.Origin() + "/"));
  ASSERT_TRUE(session.SendText());
  EXPECT_EQ(session.GetStatusCode(), 200);
  bodyStarted.get_future().wait();
  std::promise<void> reading;
  std::thread aborter = AbortWhen(reading.get_future(), std::chrono::milliseconds(300));
  reading.set_value();
  const auto started = std::chrono::steady_clock::now();
  const Bytes body = session.GetResponseBytes();
  EXPECT_LT(std::chrono::steady_clock::now() - started, kGenerousBound);
  aborter.join();
  const std::string text(body.begin(), body.end());
  EXPECT_TRUE(text.empty() || text == "first") << text;
  session.ClearAbort();
  EXPECT_TRUE(session.Get(working.Origin() + "/"));
}

TEST_F(HttpAbortTest, AbortBetweenRequestsStopsTheNextOne) {
  session.SetCookieMode(1);
  std::thread([this] { session.Abort(); }).join();
  ASSERT_TRUE(session.OpenRequest("GET", working.Origin() + "/"));
  EXPECT_FALSE(session.SendText());
  session.Reopen();
  EXPECT_FALSE(session.Get(working.Origin() + "/"));
  EXPECT_TRUE(working.Requests().empty());
  session.ClearAbort();
  EXPECT_TRUE(session.Get(working.Origin() + "/"));
  EXPECT_EQ(working.Requests().size(), 1U);
}

// A session made for one call, which only the worker can see, is reached through the slot it sits in:
// an abort ends its wait, reaches a session that comes to the slot later, and ClearAbort lifts it.
TEST_F(HttpAbortTest, SlotReachesTheSessionAWorkerMadeForOneCall) {
  SessionAbortSlot slot;
  std::thread aborter([this, &slot, ready = requestRead.get_future()] {
    ready.wait();
    slot.Abort();
  });
  const auto started = std::chrono::steady_clock::now();
  {
    HttpSession oneCall;
    const SessionAbortSlot::Watch watch(slot, oneCall);
    EXPECT_FALSE(oneCall.Get(silent.Origin() + "/"));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, kGenerousBound);
  aborter.join();

  {
    HttpSession later;
    const SessionAbortSlot::Watch watch(slot, later);
    EXPECT_FALSE(later.Get(working.Origin() + "/"));
  }
  EXPECT_TRUE(working.Requests().empty());

  slot.ClearAbort();
  HttpSession afterClear;
  const SessionAbortSlot::Watch watch(slot, afterClear);
  EXPECT_TRUE(afterClear.Get(working.Origin() + "/"));
}

}  // namespace
}  // namespace corvelle
