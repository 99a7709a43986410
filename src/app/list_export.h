#pragma once

#include <QString>

namespace corvelle {

class ResultModel;

// Writes every row of the result list to a file, so that the list outlives the program: a file whose
// name ends in ".csv" (any case) gets comma-separated lines under the header "name,size,md5,link";
// any other name gets a JSON array of {"name","size","md5","link"} objects, as corvelle-resolve --json
// writes. UTF-8 either way, the CSV file with a byte-order mark. The file is replaced only once it is written
// in full; false when it could not be.
[[nodiscard]] bool ExportResults(const ResultModel& list, const QString& path);

// One CSV cell: a field that a spreadsheet would run as a formula (starting with =, +, -, @, a tab or a
// carriage return) gets a leading apostrophe; a field with a separator, a quote or a line break is
// quoted as RFC 4180 wants, its quotes doubled.
[[nodiscard]] QString CsvCell(const QString& field);

}  // namespace corvelle
