#pragma once

#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QVector>
#include <optional>

// Why a run was made: a production unit, or a golden unit measuring its slot's path (a calibration)
// or checking the path against the stored offsets (a check). Only production runs count in yield.
enum class RunKind { Production, Calibration, Check };

// "production", "calibration", "check": how run kinds are stored.
QString runKindName(RunKind kind);
std::optional<RunKind> runKindFromName(const QString& name);

// One channel of a calibration or check: what the golden unit is known to read there, what the
// slot made it read, and the path's offset (reference - measured), which turns a reading of this
// slot into the reading of the reference fixture.
struct CalibrationChannel {
    int channel = 0;
    int freq_mhz = 0;
    double reference_rssi_dbm = 0;
    std::optional<double> measured_rssi_dbm;
    std::optional<double> per_percent;
    std::optional<double> offset_db;
    // A check: how far this offset moved from the calibration's (absolute, dB).
    std::optional<double> drift_db;
};

// A calibration or check of one slot with one golden unit. A calibration's channels are the
// offsets production units of the slot are corrected with until the next calibration.
struct Calibration {
    QString id;  // UUID without braces
    RunKind kind = RunKind::Calibration;
    QString record_id;  // the golden unit's sweep record
    QString station;
    QString slot;
    QDateTime time_utc;
    QString golden_mac;
    QString golden_name;
    QString tool_version;
    // A check: the calibration whose offsets it compared with; empty for a calibration.
    QString base_id;
    bool passed = false;
    QString reason;  // why it failed, in English as records are; empty when passed
    QVector<CalibrationChannel> channels;

    // A passed calibration: its offsets are what production units are judged through.
    bool givesOffsets() const { return kind == RunKind::Calibration && passed; }
    // The offset at a frequency; none where the calibration has no reading there.
    std::optional<double> offsetAt(int freq_mhz) const;
    // The channel that drifted most (a check); null when none has a drift.
    const CalibrationChannel* worstDrift() const;
    // The channel whose drift failed this check; null when it passed or failed for another reason.
    const CalibrationChannel* driftFault() const;
};
Q_DECLARE_METATYPE(Calibration)

// "Drift 3.1 dB at 2440 MHz": how records and the runner name a drift.
QString driftText(double drift_db, int freq_mhz);

// The offsets a production unit's RSSI readings are corrected with, from one calibration.
struct RssiCorrection {
    QString calibration_id;        // empty: no correction
    QHash<int, double> offset_db;  // by frequency (MHz)

    static RssiCorrection of(const Calibration& calibration);
    bool active() const { return !calibration_id.isEmpty(); }
    // The corrected reading; none when the frequency has no offset.
    std::optional<double> corrected(int freq_mhz, double raw_dbm) const;
};
