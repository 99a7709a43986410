#include <QApplication>
#include <iostream>

#include "app/file_chooser.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/preferences.h"
#include "app/program_options.h"
#include "resolver/share_resolver.h"

int main(int argc, char** argv) {
  if (const auto status = corvelle::AnswerHelpOrVersion(argc, argv, std::cout)) return *status;
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("corvelle"));  // ties the window to its desktop entry
  // The one resolver lives from before the window opens until the program ends, so its session's
  // cookies and the scraped identifiers carry over from one press of Parse to the next. Leaving this
  // scope destroys it after the window, its HttpSession first.
  corvelle::ShareResolver resolver;
  corvelle::QtMessageBox messages;
  corvelle::QtFileChooser files;
  corvelle::Preferences preferences;
  return corvelle::RunMainWindow(resolver, messages, files, preferences);
}
