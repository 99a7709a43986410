#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "http/http_session.h"
#include "support/raw_server.h"

// A URL the cracker refuses, given by the caller or by a redirect, ends the exchange with a failure.
// The request still open from before belongs to the previous endpoint and never goes out again.
namespace corvelle {
namespace {

using testing::MakeResponse;
using testing::RawServer;

// The port is out of range: the cracker refuses it before anything is connected.
constexpr std::string_view kRefusedUrl = "http://127.0.0.1:99999/next";

struct ExchangeCase {
  std::string label;
  std::function<bool(HttpSession&, std::string_view)> exchange;
};

void PrintTo(const ExchangeCase& row, std::ostream* out) {
  *out << row.label;
}

const Bytes kBody = {'b', '=', '1'};

const ExchangeCase kExchanges[] = {
    {"Get", [](HttpSession& s, std::string_view url) { return s.Get(url); }},
    {"PostText", [](HttpSession& s, std::string_view url) { return s.PostText(url, "b=1"); }},
    {"PostBytes", [](HttpSession& s, std::string_view url) { return s.PostBytes(url, kBody); }},
};

class HttpRefusedUrlTest : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(HttpRefusedUrlTest, FailsAndSendsNothingToThePreviousEndpoint) {
  RawServer server(RawServer::Respond({MakeResponse(200, "OK", {}, "ok")}));
  HttpSession session;
  ASSERT_TRUE(GetParam().exchange(session, server.Origin() + "/first"));
  EXPECT_FALSE(GetParam().exchange(session, kRefusedUrl));
  EXPECT_EQ(server.Requests().size(), 1U);
  EXPECT_FALSE(session.SendText());
  EXPECT_EQ(server.Requests().size(), 1U);
}

TEST_P(HttpRefusedUrlTest, RedirectTargetThatCannotBeOpenedEndsTheChainWithFailure) {
  RawServer server(
      RawServer::Respond({MakeResponse(302, "Found", {"Location: " + std::string(kRefusedUrl)}, "")}));
  HttpSession session;
  session.SetCookieMode(1);
  EXPECT_FALSE(GetParam().exchange(session, server.Origin() + "/"));
  EXPECT_EQ(session.GetStatusCode(), 0);
  EXPECT_EQ(server.Requests().size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Exchanges, HttpRefusedUrlTest, ::testing::ValuesIn(kExchanges),
                         [](const auto& info) { return info.param.label; });

TEST(HttpRefusedUrlTest, SendAfterARefusedOpenSendsNothing) {
  RawServer server(RawServer::Respond({MakeResponse(200, "OK", {}, "ok")}));
  HttpSession session;
  ASSERT_TRUE(session.OpenRequest("POST", server.Origin() + "/first"));
  ASSERT_TRUE(session.SendText("a=1"));
  EXPECT_FALSE(session.OpenRequest("POST", kRefusedUrl));
  // The previous response stays readable; its request is not sent again.
  EXPECT_EQ(session.GetStatusCode(), 200);
  EXPECT_FALSE(session.SendText("secret=1"));
  EXPECT_EQ(server.Requests().size(), 1U);
}

TEST(HttpRefusedUrlTest, SendTextReportsTheRefusedRedirectTarget) {
  RawServer server(
      RawServer::Respond({MakeResponse(302, "Found", {"Location: " + std::string(kRefusedUrl)}, "")}));
  HttpSession session;
  session.SetCookieMode(1);
  ASSERT_TRUE(session.OpenRequest("GET", server.Origin() + "/"));
  EXPECT_FALSE(session.SendText());
  EXPECT_EQ(session.GetStatusCode(), 0);
  EXPECT_EQ(session.RedirectCount(), 0);
  EXPECT_FALSE(session.SendText());
  EXPECT_EQ(server.Requests().size(), 1U);
}

}  // namespace
}  // namespace corvelle
