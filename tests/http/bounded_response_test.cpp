#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "http/http_session.h"
#include "http/wire_request.h"
#include "platform/cookie_store.h"
#include "platform/http_api.h"
#include "support/raw_server.h"

// Bounds a hostile server cannot push the session past: the body limit, the request deadline, and the
// size and number of cookies it keeps.
namespace corvelle {
namespace {

using testing::MakeResponse;
using testing::ParseWireRequest;
using testing::RawConnection;
using testing::RawServer;

RawServer::Script AfterRequest(std::function<void(RawConnection&)> behave) {
  return [behave](RawConnection& connection) {
    std::string request;
    if (connection.ReadRequest(request)) behave(connection);
  };
}

std::string Chunk(std::size_t size) {
  char length[32];
  std::snprintf(length, sizeof length, "%zx\r\n", size);
  return length + std::string(size, 'x') + "\r\n";
}

struct LimitCase {
  std::string label;
  bool chunked;
  std::size_t bodySize;
  bool delivered;
};

void PrintTo(const LimitCase& row, std::ostream* out) {
  *out << row.label;
}

class HttpBodyLimitTest : public ::testing::TestWithParam<LimitCase> {};

constexpr std::int64_t kSmallLimit = 100000;

TEST_P(HttpBodyLimitTest, ABodyPastTheLimitFailsTheRequest) {
  const LimitCase& row = GetParam();
  const std::string response = row.chunked ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                                 Chunk(row.bodySize / 2) +
                                                 Chunk(row.bodySize - row.bodySize / 2) + "0\r\n\r\n"
                                           : MakeResponse(200, "OK", {}, std::string(row.bodySize, 'x'));
  RawServer server(RawServer::Respond({response}));
  HttpSession session;
  session.SetBodyLimit(kSmallLimit);
  ASSERT_TRUE(session.OpenRequest("GET", server.Origin() + "/"));
  const bool sent = session.SendText();
  const Bytes body = session.GetResponseBytes();
  if (row.delivered) {
    EXPECT_TRUE(sent);
    EXPECT_EQ(body.size(), row.bodySize);
    EXPECT_EQ(session.GetStatusCode(), 200);
  } else {
    // An announced length fails the send itself; a length found out while reading fails the read.
    EXPECT_EQ(sent, row.chunked);
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(session.GetStatusCode(), 0);
  }
}

const LimitCase kLimitCases[] = {
    {"AnnouncedAtTheLimit", false, kSmallLimit, true},
    {"AnnouncedPastTheLimit", false, kSmallLimit + 1, false},
    {"ChunkedAtTheLimit", true, kSmallLimit, true},
    {"ChunkedPastTheLimit", true, kSmallLimit + 1, false},
};

INSTANTIATE_TEST_SUITE_P(Bodies, HttpBodyLimitTest, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return info.param.label; });

// Kilobytes of a /proc/self/status line such as "VmHWM:", or -1.
long StatusKilobytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key)) return std::stol(line.substr(key.size()));
  }
  return -1;
}

struct ChildReport {
  long long bodyBytes = -1;
  int status = -1;
  long peakGrowthKb = -1;
};

// Runs `work` in a child process and answers what it wrote back, or nothing when the child did not
// finish within the bound.
std::optional<ChildReport> RunInChild(const std::function<ChildReport()>& work) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    const ChildReport report = work();
    static_cast<void>(::write(pipeEnds[1], &report, sizeof report));
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  ChildReport report;
  pollfd ready{pipeEnds[0], POLLIN, 0};
  const bool answered = child > 0 && ::poll(&ready, 1, 120000) == 1 &&
                        ::read(pipeEnds[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
  ::close(pipeEnds[0]);
  if (child > 0) {
    if (!answered) ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  return answered ? std::optional<ChildReport>(report) : std::nullopt;
}

// A body that never ends ends at the default limit, and the memory the process ever held stays near it.
TEST(HttpBodyMemoryTest, EndlessChunkedBodyEndsAtTheLimitWithBoundedMemory) {
  constexpr std::size_t kChunk = 65536;
  // Far past the default limit; the server stops there only so that a session without a limit ends.
  constexpr std::size_t kServerCap = 768U * 1024 * 1024;
  RawServer server(AfterRequest([](RawConnection& c) {
    if (!c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
    const std::string chunk = Chunk(kChunk);
    for (std::size_t sent = 0; sent < kServerCap; sent += kChunk) {
      if (!c.Send(chunk)) return;
    }
    static_cast<void>(c.Send("0\r\n\r\n"));
  }));
  const std::string url = server.Origin() + "/";
  const std::optional<ChildReport> report = RunInChild([&url] {
    // Forget the parent's peak, so the high-water mark is this request's.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKilobytes("VmRSS:");
    ChildReport result;
    HttpSession session;
    if (session.OpenRequest("GET", url) && session.SendText()) {
      result.bodyBytes = static_cast<long long>(session.GetResponseBytes().size());
      result.status = session.GetStatusCode();
    }
    result.peakGrowthKb = StatusKilobytes("VmHWM:") - before;
    return result;
  });
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->bodyBytes, 0);
  EXPECT_EQ(report->status, 0);
  // The default limit is 64 MiB; a session that kept reading would hold the server's whole 768 MiB.
  EXPECT_GT(report->peakGrowthKb, 0);
  EXPECT_LT(report->peakGrowthKb, 320L * 1024);
}

struct DripCase {
  std::string label;
  std::function<void(RawConnection&)> drip;
  bool sent;
};

void PrintTo(const DripCase& row, std::ostream* out) {
  *out << row.label;
}

// One byte every 100 ms, far inside every receive timeout, for up to a minute.
void Drip(RawConnection& c, std::string_view start) {
  if (!c.Send(start)) return;
  for (int i = 0; i < 600 && c.Send("x"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

class HttpDeadlineTest : public ::testing::TestWithParam<DripCase> {};

TEST_P(HttpDeadlineTest, DrippingServerEndsAtTheDeadline) {
  const DripCase& row = GetParam();
  RawServer server(AfterRequest(row.drip));
  HttpSession session;
  session.SetRequestDeadline(1000);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(session.OpenRequest("GET", server.Origin() + "/"));
  const bool sent = session.SendText();
  EXPECT_EQ(sent, row.sent);
  if (!sent) {
    EXPECT_EQ(platform::HttpGetLastError(), platform::kErrorTimeout);
  }
  EXPECT_TRUE(session.GetResponseBytes().empty());
  EXPECT_EQ(session.GetStatusCode(), 0);
  // Only a bound proving the request ends at all; the server would drip on for a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

const DripCase kDripCases[] = {
    {"InTheHead", [](RawConnection& c) { Drip(c, "HTTP/1.1 200 OK\r\nX-Slow: "); }, false},
    {"InTheBody", [](RawConnection& c) { Drip(c, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"); },
     true},
    {"InAChunkedBody",
     [](RawConnection& c) { Drip(c, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n"); },
     true},
};

INSTANTIATE_TEST_SUITE_P(Servers, HttpDeadlineTest, ::testing::ValuesIn(kDripCases),
                         [](const auto& info) { return info.param.label; });

class HttpCookieBoundsTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    platform::ClearStoredCookies();
    session.SetCookieMode(GetParam());
  }
  void TearDown() override { platform::ClearStoredCookies(); }

  HttpSession session;
};

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The session follows the hops itself in modes 1 and 2 (the platform stops a chain after 10).
class HttpCookieFloodTest : public HttpCookieBoundsTest {};

// 20 redirect hops, each setting 2,600 new cookies: the merges stay cheap and the jar keeps a host's
// newest 150, so the last request's Cookie header stays bounded.
TEST_P(HttpCookieFloodTest, CookieFloodStaysFastAndBounded) {
  constexpr int kHops = 20;
  constexpr int kCookiesAHop = 2600;
  std::vector<std::string> responses;
  for (int hop = 0; hop < kHops; ++hop) {
    std::vector<std::string> headers{"Location: /hop" + std::to_string(hop + 1)};
    for (int i = 0; i < kCookiesAHop; ++i)
      headers.push_back("Set-Cookie: c" + std::to_string(hop * 10000 + i) + "=1");
    responses.push_back(MakeResponse(302, "Found", headers, ""));
  }
  responses.push_back(MakeResponse(200, "OK", {}, "end"));
  RawServer server(RawServer::Respond(responses));
  const double before = CpuSeconds();
  ASSERT_TRUE(session.OpenRequest("GET", server.Origin() + "/hop0"));
  ASSERT_TRUE(session.SendText());
  const double spent = CpuSeconds() - before;
  EXPECT_EQ(session.GetResponseText(), "end");
  ASSERT_EQ(server.Requests().size(), static_cast<std::size_t>(kHops + 1));
  const std::string sent = ParseWireRequest(server.Requests().back()).Header("Cookie").value_or("");
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '='), 150);
  // The newest cookies stay.
  EXPECT_NE(sent.find("c192599=1"), std::string::npos);
  // Only a bound proving the merge ends in reasonable time at all (it takes a small fraction of it).
  EXPECT_LT(spent, 20.0);
}

TEST_P(HttpCookieBoundsTest, OversizedCookieIsDropped) {
  RawServer server(
      RawServer::Respond({MakeResponse(200, "OK",
                                       {"Set-Cookie: big=" + std::string(4094, 'v') + "; Path=/",
                                        "Set-Cookie: fits=" + std::string(4092, 'v') + "; Path=/"},
                                       "")}));
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(session.OpenRequest("GET", server.Origin() + "/"));
    ASSERT_TRUE(session.SendText());
  }
  const std::string sent = ParseWireRequest(server.Requests().back()).Header("Cookie").value_or("");
  EXPECT_EQ(sent, "fits=" + std::string(4092, 'v'));
}

INSTANTIATE_TEST_SUITE_P(Modes, HttpCookieBoundsTest, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });
INSTANTIATE_TEST_SUITE_P(Modes, HttpCookieFloodTest, ::testing::Values(1, 2),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });

}  // namespace
}  // namespace corvelle
