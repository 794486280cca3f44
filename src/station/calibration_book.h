#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>

#include "headless/unit_calibration.h"
#include "records/calibration.h"
#include "records/golden_units.h"

class RecordsStore;

// A slot's calibration as its tile shows it and its units are judged by.
struct SlotCalibrationState {
    enum class Status {
        Off,           // no golden units: readings are judged as read
        Uncalibrated,  // never calibrated: locked
        Ok,
        Due,     // the schedule asks for a check: locked
        Failed,  // the last calibration or check failed (a drift): locked
    };
    Status status = Status::Off;
    std::optional<Calibration> base;  // the last passed calibration
    std::optional<Calibration> last;  // the last calibration or check
    QDateTime last_pass_utc;          // of the last passed calibration or check
    int units_since = 0;              // production units since then
    QDateTime next_check_utc;         // invalid: no time bound
    int units_left = -1;              // production units until a check; -1: no bound
    // The next golden unit placed calibrates the slot anew instead of checking it.
    bool calibrate_next = false;

    bool locked() const {
        return status == Status::Uncalibrated || status == Status::Due || status == Status::Failed;
    }
    // "Calibration due", "Drift 3.1 dB at 2440 MHz", "Check failed: ..." (English, as records are).
    QString lockReason() const;
    bool operator==(const SlotCalibrationState& other) const;
    bool operator!=(const SlotCalibrationState& other) const { return !(*this == other); }
};

// What the records say of a slot when the station starts: its calibrations and checks, newest
// first, and the production units tested since the last that passed.
struct CalibrationHistory {
    QVector<Calibration> newest_first;
    int units_since_pass = 0;
};
// A slot's calibrations and checks, newest first, read back until its last passed calibration is
// among them (a long row of failed checks may follow it), at most a few thousand.
QVector<Calibration> runsSinceCalibration(const RecordsStore& store, const QString& station,
                                          const QString& slot);
// Read from the records file, so a slot's lock survives a restart.
CalibrationHistory loadCalibrationHistory(const RecordsStore& store, const QString& station,
                                          const QString& slot);

// When a check falls due after the last pass: `every_hours` after it or at the first shift start
// after it, whichever is first; invalid when the schedule has no time bound.
QDateTime nextCheckUtc(const CalibrationSchedule& schedule, const QDateTime& last_pass_utc);

// The calibration state of every slot of a station: the offsets its units are corrected with,
// the schedule of its checks and its lock. Lives on the station's thread; workers get copies.
class CalibrationBook {
public:
    using Clock = std::function<QDateTime()>;
    // `clock` gives the time in UTC; null: the system's.
    explicit CalibrationBook(GoldenSettings settings = {}, Clock clock = nullptr);

    const GoldenSettings& settings() const { return golden; }
    bool enabled() const { return golden.enabled(); }
    QDateTime now() const;

    void restore(const QString& slot, const CalibrationHistory& history);
    // A calibration or check that was kept.
    void record(const Calibration& calibration);
    void noteProductionUnit(const QString& slot);
    void setCalibrateNext(const QString& slot, bool on);

    SlotCalibrationState state(const QString& slot) const;
    // The copy a slot's worker takes when its unit starts.
    UnitCalibration forUnit(const QString& slot, const PlanStep& golden_step) const;

private:
    struct Slot {
        std::optional<Calibration> base;
        std::optional<Calibration> last;
        QDateTime last_pass_utc;
        int units_since = 0;
        bool calibrate_next = false;
    };

    GoldenSettings golden;
    Clock clock;
    QHash<QString, Slot> slots_by_name;
};
