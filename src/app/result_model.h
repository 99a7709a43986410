#pragma once

#include <QAbstractTableModel>
#include <functional>
#include <vector>

#include "app/result_row.h"

namespace corvelle {

// The rows of the result list, lst_Info, rendered into its five columns: file name, size, MD5,
// download link, and how the row's download stands. Every cell's full text is its tooltip.
class ResultModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kNameColumn = 0;
  static constexpr int kSizeColumn = 1;
  static constexpr int kMd5Column = 2;
  static constexpr int kLinkColumn = 3;
  static constexpr int kStateColumn = 4;
  static constexpr int kColumnCount = 5;

  // The row's download progress in percent (0 to 100) while it is Downloading; -1 otherwise.
  static constexpr int kProgressRole = Qt::UserRole + 1;

  using QAbstractTableModel::QAbstractTableModel;

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  [[nodiscard]] int Count() const { return static_cast<int>(rows_.size()); }
  [[nodiscard]] const ResultRow& Row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
  [[nodiscard]] const std::vector<ResultRow>& Rows() const { return rows_; }
  // The row's index, or -1 once it is gone.
  [[nodiscard]] int IndexOf(RowId id) const;

  // Appends a row and gives it its id.
  RowId Add(ResultRow row);
  // Puts a resolved file in the list: the row of the same file, known by its file key (when known) or
  // by the same download link, takes the new file, share and password and keeps its download; otherwise
  // the row is appended. Answers the row's id.
  RowId Put(ResultRow row);
  // Replaces every row (the list kept from the last run); ids are given anew.
  void Reset(std::vector<ResultRow> rows);
  // Edits a row in place; a row that is gone is left alone. `kept` says whether the edit touches what
  // is kept across runs (a progress tick does not).
  void Change(RowId id, const std::function<void(ResultRow&)>& edit, bool kept = true);
  void Remove(const std::vector<RowId>& ids);

 signals:
  // Something kept across runs changed: a row came, went, or changed its state.
  void Changed();

 private:
  std::vector<ResultRow> rows_;
  RowId nextId_ = 1;
};

// The texts the list shows.
[[nodiscard]] QString StateText(const ResultRow& row);
[[nodiscard]] QString SizeTip(std::int64_t size);

}  // namespace corvelle
