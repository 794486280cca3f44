/*
 * Handles the user's side of an export: chooseExportPath settles where the file goes, and
 * showExportNotice reports the outcome afterwards. Neither writes the file. The export folder is
 * held by the caller and updated through a reference, so the next proposal starts there.
 */
#include "records/export_notice.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include "gol/gol.h"
#include "language/languge.h"
#include "language/view_str.h"
#include "notice/user_notices.h"
#include "res/font.h"
#include "res/palette.h"

namespace {
constexpr int NOTICE_PATH_HTML_SIZE = 3;
constexpr int NOTICE_RESULT_HTML_SIZE = 4;
}  // namespace

void showExportNotice(UserNotices* notices, QWidget* parent, const QString& title, bool ok,
                      const QString& path, const QString& reason) {
    // A "<" or "&" in a file name must show as written.
    const QString path_html =
        gol.font->formatHtml(path.toHtmlEscaped(), NOTICE_PATH_HTML_SIZE, Palette::TEXT, true);
    // The reason is used only on failure, and is escaped like the path because it lands in the
    // same HTML.
    const QString result_html =
        ok ? gol.font->formatHtml(viewStr(SAVE_SUCCESS_STR), NOTICE_RESULT_HTML_SIZE, Palette::SUCCESS, true)
           : gol.font->formatHtml(viewStr(SAVE_FAIL_STR), NOTICE_RESULT_HTML_SIZE, Palette::FAILURE, true) +
                 QStringLiteral("<br>") + reason.toHtmlEscaped();
    const int icon = ok ? QMessageBox::NoIcon : QMessageBox::Critical;
    if (notices != nullptr) {
        notices->setViewMessageBox(title, MSG_MODE_OK, icon, path_html, result_html);
        return;
    }
    // Runs its own event loop, so this call returns only when the user closes the box.
    QMessageBox box(QMessageBox::Icon(icon), title, path_html, QMessageBox::Ok, parent);
    box.setInformativeText(result_html);
    box.exec();
}

QString chooseExportPath(const SaveFileChooser& chooser, const QString& stem, const QString& suffix,
                         const QString& title, QString& export_dir) {
    const QString dir = export_dir.isEmpty() ? QDir::currentPath() : export_dir;
    const QString name =
        QStringLiteral("%1_%2.%3")
            .arg(stem, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")), suffix);
    QString path = chooser({{suffix.toUpper(), QLatin1Char('.') + suffix}}, name, title, dir);
    // Cancelling leaves export_dir as it was.
    if (path.isEmpty()) {
        return path;
    }
    // Any suffix counts as given: with "csv", "run" becomes "run.csv" but "run.txt" stays.
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QLatin1Char('.') + suffix;
    }
    // Remembered as soon as a path is chosen, whether or not the export then succeeds.
    export_dir = QFileInfo(path).absolutePath();
    return path;
}
