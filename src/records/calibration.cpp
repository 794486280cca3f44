/*
 * Ties run kinds, calibrations and corrected readings together by exact matches. Offsets are
 * looked up by the same integer MHz they were measured at, without interpolating between
 * neighbours. RssiCorrection::of copies a calibration's offsets, and corrected adds them to raw
 * readings.
 */
#include "records/calibration.h"

#include <cmath>

QString runKindName(RunKind kind) {
    switch (kind) {
        case RunKind::Calibration:
            return QStringLiteral("calibration");
        case RunKind::Check:
            return QStringLiteral("check");
        case RunKind::Production:
            break;
    }
    return QStringLiteral("production");
}

// Compares with runKindName's own output, so both directions stay in step; an unknown or
// differently cased name gives nothing, not Production.
std::optional<RunKind> runKindFromName(const QString& name) {
    for (RunKind kind : {RunKind::Production, RunKind::Calibration, RunKind::Check})
        if (runKindName(kind) == name)
            return kind;
    return std::nullopt;
}

std::optional<double> Calibration::offsetAt(int freq_mhz) const {
    for (const CalibrationChannel& c : channels)
        if (c.freq_mhz == freq_mhz)
            return c.offset_db;
    return std::nullopt;
}

const CalibrationChannel* Calibration::worstDrift() const {
    const CalibrationChannel* worst = nullptr;
    // Channels without a drift are skipped, and the strict comparison keeps the first of equal
    // drifts.
    for (const CalibrationChannel& c : channels)
        if (c.drift_db && (!worst || *c.drift_db > *worst->drift_db))
            worst = &c;
    return worst;
}

// Recognises a drift failure by rebuilding its text, so judgeCalibration must word it with
// driftText too.
const CalibrationChannel* Calibration::driftFault() const {
    const CalibrationChannel* worst = worstDrift();
    return !passed && worst && reason == driftText(*worst->drift_db, worst->freq_mhz) ? worst : nullptr;
}

QString driftText(double drift_db, int freq_mhz) {
    return QStringLiteral("Drift %1 dB at %2 MHz").arg(QString::number(drift_db, 'f', 1)).arg(freq_mhz);
}

RssiCorrection RssiCorrection::of(const Calibration& calibration) {
    RssiCorrection correction;
    correction.calibration_id = calibration.id;
    for (const CalibrationChannel& c : calibration.channels)
        if (c.offset_db)
            correction.offset_db.insert(c.freq_mhz, *c.offset_db);
    return correction;
}

std::optional<double> RssiCorrection::corrected(int freq_mhz, double raw_dbm) const {
    const auto it = offset_db.constFind(freq_mhz);
    // No entry means no correction, not an offset of 0. With one, -60.30 + 1.25 = -59.05 becomes
    // -59.00.
    if (it == offset_db.constEnd())
        return std::nullopt;
    // Kept to the adapter's quarter dB, as readings are.
    return std::round((raw_dbm + *it) * 4.0) / 4.0;
}
