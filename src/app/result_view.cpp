#include "app/result_view.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>
#include <array>

#include "app/qt_text.h"
#include "app/result_model.h"

namespace corvelle {
namespace {

// The widths the columns were laid out with; the state column takes what the list has to spare.
constexpr std::array<int, ResultModel::kColumnCount> kWidths{120, 80, 100, 220, 140};

// Draws the state column of a downloading row as a progress bar carrying the row's state text.
class ProgressDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int percent = index.data(ResultModel::kProgressRole).toInt();
    if (percent < 0) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionProgressBar bar;
    bar.rect = option.rect.adjusted(1, 1, -1, -1);
    bar.state = option.state | QStyle::State_Horizontal;
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = percent;
    bar.text = index.data(Qt::DisplayRole).toString();
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
  }
};

// Width the list gains beyond its default goes mostly to the name and link columns, the ones whose texts
// are cut; the state column after them takes the rest. At the default size every column keeps its width.
class ColumnsFollowWidth final : public QObject {
 public:
  explicit ColumnsFollowWidth(QTreeView& view) : QObject(&view), view_(view) {
    view.viewport()->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) Spread();
    return QObject::eventFilter(watched, event);
  }

 private:
  void Spread() {
    int defaultWidth = 0;
    for (const int width : kWidths) defaultWidth += width;
    const int extra = std::max(0, view_.viewport()->width() - defaultWidth);
    view_.setColumnWidth(ResultModel::kNameColumn, kWidths[ResultModel::kNameColumn] + extra * 2 / 5);
    view_.setColumnWidth(ResultModel::kLinkColumn, kWidths[ResultModel::kLinkColumn] + extra * 2 / 5);
  }

  QTreeView& view_;
};

}  // namespace

void SetUpResultView(QTreeView& view, ResultModel& model) {
  view.setModel(&model);
  view.setItemDelegateForColumn(ResultModel::kStateColumn, new ProgressDelegate(&view));
  view.header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  view.header()->setStretchLastSection(true);
  for (int column = 0; column < ResultModel::kColumnCount; ++column)
    view.setColumnWidth(column, kWidths[static_cast<std::size_t>(column)]);
  new ColumnsFollowWidth(view);
  // Report style: flat rows, no tree decoration, whole rows selected, several at a time.
  view.setRootIsDecorated(false);
  view.setItemsExpandable(false);
  view.setUniformRowHeights(true);
  view.setAllColumnsShowFocus(true);
  view.setSelectionMode(QAbstractItemView::ExtendedSelection);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
}

std::vector<RowId> SelectedRows(const QTreeView& view, const ResultModel& model) {
  std::vector<int> indexes;
  for (const QModelIndex& index : view.selectionModel()->selectedRows()) indexes.push_back(index.row());
  std::sort(indexes.begin(), indexes.end());
  std::vector<RowId> ids;
  for (const int index : indexes) ids.push_back(model.Row(index).id);
  return ids;
}

QString AllLinks(const ResultModel& model) {
  QStringList links;
  for (const ResultRow& row : model.Rows()) links << ToQString(row.entry.dlink);
  return links.join(QLatin1Char('\n'));
}

}  // namespace corvelle
