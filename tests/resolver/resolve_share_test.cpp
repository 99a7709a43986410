// corvelle-resolve on whole shares against the simulated service in-process: one line per file with
// its path inside the share, the folders recreated by --download and handed to aria2, what failed or
// was left out named on standard error.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "json/json_document.h"
#include "resolve_command.h"
#include "resolver/share_listing.h"
#include "row_name.h"
#include "service_fixture.h"
#include "support/aria2_daemon.h"
#include "support/file_bytes.h"
#include "text/encoding.h"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using share_service::SharedFile;
using share_service::SharedFolder;
using share_service::ShareSetup;
using testing::Md5Hex;
using testing::ReadWholeFile;

// Upper bound for each aria2 download to reach its end state in Aria2KeepsTheFolders: thirty
// seconds.
constexpr auto kAria2Limit = std::chrono::milliseconds(30000);

// Builds a SharedFolder from a name, files and subfolders, with its fourth member set to zero.
SharedFolder Folder(std::string name, std::vector<SharedFile> files = {},
                    std::vector<SharedFolder> folders = {}) {
  return SharedFolder{std::move(name), std::move(files), std::move(folders), 0};
}

// A share with a folder of three files and a subfolder, and a file at the top level.
ShareSetup Tree(std::string surl) {
  // Five files in all: top.txt at the top level, a.txt to c.txt in docs, and d.txt in docs/sub.
  // Sizes differ, so a mix-up between files shows.
  ShareSetup share = MakeShare(std::move(surl));
  share.sharerFolder = "/my shares";
  share.folders = {Folder("docs", {{"a.txt", 1000, ""}, {"b.txt", 2000, ""}, {"c.txt", 3000, ""}},
                          {Folder("sub", {{"d.txt", 4000, ""}})})};
  share.files = {{"top.txt", 500, ""}};
  return share;
}

// The first field of every line.

std::vector<std::string> FirstFields(const std::string& text) {
  std::vector<std::string> first;
  for (const auto& line : SplitLines(text)) first.push_back(line.at(0));
  return first;
}

// Every regular file below `folder`, relative to it.
std::set<std::string> FilesBelow(const fs::path& folder) {
  std::set<std::string> files;
  // The overload without an error_code throws if the folder was never created, which fails the
  // calling test.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Paths are relative to the folder: downloads/docs/sub/d.txt becomes "docs/sub/d.txt". That
    // makes them directly comparable with share paths.
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).string());
  }
  return files;
}

class ResolveShareTest : public ::testing::Test {
 protected:
  // The service runs over plain HTTP. downloads_ is only a path here, and nothing in SetUp creates
  // it.
  void SetUp() override {
    ASSERT_TRUE(harness_.Start(false));
    std::string pattern = (fs::temp_directory_path() / "corvelle-share-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX inside the buffer itself, so afterwards pattern names
    // the new directory.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    downloads_ = root_ / "downloads";
  }
  // The rejection check runs first so a protocol fault is reported. Removal errors are then
  // ignored so cleanup cannot fail a test.
  void TearDown() override {
    test::ExpectNoRejection(harness_.service);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Both streams are emptied first, so a test only ever sees the output of its latest call.
  int Command(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    // The prompt ignores what it is given. It counts the turn and answers with whatever captcha
    // answer the service last handed out.
    const CaptchaPrompt prompt = [this](const std::string&) -> std::optional<std::string> {
      ++captchas_;
      return harness_.service.LastCaptchaAnswer();
    };
    return RunResolveCommand(args, prompt, out_, err_);
  }

  ServiceHarness harness_;
  fs::path root_;
  fs::path downloads_;
  std::ostringstream out_, err_;
  int captchas_ = 0;
};

// Top-level files come before folder contents, and a folder's own files before those of its
// subfolder.
TEST_F(ResolveShareTest, OneLinePerFileStartingWithItsPathInsideTheShare) {
  const std::string link = harness_.AddShare(Tree("Tree"));
  ASSERT_EQ(Command({link}), kResolveAllResolved) << err_.str();
  EXPECT_EQ(FirstFields(out_.str()), (std::vector<std::string>{"top.txt", "docs/a.txt", "docs/b.txt",
                                                               "docs/c.txt", "docs/sub/d.txt"}));
  EXPECT_EQ(err_.str(), "");
}

// JSON output keeps the per-file members (name, size, link, md5) and adds share_path. The md5 is
// expected to be 32 characters long.
TEST_F(ResolveShareTest, JsonKeepsTheMembersAndAddsTheSharePath) {
  const std::string link = harness_.AddShare(Tree("Tree"));
  ASSERT_EQ(Command({"--json", link}), kResolveAllResolved) << err_.str();
  JsonDocument written;
  ASSERT_TRUE(written.Load(out_.str(), true, true));
  ASSERT_EQ(written.GetCount(), 5);
  EXPECT_EQ(written.GetString("[0].share_path"), "top.txt");
  EXPECT_EQ(written.GetString("[4].share_path"), "docs/sub/d.txt");
  EXPECT_EQ(written.GetString("[4].name"), "d.txt");
  EXPECT_EQ(written.GetInteger("[4].size"), 4000);
  EXPECT_FALSE(written.GetString("[4].link").empty());
  EXPECT_EQ(written.GetString("[4].md5").size(), 32u);
}

// With --download each line has six fields. Field 4 is the saved file's path, which must equal the
// folder joined with the share path. Field 2 is the md5, checked against the bytes on disk, and
// field 5 reads "verified".
TEST_F(ResolveShareTest, DownloadRecreatesTheFoldersInsideTheFolder) {
  const std::string link = harness_.AddShare(Tree("Tree"));
  ASSERT_EQ(Command({"--download", downloads_.string(), link}), kResolveAllResolved) << err_.str();
  EXPECT_EQ(FilesBelow(downloads_),
            (std::set<std::string>{"top.txt", "docs/a.txt", "docs/b.txt", "docs/c.txt", "docs/sub/d.txt"}));
  for (const auto& line : SplitLines(out_.str())) {
    ASSERT_EQ(line.size(), 6u);
    EXPECT_EQ(fs::path(line[4]), downloads_ / line[0]);
    EXPECT_EQ(Md5Hex(ReadWholeFile(line[4])), line[2]);
    EXPECT_EQ(line[5], "verified");
  }
}

// A nonzero listErrno makes the service fail the listing of docs/sub. The four files outside it
// still print, the exit code is kResolveSomeFailed, and the folder is named in quotes on standard
// error.
TEST_F(ResolveShareTest, FailedFolderIsNamedTheRestPrintedAndTheExitIsOne) {
  ShareSetup share = Tree("Broken");
  share.folders[0].folders[0].listErrno = -7;
  const std::string link = harness_.AddShare(share);
  EXPECT_EQ(Command({link}), kResolveSomeFailed);
  EXPECT_EQ(FirstFields(out_.str()),
            (std::vector<std::string>{"top.txt", "docs/a.txt", "docs/b.txt", "docs/c.txt"}));
  EXPECT_NE(err_.str().find("\"docs/sub\""), std::string::npos) << err_.str();
}

// The failed folder comes first as its own element, with error "folder-failed" and a message
// naming docs/sub. That is why there are five elements, with docs/c.txt at index 4.
TEST_F(ResolveShareTest, JsonNamesTheFailedFolderBesideTheFiles) {
  ShareSetup share = Tree("BrokenJson");
  share.folders[0].folders[0].listErrno = -7;
  const std::string link = harness_.AddShare(share);
  EXPECT_EQ(Command({"--json", link}), kResolveSomeFailed);
  JsonDocument written;
  ASSERT_TRUE(written.Load(out_.str(), true, true)) << out_.str();
  ASSERT_EQ(written.GetCount(), 5);
  EXPECT_EQ(written.GetString("[0].error"), "folder-failed");
  EXPECT_NE(written.GetString("[0].message").find("docs/sub"), std::string::npos);
  EXPECT_EQ(written.GetString("[4].share_path"), "docs/c.txt");
}

// The loop nests folders d0 to dK, where K is kMaxFolderDepth, each holding f.txt, with "last"
// innermost. Only d0 to d(K-1) are listed, which gives K lines. With K = 3: d0, d1 and d2 give
// three lines, while d3, last and never.txt are left out and reported as "left out".
TEST_F(ResolveShareTest, LimitsAreNamedOnStandardError) {
  SharedFolder chain = Folder("last", {{"never.txt", 1, ""}});
  for (int level = kMaxFolderDepth; level >= 0; --level)
    chain = Folder("d" + std::to_string(level), {{"f.txt", 1, ""}}, {chain});
  ShareSetup share = MakeShare("Deep");
  share.folders = {chain};
  const std::string link = harness_.AddShare(share);
  EXPECT_EQ(Command({link}), kResolveSomeFailed);
  EXPECT_EQ(SplitLines(out_.str()).size(), static_cast<std::size_t>(kMaxFolderDepth));
  EXPECT_NE(err_.str().find("left out"), std::string::npos) << err_.str();
}

// 150 files need two link requests, and only the second wants a captcha. The prompt must be asked
// exactly once, and all 150 files still print.
TEST_F(ResolveShareTest, CaptchaOnTheSecondBatchIsAskedOnce) {
  ShareSetup share = MakeShare("Batches");
  for (int i = 0; i < 150; ++i) share.files.push_back({"f" + std::to_string(i) + ".bin", i + 1, ""});
  share.captchaFromBatch = 2;
  const std::string link = harness_.AddShare(share);
  ASSERT_EQ(Command({link}), kResolveAllResolved) << err_.str();
  EXPECT_EQ(captchas_, 1);
  EXPECT_EQ(SplitLines(out_.str()).size(), 150u);
}

// Folder names that must not lead a download anywhere but inside the folder.
struct HostileTreeRow {
  const char* name;
  // Top-level folders of the share. Row names are hostile folder names such as "..", "/" or "" and
  // a file name with "../".
  std::vector<SharedFolder> folders;
};

void PrintTo(const HostileTreeRow& row, std::ostream* os) {
  *os << row.name;
}

const HostileTreeRow kHostileTrees[] = {
    {"ParentSteps", {Folder("..", {{"x.txt", 10, ""}}, {Folder("..", {{"y.txt", 11, ""}})})}},
    {"Dot", {Folder(".", {{"x.txt", 10, ""}})}},
    {"Slash", {Folder("/", {{"x.txt", 10, ""}})}},
    {"Empty", {Folder("", {{"x.txt", 10, ""}})}},
    {"AbsoluteLooking", {Folder("/etc", {{"passwd", 10, ""}})}},
    {"Backslashes", {Folder("..\\..\\up", {{"x.txt", 10, ""}})}},
    {"CaseTwins", {Folder("Docs", {{"x.txt", 10, ""}}), Folder("docs", {{"x.txt", 11, ""}})}},
    {"HostileFileName", {Folder("ok", {{"../../escape.txt", 10, ""}})}},
};

// Reuses the base fixture, so each row gets its own service and temporary root.
class ResolveHostileTreeTest : public ResolveShareTest,
                               public ::testing::WithParamInterface<HostileTreeRow> {};

TEST_P(ResolveHostileTreeTest, EveryFileLandsInsideTheFolder) {
  ShareSetup share = MakeShare("Hostile");
  share.folders = GetParam().folders;
  const std::string link = harness_.AddShare(share);
  ASSERT_EQ(Command({"--download", downloads_.string(), link}), kResolveAllResolved) << err_.str();
  const auto lines = SplitLines(out_.str());
  // Every file saved, each its own, and nothing beside the download folder.
  std::set<std::string> saved;
  for (const auto& line : lines) {
    ASSERT_EQ(line.size(), 6u);
    // weakly_canonical folds ".." steps even where the path does not exist yet. A saved path that
    // climbs out of the folder therefore shows up in the prefix check.
    const fs::path path = fs::weakly_canonical(line[4]);
    // The trailing "/" keeps a sibling such as "downloads2" from passing as inside the folder.
    EXPECT_TRUE(path.string().starts_with(fs::weakly_canonical(downloads_).string() + "/")) << path;
    // Paths go into a set, so two lines naming the same file, as CaseTwins could produce, leave
    // fewer entries than files.
    saved.insert(path.string());
  }
  std::size_t files = 0;
  // Counts each top folder's files plus those of its first subfolder. ParentSteps has one
  // subfolder, so it gives 1 + 1 = 2.
  for (const SharedFolder& folder : GetParam().folders)
    files += folder.files.size() + (folder.folders.empty() ? 0 : folder.folders[0].files.size());
  EXPECT_EQ(saved.size(), files);
  // The count on disk must match too, so no file may have overwritten another.
  EXPECT_EQ(FilesBelow(downloads_).size(), files);
  // root_ must hold only the downloads folder. A file written one level above it would add a
  // second entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, ResolveHostileTreeTest, ::testing::ValuesIn(kHostileTrees), RowName());

// The same fixture with an aria2 daemon started. SetUp fails the test if the daemon is not
// running.
class ResolveShareAria2Test : public ResolveShareTest {
 protected:
  void SetUp() override {
    ResolveShareTest::SetUp();
    ASSERT_TRUE(aria2_.Running());
  }

  // The secret must match the --aria2-secret value the test passes on the command line.
  testing::Aria2Daemon aria2_{"s3cret"};
};

// With --aria2, lines have five fields. Field 4 is what WaitForEnd is given, and each file must
// end "complete" under the daemon's folder at its share path with the listed md5.
TEST_F(ResolveShareAria2Test, Aria2KeepsTheFolders) {
  const std::string link = harness_.AddShare(Tree("Aria"));
  ASSERT_EQ(Command({"--aria2", aria2_.RpcUrl(), "--aria2-secret", "s3cret", link}), kResolveAllResolved)
      << err_.str();
  const auto lines = SplitLines(out_.str());
  ASSERT_EQ(lines.size(), 5u);
  for (const auto& line : lines) {
    ASSERT_EQ(line.size(), 5u);
    EXPECT_EQ(aria2_.WaitForEnd(line[4], kAria2Limit), "complete") << line[0];
    EXPECT_EQ(Md5Hex(ReadWholeFile(aria2_.Folder() / line[0])), line[2]) << line[0];
  }
}

}  // namespace
}  // namespace corvelle
