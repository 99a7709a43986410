/*
 * Starts an https LocalHttpServer per test whose /set route sets one plain cookie and one Secure
 * cookie, and whose /echo route records the Cookie header of each request it receives. Each test
 * adds its own plain-http RawServer, fetches through the session in the mode given by the
 * parameter, and compares what each server received. Fetch asserts that opening and sending
 * succeed, and the LastSecureCookie and LastPlainCookie helpers read back the most recent Cookie
 * header seen by either side. The platform cookie store is cleared before and after each test, so
 * stored cookies cannot pass from one test to the next.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/http_session.h"
#include "http/wire_request.h"
#include "platform/cookie_store.h"
#include "support/local_http_server.h"
#include "support/raw_server.h"
#include "support/test_certificate.h"

// Secure holds in every cookie mode: a Secure cookie never goes over plain http, is not taken from a
// plain-http response, and a plain-http response cannot replace it. In mode 1 every cookie that came
// over https stays on https. The https and http servers share the host 127.0.0.1 (cookies ignore ports).
namespace corvelle {
namespace {

using testing::LocalHttpServer;
using testing::MakeResponse;
using testing::ParseWireRequest;
using testing::RawServer;

class HttpSecureCookieTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    platform::ClearStoredCookies();
    ASSERT_TRUE(testing::TestCertificate::Instance().Valid());
    secure.Routes().Get("/set", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("Set-Cookie", "open=1; Path=/");
      response.set_header("Set-Cookie", "locked=1; Path=/; Secure");
    });
    // The handler appends to secureCookies under the same mutex that LastSecureCookie takes before
    // reading it.
    secure.Routes().Get("/echo", [this](const httplib::Request& request, httplib::Response&) {
      const std::lock_guard lock(mutex);
      secureCookies.push_back(request.get_header_value("Cookie"));
    });
    ASSERT_TRUE(secure.Start());
    session.SetCookieMode(GetParam());
  }
  void TearDown() override { platform::ClearStoredCookies(); }

  void Fetch(const std::string& url) {
    ASSERT_TRUE(session.OpenRequest("GET", url));
    ASSERT_TRUE(session.SendText());
  }
  std::string LastSecureCookie() {
    const std::lock_guard lock(mutex);
    // "(none)" means /echo was never reached; a request that arrived without a Cookie header
    // records "", because get_header_value returns an empty string for a missing header.
    return secureCookies.empty() ? std::string("(none)") : secureCookies.back();
  }
  std::string LastPlainCookie(const RawServer& server) {
    // An empty string when the last plain request had no Cookie header at all.
    return ParseWireRequest(server.Requests().back()).Header("Cookie").value_or("");
  }

  // Declared before secure and session, so SSL_CERT_FILE is set before they are constructed and is
  // restored only after both have been destroyed, since members are destroyed in reverse order.
  testing::ScopedEnvironment trust{"SSL_CERT_FILE", testing::TestCertificate::Instance().CertFile().c_str()};
  LocalHttpServer secure{LocalHttpServer::Scheme::kHttps};
  std::mutex mutex;
  std::vector<std::string> secureCookies;
  HttpSession session;
};

// The Secure cookie must stay off plain http yet still reach the https /echo afterwards. In mode 1
// the plain request must carry no Cookie header at all.
TEST_P(HttpSecureCookieTest, SecureCookieNeverGoesOverHttp) {
  RawServer plain(RawServer::Respond({MakeResponse(200, "OK", {}, "")}));
  Fetch(secure.Origin() + "/set");
  Fetch(plain.Origin() + "/");
  const std::string sent = LastPlainCookie(plain);
  EXPECT_EQ(sent.find("locked"), std::string::npos) << sent;
  // The jar of mode 1 binds every cookie to the scheme that set it.
  if (GetParam() == 1) {
    EXPECT_EQ(sent, "");
  }
  Fetch(secure.Origin() + "/echo");
  EXPECT_NE(LastSecureCookie().find("locked=1"), std::string::npos);
}

// A plain-http Set-Cookie with the same name and path must neither replace the Secure value nor be
// sent alongside it to the https server.
TEST_P(HttpSecureCookieTest, PlainHttpCannotReplaceASecureCookie) {
  RawServer plain(RawServer::Respond({MakeResponse(200, "OK", {"Set-Cookie: locked=forged; Path=/"}, "")}));
  Fetch(secure.Origin() + "/set");
  ASSERT_TRUE(session.OpenRequest("GET", plain.Origin() + "/"));
  ASSERT_TRUE(session.SendText(std::nullopt, 0));
  Fetch(secure.Origin() + "/echo");
  const std::string sent = LastSecureCookie();
  EXPECT_NE(sent.find("locked=1"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("forged"), std::string::npos) << sent;
}

// A Secure attribute received over plain http must not create the cookie, checked both on the
// https request and in the jar.
TEST_P(HttpSecureCookieTest, PlainHttpCannotSetASecureCookie) {
  RawServer plain(
      RawServer::Respond({MakeResponse(200, "OK", {"Set-Cookie: sneaky=1; Path=/; Secure"}, "")}));
  Fetch(plain.Origin() + "/");
  Fetch(secure.Origin() + "/echo");
  EXPECT_EQ(LastSecureCookie().find("sneaky"), std::string::npos) << LastSecureCookie();
  EXPECT_EQ(session.CookieJar().find("sneaky"), std::string::npos);
}

// Tests are named Mode0, Mode1 and Mode2.
INSTANTIATE_TEST_SUITE_P(Modes, HttpSecureCookieTest, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });

}  // namespace
}  // namespace corvelle
