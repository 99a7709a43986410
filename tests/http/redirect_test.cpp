/*
 * Exercises the redirect following HttpSession performs itself in cookie modes 1 and 2, contrasts
 * it with mode 0, and checks what GetRedirectLocation returns with and without its argument.
 * RawServer scripts record each raw request so tests can count hops and parse the headers of any
 * one of them; HopChain builds numbered chains of 302 responses. The tests pin the limit of twenty
 * follow-ups and its reset, cookies passing from hop to hop, a POST becoming a GET without the
 * caller's headers, refusal to step down from https to http, credential headers dropped on another
 * host or port, and resolving a Location against the current URL.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "http/http_session.h"
#include "http/wire_request.h"
#include "support/local_http_server.h"
#include "support/raw_server.h"
#include "support/test_certificate.h"

// The session's own redirect following (cookie modes 1 and 2) and the Location reader.
namespace corvelle {
namespace {

using testing::MakeResponse;
using testing::ParseWireRequest;
using testing::RawServer;
using testing::Serve;
using testing::WireRequest;

// "/hop/N" redirects to "/hop/N+1" until N reaches `last`, which answers 200 "end".
RawServer::Script HopChain(int last) {
  // The hop number is read from the text after "/hop/"; atoi yields 0 for text that is not a
  // number. For example, with last = 20, "/hop/7" gets a 302 to "/hop/8", while "/hop/20" gets 200
  // "end".
  return Serve([last](const WireRequest& request) {
    const int hop = std::atoi(request.target.substr(std::string("/hop/").size()).c_str());
    if (hop >= last) return MakeResponse(200, "OK", {}, "end");
    return MakeResponse(302, "Found", {"Location: /hop/" + std::to_string(hop + 1)}, "");
  });
}

// Hops 0 through 20 make 21 requests: the first one plus 20 follow-ups, exactly the limit, so the
// chain still reaches its 200.
TEST(HttpRedirectTest, ChainWithinTheLimitEndsAtTheTarget) {
  RawServer server(HopChain(20));
  HttpSession session;
  session.SetCookieMode(1);
  ASSERT_TRUE(session.OpenRequest("GET", server.Origin() + "/hop/0"));
  ASSERT_TRUE(session.SendText());
  EXPECT_EQ(session.GetStatusCode(), 200);
  EXPECT_EQ(session.GetResponseText(), "end");
  EXPECT_EQ(server.Requests().size(), 21U);
  // After the chain the session's URL is the last hop, and the redirect counter is back at 0.
  EXPECT_EQ(session.Url(), server.Origin() + "/hop/20");
  EXPECT_EQ(session.RedirectCount(), 0);
}

// With a chain of 25 the session stops after 20 follow-ups: the 21st request, to /hop/20, returns
// the 302 pointing at /hop/21, and that response is what the caller sees.
TEST(HttpRedirectTest, TwentyFollowUpsAtMost) {
  RawServer server(HopChain(25));
  HttpSession session;
  session.SetCookieMode(1);
  ASSERT_TRUE(session.OpenRequest("GET", server.Origin() + "/hop/0"));
  ASSERT_TRUE(session.SendText());
  EXPECT_EQ(server.Requests().size(), 21U);
  EXPECT_EQ(session.GetStatusCode(), 302);
  // With no argument the raw Location value comes back unresolved.
  EXPECT_EQ(session.GetRedirectLocation(), "/hop/21");
  EXPECT_EQ(session.RedirectCount(), 0);
  // The next chain starts counting afresh.
  ASSERT_TRUE(session.OpenRequest("GET", server.Origin() + "/hop/5"));
  // From /hop/5 to /hop/25 is again 21 requests, 20 of them follow-ups, so this succeeds only if
  // the counter restarted at 0.
  ASSERT_TRUE(session.SendText());
  EXPECT_EQ(session.GetStatusCode(), 200);
}

// /login sets sid and sends the client to /step, which sets step and sends it to /home, where the
// Cookie header is echoed. The echo and the jar must hold both cookies. The request to /step
// (index 1) is a GET carrying only sid, because step is set by the response to that very request,
// and the caller's X-Only-First header does not follow.
TEST(HttpRedirectTest, CookiesOfEveryHopReachTheJarAndTheNextHop) {
  RawServer server(Serve([](const WireRequest& request) {
    if (request.target == "/login") {
      return MakeResponse(302, "Found", {"Set-Cookie: sid=abc; path=/", "Location: /step"}, "");
    }
    if (request.target == "/step") {
      return MakeResponse(301, "Moved", {"Set-Cookie: step=2", "Location: /home"}, "");
    }
    return MakeResponse(200, "OK", {}, "cookie " + request.Header("Cookie").value_or("none"));
  }));
  HttpSession session;
  session.SetCookieMode(1);
  ASSERT_TRUE(session.OpenRequest("POST", server.Origin() + "/login"));
  ASSERT_TRUE(session.SetHeader("X-Only-First", "1"));
  ASSERT_TRUE(session.SendText("user=me"));
  EXPECT_EQ(session.GetResponseText(), "cookie sid=abc; step=2");
  EXPECT_EQ(session.CookieJar(), "sid=abc; step=2");
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3U);
  const WireRequest hop = ParseWireRequest(requests[1]);
  EXPECT_EQ(hop.method, "GET");
  EXPECT_EQ(hop.Header("Cookie"), "sid=abc");
  EXPECT_EQ(hop.Count("X-Only-First"), 0);
  // A redirected POST still counts as a POST for the default Content-Type.
  EXPECT_EQ(hop.Header("Content-Type"), "application/x-www-form-urlencoded");
}

// In mode 2 a Location header is followed even on a 200 response, so the body returned is the
// second one.
TEST(HttpRedirectTest, AnyStatusWithLocationIsFollowed) {
  RawServer server(Serve([](const WireRequest& request) {
    if (request.target == "/start") return MakeResponse(200, "OK", {"Location: /moved"}, "first");
    return MakeResponse(200, "OK", {}, "second");
  }));
  HttpSession session;
  session.SetCookieMode(2);
  ASSERT_TRUE(session.OpenRequest("GET", server.Origin() + "/start"));
  ASSERT_TRUE(session.SendText());
  EXPECT_EQ(session.GetResponseText(), "second");
}

// With following switched off, mode 1 sends one request and returns the 302; the argument 1 asks
// for the Location resolved against the current URL.
TEST(HttpRedirectTest, SwitchedOffReturnsTheRedirectItself) {
  RawServer server(HopChain(3));
  HttpSession session;
  session.SetCookieMode(1);
  session.SetFollowRedirects(0);
  ASSERT_TRUE(session.OpenRequest("GET", server.Origin() + "/hop/0"));
  ASSERT_TRUE(session.SendText());
  EXPECT_EQ(session.GetStatusCode(), 302);
  EXPECT_EQ(session.GetRedirectLocation(1), server.Origin() + "/hop/1");
  EXPECT_EQ(server.Requests().size(), 1U);
}

// Mode 0 is the default: the session does nothing itself here, yet the chain still ends at 200,
// and SetFollowRedirects(0) then stops it at the first 302.
TEST(HttpRedirectTest, ModeZeroLeavesRedirectsToThePlatform) {
  RawServer server(HopChain(3));
  HttpSession session;
  ASSERT_TRUE(session.OpenRequest("GET", server.Origin() + "/hop/0"));
  ASSERT_TRUE(session.SendText());
  EXPECT_EQ(session.GetStatusCode(), 200);
  EXPECT_EQ(session.GetResponseText(), "end");
  session.SetFollowRedirects(0);
  ASSERT_TRUE(session.OpenRequest("GET", server.Origin() + "/hop/0"));
  ASSERT_TRUE(session.SendText());
  EXPECT_EQ(session.GetStatusCode(), 302);
}

TEST(HttpRedirectTest, UnreachableHopEndsTheChainWithoutResponse) {
  // A probe server is opened and destroyed inside the inner scope, so the target port was bound a
  // moment ago and has since been released.
  std::uint16_t closedPort = 0;
  {
    RawServer probe(RawServer::Respond({}));
    closedPort = probe.Port();
  }
  const std::string target = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
  RawServer server(RawServer::Respond({MakeResponse(302, "Found", {"Location: " + target}, "")}));
  HttpSession session;
  session.SetCookieMode(1);
  ASSERT_TRUE(session.OpenRequest("GET", server.Origin() + "/"));
  // An unreachable hop still lets SendText return true, but it leaves status 0, an empty body and
  // the redirect counter at 0.
  EXPECT_TRUE(session.SendText());
  EXPECT_EQ(session.GetStatusCode(), 0);
  EXPECT_TRUE(session.GetResponseBytes().empty());
  EXPECT_EQ(session.RedirectCount(), 0);
}

class HttpRedirectModeTest : public ::testing::TestWithParam<int> {};

// The jar (mode 1) and the store's cookies (mode 2) go with every hop: a hop in clear text would show
// them to anyone on the way.
TEST_P(HttpRedirectModeTest, NeverFromHttpsDownToHttp) {
  // SSL_CERT_FILE points at the test certificate for the whole test, so the session accepts the
  // local https server. The https route sets a cookie and redirects to the plain server. In all
  // three modes the 302 comes back to the caller with its resolved Location, and the plain server
  // receives nothing.
  const testing::TestCertificate& certificate = testing::TestCertificate::Instance();
  ASSERT_TRUE(certificate.Valid());
  testing::ScopedEnvironment trust("SSL_CERT_FILE", certificate.CertFile().c_str());
  RawServer plain(RawServer::Respond({MakeResponse(200, "OK", {}, "plain")}));
  testing::LocalHttpServer secure(testing::LocalHttpServer::Scheme::kHttps);
  secure.Routes().Get("/down", [&plain](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "sid=1");
    response.set_redirect(plain.Origin() + "/", 302);
  });
  ASSERT_TRUE(secure.Start());
  HttpSession session;
  session.SetCookieMode(GetParam());
  ASSERT_TRUE(session.OpenRequest("GET", secure.Origin() + "/down"));
  EXPECT_TRUE(session.SendText());
  EXPECT_EQ(session.GetStatusCode(), 302);
  EXPECT_EQ(session.GetRedirectLocation(1), plain.Origin() + "/");
  EXPECT_TRUE(plain.Requests().empty());
}

// Whoever follows the redirect, credentials the caller set as headers stay with their server.
TEST_P(HttpRedirectModeTest, CredentialHeadersStayBehindOnAnotherHostOrPort) {
  RawServer target(RawServer::Respond({MakeResponse(200, "OK", {}, "there")}));
  RawServer origin(
      RawServer::Respond({MakeResponse(302, "Found", {"Location: " + target.Origin() + "/t"}, "")}));
  HttpSession session;
  session.SetCookieMode(GetParam());
  ASSERT_TRUE(session.OpenRequest("GET", origin.Origin() + "/"));
  ASSERT_TRUE(session.SetHeader("Authorization", "Basic a2V5"));
  ASSERT_TRUE(session.SetHeader("Proxy-Authorization", "Basic cHJveHk="));
  ASSERT_TRUE(session.SetHeader("Cookie", "sid=secret"));
  ASSERT_TRUE(session.SendText());
  EXPECT_EQ(session.GetResponseText(), "there");
  const WireRequest hop = ParseWireRequest(target.Requests().at(0));
  EXPECT_EQ(hop.Count("Authorization"), 0);
  EXPECT_EQ(hop.Count("Proxy-Authorization"), 0);
  EXPECT_EQ(hop.Header("Cookie").value_or("").find("secret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, HttpRedirectModeTest, ::testing::Values(0, 1, 2));

struct LocationCase {
  std::string label;
  std::string requestPath;
  std::string location;  // "-" for no Location header
  std::string absolute;  // "ORIGIN" stands for http://127.0.0.1:port
  // Expected result of GetRedirectLocation() without an argument: the header value as the server
  // sent it, minus the trailing space the test adds.
  std::string raw;
};

void PrintTo(const LocationCase& row, std::ostream* out) {
  *out << row.label;
}

class HttpRedirectLocationTest : public ::testing::TestWithParam<LocationCase> {};

// Every response also carries a Content-Location header, which must never be taken for Location.
// The Location value gets a trailing space appended, so the expected strings, which have none,
// show that the reader trims it.
TEST_P(HttpRedirectLocationTest, ResolvesAgainstTheCurrentUrl) {
  const LocationCase& row = GetParam();
  std::vector<std::string> headers = {"Content-Location: /not-this"};
  if (row.location != "-") headers.push_back("Location: " + row.location + " ");
  RawServer server(RawServer::Respond({MakeResponse(302, "Found", headers, "")}));
  HttpSession session;
  session.SetFollowRedirects(0);
  ASSERT_TRUE(session.OpenRequest("GET", server.Origin() + row.requestPath));
  ASSERT_TRUE(session.SendText());
  std::string expected = row.absolute;
  // substr(6) drops the six characters of "ORIGIN": "ORIGIN/x?y=1" becomes the server's origin
  // followed by "/x?y=1".
  if (expected.starts_with("ORIGIN")) expected = server.Origin() + expected.substr(6);
  EXPECT_EQ(session.GetRedirectLocation(1), expected);
  EXPECT_EQ(session.GetRedirectLocation(), row.raw);
}

// A slash inside the query does not count as a directory, so "other.html" replaces "page.html"
// under /dir/. An empty request path resolves "x" to origin + "/x". An absolute Location keeps its
// upper-case scheme, and with no Location at all both results are "".
const LocationCase kLocationCases[] = {
    {"RootRelative", "/a/b.html", "/x?y=1", "ORIGIN/x?y=1", "/x?y=1"},
    {"RelativeReplacesFileName", "/dir/page.html?q=a/b", "other.html", "ORIGIN/dir/other.html", "other.html"},
    {"RelativeWithoutPath", "", "x", "ORIGIN/x", "x"},
    {"AbsoluteKept", "/", "HTTPS://example.com/z", "HTTPS://example.com/z", "HTTPS://example.com/z"},
    {"ContentLocationIsNotLocation", "/", "-", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Locations, HttpRedirectLocationTest, ::testing::ValuesIn(kLocationCases),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace corvelle
