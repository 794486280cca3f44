/*
 * Keeps, by slot name, the calibration a slot's units are corrected with and decides whether the
 * slot is locked. loadCalibrationHistory reads past runs from the records and restore folds them
 * into the book; after that, record and noteProductionUnit keep it current in memory. state works
 * out the status afresh on each call, so a lock can appear merely because time has passed. forUnit
 * packs that state with the golden settings into the copy a unit is tested with.
 */
#include "station/calibration_book.h"

#include <algorithm>

#include "records/records_store.h"

namespace {

// A slot's last calibration is looked for among this many of its newest runs first, then among
// more.
constexpr int FIRST_READ_ROWS = 16;
constexpr int READ_ROWS_MAX = 4096;
constexpr int READ_GROWTH = 4;
constexpr qint64 SECONDS_PER_HOUR = 3600;

}  // namespace

QString SlotCalibrationState::lockReason() const {
    switch (status) {
        case Status::Uncalibrated:
        case Status::Due:
            return QStringLiteral("Calibration due");
        case Status::Failed:
            if (last) {
                // A drift's reason is shown as it stands. Other faults get the kind of run in
                // front, so a check with reason X reads "Check failed: X".
                return last->driftFault()
                           ? last->reason
                           : QStringLiteral("%1 failed: %2")
                                 .arg(last->kind == RunKind::Check ? QStringLiteral("Check")
                                                                   : QStringLiteral("Calibration"),
                                      last->reason);
            }
            return QStringLiteral("Calibration failed");
        case Status::Off:
        case Status::Ok:
            break;
    }
    return QString();
}

// Calibrations are compared by id alone, an absent one as an empty id. Station::refreshCalibration
// signals only on a difference, so a field left out here would change unseen.
bool SlotCalibrationState::operator==(const SlotCalibrationState& o) const {
    const auto id = [](const std::optional<Calibration>& c) { return c ? c->id : QString(); };
    return status == o.status && id(base) == id(o.base) && id(last) == id(o.last) &&
           last_pass_utc == o.last_pass_utc && units_since == o.units_since &&
           next_check_utc == o.next_check_utc && units_left == o.units_left &&
           calibrate_next == o.calibrate_next;
}

QVector<Calibration> runsSinceCalibration(const RecordsStore& store, const QString& station,
                                          const QString& slot) {
    QVector<Calibration> runs;
    for (int rows = FIRST_READ_ROWS;; rows *= READ_GROWTH) {
        runs = store.calibrations(station, slot, rows);
        const bool found =
            std::any_of(runs.cbegin(), runs.cend(), [](const Calibration& c) { return c.givesOffsets(); });
        // Reads ask for 16, 64, 256, 1024 and at last 4096 runs. Fewer than asked means the store
        // has no more. At the cap the runs are returned even if none gives offsets, and restore
        // then leaves the slot without a base.
        if (found || runs.size() < rows || rows >= READ_ROWS_MAX) {
            return runs;
        }
    }
}

CalibrationHistory loadCalibrationHistory(const RecordsStore& store, const QString& station,
                                          const QString& slot) {
    CalibrationHistory history;
    history.newest_first = runsSinceCalibration(store, station, slot);
    for (const Calibration& c : qAsConst(history.newest_first)) {
        if (c.passed) {
            history.units_since_pass = store.productionUnitsSince(station, slot, c.time_utc);
            break;
        }
    }
    return history;
}

QDateTime nextCheckUtc(const CalibrationSchedule& schedule, const QDateTime& last_pass_utc) {
    if (!last_pass_utc.isValid()) {
        return QDateTime();
    }
    QDateTime next;
    if (schedule.every_hours > 0) {
        next = last_pass_utc.addSecs(qint64(schedule.every_hours) * SECONDS_PER_HOUR);
    }
    // Shifts start at local times every day: the first after the pass is on its day or the next.
    const QDate pass_day = last_pass_utc.toLocalTime().date();
    for (int day = 0; day <= 1; ++day) {
        for (const QTime& start : schedule.shift_starts) {
            const QDateTime at = QDateTime(pass_day.addDays(day), start, Qt::LocalTime).toUTC();
            // Strictly after the pass: with starts at 06:00 and 14:00 and a bound of 10 hours, a
            // pass at exactly 06:00 gives 14:00, as the hours alone would allow 16:00.
            if (at > last_pass_utc && (!next.isValid() || at < next)) {
                next = at;
            }
        }
    }
    return next;
}

CalibrationBook::CalibrationBook(GoldenSettings settings, Clock clock_)
    : golden(std::move(settings)), clock(std::move(clock_)) {}

QDateTime CalibrationBook::now() const {
    return clock ? clock() : QDateTime::currentDateTimeUtc();
}

void CalibrationBook::restore(const QString& slot, const CalibrationHistory& history) {
    Slot s;
    for (const Calibration& c : history.newest_first) {
        if (!s.last) {
            s.last = c;
        }
        if (c.passed && !s.last_pass_utc.isValid()) {
            s.last_pass_utc = c.time_utc;
        }
        // A passed check sets last_pass_utc but gives no offsets, so the walk goes on to the older
        // run that does.
        if (c.givesOffsets()) {
            s.base = c;
            break;
        }
    }
    s.units_since = history.units_since_pass;
    slots_by_name.insert(slot, s);
}

void CalibrationBook::record(const Calibration& calibration) {
    Slot& s = slots_by_name[calibration.slot];
    s.last = calibration;
    // A failed run replaces only `last`: the base, the last pass and the unit count stay, and a
    // slot with a base reads Failed until a later run passes.
    if (!calibration.passed) {
        return;
    }
    s.last_pass_utc = calibration.time_utc;
    s.units_since = 0;
    // A passed check restarts the time and unit bounds but keeps the base, and a calibrate_next
    // request stays until a calibration passes.
    if (calibration.kind == RunKind::Calibration) {
        s.base = calibration;
        s.calibrate_next = false;
    }
}

void CalibrationBook::noteProductionUnit(const QString& slot) {
    ++slots_by_name[slot].units_since;
}

void CalibrationBook::setCalibrateNext(const QString& slot, bool on) {
    slots_by_name[slot].calibrate_next = on;
}

SlotCalibrationState CalibrationBook::state(const QString& slot) const {
    SlotCalibrationState state;
    const Slot s = slots_by_name.value(slot);
    state.base = s.base;
    state.last = s.last;
    state.last_pass_utc = s.last_pass_utc;
    state.units_since = s.units_since;
    state.calibrate_next = s.calibrate_next;
    if (!enabled()) {
        return state;
    }
    const CalibrationSchedule& schedule = golden.schedule;
    state.next_check_utc = nextCheckUtc(schedule, s.last_pass_utc);
    if (schedule.every_units > 0) {
        // With every_units at 50, 48 units leave 2, and 50 or more leave 0, which is due. Without
        // a unit bound units_left stays -1 and never matches that test.
        state.units_left = std::max(0, schedule.every_units - s.units_since);
    }
    // The order decides: a slot whose first calibration failed has no base and so is Uncalibrated,
    // not Failed, and a failed check outranks one that is due.
    if (!s.base) {
        state.status = SlotCalibrationState::Status::Uncalibrated;
    } else if (s.last && !s.last->passed) {
        state.status = SlotCalibrationState::Status::Failed;
    } else if ((state.next_check_utc.isValid() && now() >= state.next_check_utc) || state.units_left == 0) {
        state.status = SlotCalibrationState::Status::Due;
    } else {
        state.status = SlotCalibrationState::Status::Ok;
    }
    return state;
}

UnitCalibration CalibrationBook::forUnit(const QString& slot, const PlanStep& golden_step) const {
    UnitCalibration unit;
    if (!enabled()) {
        return unit;
    }
    const SlotCalibrationState now_state = state(slot);
    unit.golden = golden.units;
    unit.base = now_state.base;
    unit.golden_run = now_state.calibrate_next || !now_state.base ? RunKind::Calibration : RunKind::Check;
    unit.lock_reason = now_state.lockReason();
    unit.drift_max_db = golden.schedule.drift_max_db;
    unit.step = golden_step;
    return unit;
}
