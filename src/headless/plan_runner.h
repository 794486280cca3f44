#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

#include "headless/headless_host.h"
#include "headless/test_plan.h"
#include "headless/unit_calibration.h"
#include "records/test_result.h"
#include "rf_test/engine/bluetooth_rf_test.h"
#include "rf_test/engine/rf24g_test.h"

class RecordKeeper;
class ResourceQueue;

// How long a step's record may take to reach the records file before its outcome is reported;
// longer, and the run ends with an error rather than show a verdict that is not kept.
inline constexpr int RECORD_WRITE_WAIT_MS = 30000;

// Exit statuses of the headless runner.
inline constexpr int RUN_PASSED = 0;
inline constexpr int RUN_FAILED = 1;  // a limit failed
inline constexpr int RUN_ERROR = 2;   // no adapter, a bad plan, a command without its reply

// Which adapters a run tests: the ids and filter as in the USB panel, and optionally one path.
struct AdapterChoice {
    int vid = 0;
    int pid = 0;
    QString filter;
    QByteArray path;  // empty: the first adapter found

    // "VID 046D, PID C077, filter "&MI_02"", and the path when one is chosen.
    QString text() const;
};

struct RunnerOptions {
    AdapterChoice adapter;
    // Every adapter as it is plugged, one after another, instead of one adapter once.
    bool each = false;
    int units = 0;  // with `each`: stop after this many units; 0: until stopped
    QString station;
    QString tool_version;
    // Where every step's record goes before its outcome is reported; null: records are not kept.
    RecordKeeper* records = nullptr;
    int language = LGM_EN;  // of the test log
    // The station's test place the units are tested in; empty: a single-unit run.
    QString slot;
    // The instruments slots share; a step that uses one waits for its turn. Null: none shared.
    ResourceQueue* resources = nullptr;
    // The slot's calibration; without golden units, readings are judged as read.
    UnitCalibration calibration;
};

// What one step of the plan did on one unit.
struct StepOutcome {
    int unit = 0;  // 1-based
    int step = 0;  // 0-based index in the plan
    QString name;
    QString device;  // the adapter's path
    TestResult result;
};
Q_DECLARE_METATYPE(StepOutcome)

// Runs a test plan with the test engines on the adapter's owner, as the RF test page's start
// and stop buttons would: a step starts its mode in hand mode, is stopped after its duration
// when it runs until stopped, and ends with its record. Runs on the thread that created it,
// which must run a Qt event loop's thread (the engines report back to it).
class PlanRunner : public QObject {
    Q_OBJECT

public:
    PlanRunner(TestPlan plan, RunnerOptions options, TestLog::Sink log_sink = nullptr);
    ~PlanRunner() override;

    // Runs the plan; gives the exit status.
    int run();
    // Every step of the plan on the unit at `path`, numbered `unit_no`; the worst status.
    int runUnit(int unit_no, const QByteArray& path) { return runPlan(unit_no, path); }
    // Any thread: the step on now ends as by a stop press, no further step or unit starts.
    void requestStop() { stop_requested = true; }

    // The exit status of one step's verdict.
    static int statusOf(Verdict verdict);

signals:
    // Progress for the operator, one line each.
    void progress(const QString& text);
    // The unit's adapter opened and identified itself.
    void unitIdentified(int unit, const QString& mac, const QString& firmware);
    void stepStarted(int unit, int step);
    // The step waits for its turn at a shared resource; stepStarted follows when it has it.
    void waitingFor(int unit, int step, const QString& resource);
    void stepFinished(const StepOutcome& outcome);
    // An error of the run itself rather than of a step (no adapter, one that cannot be opened or
    // does not identify itself, a record that cannot be kept); also sent as progress.
    void runError(const QString& reason);

private:
    int runOnce();
    void reportRunError(const QString& reason);
    int runEach();
    // Opens and identifies the adapter at `path`; nothing (reported) when it fails.
    std::optional<UnitIdentity> openUnit(const QByteArray& path);
    // Every step of the plan on the open adapter; the worst status.
    int runPlan(int unit_no, const QByteArray& path);
    // The steps of the plan on a production unit.
    int runSteps(int unit_no, const QByteArray& path);
    // A golden unit's calibration or check in place of the plan.
    int runGolden(int unit_no, const QByteArray& path, const GoldenUnit& golden);
    // Keeps the step's record, then reports it; false when it could not be kept (the run ends).
    bool finishStep(StepOutcome& outcome);
    // Nothing when the run was stopped before the step began.
    std::optional<TestResult> runStep(const PlanStep& step);
    // The step's run once it holds what it uses.
    TestResult runStepHeld(const PlanStep& step, const QDateTime& started);
    // A step that left no record of its own: an error with the run's context.
    TestResult errorResult(const PlanStep& step, const QDateTime& started, const QString& reason) const;
    RfTestCtrl& engineOf(const PlanStep& step);
    // The longest a step may take before it is stopped: its own length and a margin.
    qint64 stepBudgetMs(const PlanStep& step);
    // Runs the event loop until `done` or `timeout_ms` (negative: none); false on time-out.
    bool waitFor(const std::function<bool()>& done, qint64 timeout_ms);
    // Ends a run as its stop press does, then waits for it; false when it would not end.
    bool pressStop(RfTestCtrl& engine);

    TestPlan plan;
    RunnerOptions options;
    HeadlessHost host;
    BluetoothRfTest bluetooth;
    Rf24gRfTest rf24g;
    std::atomic<bool> stop_requested{false};
    // A stop request cut a test short: the run is not a complete measurement.
    bool interrupted = false;
    // What production units' RSSI readings are corrected with.
    RssiCorrection correction;
    // The unit and plan step on now, for the step's signals.
    int current_unit = 0;
    int current_step = 0;
    // The open adapter was reported unplugged; cleared by the next open.
    std::atomic<bool> adapter_lost{false};
};
