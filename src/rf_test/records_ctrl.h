#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <mutex>

#include "records/test_result.h"

class QWidget;
class RecordKeeper;
class RecordsStore;
class ResultsView;
class PanelPage;
class Ui_rf_face;
class VerdictBanner;

// The production records on the RF test page: the results tab beside the two log panes, the
// verdict banner of automatic mode and the notices of the records file; the record keeper every
// finished run goes to.
class RecordsCtrl : public QObject {
    Q_OBJECT

public:
    explicit RecordsCtrl(PanelPage& page);
    ~RecordsCtrl() override;

    // Once, from the page's delayed start: opens the store (unless deferred), adds the tab and
    // the banner.
    void initFace();
    // Before initFace: the store is opened later by openStore, once the user has chosen where
    // the records go.
    void deferStoreOpen() { store_open_deferred = true; }
    // Opens the records file of the production settings, relative to the working folder at this
    // moment; with `tell_failure` a failure is shown. True when the store is open.
    bool openStore(bool tell_failure);
    // The records file as the production settings name it (relative: in the working folder).
    QString storePath() const;
    void reflashView();

    // Any thread: hands a finished run to the keeper at once (a record finished while the program
    // ends is not lost with the event loop). A unit of automatic mode shows its verdict once its
    // record is durable in the file, never before: a verdict the operator saw is a record kept.
    void addRecord(const TestResult& result);
    // GUI thread: the banner shows while an automatic run is on.
    void setAutomaticRun(bool on);
    // GUI thread: a unit was identified in automatic mode; its verdict is still to come.
    void unitIdentified();
    // The production settings dialog, window-modal; OK stores what it shows.
    void openProductionSettings();

    RecordKeeper& keeper() { return *record_keeper; }
    RecordsStore& store();
    // Records kept in memory because the file could not take them yet.
    int unwrittenRecords() const;
    VerdictBanner* banner() const { return verdict_banner; }
    // Built when its tab is first shown; null until then.
    ResultsView* resultsView() const { return results_view; }

signals:
    // A row of the results tab was double-clicked: its record.
    void recordOpened(const TestResult& record);

private:
    void showResultsTab(int index);
    void recordStored(const TestResult& record);
    void tellWriteFailure(const QString& detail);

    PanelPage& page;
    Ui_rf_face& face;
    std::unique_ptr<RecordKeeper> record_keeper;
    QWidget* results_tab = nullptr;
    ResultsView* results_view = nullptr;
    // Records came while the results tab was hidden.
    bool results_stale = false;
    VerdictBanner* verdict_banner = nullptr;
    bool store_open_deferred = false;

    // Automatic units whose records are not yet in the file, by record id, with their retest
    // number: the banner shows a verdict when its commit is reported. Filled from the worker
    // that finished the run.
    std::mutex awaited_mutex;
    QHash<QString, int> awaited_retests;
};
