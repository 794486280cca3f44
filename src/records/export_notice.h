#pragma once

#include <QString>

class QWidget;
class UserNotices;

// Tells the user how an export went: the file's path, then "Saved successfully!" or "Save
// failed!" with the reason, through `notices` (the main window's message box), or in a box of
// `parent` without them (a view shown alone, as in tests).
void showExportNotice(UserNotices* notices, QWidget* parent, const QString& title, bool ok,
                      const QString& path, const QString& reason);
