#pragma once

#include <QString>
#include <vector>

#include "resolver/share_records.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace corvelle {

// The result list, lst_Info: a report-style list with one row per resolved file and the columns file
// name, size, MD5 and download link, and a fifth for the download of the file.
inline constexpr int kLinkColumn = 3;
inline constexpr int kStateColumn = 4;  // how the row's download stands; empty until one is asked for

void SetUpResultList(QTreeWidget& list);

// Appends one row; the size is written in full as a signed 64-bit decimal, without separators or unit.
void AddResultRow(QTreeWidget& list, const FileEntry& entry);

// Puts a resolved file in the list: the row of the same file, known by `fileKey` (share and file id;
// empty when not known) or by the same download link, is updated in place; otherwise one is appended.
// Answers the row's index.
int PutResultRow(QTreeWidget& list, const FileEntry& entry, const QString& fileKey);

// The download link of the selected row with the lowest index; empty when no row is selected.
[[nodiscard]] QString FirstSelectedLink(const QTreeWidget& list);

// The indexes of the selected rows, lowest first.
[[nodiscard]] std::vector<int> SelectedRows(const QTreeWidget& list);

// Every row's download link, one a line, in list order.
[[nodiscard]] QString AllLinks(const QTreeWidget& list);

// The file a row was made from. The name comes back byte for byte as the service listed it, also where
// code page 936 has no character for a byte.
[[nodiscard]] FileEntry RowEntry(const QTreeWidgetItem& row);

}  // namespace corvelle
