// The simulated service's download links: a 302 to the file's storage address, which serves bytes
// whose MD5 is the listed one, with HEAD, byte ranges and the scenarios a download test needs.
#include <gtest/gtest.h>
#include <httplib.h>

#include "download_routes.h"
#include "resolver/share_resolver.h"
#include "service_fixture.h"
#include "support/file_bytes.h"
#include "text/encoding.h"

namespace corvelle {
namespace {

using testing::Md5Hex;

using share_service::DownloadScenario;
using share_service::LoggedRequest;

// Browser() adds this User-Agent to every request. RefusesAnotherUserAgent shows that the service
// answers 403 to any other value, both on the link and on the storage address.
constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/63.0.3239.84 "
    "Safari/537.36";
// The range rows are written against this size. For example, "bytes=299990-" ends at kSize - 1 =
// 299999.
constexpr std::int64_t kSize = 300000;

class DownloadServiceTest : public ::testing::Test {
 protected:
  // false starts the service over plain HTTP, the same flag the transport tests take from
  // Transport::https.
  void SetUp() override { ASSERT_TRUE(harness_.Start(false)); }

  // Adds a share of one file with the scenario and resolves it: the listed file.
  FileEntry Share(const DownloadScenario& scenario = {}, std::int64_t size = kSize) {
    // shares_ numbers each new share "S1", "S2", and so on, so several Share() calls in one test
    // never reuse a share name. The empty third field gives no listed MD5, leaving the digest to
    // the service.
    auto setup = WithFiles(MakeShare("S" + std::to_string(++shares_)), {{"data.bin", size, ""}});
    setup.download = scenario;
    // The scenario is attached before AddShare, so the link handed back already serves with it.
    const std::string link = harness_.AddShare(setup);
    ShareResolver resolver;
    FileEntry entry;
    // EXPECT rather than ASSERT, because gtest's ASSERT only works in functions returning void. If
    // resolving fails, the test goes on with an empty entry.
    EXPECT_TRUE(resolver.LoadShare(Utf8ToText(link)));
    // 0 is the success status. On success the listed file, with its dlink and md5, is written into
    // entry.
    EXPECT_EQ(resolver.RequestDownloadLink(std::nullopt, entry), 0);
    return entry;
  }

  // The storage address the file's link redirects to, checked on the way.
  std::string StoragePath(const FileEntry& file) {
    httplib::Client client(harness_.origin);
    // cpp-httplib does not follow redirects unless asked, so the 302 itself comes back here, not
    // the storage body.
    auto answer = client.Get(PathOf(file.dlink), Browser());
    EXPECT_TRUE(answer);
    if (!answer) return {};
    EXPECT_EQ(answer->status, 302);
    const std::string location = answer->get_header_value("Location");
    // Streaming the Location after the check prints the actual address when it points anywhere
    // else.
    EXPECT_TRUE(location.starts_with(harness_.origin + "/storage/")) << location;
    // Only the path is returned, so callers can request it on their own client bound to the same
    // origin.
    return PathOf(location);
  }

  std::string PathOf(const std::string& url) const { return url.substr(harness_.origin.size()); }

  // extra is taken by value and the User-Agent is added to it. A call such as Browser({{"Range",
  // "bytes=0-9"}}) therefore sends both headers.
  static httplib::Headers Browser(httplib::Headers extra = {}) {
    extra.emplace("User-Agent", kUserAgent);
    return extra;
  }

  // The storage address's log entries, in order.
  std::vector<LoggedRequest> StorageRequests() const {
    // Keeps the log's order and skips the 302 requests to the link. Tests can then count and
    // inspect only the byte transfers.
    std::vector<LoggedRequest> out;
    for (auto& request : harness_.service.Requests())
      if (request.path.starts_with("/storage/")) out.push_back(request);
    return out;
  }

  // Started in SetUp; every test talks to its origin and reads its request log.
  ServiceHarness harness_;
  // Counter behind the distinct share names that Share() makes.
  int shares_ = 0;
};

TEST_F(DownloadServiceTest, LinkLeadsToBytesWithTheListedMd5) {
  httplib::Client client(harness_.origin);
  const FileEntry file = Share();
  // Checks for a 32-character digest first, so the MD5 comparison below is made against a real hex
  // digest and not an empty string.
  ASSERT_EQ(file.md5.size(), 32u);
  const auto answer = client.Get(StoragePath(file), Browser());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(static_cast<std::int64_t>(answer->body.size()), kSize);
  EXPECT_EQ(Md5Hex(answer->body), file.md5);
  EXPECT_EQ(answer->get_header_value("Accept-Ranges"), "bytes");
  const auto requests = StorageRequests();
  ASSERT_EQ(requests.size(), 1u);
  // An empty range and bytesSent equal to kSize show that the whole body left in one plain
  // response.
  EXPECT_EQ(requests[0].range, "");
  EXPECT_EQ(requests[0].bytesSent, kSize);
  // Called last, once every request of the test has been made, so its check covers all of them.
  harness_.AcceptedRequests();
}

// Large sample files verify too: their listed MD5 is the one of the bytes served, not a made-up one.
TEST(ListedMd5Test, AFileOverSixtyFourMebibytesListsItsTrueMd5) {
  // (65LL << 20) + 3 = 68157443 bytes: just over 64 MiB and not a whole number of mebibytes.
  const share_service::SharedFile file{"large.iso", (65LL << 20) + 3, ""};
  // The buffer is sized to the file and filled from offset 0, so the digest below covers every
  // byte StoredFile produces for this name and size.
  std::string bytes(static_cast<std::size_t>(file.size), '\0');
  share_service::StoredFile(file.name, file.size).Read(0, bytes);
  // The listed digest must match the digest computed from the generated bytes.
  EXPECT_EQ(share_service::ListedMd5(file, {}), Md5Hex(bytes));
  // Asked again (another share of the same file), the kept digest answers.
  EXPECT_EQ(share_service::ListedMd5(file, {}), Md5Hex(bytes));
}

TEST_F(DownloadServiceTest, SameFileSameBytesOtherFileOtherBytes) {
  // a and b are two shares of the same name and size, so their content, and therefore their MD5,
  // must be equal.
  const FileEntry a = Share(), b = Share();
  // The third file has the same size but another name, other.bin. A different MD5 shows that the
  // content depends on the name as well as on the size.
  auto third = WithFiles(MakeShare("Other"), {{"other.bin", kSize, ""}});
  const FileEntry other = [&] {
    ShareResolver resolver;
    FileEntry entry;
    EXPECT_TRUE(resolver.LoadShare(Utf8ToText(harness_.AddShare(third))));
    EXPECT_EQ(resolver.RequestDownloadLink(std::nullopt, entry), 0);
    return entry;
  }();
  EXPECT_EQ(a.md5, b.md5);
  EXPECT_NE(a.md5, other.md5);
}

TEST_F(DownloadServiceTest, HeadTellsSizeWithoutBody) {
  httplib::Client client(harness_.origin);
  // HEAD must report the full Content-Length of 300000 while sending no body.
  const auto answer = client.Head(StoragePath(Share()), Browser());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->get_header_value("Content-Length"), std::to_string(kSize));
  EXPECT_EQ(answer->body, "");
}

TEST_F(DownloadServiceTest, RefusesAnotherUserAgent) {
  httplib::Client client(harness_.origin);
  const FileEntry file = Share();
  const std::string storage = StoragePath(file);
  // StoragePath already fetched the link with the browser's User-Agent. A 403 on both paths here
  // therefore comes only from the curl User-Agent.
  for (const std::string& path : {PathOf(file.dlink), storage}) {
    const auto answer = client.Get(path, {{"User-Agent", "curl/7.88"}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 403) << path;
  }
  const auto requests = harness_.service.Requests();
  // The last request in the log is the refused storage fetch, and it must carry a non-empty
  // rejection reason.
  EXPECT_NE(requests.back().rejection, "");
}

// first and last are inclusive byte offsets. For the 200 row they span the whole file, and for 416
// rows they are not read.
struct RangeRow {
  const char* name;
  std::string header;
  int status;
  std::int64_t first;  // of the bytes answered, for 206
  std::int64_t last;
};

void PrintTo(const RangeRow& row, std::ostream* os) {
  *os << row.name;
}

// Worked cases: "bytes=-16" means bytes 299984 to 299999, and "bytes=299000-999999" is clamped to
// end at 299999. Start 300000 equals kSize, so no byte exists there and the answer is 416. Several
// ranges are not served and the whole file comes back with 200.
const RangeRow kRangeRows[] = {
    {"FirstBytes", "bytes=0-9", 206, 0, 9},
    {"Middle", "bytes=1000-1999", 206, 1000, 1999},
    {"OpenEnd", "bytes=299990-", 206, 299990, kSize - 1},
    {"Suffix", "bytes=-16", 206, kSize - 16, kSize - 1},
    {"LastBeyondEnd", "bytes=299000-999999", 206, 299000, kSize - 1},
    {"StartAtEnd", "bytes=300000-", 416, 0, 0},
    {"StartBeyondEnd", "bytes=400000-400010", 416, 0, 0},
    {"SeveralRangesIgnored", "bytes=0-1,5-6", 200, 0, kSize - 1},
};

class DownloadRangeTest : public DownloadServiceTest, public ::testing::WithParamInterface<RangeRow> {};

TEST_P(DownloadRangeTest, AnswersTheBytesAsked) {
  const RangeRow& row = GetParam();
  httplib::Client client(harness_.origin);
  const std::string storage = StoragePath(Share());
  // The whole body is fetched first and kept as the reference that each partial answer is cut
  // from.
  const auto whole = client.Get(storage, Browser());
  ASSERT_TRUE(whole);
  const auto answer = client.Get(storage, Browser({{"Range", row.header}}));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, row.status);
  const std::string size = std::to_string(kSize);
  if (row.status == 416) {
    EXPECT_EQ(answer->get_header_value("Content-Range"), "bytes */" + size);
    return;
  }
  // The length is last - first + 1 because both ends are inclusive. For example, 1000-1999 is 1000
  // bytes, and the 200 row compares all 300000 bytes.
  EXPECT_EQ(answer->body, whole->body.substr(row.first, row.last - row.first + 1));
  if (row.status == 206) {
    const std::string range = std::to_string(row.first) + "-" + std::to_string(row.last);
    EXPECT_EQ(answer->get_header_value("Content-Range"), "bytes " + range + "/" + size);
    // The log keeps the served range without the "bytes " prefix, for example "1000-1999".
    EXPECT_EQ(StorageRequests().back().range, range);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, DownloadRangeTest, ::testing::ValuesIn(kRangeRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadServiceTest, WithoutRangeSupportAnswersTheWholeFile) {
  httplib::Client client(harness_.origin);
  DownloadScenario scenario;
  // With ranges turned off, the Range header below must be ignored.
  scenario.ranges = false;
  const auto answer = client.Get(StoragePath(Share(scenario)), Browser({{"Range", "bytes=10-19"}}));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(static_cast<std::int64_t>(answer->body.size()), kSize);
  // Neither header is sent, so a client cannot mistake this answer for a partial one.
  EXPECT_FALSE(answer->has_header("Accept-Ranges"));
  EXPECT_FALSE(answer->has_header("Content-Range"));
}

TEST_F(DownloadServiceTest, EveryKthRequestIsBusy) {
  httplib::Client client(harness_.origin);
  DownloadScenario scenario;
  // failEvery = 3. The GET to the link inside StoragePath does not advance the count, because the
  // 503s fall on the third and sixth storage HEAD.
  scenario.failEvery = 3;
  const std::string storage = StoragePath(Share(scenario));
  std::vector<int> statuses;
  for (int i = 0; i < 6; ++i) {
    const auto answer = client.Head(storage, Browser());
    ASSERT_TRUE(answer);
    statuses.push_back(answer->status);
  }
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 503, 200, 200, 503}));
}

TEST_F(DownloadServiceTest, DropsTheConnectionAfterSomeBytesAsOftenAsAsked) {
  DownloadScenario scenario;
  scenario.dropAfterBytes = 100000;
  // Only the first storage GET is cut after at most 100000 bytes. The second fetch, made on a
  // fresh client, must get all 300000 bytes.
  scenario.drops = 1;
  const FileEntry file = Share(scenario);
  const std::string storage = StoragePath(file);
  httplib::Client first(harness_.origin);
  const auto cut = first.Get(storage, Browser());
  // A cut transfer may show up as an error or as a short or non-200 answer. The check only rules
  // out a complete, successful one.
  EXPECT_FALSE(cut && cut->status == 200 && static_cast<std::int64_t>(cut->body.size()) == kSize);
  httplib::Client second(harness_.origin);
  const auto whole = second.Get(storage, Browser());
  ASSERT_TRUE(whole);
  EXPECT_EQ(Md5Hex(whole->body), file.md5);
  const auto requests = StorageRequests();
  ASSERT_EQ(requests.size(), 2u);
  // At most, not exactly, the drop threshold: the connection may close before 100000 bytes have
  // been counted.
  EXPECT_LE(requests[0].bytesSent, scenario.dropAfterBytes);
  EXPECT_EQ(requests[1].bytesSent, kSize);
}

TEST_F(DownloadServiceTest, ThrottledFileStillArrivesWhole) {
  httplib::Client client(harness_.origin);
  DownloadScenario scenario;
  // 4 << 20 = 4 MiB per second, so the 300000-byte file takes about 0.07 s. The throttle slows
  // delivery but must not change the bytes.
  scenario.bytesPerSecond = 4 << 20;
  const FileEntry file = Share(scenario);
  const auto answer = client.Get(StoragePath(file), Browser());
  ASSERT_TRUE(answer);
  EXPECT_EQ(Md5Hex(answer->body), file.md5);
}

TEST_F(DownloadServiceTest, WrongMd5ScenarioListsAnotherDigest) {
  httplib::Client client(harness_.origin);
  DownloadScenario scenario;
  // The body is still served whole. Only the listed digest is replaced by a 32-character one that
  // does not match.
  scenario.wrongMd5 = true;
  const FileEntry file = Share(scenario);
  const auto answer = client.Get(StoragePath(file), Browser());
  ASSERT_TRUE(answer);
  ASSERT_EQ(static_cast<std::int64_t>(answer->body.size()), kSize);
  EXPECT_EQ(file.md5.size(), 32u);
  EXPECT_NE(Md5Hex(answer->body), file.md5);
}

TEST_F(DownloadServiceTest, EmptyFileIsServed) {
  httplib::Client client(harness_.origin);
  // A zero-byte file: the body is empty, and the listed MD5 must be the digest of the empty
  // string.
  const FileEntry file = Share({}, 0);
  const auto answer = client.Get(StoragePath(file), Browser());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "");
  EXPECT_EQ(file.md5, Md5Hex(""));
}

}  // namespace
}  // namespace corvelle
