/*
 * Shows the newest message as label text and tooltip; progress shows only while its download key
 * made the last message, and ShowRun sets that key to 0.
 */
#include "app/status_line.h"

#include <QLabel>

namespace corvelle {

void StatusLine::ShowRun(const QString& text) {
  downloadKey_ = 0;
  Show(text);
}

void StatusLine::ShowDownload(int key, const QString& text) {
  downloadKey_ = key;
  Show(text);
}

void StatusLine::ShowProgress(int key, const QString& text) {
  if (key != 0 && key == downloadKey_) Show(text);
}

void StatusLine::Show(const QString& text) {
  label_.setText(text);
  label_.setToolTip(text);
}

}  // namespace corvelle
