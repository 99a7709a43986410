/*
 * Checks the process-wide cookie store: which URLs a stored cookie is sent to, how it is replaced
 * or removed, and which Domain attributes are refused. Further tables drive the cookie date parser
 * and the Max-Age handling, and a last test fills a CookieJar directly to show its per-domain cap.
 * The store keeps its state between calls, so each store test starts and ends with it cleared.
 */
#include "platform/cookie_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "platform/detail/cookie_jar.h"

namespace corvelle::platform {
namespace {

class PlatformCookieStore : public ::testing::Test {
 protected:
  // Clearing on both ends stops cookies from one test leaking into the next through the shared
  // store.
  void SetUp() override { ClearStoredCookies(); }
  void TearDown() override { ClearStoredCookies(); }
};

// With no Path attribute, "/dir/page" gives the path "/dir", which matches "/dir" and "/dir/other"
// but not "/directory", because the match must end at a slash.
TEST_F(PlatformCookieStore, WithoutPathTheCookieBelongsToTheUrlsDirectory) {
  ASSERT_TRUE(SetStoredCookie("http://example.com/dir/page", "a", "1"));
  EXPECT_EQ(GetStoredCookies("http://example.com/dir/other"), "a=1");
  EXPECT_EQ(GetStoredCookies("http://example.com/dir"), "a=1");
  EXPECT_EQ(GetStoredCookies("http://example.com/directory"), "");
  EXPECT_EQ(GetStoredCookies("http://example.com/"), "");
  EXPECT_EQ(GetStoredCookies("http://other.com/dir/x"), "");
}

// Hosts compare without regard to case or port; a Domain cookie reaches sibling hosts and the bare
// domain, while "badexample.com" only ends in the same letters and gets nothing.
TEST_F(PlatformCookieStore, HostOnlyUnlessADomainIsGiven) {
  ASSERT_TRUE(SetStoredCookie("http://www.example.com/", "host", "1; path=/"));
  ASSERT_TRUE(SetStoredCookie("http://www.example.com/", "wide", "2; path=/; domain=.example.com"));
  // A Domain that does not contain the setting host is refused outright.
  EXPECT_FALSE(SetStoredCookie("http://www.example.com/", "foreign", "3; domain=other.com"));
  EXPECT_EQ(GetStoredCookies("http://WWW.example.com:8080/x"), "host=1; wide=2");
  EXPECT_EQ(GetStoredCookies("https://api.example.com/"), "wide=2");
  EXPECT_EQ(GetStoredCookies("http://example.com/"), "wide=2");
  EXPECT_EQ(GetStoredCookies("http://badexample.com/"), "");
}

// Longer paths are listed first, so "/a/b" comes before "/a", which comes before "/"; the second
// argument keeps only the cookie of that name.
TEST_F(PlatformCookieStore, MoreSpecificPathsComeFirstAndNamesFilter) {
  ASSERT_TRUE(SetStoredCookie("http://h/", "root", "r; path=/"));
  ASSERT_TRUE(SetStoredCookie("http://h/", "deep", "d; path=/a/b"));
  ASSERT_TRUE(SetStoredCookie("http://h/", "mid", "m; path=/a"));
  EXPECT_EQ(GetStoredCookies("http://h/a/b/c"), "deep=d; mid=m; root=r");
  EXPECT_EQ(GetStoredCookies("http://h/a/b/c", "mid"), "mid=m");
  EXPECT_EQ(GetStoredCookies("http://h/a/b/c", "none"), "");
}

// Each of the three removal forms (empty value, past Expires, Max-Age=0) still counts as a
// successful set.
TEST_F(PlatformCookieStore, EmptyValueOrPastExpiryRemoves) {
  ASSERT_TRUE(SetStoredCookie("http://h/", "a", "1; path=/"));
  ASSERT_TRUE(SetStoredCookie("http://h/", "b", "2; path=/; expires=Thu, 01 Jan 2037 00:00:00 GMT"));
  ASSERT_TRUE(SetStoredCookie("http://h/", "c", "3; path=/"));
  EXPECT_EQ(GetStoredCookies("http://h/"), "a=1; b=2; c=3");
  ASSERT_TRUE(SetStoredCookie("http://h/", "a", "; path=/"));
  ASSERT_TRUE(SetStoredCookie("http://h/", "b", "x; path=/; expires=Thu, 01 Jan 1970 00:00:01 GMT"));
  ASSERT_TRUE(SetStoredCookie("http://h/", "c", "x; path=/; max-age=0"));
  EXPECT_EQ(GetStoredCookies("http://h/"), "");
}

// A replaced cookie keeps its place in the listing rather than moving to the end.
TEST_F(PlatformCookieStore, ReplacingKeepsTheOriginalPlace) {
  ASSERT_TRUE(SetStoredCookie("http://h/", "a", "1; path=/"));
  ASSERT_TRUE(SetStoredCookie("http://h/", "b", "2; path=/"));
  ASSERT_TRUE(SetStoredCookie("http://h/", "a", "9; path=/"));
  EXPECT_EQ(GetStoredCookies("http://h/"), "a=9; b=2");
}

TEST_F(PlatformCookieStore, SecureCookiesOnlyOverHttps) {
  ASSERT_TRUE(SetStoredCookie("https://h/", "s", "1; path=/; secure"));
  EXPECT_EQ(GetStoredCookies("https://h/"), "s=1");
  EXPECT_EQ(GetStoredCookies("http://h/"), "");
}

// A URL without a host, or an empty cookie name, makes the set fail and stores nothing.
TEST_F(PlatformCookieStore, RefusesUrlsWithoutHostAndEmptyNames) {
  EXPECT_FALSE(SetStoredCookie("not a url", "a", "1"));
  EXPECT_FALSE(SetStoredCookie("http:///x", "a", "1"));
  EXPECT_FALSE(SetStoredCookie("http://h/", "", "1"));
  EXPECT_EQ(GetStoredCookies("not a url"), "");
}

struct DateCase {
  std::string text;
  std::time_t expected;  // -1: not a date
};

// GoogleTest uses this overload to show the date text when a row fails.
void PrintTo(const DateCase& row, std::ostream* out) {
  *out << row.text;
}

// The first three rows write one moment in the three usual forms, including a two-digit year of
// 37; a leap day is valid, while an hour of 25, free text and an empty string are not dates.
const std::vector<DateCase> kDateCases = {
    {"Thu, 01 Jan 2037 00:00:00 GMT", 2114380800}, {"Thursday, 01-Jan-37 00:00:00 GMT", 2114380800},
    {"Thu Jan  1 00:00:00 2037", 2114380800},      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
    {"Thu, 29 Feb 2024 23:59:59 GMT", 1709251199}, {"yesterday", -1},
    {"Thu, 01 Jan 2037 25:00:00 GMT", -1},         {"", -1},
};

class PlatformCookieDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(PlatformCookieDate, ParsesTheCommonForms) {
  const auto moment = detail::ParseCookieDate(GetParam().text);
  // value_or(-1) lets one expected column cover both a parsed moment and no date at all.
  EXPECT_EQ(moment.value_or(-1), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Platform, PlatformCookieDate, ::testing::ValuesIn(kDateCases),
                         [](const auto& info) { return "Date" + std::to_string(info.index); });

struct SuffixCase {
  std::string label;
  std::string url;
  std::string domain;
  bool accepted;
  std::string sibling;  // another site under the same domain
};

void PrintTo(const SuffixCase& row, std::ostream* out) {
  *out << row.label;
}

// Deriving from the store fixture brings in its clearing before and after each row.
class PlatformCookieSuffix : public PlatformCookieStore, public ::testing::WithParamInterface<SuffixCase> {};

// A Domain that is a public suffix would hand the cookie to every site under it.
TEST_P(PlatformCookieSuffix, PublicSuffixDomainsAreRefused) {
  const SuffixCase& row = GetParam();
  EXPECT_EQ(SetStoredCookie(row.url, "c", "1; Path=/; Domain=" + row.domain), row.accepted);
  // The sibling shows how far an accepted Domain reaches; a refused one must not reach it either.
  EXPECT_EQ(GetStoredCookies(row.sibling), row.accepted ? "c=1" : "");
  // A refused Domain stores nothing, not even a host-only cookie for the URL itself.
  EXPECT_EQ(GetStoredCookies(row.url), row.accepted ? "c=1" : "");
}

const SuffixCase kSuffixCases[] = {
    {"TopLevel", "http://www.example.com/", "com", false, "http://other.com/"},
    {"TopLevelWithDot", "http://www.example.com/", ".COM", false, "http://other.com/"},
    {"Country", "https://www.example.co.uk/", "co.uk", false, "https://other.co.uk/"},
    {"Private", "https://someone.github.io/", "github.io", false, "https://other.github.io/"},
    {"SingleLabel", "http://a.localhost/", "localhost", false, "http://b.localhost/"},
    {"Registrable", "http://www.example.co.uk/", "example.co.uk", true, "http://shop.example.co.uk/"},
};

INSTANTIATE_TEST_SUITE_P(Domains, PlatformCookieSuffix, ::testing::ValuesIn(kSuffixCases),
                         [](const auto& info) { return info.param.label; });

TEST_F(PlatformCookieStore, SuffixNamingItselfStaysWithThatHost) {
  // A host that is itself a suffix may name itself, but the cookie then stays with that host
  // alone.
  ASSERT_TRUE(SetStoredCookie("http://com/", "c", "1; Path=/; Domain=com"));
  EXPECT_EQ(GetStoredCookies("http://com/"), "c=1");
  EXPECT_EQ(GetStoredCookies("http://example.com/"), "");
}

struct MaxAgeCase {
  std::string label;
  std::string maxAge;
  bool kept;
};

void PrintTo(const MaxAgeCase& row, std::ostream* out) {
  *out << row.label;
}

class PlatformCookieMaxAge : public PlatformCookieStore, public ::testing::WithParamInterface<MaxAgeCase> {};

// A Max-Age too large for the clock means "for ever", never a moment in the past.
TEST_P(PlatformCookieMaxAge, LargeValuesSaturate) {
  const MaxAgeCase& row = GetParam();
  // Storing "old" first means that a missing cookie afterwards shows the new Max-Age removed it,
  // rather than that it was refused.
  ASSERT_TRUE(SetStoredCookie("http://h/", "a", "old; Path=/"));
  ASSERT_TRUE(SetStoredCookie("http://h/", "a", "new; Path=/; Max-Age=" + row.maxAge));
  EXPECT_EQ(GetStoredCookies("http://h/"), row.kept ? "a=new" : "");
}

// Values beyond 64 bits still keep the cookie when positive and remove it when negative, the same
// as their in-range neighbours.
const MaxAgeCase kMaxAgeCases[] = {
    {"Day", "86400", true},
    {"LargestInteger", "9223372036854775807", true},
    {"PastSixtyFourBits", "99999999999999999999999", true},
    {"Zero", "0", false},
    {"Negative", "-1", false},
    {"NegativePastSixtyFourBits", "-99999999999999999999999", false},
};

INSTANTIATE_TEST_SUITE_P(Values, PlatformCookieMaxAge, ::testing::ValuesIn(kMaxAgeCases),
                         [](const auto& info) { return info.param.label; });

TEST(PlatformCookieJarLimits, ADomainKeepsItsNewestCookies) {
  detail::CookieJar jar;
  // Each Set takes the whole "name=value" text; 400 cookies on one host go past the cap.
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(
        jar.Set("http://h/", "c" + std::to_string(i) + "=1", detail::CookieJar::EmptyValue::kKeep, 0));
  }
  const std::string cookies = jar.CookiesFor("http://h/", {}, 0);
  // Each kept "cN=1" has exactly one '=', so counting them counts cookies: 150 survive.
  EXPECT_EQ(std::count(cookies.begin(), cookies.end(), '='), 150);
  // The 250 oldest, c0 to c249, are dropped, so the listing starts with c250 and still holds c399.
  EXPECT_EQ(cookies.find("c249=1"), std::string::npos);
  EXPECT_EQ(cookies.rfind("c250=1", 0), 0U);
  EXPECT_NE(cookies.find("c399=1"), std::string::npos);
  // Another domain has room of its own.
  ASSERT_TRUE(jar.Set("http://other/", "x=1", detail::CookieJar::EmptyValue::kKeep, 0));
  EXPECT_EQ(jar.CookiesFor("http://other/", {}, 0), "x=1");
}

}  // namespace
}  // namespace corvelle::platform
