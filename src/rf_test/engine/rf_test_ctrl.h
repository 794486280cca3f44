#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "records/run_recorder.h"
#include "sweep/sweep_plan.h"

class RfTestHost;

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
// add their sequences and their stop actions. No widget is involved: the controllers take their
// parameters as values and report to their host (rf_test_host.h); the RF test page and the
// headless runner are hosts, and the page's panels show and edit the parameters.
//
// One worker at a time: a controller never has two threads on the adapter.
// - A stop leaves the radio idle before the run is over: after Yes to the stop question the
//   worker ends the burst or receiver on air and then reports the end of the run; a stopped
//   worker (program end, a replaced run) ends what it started before it returns; a stop press
//   in automatic mode cuts the unit's waits and ends its test before the adapter closes.
// - A start press while an earlier worker of this controller still runs (an automatic worker
//   finishing a sequence after a stop press) turns the run on at once, tells the old worker to
//   stop (its waits end within one slice, no further repetitions run, and it emits no test-over
//   signal), and starts the new worker as soon as the old one has returned.
// - A worker's sequence holds the adapter (its owner's sequence gate): a hand run for the whole
//   run, an automatic worker for the identification and for each test. Commands of the host's
//   thread (stop commands, Read Rx Cnt) run after it (runAfterSequence), never inside it, and
//   the host's thread never waits for it.
// - Replies are routed by their vendor channel, so a wait of one controller never takes a
//   frame of the other.
class RfTestCtrl : public QObject {
    Q_OBJECT

public:
    explicit RfTestCtrl(RfTestHost& host);
    ~RfTestCtrl() override;

    // --- the host's thread ---
    // The start button: starts a run, or in a run does what its stop press does.
    void startBtClicked();
    // Ends a run; idempotent. The host calls it when the controller reports the end of its run.
    void setStopTest();
    bool isBusy() const { return run_state; }
    // True when the adapter is open by hand: the gate of a hand-mode start.
    bool setStartTest() const;
    // Asks the stop question; its answer reaches dealStopAskCallBack on the host's thread.
    void setStopAskView();
    virtual void dealStopAskCallBack(bool ret) = 0;
    // Stops every worker before the program ends: waits are cut short, the worker is joined.
    void shutdown();
    // Host's thread, when the host goes (the window closes, the runner ends): stops the worker as
    // shutdown does, then ends a test still on air (a carrier, a hop, a transmitter or receiver
    // that runs until stopped), so the adapter is left idle.
    void shutdownIdle();

    // Any thread: emits the controller's test-over signal (not after the worker was told to stop).
    void sendStopMeg();

    // The adapter of the running test was lost: its record says so.
    void noteDeviceLost();
    // The running test is being stopped before its planned end: its record is an error.
    void noteStopped();

    std::atomic<bool> run_state{false};
    std::atomic<bool> auto_start{false};

    // --- channel sweep ---
    // The sweep of this controller's band, as the host holds it (a worker copies its channels
    // when it starts). Only the modes that sweepable() names run it.
    SweepPlan sweepPlan() const;
    virtual ChannelBand band() const = 0;
    // The selected mode can sweep: the receiver and transmitter tests.
    virtual bool sweepable() const = 0;
    // The selected mode's own test decides how long each channel lasts (a counted transmission,
    // a timed receive run): the plan's dwell is not used.
    virtual bool sweepHasOwnLength() const = 0;
    // The next start runs a sweep.
    bool sweepSelected() const { return sweepPlan().enabled && sweepable(); }
    // The start button's look in a hand run: "Runing ..." marks the runs whose stop press asks
    // the stop question.
    virtual bool stopAsks() const = 0;

protected:
    // --- the controller's own parts ---
    // Hand-mode worker: the sequence of the selected mode.
    virtual void runRfTest() = 0;
    // Automatic-mode worker: the test of a freshly opened adapter.
    virtual void autoRfTest() = 0;
    // Hand-mode stop press while a run is on (host's thread).
    virtual void handStopPress() = 0;
    virtual const char* handWorkerName() const = 0;
    virtual const char* autoWorkerName() const = 0;
    // Hooks for the controllers' own flags: a stop press in automatic mode, the end of a run
    // (setStopTest), and the stop of a worker (program end or a replaced run).
    virtual void onAutoStopPress() {}
    virtual void onStopTest() {}
    virtual void onStopWorker() {}
    // A run's worker is about to start (host's thread, after any older worker has returned).
    virtual void onStartRun() {}

    // --- the test on air ---
    // Sends the command that ends the test on air of the current mode (the worker's thread inside
    // its sequence, or the host's thread once the adapter is free).
    virtual void endTestOnAir() = 0;
    // A command that starts (`on`) or ends a test on the radio went out: `ret` is its result. A
    // command that was not sent changes nothing; one without its reply may have reached the radio.
    void noteOnAir(bool on, int ret);
    // Ends the test on air, if any (see endTestOnAir).
    void endOnAirIfAny();
    // A test was started on the radio and not yet ended (by its end command, its end report or
    // a Reset).
    std::atomic<bool> on_air{false};

    // --- worker and adapter services ---
    // Runs `action` on the host's thread now, or right after the running worker has returned.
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
    // Host's thread: `action` runs once the adapter is free: after the hand worker has returned,
    // and in any mode after the sequence that runs at the moment, never inside it.
    void runAfterSequence(std::function<void()> action);

    // --- channel sweep (worker) ---
    // The running sweep's channels, copied when the worker started; empty: a one-channel test.
    bool sweepRun() const { return !run_sweep.channels.isEmpty(); }
    // Runs `channel_test(first)` on every channel of the sweep in order, the channel set for the
    // commands through channelFor; each channel's figures become one row of the record and go to
    // the chart. `channel_test` gives false when a stop cut its channel short (it still ends the
    // transmission or reception). Stops after a channel whose commands failed, or when
    // sweep_going is cleared (the stop question or a stop press). True when every channel was
    // tested.
    bool runSweep(const std::function<bool(bool first)>& channel_test);
    // The channel the commands carry: the sweep's current one, else the parameters'.
    int channelFor(int configured) const;
    // Waits out the channel's dwell, counted from the reply that started its receiver or
    // transmitter (the log lines written since then are part of it); false when cut short.
    bool dwell(const std::atomic<bool>* keep_going);
    // Cleared to end a sweep: a wait of its channel ends within one slice, no further channel starts.
    std::atomic<bool> sweep_going{false};

    // --- production records: one record per run, made of what the steps report ---
    // The record's mode, parameters and expected count for the current mode.
    virtual QString recordMode() const = 0;
    virtual QVector<std::pair<QString, QString>> recordParameters() const = 0;
    virtual std::optional<qint64> recordExpected() const { return std::nullopt; }
    // The frequency of a run on one channel whose RSSI is read; 0: none.
    virtual int recordFreqMhz() const { return 0; }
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

    RfTestHost& host;

private:
    void handOpenModeStart();
    void autoOpenModeStart();
    void startWorker(const char* name, void (RfTestCtrl::*body)());
    void launchWorker(const char* name, void (RfTestCtrl::*body)());
    void workerFinished();
    void runRfAutoTest();
    void autoLoseDevice(QByteArray& dev_path);

    // A sweep's record names its channels and dwell in place of the one channel.
    QVector<std::pair<QString, QString>> sweepRecordParameters(
        QVector<std::pair<QString, QString>> params) const;

    // Limits, station and version of the running worker's records, copied when it starts.
    RunRecorder::Start record_context;
    // The sweep of the running worker, copied when it starts.
    struct SweepRun {
        QVector<int> channels;
        int dwell_ms = 0;
        int step = 1;
    };
    SweepRun run_sweep;
    std::atomic<int> sweep_channel{-1};
    // When the last exchange of this controller got its reply; set under the adapter's sequence.
    std::chrono::steady_clock::time_point last_reply_at;
    std::thread worker;
    std::atomic<bool> worker_running{false};
    std::atomic<bool> stop_worker{false};
    std::vector<std::function<void()>> idle_actions;
};
