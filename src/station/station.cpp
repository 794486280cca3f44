/*
 * Tests units in several slots side by side and keeps what each slot shows. The scanner's reports
 * reach applyScan, which matches adapters to slots by port; startDue and startUnit hand an
 * untested plug to the slot's worker, and the worker's signals lead to onFinished, which frees the
 * slot and looks for the next unit. Results from other threads are queued to the station's thread,
 * which is why the per-slot vectors, all indexed by slot, have no lock.
 */
#include "station/station.h"

#include <algorithm>

#include "records/record_keeper.h"
#include "station/adapter_scanner.h"
#include "station/slot_worker.h"
#include "text/natural_order.h"

namespace {

// How often a stop asked from a signal handler is looked for.
constexpr int STOP_POLL_MS = 50;
// How often the calibration schedule is looked at: a check falls due at a time of day.
constexpr int CALIBRATION_POLL_MS = 5000;

}  // namespace

Station::Station(Setup setup_)
    : setup(std::move(setup_)), slot_layout(setup.layout), book(setup.golden, setup.clock) {
    // Step outcomes travel from a worker's thread by queued signal, which needs the type
    // registered.
    qRegisterMetaType<StepOutcome>();
    if (!setup.calibration_history && setup.options.records != nullptr) {
        RecordKeeper* records = setup.options.records;
        const QString station = setup.options.station;
        // Copies the pointer, not the keeper, so the keeper has to outlive every call of this
        // function.
        setup.calibration_history = [records, station](const QString& slot) {
            return loadCalibrationHistory(records->store(), station, slot);
        };
    }
    // Comes after the history source is set: the slots are all new here and restore their
    // calibration through it.
    syncSlots();
    connect(&stop_poll, &QTimer::timeout, this, &Station::checkStopRequest);
    stop_poll.start(STOP_POLL_MS);
    connect(&calibration_poll, &QTimer::timeout, this, &Station::refreshCalibration);
    if (book.enabled()) {
        calibration_poll.start(CALIBRATION_POLL_MS);
    }
}

Station::~Station() {
    // The scanner goes first, so no further report is queued while the workers end. Then every
    // worker is told to stop before any is waited for, so the tests end side by side and not one
    // after another.
    scanner.reset();
    for (auto& worker : workers) {
        worker->requestStop();
    }
    // Each waits for its test's end on air and its adapter's close.
    workers.clear();
}

QString Station::defaultSlotName(int slot) {
    return QStringLiteral("Slot %1").arg(slot + 1);
}

QString Station::slotName(int slot) const {
    const QString& own = slot_layout.places.at(slot).name;
    return own.isEmpty() ? defaultSlotName(slot) : own;
}

void Station::begin() {
    if (scanner) {
        return;
    }
    const AdapterChoice& adapter = setup.options.adapter;
    scanner = std::make_unique<AdapterScanner>(
        adapter.vid, adapter.pid, adapter.filter, [this](const QVector<PlacedAdapter>& adapters) {
            // The report comes on the scanner's thread. Queuing it with a copy of the list runs
            // applyScan on the station's thread, where the slots live.
            QMetaObject::invokeMethod(
                this, [this, adapters] { applyScan(adapters); }, Qt::QueuedConnection);
        });
}

SlotWorker& Station::workerOf(int slot) {
    // Workers are made on first need and their index is the slot number, so asking for slot 3
    // first also makes those of 0 to 2. Their signals are raised on the test's thread and arrive
    // here queued.
    while (int(workers.size()) <= slot) {
        const int index = int(workers.size());
        auto worker = std::make_unique<SlotWorker>(
            index, setup.log_sink ? setup.log_sink(index, slotName(index)) : TestLog::Sink());
        connect(worker.get(), &SlotWorker::identified, this,
                [this](int s, int, const QString& mac, const QString&) { onIdentified(s, 0, mac); });
        connect(worker.get(), &SlotWorker::stepStarted, this,
                [this](int s, int, int step) { onStepStarted(s, step); });
        connect(worker.get(), &SlotWorker::waitingFor, this,
                [this](int s, int, int step, const QString& resource) { onWaiting(s, step, resource); });
        connect(worker.get(), &SlotWorker::stepFinished, this, &Station::onStepFinished);
        connect(worker.get(), &SlotWorker::runError, this, &Station::onRunError);
        connect(worker.get(), &SlotWorker::progress, this, &Station::progress);
        connect(worker.get(), &SlotWorker::finished, this, &Station::onFinished);
        workers.push_back(std::move(worker));
    }
    return *workers[size_t(slot)];
}

void Station::syncSlots() {
    // Taken before the resize: slots from this index on are new and get the automatic default and
    // their calibration. Older ones only have their name and port refreshed.
    const int old_count = slotCount();
    const size_t count = size_t(slot_layout.places.size());
    statuses.resize(count);
    tested_device.resize(count);
    in_test.resize(count);
    unit_reason.resize(count);
    unit_production.resize(count);
    for (int i = 0; i < slotCount(); ++i) {
        statuses[size_t(i)].name = slotName(i);
        statuses[size_t(i)].port = slot_layout.places[i].port;
        if (i >= old_count) {
            statuses[size_t(i)].automatic = default_automatic;
            restoreCalibration(i);
        }
    }
    if (slotCount() != old_count) {
        emit slotsChanged();
    }
}

void Station::restoreCalibration(int slot) {
    const QString name = slotName(slot);
    if (book.enabled() && setup.calibration_history) {
        book.restore(name, setup.calibration_history(name));
    }
    statuses[size_t(slot)].calibration = book.state(name);
}

void Station::refreshCalibration() {
    for (int i = 0; i < slotCount(); ++i) {
        SlotCalibrationState now = book.state(slotName(i));
        // A slot can fall due with no event but the passing of time, so the state is worked out
        // anew and signalled only when it differs.
        if (now != statuses[size_t(i)].calibration) {
            statuses[size_t(i)].calibration = std::move(now);
            emit slotChanged(i);
        }
    }
}

bool Station::setGoldenSettings(const GoldenSettings& golden) {
    if (busy()) {
        return false;
    }
    setup.golden = golden;
    book = CalibrationBook(golden, setup.clock);
    for (int i = 0; i < slotCount(); ++i) {
        restoreCalibration(i);
        emit slotChanged(i);
    }
    if (book.enabled()) {
        calibration_poll.start(CALIBRATION_POLL_MS);
    } else {
        calibration_poll.stop();
    }
    return true;
}

void Station::setCalibrateNext(int slot, bool on) {
    if (slot < 0 || slot >= slotCount()) {
        return;
    }
    book.setCalibrateNext(slotName(slot), on);
    refreshCalibration();
}

void Station::applyScan(const QVector<PlacedAdapter>& adapters) {
    // Natural order of the places, so automatic slots are numbered 1-1.2 before 1-1.10.
    QVector<PlacedAdapter> sorted = adapters;
    std::sort(sorted.begin(), sorted.end(),
              [](const PlacedAdapter& a, const PlacedAdapter& b) { return naturalLess(a.port, b.port); });
    QSet<QString> ports;
    for (const PlacedAdapter& adapter : sorted) {
        ports.insert(adapter.port);
    }
    // An adapter ignored by learning counts once it has gone from its place.
    ignored_ports.intersect(ports);

    QVector<QByteArray> device_of(slotCount());
    for (const PlacedAdapter& adapter : sorted) {
        int slot = slot_layout.indexOfPort(adapter.port);
        if (slot < 0 && !ignored_ports.contains(adapter.port) && (is_learning || slot_layout.automatic)) {
            slot = slot_layout.learn(adapter.port);
            syncSlots();
            // The layout may have grown, so the list has to follow before the slot is used as an
            // index.
            device_of.resize(slotCount());
        }
        if (slot >= 0) {
            device_of[slot] = adapter.path;
        }
    }
    for (int i = 0; i < slotCount(); ++i) {
        SlotStatus& s = statuses[size_t(i)];
        const bool now_present = !device_of[i].isEmpty();
        if (now_present == s.present && device_of[i] == s.device) {
            continue;
        }
        // Another plug: its unit has not been tested yet.
        if (device_of[i] != tested_device[size_t(i)]) {
            // Pulling adapter A gives an empty path, which differs from A and clears the mark.
            // Plugged in again under the same path, A then counts as untested and is due anew.
            tested_device[size_t(i)].clear();
        }
        s.present = now_present;
        s.device = device_of[i];
        emit slotChanged(i);
    }
    present = sorted;
    startDue();
}

void Station::startDue() {
    for (int i = 0; i < slotCount(); ++i) {
        const SlotStatus& s = statuses[size_t(i)];
        // The mark is set when a test starts, so a plug is tested once on its own, whatever the
        // verdict; startSlot and startAll do not look at it.
        if (s.automatic && s.present && tested_device[size_t(i)] != s.device) {
            startUnit(i);
        }
    }
}

bool Station::startUnit(int slot) {
    SlotStatus& s = statuses[size_t(slot)];
    // The slot number has to be valid here; callers see to that. A unit_limit of 0 means no limit;
    // with 5, the sixth start is refused.
    if (stopping_all || !s.present || (unit_limit > 0 && units_started >= unit_limit) ||
        in_test[size_t(slot)]) {
        return false;
    }
    RunnerOptions options = setup.options;
    options.slot = slotName(slot);
    options.resources = &resources;
    options.each = false;
    options.adapter.path = s.device;
    // The calibration is fixed for the unit at this point; later changes to the book reach the
    // slot's next unit.
    options.calibration = book.forUnit(options.slot, calibrationStep(setup.plan, book.settings()));
    const int unit = units_started + 1;
    SlotWorker& worker = workerOf(slot);
    // Signalled before the thread starts, so listeners can know of the unit before its first step
    // is reported.
    emit unitStarting(slot, unit);
    worker.start(unit, s.device, setup.plan, options);
    units_started = unit;
    in_test[size_t(slot)] = true;
    unit_reason[size_t(slot)].clear();
    unit_production[size_t(slot)] = false;
    tested_device[size_t(slot)] = s.device;
    s.activity = SlotStatus::Activity::Identifying;
    s.unit = unit;
    s.step = -1;
    s.resource.clear();
    s.started_utc = QDateTime::currentDateTimeUtc();
    emit slotChanged(slot);
    return true;
}

bool Station::startSlot(int slot) {
    return slot >= 0 && slot < slotCount() && startUnit(slot);
}

void Station::startAll() {
    for (int i = 0; i < slotCount(); ++i) {
        startUnit(i);
    }
}

void Station::stopSlot(int slot) {
    if (slot >= 0 && slot < int(workers.size())) {
        workers[size_t(slot)]->requestStop();
    }
}

void Station::stopAll() {
    for (auto& worker : workers) {
        worker->requestStop();
    }
}

void Station::checkStopRequest() {
    if (stop_all_requested && !stopping_all) {
        // From here on startUnit refuses, so no slot starts another unit. idle is sent at once
        // when nothing runs; otherwise onFinished sends it after the last test.
        stopping_all = true;
        stopAll();
        if (!busy()) {
            emit idle();
        }
    }
}

bool Station::busy() const {
    return std::find(in_test.begin(), in_test.end(), true) != in_test.end();
}

bool Station::setPlan(const TestPlan& plan) {
    if (busy()) {
        return false;
    }
    setup.plan = plan;
    return true;
}

void Station::setAutomatic(int slot, bool on) {
    if (slot < 0 || slot >= slotCount() || statuses[size_t(slot)].automatic == on) {
        return;
    }
    statuses[size_t(slot)].automatic = on;
    emit slotChanged(slot);
    // A unit plugged in while the slot was manual starts now if it has not been tested.
    startDue();
}

void Station::setAllAutomatic(bool on) {
    // Slots added later take this default in syncSlots.
    default_automatic = on;
    for (int i = 0; i < slotCount(); ++i) {
        if (statuses[size_t(i)].automatic != on) {
            statuses[size_t(i)].automatic = on;
            emit slotChanged(i);
        }
    }
    startDue();
}

bool Station::renameSlot(int slot, const QString& name) {
    if (slot < 0 || slot >= slotCount()) {
        return false;
    }
    // A blank name is kept empty, and slotName then falls back to the default, "Slot 3" for slot
    // 2.
    slot_layout.places[slot].name = name.trimmed().left(SlotLayout::NAME_MAX_CHARS);
    statuses[size_t(slot)].name = slotName(slot);
    // Calibrations are kept under the slot's name.
    restoreCalibration(slot);
    emit slotChanged(slot);
    return true;
}

bool Station::beginLearning() {
    // With no unit in test, each started unit's finished signal has been handled, so none is left
    // to index the vectors emptied here.
    if (busy()) {
        return false;
    }
    is_learning = true;
    slot_layout.places.clear();
    statuses.clear();
    tested_device.clear();
    in_test.clear();
    unit_reason.clear();
    unit_production.clear();
    workers.clear();
    ignored_ports.clear();
    // Adapters already plugged in are passed over until a scan finds their port empty.
    for (const PlacedAdapter& adapter : qAsConst(present)) {
        ignored_ports.insert(adapter.port);
    }
    emit slotsChanged();
    return true;
}

void Station::endLearning() {
    is_learning = false;
}

void Station::onIdentified(int slot, int, const QString& mac) {
    SlotStatus& s = statuses[size_t(slot)];
    // The last unit's verdict stays on the tile until its successor is known.
    s.mac = mac;
    s.verdict.reset();
    s.reason.clear();
    s.activity = SlotStatus::Activity::Testing;
    emit slotChanged(slot);
}

void Station::onStepStarted(int slot, int step) {
    SlotStatus& s = statuses[size_t(slot)];
    s.activity = SlotStatus::Activity::Testing;
    s.step = step;
    s.resource.clear();
    emit slotChanged(slot);
}

void Station::onWaiting(int slot, int step, const QString& resource) {
    SlotStatus& s = statuses[size_t(slot)];
    s.activity = SlotStatus::Activity::Waiting;
    s.step = step;
    s.resource = resource;
    emit slotChanged(slot);
}

void Station::onStepFinished(int slot, const StepOutcome& outcome) {
    // The first fault is the one a tile names.
    if (outcome.result.verdict != Verdict::Pass && unit_reason[size_t(slot)].isEmpty()) {
        unit_reason[size_t(slot)] = outcome.result.reason;
    }
    if (outcome.result.run_kind == RunKind::Production) {
        // Only marked here and counted in onFinished, so a unit with several production steps
        // counts once.
        unit_production[size_t(slot)] = true;
    }
    if (outcome.result.calibration) {
        // Kept before it was reported: the lock follows what the records say.
        book.record(*outcome.result.calibration);
        statuses[size_t(slot)].calibration = book.state(slotName(slot));
    }
    emit stepFinished(slot, outcome);
}

void Station::onRunError(int slot, const QString& reason) {
    if (unit_reason[size_t(slot)].isEmpty()) {
        unit_reason[size_t(slot)] = reason;
    }
    emit runError(slot, reason);
}

void Station::onFinished(int slot, int unit, int status) {
    SlotStatus& s = statuses[size_t(slot)];
    in_test[size_t(slot)] = false;
    // Counted before the state is read: with a check every 50 units, the 50th makes units_left 0,
    // so the slot shows as due and locked at once.
    if (unit_production[size_t(slot)]) {
        book.noteProductionUnit(slotName(slot));
    }
    s.calibration = book.state(slotName(slot));
    s.reason = unit_reason[size_t(slot)];
    s.activity = SlotStatus::Activity::Idle;
    s.step = -1;
    s.resource.clear();
    s.verdict = status == RUN_PASSED ? Verdict::Pass : status == RUN_FAILED ? Verdict::Fail : Verdict::Error;
    s.duration_ms = s.started_utc.msecsTo(QDateTime::currentDateTimeUtc());
    emit slotChanged(slot);
    emit unitFinished(slot, unit, status);
    if (!busy()) {
        emit idle();
    }
    // Comes after in_test is cleared, as startUnit refuses a slot in test. An automatic slot whose
    // adapter was swapped during the test goes on here, so idle may be followed at once by a new
    // unit.
    startDue();
}
