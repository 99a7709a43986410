#include <QApplication>
#include <iostream>

#include "app/desktop.h"
#include "app/file_chooser.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/preferences.h"
#include "app/program_options.h"
#include "app/qt_translations.h"
#include "app/secret_store.h"
#include "resolver/share_resolver.h"

int main(int argc, char** argv) {
  if (const auto status = corvelle::AnswerHelpOrVersion(argc, argv, std::cout)) return *status;
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("corvelle"));  // ties the window to its desktop entry
  // The data folder (where the list is kept) is named after the program.
  QCoreApplication::setApplicationName(QStringLiteral("corvelle"));
  (void)corvelle::InstallQtChinese(application);
  // The one resolver lives from before the window opens until the program ends, so its session's
  // cookies and the scraped identifiers carry over from one press of Parse to the next. Leaving this
  // scope destroys it after the window, its HttpSession first.
  corvelle::ShareResolver resolver;
  corvelle::QtMessageBox messages;
  corvelle::QtFileChooser files;
  corvelle::Preferences preferences;
  corvelle::SystemDesktop desktop;
  corvelle::KeyringSecretStore secrets;
  return corvelle::RunMainWindow(resolver, messages, files, preferences, desktop, secrets);
}
