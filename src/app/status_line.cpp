#include "app/status_line.h"

#include <QLabel>

namespace corvelle {

void StatusLine::ShowRun(const QString& text) {
  run_ = text;
  Refresh();
}

void StatusLine::ShowDownload(const QString& text) {
  download_ = text;
  Refresh();
}

void StatusLine::Refresh() {
  if (run_.isEmpty() || download_.isEmpty()) {
    label_.setText(run_ + download_);
  } else {
    label_.setText(run_ + QStringLiteral("　　") + download_);
  }
}

}  // namespace corvelle
