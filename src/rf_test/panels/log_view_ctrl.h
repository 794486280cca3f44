#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "fun/fun.h"
#include "rf_test/engine/log_batcher.h"
#include "rf_test/engine/test_log.h"

class RfTestDlg;

// The test log of the RF test page: the entries (TestLog) go to the page's two panes through its
// signals, and both panes are saved to a text file from their context menu.
//
// The entry points of TestLog may be called from any thread. A worker's entry is only queued
// (LogBatcher): the panes get what is queued in one pass at most once a frame, however many
// workers write, so a busy worker neither waits for the panes nor floods the GUI thread. An
// entry written on the GUI thread is in its pane when the call returns, after every entry queued
// before it. Everything else runs on the GUI thread.
class LogViewCtrl : public QObject, public TestLog {
    Q_OBJECT

public:
    using SaveFileChooser =
        std::function<QString(const FileFilters& filters, const QString& name, const QString& title)>;
    // False when no application could be started for the file.
    using FileOpener = std::function<bool(const QString& path)>;

    explicit LogViewCtrl(RfTestDlg& face);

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

    // The batches the panes were given (tests count them).
    const LogBatcher& batcher() const { return log_batcher; }
    // Shows every entry written so far.
    void flush() { log_batcher.flush(); }

private:
    void showBatch(const LogBatcher::Batch& batch);
    void showSaveFailed(const QString& detail) const;

    RfTestDlg& face;
    LogBatcher log_batcher;
};
