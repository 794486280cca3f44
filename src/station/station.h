#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "headless/plan_runner.h"
#include "records/slot_layout.h"
#include "station/calibration_book.h"
#include "station/resource_queue.h"

class AdapterScanner;
struct PlacedAdapter;
class SlotWorker;

// What a station's tile shows of one slot.
struct SlotStatus {
    enum class Activity { Idle, Identifying, Testing, Waiting };

    QString name;          // as records carry it
    QString port;          // the place
    bool present = false;  // an adapter is plugged there
    QByteArray device;     // its HID path while present
    bool automatic = false;
    Activity activity = Activity::Idle;
    int unit = 0;      // station-wide number of the unit in test or tested last; 0: none yet
    int step = -1;     // 0-based plan step on now
    QString resource;  // what a waiting step waits for
    QString mac;
    // The last unit's verdict, kept until the slot's next unit identified itself.
    std::optional<Verdict> verdict;
    QString reason;
    QDateTime started_utc;
    qint64 duration_ms = 0;  // of the last unit's test
    SlotCalibrationState calibration;
};

// Tests many units at once: one slot per place of the station, each with its own adapter owner,
// engines and test log on a thread of its own (SlotWorker), all on one plan. Watches the adapters
// as they are plugged and starts a slot's unit at once in automatic mode, or on a start. Steps
// that use a shared resource take turns. Lives on the thread that made it (the window's, or the
// runner's), which must run an event loop; its signals come from there.
class Station : public QObject {
    Q_OBJECT

public:
    struct Setup {
        TestPlan plan;
        // The adapters' ids and filter, station, tool version, records and log language; `slot`
        // and `resources` are set per slot.
        RunnerOptions options;
        SlotLayout layout;
        // Where each slot's test log goes (the sink is called on the slot's thread); null: nowhere.
        std::function<TestLog::Sink(int slot, const QString& name)> log_sink;
        // The golden units and their schedule; without units, slots need no calibration.
        GoldenSettings golden;
        // A slot's calibrations as the records keep them; null: read from `options.records`.
        std::function<CalibrationHistory(const QString& slot)> calibration_history;
        // The time in UTC the schedule goes by; null: the system's.
        CalibrationBook::Clock clock;
    };

    explicit Station(Setup setup);
    // Stops every slot and waits for its radio to be idle.
    ~Station() override;

    // Starts watching the adapters.
    void begin();

    int slotCount() const { return int(statuses.size()); }
    const SlotStatus& status(int slot) const { return statuses.at(size_t(slot)); }
    const SlotLayout& layout() const { return slot_layout; }
    const TestPlan& plan() const { return setup.plan; }
    // The test log's language of the units started from now on.
    void setLogLanguage(int model) { setup.options.language = model; }
    // The name of a slot without one of its own.
    static QString defaultSlotName(int slot);

    // Between units only: false while a unit is in test.
    bool setPlan(const TestPlan& plan);
    void setAutomatic(int slot, bool on);
    void setAllAutomatic(bool on);
    bool renameSlot(int slot, const QString& name);
    // Between units only (false while one is in test): new golden units or schedule; every slot's
    // state is read again from the records.
    bool setGoldenSettings(const GoldenSettings& golden);
    // The next golden unit placed in `slot` calibrates it anew instead of checking it.
    void setCalibrateNext(int slot, bool on);
    const CalibrationBook& calibrationBook() const { return book; }
    // Looks at the schedule again now (it is also looked at every few seconds).
    void refreshCalibration();
    // Starts the unit plugged into `slot` (again); false when none is there or one is in test.
    bool startSlot(int slot);
    void startAll();
    void stopSlot(int slot);
    void stopAll();
    // Any thread, also a signal handler: every slot stops and no unit starts any more.
    void requestStopAll() { stop_all_requested = true; }
    bool stopAllRequested() const { return stopping_all; }
    // No unit starts after `units` were started; 0: no bound.
    void setUnitLimit(int units) { unit_limit = units; }
    int unitsStarted() const { return units_started; }
    bool busy() const;
    // Matching adapters plugged anywhere, in a slot or not, as last seen.
    int adaptersSeen() const { return present.size(); }

    // Learning: forgets the slots (between units only); each place an adapter is plugged into from
    // now on becomes the next slot. Adapters plugged before the start count once replugged.
    bool beginLearning();
    void endLearning();
    bool learning() const { return is_learning; }

signals:
    // The slots were added to or replaced.
    void slotsChanged();
    void slotChanged(int slot);
    // A unit is about to start in `slot`: what is logged from now on is that unit's.
    void unitStarting(int slot, int unit);
    void stepFinished(int slot, const StepOutcome& outcome);
    void unitFinished(int slot, int unit, int status);
    void runError(int slot, const QString& reason);
    void progress(int slot, const QString& text);
    // The last unit in test ended.
    void idle();

private:
    void applyScan(const QVector<PlacedAdapter>& adapters);
    void syncSlots();
    void startDue();
    bool startUnit(int slot);
    void checkStopRequest();
    void onIdentified(int slot, int unit, const QString& mac);
    void onStepStarted(int slot, int step);
    void onWaiting(int slot, int step, const QString& resource);
    void onStepFinished(int slot, const StepOutcome& outcome);
    void onRunError(int slot, const QString& reason);
    void onFinished(int slot, int unit, int status);
    SlotWorker& workerOf(int slot);
    QString slotName(int slot) const;
    void restoreCalibration(int slot);

    Setup setup;
    SlotLayout slot_layout;
    // std::vector: GCC 12 sees a false overflow in a QVector's detach at -O2.
    std::vector<SlotStatus> statuses;
    std::vector<std::unique_ptr<SlotWorker>> workers;
    // The device each slot tested last while it stays plugged: a unit is tested once per plug.
    std::vector<QByteArray> tested_device;
    // A unit is in test in the slot: from its start until its worker reported the end.
    std::vector<bool> in_test;
    // The first fault of the unit in test.
    std::vector<QString> unit_reason;
    // The unit in test ran production steps (a golden or refused unit does not count).
    std::vector<bool> unit_production;
    CalibrationBook book;
    QTimer calibration_poll;
    QVector<PlacedAdapter> present;
    ResourceQueue resources;
    std::atomic<bool> stop_all_requested{false};
    bool stopping_all = false;
    int unit_limit = 0;
    int units_started = 0;
    bool is_learning = false;
    // Automatic mode of a slot added from now on.
    bool default_automatic = false;
    QSet<QString> ignored_ports;
    QTimer stop_poll;
    std::unique_ptr<AdapterScanner> scanner;
};
