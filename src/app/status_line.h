#pragma once

#include <QString>

class QLabel;

namespace corvelle {

// The strip under the result list. It says one thing at a time, the newest: what the resolution is
// doing or why it failed, which file a download began or ended with, what was copied. Never a box: the
// user reads it when it matters. The full text is also its tooltip, for when the strip cuts it.
class StatusLine {
 public:
  explicit StatusLine(QLabel& label) : label_(label) {}

  // A message about the resolution in progress, or about what the user just did.
  void ShowRun(const QString& text);
  // A message about the download of the row `key`.
  void ShowDownload(int key, const QString& text);
  // How far the download of `key` is; shown only while that download's own message is the newest, so
  // a tick never buries what the user has just been told.
  void ShowProgress(int key, const QString& text);

 private:
  void Show(const QString& text);

  QLabel& label_;
  int downloadKey_ = 0;  // the download the line speaks of; 0 when it speaks of something else
};

}  // namespace corvelle
