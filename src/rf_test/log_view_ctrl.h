#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "fun/fun.h"

class RfTestDlg;

// Result of one command exchange, shared by both test engines.
inline constexpr int CMD_OK = 1;              // the expected reply came
inline constexpr int CMD_TIMEOUT_NO_RPT = 0;  // no reply within the wait
inline constexpr int CMD_SEND_FAIL = -1;      // writing the frame failed
inline constexpr int CMD_RPT_FAIL = -2;       // a reply came but failed its check

// Formats test log entries for the two panes of the RF test page (test information and
// communication), delivers them through the page's queued signals, and saves both panes to a
// text file from their context menu.
//
// The entry points (the *UpdateView and set*LogView operations but the two slots) may be called
// from any thread; each emission of a worker is followed by a 10 ms sleep of the worker, which
// keeps it from flooding the GUI thread (the GUI thread itself never sleeps there). Everything
// else runs on the GUI thread.
class LogViewCtrl : public QObject {
    Q_OBJECT

public:
    using SaveFileChooser =
        std::function<QString(const FileFilters& filters, const QString& name, const QString& title)>;
    // False when no application could be started for the file.
    using FileOpener = std::function<bool(const QString& path)>;

    explicit LogViewCtrl(RfTestDlg& face);

    // --- any thread ---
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

    // --- GUI thread ---
    void setLogView(const QString& html_txt, bool clear);
    void setTranLogView(const QString& html_txt, bool clear);
    void initFaceView();
    void showLogMenuOutput();
    void saveLogToFile();
    // The text that saveLogToFile writes.
    QString logFileText() const;

    // The save-file chooser and the opening of a saved file; tests replace them.
    SaveFileChooser save_file_chooser;
    FileOpener file_opener;

    // Any thread: the time stamp of an entry written now.
    QString timeStamp() const;

private:
    void pauseAfterEmit() const;
    void showSaveFailed(const QString& detail) const;

    RfTestDlg& face;
};
