#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVector>
#include <optional>

#include "sweep/sweep_plan.h"

// What a golden unit is known to read on one channel on the line's reference fixture.
struct GoldenReference {
    int freq_mhz = 0;
    double rssi_dbm = 0;
    double per_percent = 0;
};

// A reference unit of the line: recognised by its MAC wherever it is placed, never counted as
// production.
struct GoldenUnit {
    QString mac;  // as the adapter reports it; compared by its hexadecimal digits only
    QString name;
    // Its packet error rate above this on any channel fails a calibration or check: the path or
    // the unit itself is not fit to judge by.
    double per_max_percent = 10.0;
    QVector<GoldenReference> reference;  // by frequency, one entry each

    std::optional<GoldenReference> referenceAt(int freq_mhz) const;
    bool matches(const QString& mac_text) const;

    static constexpr int NAME_MAX_CHARS = 40;
};

// When a calibrated slot must be checked again with a golden unit.
struct CalibrationSchedule {
    int every_hours = 24;  // 0: no time bound
    // Local times of day at which a shift starts: every slot is checked at each.
    QVector<QTime> shift_starts;
    int every_units = 0;  // production units between checks; 0: no bound
    // A check whose offset moved more than this on any channel locks the slot.
    double drift_max_db = 2.0;

    static constexpr int HOURS_MAX = 24 * 31;
    static constexpr int UNITS_MAX = 1000000;
    static constexpr double DRIFT_MAX_DB = 40.0;
};

// The golden units of the line and the calibration they drive. With no golden unit listed,
// slots need no calibration and readings are judged as read.
struct GoldenSettings {
    QVector<GoldenUnit> units;
    CalibrationSchedule schedule;
    // The Bluetooth channels a calibration or check measures, with the dwell on each.
    SweepPlan sweep = defaultSweep();

    bool enabled() const { return !units.isEmpty(); }
    // The golden unit with this MAC; null for a production unit.
    const GoldenUnit* find(const QString& mac_text) const;

    static SweepPlan defaultSweep();
    static constexpr int UNITS_MAX = 64;
};

// The hexadecimal digits of a MAC text, upper case: "11 22 33 aa bb cc " -> "112233AABBCC".
QString macDigits(const QString& mac_text);

// "2402:-40.00:0.0;2404:-41.25:0.5": a reference as the settings file keeps it.
QString referenceText(const QVector<GoldenReference>& reference);
// Nothing when the text is not such a list (a frequency twice, a value out of range).
std::optional<QVector<GoldenReference>> referenceFromText(const QString& text);
// "06:00,14:00,22:00"
QString shiftStartsText(const QVector<QTime>& starts);
std::optional<QVector<QTime>> shiftStartsFromText(const QString& text);
