#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>

#include "headless/plan_runner.h"

// Tests one unit in one slot on a thread of its own: the slot's adapter owner, engines and test
// log live there, so a slow, silent or unplugged adapter holds up only its own slot. The signals
// come from that thread; connect them queued (or automatically) to the owner's thread.
class SlotWorker : public QObject {
    Q_OBJECT

public:
    SlotWorker(int slot, TestLog::Sink log_sink);
    // Stops the unit's test and waits for its end (the radio left idle).
    ~SlotWorker() override;

    // Owner's thread, once the previous unit reported `finished`: tests the unit at `path` as unit
    // `unit_no` with `plan`. `options` carries the slot's name and what every slot shares (records,
    // resources).
    void start(int unit_no, const QByteArray& path, const TestPlan& plan, const RunnerOptions& options);
    // Any thread: the step on now ends as by a stop press, no further step starts.
    void requestStop();

    int slot() const { return slot_index; }

signals:
    void identified(int slot, int unit, const QString& mac, const QString& firmware);
    void stepStarted(int slot, int unit, int step);
    void waitingFor(int slot, int unit, int step, const QString& resource);
    void stepFinished(int slot, const StepOutcome& outcome);
    void runError(int slot, const QString& reason);
    void progress(int slot, const QString& text);
    // The unit's test is over with this exit status (RUN_PASSED, RUN_FAILED, RUN_ERROR).
    void finished(int slot, int unit, int status);

private:
    void runUnit(int unit_no, const QByteArray& path, const TestPlan& plan, const RunnerOptions& options);
    int runPlan(int unit_no, const QByteArray& path, const TestPlan& plan, const RunnerOptions& options);

    const int slot_index;
    const TestLog::Sink log_sink;
    std::unique_ptr<QThread> thread;
    // The runner of the unit in test, for a stop from any thread.
    std::mutex runner_mutex;
    PlanRunner* runner = nullptr;
    std::atomic<bool> stop_requested{false};
};
