#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "http/detail/cookie_scope.h"
#include "http/http_session.h"
#include "http/wire_request.h"
#include "support/raw_server.h"

// The jar of cookie mode 1 keeps each cookie with the host that set it: 127.0.0.1 and 127.0.0.2 are two
// hosts on one machine. Cookies the caller wrote still go everywhere.
namespace corvelle {
namespace {

using testing::MakeResponse;
using testing::ParseWireRequest;
using testing::RawConnection;
using testing::RawServer;

// Returns the Cookie header of the server's request at `index`, or nullopt when that request had
// none; at() throws when fewer requests arrived, so a lost request fails the test instead of
// reading past the end.
std::optional<std::string> SentCookie(const RawServer& server, std::size_t index) {
  return ParseWireRequest(server.Requests().at(index)).Header("Cookie");
}

TEST(HttpCookieHostTest, LaterRequestsCarryOnlyTheirHostsCookies) {
  RawServer first(RawServer::Respond({MakeResponse(200, "OK", {"Set-Cookie: a=1"}, "")}), "127.0.0.1");
  RawServer second(RawServer::Respond({MakeResponse(200, "OK", {"Set-Cookie: b=2"}, "")}), "127.0.0.2");
  // Stops the test when the second server reports port 0, before any request is aimed at it.
  ASSERT_NE(second.Port(), 0);
  HttpSession session;
  session.SetCookieMode(1);
  // Seeds the jar with a caller-written cookie; the returned text is not needed here.
  static_cast<void>(session.CookieJar("mine=0"));
  // The order first, second, first, second makes index 0 of each server precede every Set-Cookie
  // and index 1 follow both: first gets "mine=0", sets a=1; second still gets "mine=0", sets b=2;
  // then "mine=0; a=1" and "mine=0; b=2".
  for (const RawServer* server : {&first, &second, &first, &second}) {
    ASSERT_TRUE(session.OpenRequest("GET", server->Origin() + "/"));
    ASSERT_TRUE(session.SendText());
  }
  EXPECT_EQ(SentCookie(first, 0), "mine=0");
  EXPECT_EQ(SentCookie(second, 0), "mine=0");
  EXPECT_EQ(SentCookie(first, 1), "mine=0; a=1");
  EXPECT_EQ(SentCookie(second, 1), "mine=0; b=2");
  // The jar itself still reads as one text, in the order the cookies came.
  EXPECT_EQ(session.CookieJar(), "mine=0; a=1; b=2");
}

// A redirects to B, which redirects back to A: each hop carries only its own host's cookies.
TEST(HttpCookieHostTest, RedirectsToAnotherHostCarryOnlyThatHostsCookies) {
  // Shared so the script copied into `second` sees the origin assigned once `first` exists;
  // `first` needs `second`'s origin for its Location, so `second` has to start first.
  auto firstOrigin = std::make_shared<std::string>();
  RawServer second(
      [firstOrigin](RawConnection& connection) {
        std::string request;
        // Answers every request on the connection, not just the first.
        while (connection.ReadRequest(request)) {
          const std::string back = "Location: " + *firstOrigin + "/back";
          if (!connection.Send(MakeResponse(302, "Found", {back, "Set-Cookie: b=2"}, ""))) return;
        }
      },
      "127.0.0.2");
  ASSERT_NE(second.Port(), 0);
  // The first request gets the redirect to second with a=1; the hop back to /back gets the final
  // "home".
  RawServer first(RawServer::Respond(
      {MakeResponse(302, "Found", {"Location: " + second.Origin() + "/away", "Set-Cookie: a=1"}, ""),
       MakeResponse(200, "OK", {}, "home")}));
  *firstOrigin = first.Origin();
  HttpSession session;
  session.SetCookieMode(1);
  ASSERT_TRUE(session.OpenRequest("GET", first.Origin() + "/start"));
  ASSERT_TRUE(session.SendText());
  EXPECT_EQ(session.GetResponseText(), "home");
  ASSERT_EQ(second.Requests().size(), 1U);
  // An empty Cookie line, as a request with an empty jar has always carried.
  EXPECT_EQ(SentCookie(second, 0).value_or(""), "");
  ASSERT_EQ(first.Requests().size(), 2U);
  // The hop back to first carries a=1 but not b=2, which second set on the way.
  EXPECT_EQ(SentCookie(first, 1), "a=1");
}

// A host cannot overwrite or delete another host's cookie: the cookie stays where it was set.
TEST(HttpCookieHostTest, AnotherHostCannotReplaceACookie) {
  RawServer first(RawServer::Respond({MakeResponse(200, "OK", {"Set-Cookie: sid=mine"}, "")}));
  RawServer second(RawServer::Respond({MakeResponse(200, "OK", {"Set-Cookie: sid=deleted"}, "")}),
                   "127.0.0.2");
  HttpSession session;
  session.SetCookieMode(1);
  for (const RawServer* server : {&first, &second, &first}) {
    ASSERT_TRUE(session.OpenRequest("GET", server->Origin() + "/"));
    // Passes 0 as the second argument, the value under which the merge table in the mode tests
    // lets a "deleted" value remove a cookie, so a surviving sid comes from host scoping alone.
    ASSERT_TRUE(session.SendText(std::nullopt, 0));
  }
  // Index 1 is the third request overall, sent after second tried to replace sid.
  EXPECT_EQ(SentCookie(first, 1), "sid=mine");
  EXPECT_EQ(session.GetJarCookie("sid"), "mine");
}

// `host` and `https` describe the response's origin; `accepted` says whether a scope comes back,
// and the last three fields are checked only then.
struct ScopeCase {
  std::string label;
  std::string host;
  bool https;
  std::string setCookie;
  bool accepted;
  std::string domain;
  bool hostOnly;
  bool httpsOnly;
};

void PrintTo(const ScopeCase& row, std::ostream* out) {
  *out << row.label;
}

class HttpCookieScopeTest : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(HttpCookieScopeTest, DomainAndSchemeDecideWhereACookieGoes) {
  const ScopeCase& row = GetParam();
  const std::optional<detail::CookieScope> scope =
      detail::ResponseCookieScope(row.setCookie, row.https, row.host);
  ASSERT_EQ(scope.has_value(), row.accepted);
  if (!scope) return;
  EXPECT_EQ(scope->domain, row.domain);
  EXPECT_EQ(scope->hostOnly, row.hostOnly);
  EXPECT_EQ(scope->httpsOnly, row.httpsOnly);
}

// Traced rows: "Pan.Example.com" comes back lowercased; ".example.com" loses its dot and is not
// host-only; any cookie over https is https-only even without Secure, while Secure over http is
// refused; suffixes such as com, co.uk and github.io are refused unless they are the host itself,
// which then stays host-only.
const ScopeCase kScopeCases[] = {
    {"HostOnlyWithoutDomain", "Pan.Example.com", false, "a=1; Path=/", true, "pan.example.com", true, false},
    {"HttpsBindsToHttps", "pan.example.com", true, "a=1", true, "pan.example.com", true, true},
    {"SecureOverHttpsAccepted", "pan.example.com", true, "a=1; Secure", true, "pan.example.com", true, true},
    {"SecureOverHttpRefused", "pan.example.com", false, "a=1; secure", false, "", false, false},
    {"DomainAboveTheHost", "pan.example.com", false, "a=1; Domain=.example.com", true, "example.com", false,
     false},
    {"DomainOfTheHostItself", "example.com", false, "a=1; domain=EXAMPLE.com", true, "example.com", false,
     false},
    {"DomainOfAnotherSite", "pan.example.com", false, "a=1; Domain=other.com", false, "", false, false},
    {"DomainBelowTheHost", "example.com", false, "a=1; Domain=pan.example.com", false, "", false, false},
    {"TopLevelSuffix", "pan.example.com", false, "a=1; Domain=com", false, "", false, false},
    {"CountrySuffix", "www.example.co.uk", true, "a=1; Domain=.co.uk", false, "", false, false},
    {"PrivateSuffix", "someone.github.io", true, "a=1; Domain=github.io", false, "", false, false},
    {"SuffixNamingItself", "com", false, "a=1; Domain=com", true, "com", true, false},
    {"AddressNamingItself", "127.0.0.1", false, "a=1; Domain=127.0.0.1", true, "127.0.0.1", true, false},
    {"AddressNamingAnother", "127.0.0.1", false, "a=1; Domain=0.0.1", false, "", false, false},
};

INSTANTIATE_TEST_SUITE_P(SetCookies, HttpCookieScopeTest, ::testing::ValuesIn(kScopeCases),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace corvelle
