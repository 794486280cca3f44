/*
 * Judges a golden unit's sweep in one pass over its channels, filling a new Calibration and
 * writing the outcome back into the sweep. Faults go through one local function that keeps the
 * first, so the order of the tests decides which reason is recorded. The drift is judged after the
 * loop, once every channel has its value.
 */
#include "records/calibration_judge.h"

#include <QUuid>
#include <cmath>

#include "records/production_limits.h"

namespace {

// A drift right at the limit passes: offsets are quarter dB apart.
constexpr double DRIFT_TOLERANCE_DB = 1e-6;

}  // namespace

Calibration judgeCalibration(RunKind kind, const GoldenUnit& golden, TestResult& sweep,
                             const std::optional<Calibration>& base, double drift_max_db) {
    Calibration cal;
    cal.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    cal.kind = kind;
    cal.station = sweep.station;
    cal.slot = sweep.slot;
    cal.time_utc = sweep.start_utc;
    cal.golden_mac = sweep.mac;
    cal.golden_name = golden.name;
    cal.tool_version = sweep.tool_version;
    if (kind == RunKind::Check && base)
        cal.base_id = base->id;

    QString fault;
    // Later faults are dropped. A drift is therefore named only when nothing before it failed,
    // which Calibration::driftFault relies on when it compares the reason.
    const auto fail = [&fault](const QString& reason) {
        if (fault.isEmpty())
            fault = reason;
    };
    if (sweep.verdict == Verdict::Error)
        fail(sweep.reason.isEmpty() ? QStringLiteral("The golden unit's run did not end") : sweep.reason);
    if (kind == RunKind::Check && !base)
        fail(QStringLiteral("No calibration to check against"));
    for (ChannelResult& ch : sweep.channels) {
        const std::optional<GoldenReference> ref = golden.referenceAt(ch.freq_mhz);
        // A channel the golden unit has no reference for is neither judged nor stored in the
        // calibration.
        if (!ref)
            continue;
        CalibrationChannel c;
        c.channel = ch.channel;
        c.freq_mhz = ch.freq_mhz;
        c.reference_rssi_dbm = ref->rssi_dbm;
        c.measured_rssi_dbm = ch.rssi_dbm;
        c.per_percent = ch.per_percent;
        if (!ch.rssi_dbm) {
            fail(QStringLiteral("No RSSI read at %1 MHz").arg(ch.freq_mhz));
        } else {
            // With a reference of -40 and a reading of -43.5 the offset is 3.5. If the base holds
            // 2.0 there, the drift is 1.5 and the corrected reading -41.5, still 1.5 from the
            // reference.
            c.offset_db = ref->rssi_dbm - *ch.rssi_dbm;
            if (kind == RunKind::Check && base) {
                const std::optional<double> base_offset = base->offsetAt(ch.freq_mhz);
                if (base_offset) {
                    c.drift_db = std::abs(*c.offset_db - *base_offset);
                    ch.rssi_corrected_dbm = *ch.rssi_dbm + *base_offset;
                } else {
                    fail(QStringLiteral("%1 MHz was not calibrated").arg(ch.freq_mhz));
                }
            }
        }
        if (ch.per_percent && *ch.per_percent > golden.per_max_percent + DRIFT_TOLERANCE_DB)
            fail(QStringLiteral("Golden PER %1 % > %2 % at %3 MHz")
                     .arg(percentText(*ch.per_percent), limitText(golden.per_max_percent))
                     .arg(ch.freq_mhz));
        cal.channels.append(c);
    }
    // Without this an empty calibration would pass, as no channel could have raised a fault.
    if (cal.channels.isEmpty())
        fail(QStringLiteral("No channel of the golden unit's reference was measured"));
    const CalibrationChannel* worst = cal.worstDrift();
    if (worst && *worst->drift_db > drift_max_db + DRIFT_TOLERANCE_DB)
        fail(driftText(*worst->drift_db, worst->freq_mhz));

    cal.passed = fault.isEmpty();
    cal.reason = fault;
    sweep.run_kind = kind;
    // A check points to the calibration it was compared with, or to nothing without a base; a
    // calibration points to itself, even when it failed.
    sweep.calibration_id = kind == RunKind::Check ? cal.base_id : cal.id;
    cal.record_id = sweep.id;
    // A sweep that ended in an error keeps its own verdict and reason.
    if (sweep.verdict != Verdict::Error) {
        sweep.verdict = cal.passed ? Verdict::Pass : Verdict::Fail;
        sweep.reason = fault;
    }
    if (kind == RunKind::Check && base) {
        // Recomputed because the channels' corrected readings were set above; the sweep takes the
        // lowest, and stays empty when there is none.
        sweep.rssi_corrected_dbm.reset();
        for (const ChannelResult& ch : sweep.channels)
            if (ch.rssi_corrected_dbm)
                sweep.rssi_corrected_dbm = std::min(sweep.rssi_corrected_dbm.value_or(*ch.rssi_corrected_dbm),
                                                    *ch.rssi_corrected_dbm);
    }
    return cal;
}
