// When the aria2 secret would cross the network in the clear.
#include "aria2_secret_warning.h"

#include <gtest/gtest.h>

#include "row_name.h"

namespace corvelle {
namespace {

// One table row: its name, which PrintTo writes when a row fails, the RPC address, the secret, and
// the host the warning must name, or nullopt when no warning is expected.
struct SecretRow {
  std::string name;
  std::string url;
  std::string secret;
  std::optional<std::string> exposedTo;
};

void PrintTo(const SecretRow& row, std::ostream* out) {
  *out << row.name;
}

class SecretExposedTest : public ::testing::TestWithParam<SecretRow> {};

TEST_P(SecretExposedTest, WarnsOnlyForPlainHttpToAnotherMachine) {
  EXPECT_EQ(SecretExposedTo(GetParam().url, GetParam().secret), GetParam().exposedTo);
}

// Each warning row has a near miss beside it. "127.0.0.1.example.com" only starts like a loopback
// address and still warns. Any 127.x address, localhost, [::1], an https address, or an empty
// secret yields nullopt.
INSTANTIATE_TEST_SUITE_P(Addresses, SecretExposedTest,
                         ::testing::ValuesIn(std::vector<SecretRow>{
                             {"OtherHost", "http://nas.lan:6800/jsonrpc", "s", "nas.lan"},
                             {"OtherAddress", "http://192.168.1.5:6800/jsonrpc", "s", "192.168.1.5"},
                             {"UpperCaseScheme", "HTTP://Nas.Lan/jsonrpc", "s", "nas.lan"},
                             {"UserInfo", "http://me@nas.lan:6800/jsonrpc", "s", "nas.lan"},
                             {"LoopbackLookalike", "http://127.0.0.1.example.com/jsonrpc", "s",
                              "127.0.0.1.example.com"},
                             {"OtherIpv6", "http://[2001:db8::1]:6800/jsonrpc", "s", "[2001:db8::1]"},
                             {"Loopback", "http://127.0.0.1:6800/jsonrpc", "s", std::nullopt},
                             {"OtherLoopback", "http://127.0.0.2:6800/jsonrpc", "s", std::nullopt},
                             {"Localhost", "http://localhost:6800/jsonrpc", "s", std::nullopt},
                             {"Ipv6Loopback", "http://[::1]:6800/jsonrpc", "s", std::nullopt},
                             {"Https", "https://nas.lan:6800/jsonrpc", "s", std::nullopt},
                             {"NoSecret", "http://nas.lan:6800/jsonrpc", "", std::nullopt},
                         }),
                         RowName());

}  // namespace
}  // namespace corvelle
