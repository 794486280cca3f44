/*
 * Composes HTML entries for a command sent, a reply received and the outcome of an exchange. The
 * set*LogView methods build the text, logViewUpdateView and tranLogUpdateView choose the pane, and
 * deliver is the one place that calls the sink. Nothing is buffered here, so a single caller's
 * entries reach the sink in the order of its calls. The language is looked up as a result entry is
 * written, so a switch during a run changes only later entries.
 */
#include "rf_test/engine/test_log.h"

#include <utility>

#include "language/languge.h"
#include "language/view_str.h"
#include "res/palette.h"
#include "text/hex_text.h"
#include "text/html_text.h"

namespace {

// The communication pane's own arrows and replies.
constexpr Palette::Rgb SEND_ARROW_COLOR{255, 127, 0};
constexpr Palette::Rgb RX_COLOR{0, 205, 0};

const QString RESULT_PREFIX = QStringLiteral(">>> ");
const QString PARAM_BREAK = QStringLiteral("<br>>>> ");

}  // namespace

TestLog::TestLog(Sink sink) {
    setSink(std::move(sink));
}

void TestLog::setSink(Sink new_sink) {
    sink = std::move(new_sink);
}

// Without a sink, as after default construction, the entry is dropped; calling an empty
// std::function would throw.
void TestLog::deliver(LogPane pane, const QString& html, bool clear) {
    if (sink) {
        sink(pane, html, clear);
    }
}

QString TestLog::text(const char* key) const {
    return languageText(key, text_language);
}

QString TestLog::timeStamp() const {
    return htmlColor(QStringLiteral("[") + nowTimeText() + QStringLiteral("]"), Palette::TIME_STAMP);
}

void TestLog::logViewUpdateView(const QString& html_txt, bool clear) {
    deliver(LogPane::TestInfo, html_txt, clear);
}

void TestLog::tranLogUpdateView(const QString& html_txt, bool clear) {
    deliver(LogPane::Communication, html_txt, clear);
}
void TestLog::setCmdSendLogView(const QByteArray& cmd_data, const QString& cmd_str, const QStringList& param,
                                bool first, bool log_view, const QString& sent_stamp) {
    // One stamp serves both panes, so the two entries of a command can be matched by time.
    const QString stamp = sent_stamp.isEmpty() ? timeStamp() : sent_stamp;
    if (log_view) {
        QString entry = stamp + QStringLiteral(" ") + htmlColor(cmd_str, Palette::INFO);
        for (const QString& line : param) {
            entry += PARAM_BREAK + line;
        }
        logViewUpdateView(entry, first);
    } else if (first) {
        // A quiet first command adds no entry, yet the pane must still lose the previous run's
        // text.
        logViewUpdateView(QString(), true);
    }
    // With no frame bytes the communication pane gets no entry, and `first` does not clear it
    // either.
    if (!cmd_data.isEmpty()) {
        tranLogUpdateView(stamp + htmlColor(QStringLiteral("-&gt;:"), SEND_ARROW_COLOR) +
                              QStringLiteral(" ") + htmlColor(hexText(cmd_data), Palette::INFO),
                          first);
    }
}

void TestLog::setRxLogView(const QByteArray& rx_data) {
    QString entry = timeStamp() + htmlColor(QStringLiteral("&lt;-:"), RX_COLOR);
    if (!rx_data.isEmpty()) {
        entry += QStringLiteral(" ") + htmlColor(hexText(rx_data), RX_COLOR);
    }
    tranLogUpdateView(entry);
}

void TestLog::setResultLogView(int ret, const QString& ret_str, const QString& cmd_str, bool log_view) {
    QString entry;
    switch (ret) {
        case CMD_OK:
            if (log_view) {
                entry = RESULT_PREFIX + htmlColor(text(SUCCESS_W_STR), Palette::SUCCESS);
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
            entry = RESULT_PREFIX + htmlColor(text(SEND_FAIL_STR), Palette::FAILURE);
            break;
        case CMD_RPT_FAIL:
            entry = htmlColor(text(RPT_FAIL_STR), Palette::FAILURE);
            break;
        // Covers CMD_TIMEOUT_NO_RPT (0) and any code without a case of its own.
        default:
            entry = RESULT_PREFIX + htmlColor(text(TIMEOUT_NO_RPT_STR), Palette::TIMEOUT);
            break;
    }
    // In a quiet log the command itself was not shown; name it so the failure has an owner.
    if (ret < 0 && !log_view) {
        // A quiet CMD_SEND_FAIL thus gives two lines: the command, then the prefix with the
        // failure text.
        entry = htmlColor(cmd_str, Palette::INFO) + QStringLiteral("<br>") + entry;
    }
    logViewUpdateView(entry + QStringLiteral("<br>"));
}
