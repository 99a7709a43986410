// Whole shares against the simulated service: the walk through a share's folders and the download
// links asked for in batches, with the requests on the wire judged by the service.
#include "resolver/share_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "form_fields.h"
#include "resolver/resolve_sequence.h"
#include "resolver/share_resolver.h"
#include "service_fixture.h"
#include "text/encoding.h"

namespace corvelle {
namespace {

using share_service::LoggedRequest;
using share_service::PageListForm;
using share_service::SharedFile;
using share_service::SharedFolder;
using share_service::ShareSetup;

// "name-001.bin" ... numbered files of a few bytes.
std::vector<SharedFile> NumberedFiles(const std::string& stem, int count) {
  // Zero-pads numbers to three digits, and each file's size is its number. For example ("n", 7)
  // ends with "n-007.bin" of 7 bytes, while 1000 stays "n-1000.bin".
  std::vector<SharedFile> files;
  for (int i = 1; i <= count; ++i) {
    std::string number = std::to_string(i);
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    files.push_back({stem + "-" + number + ".bin", i, ""});
  }
  return files;
}

// Builds a SharedFolder from a name, files and subfolders, with its fourth member set to zero.
SharedFolder Folder(std::string name, std::vector<SharedFile> files = {},
                    std::vector<SharedFolder> folders = {}) {
  return SharedFolder{std::move(name), std::move(files), std::move(folders), 0};
}

// Share paths as UTF-8 strings, so they compare against literals.
std::vector<std::string> SharePaths(const std::vector<FileEntry>& entries) {
  std::vector<std::string> paths;
  for (const FileEntry& entry : entries) paths.push_back(TextToUtf8(entry.share_path));
  return paths;
}

// Filters on path, which excludes the query, so every page of every listing matches "/share/list".
std::vector<LoggedRequest> RequestsTo(const std::vector<LoggedRequest>& requests, std::string_view path) {
  std::vector<LoggedRequest> matching;
  for (const LoggedRequest& request : requests) {
    if (request.path == path) matching.push_back(request);
  }
  return matching;
}

// Every test runs once over HTTP and once over HTTPS.
class ShareListingTest : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override { ASSERT_TRUE(harness_.Start(GetParam().https)); }
  // Runs after the test body, so every request a test made, including in ShareLimitTest, is
  // checked against the protocol.
  ~ShareListingTest() override { test::ExpectNoRejection(harness_.service); }

  // Loads the share and walks it.
  ShareListing Walk(ShareSetup setup, const std::optional<Text>& password = std::nullopt) {
    // link_ is kept for the Referer check. LoadShare uses EXPECT because a helper returning a
    // value cannot ASSERT.
    link_ = harness_.AddShare(std::move(setup));
    EXPECT_TRUE(resolver_.LoadShare(link_, password));
    return ListShare(resolver_, link_);
  }

  // Every file's link, batch by batch, each batch answered at once.
  std::vector<FileEntry> Links(const ShareListing& listing) {
    std::vector<FileEntry> all;
    const std::span<const ListedFile> files(listing.files);
    // Splits the files into batches of kMaxFilesPerLinkRequest, the last taking what remains. With
    // 250 files in batches of 100 that gives 0–99, 100–199 and 200–249.
    for (std::size_t at = 0; at < files.size(); at += kMaxFilesPerLinkRequest) {
      std::vector<FileEntry> batch;
      EXPECT_EQ(
          RequestFileLinks(resolver_, files.subspan(at, std::min(kMaxFilesPerLinkRequest, files.size() - at)),
                           std::nullopt, batch),
          0);
      all.insert(all.end(), batch.begin(), batch.end());
    }
    return all;
  }

  ServiceHarness harness_;
  ShareResolver resolver_;
  Text link_;
};

// The walk sends a page and one batch request. A second resolver then sends a page and a
// single-file request. The two download requests must be identical in body and headers.
TEST_P(ShareListingTest, OneFileShareSendsThePageAndTheSameDownloadRequest) {
  const ShareListing listing = Walk(WithFiles(MakeShare("One"), {{"report.pdf", 123456, ""}}));
  ASSERT_EQ(listing.files.size(), 1u);
  const std::vector<FileEntry> entries = Links(listing);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].share_path, "report.pdf");
  EXPECT_EQ(entries[0].size, 123456);

  // What the single-file request sends for the same share, on a resolver of its own.
  ShareResolver single;
  ASSERT_TRUE(single.LoadShare(link_));
  FileEntry entry;
  ASSERT_EQ(single.RequestDownloadLink(std::nullopt, entry), 0);
  EXPECT_EQ(entry.dlink, entries[0].dlink);

  const auto requests = harness_.AcceptedRequests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].path, "/s/1One");
  EXPECT_EQ(requests[1].path, "/api/sharedownload");
  EXPECT_EQ(requests[1].body, requests[3].body);
  EXPECT_EQ(requests[1].headers, requests[3].headers);
  // The first fid_list field must be exactly one bracketed id followed by "&", so the batch of one
  // holds nothing but this file's id.
  EXPECT_EQ(requests[1].body.find("fid_list=%5B" + harness_.service.Facts("One")->fsId + "%5D&"),
            requests[1].body.find("fid_list="));
}

// Top-level entries come from the page, so no /share/list request is made. Twelve files fit in one
// download request, and sizes 1 to 12 confirm the order is kept.
TEST_P(ShareListingTest, SeveralTopLevelFilesComeInOneBatch) {
  const ShareListing listing = Walk(WithFiles(MakeShare("Several"), NumberedFiles("top", 12)));
  const std::vector<FileEntry> entries = Links(listing);
  ASSERT_EQ(entries.size(), 12u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].share_path, entries[i].file_name);
    EXPECT_EQ(entries[i].size, static_cast<std::int64_t>(i + 1));
    EXPECT_FALSE(entries[i].dlink.empty());
  }
  EXPECT_EQ(RequestsTo(harness_.AcceptedRequests(), "/api/sharedownload").size(), 1u);
  EXPECT_TRUE(RequestsTo(harness_.AcceptedRequests(), "/share/list").empty());
}

// 250 links, all distinct, so no batch repeated another's files.
TEST_P(ShareListingTest, TwoHundredFiftyFilesComeInThreeBatches) {
  const ShareListing listing = Walk(WithFiles(MakeShare("Many"), NumberedFiles("many", 250)));
  const std::vector<FileEntry> entries = Links(listing);
  ASSERT_EQ(entries.size(), 250u);
  std::set<std::string> links;
  for (const FileEntry& entry : entries) links.insert(entry.dlink);
  EXPECT_EQ(links.size(), 250u);
  EXPECT_EQ(entries.back().file_name, "many-250.bin");
  const auto batches = RequestsTo(harness_.AcceptedRequests(), "/api/sharedownload");
  ASSERT_EQ(batches.size(), 3u);
  // 100, 100 and 50 ids: the encoded commas between them tell.
  const auto commas = [](const std::string& body) {
    std::size_t count = 0;
    for (std::size_t at = body.find("%2C"); at != std::string::npos; at = body.find("%2C", at + 1)) ++count;
    return count;
  };
  // n ids in a batch are separated by n − 1 encoded commas.
  EXPECT_EQ(commas(batches[0].body), 99u);
  EXPECT_EQ(commas(batches[1].body), 99u);
  EXPECT_EQ(commas(batches[2].body), 49u);
}

// Four folders are counted: big, hundred, empty and inner. big holds 149 files plus inner, 150
// entries, so it takes two pages. hundred fills exactly one page, so a second, empty page must
// still be asked for. Listing goes level by level, so inner comes last. dir carries the sharer
// folder, while share paths start at the share.
TEST_P(ShareListingTest, NestedFoldersArePagedAndPathsComeFromNames) {
  ShareSetup share = MakeShare("Nested");
  share.sharerFolder = "/sharer root";
  SharedFolder inner = Folder("inner", {{"deep.txt", 5, ""}});
  // 150 entries in one folder: two pages. Exactly 100 in another: an empty second page.
  share.folders = {Folder("big", NumberedFiles("big", 149), {inner}),
                   Folder("hundred", NumberedFiles("h", 100)), Folder("empty")};
  share.files = {{"top.txt", 3, ""}};
  const ShareListing listing = Walk(share);
  EXPECT_EQ(listing.folderCount, 4u);
  EXPECT_TRUE(listing.failedFolders.empty());
  EXPECT_FALSE(listing.countLimitReached);
  const std::vector<FileEntry> entries = Links(listing);
  ASSERT_EQ(entries.size(), 1u + 149u + 100u + 1u);
  const std::vector<std::string> paths = SharePaths(entries);
  EXPECT_EQ(paths.front(), "top.txt");
  EXPECT_EQ(paths[1], "big/big-001.bin");
  EXPECT_EQ(paths.back(), "big/inner/deep.txt");
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), paths.size());

  const auto lists = RequestsTo(harness_.AcceptedRequests(), "/share/list");
  std::vector<std::string> asked;
  for (const LoggedRequest& request : lists) {
    // dir is percent-decoded before comparing, and page is taken raw.
    const auto query = share_service::SplitFields(request.target.substr(request.target.find('?') + 1));
    asked.push_back(share_service::PercentDecode(*share_service::RawField(query, "dir")) + " " +
                    *share_service::RawField(query, "page"));
    // Every listing names the share link as its Referer.
    EXPECT_EQ(request.Header("Referer"), link_);
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"/sharer root/big 1", "/sharer root/big 2",
                                             "/sharer root/hundred 1", "/sharer root/hundred 2",
                                             "/sharer root/empty 1", "/sharer root/big/inner 1"}));
}

// With pagesOverlap the service repeats entries on the next page, yet the 150 files must appear
// once each.
TEST_P(ShareListingTest, EntryRepeatedOnTheNextPageIsTakenOnce) {
  ShareSetup share = MakeShare("Shifting");
  SharedFolder shifting = Folder("shifting", NumberedFiles("s", 150));
  shifting.pagesOverlap = true;
  share.folders = {shifting};
  const std::vector<FileEntry> entries = Links(Walk(share));
  const std::vector<std::string> paths = SharePaths(entries);
  EXPECT_EQ(paths.size(), 150u);
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), paths.size());
}

// The failed folder loses its files, and its subfolder is never seen. Only "broken" is named, and
// "fine" is kept whole.
TEST_P(ShareListingTest, FailedFolderIsNamedAndTheRestKept) {
  ShareSetup share = MakeShare("Failing");
  SharedFolder broken =
      Folder("broken", {{"lost.txt", 1, ""}}, {Folder("below", {{"also-lost.txt", 1, ""}})});
  broken.listErrno = -9;
  share.folders = {broken, Folder("fine", {{"kept.txt", 2, ""}})};
  const ShareListing listing = Walk(share);
  EXPECT_EQ(listing.failedFolders, std::vector<Text>{"broken"});
  const std::vector<FileEntry> entries = Links(listing);
  EXPECT_EQ(SharePaths(entries), std::vector<std::string>{"fine/kept.txt"});
}

// About 1.2 million bytes of names in one reply. Only that folder fails, and the next folder is
// still listed.
TEST_P(ShareListingTest, ListingReplyPastItsLimitFailsItsFolderOnly) {
  ShareSetup share = MakeShare("Bloated");
  std::vector<SharedFile> longNames;
  for (int i = 0; i < 100; ++i) longNames.push_back({std::to_string(i) + std::string(12000, 'n'), 1, ""});
  share.folders = {Folder("bloated", longNames), Folder("fine", {{"kept.txt", 1, ""}})};
  const ShareListing listing = Walk(share);
  EXPECT_EQ(listing.failedFolders, std::vector<Text>{"bloated"});
  ASSERT_EQ(listing.files.size(), 1u);
  EXPECT_EQ(listing.files[0].name, "kept.txt");
}

// The page carries its file list in object form, and the result must match what the array form
// gives.
TEST_P(ShareListingTest, ObjectFormOfThePageFileListIsRead) {
  ShareSetup share = MakeShare("ObjectList");
  share.pageList = PageListForm::Object;
  share.folders = {Folder("docs", {{"a.txt", 1, ""}})};
  share.files = {{"b.txt", 2, ""}};
  const std::vector<FileEntry> entries = Links(Walk(share));
  EXPECT_EQ(SharePaths(entries), (std::vector<std::string>{"b.txt", "docs/a.txt"}));
}

// 120 files fill two pages, plus one page for "two", giving three listings. Each must carry the
// BDCLND cookie the service issued for the password.
TEST_P(ShareListingTest, ProtectedShareSendsItsCookieOnEveryListing) {
  ShareSetup share = MakeShare("LockedTree", "ab12");
  share.folders = {Folder("one", NumberedFiles("x", 120), {Folder("two", {{"y.txt", 1, ""}})})};
  const ShareListing listing = Walk(share, Text("ab12"));
  EXPECT_EQ(Links(listing).size(), 121u);
  const auto lists = RequestsTo(harness_.AcceptedRequests(), "/share/list");
  ASSERT_EQ(lists.size(), 3u);
  const std::string bdclnd = harness_.service.Bdclnd("LockedTree");
  for (const LoggedRequest& request : lists)
    EXPECT_NE(request.Header("Cookie").find("BDCLND=" + bdclnd), std::string::npos) << request.target;
}

// The second batch first fails with -20 and leaves its vector empty. After FetchCaptcha, the same
// batch with the service's answer succeeds.
TEST_P(ShareListingTest, CaptchaOnTheSecondBatchIsAnsweredForThatBatch) {
  ShareSetup share = WithFiles(MakeShare("LateCaptcha"), NumberedFiles("c", 150));
  share.captchaFromBatch = 2;
  const ShareListing listing = Walk(share);
  const std::span<const ListedFile> files(listing.files);
  std::vector<FileEntry> first, second;
  ASSERT_EQ(RequestFileLinks(resolver_, files.first(100), std::nullopt, first), 0);
  ASSERT_EQ(RequestFileLinks(resolver_, files.subspan(100), std::nullopt, second), -20);
  EXPECT_TRUE(second.empty());
  ASSERT_FALSE(resolver_.FetchCaptcha().empty());
  ASSERT_EQ(
      RequestFileLinks(resolver_, files.subspan(100), Text(harness_.service.LastCaptchaAnswer()), second), 0);
  EXPECT_EQ(first.size() + second.size(), 150u);
  EXPECT_EQ(second.back().share_path, "c-150.bin");
}

INSTANTIATE_TEST_SUITE_P(Transports, ShareListingTest, ::testing::ValuesIn(kTransports),
                         [](const auto& info) { return std::string(info.param.name); });

// The limits of a walk, over one transport: the requests are many.
class ShareLimitTest : public ShareListingTest {};

// d0 holds f1.txt, d(k) holds f(k+1).txt, and d(kMax+2) holds last.txt. Only d0 to d(kMax−1) are
// listed, giving kMax files ending with f<kMax>.txt. Exactly one folder, d<kMax>, is named too
// deep, because nothing below it is ever seen.
TEST_P(ShareLimitTest, FoldersDeeperThanTheLimitAreLeftOutAndNamed) {
  // A chain of folders, one file in each: level k holds "f<k>.txt" k levels below the top.
  SharedFolder chain = Folder("d" + std::to_string(kMaxFolderDepth + 2), {{"last.txt", 1, ""}});
  for (int level = kMaxFolderDepth + 1; level >= 0; --level)
    chain = Folder("d" + std::to_string(level), {{"f" + std::to_string(level + 1) + ".txt", 1, ""}}, {chain});
  ShareSetup share = MakeShare("Deep");
  share.folders = {chain};
  const ShareListing listing = Walk(share);
  ASSERT_EQ(listing.files.size(), static_cast<std::size_t>(kMaxFolderDepth));
  EXPECT_EQ(TextToUtf8(listing.files.back().name), "f" + std::to_string(kMaxFolderDepth) + ".txt");
  ASSERT_EQ(listing.tooDeepFolders.size(), 1u);
  EXPECT_TRUE(listing.tooDeepFolders[0].ends_with("/d" + std::to_string(kMaxFolderDepth)));
  EXPECT_FALSE(listing.countLimitReached);
}

// Listing stops at kMaxShareFiles files and sets the flag. "never-listed" must never be asked for,
// so the walk stops rather than skipping.
TEST_P(ShareLimitTest, FilesPastTheCountLimitAreLeftOut) {
  ShareSetup share = MakeShare("Huge");
  share.folders = {Folder("all", NumberedFiles("n", static_cast<int>(kMaxShareFiles) + 50)),
                   Folder("never-listed", {{"z.txt", 1, ""}})};
  const ShareListing listing = Walk(share);
  EXPECT_EQ(listing.files.size(), kMaxShareFiles);
  EXPECT_TRUE(listing.countLimitReached);
  for (const LoggedRequest& request : RequestsTo(harness_.AcceptedRequests(), "/share/list"))
    EXPECT_EQ(request.target.find("never-listed"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Http, ShareLimitTest, ::testing::Values(kTransports[0]),
                         [](const auto& info) { return std::string(info.param.name); });

// Folder names a browser has to encode, each listed with its dir as encodeURIComponent writes it.
struct HostileNameRow {
  const char* label;
  std::string name;
};

void PrintTo(const HostileNameRow& row, std::ostream* os) {
  *os << row.label;
}

// "Percent" holds a literal "%25" that must survive undecoded. Control characters, quotes and a
// character beyond the basic plane must also round-trip.
const HostileNameRow kHostileNames[] = {
    {"DotDot", ".."},
    {"Blanks", " a b "},
    {"FormSyntax", "a&b=c?d#e+f"},
    {"Percent", "100%25 %zz"},
    {"Unreserved", "-_.!~*'()"},
    {"Chinese", "\xe8\xb5\x84\xe6\x96\x99"},             // 资料
    {"BeyondTheBasicPlane", "\xf0\x9f\x93\x81 folder"},  // 📁
    {"Quotes", "\"quoted\" \\back\\"},
    {"ControlCharacters", "tab\tnew\nline\x01"},
};

class HostileFolderNameTest : public ::testing::TestWithParam<HostileNameRow> {
 protected:
  void SetUp() override { ASSERT_TRUE(harness_.Start(false)); }
  ~HostileFolderNameTest() override { test::ExpectNoRejection(harness_.service); }

  ServiceHarness harness_;
};

// The service rejects a dir encoded differently, which the destructor checks, and folderPath must
// equal the name exactly.
TEST_P(HostileFolderNameTest, FolderIsListedAndItsPathKeepsTheName) {
  ShareSetup share = MakeShare("Hostile");
  share.sharerFolder = "/root";
  share.folders = {Folder(GetParam().name, {{"inside.txt", 1, ""}})};
  const std::string link = harness_.AddShare(share);
  ShareResolver resolver;
  ASSERT_TRUE(resolver.LoadShare(link));
  const ShareListing listing = ListShare(resolver, link);
  EXPECT_TRUE(listing.failedFolders.empty());
  ASSERT_EQ(listing.files.size(), 1u);
  EXPECT_EQ(listing.files[0].folderPath, Utf8ToText(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Names, HostileFolderNameTest, ::testing::ValuesIn(kHostileNames),
                         [](const auto& info) { return std::string(info.param.label); });

// The one resolve sequence on whole shares: every file, one captcha turn per request that wants one.
class WholeShareSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(harness_.Start(false)); }
  ~WholeShareSequenceTest() override { test::ExpectNoRejection(harness_.service); }

  // Answers each captcha from `answers_` ("right": the service's own answer), nothing once they run out.
  ResolveOutcome Resolve(ShareSetup setup, const std::string& password = "") {
    const std::string link = harness_.AddShare(std::move(setup));
    const ResolveCallbacks callbacks{
        [this](const Bytes& image) -> std::optional<Text> {
          ++turns_;
          EXPECT_FALSE(image.empty());
          if (answers_.empty()) return std::nullopt;
          const std::string answer = answers_.front();
          answers_.erase(answers_.begin());
          return answer == "right" ? Text(harness_.service.LastCaptchaAnswer()) : Text(answer);
        },
        [this](ResolveStage stage) { stages_.push_back(stage); },
    };
    return ResolveShare(resolver_, link, password, callbacks);
  }

  static std::vector<std::string> Paths(const ResolveOutcome& outcome) {
    std::vector<std::string> paths;
    for (const ShareFile& file : outcome.files) paths.push_back(TextToUtf8(file.entry.share_path));
    return paths;
  }

  ServiceHarness harness_;
  ShareResolver resolver_;
  std::vector<std::string> answers_;
  std::vector<ResolveStage> stages_;
  int turns_ = 0;
};

// A one-file share is resolved with only a page and a download request. No listing stage is
// reported.
TEST_F(WholeShareSequenceTest, ShareOfOneFileRunsAsAlways) {
  const ResolveOutcome outcome = Resolve(WithFiles(MakeShare("One"), {{"report.pdf", 7, ""}}));
  ASSERT_TRUE(outcome.Complete());
  ASSERT_EQ(outcome.files.size(), 1u);
  EXPECT_EQ(outcome.entry.file_name, "report.pdf");
  EXPECT_EQ(outcome.fileId, harness_.service.Facts("One")->fsId);
  EXPECT_EQ(stages_, (std::vector<ResolveStage>{ResolveStage::LoadingPage, ResolveStage::RequestingLink}));
  const auto requests = harness_.AcceptedRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/api/sharedownload");
}

// Two folders (docs and sub), four distinct file ids, and a single ListingFolders stage for the
// whole walk.
TEST_F(WholeShareSequenceTest, EveryFileWithItsIdAndPath) {
  ShareSetup share = MakeShare("Tree");
  share.folders = {Folder("docs", {{"a.txt", 1, ""}, {"b.txt", 2, ""}}, {Folder("sub", {{"c.txt", 3, ""}})})};
  share.files = {{"top.txt", 4, ""}};
  const ResolveOutcome outcome = Resolve(share);
  ASSERT_TRUE(outcome.Complete());
  EXPECT_EQ(Paths(outcome),
            (std::vector<std::string>{"top.txt", "docs/a.txt", "docs/b.txt", "docs/sub/c.txt"}));
  EXPECT_EQ(outcome.folderCount, 2u);
  std::set<std::string> ids;
  for (const ShareFile& file : outcome.files) ids.insert(file.fileId);
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(std::count(stages_.begin(), stages_.end(), ResolveStage::ListingFolders), 1);
}

// 250 files make three batches, and the second and third both want a captcha, so there are two
// turns.
TEST_F(WholeShareSequenceTest, EveryRequestThatWantsACaptchaGetsItsTurn) {
  ShareSetup share = WithFiles(MakeShare("Turns"), NumberedFiles("t", 250));
  share.captchaFromBatch = 2;
  answers_ = {"right", "right"};
  const ResolveOutcome outcome = Resolve(share);
  EXPECT_EQ(turns_, 2);
  ASSERT_TRUE(outcome.Complete());
  ASSERT_EQ(outcome.files.size(), 250u);
  EXPECT_EQ(outcome.files[249].entry.share_path, "t-250.bin");
}

// The wrong first answer fails batch two, files 101 to 200, as CaptchaWrong. Batch three is
// answered right, giving 100 + 50 = 150 files.
TEST_F(WholeShareSequenceTest, WrongCaptchaAnswerFailsOnlyItsRequest) {
  ShareSetup share = WithFiles(MakeShare("WrongTurn"), NumberedFiles("w", 250));
  share.captchaFromBatch = 2;
  answers_ = {"zzzz", "right"};
  const ResolveOutcome outcome = Resolve(share);
  ASSERT_TRUE(outcome.Resolved());
  EXPECT_EQ(outcome.files.size(), 150u);
  ASSERT_EQ(outcome.failedFiles.size(), 1u);
  EXPECT_EQ(outcome.failedFiles[0].failure, ResolveFailure::CaptchaWrong);
  ASSERT_EQ(outcome.failedFiles[0].sharePaths.size(), 100u);
  EXPECT_EQ(outcome.failedFiles[0].sharePaths.front(), "w-101.bin");
  EXPECT_EQ(outcome.files.back().entry.share_path, "w-250.bin");
}

// The first captcha turn gets no answer, so the run is cancelled. The 100 files already resolved
// are kept, the 150 remaining are named in one group, and only two download requests go out.
TEST_F(WholeShareSequenceTest, CaptchaWithoutAnswerKeepsWhatCameAndNamesTheRest) {
  ShareSetup share = WithFiles(MakeShare("NoTurn"), NumberedFiles("n", 250));
  share.captchaFromBatch = 2;
  const ResolveOutcome outcome = Resolve(share);
  EXPECT_EQ(turns_, 1);
  ASSERT_TRUE(outcome.Resolved());
  EXPECT_EQ(outcome.files.size(), 100u);
  ASSERT_EQ(outcome.failedFiles.size(), 1u);
  EXPECT_EQ(outcome.failedFiles[0].failure, ResolveFailure::Cancelled);
  EXPECT_EQ(outcome.failedFiles[0].sharePaths.size(), 150u);
  EXPECT_EQ(RequestsTo(harness_.AcceptedRequests(), "/api/sharedownload").size(), 2u);
}

// The reply lists no links, so the whole run fails with NoDownloadLink and both paths are named in
// one group.
TEST_F(WholeShareSequenceTest, FilesTheReplyListsWithoutLinksAreNamed) {
  ShareSetup share = MakeShare("NoLinks");
  share.reply = share_service::ReplyKind::EmptyList;
  share.folders = {Folder("f", {{"a.txt", 1, ""}, {"b.txt", 1, ""}})};
  const ResolveOutcome outcome = Resolve(share);
  EXPECT_EQ(outcome.failure, ResolveFailure::NoDownloadLink);
  ASSERT_EQ(outcome.failedFiles.size(), 1u);
  EXPECT_EQ(outcome.failedFiles[0].sharePaths, (std::vector<Text>{"f/a.txt", "f/b.txt"}));
}

TEST_F(WholeShareSequenceTest, FailedFolderIsNamedBesideTheFilesThatCame) {
  ShareSetup share = MakeShare("HalfBroken");
  SharedFolder broken = Folder("broken", {{"lost.txt", 1, ""}});
  broken.listErrno = 2;
  share.folders = {broken, Folder("fine", {{"kept.txt", 1, ""}})};
  const ResolveOutcome outcome = Resolve(share);
  ASSERT_TRUE(outcome.Resolved());
  EXPECT_FALSE(outcome.Complete());
  EXPECT_EQ(Paths(outcome), std::vector<std::string>{"fine/kept.txt"});
  EXPECT_EQ(outcome.failedFolders, std::vector<Text>{"broken"});
}

// With no file listed anywhere, the run fails with NoFiles before any download request.
TEST_F(WholeShareSequenceTest, ShareOfEmptyOrFailedFoldersHoldsNoFiles) {
  ShareSetup share = MakeShare("Hollow");
  SharedFolder broken = Folder("broken", {{"lost.txt", 1, ""}});
  broken.listErrno = 2;
  share.folders = {Folder("empty"), broken};
  const ResolveOutcome outcome = Resolve(share);
  EXPECT_EQ(outcome.failure, ResolveFailure::NoFiles);
  EXPECT_EQ(outcome.failedFolders, std::vector<Text>{"broken"});
  EXPECT_TRUE(RequestsTo(harness_.AcceptedRequests(), "/api/sharedownload").empty());
}

TEST_F(WholeShareSequenceTest, ProtectedShareWithFoldersResolves) {
  ShareSetup share = MakeShare("LockedTree", "ab12");
  share.folders = {Folder("one", NumberedFiles("x", 120), {Folder("two", {{"y.txt", 1, ""}})})};
  const ResolveOutcome outcome = Resolve(share, "ab12");
  ASSERT_TRUE(outcome.Complete());
  EXPECT_EQ(outcome.files.size(), 121u);
}

// The files come in walk order, so first.files[2] is docs/sub/c.txt. The renewal sends only a page
// and one download request, for that file's stored id.
TEST_F(WholeShareSequenceTest, OneKnownFileIsAskedForWithoutWalkingTheShare) {
  ShareSetup share = MakeShare("Renew");
  share.folders = {Folder("docs", {{"a.txt", 1, ""}}, {Folder("sub", {{"b.txt", 2, ""}, {"c.txt", 3, ""}})})};
  const ResolveOutcome first = Resolve(share);
  ASSERT_EQ(first.files.size(), 3u);
  // Clearing the log makes the request count cover only the renewal.
  harness_.service.ClearLog();
  stages_.clear();

  const ResolveOutcome again =
      ResolveShareFile(resolver_, harness_.origin + "/s/1Renew", "", first.files[2], {});
  ASSERT_TRUE(again.Complete());
  ASSERT_EQ(again.files.size(), 1u);
  EXPECT_EQ(again.files[0].fileId, first.files[2].fileId);
  EXPECT_EQ(again.entry.share_path, "docs/sub/c.txt");
  EXPECT_EQ(again.entry.dlink, first.files[2].entry.dlink);
  const auto requests = harness_.AcceptedRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/api/sharedownload");
  EXPECT_NE(requests[1].body.find("fid_list=%5B" + first.files[2].fileId + "%5D"), std::string::npos);
}

// Ten folders with delayed replies, and an abort as soon as the first listing is seen. The run
// must end cancelled, before all ten listings and before any download request.
TEST_F(WholeShareSequenceTest, AbortWhileFoldersAreListedCancelsTheRun) {
  ShareSetup share = MakeShare("Slow");
  share.delay = std::chrono::milliseconds(300);
  for (int i = 0; i < 10; ++i) share.folders.push_back(Folder("f" + std::to_string(i), {{"x.txt", 1, ""}}));
  const std::string link = harness_.AddShare(share);
  std::thread stopper([this] {
    // The twenty-second bound keeps the thread from spinning forever if no listing ever arrives.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (RequestsTo(harness_.service.Requests(), "/share/list").empty() &&
           std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    resolver_.Abort();
  });
  const ResolveOutcome outcome = ResolveShare(resolver_, link, "", {});
  stopper.join();
  EXPECT_EQ(outcome.failure, ResolveFailure::Cancelled);
  EXPECT_LT(RequestsTo(harness_.service.Requests(), "/share/list").size(), 10u);
  EXPECT_TRUE(RequestsTo(harness_.service.Requests(), "/api/sharedownload").empty());
}

}  // namespace
}  // namespace corvelle
