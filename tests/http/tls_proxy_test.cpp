/*
 * Tests HttpSession against a local HTTPS server and against raw servers that act as a proxy.
 * HttpTlsTest starts an HTTPS server whose root answers "secure", and Fetch reads one status from
 * it. The TLS tests check that an untrusted certificate fails on every request, including after
 * ResetDefaults and Reopen. They also check that security flags set on an open request relax only
 * that request, and that a trusted certificate passes each time. HttpProxyTest gives each test a
 * session and two RawServers that answer every request with a canned 200. The proxy's recorded
 * requests show the target, headers and body the client sent through it.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/http_session.h"
#include "http/wire_request.h"
#include "support/local_http_server.h"
#include "support/raw_server.h"
#include "support/test_certificate.h"

// HTTPS with certificates checked from the first request on, leniency only when asked for, and requests
// through a proxy with its credentials.
namespace corvelle {
namespace {

using testing::LocalHttpServer;
using testing::MakeResponse;
using testing::ParseWireRequest;
using testing::RawServer;
using testing::WireRequest;

class HttpTlsTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE inside SetUp ends the test before any fetch if the server cannot start.
  void SetUp() override {
    server.Routes().Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("secure", "text/plain");
    });
    ASSERT_TRUE(server.Start());
  }

  // Status of one GET of the server's root.
  int Fetch(HttpSession& session) {
    // EXPECT rather than ASSERT lets a failed open still reach GetStatusCode. The send result is
    // dropped because a status of 0 already marks a request that got no response.
    EXPECT_TRUE(session.OpenRequest("GET", server.Origin() + "/"));
    static_cast<void>(session.SendText());
    return session.GetStatusCode();
  }

  // Built in HTTPS mode by the member initializer, before SetUp adds the route and starts it.
  LocalHttpServer server{LocalHttpServer::Scheme::kHttps};
};

TEST_F(HttpTlsTest, UntrustedCertificateFailsFromTheFirstRequestOn) {
  HttpSession session;
  EXPECT_EQ(Fetch(session), 0);
  EXPECT_EQ(session.Scheme(), 2);
  EXPECT_EQ(Fetch(session), 0);
  // Neither resetting nor reopening may turn on leniency, so the next fetch must still fail with
  // 0.
  session.ResetDefaults();
  EXPECT_FALSE(session.IgnoreCertErrorsPending());
  EXPECT_EQ(Fetch(session), 0);
  session.Reopen();
  EXPECT_EQ(Fetch(session), 0);
}

TEST_F(HttpTlsTest, SecurityFlagsGiveLeniencyToTheRequestThatAsks) {
  HttpSession session;
  ASSERT_TRUE(session.OpenRequest("GET", server.Origin() + "/"));
  // The flags are set after OpenRequest, so they apply to this request only. The later Fetch opens
  // a new request and gets 0 again.
  ASSERT_TRUE(session.SetOption(2, platform::kOptionSecurityFlags, platform::kSecurityIgnoreAllCertErrors,
                                sizeof(std::uint32_t)));
  ASSERT_TRUE(session.SendText());
  EXPECT_EQ(session.GetStatusCode(), 200);
  EXPECT_EQ(session.GetResponseText(), "secure");
  EXPECT_EQ(Fetch(session), 0);
}

TEST_F(HttpTlsTest, TrustedCertificatePassesEveryTime) {
  const testing::TestCertificate& certificate = testing::TestCertificate::Instance();
  ASSERT_TRUE(certificate.Valid());
  // SSL_CERT_FILE is set for the test's scope before the session is made, so the session trusts
  // the test certificate from its first request.
  testing::ScopedEnvironment trust("SSL_CERT_FILE", certificate.CertFile().c_str());
  HttpSession session;
  EXPECT_EQ(Fetch(session), 200);
  EXPECT_EQ(Fetch(session), 200);
}

// A proxy that answers every request itself, so the requests it read show what the client sent it.
class HttpProxyTest : public ::testing::Test {
 protected:
  // Every request gets this one reply, and the server records the request, so LastAtProxy can
  // inspect it.
  RawServer proxy{RawServer::Respond({MakeResponse(200, "OK", {}, "via proxy")})};
  RawServer direct{RawServer::Respond({MakeResponse(200, "OK", {}, "direct")})};
  HttpSession session;

  std::string ProxyName() const { return "127.0.0.1:" + std::to_string(proxy.Port()); }
  // Takes the last recorded request, so at least one request must have reached the proxy first.
  WireRequest LastAtProxy() const { return ParseWireRequest(proxy.Requests().back()); }
};

TEST_F(HttpProxyTest, PendingCredentialsGoToTheNextRequestOnly) {
  // No request is open yet, so the credentials are held as pending.
  ASSERT_TRUE(session.SetProxy(ProxyName(), "user", "pw"));
  EXPECT_TRUE(session.ProxyCredentialsPending());
  ASSERT_TRUE(session.OpenRequest("GET", "http://target.invalid/page?x=1"));
  ASSERT_TRUE(session.SendText());
  EXPECT_EQ(session.GetResponseText(), "via proxy");
  EXPECT_FALSE(session.ProxyCredentialsPending());
  const WireRequest first = LastAtProxy();
  // The proxy receives the full absolute URL as the request target, query included.
  EXPECT_EQ(first.target, "http://target.invalid/page?x=1");
  // The exact header value built from the credentials given to SetProxy is checked.
  EXPECT_EQ(first.Header("Proxy-Authorization"), "Basic dXNlcjpwdw==");
  ASSERT_TRUE(session.OpenRequest("GET", "http://target.invalid/again"));
  ASSERT_TRUE(session.SendText());
  // The pending credentials were used up by the first request, so the second carries no such
  // header.
  EXPECT_EQ(LastAtProxy().Count("Proxy-Authorization"), 0);
}

TEST_F(HttpProxyTest, CredentialsGoToTheOpenRequestAtOnce) {
  ASSERT_TRUE(session.OpenRequest("GET", "http://target.invalid/"));
  // A request is already open, so the credentials attach to it at once and nothing stays pending.
  ASSERT_TRUE(session.SetProxy(ProxyName(), "u", "p"));
  EXPECT_FALSE(session.ProxyCredentialsPending());
  ASSERT_TRUE(session.SendText());
  EXPECT_EQ(LastAtProxy().Header("Proxy-Authorization"), "Basic dTpw");
}

TEST_F(HttpProxyTest, EmptyProxyGoesDirect) {
  ASSERT_TRUE(session.SetProxy(ProxyName()));
  // An empty name clears the proxy set just before.
  ASSERT_TRUE(session.SetProxy(""));
  ASSERT_TRUE(session.OpenRequest("GET", direct.Origin() + "/"));
  ASSERT_TRUE(session.SendText());
  EXPECT_EQ(session.GetResponseText(), "direct");
  // The proxy recorded nothing, so the request went straight to the direct server.
  EXPECT_TRUE(proxy.Requests().empty());
}

TEST_F(HttpProxyTest, ExchangesTakeTheProxyArgument) {
  // The name target.invalid is never looked up, because the proxy answers on the target's behalf.
  EXPECT_TRUE(session.Get("http://target.invalid/get", std::nullopt, std::nullopt, ProxyName()));
  EXPECT_EQ(LastAtProxy().target, "http://target.invalid/get");
  EXPECT_TRUE(session.PostText("http://target.invalid/post", "a=1", std::nullopt, std::nullopt, ProxyName()));
  EXPECT_EQ(LastAtProxy().body, "a=1");
}

TEST_F(HttpProxyTest, CopyKeepsTheProxy) {
  ASSERT_TRUE(session.SetProxy(ProxyName()));
  // The copy constructor carries the proxy setting over to the new session.
  HttpSession copy(session);
  ASSERT_TRUE(copy.OpenRequest("GET", "http://target.invalid/copy"));
  ASSERT_TRUE(copy.SendText());
  EXPECT_EQ(copy.GetResponseText(), "via proxy");
}

}  // namespace
}  // namespace corvelle
