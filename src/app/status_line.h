#pragma once

#include <QString>

class QLabel;

namespace corvelle {

// The strip under the result list: what the current resolution is doing or why it failed, and beside it
// how the active download is doing. Never a box: the user reads it when it matters.
class StatusLine {
 public:
  explicit StatusLine(QLabel& label) : label_(label) {}

  void ShowRun(const QString& text);       // replaces what was said about the last resolution
  void ShowDownload(const QString& text);  // empty when no download is active

 private:
  void Refresh();

  QLabel& label_;
  QString run_;
  QString download_;
};

}  // namespace corvelle
