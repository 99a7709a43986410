/*
 * Passes each request straight to Qt's static QFileDialog functions, which return an empty string
 * when the user cancels.
 */
#include "app/file_chooser.h"

#include <QFileDialog>

namespace corvelle {

QString QtFileChooser::ChooseFolder(QWidget* parent, const QString& caption, const QString& start) {
  // Blocks until the modal dialog closes.
  return QFileDialog::getExistingDirectory(parent, caption, start);
}

QString QtFileChooser::ChooseSaveFile(QWidget* parent, const QString& caption, const QString& start,
                                      const QString& filter) {
  return QFileDialog::getSaveFileName(parent, caption, start, filter);
}

}  // namespace corvelle
