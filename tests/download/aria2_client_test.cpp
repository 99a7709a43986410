// The hand-off to aria2: the JSON-RPC request it sends, read back by a local server, and its answers
// from a real aria2c.
#include "download/aria2_client.h"

#include <gtest/gtest.h>

#include <mutex>

#include "download/clean_file_name.h"
#include "json/json_document.h"
#include "row_name.h"
#include "support/aria2_daemon.h"
#include "support/local_http_server.h"
#include "text/encoding.h"

namespace corvelle {
namespace {

// The first header of the job; the request must carry it first and unchanged.
constexpr char kUserAgentLine[] = "User-Agent: Mozilla/5.0 (test)";
// Mixed case on purpose: the checksum sent to aria2 is expected all in lower case.
constexpr char kMd5[] = "0123456789ABCDEF0123456789abcdef";

// Port 9 is never reached, since every test either fakes aria2 or sets its own URL.
DownloadJob Job(std::string md5 = kMd5) {
  DownloadJob job;
  job.url = "http://127.0.0.1:9/file/x?fid=1";
  job.headers = {kUserAgentLine, "Referer: http://127.0.0.1:9/"};
  job.fileName = Utf8ToText("\xe4\xbc\x9a\xe8\xae\xae.docx");  // 会议.docx
  job.expectedMd5 = std::move(md5);
  return job;
}

// Stands in for aria2's RPC address: keeps the last request body and answers `reply`.
class RpcRecorder {
 public:
  // The reply is captured by value; the mutex guards the body and type because the handler runs on
  // the server's thread while the test reads them.
  explicit RpcRecorder(std::string reply) {
    server_.Routes().Post("/jsonrpc", [this, reply](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      body_ = req.body;
      contentType_ = req.get_header_value("Content-Type");
      res.set_content(reply, "application/json");
    });
  }

  [[nodiscard]] bool Start() { return server_.Start(); }
  [[nodiscard]] std::string Url() const { return server_.Origin() + "/jsonrpc"; }

  // The last request, parsed with our own engine.
  [[nodiscard]] JsonDocument Request() const {
    std::lock_guard lock(mutex_);
    JsonDocument request;
    // A body that fails to parse fails the test and prints the body.
    EXPECT_TRUE(request.LoadW(Utf8ToUtf16(body_), true, true)) << body_;
    return request;
  }
  [[nodiscard]] std::string ContentType() const {
    std::lock_guard lock(mutex_);
    return contentType_;
  }

 private:
  testing::LocalHttpServer server_;
  mutable std::mutex mutex_;
  std::string body_;
  std::string contentType_;
};

std::string Utf8At(const JsonDocument& document, std::u16string_view path) {
  return Utf16ToUtf8(document.GetStringW(path));
}

// With a secret, params holds three items: the token, the list of links and the options.
TEST(Aria2ClientTest, SendsAddUriWithTokenLinkNameHeadersAndChecksum) {
  RpcRecorder aria2(R"({"id":"corvelle","jsonrpc":"2.0","result":"2089b05ecca3d829"})");
  ASSERT_TRUE(aria2.Start());
  const Aria2Result result = Aria2Client(aria2.Url(), "s3cret").AddUri(Job());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.gid, "2089b05ecca3d829");

  const JsonDocument request = aria2.Request();
  EXPECT_EQ(aria2.ContentType(), "application/json");
  EXPECT_EQ(Utf8At(request, u"jsonrpc"), "2.0");
  EXPECT_EQ(Utf8At(request, u"method"), "aria2.addUri");
  EXPECT_EQ(request.GetCount("params"), 3);
  EXPECT_EQ(Utf8At(request, u"params[0]"), "token:s3cret");
  EXPECT_EQ(request.GetCount("params[1]"), 1);
  EXPECT_EQ(Utf8At(request.GetItem("params", 1), u"[0]"), Job().url);
  // The name, held as text, goes out as UTF-8.
  EXPECT_EQ(Utf8At(request, u"params[2].out"), "\xe4\xbc\x9a\xe8\xae\xae.docx");  // UTF-8 on the wire
  EXPECT_EQ(request.GetCount("params[2].header"), 2);
  EXPECT_EQ(Utf8At(request, u"params[2].header[0]"), kUserAgentLine);
  // The upper-case half of kMd5 arrives lower-cased, after the "md5=" prefix.
  EXPECT_EQ(Utf8At(request, u"params[2].checksum"), "md5=0123456789abcdef0123456789abcdef");
}

// Without a secret there is no token, so params has two items and the options move to params[1],
// as the later tests read them.
TEST(Aria2ClientTest, WithoutSecretTheLinkComesFirst) {
  RpcRecorder aria2(R"({"result":"0000000000000001"})");
  ASSERT_TRUE(aria2.Start());
  ASSERT_TRUE(Aria2Client(aria2.Url(), "").AddUri(Job()).ok);
  const JsonDocument request = aria2.Request();
  EXPECT_EQ(request.GetCount("params"), 2);
  EXPECT_EQ(Utf8At(request.GetItem("params", 0), u"[0]"), Job().url);
}

TEST(Aria2ClientTest, HostileNameIsCleanedAsTheEngineCleansIt) {
  RpcRecorder aria2(R"({"result":"0000000000000001"})");
  ASSERT_TRUE(aria2.Start());
  DownloadJob job = Job();
  job.fileName = "../../etc/pass\nwd";
  ASSERT_TRUE(Aria2Client(aria2.Url(), "").AddUri(job).ok);
  // The options sit at params[1] because no secret was given.
  const std::string out = Utf8At(aria2.Request(), u"params[1].out");
  EXPECT_EQ(out, CleanFileName(job.fileName));
  EXPECT_EQ(out.find('/'), std::string::npos);
  EXPECT_EQ(out.find('\n'), std::string::npos);
}

struct ChecksumRow {
  const char* name;
  std::string md5;
  bool sent;
};

void PrintTo(const ChecksumRow& row, std::ostream* os) {
  *os << row.name;
}

// A checksum is sent only for exactly 32 hex digits; upper-case digits still count.
const ChecksumRow kChecksumRows[] = {
    {"Empty", "", false},
    {"ShortByOne", std::string(31, 'a'), false},
    {"LongByOne", std::string(33, 'a'), false},
    {"NotHex", std::string(31, 'a') + "g", false},
    {"UpperCaseHex", std::string(32, 'A'), true},
};

class Aria2ChecksumTest : public ::testing::TestWithParam<ChecksumRow> {};

TEST_P(Aria2ChecksumTest, ChecksumOnlyForThirtyTwoHexDigits) {
  RpcRecorder aria2(R"({"result":"0000000000000001"})");
  ASSERT_TRUE(aria2.Start());
  ASSERT_TRUE(Aria2Client(aria2.Url(), "").AddUri(Job(GetParam().md5)).ok);
  EXPECT_EQ(aria2.Request().ExistsW(u"params[1].checksum"), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Rows, Aria2ChecksumTest, ::testing::ValuesIn(kChecksumRows), RowName());

// aria2's error message must reach result.error, and the gid stays empty.
TEST(Aria2ClientTest, ErrorReplyCarriesAria2sMessage) {
  RpcRecorder aria2(
      R"({"id":"corvelle","jsonrpc":"2.0","error":{"code":1,"message":"No URI to download."}})");
  ASSERT_TRUE(aria2.Start());
  const Aria2Result result = Aria2Client(aria2.Url(), "").AddUri(Job());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.gid, "");
  EXPECT_NE(result.error.find("No URI to download."), std::string::npos);
}

// A body that is not JSON counts as failure.
TEST(Aria2ClientTest, ReplyWithoutResultIsAFailure) {
  RpcRecorder aria2("not json at all");
  ASSERT_TRUE(aria2.Start());
  EXPECT_FALSE(Aria2Client(aria2.Url(), "").AddUri(Job()).ok);
}

// An address that redirects elsewhere: the request (and the secret in it) must not follow.
class Aria2RedirectTest : public ::testing::TestWithParam<int> {};

// For each redirect status the client must fail with that number in its error and never repeat the
// request, token included, at the Location.
TEST_P(Aria2RedirectTest, TheSecretNeverReachesTheTarget) {
  RpcRecorder target(R"({"id":"corvelle","jsonrpc":"2.0","result":"2089b05ecca3d829"})");
  ASSERT_TRUE(target.Start());
  testing::LocalHttpServer redirecting;
  const int status = GetParam();
  const std::string targetUrl = target.Url();
  redirecting.Routes().Post("/jsonrpc", [status, targetUrl](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_header("Location", targetUrl);
  });
  ASSERT_TRUE(redirecting.Start());
  const Aria2Result result = Aria2Client(redirecting.Origin() + "/jsonrpc", "s3cret").AddUri(Job());
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find(std::to_string(status)), std::string::npos) << result.error;
  EXPECT_EQ(target.ContentType(), "");  // the target received nothing
}

INSTANTIATE_TEST_SUITE_P(Statuses, Aria2RedirectTest, ::testing::Values(301, 302, 303, 307, 308));

TEST(Aria2ClientTest, NothingListeningIsAFailure) {
  // Starting and then stopping a server leaves a local address that nothing listens on.
  testing::LocalHttpServer closed;
  ASSERT_TRUE(closed.Start());
  const std::string url = closed.Origin() + "/jsonrpc";
  closed.Stop();
  const Aria2Result result = Aria2Client(url, "").AddUri(Job());
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error, "");
}

TEST(Aria2ClientRealTest, RealAria2AcceptsTheJobAndRefusesAWrongSecret) {
  // aria2 only has to take the job; the file it then asks for is not there. Declared first, so that
  // aria2 and its kept-alive connection are gone before the server stops.
  testing::LocalHttpServer files;
  ASSERT_TRUE(files.Start());
  testing::Aria2Daemon aria2("s3cret");
  ASSERT_TRUE(aria2.Running());
  // No MD5, so aria2 gets no checksum for a file it will not find anyway.
  DownloadJob job = Job("");
  job.url = files.Origin() + "/missing.bin";
  const Aria2Result accepted = Aria2Client(aria2.RpcUrl(), "s3cret").AddUri(job);
  ASSERT_TRUE(accepted.ok) << accepted.error;
  // aria2 answers with a 16-character gid, the same length as the faked replies.
  EXPECT_EQ(accepted.gid.size(), 16u);
  const Aria2Result refused = Aria2Client(aria2.RpcUrl(), "wrong").AddUri(job);
  EXPECT_FALSE(refused.ok);
  // The wrong token must be refused with a message that contains "Unauthorized".
  EXPECT_NE(refused.error.find("Unauthorized"), std::string::npos);
}

}  // namespace
}  // namespace corvelle
