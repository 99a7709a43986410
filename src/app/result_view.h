#pragma once

#include <QString>
#include <vector>

#include "app/result_row.h"

class QTreeView;

namespace corvelle {

class ResultModel;

// Shows `model` in `view` in report style: the seed's column widths, whole rows selected, several at a
// time, and a progress bar in the state column of a row that is downloading.
void SetUpResultView(QTreeView& view, ResultModel& model);

// The selected rows, top first.
[[nodiscard]] std::vector<RowId> SelectedRows(const QTreeView& view, const ResultModel& model);

// Every row's download link, one a line, in list order.
[[nodiscard]] QString AllLinks(const ResultModel& model);

}  // namespace corvelle
