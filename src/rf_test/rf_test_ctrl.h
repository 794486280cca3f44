#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "records/run_recorder.h"

class RfTestDlg;

// Seconds between identifying an adapter in automatic mode and starting its test.
inline constexpr int AUTO_OPEN_WAIT_S = 1;
// Pause between two enumerations of the automatic-open loop: waiting for an adapter costs
// almost nothing, and a plugged adapter is still found within a fraction of a second.
inline constexpr int AUTO_OPEN_POLL_MS = 100;
// Long waits (end reports, countdowns, pauses) are cut into slices of at most this length, so
// a stop or the end of the program reaches a worker within one slice.
inline constexpr int WORKER_SLICE_MS = 100;

// How a command is written to the test information and communication panes.
struct CommandLog {
    QString label;         // "[Reset Command]"
    QStringList params;    // one coloured fragment per parameter line
    bool first = false;    // the first command of a run clears the panes
    bool log_view = true;  // false: the test information pane leaves the command out
};

// The engine core both test controllers share: the run state, the one worker thread of the
// controller, the hand-mode and automatic-mode start and stop, the automatic-open loop, the
// command exchange with the adapter and the stop question. The Bluetooth and 2.4G controllers
// add their sequences, their stop actions and their panel.
//
// One worker at a time: a controller never has two threads on the adapter.
// - A start press while an earlier worker of this controller still runs (a counted transmit
//   run going on after the stop question, an automatic worker finishing a sequence after a
//   stop press) turns the run on at once, tells the old worker to stop (its waits end within
//   one slice, no further repetitions run, and it emits no test-over signal), and starts the
//   new worker as soon as the old one has returned.
// - A worker's sequence holds the adapter (its owner's sequence gate): a hand run for the whole
//   run, an automatic worker for the identification and for each test. Commands of the GUI
//   thread (stop commands, Read Rx Cnt) run after it (runAfterSequence), never inside it, and
//   the GUI thread never waits for it.
// - Replies are routed by their vendor channel, so a wait of one controller never takes a
//   frame of the other.
class RfTestCtrl : public QObject {
    Q_OBJECT

public:
    explicit RfTestCtrl(RfTestDlg& face);
    ~RfTestCtrl() override;

    // --- page interface (GUI thread) ---
    virtual void initData() = 0;
    virtual void setFaceConfigView() = 0;
    virtual void reflashView() = 0;
    virtual void setStartEnable(bool en) = 0;

    // Slot of the start button.
    void startBtClicked();
    // Ends a run in the panel; idempotent. The page's test-over signal is connected to it.
    void setStopTest();
    bool isBusy() const { return run_state; }
    // True when the adapter is open by hand: the gate of a hand-mode start.
    bool setStartTest() const;
    // Shows the stop question; its answer reaches dealStopAskCallBack on the GUI thread.
    void setStopAskView();
    virtual void dealStopAskCallBack(bool ret) = 0;
    // Stops every worker before the program ends: waits are cut short, the worker is joined.
    void shutdown();

    // Any thread: emits the controller's test-over signal (not after the worker was told to stop).
    void sendStopMeg();

    // The adapter of the running test was lost: its record says so.
    void noteDeviceLost();

    std::atomic<bool> run_state{false};
    std::atomic<bool> auto_start{false};

protected:
    // --- the controller's own parts ---
    // Hand-mode worker: the sequence of the selected mode.
    virtual void runRfTest() = 0;
    // Automatic-mode worker: the test of a freshly opened adapter.
    virtual void autoRfTest() = 0;
    // Hand-mode stop press while a run is on (GUI thread).
    virtual void handStopPress() = 0;
    virtual void reflashStartBtView() = 0;
    virtual void reflashEnable() = 0;
    virtual void emitTestOver() = 0;
    virtual const char* handWorkerName() const = 0;
    virtual const char* autoWorkerName() const = 0;
    // Hooks for the controllers' own flags: a stop press in automatic mode, the end of a run in
    // the panel, and the stop of a worker (program end or a replaced run).
    virtual void onAutoStopPress() {}
    virtual void onStopTest() {}
    virtual void onStopWorker() {}
    // A run's worker is about to start (GUI thread, after any older worker has returned).
    virtual void onStartRun() {}

    // --- worker and adapter services ---
    // Runs `action` on the GUI thread now, or right after the running worker has returned.
    void runWhenWorkerIdle(std::function<void()> action);
    // True once the worker was told to stop; every wait and loop of a worker checks it.
    bool workerStopped() const { return stop_worker; }
    // Sleeps up to `ms`, in slices; false when the worker was told to stop meanwhile.
    bool sleepMs(int ms, const std::atomic<bool>* keep_going = nullptr) const;

    // One command: sends `frame` and writes the command line (with `shown` as its bytes in the
    // communication pane, whether or not the send succeeded), then reads one reply within
    // CMD_RPT_TIMEOUT_MS. Gives CMD_SEND_FAIL, CMD_TIMEOUT_NO_RPT, or CMD_OK with the reply in
    // `reply`, which the caller checks.
    int sendCommand(const QByteArray& frame, const QByteArray& shown, const CommandLog& log,
                    QByteArray& reply);
    // One frame of `channel` within `wait_ms`, read in slices; empty on time-out, when the worker
    // was told to stop, or when `keep_going` was cleared.
    QByteArray readReply(quint8 channel, int wait_ms, const std::atomic<bool>* keep_going = nullptr);
    // GUI thread: `action` runs once the adapter is free: after the hand worker has returned,
    // and in any mode after the sequence that runs at the moment, never inside it.
    void runAfterSequence(std::function<void()> action);

    // --- production records: one record per run, made of what the steps report ---
    // The record's mode, parameters and expected count for the current mode.
    virtual QString recordMode() const = 0;
    virtual QVector<std::pair<QString, QString>> recordParameters() const = 0;
    virtual std::optional<qint64> recordExpected() const { return std::nullopt; }
    // A counted transmission: its record needs the end report.
    virtual bool recordNeedsEnd() const { return false; }
    // Automatic mode: the run of this mode is over when its sequence returns. A receiver that
    // runs on until its count is read says false.
    virtual bool recordEndsWithSequence() const { return true; }
    // Starts the record of a run on `unit`.
    void beginRecord(bool automatic, const UnitIdentity& unit);
    // Notes a failed step in the run's record; gives `ret` back.
    int noteStep(int ret, const QString& command);
    // Ends the run's record and hands it to the page; nothing when no record is open.
    void finishRecord();
    RunRecorder recorder;

    RfTestDlg& face;

private:
    void handOpenModeStart();
    void autoOpenModeStart();
    void startWorker(const char* name, void (RfTestCtrl::*body)());
    void launchWorker(const char* name, void (RfTestCtrl::*body)());
    void workerFinished();
    void runRfAutoTest();
    void autoLoseDevice(QByteArray& dev_path);

    // The unit of a hand run, as the USB panel shows it.
    UnitIdentity handUnit() const;

    // Limits, station and version of the running worker's records, copied when it starts.
    RunRecorder::Start record_context;
    std::thread worker;
    std::atomic<bool> worker_running{false};
    std::atomic<bool> stop_worker{false};
    std::vector<std::function<void()>> idle_actions;
};
