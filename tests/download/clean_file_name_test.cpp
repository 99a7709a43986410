/*
 * Checks that CleanFileName turns a name as listed in code page 936 into one plain UTF-8 file name
 * with no folders, control characters or leading dots, cut to kMaxFileNameBytes with its extension
 * kept, and that NumberedFileName adds a number within that same limit.
 */
#include "download/clean_file_name.h"

#include <gtest/gtest.h>

#include "row_name.h"

namespace corvelle {
namespace {

// name only labels the test; listed is the input.
struct NameRow {
  std::string name;
  std::string listed;  // code page 936
  std::string expected;
};

void PrintTo(const NameRow& row, std::ostream* out) {
  *out << row.name;
}

class CleanFileNameTest : public testing::TestWithParam<NameRow> {};

TEST_P(CleanFileNameTest, LeavesANameThatStaysInTheFolder) {
  EXPECT_EQ(CleanFileName(GetParam().listed), GetParam().expected);
}

// Longer than the limit, so the stem is cut and ".zip" kept: kMaxFileNameBytes - 4 letters plus
// the extension.
const std::string kLongStem(300, 'a');

INSTANTIATE_TEST_SUITE_P(
    Names, CleanFileNameTest,
    testing::ValuesIn(std::vector<NameRow>{
        {"Plain", "report.pdf", "report.pdf"},
        {"ParentSteps", "../../x", "x"},
        {"Subfolder", "a/b", "a_b"},
        {"Backslashes", "..\\..\\evil.exe", "evil.exe"},
        {"Absolute", "/etc/passwd", "etc_passwd"},
        {"Newline", "a\nb.txt", "ab.txt"},
        {"Nul", std::string("a\0b.txt", 7), "ab.txt"},
        {"OnlyDots", "..", std::string(kFallbackFileName)},
        {"Empty", "", std::string(kFallbackFileName)},
        {"HiddenDot", ".bashrc", "bashrc"},
        {"CodePage936", "\xD6\xD0\xCE\xC4.txt", "\xE4\xB8\xAD\xE6\x96\x87.txt"},
        {"LongAscii", kLongStem + ".zip", std::string(kMaxFileNameBytes - 4, 'a') + ".zip"},
        // 150 two-byte characters: 450 bytes of UTF-8, cut on a character boundary before ".rar".
        {"LongChinese",
         [] {
           std::string s;
           // Each character takes two bytes in the listed form.
           for (int i = 0; i < 150; ++i) s += "\xD6\xD0";
           return s + ".rar";
         }(),
         [] {
           std::string s;
           // Each takes three bytes in UTF-8, so the count is (kMaxFileNameBytes - 4) / 3, rounded
           // down.
           for (std::size_t i = 0; i < (kMaxFileNameBytes - 4) / 3; ++i) s += "\xE4\xB8\xAD";
           return s + ".rar";
         }()},
    }),
    RowName());

TEST(NumberedFileNameTest, PutsTheNumberBeforeTheExtension) {
  // Number 0 leaves the name as it is.
  EXPECT_EQ(NumberedFileName("a.txt", 0), "a.txt");
  EXPECT_EQ(NumberedFileName("a.txt", 2), "a (2).txt");
  EXPECT_EQ(NumberedFileName("archive", 1), "archive (1)");
}

TEST(NumberedFileNameTest, StaysWithinTheLimit) {
  const std::string longest = CleanFileName(kLongStem + ".zip");
  // The longest name must give up more of its stem so that " (12).zip" still fits.
  const std::string numbered = NumberedFileName(longest, 12);
  EXPECT_LE(numbered.size(), kMaxFileNameBytes);
  EXPECT_TRUE(numbered.ends_with(" (12).zip"));
}

}  // namespace
}  // namespace corvelle
