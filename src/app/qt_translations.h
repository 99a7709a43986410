#pragma once

class QCoreApplication;

namespace corvelle {

// Qt's own Chinese texts for its dialogs and buttons (file choosers, message boxes), so that nothing in
// the Chinese window speaks English. False when Qt's translations are not installed.
[[nodiscard]] bool InstallQtChinese(QCoreApplication& application);

}  // namespace corvelle
