#include "app/result_list.h"

#include <QHeaderView>
#include <QStringList>
#include <QTreeWidget>
#include <array>
#include <vector>

#include "app/qt_text.h"

namespace corvelle {
namespace {

struct Column {
  const char16_t* title;
  int width;
};

// The four columns of the resolved file, then how its download stands.
constexpr std::array<Column, 5> kColumns{{
    {u"文件名", 120},
    {u"文件大小", 80},
    {u"MD5", 100},
    {u"下载地址", 220},
    {u"下载状态", 140},
}};

// Where a row keeps the file name's and the share path's own bytes beside the text it shows.
constexpr int kEntryNameRole = Qt::UserRole;
constexpr int kSharePathRole = Qt::UserRole + 1;

}  // namespace

void SetUpResultList(QTreeWidget& list) {
  list.setColumnCount(static_cast<int>(kColumns.size()));
  QStringList titles;
  for (const Column& column : kColumns) titles << QString::fromUtf16(column.title);
  list.setHeaderLabels(titles);
  // Fixed widths, as laid out; a stretching last column would silently change the link column's width.
  list.header()->setStretchLastSection(false);
  list.header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (int index = 0; index < static_cast<int>(kColumns.size()); ++index) {
    list.setColumnWidth(index, kColumns[static_cast<std::size_t>(index)].width);
  }
  // Report style: flat rows, no tree decoration, whole rows selected, several at a time.
  list.setRootIsDecorated(false);
  list.setItemsExpandable(false);
  list.setUniformRowHeights(true);
  list.setAllColumnsShowFocus(true);
  list.setSelectionMode(QAbstractItemView::ExtendedSelection);
  list.setSelectionBehavior(QAbstractItemView::SelectRows);
}

void AddResultRow(QTreeWidget& list, const FileEntry& entry) {
  const Text& shown = entry.share_path.empty() ? entry.file_name : entry.share_path;
  auto* row = new QTreeWidgetItem(QStringList{ToQString(shown), QString::number(entry.size),
                                              ToQString(entry.md5), ToQString(entry.dlink)});
  row->setData(0, kEntryNameRole, QByteArray::fromStdString(entry.file_name));
  row->setData(0, kSharePathRole, QByteArray::fromStdString(entry.share_path));
  list.addTopLevelItem(row);
}

QString FirstSelectedLink(const QTreeWidget& list) {
  // selectedItems() lists rows in the order they were selected; the lowest index is wanted.
  for (int index = 0; index < list.topLevelItemCount(); ++index) {
    const QTreeWidgetItem* row = list.topLevelItem(index);
    if (row->isSelected()) return row->text(kLinkColumn);
  }
  return {};
}

std::vector<int> SelectedRows(const QTreeWidget& list) {
  std::vector<int> rows;
  for (int index = 0; index < list.topLevelItemCount(); ++index) {
    if (list.topLevelItem(index)->isSelected()) rows.push_back(index);
  }
  return rows;
}

QString AllLinks(const QTreeWidget& list) {
  QStringList links;
  for (int index = 0; index < list.topLevelItemCount(); ++index)
    links << list.topLevelItem(index)->text(kLinkColumn);
  return links.join(QLatin1Char('\n'));
}

FileEntry RowEntry(const QTreeWidgetItem& row) {
  FileEntry entry;
  entry.file_name = row.data(0, kEntryNameRole).toByteArray().toStdString();
  entry.share_path = row.data(0, kSharePathRole).toByteArray().toStdString();
  entry.size = row.text(1).toLongLong();
  entry.md5 = ToText(row.text(2));
  entry.dlink = ToText(row.text(kLinkColumn));
  return entry;
}

}  // namespace corvelle
