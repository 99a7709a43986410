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

// Where a row keeps the file name's own bytes beside the text it shows, and which file of which share
// it is.
constexpr int kEntryNameRole = Qt::UserRole;
constexpr int kFileKeyRole = Qt::UserRole + 1;

void FillRow(QTreeWidgetItem& row, const FileEntry& entry) {
  row.setText(0, ToQString(entry.file_name));
  row.setText(1, QString::number(entry.size));
  row.setText(2, ToQString(entry.md5));
  row.setText(kLinkColumn, ToQString(entry.dlink));
  row.setData(0, kEntryNameRole, QByteArray::fromStdString(entry.file_name));
}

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
  auto* row = new QTreeWidgetItem();
  FillRow(*row, entry);
  list.addTopLevelItem(row);
}

int PutResultRow(QTreeWidget& list, const FileEntry& entry, const QString& fileKey) {
  const QString link = ToQString(entry.dlink);
  for (int index = 0; index < list.topLevelItemCount(); ++index) {
    QTreeWidgetItem* row = list.topLevelItem(index);
    const bool sameFile = !fileKey.isEmpty() && row->data(0, kFileKeyRole).toString() == fileKey;
    if (sameFile || row->text(kLinkColumn) == link) {
      FillRow(*row, entry);
      if (!fileKey.isEmpty()) row->setData(0, kFileKeyRole, fileKey);
      return index;
    }
  }
  AddResultRow(list, entry);
  QTreeWidgetItem* row = list.topLevelItem(list.topLevelItemCount() - 1);
  row->setData(0, kFileKeyRole, fileKey);
  return list.topLevelItemCount() - 1;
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
  entry.size = row.text(1).toLongLong();
  entry.md5 = ToText(row.text(2));
  entry.dlink = ToText(row.text(kLinkColumn));
  return entry;
}

}  // namespace corvelle
