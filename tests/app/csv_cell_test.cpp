// The cells of the CSV export: text that a spreadsheet would run as a formula stays text, and every
// cell reads back as one field.
#include <gtest/gtest.h>

#include <string>

#include "app/list_export.h"

namespace corvelle {
namespace {

struct CellRow {
  std::string name;
  QString field;
  QString cell;
};

void PrintTo(const CellRow& row, std::ostream* out) {
  *out << row.name;
}

class CsvCellTest : public ::testing::TestWithParam<CellRow> {};

TEST_P(CsvCellTest, TheCellIsSafeToOpen) {
  EXPECT_EQ(CsvCell(GetParam().field).toStdString(), GetParam().cell.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Cells, CsvCellTest,
                         ::testing::ValuesIn(std::vector<CellRow>{
                             {"PlainName", QStringLiteral("report.pdf"), QStringLiteral("report.pdf")},
                             {"ChineseName", QStringLiteral(u"中文.txt"), QStringLiteral(u"中文.txt")},
                             {"Empty", QString(), QString()},
                             {"Equals", QStringLiteral("=HYPERLINK(\"x\")"),
                              QStringLiteral("\"'=HYPERLINK(\"\"x\"\")\"")},
                             {"Plus", QStringLiteral("+1+2"), QStringLiteral("'+1+2")},
                             {"Minus", QStringLiteral("-2+3"), QStringLiteral("'-2+3")},
                             {"At", QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)")},
                             {"Tab", QStringLiteral("\t=1"), QStringLiteral("'\t=1")},
                             {"CarriageReturn", QStringLiteral("\r=1"), QStringLiteral("\"'\r=1\"")},
                             {"FormulaSignInside", QStringLiteral("a=b-c"), QStringLiteral("a=b-c")},
                             {"Comma", QStringLiteral("a,b"), QStringLiteral("\"a,b\"")},
                             {"Quote", QStringLiteral("say \"hi\""), QStringLiteral("\"say \"\"hi\"\"\"")},
                             {"LineBreak", QStringLiteral("a\nb"), QStringLiteral("\"a\nb\"")},
                         }),
                         [](const ::testing::TestParamInfo<CellRow>& info) { return info.param.name; });

}  // namespace
}  // namespace corvelle
