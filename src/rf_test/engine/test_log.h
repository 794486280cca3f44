#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

#include "language/languge.h"

// Result of one command exchange, shared by both test engines.
inline constexpr int CMD_OK = 1;              // the expected reply came
inline constexpr int CMD_TIMEOUT_NO_RPT = 0;  // no reply within the wait
inline constexpr int CMD_SEND_FAIL = -1;      // writing the frame failed
inline constexpr int CMD_RPT_FAIL = -2;       // a reply came but failed its check

// The two panes a test writes to.
enum class LogPane { TestInfo, Communication };

// Formats the entries of a test's two logs (test information and communication) as the panes
// show them, coloured HTML in the current language, and hands each to a sink: the RF test page
// shows them, the headless runner prints them. No widget is involved.
//
// The entry points may be called from any thread; the sink runs on the writer's thread and must
// not hold it up (the window queues the entries and shows them in batches, see LogBatcher).
class TestLog {
public:
    using Sink = std::function<void(LogPane pane, const QString& html, bool clear)>;

    TestLog() = default;
    explicit TestLog(Sink sink);
    virtual ~TestLog() = default;

    void logViewUpdateView(const QString& html_txt, bool clear = false);
    void tranLogUpdateView(const QString& html_txt, bool clear = false);
    // `param` holds one coloured HTML fragment per parameter line; `first` marks the first
    // command of a run, whose entries clear the panes they go to. `stamp` is the time stamp of
    // the moment the command went out (timeStamp()); empty: now.
    void setCmdSendLogView(const QByteArray& cmd_data, const QString& cmd_str, const QStringList& param = {},
                           bool first = false, bool log_view = true, const QString& stamp = QString());
    void setRxLogView(const QByteArray& rx_data);
    // `cmd_str` names the command in front of a failure when its own entry was not shown.
    void setResultLogView(int ret, const QString& ret_str = QString(), const QString& cmd_str = QString(),
                          bool log_view = true);
    // The time stamp of an entry written now.
    QString timeStamp() const;

    // The language of the entries (LGM_CN or LGM_EN); a host sets it, the window again when the
    // user switches. Read by the workers as they write.
    void setLanguage(int model) { text_language = model; }
    int language() const { return text_language; }
    // The text of `key` in the entries' language.
    QString text(const char* key) const;

protected:
    void setSink(Sink sink);

private:
    void deliver(LogPane pane, const QString& html, bool clear);

    Sink sink;
    std::atomic<int> text_language{LGM_CN};
};
