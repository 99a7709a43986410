#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "file_delivery.h"
#include "resolver/share_records.h"

namespace corvelle {

// Writes each link's result the moment it is known, and flushes it, so that a long batch shows its
// results as they come and an interrupted one keeps what finished. Resolved files go to `out` as one
// tab-separated line each, failures to `err` as one line each; with `json` both go to `out` as the
// objects of one JSON array, which Finish closes.
class ResultWriter {
 public:
  ResultWriter(std::ostream& out, std::ostream& err, bool json);
  ResultWriter(const ResultWriter&) = delete;
  ResultWriter& operator=(const ResultWriter&) = delete;

  void Resolved(const FileEntry& file, const Delivery& delivery);
  // `link` as the user gave it (UTF-8), the failure's code and message.
  void Failed(std::string_view link, std::string_view code, std::string_view message);
  // Ends the output: the JSON array's closing bracket. Called once, last.
  void Finish();

 private:
  void Object(const std::string& json);

  std::ostream& out_;
  std::ostream& err_;
  bool json_;
  bool first_ = true;
};

}  // namespace corvelle
