/*
 * Test helpers that turn received bytes into comparable forms: an MD5 digest as lower-case hex
 * computed with OpenSSL's one-shot EVP_Digest, and a whole file read in binary mode.
 */
#include "support/file_bytes.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>

namespace corvelle::testing {

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A failed digest returns an empty string, never partial hex.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // Each digest byte becomes two digits, high nibble first: 0xA7 gives "a7".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace corvelle::testing
