/*
 * Tests ReadShareLinks, which pulls share links and their passwords out of free text, and
 * IsShareLink, which accepts one bare link and nothing more. Each row gives UTF-8 text and the
 * exact ordered list of link and password pairs expected from it. One parameterized test compares
 * that list. Another checks that every link found also passes IsShareLink, so the reader never
 * hands back a link the checker would refuse. The rows cover a missing scheme, a pwd parameter, a
 * dropped fragment, chat text with Chinese labels, passwords on the next line, several links in
 * one text, and texts that must yield nothing.
 */
#include "resolver/share_link_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "row_name.h"

namespace corvelle {
namespace {

// The defaulted == compares link and then password. EXPECT_EQ on two vectors of these therefore
// checks order as well as content.
struct Found {
  std::string link;
  std::string password;
  bool operator==(const Found&) const = default;
};

// Lets gtest print a pair in a failure message instead of raw bytes.
void PrintTo(const Found& found, std::ostream* os) {
  *os << "{" << found.link << ", " << found.password << "}";
}

struct ReaderRow {
  const char* name;
  std::string text;  // UTF-8
  std::vector<Found> found;
};

void PrintTo(const ReaderRow& row, std::ostream* os) {
  *os << row.name;
}

// The link most rows are built from. Its code holds a dash and an underscore, so the reader must
// accept both inside a share code.
const std::string kLink = "https://pan.baidu.com/s/1AbC-x_9";

const ReaderRow kReaderRows[] = {
    {"BareLink", kLink, {{kLink, ""}}},
    {"SpacesAndLineBreaksAround", " \t\r\n" + kLink + " \r\n", {{kLink, ""}}},
    {"NoScheme", "pan.baidu.com/s/1AbC-x_9", {{kLink, ""}}},
    {"WordGluedWithAColon", "link:pan.baidu.com/s/1AbC-x_9", {{kLink, ""}}},
    {"NoHostAfterGluedWord", "x:./s/1AbC", {}},
    {"PortWithoutScheme", "see:127.0.0.1:8080/s/1x", {{"https://127.0.0.1:8080/s/1x", ""}}},
    {"PlainHttpKept", "http://pan.baidu.com/s/1AbC-x_9", {{"http://pan.baidu.com/s/1AbC-x_9", ""}}},
    {"AnotherHostWithPort", "http://127.0.0.1:8080/s/1x", {{"http://127.0.0.1:8080/s/1x", ""}}},
    {"InitAddress",
     "https://pan.baidu.com/share/init?surl=AbC",
     {{"https://pan.baidu.com/share/init?surl=AbC", ""}}},
    {"PwdParameter", kLink + "?pwd=wxyz", {{kLink, "wxyz"}}},
    {"PwdAfterOtherParameter", kLink + "?from=init&pwd=wxyz", {{kLink + "?from=init", "wxyz"}}},
    {"PwdOnInitAddress",
     "https://h.example/share/init?surl=AbC&pwd=wxyz",
     {{"https://h.example/share/init?surl=AbC", "wxyz"}}},
    {"FragmentDropped", kLink + "?pwd=wxyz#list/path=%2F", {{kLink, "wxyz"}}},
    {"WordOnSameLine", kLink + " wxyz", {{kLink, "wxyz"}}},
    {"ChatText", "链接: " + kLink + " 提取码: wxyz 复制这段内容后打开百度网盘手机App", {{kLink, "wxyz"}}},
    {"ChatTextGlued", "链接:" + kLink + "提取码:wxyz", {{kLink, "wxyz"}}},
    {"FullWidthColon", "链接：" + kLink + "\n密码：wxyz", {{kLink, "wxyz"}}},
    {"AccessCodeOnNextLine", kLink + "\r\n访问码 wxyz", {{kLink, "wxyz"}}},
    {"CodeAnyCase", kLink + " -- Code: wxyz", {{kLink, "wxyz"}}},
    {"IdeographicSpace", kLink + " 提取码\xE3\x80\x80wxyz", {{kLink, "wxyz"}}},
    {"ThreeCharacters", kLink + " 提取码: abc", {{kLink, "abc"}}},
    {"FiveCharacters", kLink + "?pwd=abcde", {{kLink, "abcde"}}},
    {"PasswordLikeWordBeforeLink", "wxyz " + kLink, {{kLink, ""}}},
    {"PasswordWordBeforeLink", "提取码: wxyz\n" + kLink, {{kLink, ""}}},
    {"WordNotAloneOnLine", kLink + " wxyz中文", {{kLink, ""}}},
    {"SeveralLinks",
     "1. https://a.example/s/1One 提取码: aaaa\n2. b.example/s/1Two?pwd=bbbb\n3. "
     "https://c.example/s/1Three\n",
     {{"https://a.example/s/1One", "aaaa"},
      {"https://b.example/s/1Two", "bbbb"},
      {"https://c.example/s/1Three", ""}}},
    {"PasswordBelongsToTheLinkBefore",
     "https://a.example/s/1One\nhttps://b.example/s/1Two 密码: bbbb",
     {{"https://a.example/s/1One", ""}, {"https://b.example/s/1Two", "bbbb"}}},
    {"Garbage", "hello world", {}},
    {"Empty", "", {}},
    {"PathWithoutCode", "https://pan.baidu.com/s/", {}},
    {"OtherPath", "https://pan.baidu.com/disk/home", {}},
    {"OtherScheme", "ftp://pan.baidu.com/s/1AbC", {}},
    {"NoHost", "/s/1AbC", {}},
    {"WordWithoutDot", "word/s/1AbC", {}},
    {"LinkInParentheses", "(" + kLink + ")", {{kLink, ""}}},
};

// The parameter is the whole row. RowName supplies the test suffix.
class ShareLinkReaderTest : public ::testing::TestWithParam<ReaderRow> {};

// Only link and password are compared, so any other member of FoundShareLink is left unchecked
// here.
TEST_P(ShareLinkReaderTest, FindsEachLinkWithItsPassword) {
  std::vector<Found> found;
  for (const FoundShareLink& link : ReadShareLinks(GetParam().text))
    found.push_back({link.link, link.password});
  EXPECT_EQ(found, GetParam().found);
}

// Rows that find nothing pass this test trivially.
TEST_P(ShareLinkReaderTest, EveryLinkFoundIsAShareLink) {
  for (const FoundShareLink& link : ReadShareLinks(GetParam().text)) EXPECT_TRUE(IsShareLink(link.link));
}

INSTANTIATE_TEST_SUITE_P(Texts, ShareLinkReaderTest, ::testing::ValuesIn(kReaderRows), RowName());

// IsShareLink wants the whole string to be one link. Surrounding spaces, a trailing word, a pwd
// query, a missing scheme or a second link on another line all make it false.
TEST(IsShareLinkTest, OnlyOneWholeLink) {
  EXPECT_TRUE(IsShareLink(kLink));
  EXPECT_FALSE(IsShareLink(" " + kLink));
  EXPECT_FALSE(IsShareLink(kLink + " wxyz"));
  EXPECT_FALSE(IsShareLink(kLink + "?pwd=wxyz"));
  EXPECT_FALSE(IsShareLink("pan.baidu.com/s/1AbC"));
  EXPECT_FALSE(IsShareLink(kLink + "\n" + kLink));
}

}  // namespace
}  // namespace corvelle
