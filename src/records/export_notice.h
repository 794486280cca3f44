#pragma once

#include <QString>

class QWidget;

// Tells the user how an export went: the file's path, then "Saved successfully!" or "Save
// failed!" with the reason, in the main window's message box (a box of `parent` when the tool's
// window is not there, as in tests).
void showExportNotice(QWidget* parent, const QString& title, bool ok, const QString& path,
                      const QString& reason);
