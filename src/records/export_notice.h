#pragma once

#include <QString>
#include <functional>

#include "fun/fun.h"

class QWidget;
class UserNotices;

// Tells the user how an export went: the file's path, then "Saved successfully!" or "Save
// failed!" with the reason, through `notices` (the main window's message box), or in a box of
// `parent` without them (a view shown alone, as in tests).
void showExportNotice(UserNotices* notices, QWidget* parent, const QString& title, bool ok,
                      const QString& path, const QString& reason);

// Where an export goes, asked of the user: a file chooser (a dialog, or a stand-in in tests).
using SaveFileChooser = std::function<QString(const FileFilters& filters, const QString& name,
                                              const QString& title, const QString& dir)>;

// Tells the user how an export went: the path, and the reason when it failed.
using ExportNotice = std::function<void(bool ok, const QString& path, const QString& reason)>;

// Asks for the path of an export: proposes "<stem>_<time>.<suffix>" in the folder of the last
// export (`export_dir`, then the working folder), adds the suffix to a name given without one and
// remembers the folder. Empty when the user cancelled.
QString chooseExportPath(const SaveFileChooser& chooser, const QString& stem, const QString& suffix,
                         const QString& title, QString& export_dir);
