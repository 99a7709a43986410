#pragma once

#include <QString>

namespace corvelle {

class ResultModel;

// Writes every row of the result list to a file, so that the list outlives the program: a file whose
// name ends in ".csv" (any case) gets comma-separated lines under the header "name,size,md5,link";
// any other name gets a JSON array of {"name","size","md5","link"} objects, as corvelle-resolve --json
// writes. UTF-8 either way. The file is replaced only once it is written in full; false when it could
// not be.
[[nodiscard]] bool ExportResults(const ResultModel& list, const QString& path);

}  // namespace corvelle
