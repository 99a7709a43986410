/*
 * Drives the shown main window through its keys and the result list's menu, and checks what each
 * action leaves behind: a run started or not, requests sent, the clipboard, the status line and
 * written files. AppListMenuTest fills the list with three rows chosen to strain the file formats,
 * and AppExportTest adds a fourth, nested in folders, before each export. An export is read back
 * by the format its chosen name implies (CSV through ReadCsv after the byte-order mark, JSON
 * through JsonDocument) and compared field by field with the rows that went in.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <ostream>
#include <string>
#include <vector>

#include "app/service_window_fixture.h"
#include "json/json_document.h"
#include "text/encoding.h"

namespace corvelle::test {
namespace {

// Enter in either box of the form presses Parse.
class AppEnterKeyTest : public ServiceWindowFixture, public ::testing::WithParamInterface<const char16_t*> {};

// Enter must start the run at once; the script that does nothing then only waits for that run to
// end, so the open share's one row can be counted.
TEST_P(AppEnterKeyTest, EnterPressesParse) {
  UseShare(kOpen);
  QTest::keyClick(Find<QLineEdit>(GetParam()), Qt::Key_Return);
  ASSERT_TRUE(window_->Resolving());
  UiScript none;
  none.Start([] {});
  WaitUntilRunEnds(none);
  EXPECT_EQ(Results()->Count(), 1);
}

// The test names drop the underscore: Txt_url becomes Txturl and Txt_Pwd becomes TxtPwd.
INSTANTIATE_TEST_SUITE_P(AppKeys, AppEnterKeyTest, ::testing::Values(u"Txt_url", u"Txt_Pwd"),
                         [](const ::testing::TestParamInfo<const char16_t*>& info) {
                           return QString::fromUtf16(info.param).remove(QLatin1Char('_')).toStdString();
                         });

// Enter in the captcha box sends an answer during the captcha turn only; at other times it starts nothing.
using AppAnswerBoxTest = ServiceWindowFixture;

// Text in the answer box plus Enter, with no captcha being asked, must leave the window idle and
// the service without a single request.
TEST_F(AppAnswerBoxTest, EnterOutsideTheCaptchaTurnStartsNothing) {
  UseShare(kOpen);
  Answer()->setText(QStringLiteral("abcd"));
  QTest::keyClick(Answer(), Qt::Key_Return);
  EXPECT_FALSE(window_->Resolving());
  EXPECT_TRUE(service_->Requests().empty());
}

// The list's menu, opened as a right-click would open it, with rows that test the file formats: text
// beyond code page 936's ASCII, separators and quotes, a size above 4 GiB.
class AppListMenuTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // The first row has a name with a space and a link with a query and an ampersand; the second
    // has a comma and quotes, no MD5 and size 0; the third has an upper-case MD5 and 5368709120
    // bytes, which does not fit in 32 bits.
    entries_ = {
        {Utf8ToText("示例 文档.pdf"), "0123456789abcdef0123456789abcdef", "https://d.example/1?a=1&b=2",
         1048576},
        {"comma, \"quoted\" name.bin", "", "https://d.example/2", 0},
        {"large.iso", "ABCDEF0123456789ABCDEF0123456789", "https://d.example/3", 5368709120LL},
    };
    // Rows are added in the order of entries_, which the export test relies on when it compares
    // rows by index.
    for (const FileEntry& entry : entries_) AddRow(entry);
  }

  std::vector<FileEntry> entries_;
};

TEST_F(AppListMenuTest, CopyAllLinksPutsEveryLinkOnItsOwnLine) {
  // Seeding the clipboard shows that the copy replaces its text instead of leaving it.
  QGuiApplication::clipboard()->setText(QStringLiteral("stale"));
  ChooseFromMenu(u"复制全部链接");
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("https://d.example/1?a=1&b=2\nhttps://d.example/2\nhttps://d.example/3"));
  EXPECT_EQ(Find<QLabel>(u"lbl_Status")->text(), QStringLiteral("已复制 3 个链接"));
}

TEST_F(AppListMenuTest, CancelledExportWritesNothing) {
  // An empty save path makes the scripted chooser answer as a cancelled dialog.
  files_.saveFile.clear();
  ChooseFromMenu(u"导出列表…");
  // The chooser was still opened exactly once, yet no JSON or CSV file appears in the scratch
  // folder.
  ASSERT_EQ(files_.saveStarts.size(), 1u);
  EXPECT_TRUE(QDir(scratch_.path()).entryList({QStringLiteral("*.json"), QStringLiteral("*.csv")}).isEmpty());
}

// Splits RFC 4180 text into records of fields.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  // Starts with one empty record so the first field has somewhere to go.
  std::vector<std::vector<std::string>> records(1);
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes, a doubled quote stands for one literal quote; a single quote closes the
      // field.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      records.back().push_back(std::move(field));
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      records.back().push_back(std::move(field));
      field.clear();
      records.emplace_back();
      ++i;
    } else {
      field += c;
    }
  }
  // Text ending in CRLF leaves an empty record behind: "a,b\r\n" gives {{"a","b"},{}}, and
  // dropping the last leaves {{"a","b"}}.
  if (records.back().empty()) records.pop_back();
  return records;
}

class AppExportTest : public AppListMenuTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    AppListMenuTest::SetUp();
    // A file inside a share's folders, named like a spreadsheet formula.
    entries_.push_back({"=cmd.bin", "", "https://d.example/4", 4, Utf8ToText("项目/=sub/=cmd.bin")});
    AddRow(entries_.back());
  }

  std::string Export() {
    // The chooser hands back a path inside the scratch folder, named by the test parameter.
    files_.saveFile = scratch_.filePath(QString::fromLatin1(GetParam()));
    ChooseFromMenu(u"导出列表…");
    // A failed open only records a failure; the empty text that follows then fails the checks
    // below.
    QFile file(files_.saveFile);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll().toStdString();
  }
};

TEST_P(AppExportTest, WritesAFileThatReadsBackIntoTheRows) {
  const std::string written = Export();
  // The format is chosen by a case-blind ".csv" ending, so "ROWS.CSV" is read as CSV and "rows",
  // with no extension, as JSON.
  const bool csv = QString::fromLatin1(GetParam()).endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
  std::vector<FileEntry> read;
  if (csv) {
    // Spreadsheets need the byte-order mark to read the names as UTF-8.
    ASSERT_TRUE(written.starts_with("\xEF\xBB\xBF"));
    // The three bytes of the byte-order mark are skipped before parsing.
    const auto records = ReadCsv(written.substr(3));
    ASSERT_FALSE(records.empty());
    // The header fixes the column order used below: 0 name, 1 size, 2 md5, 3 link, 4 share_path.
    EXPECT_EQ(records[0], (std::vector<std::string>{"name", "size", "md5", "link", "share_path"}));
    for (std::size_t i = 1; i < records.size(); ++i) {
      ASSERT_EQ(records[i].size(), 5u);
      // A cell a spreadsheet would run as a formula carries a leading quote.
      const auto text = [&](std::size_t field) {
        const std::string& cell = records[i][field];
        // Only a quote followed by '=' is removed, so "'=cmd.bin" reads back as "=cmd.bin" while
        // other cells stay as written.
        return Utf8ToText(cell.starts_with("'=") ? cell.substr(1) : cell);
      };
      // The braces follow FileEntry's order: name, md5, link, size, share_path.
      read.push_back({text(0), records[i][2], records[i][3], std::stoll(records[i][1]), text(4)});
    }
  } else {
    EXPECT_FALSE(written.starts_with("\xEF\xBB\xBF"));
    JsonDocument rows;
    ASSERT_TRUE(rows.LoadW(Utf8ToUtf16(written), true));
    for (std::int32_t i = 0; i < rows.GetCount(); ++i) {
      // Each row is reached by a path such as "[0].name".
      const std::string at = "[" + std::to_string(i) + "]";
      read.push_back({rows.GetString(at + ".name"), rows.GetString(at + ".md5"), rows.GetString(at + ".link"),
                      rows.GetInteger(at + ".size"), rows.GetString(at + ".share_path")});
    }
  }
  ASSERT_EQ(read.size(), entries_.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].file_name, entries_[i].file_name);
    EXPECT_EQ(read[i].size, entries_[i].size);
    EXPECT_EQ(read[i].md5, entries_[i].md5);
    EXPECT_EQ(read[i].dlink, entries_[i].dlink);
    EXPECT_EQ(read[i].share_path, SharePathOf(entries_[i]));
  }
}

// Dots become 'X' in the test names: rows.json becomes rowsXjson, ROWS.CSV becomes ROWSXCSV and
// rows stays rows.
INSTANTIATE_TEST_SUITE_P(AppFormats, AppExportTest,
                         ::testing::Values("rows.json", "rows.csv", "ROWS.CSV", "rows"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '.') c = 'X';
                           }
                           return name;
                         });

}  // namespace
}  // namespace corvelle::test
