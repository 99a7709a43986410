/*
 * Checks exactly which request headers reach the wire after HttpAddRequestHeaders calls, and which
 * methods and user agents the layer refuses. A table of cases drives a sequence of add calls with
 * their flags and expected results, then compares the single raw request the server received.
 * Separate tests cover a caller's Content-Type on POST, an empty session user agent, methods other
 * than GET, and method tokens that must stop Open.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/client.h"
#include "row_name.h"
#include "support/raw_server.h"

namespace corvelle::platform::testing {
namespace {

using corvelle::testing::MakeResponse;
using corvelle::testing::RawServer;

// One HttpAddRequestHeaders call: the header lines, the flags and whether the call should succeed.
struct HeaderCall {
  std::string lines;
  std::uint32_t flags;
  bool succeeds;
};

struct HeaderCase {
  std::string name;
  std::vector<HeaderCall> calls;
  // The lines are expected in this exact order and spelling, each ending in CRLF.
  std::string expectedHeaders;  // what follows Host and User-Agent on the wire
};

void PrintTo(const HeaderCase& row, std::ostream* out) {
  *out << row.name;
}

// Add together with Replace replaces a header of that name, or adds it when none is there.
constexpr std::uint32_t kAddReplace = kAddHeaderAdd | kAddHeaderReplace;

// The rows show the flag rules: 0 acts as Add, Replace alone fails when the name is missing, an
// empty value under Replace removes the header, AddIfNew fails when it already exists, and
// Coalesce joins with ", ". Names match without regard to case, and any bad line refuses the whole
// call.
const std::vector<HeaderCase> kHeaderCases = {
    {"AddTwiceKeepsBoth",
     {{"X-A:1", kAddHeaderAdd, true}, {"X-A:2", kAddHeaderAdd, true}},
     "X-A: 1\r\nX-A: 2\r\n"},
    {"ZeroFlagsAdd", {{"X-A:1", 0, true}}, "X-A: 1\r\n"},
    {"AddReplaceKeepsLastValue", {{"X-A:1", kAddReplace, true}, {"x-a:2", kAddReplace, true}}, "X-A: 2\r\n"},
    {"ReplaceMissingFails", {{"X-A:1", kAddHeaderReplace, false}}, ""},
    {"ReplaceWithEmptyRemoves",
     {{"X-A:1", kAddHeaderAdd, true}, {"X-B:2", kAddHeaderAdd, true}, {"X-A:", kAddHeaderReplace, true}},
     "X-B: 2\r\n"},
    {"AddIfNewKeepsFirst",
     {{"Accept:text/html", kAddHeaderAdd, true}, {"Accept:*/*", kAddHeaderAddIfNew, false}},
     "Accept: text/html\r\n"},
    {"AddIfNewAddsMissing", {{"Accept:*/*", kAddHeaderAddIfNew, true}}, "Accept: */*\r\n"},
    {"SeveralLinesInOneCall",
     {{"X-A:1\r\nX-B: 2\r\nX-C:3", kAddReplace, true}},
     "X-A: 1\r\nX-B: 2\r\nX-C: 3\r\n"},
    {"EmptyValueWithAddReplaceIsSent", {{"X-Forwarded-For:", kAddReplace, true}}, "X-Forwarded-For:\r\n"},
    {"CoalesceJoinsValues",
     {{"X-A:1", kAddHeaderAdd, true}, {"X-A:2", kAddHeaderCoalesce, true}},
     "X-A: 1, 2\r\n"},
    {"LineWithoutColonFails", {{"NoColonHere", kAddHeaderAdd, false}}, ""},
    {"OneMalformedLineRefusesTheWholeCall", {{"X-A:1\r\nNoColonHere\r\nX-C:3", kAddHeaderAdd, false}}, ""},
    {"BareCarriageReturnInAValueIsRefused",
     {{"X-A:0", kAddHeaderAdd, true}, {"X-A:1\rX-Injected: 1", kAddReplace, false}},
     "X-A: 0\r\n"},
    {"NulInAValueIsRefused",
     {{"X-A:0", kAddHeaderAdd, true}, {std::string("X-A:1\0X-Injected: 1", 19), kAddReplace, false}},
     "X-A: 0\r\n"},
    {"NameThatIsNoTokenIsRefused", {{"X A:1", kAddHeaderAdd, false}, {"X(A):1", kAddHeaderAdd, false}}, ""},
    {"CallerUserAgentReplacesSessions", {{"User-Agent:mine", kAddReplace, true}}, "User-Agent: mine\r\n"},
};

class PlatformRequestHeaderOperations : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(PlatformRequestHeaderOperations, PutExactlyTheseHeadersOnTheWire) {
  const HeaderCase& row = GetParam();
  RawServer server(RawServer::Respond({MakeResponse(200, "OK", {}, "")}));
  Client client(u"ua");
  ASSERT_NE(client.Open("GET", server.Origin() + "/"), 0u);
  for (const auto& call : row.calls) {
    // Each call's result is checked on its own, so a failed call does not stop the later ones in
    // the row.
    EXPECT_EQ(HttpAddRequestHeaders(client.Request(), Wide(call.lines), call.flags), call.succeeds)
        << call.lines;
  }
  ASSERT_TRUE(client.Finish().received);
  ASSERT_EQ(server.Requests().size(), 1u);
  // When the caller supplies a User-Agent, the session's value is not sent as well, so the
  // expected prefix drops it.
  const bool ownAgent = row.expectedHeaders.find("User-Agent") != std::string::npos;
  EXPECT_EQ(server.Requests()[0], "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                                      "\r\n" + (ownAgent ? "" : "User-Agent: ua\r\n") + row.expectedHeaders +
                                      "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Platform, PlatformRequestHeaderOperations, ::testing::ValuesIn(kHeaderCases),
                         RowName());

TEST(PlatformRequestHeaders, CallerContentTypeIsKeptOnPost) {
  RawServer server(RawServer::Respond({MakeResponse(200, "OK", {}, "")}));
  Client client(u"ua");
  const Response response = client.Fetch("POST", server.Origin() + "/f", "Content-Type:text/plain", "xy");
  ASSERT_TRUE(response.received);
  // The caller's Content-Type is kept and comes before the Content-Length the layer adds for the
  // two-byte body.
  EXPECT_EQ(server.Requests().at(0),
            "POST /f HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                "\r\nUser-Agent: ua\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nxy");
}

TEST(PlatformRequestHeaders, EmptySessionUserAgentSendsNone) {
  RawServer server(RawServer::Respond({MakeResponse(200, "OK", {}, "")}));
  Client client(u"");
  ASSERT_TRUE(client.Fetch("GET", server.Origin() + "/").received);
  // An empty session user agent means no User-Agent line is sent at all.
  EXPECT_EQ(server.Requests().at(0),
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n\r\n");
}

TEST(PlatformRequestHeaders, OtherMethodsGoOutAsGiven) {
  RawServer server(RawServer::Respond({MakeResponse(200, "OK", {}, "")}));
  Client client(u"ua");
  ASSERT_TRUE(client.Fetch("PUT", server.Origin() + "/r", {}, "data").received);
  ASSERT_TRUE(client.Fetch("DELETE", server.Origin() + "/r").received);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], "PUT /r HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                             "\r\nUser-Agent: ua\r\nContent-Length: 4\r\n\r\ndata");
  // DELETE has no body, so no Content-Length is sent for it, unlike the PUT before it.
  EXPECT_EQ(requests[1], "DELETE /r HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                             "\r\nUser-Agent: ua\r\n\r\n");
}

class PlatformMethodTokens : public ::testing::TestWithParam<std::string> {};

TEST_P(PlatformMethodTokens, MethodThatIsNoTokenOpensNoRequest) {
  RawServer server(RawServer::Respond({MakeResponse(200, "OK", {}, "")}));
  Client client(u"ua");
  // The URL here is valid, so the 0 comes from the method alone, with kErrorInvalidParameter as
  // the reason.
  EXPECT_EQ(client.Open(GetParam(), server.Origin() + "/"), 0u);
  EXPECT_EQ(HttpGetLastError(), kErrorInvalidParameter);
  EXPECT_TRUE(server.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Platform, PlatformMethodTokens,
                         ::testing::Values("GET /x HTTP/1.1\r\nX-Injected: 1\r\nX:", "GE T", "GET\n",
                                           std::string("GET\0", 4), "G\x01T", "G:T"));

TEST(PlatformRequestHeaders, UserAgentWithLineBreakOpensNoSession) {
  // HttpOpen is called directly because a Client would keep the zero session it returns.
  EXPECT_EQ(HttpOpen(u"ua\r\nX-Injected: 1"), 0u);
  EXPECT_EQ(HttpGetLastError(), kErrorInvalidParameter);
}

}  // namespace
}  // namespace corvelle::platform::testing
