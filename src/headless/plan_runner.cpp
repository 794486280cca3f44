#include "headless/plan_runner.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "hid_access/device_events.h"
#include "records/calibration_judge.h"
#include "records/record_keeper.h"
#include "rf_test/engine/device_identification.h"
#include "rf_test/protocol/device_command.h"
#include "station/resource_queue.h"

namespace {

// How often a wait of the runner looks for what no news announces.
constexpr int WAIT_TICK_MS = 50;
// Time a run may take to end after its stop press (stop commands, the last reply).
constexpr int STOP_GRACE_MS = 30000;
// Margin of a step's own length for its replies and log lines.
constexpr qint64 STEP_MARGIN_MS = 60000;
// Per channel of a sweep, beyond its dwell.
constexpr qint64 SWEEP_CHANNEL_MARGIN_MS = 10000;
constexpr qint64 MS_PER_S = 1000;

}  // namespace

TestResult PlanRunner::errorResult(const PlanStep& step, const QDateTime& started,
                                   const QString& reason) const {
    // Kept like any other record, so it says which unit, where and when.
    TestResult result;
    result.start_utc = started;
    result.duration_ms = std::max<qint64>(0, started.msecsTo(QDateTime::currentDateTimeUtc()));
    result.station = options.station;
    result.tool_version = options.tool_version;
    const UnitIdentity unit = host.openUnit();
    result.firmware_version = unit.firmware;
    result.mac = unit.mac;
    result.paired_mac = unit.paired_mac;
    result.mode = step.mode;
    result.slot = options.slot;
    result.verdict = Verdict::Error;
    result.reason = reason;
    return result;
}

PlanRunner::PlanRunner(TestPlan plan_, RunnerOptions options_, TestLog::Sink log_sink)
    : plan(std::move(plan_)),
      options(std::move(options_)),
      host(std::move(log_sink), options.language),
      bluetooth(host),
      rf24g(host) {
    qRegisterMetaType<StepOutcome>();
    host.setTestOverHandler([this](ChannelBand band) {
        RfTestCtrl& engine = band == ChannelBand::Bluetooth ? static_cast<RfTestCtrl&>(bluetooth)
                                                            : static_cast<RfTestCtrl&>(rf24g);
        engine.setStopTest();
    });
    host.adapter().setHidDeviceId(options.adapter.vid, options.adapter.pid, options.adapter.filter);
    // Any thread: the running step's record says why its commands failed.
    host.adapter().setLostHandler([this] {
        adapter_lost = true;
        bluetooth.noteDeviceLost();
        rf24g.noteDeviceLost();
    });
}

PlanRunner::~PlanRunner() {
    bluetooth.shutdownIdle();
    rf24g.shutdownIdle();
    host.adapter().close_device();
}

int PlanRunner::statusOf(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass:
            return RUN_PASSED;
        case Verdict::Fail:
            return RUN_FAILED;
        default:
            return RUN_ERROR;
    }
}

void PlanRunner::reportRunError(const QString& reason) {
    emit progress(reason);
    emit runError(reason);
}

int PlanRunner::run() {
    return options.each ? runEach() : runOnce();
}

QString AdapterChoice::text() const {
    const AdapterChoice& a = *this;
    const auto hex4 = [](int id) {
        return QString::number(id, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    };
    QString text = QStringLiteral("VID %1, PID %2, filter \"%3\"").arg(hex4(a.vid), hex4(a.pid), a.filter);
    if (!a.path.isEmpty()) {
        text += QStringLiteral(", path ") + QString::fromLocal8Bit(a.path);
    }
    return text;
}

int PlanRunner::runOnce() {
    HidDeviceControl& usb = host.adapter();
    const int found = usb.findDevice();
    QByteArray path;
    for (int i = 0; i < found && path.isEmpty(); ++i) {
        const QByteArray candidate = usb.list().getIndexDevicePath(i);
        if (options.adapter.path.isEmpty() || candidate == options.adapter.path) {
            path = candidate;
        }
    }
    if (path.isEmpty()) {
        reportRunError(QStringLiteral("No adapter found (%1).").arg(options.adapter.text()));
        return RUN_ERROR;
    }
    return runPlan(1, path);
}

int PlanRunner::runEach() {
    HidDeviceControl& usb = host.adapter();
    DeviceEvents& events = DeviceEvents::instance();
    emit progress(QStringLiteral("Waiting for adapters (%1); stop with Ctrl+C.").arg(options.adapter.text()));
    // Adapters tested (or refused) while they stay plugged: each is tested once per plug.
    QSet<QByteArray> seen;
    int status = RUN_PASSED;
    int units = 0;
    while (!stop_requested && (options.units == 0 || units < options.units)) {
        const uint64_t generation = events.generation();
        const int found = usb.findDevice();
        QSet<QByteArray> present;
        QByteArray next;
        for (int i = 0; i < found; ++i) {
            const QByteArray path = usb.list().getIndexDevicePath(i);
            present.insert(path);
            if (next.isEmpty() && !seen.contains(path) &&
                (options.adapter.path.isEmpty() || path == options.adapter.path)) {
                next = path;
            }
        }
        // An unplugged adapter is tested again when it comes back.
        seen.intersect(present);
        if (!next.isEmpty()) {
            seen.insert(next);
            ++units;
            status = std::max(status, runPlan(units, next));
            continue;
        }
        waitFor([&] { return stop_requested || events.generation() != generation; }, AUTO_OPEN_POLL_MS);
    }
    return status;
}

std::optional<UnitIdentity> PlanRunner::openUnit(const QByteArray& path) {
    HidDeviceControl& usb = host.adapter();
    const QString shown = QString::fromLocal8Bit(path);
    adapter_lost = false;
    if (!usb.openPath(path)) {
        reportRunError(QStringLiteral("Cannot open the adapter %1.").arg(shown));
        return std::nullopt;
    }
    const DeviceInfo info = identifyDevice(usb);
    if (!info.ok) {
        usb.close_device();
        reportRunError(QStringLiteral("The adapter %1 did not identify itself.").arg(shown));
        return std::nullopt;
    }
    return UnitIdentity{DeviceCommand::getVersionStr(info.version), DeviceCommand::getMacStr(info.mac),
                        DeviceCommand::getMacStr(info.pair_mac)};
}

int PlanRunner::runPlan(int unit_no, const QByteArray& path) {
    const std::optional<UnitIdentity> unit = openUnit(path);
    if (!unit) {
        return RUN_ERROR;
    }
    host.setUnit(*unit);
    emit unitIdentified(unit_no, unit->mac, unit->firmware);
    emit progress(QStringLiteral("Unit %1: %2, firmware %3, MAC %4")
                      .arg(unit_no)
                      .arg(QString::fromLocal8Bit(path), unit->firmware, unit->mac));
    const UnitCalibration& calibration = options.calibration;
    int status = RUN_PASSED;
    if (const GoldenUnit* golden = calibration.goldenOf(unit->mac)) {
        status = runGolden(unit_no, path, *golden);
    } else if (calibration.enabled() && !calibration.lock_reason.isEmpty()) {
        // A path not known to be right would pass bad units and fail good ones.
        reportRunError(QStringLiteral("Unit %1 was not tested: %2 in %3.")
                           .arg(unit_no)
                           .arg(calibration.lock_reason, options.slot));
        status = RUN_ERROR;
    } else {
        correction = calibration.correction();
        status = runSteps(unit_no, path);
    }
    if (interrupted) {
        status = RUN_ERROR;
    }
    host.adapter().close_device();
    return status;
}

int PlanRunner::runSteps(int unit_no, const QByteArray& path) {
    int status = RUN_PASSED;
    for (int i = 0; i < plan.steps.size() && !stop_requested; ++i) {
        const PlanStep& step = plan.steps[i];
        current_unit = unit_no;
        current_step = i;
        std::optional<TestResult> result = runStep(step);
        if (!result) {
            break;
        }
        StepOutcome outcome{unit_no, i, step.name, QString::fromLocal8Bit(path), *std::move(result)};
        if (!finishStep(outcome)) {
            return RUN_ERROR;
        }
        status = std::max(status, statusOf(outcome.result.verdict));
        if (adapter_lost) {
            emit progress(
                QStringLiteral("Unit %1: the adapter was unplugged; its remaining steps were not run.")
                    .arg(unit_no));
            break;
        }
    }
    return status;
}

int PlanRunner::runGolden(int unit_no, const QByteArray& path, const GoldenUnit& golden) {
    const UnitCalibration& calibration = options.calibration;
    const RunKind kind = calibration.base ? calibration.golden_run : RunKind::Calibration;
    const QString name =
        kind == RunKind::Calibration ? QStringLiteral("Calibration") : QStringLiteral("Check");
    emit progress(QStringLiteral("Unit %1 is the golden unit %2: %3 of %4.")
                      .arg(unit_no)
                      .arg(golden.name.isEmpty() ? golden.mac : golden.name, name.toLower(), options.slot));
    current_unit = unit_no;
    current_step = 0;
    correction = RssiCorrection{};
    std::optional<TestResult> result = runStep(calibration.step);
    if (!result) {
        return RUN_ERROR;
    }
    // Judged before it is kept: the record and its calibration go to the file in one transaction.
    result->calibration = judgeCalibration(kind, golden, *result, calibration.base, calibration.drift_max_db);
    StepOutcome outcome{unit_no, 0, name, QString::fromLocal8Bit(path), *std::move(result)};
    if (!finishStep(outcome)) {
        return RUN_ERROR;
    }
    return statusOf(outcome.result.verdict);
}

bool PlanRunner::finishStep(StepOutcome& outcome) {
    if (options.records != nullptr) {
        // In the file before it is reported: the step's line names the record's id, and a
        // verdict that was printed is a record kept.
        outcome.result.id = options.records->keep(outcome.result).id;
        if (outcome.result.calibration) {
            outcome.result.calibration->record_id = outcome.result.id;
        }
        if (!options.records->waitWritten(RECORD_WRITE_WAIT_MS)) {
            reportRunError(QStringLiteral("Unit %1: the record of step %2 could not be written to the "
                                          "records file; no further step or unit is tested.")
                               .arg(outcome.unit)
                               .arg(outcome.step + 1));
            stop_requested = true;
            return false;
        }
    }
    emit stepFinished(outcome);
    return true;
}

RfTestCtrl& PlanRunner::engineOf(const PlanStep& step) {
    if (step.band == ChannelBand::Bluetooth) {
        return bluetooth;
    }
    return rf24g;
}

qint64 PlanRunner::stepBudgetMs(const PlanStep& step) {
    // How long the test runs by itself on one channel.
    qint64 own_ms = 0;
    if (step.mode == QLatin1String(TestModeId::BT_TX) && step.bluetooth.tx_pk_num > 0) {
        own_ms = bluetooth.leEndWaitMs() * (step.sweep.enabled ? 1 : step.bluetooth.tx_cont);
    } else if (step.mode == QLatin1String(TestModeId::RF24G_TX) && step.rf24g.tx_count > 0) {
        own_ms = step.rf24g.tx_wait * MS_PER_S;
    } else if (step.mode == QLatin1String(TestModeId::RF24G_RX)) {
        own_ms = step.rf24g.rx_wait * MS_PER_S;
    }
    if (step.sweep.enabled) {
        const qint64 channel_ms = std::max<qint64>(own_ms, step.sweep.dwell_ms) + SWEEP_CHANNEL_MARGIN_MS;
        return channel_ms * step.sweep.channels(step.band).size() + STEP_MARGIN_MS;
    }
    return step.duration_ms + own_ms + STEP_MARGIN_MS;
}

std::optional<TestResult> PlanRunner::runStep(const PlanStep& step) {
    const QDateTime started = QDateTime::currentDateTimeUtc();
    if (step.uses.isEmpty() || options.resources == nullptr) {
        emit stepStarted(current_unit, current_step);
        return runStepHeld(step, started);
    }
    ResourceTurn turn(*options.resources, step.uses);
    if (!turn.held()) {
        emit waitingFor(current_unit, current_step, step.uses);
        // Not a test yet: the radio is idle while the slot waits, so a stop needs no stop press.
        // The thread has nothing else to do meanwhile and sleeps until its turn or a stop.
        while (!stop_requested && !turn.waitHeld(WAIT_TICK_MS)) {
        }
        if (!turn.held()) {
            // Stopped before the step began: like a step after the stop, it has no record.
            interrupted = true;
            return std::nullopt;
        }
    }
    emit stepStarted(current_unit, current_step);
    return runStepHeld(step, started);
}

TestResult PlanRunner::runStepHeld(const PlanStep& step, const QDateTime& started) {
    bluetooth.params = step.bluetooth;
    rf24g.params = step.rf24g;
    RunRecorder::Start context;
    context.limits = step.limits;
    context.station = options.station;
    context.slot = options.slot;
    context.tool_version = options.tool_version;
    context.correction = correction;
    host.setRecordContext(context);
    host.setSweep(step.sweep);
    host.takeRecord();

    RfTestCtrl& engine = engineOf(step);
    // The start button, as a hand run on the page.
    engine.startBtClicked();
    if (!engine.isBusy()) {
        return errorResult(step, started, QStringLiteral("The test did not start"));
    }
    // A test that runs until stopped gets its stop press after its duration; one that ends by
    // itself only when it overran its own length.
    const qint64 wait_ms = step.duration_ms > 0 ? step.duration_ms : stepBudgetMs(step);
    const bool ended = waitFor([&] { return !engine.isBusy() || stop_requested; }, wait_ms);
    if (stop_requested) {
        interrupted = true;
        if (engine.isBusy()) {
            // Ctrl+C or SIGTERM before the step's end: not a complete measurement, whatever the
            // figures so far say.
            engine.noteStopped();
        }
    }
    if (engine.isBusy() && !pressStop(engine)) {
        return errorResult(step, started, QStringLiteral("The test did not end after its stop"));
    }
    if (!ended && step.duration_ms == 0) {
        emit progress(QStringLiteral("Step %1 was stopped: it ran past %2 s.")
                          .arg(step.name.isEmpty() ? step.mode : step.name)
                          .arg(stepBudgetMs(step) / MS_PER_S));
    }
    std::optional<TestResult> record = host.takeRecord();
    if (!record) {
        // A record is finished on this thread when the run ends; one still on its way is awaited.
        waitFor([&] { return (record = host.takeRecord()).has_value(); }, STOP_GRACE_MS);
    }
    return record ? *record : errorResult(step, started, QStringLiteral("The test left no record"));
}

bool PlanRunner::pressStop(RfTestCtrl& engine) {
    // The stop press of the start button; a question it asks is answered yes by the host.
    engine.startBtClicked();
    if (waitFor([&] { return !engine.isBusy(); }, STOP_GRACE_MS)) {
        return true;
    }
    engine.setStopTest();
    engine.shutdownIdle();
    return false;
}

bool PlanRunner::waitFor(const std::function<bool()>& done, qint64 timeout_ms) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    bool reached = false;
    const auto check = [&] {
        if (done()) {
            reached = true;
            loop.quit();
        }
    };
    // The engines' ends and records come as the host's news; the tick only looks for what nothing
    // announces (a stop asked from a signal handler or another thread, an adapter plugged).
    connect(&host, &HeadlessHost::stateChanged, &loop, check);
    QTimer tick;
    tick.setInterval(WAIT_TICK_MS);
    connect(&tick, &QTimer::timeout, &loop, check);
    // A step's duration ends on time, not at the next tick.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    if (timeout_ms >= 0) {
        connect(&deadline, &QTimer::timeout, &loop, [&] {
            reached = done();
            loop.quit();
        });
        deadline.start(int(std::min<qint64>(timeout_ms, std::numeric_limits<int>::max())));
    }
    tick.start();
    loop.exec();
    return reached;
}
