/*
 * Carries test log entries into two text panes and saves both panes to one text file on request.
 * An entry passes from the sink to the batcher, comes back in a batch, and leaves as one of two
 * signals of the dialog, chosen by its pane. The two set methods do the appending itself. Saving
 * reads the panes rather than the entries, so the file holds what the panes show at that moment,
 * as plain text.
 */
#include "rf_test/panels/log_view_ctrl.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>
#include <QTextDocument>

#include "gol/gol.h"
#include "language/languge.h"
#include "language/view_str.h"
#include "notice/user_notices.h"
#include "res/font.h"
#include "res/palette.h"
#include "rf_test/rf_test_dlg.h"
#include "text/html_text.h"

namespace {

// The newline is added on top of this, so a separator line takes 67 characters in the file.
constexpr int SEPARATOR_LEN = 66;
constexpr int FAIL_TEXT_SIZE = 4;

}  // namespace

// The default chooser and opener look up gol.fun when they are called, so it need only exist by
// the first save.
LogViewCtrl::LogViewCtrl(RfTestDlg& face)
    : save_file_chooser([](const FileFilters& filters, const QString& name, const QString& title) {
          return gol.fun->getSaveFile(filters, name, title);
      }),
      file_opener([](const QString& path) { return gol.fun->openRun(path); }),
      face(face),
      log_batcher([this](const LogBatcher::Batch& batch) { showBatch(batch); }) {
    // Set in the body, when log_batcher is already built: entries may arrive from another thread
    // as soon as the sink is in place.
    setSink([this](LogPane pane, const QString& html, bool clear) { log_batcher.post(pane, html, clear); });
}

void LogViewCtrl::showBatch(const LogBatcher::Batch& batch) {
    for (const LogBatcher::Entry& entry : batch) {
        QString html = entry.html;
        // A positive count marks an entry that stands for lost ones. Its own html gives way to a
        // notice with the count, while its pane and clear flag still apply.
        if (entry.dropped > 0) {
            // Only when the GUI thread was held up far longer than any run should hold it.
            html = htmlColor(text(LOG_ENTRIES_DROPPED_STR).arg(entry.dropped), Palette::FAILURE);
        }
        if (entry.pane == LogPane::TestInfo) {
            emit face.rf_test_log_view(html, entry.clear);
        } else {
            emit face.rf_test_tran_log_view(html, entry.clear);
        }
    }
}

// Clearing comes before appending, so the entry that asks for the clear becomes the first line of
// the emptied pane.
void LogViewCtrl::setLogView(const QString& html_txt, bool clear) {
    if (clear) {
        face.rfTestLogPTE->clear();
    }
    face.rfTestLogPTE->appendHtml(html_txt);
}

void LogViewCtrl::setTranLogView(const QString& html_txt, bool clear) {
    if (clear) {
        face.rfTranLogPTE->clear();
    }
    face.rfTranLogPTE->appendHtml(html_txt);
}

// May be called again: the unique connection keeps one handler per pane, so a right click opens a
// single menu.
void LogViewCtrl::initFaceView() {
    for (QPlainTextEdit* pane : {face.rfTestLogPTE, face.rfTranLogPTE}) {
        pane->setStyleSheet(QString::fromLatin1(scroll_bar_content));
        pane->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(pane, &QPlainTextEdit::customContextMenuRequested, this, &LogViewCtrl::showLogMenuOutput,
                Qt::UniqueConnection);
    }
}

void LogViewCtrl::showLogMenuOutput() {
    QMenu menu(&face);
    QAction* save =
        menu.addAction(gol.fun->getStyleIcon(QStyle::SP_DialogSaveButton), viewStr(LOG_SAVE_TO_FILE_STR));
    connect(save, &QAction::triggered, this, &LogViewCtrl::saveLogToFile);
    // exec needs a global position, which the cursor gives. It returns only when the menu is
    // closed, so the menu can live on the stack.
    menu.exec(QCursor::pos());
}

QString LogViewCtrl::logFileText() const {
    const QString separator = QString(SEPARATOR_LEN, QLatin1Char('-')) + QLatin1Char('\n');
    const QString test_log = face.rfTestLogPTE->toPlainText();
    const QString tran_log = face.rfTranLogPTE->toPlainText();
    // Built in place: the panes hold megabytes, and every temporary copy of them shows.
    QString text;
    // Four separators of 67 characters and the spare 64 give 332 beyond the two logs. The spare is
    // for the titles and their newlines; longer titles would only cost another allocation.
    text.reserve(4 * separator.size() + test_log.size() + tran_log.size() + 64);
    text += separator;
    text += viewStr(LOG_VIEW_STR);
    text += QLatin1Char('\n');
    text += separator;
    text += test_log;
    text += separator;
    text += viewStr(TRAN_LOG_VIEW_STR);
    text += QLatin1Char('\n');
    text += separator;
    text += tran_log;
    return text;
}

void LogViewCtrl::saveLogToFile() {
    if (face.rfTestLogPTE->document()->isEmpty()) {
        showSaveFailed(viewStr(NO_LOG_STR));
        return;
    }
    QString path = save_file_chooser({{QStringLiteral("File"), QStringLiteral(".txt")}},
                                     QStringLiteral("log.txt"), viewStr(LOG_SAVE_TO_FILE_STR));
    if (path.isEmpty()) {
        showSaveFailed(QString());
        return;
    }
    // A name such as "run" becomes "run.txt", while "run.1" is kept because "1" counts as its
    // suffix.
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".txt");
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        showSaveFailed(QString());
        return;
    }
    // One UTF-8 stream without a byte order mark; Linux text files need no line-end change.
    const QByteArray bytes = logFileText().toUtf8();
    // QFile buffers writes, so a full byte count may not mean the data is on disk. Closing flushes
    // the rest, which is why error() is read after it.
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    // A full disk shows here, not at open; the user must not believe a cut-off log was saved.
    if (!written || file.error() != QFileDevice::NoError) {
        showSaveFailed(QString());
        return;
    }
    // Without an application for it the saved file must still be found.
    if (!file_opener(path) && face.notices() != nullptr) {
        face.notices()->viewNotOpenedFile(viewStr(LOG_SAVE_TO_FILE_STR), path);
    }
}

// The detail is empty except when there was no log to save. Without notices there is nowhere to
// show the box, and the call does nothing.
void LogViewCtrl::showSaveFailed(const QString& detail) const {
    if (face.notices() == nullptr) {
        return;
    }
    face.notices()->setViewMessageBox(
        viewStr(LOG_SAVE_TO_FILE_STR), MSG_MODE_OK, QMessageBox::Critical,
        gol.font->formatHtml(viewStr(SAVE_FAIL_STR), FAIL_TEXT_SIZE, Palette::FAILURE, true), detail);
}
