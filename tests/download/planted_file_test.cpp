// Files that were there before the engine came: names planted beside a download are never followed,
// emptied or removed, a finished file is known again without an MD5, and checking a large one stops
// on a cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "download/detail/finished_mark.h"
#include "download/download_engine.h"
#include "download_fixture.h"
#include "flaky_file_server.h"
#include "row_name.h"

namespace corvelle {
namespace {

using testing::FlakyFileServer;
using testing::ReadWholeFile;
namespace fs = std::filesystem;

// Kept as a 64-bit constant so that sizes such as 2 * kMiB are computed in std::int64_t.
constexpr std::int64_t kMiB = 1 << 20;

// What sits beside the download: at the name the control file's temporary copy once had, or at the
// lock file's name.
enum class Planted { Symlink, RegularFile };

// One planted case: name labels the row in test output, planted says what kind of entry is made,
// and at is that entry's name inside the download folder.
struct PlantedRow {
  std::string name;
  Planted planted;
  std::string at;
};

// GoogleTest calls PrintTo to show a parameter in its messages; only the row's name is printed.
void PrintTo(const PlantedRow& row, std::ostream* out) {
  *out << row.name;
}

class PlantedTemporaryTest : public ::testing::TestWithParam<PlantedRow> {};

// The planted symlink points at victim.txt, so a write or truncation that followed the link would
// change victim.txt away from "precious"; a regular file at the name must keep its own text;
// either way the run must still end Verified.
TEST_P(PlantedTemporaryTest, ThePlantedFileIsUntouched) {
  const std::string content = testing::RandomBytes(2 * kMiB, 50);
  FlakyFileServer server(content, {});
  testing::TempFolder folder;
  const fs::path victim = folder.Path() / "victim.txt";
  testing::WriteWholeFile(victim, "precious");
  const fs::path planted = folder.Path() / GetParam().at;
  if (GetParam().planted == Planted::Symlink) {
    fs::create_symlink(victim, planted);
  } else {
    testing::WriteWholeFile(planted, "somebody's file");
  }
  DownloadEngine engine;
  const DownloadResult result =
      engine.Run(testing::MakeJob(server.Url(), folder.Path(), "file.bin", content, 2));
  EXPECT_EQ(result.outcome, DownloadOutcome::Verified) << result.reason;
  EXPECT_EQ(ReadWholeFile(victim), "precious");
  if (GetParam().planted == Planted::Symlink) {
    ASSERT_TRUE(fs::is_symlink(planted));
    EXPECT_EQ(fs::read_symlink(planted), victim);
  } else {
    EXPECT_EQ(ReadWholeFile(planted), "somebody's file");
  }
  // The folder must hold exactly the download, the planted name and the victim: no part, lock or
  // temporary file is left behind, and the plant is not removed. Sorting keeps the expected list
  // ordered whatever name a row plants.
  std::vector<std::string> expected{"file.bin", GetParam().at, "victim.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(testing::FolderNames(folder.Path()), expected);
}

// Three rows: a link and a regular file at the temporary name, and a regular file at the lock
// name.
INSTANTIATE_TEST_SUITE_P(Plants, PlantedTemporaryTest,
                         ::testing::ValuesIn(std::vector<PlantedRow>{
                             {"Symlink", Planted::Symlink, "file.bin.part.json.tmp"},
                             {"RegularFile", Planted::RegularFile, "file.bin.part.json.tmp"},
                             {"RegularFileAtTheLock", Planted::RegularFile, "file.bin.part.lock"},
                         }),
                         RowName());

// Takes the job by value and clears its MD5, so the engine has nothing to check against; the tests
// below expect NotVerified from such a job.
DownloadJob WithoutMd5(DownloadJob job) {
  job.expectedMd5 = "";
  return job;
}

// Where the finished file keeps its mark: in its extended attribute, or, on a file system without
// them, in the record beside it.
struct MarkRow {
  std::string name;
  // True runs with extended attributes; false makes SetUp turn them off, so the mark goes to a
  // record file.
  bool attributes;
};

void PrintTo(const MarkRow& row, std::ostream* out) {
  *out << row.name;
}

class FinishedWithoutMd5Test : public ::testing::TestWithParam<MarkRow> {
 protected:
  void SetUp() override {
    // Only rows without attributes construct the object, and it stays in the optional until the
    // fixture is destroyed, so attributes stay off for that whole test.
    if (!GetParam().attributes) noAttributes_.emplace();
  }
  // The names the folder holds besides downloads: the record, where there is one.
  std::vector<std::string> NamesWith(const std::string& finished) const {
    if (GetParam().attributes) return {finished};
    // The record for "plain.bin" is ".plain.bin.finished", placed first as '.' sorts before
    // letters.
    return {"." + finished + ".finished", finished};
  }

 private:
  std::optional<detail::AttributesUnsupportedForTesting> noAttributes_;
};

// A second run must know the finished file from its mark alone: same path, alreadyPresent, no
// request beyond those counted after the first run, and no copy such as "plain (1).bin".
TEST_P(FinishedWithoutMd5Test, RunningAgainFetchesNothingAndMakesNoCopy) {
  const std::string content = testing::RandomBytes(kMiB, 51);
  FlakyFileServer server(content, {});
  testing::TempFolder folder;
  const DownloadJob job = WithoutMd5(testing::MakeJob(server.Url(), folder.Path(), "plain.bin", content, 2));
  DownloadEngine engine;
  const DownloadResult first = engine.Run(job);
  ASSERT_EQ(first.outcome, DownloadOutcome::NotVerified) << first.reason;
  const int requests = server.Requests();
  const DownloadResult again = engine.Run(job);
  EXPECT_EQ(again.outcome, DownloadOutcome::NotVerified) << again.reason;
  EXPECT_TRUE(again.alreadyPresent);
  EXPECT_EQ(again.path, first.path);
  EXPECT_EQ(server.Requests(), requests);
  EXPECT_EQ(testing::FolderNames(folder.Path()), NamesWith("plain.bin"));
}

// The mark must not vouch for a file whose bytes changed while name and size stayed the same; the
// second run fetches anew into the next free name.
TEST_P(FinishedWithoutMd5Test, AFileChangedSinceIsNotTakenForIt) {
  const std::string content = testing::RandomBytes(kMiB, 52);
  FlakyFileServer server(content, {});
  testing::TempFolder folder;
  const DownloadJob job = WithoutMd5(testing::MakeJob(server.Url(), folder.Path(), "edited.bin", content, 2));
  DownloadEngine engine;
  ASSERT_EQ(engine.Run(job).outcome, DownloadOutcome::NotVerified);
  {
    // Same name, same size, other bytes.
    std::fstream file(folder.Path() / "edited.bin", std::ios::in | std::ios::out | std::ios::binary);
    // Opening for both reading and writing does not truncate, so the file keeps its 1 MiB and only
    // seven bytes from offset 10 change.
    file.seekp(10);
    file.write("changed", 7);
  }
  const DownloadResult again = engine.Run(job);
  EXPECT_EQ(again.outcome, DownloadOutcome::NotVerified) << again.reason;
  EXPECT_FALSE(again.alreadyPresent);
  EXPECT_EQ(again.path, folder.Path() / "edited (1).bin");
}

// The second run fetches the removed file anew; the third must know that new file, and the folder
// may hold no mark or record left from the old one.
TEST_P(FinishedWithoutMd5Test, AFileRemovedAndFetchedAgainIsKnownAgain) {
  const std::string content = testing::RandomBytes(kMiB, 53);
  FlakyFileServer server(content, {});
  testing::TempFolder folder;
  const DownloadJob job = WithoutMd5(testing::MakeJob(server.Url(), folder.Path(), "again.bin", content, 2));
  DownloadEngine engine;
  ASSERT_EQ(engine.Run(job).outcome, DownloadOutcome::NotVerified);
  // Whatever identified the old file must give way to the new one's.
  fs::remove(folder.Path() / "again.bin");
  ASSERT_EQ(engine.Run(job).outcome, DownloadOutcome::NotVerified);
  const DownloadResult third = engine.Run(job);
  EXPECT_TRUE(third.alreadyPresent);
  EXPECT_EQ(testing::FolderNames(folder.Path()), NamesWith("again.bin"));
}

// With attributes off the mark can only be the record. It is moved to "elsewhere" and a symlink
// takes its name; the engine must not read a mark through it, so it fetches into "linked (1).bin"
// and leaves the link in place.
TEST(FinishedRecordTest, ALinkAtTheRecordsNameIsNotFollowed) {
  const std::string content = testing::RandomBytes(kMiB, 54);
  FlakyFileServer server(content, {});
  testing::TempFolder folder;
  const detail::AttributesUnsupportedForTesting noAttributes;
  const DownloadJob job = WithoutMd5(testing::MakeJob(server.Url(), folder.Path(), "linked.bin", content, 2));
  DownloadEngine engine;
  ASSERT_EQ(engine.Run(job).outcome, DownloadOutcome::NotVerified);
  // The true record, reached only through a link: somebody else's word, not ours.
  const fs::path record = folder.Path() / ".linked.bin.finished";
  ASSERT_TRUE(fs::is_regular_file(record));
  fs::rename(record, folder.Path() / "elsewhere");
  fs::create_symlink(folder.Path() / "elsewhere", record);
  const DownloadResult again = engine.Run(job);
  EXPECT_FALSE(again.alreadyPresent);
  EXPECT_EQ(again.path, folder.Path() / "linked (1).bin");
  EXPECT_TRUE(fs::is_symlink(record));
}

// Each test above runs once with the mark in an extended attribute and once in a record file.
INSTANTIATE_TEST_SUITE_P(Marks, FinishedWithoutMd5Test,
                         ::testing::ValuesIn(std::vector<MarkRow>{
                             {"ExtendedAttribute", true},
                             {"RecordBesideTheFile", false},
                         }),
                         RowName());

// Cancel comes before Run, and Run must still end Cancelled having read less than a quarter of a 4
// GiB file of the expected size, so checking an existing file stops on the cancel instead of
// reading to the end.
TEST(CancelWhileCheckingTest, AnExistingLargeFileIsNotReadToTheEnd) {
  testing::TempFolder folder;
  constexpr std::int64_t kLarge = std::int64_t{4} << 30;  // sparse: no disk space needed
  ASSERT_TRUE(testing::MakeSparseFile(folder.Path() / "large.iso", kLarge));
  DownloadJob job = testing::MakeJob("http://127.0.0.1:9/large.iso", folder.Path(), "large.iso", "", 1);
  job.expectedSize = kLarge;
  job.expectedMd5 = "0123456789abcdef0123456789abcdef";
  DownloadEngine engine;
  engine.Cancel();
  const std::int64_t before = testing::BytesReadByThisProcess();
  ASSERT_GE(before, 0);
  const DownloadResult result = engine.Run(job);
  EXPECT_EQ(result.outcome, DownloadOutcome::Cancelled);
  EXPECT_LT(testing::BytesReadByThisProcess() - before, kLarge / 4);
}

}  // namespace
}  // namespace corvelle
