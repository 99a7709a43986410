#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <ostream>
#include <vector>

#include "app/window_fixture.h"

namespace corvelle::test {
namespace {

// The controls that follow the window as it grows, with where they stand at the default size and how
// they move or grow with the window's extra width and height.
struct AnchorRow {
  const char* testName;
  const char16_t* name;
  QRect placed;
  bool growsRight, growsDown, followsRight, followsBottom;
};

void PrintTo(const AnchorRow& row, std::ostream* out) {
  *out << row.testName;
}

const std::vector<AnchorRow> kAnchors = {
    {"TxtUrl", u"Txt_url", {72, 8, 248, 24}, true, false, false, false},
    {"BtnParse", u"Btn_parse", {352, 8, 96, 32}, false, false, true, false},
    {"BtnAbout", u"Btn_about", {352, 56, 96, 32}, false, false, true, false},
    {"LstInfo", u"lst_Info", {8, 104, 536, 272}, true, true, false, false},
    {"LblStatus", u"lbl_Status", {8, 380, 536, 24}, true, false, false, true},
    {"TxtPwd", u"Txt_Pwd", {72, 40, 88, 24}, false, false, false, false},
    {"ImgboxVcode", u"Imgbox_vcode", {168, 40, 152, 56}, false, false, false, false},
};

class AppGrowingWindowTest : public WindowFixture, public ::testing::WithParamInterface<AnchorRow> {
 protected:
  static constexpr int kWider = 343;
  static constexpr int kTaller = 289;
};

TEST_P(AppGrowingWindowTest, ControlFollowsTheGrowingWindowAndReturnsWhenItShrinks) {
  const AnchorRow& row = GetParam();
  auto* control = Find<QWidget>(row.name);
  ASSERT_NE(control, nullptr);
  const QSize initial = window_->size();
  window_->resize(initial + QSize(kWider, kTaller));
  QRect expected = row.placed;
  if (row.growsRight) expected.setWidth(expected.width() + kWider);
  if (row.growsDown) expected.setHeight(expected.height() + kTaller);
  if (row.followsRight) expected.translate(kWider, 0);
  if (row.followsBottom) expected.translate(0, kTaller);
  EXPECT_EQ(control->geometry(), expected);

  window_->resize(initial);
  EXPECT_EQ(control->geometry(), row.placed);
}

INSTANTIATE_TEST_SUITE_P(AppAnchors, AppGrowingWindowTest, ::testing::ValuesIn(kAnchors),
                         [](const ::testing::TestParamInfo<AnchorRow>& info) { return info.param.testName; });

using AppWindowSizeTest = WindowFixture;

TEST_F(AppWindowSizeTest, CannotBeMadeSmallerThanItsDefaultSize) {
  const QSize initial = window_->size();
  EXPECT_EQ(window_->minimumSize(), initial);
  window_->resize(initial - QSize(100, 100));
  EXPECT_EQ(window_->size(), initial);
  EXPECT_EQ(Find<QWidget>(u"lst_Info")->geometry(), QRect(8, 104, 536, 272));
}

TEST_F(AppWindowSizeTest, NameAndLinkColumnsTakeMostOfTheWidthTheListGains) {
  window_->resize(window_->size() + QSize(400, 0));
  QHeaderView* header = List()->header();
  // The name and link columns, whose texts are cut first, grow alike; the MD5 keeps its width.
  EXPECT_GT(header->sectionSize(0), 120 + 80);
  EXPECT_EQ(header->sectionSize(0) - 120, header->sectionSize(3) - 220);
  EXPECT_EQ(header->sectionSize(2), 100);
  // The last column reaches the list's right edge: nothing of the list is left grey.
  EXPECT_EQ(header->sectionPosition(4) + header->sectionSize(4), List()->viewport()->width());
}

}  // namespace
}  // namespace corvelle::test
