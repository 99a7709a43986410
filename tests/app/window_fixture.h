#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QString>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWidget>
#include <memory>

#include "app/main_window.h"
#include "app/preferences.h"
#include "app/recording_desktop.h"
#include "app/recording_message_box.h"
#include "app/result_model.h"
#include "app/scripted_file_chooser.h"
#include "resolver/share_resolver.h"

namespace corvelle::test {

// A shown main window over its own resolver, with the modal boxes recorded instead of shown, the
// choosers answered by the test and the settings in a file of the test's own.
class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.isValid());
    preferences_ = std::make_unique<Preferences>(scratch_.filePath(QStringLiteral("corvelle.conf")));
    resolver_ = std::make_unique<ShareResolver>();
    window_ = std::make_unique<MainWindow>(*resolver_, messages_, files_, *preferences_, desktop_, secrets_);
    window_->show();
  }

  void TearDown() override {
    window_.reset();
    resolver_.reset();
  }

  // Controls are found by their names, as laid out.
  template <typename Control>
  Control* Find(const char16_t* name) const {
    auto* control = window_->findChild<Control*>(QString::fromUtf16(name));
    EXPECT_NE(control, nullptr) << QString::fromUtf16(name).toStdString();
    return control;
  }

  QTreeView* List() const { return Find<QTreeView>(u"lst_Info"); }
  // The rows behind the list.
  ResultModel* Results() const {
    QTreeView* list = List();
    return list != nullptr ? qobject_cast<ResultModel*>(list->model()) : nullptr;
  }
  RowId AddRow(const FileEntry& entry) const {
    ResultRow row;
    row.entry = entry;
    return Results()->Add(std::move(row));
  }
  // Selects exactly these rows, by index.
  void Select(const std::vector<int>& rows) const {
    List()->clearSelection();
    for (const int row : rows)
      List()->selectionModel()->select(Results()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  // Opens the list's menu as a right-click on the list would and chooses the item of that text.
  void ChooseFromMenu(const char16_t* item) const {
    auto* list = List();
    ASSERT_NE(list, nullptr);
    QWidget* viewport = list->viewport();
    const QPoint position(20, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, position, viewport->mapToGlobal(position));
    QApplication::sendEvent(viewport, &event);
    auto* menu = window_->findChild<QMenu*>(QStringLiteral("Menu"));
    ASSERT_NE(menu, nullptr);
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
      if (action->isVisible() && action->text() == QString::fromUtf16(item)) chosen = action;
    }
    menu->close();
    ASSERT_NE(chosen, nullptr) << QString::fromUtf16(item).toStdString();
    chosen->trigger();
  }

  QTemporaryDir scratch_;
  RecordingMessageBox messages_;
  ScriptedFileChooser files_;
  RecordingDesktop desktop_;
  MemorySecretStore secrets_;
  std::unique_ptr<Preferences> preferences_;
  std::unique_ptr<ShareResolver> resolver_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace corvelle::test
