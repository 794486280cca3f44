#include "station/slot_worker.h"

SlotWorker::SlotWorker(int slot, TestLog::Sink log_sink_)
    : slot_index(slot), log_sink(std::move(log_sink_)) {}

SlotWorker::~SlotWorker() {
    requestStop();
    if (thread) {
        thread->wait();
    }
}

void SlotWorker::start(int unit_no, const QByteArray& path, const TestPlan& plan,
                       const RunnerOptions& options) {
    // The previous unit's thread has reported its end and is returning.
    if (thread) {
        thread->wait();
    }
    stop_requested = false;
    // The thread gets copies: nothing it uses changes under it.
    thread.reset(
        QThread::create([this, unit_no, path, plan, options] { runUnit(unit_no, path, plan, options); }));
    thread->setObjectName(QStringLiteral("slot %1").arg(slot_index + 1));
    thread->start();
}

void SlotWorker::requestStop() {
    stop_requested = true;
    std::lock_guard<std::mutex> lock(runner_mutex);
    if (runner != nullptr) {
        runner->requestStop();
    }
}

void SlotWorker::runUnit(int unit_no, const QByteArray& path, const TestPlan& plan,
                         const RunnerOptions& options) {
    // Reported once the runner is gone and the adapter closed: the slot is free for its next unit.
    const int status = runPlan(unit_no, path, plan, options);
    emit finished(slot_index, unit_no, status);
}

int SlotWorker::runPlan(int unit_no, const QByteArray& path, const TestPlan& plan,
                        const RunnerOptions& options) {
    // Made on this thread: the engines report back to the thread their host lives in.
    PlanRunner unit_runner(plan, options, log_sink);
    const int slot = slot_index;
    connect(
        &unit_runner, &PlanRunner::unitIdentified, this,
        [this, slot](int unit, const QString& mac, const QString& firmware) {
            emit identified(slot, unit, mac, firmware);
        },
        Qt::DirectConnection);
    connect(
        &unit_runner, &PlanRunner::stepStarted, this,
        [this, slot](int unit, int step) { emit stepStarted(slot, unit, step); }, Qt::DirectConnection);
    connect(
        &unit_runner, &PlanRunner::waitingFor, this,
        [this, slot](int unit, int step, const QString& resource) {
            emit waitingFor(slot, unit, step, resource);
        },
        Qt::DirectConnection);
    connect(
        &unit_runner, &PlanRunner::stepFinished, this,
        [this, slot](const StepOutcome& outcome) { emit stepFinished(slot, outcome); }, Qt::DirectConnection);
    connect(
        &unit_runner, &PlanRunner::runError, this,
        [this, slot](const QString& reason) { emit runError(slot, reason); }, Qt::DirectConnection);
    connect(
        &unit_runner, &PlanRunner::progress, this,
        [this, slot](const QString& text) { emit progress(slot, text); }, Qt::DirectConnection);
    {
        std::lock_guard<std::mutex> lock(runner_mutex);
        runner = &unit_runner;
    }
    // A stop asked before the runner existed.
    if (stop_requested) {
        unit_runner.requestStop();
    }
    const int status = stop_requested ? RUN_ERROR : unit_runner.runUnit(unit_no, path);
    std::lock_guard<std::mutex> lock(runner_mutex);
    runner = nullptr;
    return status;
}
