#pragma once

#include <QString>
#include <vector>

#include "app/file_chooser.h"

namespace corvelle::test {

// Stands in for the file and folder choosers: answers with what the test put in place (empty: the user
// cancelled) and records where each one started.
class ScriptedFileChooser final : public FileChooser {
 public:
  QString ChooseFolder(QWidget* /*parent*/, const QString& /*caption*/, const QString& start) override {
    folderStarts.push_back(start);
    return folder;
  }
  QString ChooseSaveFile(QWidget* /*parent*/, const QString& /*caption*/, const QString& start,
                         const QString& /*filter*/) override {
    saveStarts.push_back(start);
    return saveFile;
  }

  QString folder;
  QString saveFile;
  std::vector<QString> folderStarts;
  std::vector<QString> saveStarts;
};

}  // namespace corvelle::test
