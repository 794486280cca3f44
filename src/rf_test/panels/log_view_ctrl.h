#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "fun/fun.h"
#include "rf_test/engine/test_log.h"

class RfTestDlg;

// The test log of the RF test page: the entries (TestLog) go to the page's two panes through its
// queued signals, and both panes are saved to a text file from their context menu.
//
// The entry points of TestLog may be called from any thread; each entry of a worker is followed
// by a 10 ms sleep of the worker, which keeps it from flooding the GUI thread (the GUI thread
// itself never sleeps there). Everything else runs on the GUI thread.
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

private:
    void showSaveFailed(const QString& detail) const;

    RfTestDlg& face;
};
