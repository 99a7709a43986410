// The folders of a share recreated below the download folder: whatever the service names them, the
// folder a file goes to stays inside.
#include "download/share_folder.h"

#include <gtest/gtest.h>

#include "download/clean_file_name.h"
#include "row_name.h"

namespace corvelle {
namespace {

struct FolderRow {
  std::string name;
  std::string sharePath;  // code page 936
  std::string expected;
};

void PrintTo(const FolderRow& row, std::ostream* out) {
  *out << row.name;
}

const std::string kFallback(kFallbackFileName);

class CleanShareFolderTest : public testing::TestWithParam<FolderRow> {};

TEST_P(CleanShareFolderTest, StaysBelowTheDownloadFolder) {
  const std::string folder = CleanShareFolder(GetParam().sharePath);
  EXPECT_EQ(folder, GetParam().expected);
  if (folder.empty()) return;
  // Not absolute, and no component that is empty or steps anywhere.
  std::size_t at = 0;
  while (true) {
    const std::size_t slash = folder.find('/', at);
    const std::string component =
        folder.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    EXPECT_TRUE(!component.empty() && component != "." && component != "..") << folder;
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, CleanShareFolderTest,
                         testing::ValuesIn(std::vector<FolderRow>{
                             {"TopLevelFile", "report.pdf", ""},
                             {"OneFolder", "docs/report.pdf", "docs"},
                             {"Nested", "a/b/c/report.pdf", "a/b/c"},
                             {"ChineseFolder", "\xd7\xca\xc1\xcf/x.txt",
                              "\xe8\xb5\x84\xe6\x96\x99"},  // 资料, code page 936 in
                             {"ParentSteps", "../../x.txt", kFallback + "/" + kFallback},
                             {"DotFolder", "./x.txt", kFallback},
                             {"EmptyFolderName", "/x.txt", kFallback},
                             {"EmptyInTheMiddle", "a//x.txt", "a/" + kFallback},
                             {"BackslashesInAName", "..\\..\\etc/x.txt", "etc"},
                             {"ControlCharacters", "a\nb\x01/x.txt", "ab"},
                             {"Nul", std::string("a\0b/x.txt", 9), "ab"},
                             {"CaseTwinsStayApart", "Docs/x.txt", "Docs"},
                             {"LeadingDotsAndBlanks", " .hidden /x.txt", "hidden"},
                         }),
                         RowName());

}  // namespace
}  // namespace corvelle
