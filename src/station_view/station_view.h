#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "fun/fun.h"
#include "rf_test/engine/log_batcher.h"
#include "station/station.h"
#include "station_view/slot_log.h"

class PanelPage;
class QCheckBox;
class QGridLayout;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class RecordKeeper;
class SlotTile;

// The station view: many units tested at once on one plan, a tile per slot (a place an adapter is
// plugged into) and the selected slot's test log. It owns the Station; the plan's path and the
// slots are kept in the page's production settings file, and every record goes to the page's
// record keeper, so the records store has one owner.
//
// Whether units may start is asked of `may_start` (the window's rule that one adapter has one
// owner); adaptersHeldChanged tells when the station holds the adapters or lets them go.
class StationView : public QWidget {
    Q_OBJECT

public:
    using OpenFileChooser =
        std::function<QString(const FileFilters& filters, const QString& title, const QString& dir)>;

    StationView(PanelPage& page, RecordKeeper& records, QWidget* parent = nullptr);
    // Stops every slot and waits for its radio to be idle.
    ~StationView() override;

    // Loads, checks and takes a plan file; a refused one is told and the previous plan stays.
    bool loadPlan(const QString& path);
    // Redraws every text in the current language; the next units log in it too.
    void reflashView();
    // Units in test, or slots that start a unit as soon as one is plugged.
    bool holdsAdapters() const { return held; }
    // Stops every slot and waits for each to end its test on air; the view is inert afterwards.
    void shutdown();
    // Null after shutdown.
    Station* station() const { return slot_station.get(); }
    int selectedSlot() const { return selected_slot; }
    void selectSlot(int slot);

    // The plan file chooser; tests replace it.
    OpenFileChooser open_file_chooser;
    // True when units may start now; tells the user why not otherwise. Empty: always.
    std::function<bool()> may_start;

signals:
    void adaptersHeldChanged(bool held);

private:
    void buildView();
    void chooseAndLoadPlan();
    void showPlan();
    // A plan, and no other owner of the adapters; tells the user otherwise.
    bool unitsMayStart();
    void startAll();
    void startSlot(int slot);
    void setAllAutomatic(bool on);
    void setSlotAutomatic(int slot, bool on);
    void learnToggled(bool on);
    // --- calibration ---
    // Edits the golden units; takes them between units only, and keeps them with the production
    // settings.
    void editGoldenUnits();
    void setCalibrateNext(int slot, bool on);
    void showOffsets(int slot);
    void rebuildTiles();
    void slotChanged(int slot);
    void unitStarting(int slot, int unit);
    void reflashHeld();
    void reflashTimes();
    void reflashLogTitle();
    void saveLayout();
    // A box titled with the view's name; `icon` as QMessageBox's (2: a warning).
    void tell(const char* text_key, const QString& detail = QString(), int icon = 2);

    // --- the slots' logs ---
    TestLog::Sink sinkOf(int slot);
    void showBatch(int slot, const LogBatcher::Batch& batch);
    void showSelectedLog();

    PanelPage& page;
    RecordKeeper& records;
    // The station's name in its records, as the station was given it.
    QString station_name;
    QString plan_path;
    QString plan_problem;
    bool held = false;
    int selected_slot = -1;
    // The unit whose identity heads each slot's log.
    std::vector<int> headed_unit;

    QPushButton* load_plan_bt = nullptr;
    QLabel* plan_label = nullptr;
    QListWidget* steps_list = nullptr;
    QPushButton* start_all_bt = nullptr;
    QPushButton* stop_all_bt = nullptr;
    QCheckBox* auto_ck_box = nullptr;
    QPushButton* learn_bt = nullptr;
    QLabel* learn_label = nullptr;
    QPushButton* golden_bt = nullptr;
    QSplitter* splitter = nullptr;
    QScrollArea* tiles_area = nullptr;
    QGridLayout* tiles_grid = nullptr;
    QLabel* no_slots_label = nullptr;
    std::vector<SlotTile*> tiles;
    QLabel* log_title_label = nullptr;
    QLabel* log_label = nullptr;
    QLabel* tran_log_label = nullptr;
    QPlainTextEdit* log_pane = nullptr;
    QPlainTextEdit* tran_log_pane = nullptr;
    QTimer* time_timer = nullptr;

    // Declared before the station: its workers write into them until it is gone.
    std::vector<SlotLog> logs;
    std::vector<std::unique_ptr<LogBatcher>> batchers;
    std::unique_ptr<Station> slot_station;
};
