#pragma once
// Qt's own texts in Chinese: the labels and buttons of the file dialogs, the standard buttons,
// the context menus of text fields. Debian's Qt 6 translations (qt6-translations-l10n)
// provide them as qtbase_zh_CN.qm in Qt's translations folder.

#include <QCoreApplication>

#include <string>

namespace corvane {

inline constexpr const char* kQtTranslation = "qtbase_zh_CN";

// Loads kQtTranslation from Qt's translations folder and installs it on `app`, which owns it.
// A few texts of the file dialog the package leaves in English are supplied here. False when
// the package's file cannot be loaded; `detail` then says where it was looked for (for the log).
bool InstallQtTranslations(QCoreApplication& app, std::string& detail);

} // namespace corvane
