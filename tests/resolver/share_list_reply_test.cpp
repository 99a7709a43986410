// Reading a share's entries out of what the service answers: the page's file list, a folder's
// listing, the links of several files at once, and the folder path as a listing request encodes it.
#include "resolver/detail/share_list_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resolver/detail/share_replies.h"
#include "resolver/detail/uri_component.h"

namespace corvelle::detail {
namespace {

// One encoding case: UTF-16 input and the percent-encoded UTF-8 it must produce.
struct EncodeRow {
  const char* name;
  std::u16string text;
  std::string encoded;
};

void PrintTo(const EncodeRow& row, std::ostream* os) {
  *os << row.name;
}

// Letters, digits and -_.!~*'() stay as they are, and everything else is encoded as UTF-8 bytes. A
// lone surrogate of either kind becomes U+FFFD, encoded %EF%BF%BD. "Nul" uses the length
// constructor so the embedded zero is not cut off.
const EncodeRow kEncodeRows[] = {
    {"Empty", u"", ""},
    {"SlashesAndSpace", u"/a b/c", "%2Fa%20b%2Fc"},
    {"UnreservedStay", u"AZaz09-_.!~*'()", "AZaz09-_.!~*'()"},
    {"FormAndUrlSyntax", u"+&=?#%,;:@$[]", "%2B%26%3D%3F%23%25%2C%3B%3A%40%24%5B%5D"},
    {"TwoByteUtf8", u"\u00e9", "%C3%A9"},
    {"Chinese", u"\u8d44\u6599", "%E8%B5%84%E6%96%99"},
    {"SurrogatePair", u"\U0001F4C1", "%F0%9F%93%81"},
    {"LoneHighSurrogate", std::u16string(1, char16_t{0xD800}) + u"x", "%EF%BF%BDx"},
    {"LoneLowSurrogate", std::u16string(1, char16_t{0xDC00}), "%EF%BF%BD"},
    {"Nul", std::u16string(u"a\0b", 3), "a%00b"},
    {"ControlAndDelete", u"\t\x7f", "%09%7F"},
};

class UriComponentTest : public ::testing::TestWithParam<EncodeRow> {};

TEST_P(UriComponentTest, EncodesAsTheBrowserDoes) {
  EXPECT_EQ(EncodeUriComponent(GetParam().text), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(Rows, UriComponentTest, ::testing::ValuesIn(kEncodeRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A page's text around its file list, as the service's page script carries it.
std::string Page(const std::string& fileList) {
  // Wraps a file list the way the page script does. The trailing "x":"]" puts a bracket after the
  // list, so a reader that stops at the first "]" it finds in the text would read the wrong span.
  return "<script>locals.mset({\"uk\":1,\"shareid\":2,\"file_list\":" + fileList + ",\"x\":\"]\"});</script>";
}

// Of six array items, two are kept. fs_id 11 as a number and "12" as a string are accepted, while
// "x13", a missing id, -5 and 1.5 are dropped. "]" and "}" inside a string must not end the list,
// and \/ decodes to /.
TEST(PageFileListTest, ReadsFoldersAndFilesOfTheArrayForm) {
  const EntryList list = ReadPageFileList(
      Page(R"([{"fs_id":11,"isdir":1,"path":"\/root\/a]b}","server_filename":"a]b}"},)"
           R"({"fs_id":"12","isdir":0,"server_filename":"\u8d44\u6599.txt"},)"
           R"({"fs_id":"x13","isdir":0},{"isdir":0},{"fs_id":-5,"isdir":0},{"fs_id":1.5,"isdir":0}])"));
  ASSERT_TRUE(list.usable);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0].fsId, "11");
  EXPECT_TRUE(list.entries[0].isdir);
  EXPECT_EQ(list.entries[0].path, u"/root/a]b}");
  EXPECT_EQ(list.entries[1].fsId, "12");
  EXPECT_FALSE(list.entries[1].isdir);
  EXPECT_EQ(list.entries[1].name, u"\u8d44\u6599.txt");
}

TEST(PageFileListTest, RawUtf8NamesAreReadAsUtf8) {
  const EntryList list = ReadPageFileList(
      Page("[{\"fs_id\":1,\"isdir\":1,\"path\":\"/\xe8\xb5\x84\",\"server_filename\":\"\xe8\xb5\x84\"}]"));
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].name, u"\u8d44");
}

// Expected usable flag, entry count and errno for one page.
struct PageRow {
  const char* name;
  std::string page;
  bool usable;
  std::size_t entries;
  std::int64_t errnoValue;
};

void PrintTo(const PageRow& row, std::ostream* os) {
  *os << row.name;
}

// In object form the list is used only with errno 0. With -9 it is unusable and the errno is kept,
// and without errno it is unusable. "NeverCloses" has no closing bracket, so nothing is read. An
// entry lacking isdir still counts, as "BlanksBeforeTheValue" shows.
const PageRow kPageRows[] = {
    {"ObjectForm", Page(R"({"errno":0,"list":[{"fs_id":1,"isdir":0}]})"), true, 1, 0},
    {"ObjectFormWithErrno", Page(R"({"errno":-9,"list":[{"fs_id":1,"isdir":0}]})"), false, 0, -9},
    {"ObjectFormWithoutErrno", Page(R"({"list":[{"fs_id":1,"isdir":0}]})"), false, 0, 0},
    {"EmptyArray", Page("[]"), true, 0, 0},
    {"NoFileList", "<html>\"fs_id\":1,</html>", false, 0, 0},
    {"NotAContainer", Page("null"), false, 0, 0},
    {"NeverCloses", "\"file_list\":[{\"fs_id\":1,\"isdir\":0}", false, 0, 0},
    {"QuoteInsideAString", Page(R"([{"fs_id":1,"isdir":0,"server_filename":"a\"]"}])"), true, 1, 0},
    {"BlanksBeforeTheValue", "\"file_list\": \n [{\"fs_id\":1}]", true, 1, 0},
};

class PageFileListRowTest : public ::testing::TestWithParam<PageRow> {};

// All three members are compared, so an unusable list must also come back empty.
TEST_P(PageFileListRowTest, ReadsWhatThePageHolds) {
  const EntryList list = ReadPageFileList(GetParam().page);
  EXPECT_EQ(list.usable, GetParam().usable);
  EXPECT_EQ(list.entries.size(), GetParam().entries);
  EXPECT_EQ(list.errnoValue, GetParam().errnoValue);
}

INSTANTIATE_TEST_SUITE_P(Rows, PageFileListRowTest, ::testing::ValuesIn(kPageRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder listing needs errno 0, and a missing list still counts as usable. On errno 2 the errno
// is reported and the listed entry is not kept.
TEST(FolderListReplyTest, NeedsErrnoZero) {
  EXPECT_TRUE(ReadFolderListReply(R"({"errno":0,"list":[]})").usable);
  EXPECT_TRUE(ReadFolderListReply(R"({"errno":0})").usable);
  EXPECT_FALSE(ReadFolderListReply(R"({"list":[{"fs_id":1}]})").usable);
  EXPECT_FALSE(ReadFolderListReply("").usable);
  EXPECT_FALSE(ReadFolderListReply("{\"errno\":0,\"list\":[1,}").usable);
  const EntryList failed = ReadFolderListReply(R"({"errno":2,"list":[{"fs_id":1}]})");
  EXPECT_FALSE(failed.usable);
  EXPECT_EQ(failed.errnoValue, 2);
  EXPECT_TRUE(failed.entries.empty());
}

TEST(DownloadListReplyTest, ReadsEveryListedFileInOrder) {
  std::vector<FileEntry> entries;
  ASSERT_EQ(
      ReadDownloadListReply(R"({"errno":0,"list":[{"server_filename":"a","md5":"m1","dlink":"d1","size":1},)"
                            R"({"server_filename":"b","dlink":"d2","size":2.9},{}]})",
                            entries),
      0);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].file_name, "a");
  EXPECT_EQ(entries[0].md5, "m1");
  EXPECT_EQ(entries[1].dlink, "d2");
  EXPECT_EQ(entries[1].size, 2);
  EXPECT_TRUE(entries[2].dlink.empty());
}

// Every failing reply must return its code and leave the caller's vector untouched. A malformed
// reply returns kReplyNotParsed, while an empty reply or one without errno returns
// kReplyWithoutErrno. A nonzero errno comes back as is (-20). An errno beyond 32 bits, or a
// negative size in any item, returns kReplyNotParsed even though another item was fine.
TEST(DownloadListReplyTest, FailureCodesLeaveTheEntriesAlone) {
  const std::vector<FileEntry> kept(1, FileEntry{"kept", "", "", 7});
  for (const auto& [reply, code] : std::vector<std::pair<std::string, std::int32_t>>{
           {"{\"errno\":0,\"list\":[1,}", kReplyNotParsed},
           {"", kReplyWithoutErrno},
           {R"({"list":[]})", kReplyWithoutErrno},
           {R"({"errno":-20})", -20},
           {R"({"errno":4294967296,"list":[]})", kReplyNotParsed},
           {R"({"errno":0,"list":[{"dlink":"d","size":1},{"dlink":"e","size":-1}]})", kReplyNotParsed},
       }) {
    // A fresh copy each round, so one case cannot hide another's changes.
    std::vector<FileEntry> entries = kept;
    EXPECT_EQ(ReadDownloadListReply(reply, entries), code) << reply;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].file_name, "kept");
  }
}

}  // namespace
}  // namespace corvelle::detail
