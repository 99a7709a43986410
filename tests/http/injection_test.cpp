/*
 * Drives HttpSession against a RawServer that answers with 200 "ok" and records each raw request
 * it receives, then inspects that recorded text. The fixture opens a request, sets known headers,
 * makes one call from a table that must be refused, and only then sends, so the request on the
 * wire shows whether the refused call changed anything. LastRequest searches the raw text for the
 * marker "Injected" before parsing, so a smuggled line is caught even where the parser would not
 * surface it as a header. Separate tests cover request methods, the mode 1 jar, the mode 2
 * platform cookie store and Set-Cookie lines read back from responses.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "http/http_session.h"
#include "http/wire_request.h"
#include "platform/cookie_store.h"
#include "support/raw_server.h"

// Caller texts that would put lines of their own on the wire: a method that is not a token, and CR, LF
// or NUL in header names and values, in cookies and in the jar. Each such call fails, and the request
// goes out with exactly what it had before.
namespace corvelle {
namespace {

using testing::MakeResponse;
using testing::ParseWireRequest;
using testing::RawServer;
using testing::WireRequest;

// Built with an explicit length of 1 so the string holds the NUL byte; constructing from "\0"
// alone would stop at the NUL and give an empty string.
const std::string kNul("\0", 1);

class HttpInjectionTest : public ::testing::Test {
 protected:
  // Scripted with a single 200 response whose body is "ok".
  RawServer server{RawServer::Respond({MakeResponse(200, "OK", {}, "ok")})};
  HttpSession session;

  std::string Url() const { return server.Origin() + "/"; }

  // The last request on the wire, after checking that nothing injected reached it.
  WireRequest LastRequest() const {
    // An empty WireRequest comes back when nothing was sent, so the callers' header comparisons
    // fail instead of reading a request that does not exist.
    const std::vector<std::string> requests = server.Requests();
    if (requests.empty()) return {};
    EXPECT_EQ(requests.back().find("Injected"), std::string::npos) << requests.back();
    return ParseWireRequest(requests.back());
  }
};

// One row of the refused-call table: the label names the generated test and is what PrintTo
// prints; the call must return false.
struct RefusedCall {
  std::string label;
  std::function<bool(HttpSession&)> call;
};

// Lets gtest print the row's label instead of the raw bytes of the std::function.
void PrintTo(const RefusedCall& row, std::ostream* out) {
  *out << row.label;
}

class HttpHeaderInjectionTest : public HttpInjectionTest,
                                public ::testing::WithParamInterface<RefusedCall> {};

// X-Keep and Referer are set before the refused call and must both arrive unchanged; several rows
// target X-Keep itself, so a partial overwrite would show up as a different value.
TEST_P(HttpHeaderInjectionTest, CallFailsAndTheRequestKeepsItsHeaders) {
  ASSERT_TRUE(session.OpenRequest("GET", Url()));
  ASSERT_TRUE(session.SetHeader("X-Keep", "1"));
  ASSERT_TRUE(session.SetReferer("http://before/"));
  EXPECT_FALSE(GetParam().call(session));
  ASSERT_TRUE(session.SendText());
  const WireRequest request = LastRequest();
  EXPECT_EQ(request.Header("X-Keep"), "1");
  EXPECT_EQ(request.Header("Referer"), "http://before/");
}

// A value of "1" followed by CRLF and a complete header line, reused by the setters that take a
// single value.
const std::string kLines = "1\r\nX-Injected: 1";

// The rows vary the separator (CRLF, bare LF, bare CR, NUL) and where it sits (value, name,
// removal name, raw header lines, cookies). The last row runs with the fixture's session, which
// never sets a cookie mode.
const RefusedCall kRefusedCalls[] = {
    {"SetHeaderValue", [](HttpSession& s) { return s.SetHeader("X-Keep", kLines); }},
    {"SetHeaderValueBareLf", [](HttpSession& s) { return s.SetHeader("X-A", "1\nX-Injected: 1"); }},
    {"SetHeaderValueBareCr", [](HttpSession& s) { return s.SetHeader("X-A", "1\rX-Injected: 1"); }},
    {"SetHeaderValueNul", [](HttpSession& s) { return s.SetHeader("X-Keep", "2" + kNul + "X-Injected: 1"); }},
    {"SetHeaderName", [](HttpSession& s) { return s.SetHeader("X-Injected: 1\r\nX-A", "1"); }},
    {"SetReferer", [](HttpSession& s) { return s.SetReferer("http://x/" + kLines); }},
    {"SetUserAgent", [](HttpSession& s) { return s.SetUserAgent(kLines); }},
    {"SetOrigin", [](HttpSession& s) { return s.SetOrigin(kLines); }},
    {"SetAccept", [](HttpSession& s) { return s.SetAccept(kLines); }},
    {"SetAcceptLanguage", [](HttpSession& s) { return s.SetAcceptLanguage(kLines); }},
    {"SetContentType", [](HttpSession& s) { return s.SetContentType(kLines); }},
    {"SetForwardedFor", [](HttpSession& s) { return s.SetForwardedFor(kLines); }},
    {"RemoveHeader", [](HttpSession& s) { return s.RemoveHeader("X-Keep\r\nX-Injected"); }},
    {"AddHeaderLinesBareLf", [](HttpSession& s) { return s.AddHeaderLines("X-A:1\nX-Injected: 1"); }},
    {"AddHeaderLinesNul",
     [](HttpSession& s) { return s.AddHeaderLines("X-A:1" + kNul + "\r\nX-Injected: 1"); }},
    {"RequestCookiesModeZero", [](HttpSession& s) { return s.SetRequestCookies("a=" + kLines); }},
};

// Test names come from the labels, so every label must consist only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Setters, HttpHeaderInjectionTest, ::testing::ValuesIn(kRefusedCalls),
                         [](const auto& info) { return info.param.label; });

class HttpMethodInjectionTest : public HttpInjectionTest,
                                public ::testing::WithParamInterface<std::string> {};

// A valid GET is sent first, so the refused OpenRequest has an earlier request it could fall back
// on; SendText must then fail rather than resend it, leaving the server's count at one.
TEST_P(HttpMethodInjectionTest, MethodThatIsNoTokenSendsNothing) {
  ASSERT_TRUE(session.OpenRequest("GET", Url()));
  ASSERT_TRUE(session.SendText());
  EXPECT_FALSE(session.OpenRequest(GetParam(), Url()));
  EXPECT_FALSE(session.SendText());
  EXPECT_EQ(server.Requests().size(), 1U);
}

// A whole request line carrying an injected header, a space inside the name, a trailing LF, an
// embedded NUL and a 0x01 control byte.
INSTANTIATE_TEST_SUITE_P(Methods, HttpMethodInjectionTest,
                         ::testing::Values("GET /x HTTP/1.1\r\nX-Injected: 1\r\nX:", "GE T", "GET\n",
                                           "GET" + kNul + "X", "G\x01T"));

// The jar is seeded with "a=1" and every later call carries a line break or NUL; the refused merge
// with "a=2" must not be applied even in part, the refused CookieJar call returns "" and the jar
// stays "a=1", and the sent Cookie header is exactly "a=1".
TEST_F(HttpInjectionTest, JarRefusesLineBreaksFromCallers) {
  session.SetCookieMode(1);
  static_cast<void>(session.CookieJar("a=1"));
  EXPECT_FALSE(session.MergeJarCookies("a=2; b=" + kLines));
  EXPECT_FALSE(session.SetRequestCookies("c=" + kLines));
  EXPECT_FALSE(session.MergeJarCookies("d=1" + kNul + "X-Injected: 1"));
  EXPECT_EQ(session.CookieJar("a=9\r\nX-Injected: 1"), "");
  EXPECT_EQ(session.CookieJar(), "a=1");
  ASSERT_TRUE(session.OpenRequest("GET", Url()));
  ASSERT_TRUE(session.SendText());
  EXPECT_EQ(LastRequest().Header("Cookie"), "a=1");
}

TEST_F(HttpInjectionTest, CookieStoreRefusesLineBreaksFromCallers) {
  // Cleared first so cookies stored by earlier tests cannot make the emptiness check below fail.
  platform::ClearStoredCookies();
  session.SetCookieMode(2);
  ASSERT_TRUE(session.OpenRequest("GET", Url()));
  EXPECT_FALSE(session.SetRequestCookies("a=" + kLines));
  EXPECT_TRUE(platform::GetStoredCookies(Url()).empty());
  EXPECT_FALSE(platform::SetStoredCookie(Url(), "a", kLines));
  EXPECT_FALSE(platform::SetStoredCookie(Url(), "a\r\nX-Injected: 1", "1"));
}

class HttpResponseCookieInjectionTest : public ::testing::TestWithParam<int> {};

// The response carries one Set-Cookie line with a bare CR followed by a header, and one clean
// cookie. The first round receives them and the second sends cookies back, so only the second
// request can show what was kept: exactly "good=1" and no marker.
TEST_P(HttpResponseCookieInjectionTest, CookieWithALineBreakNeverGoesBackOut) {
  platform::ClearStoredCookies();
  RawServer server(RawServer::Respond(
      {MakeResponse(200, "OK", {"Set-Cookie: bad=1\rX-Injected: 1", "Set-Cookie: good=1"}, "")}));
  HttpSession session;
  session.SetCookieMode(GetParam());
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(session.OpenRequest("GET", server.Origin() + "/"));
    ASSERT_TRUE(session.SendText());
  }
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[1].find("Injected"), std::string::npos) << requests[1];
  EXPECT_EQ(ParseWireRequest(requests[1]).Header("Cookie"), "good=1");
}

// Only modes 1 and 2 are run here.
INSTANTIATE_TEST_SUITE_P(Modes, HttpResponseCookieInjectionTest, ::testing::Values(1, 2));

}  // namespace
}  // namespace corvelle
