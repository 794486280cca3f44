#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "fun/fun.h"
#include "records/export_notice.h"
#include "records/record_filter.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class UserNotices;
class QTableView;
class ResultsModel;

// The results tab: a filter row, the table of the records that match (newest first until the
// user sorts by another column), the summary line of those records and their CSV export.
// Reads the records through a RecordSource, which must outlive the view. GUI thread only.
class ResultsView : public QWidget {
    Q_OBJECT

public:
    enum class TimeRange { ALL, TODAY, LAST_7_DAYS, LAST_30_DAYS, CUSTOM };
    // The table holds at most the newest so many records: opening the tab on a store of 100,000
    // stays quick, while the summary line and the export still take every matching record.
    static constexpr int TABLE_ROW_LIMIT = 5000;

    using SaveFileChooser = ::SaveFileChooser;
    using ExportNotice = ::ExportNotice;

    explicit ResultsView(RecordSource& source, QWidget* parent = nullptr);

    // The filter the controls describe now; relative time ranges are taken from this moment.
    RecordFilter currentFilter() const;
    // The summary line as shown.
    QString summaryText() const;
    // The yield of each slot as shown (plain text); empty when the records come from one place.
    QString slotSummaryText() const;
    // The slot whose yield falls behind the others' (its fixture is the first suspect); none: no
    // slot does.
    std::optional<QString> laggingSlot() const { return lagging_slot; }
    // The rows shown, in the order shown.
    const ResultsModel& model() const { return *results_model; }

    // The save-file chooser and the report of an export; tests replace them.
    SaveFileChooser save_file_chooser;
    ExportNotice export_notice;

public slots:
    // Queries the source again with the current filter. Calls in one turn of the event loop
    // make a single query, so callers may call it after every new record.
    void refresh();
    // Relabels every text in the current language; the filter choices stay as they are.
    void reflashView();
    // Asks for a file and writes the rows shown to it as CSV.
    void exportCsv();

signals:
    // After each query, with the number of rows it gave.
    void refreshed(int rows);
    // The production settings button was pressed.
    void settingsRequested();
    // A row was double-clicked: its record.
    void recordActivated(const TestResult& record);

public:
    // Where export outcomes are told (the main window); without, in a box of this view.
    void setNotices(UserNotices* user_notices) { notices = user_notices; }

private:
    UserNotices* notices = nullptr;
    void buildView();
    void fillCombos();
    void runQuery();
    void updateSummary();
    // The slot choices from the slots the records came from; the choice made stays.
    void updateSlotChoices();
    void updateSlotSummary();
    void updateCustomRangeState();
    void showExportNotice(bool ok, const QString& path, const QString& reason);

    RecordSource& source;
    ResultsModel* results_model = nullptr;
    QTimer refresh_timer;
    RecordSummary last_summary;
    // Of the records the filter matches in any slot.
    QVector<SlotYield> slot_yields;
    std::optional<QString> lagging_slot;
    QString export_dir;
    bool columns_fitted = false;

    QLabel* timeLabel = nullptr;
    QComboBox* timeRangeCombo = nullptr;
    QLabel* fromLabel = nullptr;
    QDateTimeEdit* fromEdit = nullptr;
    QLabel* toLabel = nullptr;
    QDateTimeEdit* toEdit = nullptr;
    QLabel* verdictLabel = nullptr;
    QComboBox* verdictCombo = nullptr;
    QLabel* modeLabel = nullptr;
    QComboBox* modeCombo = nullptr;
    QLabel* macLabel = nullptr;
    QLineEdit* macEdit = nullptr;
    QLabel* slotLabel = nullptr;
    QComboBox* slotCombo = nullptr;
    QLabel* slotSummaryLabel = nullptr;
    QTableView* resultsTable = nullptr;
    QLabel* summaryLabel = nullptr;
    QPushButton* exportCsvBt = nullptr;
    QPushButton* settingsBt = nullptr;
};
