#pragma once

#include <QString>
#include <vector>

#include "app/result_row.h"

namespace corvelle {

// The list kept across runs: one JSON file in the user's data folder, replaced as a whole at every
// change, so that a crash loses at most the change that was being written.
class RowStore {
 public:
  explicit RowStore(QString path) : path_(std::move(path)) {}

  // The rows of the last run. A download that was running or waiting comes back paused; a file that
  // is missing or not ours gives no rows.
  [[nodiscard]] std::vector<ResultRow> Load() const;
  [[nodiscard]] bool Save(const std::vector<ResultRow>& rows) const;

  [[nodiscard]] const QString& Path() const { return path_; }

 private:
  QString path_;
};

}  // namespace corvelle
