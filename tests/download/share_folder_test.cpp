// The folders of a share recreated below the download folder: whatever the service names them, the
// folder a file goes to stays inside.
#include "download/share_folder.h"

#include <gtest/gtest.h>

#include "download/clean_file_name.h"
#include "row_name.h"

namespace corvelle {
namespace {

// sharePath is the path the service gives, ending in the file's name; expected is the folder below
// the download folder, empty for none.
struct FolderRow {
  std::string name;
  std::string sharePath;  // code page 936
  std::string fileName;
  std::string expected;
};

void PrintTo(const FolderRow& row, std::ostream* out) {
  *out << row.name;
}

// A std::string copy of the fallback name, so rows can join it with "+".
const std::string kFallback(kFallbackFileName);

class CleanShareFolderTest : public testing::TestWithParam<FolderRow> {};

// Beyond the exact result, the folder is split at each '/' and every component is checked: a
// leading or doubled slash would show up as an empty component.
TEST_P(CleanShareFolderTest, StaysBelowTheDownloadFolder) {
  const std::string folder = CleanShareFolder(GetParam().sharePath, GetParam().fileName);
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

// Components that are empty, "." or ".." become the fallback rather than vanishing, so
// "../../x.txt" gives two of them. Backslashes and control characters are dropped and leading dots
// and blanks are stripped, so "..\\..\\etc" gives "etc". A path with no folder, or one that does
// not end in the file's name, gives "".
INSTANTIATE_TEST_SUITE_P(Paths, CleanShareFolderTest,
                         testing::ValuesIn(std::vector<FolderRow>{
                             {"TopLevelFile", "report.pdf", "report.pdf", ""},
                             {"TopLevelNameWithSlashes", "../a/b.txt", "../a/b.txt", ""},
                             {"OneFolder", "docs/report.pdf", "report.pdf", "docs"},
                             {"Nested", "a/b/c/report.pdf", "report.pdf", "a/b/c"},
                             {"NameWithASlashInAFolder", "docs/x/y.txt", "x/y.txt", "docs"},
                             {"ChineseFolder", "\xd7\xca\xc1\xcf/x.txt", "x.txt",
                              "\xe8\xb5\x84\xe6\x96\x99"},  // 资料
                             {"ParentSteps", "../../x.txt", "x.txt", kFallback + "/" + kFallback},
                             {"DotFolder", "./x.txt", "x.txt", kFallback},
                             {"EmptyFolderName", "/x.txt", "x.txt", kFallback},
                             {"EmptyInTheMiddle", "a//x.txt", "x.txt", "a/" + kFallback},
                             {"BackslashesInAName", "..\\..\\etc/x.txt", "x.txt", "etc"},
                             {"ControlCharacters", "a\nb\x01/x.txt", "x.txt", "ab"},
                             {"Nul", std::string("a\0b/x.txt", 9), "x.txt", "ab"},
                             {"CaseTwinsStayApart", "Docs/x.txt", "x.txt", "Docs"},
                             {"LeadingDotsAndBlanks", " .hidden /x.txt", "x.txt", "hidden"},
                             {"PathNotEndingInTheName", "a/b/x.txt", "y.txt", ""},
                         }),
                         RowName());

}  // namespace
}  // namespace corvelle
