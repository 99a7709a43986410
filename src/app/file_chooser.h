#pragma once

#include <QString>

class QWidget;

namespace corvelle {

// The window's file and folder choosers. Tests put their own answers in place of the real dialogs.
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // The folder chosen, starting from `start`; empty when the user cancelled.
  virtual QString ChooseFolder(QWidget* parent, const QString& caption, const QString& start) = 0;
  // The file to write, offering `start` as its name; empty when the user cancelled.
  virtual QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& start,
                                 const QString& filter) = 0;
};

// The real dialogs.
class QtFileChooser final : public FileChooser {
 public:
  QString ChooseFolder(QWidget* parent, const QString& caption, const QString& start) override;
  QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& start,
                         const QString& filter) override;
};

}  // namespace corvelle
