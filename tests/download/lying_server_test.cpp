// Servers that lie about the file or drag their feet: the job fails with its reason instead of
// finishing a wrong file or trying forever, and fetches little on the way.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "download/download_engine.h"
#include "download_fixture.h"
#include "flaky_file_server.h"
#include "row_name.h"
#include "support/local_http_server.h"
#include "support/raw_server.h"
#include "support/test_certificate.h"

namespace corvelle {
namespace {

using testing::FlakyBehaviour;
using testing::FlakyFileServer;
using testing::FolderNames;

constexpr std::int64_t kMiB = 1 << 20;

// A server whose file is not the size the share lists.
struct SizeRow {
  std::string name;
  FlakyBehaviour behaviour;
  std::int64_t served;  // the server's file
  std::int64_t listed;  // what the share lists
  DownloadFailure failure;
};

void PrintTo(const SizeRow& row, std::ostream* out) {
  *out << row.name;
}

class ListedSizeTest : public ::testing::TestWithParam<SizeRow> {};

TEST_P(ListedSizeTest, TheJobFailsAndNothingIsFinal) {
  const SizeRow& row = GetParam();
  const std::string content = testing::RandomBytes(static_cast<std::size_t>(row.served), 40);
  FlakyFileServer server(content, row.behaviour);
  testing::TempFolder folder;
  DownloadJob job = testing::MakeJob(server.Url(), folder.Path(), "sized.bin", content, 4);
  job.expectedSize = row.listed;
  job.maxRetries = 2;
  DownloadEngine engine;
  const DownloadResult result = engine.Run(job);
  EXPECT_EQ(result.outcome, DownloadOutcome::Failed);
  EXPECT_EQ(result.failure, row.failure) << result.reason;
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "sized.bin"));
  // No attempt fetches or reserves more than the listed size.
  EXPECT_LE(result.bytesFetched, (job.maxRetries + 1) * row.listed);
  if (std::filesystem::exists(folder.Path() / "sized.bin.part")) {
    EXPECT_LE(static_cast<std::int64_t>(std::filesystem::file_size(folder.Path() / "sized.bin.part")),
              row.listed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lies, ListedSizeTest,
    ::testing::ValuesIn(std::vector<SizeRow>{
        {"RangedSmaller", {}, 2 * kMiB, 3 * kMiB, DownloadFailure::SizeMismatch},
        {"RangedLarger", {}, 3 * kMiB, 2 * kMiB, DownloadFailure::SizeMismatch},
        {"WholeSmaller", {.ignoreRanges = true}, kMiB, kMiB + 1, DownloadFailure::SizeMismatch},
        {"WholeLarger", {.ignoreRanges = true}, kMiB + 1, kMiB, DownloadFailure::SizeMismatch},
        // Without a length the stream shows its size only as it ends: too early is an incomplete
        // attempt (retried, then given up), too late fails at the first byte past the listed size.
        {"StreamEndsEarly", {.unknownLength = true}, kMiB, kMiB + 1000, DownloadFailure::GaveUp},
        {"StreamGoesOn", {.unknownLength = true}, kMiB + 1000, kMiB, DownloadFailure::SizeMismatch},
    }),
    RowName());

TEST(ListedSizeTest, ASizeRefusedByTheServerFetchesNoBody) {
  const std::string content = testing::RandomBytes(2 * kMiB, 41);
  FlakyFileServer server(content, {});
  testing::TempFolder folder;
  DownloadJob job = testing::MakeJob(server.Url(), folder.Path(), "tiny.bin", content, 4);
  job.expectedSize = 2 * kMiB + 1;
  DownloadEngine engine;
  const DownloadResult result = engine.Run(job);
  EXPECT_EQ(result.failure, DownloadFailure::SizeMismatch);
  EXPECT_EQ(result.reason, "the server's file has 2097152 bytes, the share lists 2097153");
  EXPECT_EQ(server.Requests(), 1);  // the probe alone
  EXPECT_LE(server.ServedBytes(), 1);
  EXPECT_TRUE(result.path.empty());
  EXPECT_TRUE(FolderNames(folder.Path()).empty());
}

TEST(RetryLimitTest, AServerWithoutRangesThatCutsEveryConnectionIsGivenUp) {
  const std::string content = testing::RandomBytes(2 * kMiB, 42);
  FlakyFileServer server(content, {.brokenResponses = 1000, .breakAfterBytes = 100000, .ignoreRanges = true});
  testing::TempFolder folder;
  DownloadJob job = testing::MakeJob(server.Url(), folder.Path(), "cut.bin", content, 4);
  job.maxRetries = 100;  // more than the engine ever allows
  job.retryBackoff = std::chrono::milliseconds(1);
  DownloadEngine engine;
  const DownloadResult result = engine.Run(job);
  EXPECT_EQ(result.outcome, DownloadOutcome::Failed);
  EXPECT_EQ(result.failure, DownloadFailure::GaveUp) << result.reason;
  // The probe, then at most 8 attempts in a row without bytes that stay.
  EXPECT_LE(server.Requests(), 1 + DownloadJob::kMaxRetries + 1);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "cut.bin"));
}

// Sends a status line, then one header line every 100 ms, never the blank line that ends the head.
void TrickleHead(testing::RawConnection& connection) {
  std::string request;
  if (!connection.ReadRequest(request)) return;
  if (!connection.Send("HTTP/1.1 200 OK\r\n")) return;
  for (int line = 0; line < 600; ++line) {
    if (!connection.Send("X-Trickle: " + std::to_string(line) + "\r\n")) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

TEST(HeadLimitTest, ATrickledResponseHeadEndsAtTheLimit) {
  testing::RawServer server(TrickleHead);
  testing::TempFolder folder;
  DownloadJob job = testing::MakeJob(server.Origin() + "/file.bin", folder.Path(), "slow-head.bin", "abc", 1);
  job.headTimeout = std::chrono::milliseconds(500);
  job.receiveTimeout = std::chrono::milliseconds(1000);  // each line arrives well within it
  job.maxRetries = 1;
  const auto start = std::chrono::steady_clock::now();
  DownloadEngine engine;
  const DownloadResult result = engine.Run(job);
  EXPECT_EQ(result.outcome, DownloadOutcome::Failed);
  EXPECT_NE(result.reason.find("response head"), std::string::npos) << result.reason;
  EXPECT_EQ(server.Requests().size(), 2U);  // the first request and its one retry
  // The trickle would go on for a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(RedirectTest, AnHttpsLinkThatRedirectsToHttpIsRefused) {
  const auto& certificate = testing::TestCertificate::Instance();
  ASSERT_TRUE(certificate.Valid());
  const testing::ScopedEnvironment trust("SSL_CERT_FILE", certificate.CertFile().c_str());
  const std::string content = testing::RandomBytes(100000, 43);
  FlakyFileServer plain(content, {});
  testing::LocalHttpServer secure(testing::LocalHttpServer::Scheme::kHttps);
  const std::string target = plain.Url();
  secure.Routes().Get("/file.bin", [target](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", target);
  });
  ASSERT_TRUE(secure.Start());
  testing::TempFolder folder;
  const DownloadJob job =
      testing::MakeJob(secure.Origin() + "/file.bin", folder.Path(), "down.bin", content, 2);
  DownloadEngine engine;
  const DownloadResult result = engine.Run(job);
  EXPECT_EQ(result.outcome, DownloadOutcome::Failed);
  EXPECT_EQ(result.failure, DownloadFailure::Refused) << result.reason;
  EXPECT_EQ(plain.Requests(), 0);
  EXPECT_TRUE(FolderNames(folder.Path()).empty());
}

}  // namespace
}  // namespace corvelle
