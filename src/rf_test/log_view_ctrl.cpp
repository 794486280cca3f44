/*
 * Carries test log entries from the thread that runs a test to the two text panes of the page, and
 * saves the panes to a file. The formatting methods build HTML and emit it through signals of the
 * page, without touching a widget. setLogView and setTranLogView are the receiving end, which
 * appends to the panes and therefore belongs to the GUI thread. Saving starts at the context menu
 * that initFaceView attaches and runs through the file chooser, logFileText and the file opener.
 */
#include "rf_test/log_view_ctrl.h"

#include <QApplication>
#include <QColor>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>
#include <QTextDocument>
#include <QThread>
#include <chrono>
#include <thread>

#include "gol/gol.h"
#include "language/languge.h"
#include "language/view_str.h"
#include "main_face/main_dlg.h"
#include "res/font.h"
#include "rf_test/rf_test_dlg.h"

namespace {

constexpr auto EMIT_PAUSE = std::chrono::milliseconds(10);
constexpr int SEPARATOR_LEN = 66;
constexpr int FAIL_TEXT_SIZE = 4;

const QColor TIME_COLOR(150, 150, 150);
const QColor CMD_COLOR(0, 0, 255);
const QColor SEND_ARROW_COLOR(255, 127, 0);
const QColor RX_COLOR(0, 205, 0);
const QColor SUCCESS_COLOR(0, 200, 0);
const QColor FAIL_COLOR(200, 0, 0);
const QColor TIMEOUT_COLOR(200, 127, 0);

const QString RESULT_PREFIX = QStringLiteral(">>> ");
const QString PARAM_BREAK = QStringLiteral("<br>>>> ");

}  // namespace

// Both defaults look up gol.fun when they are called, not here, so it has to be set only by the
// time a log is saved.
LogViewCtrl::LogViewCtrl(RfTestDlg& face)
    : save_file_chooser([](const FileFilters& filters, const QString& name, const QString& title) {
          return gol.fun->getSaveFile(filters, name, title);
      }),
      file_opener([](const QString& path) { return gol.fun->openRun(path); }),
      face(face) {}

// Reads gol.font and gol.fun on the calling thread, so both must stay valid for as long as a
// worker writes entries.
QString LogViewCtrl::timeStamp() const {
    return gol.font->formatColor(QStringLiteral("[") + gol.fun->getNowTimeStr() + QStringLiteral("]"),
                                 TIME_COLOR);
}

void LogViewCtrl::logViewUpdateView(const QString& html_txt, bool clear) {
    // Emitted instead of written to the pane, because Qt allows widgets to be used only on the GUI
    // thread.
    emit face.rf_test_log_view(html_txt, clear);
    pauseAfterEmit();
}

void LogViewCtrl::tranLogUpdateView(const QString& html_txt, bool clear) {
    emit face.rf_test_tran_log_view(html_txt, clear);
    pauseAfterEmit();
}

void LogViewCtrl::pauseAfterEmit() const {
    // The pause keeps a busy worker from flooding the GUI thread. On the GUI thread the entry
    // was shown directly, so a pause there would only freeze the window.
    if (QThread::currentThread() != face.thread()) {
        // The cost adds up for the caller: a command shown in both panes, its reply and its result
        // are four emissions, so a worker spends at least 40 ms on logging one exchange.
        std::this_thread::sleep_for(EMIT_PAUSE);
    }
}

void LogViewCtrl::setCmdSendLogView(const QByteArray& cmd_data, const QString& cmd_str,
                                    const QStringList& param, bool first, bool log_view,
                                    const QString& sent_stamp) {
    // Taken once, before the first emission; a stamp read after it would be late by the worker's
    // pause, and the two panes would disagree.
    const QString stamp = sent_stamp.isEmpty() ? timeStamp() : sent_stamp;
    if (log_view) {
        QString entry = stamp + QStringLiteral(" ") + gol.font->formatColor(cmd_str, CMD_COLOR);
        for (const QString& line : param) {
            entry += PARAM_BREAK + line;
        }
        logViewUpdateView(entry, first);
    } else if (first) {
        // The empty entry is sent only for its clear flag, so that a quiet run does not start
        // below the text of the last one.
        logViewUpdateView(QString(), true);
    }
    // A command without frame bytes leaves the communication pane untouched, even when it is the
    // first of a run.
    if (!cmd_data.isEmpty()) {
        tranLogUpdateView(stamp + gol.font->formatColor(QStringLiteral("-&gt;:"), SEND_ARROW_COLOR) +
                              QStringLiteral(" ") +
                              gol.font->formatColor(gol.fun->getHexStr(cmd_data), CMD_COLOR),
                          first);
    }
}

void LogViewCtrl::setRxLogView(const QByteArray& rx_data) {
    // The arrow is written with an HTML entity because the pane parses the entry as HTML, where a
    // bare less-than sign could open a tag. With no received bytes the entry is just the stamp and
    // the arrow.
    QString entry = timeStamp() + gol.font->formatColor(QStringLiteral("&lt;-:"), RX_COLOR);
    if (!rx_data.isEmpty()) {
        entry += QStringLiteral(" ") + gol.font->formatColor(gol.fun->getHexStr(rx_data), RX_COLOR);
    }
    tranLogUpdateView(entry);
}

// Maps the result code to one entry for the test information pane. In a quiet log, CMD_OK with an
// empty ret_str writes nothing, CMD_OK with text writes the prefix and that text, and
// CMD_SEND_FAIL writes the command, a line break, the prefix and the failure text.
void LogViewCtrl::setResultLogView(int ret, const QString& ret_str, const QString& cmd_str, bool log_view) {
    QString entry;
    switch (ret) {
        case CMD_OK:
            if (log_view) {
                entry = RESULT_PREFIX + gol.font->formatColor(viewStr(SUCCESS_W_STR), SUCCESS_COLOR);
                if (!ret_str.isEmpty()) {
                    entry += PARAM_BREAK + ret_str;
                }
            } else if (ret_str.isEmpty()) {
                // A quiet log shows a success only when it has something to say.
                return;
            } else {
                entry = RESULT_PREFIX + ret_str;
            }
            break;
        case CMD_SEND_FAIL:
            entry = RESULT_PREFIX + gol.font->formatColor(viewStr(SEND_FAIL_STR), FAIL_COLOR);
            break;
        case CMD_RPT_FAIL:
            entry = gol.font->formatColor(viewStr(RPT_FAIL_STR), FAIL_COLOR);
            break;
        // Timeout is the fallback: 0 lands here, and so does any code not listed above.
        default:
            entry = RESULT_PREFIX + gol.font->formatColor(viewStr(TIMEOUT_NO_RPT_STR), TIMEOUT_COLOR);
            break;
    }
    // In a quiet log the command itself was not shown; name it so the failure has an owner.
    if (ret < 0 && !log_view) {
        entry = gol.font->formatColor(cmd_str, CMD_COLOR) + QStringLiteral("<br>") + entry;
    }
    logViewUpdateView(entry + QStringLiteral("<br>"));
}

void LogViewCtrl::setLogView(const QString& html_txt, bool clear) {
    // Clearing comes before the append, so the entry that carries the flag becomes the first of
    // the new log.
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

void LogViewCtrl::initFaceView() {
    for (QPlainTextEdit* pane : {face.rfTestLogPTE, face.rfTranLogPTE}) {
        pane->setStyleSheet(QString::fromLatin1(scroll_bar_content));
        // Makes the pane emit customContextMenuRequested instead of opening its built-in menu.
        pane->setContextMenuPolicy(Qt::CustomContextMenu);
        // The unique connection lets initFaceView run again without opening the menu twice per
        // click. Qt can detect the duplicate only because the slot is a member function; a lambda
        // would not work here.
        connect(pane, &QPlainTextEdit::customContextMenuRequested, this, &LogViewCtrl::showLogMenuOutput,
                Qt::UniqueConnection);
    }
}

// The menu lives on the stack and exec blocks until it closes, so a chosen save runs inside exec
// while `menu` still exists. Log entries can go on arriving meanwhile, since exec runs its own
// event loop.
void LogViewCtrl::showLogMenuOutput() {
    QMenu menu(&face);
    QAction* save =
        menu.addAction(gol.fun->getStyleIcon(QStyle::SP_DialogSaveButton), viewStr(LOG_SAVE_TO_FILE_STR));
    connect(save, &QAction::triggered, this, &LogViewCtrl::saveLogToFile);
    // exec expects a global position, while the one carried by the signal is relative to the pane;
    // the slot leaves that out and asks the cursor.
    menu.exec(QCursor::pos());
}

QString LogViewCtrl::logFileText() const {
    const QString separator = QString(SEPARATOR_LEN, QLatin1Char('-')) + QLatin1Char('\n');
    const QString test_log = face.rfTestLogPTE->toPlainText();
    const QString tran_log = face.rfTranLogPTE->toPlainText();
    // Built in place: the panes hold megabytes, and every temporary copy of them shows.
    QString text;
    // Four separator lines of 67 characters each, both logs, and 64 characters of room for the two
    // titles with their line ends. Longer titles only cost a reallocation.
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
    // An empty path from the chooser is reported like any other failed save, without a detail
    // text.
    if (path.isEmpty()) {
        showSaveFailed(QString());
        return;
    }
    // Only a name without a suffix is extended: "log" becomes "log.txt", while "log.v2" keeps its
    // name.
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
    // write returns the number of bytes taken or -1, so one comparison catches both a short write
    // and an error.
    const bool written = file.write(bytes) == bytes.size();
    // QFile buffers, so the last bytes may reach the disk only in this close; error() has to be
    // read after it.
    file.close();
    // A full disk shows here, not at open; the user must not believe a cut-off log was saved.
    if (!written || file.error() != QFileDevice::NoError) {
        showSaveFailed(QString());
        return;
    }
    // Without an application for it the saved file must still be found.
    if (!file_opener(path) && gol.main_dlg != nullptr) {
        gol.main_dlg->viewNotOpenedFile(viewStr(LOG_SAVE_TO_FILE_STR), path);
    }
}

void LogViewCtrl::showSaveFailed(const QString& detail) const {
    // With no main window there is nowhere to show the message, and the failure is passed over
    // silently.
    if (gol.main_dlg == nullptr) {
        return;
    }
    gol.main_dlg->setViewMessageBox(
        viewStr(LOG_SAVE_TO_FILE_STR), MSG_MODE_OK, QMessageBox::Critical,
        gol.font->formatHtml(viewStr(SAVE_FAIL_STR), FAIL_TEXT_SIZE, FAIL_COLOR, true), detail);
}
