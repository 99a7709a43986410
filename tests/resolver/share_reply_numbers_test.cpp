#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "resolver/detail/share_replies.h"

// Numbers and addresses the service sends are checked before they are believed.
namespace corvelle {
namespace {

struct NumberCase {
  std::string label;
  std::string errnoText;
  std::string sizeText;
  std::int32_t expected;
};

void PrintTo(const NumberCase& row, std::ostream* out) {
  *out << row.label;
}

class ShareReplyNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ShareReplyNumberTest, OutOfRangeNumbersMakeTheReplyUnusable) {
  const NumberCase& row = GetParam();
  const std::string reply =
      "{\"errno\":" + row.errnoText +
      ",\"list\":[{\"server_filename\":\"a.bin\",\"md5\":\"m\",\"dlink\":\"d\",\"size\":" + row.sizeText +
      "}]}";
  FileEntry entry{"kept", "kept", "kept", 7};
  EXPECT_EQ(detail::ReadDownloadReply(reply, entry), row.expected);
  if (row.expected == 0) {
    EXPECT_EQ(entry.file_name, "a.bin");
    EXPECT_EQ(std::to_string(entry.size), row.sizeText);
  } else {
    EXPECT_EQ(entry.file_name, "kept");
    EXPECT_EQ(entry.size, 7);
  }
}

const NumberCase kNumberCases[] = {
    {"Success", "0", "1024", 0},
    {"LargeSize", "0", "8589934592", 0},
    {"EmptyFile", "0", "0", 0},
    {"CaptchaRequest", "-20", "1", -20},
    {"LargestCode", "2147483647", "1", 2147483647},
    {"SmallestCode", "-2147483648", "1", -2147483648},
    {"ErrnoOneBitPastSuccess", "4294967296", "1", detail::kReplyNotParsed},
    {"ErrnoOneBitPastCaptcha", "4294967276", "1", detail::kReplyNotParsed},
    {"ErrnoBelow32Bits", "-2147483649", "1", detail::kReplyNotParsed},
    {"ErrnoPast64Bits", "1e30", "1", detail::kReplyNotParsed},
    {"NegativeSize", "0", "-1", detail::kReplyNotParsed},
    {"HugeNegativeSize", "0", "-9223372036854775808", detail::kReplyNotParsed},
};

INSTANTIATE_TEST_SUITE_P(Replies, ShareReplyNumberTest, ::testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return info.param.label; });

struct AddressCase {
  std::string label;
  std::string img;
  bool allowed;
};

void PrintTo(const AddressCase& row, std::ostream* out) {
  *out << row.label;
}

class CaptchaAddressTest : public ::testing::TestWithParam<AddressCase> {};

constexpr char kOrigin[] = "http://127.0.0.1:8080";

TEST_P(CaptchaAddressTest, OnlyHttpsOrTheServicesOwnOrigin) {
  EXPECT_EQ(detail::CaptchaImageAllowed(GetParam().img, kOrigin), GetParam().allowed);
}

const AddressCase kAddressCases[] = {
    {"HttpsAnywhere", "https://captcha.example.com/genimage?x", true},
    {"HttpsInCapitals", "HTTPS://captcha.example.com/genimage", true},
    {"ServiceOrigin", "http://127.0.0.1:8080/genimage?abc", true},
    {"ServiceOriginWithoutPath", "http://127.0.0.1:8080", true},
    {"ServicePortWrittenDifferently", "http://127.0.0.1:08080/genimage", true},
    {"OtherPortOnTheServiceHost", "http://127.0.0.1:6800/jsonrpc?method=aria2.shutdown", false},
    {"OtherHostOnTheLan", "http://192.168.1.1/cgi-bin/reboot", false},
    {"DefaultPortOfTheServiceHost", "http://127.0.0.1/genimage", false},
    {"OtherScheme", "ftp://127.0.0.1:8080/genimage", false},
    {"FileScheme", "file:///etc/passwd", false},
    {"NoScheme", "127.0.0.1:8080/genimage", false},
    {"UserInfoHidingAnotherHost", "http://127.0.0.1:8080@192.168.1.1/genimage", false},
    {"Empty", "", false},
};

INSTANTIATE_TEST_SUITE_P(Addresses, CaptchaAddressTest, ::testing::ValuesIn(kAddressCases),
                         [](const auto& info) { return info.param.label; });

TEST(CaptchaAddressTest, AnHttpsServiceDoesNotOpenPlainHttpOnItsHost) {
  EXPECT_FALSE(detail::CaptchaImageAllowed("http://pan.example.com/genimage", "https://pan.example.com"));
  EXPECT_TRUE(detail::CaptchaImageAllowed("https://pan.example.com/genimage", "https://pan.example.com"));
}

}  // namespace
}  // namespace corvelle
